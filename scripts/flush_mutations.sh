#!/usr/bin/env bash
# A mutation check of every flush that the commit, its take-back, the
# recovery, the undo and the file layer make: each flush in turn is made a
# no-op (the call replaced by success, or by a hand-over to the system
# that puts nothing on the disk) in a copy of the tree, the copy is built
# incrementally in build-mutants/, and the power-cut explorer
# (ctest -R PowerCut) is run on it. A flush that the protocol needs makes
# the explorer fail: "caught". One whose removal the explorer does not see
# "survived": either the flush is not needed, or the explorer is not fine
# enough to see what its loss may do. Prints a table and exits 1 when any
# site survived (2 when the list no longer fits the code, or a build or
# the unmutated explorer fails).
#
#   scripts/flush_mutations.sh               every site
#   scripts/flush_mutations.sh SITE...       only these (names as listed)
#   scripts/flush_mutations.sh --list        the sites, checked, not run
#   scripts/flush_mutations.sh --need-windows  fails (2) where the Windows
#                                            sites cannot be checked (CI)
#
# The explorer is run with POWER_CUT_FAIL_FAST=1, which asks it to stop at
# its first failing state, and sweeps each change whole up to 4,096
# combinations (POWER_CUT_MAX_COMBINATIONS), where the tests sweep up to
# 65,536: a flush that is needed leaves a failing state well within it. Windows sites are mutated in the Windows build
# (cmake/mingw-w64-i686.cmake); its record_runs.exe records a night, a
# second night, a night whose commit fails and an undo under wine, and the
# explorer built here tries every state a power cut leaves of them under
# the Windows rules (the RecordedRuns tests). A Windows site counts as
# caught when that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

. scripts/packages.sh
jobs=$(build_jobs)
bound=4096
work=$root/build-mutants
src=$work/src
build=$work/build
winbuild=$work/build-win
toolchain=$root/cmake/mingw-w64-i686.cmake

# name @ os @ file @ anchor @ target @ from @ to
#   anchor: a piece of text that exactly one line of the file holds;
#   target: the first line from the anchor on (within 25 lines) that holds
#   this text ("" for the anchor's line itself), the one mutated;
#   from -> to: the text replaced in that line (its first occurrence).
# "os" is posix, windows or both (portable code, checked on POSIX).
SITES=$(cat <<'EOF'
record-sync@both@platform/commit_maker.cpp@status = file.Open(list, OpenMode::kCreate);@file.Sync()@file.Sync()@OkStatus()
record-folder@both@platform/commit_maker.cpp@if (status.ok()) status = SyncDirectory(kNewCommitFolderName);@@SyncDirectory(kNewCommitFolderName)@OkStatus()
new-files-to-disk@both@platform/commit_maker.cpp@status = temp->FinishPrepare();@@temp->FinishPrepare()@temp->Prepare(Durability::kSystem)
folders-before-commit-point@both@platform/commit_maker.cpp@if (status.ok()) status = SyncFolders(folders);@@SyncFolders(folders)@OkStatus()
game-folder-at-commit-point@both@platform/commit_maker.cpp@for (auto& temp : temps_) temp->Keep();@status = SyncDirectory("");@SyncDirectory("")@OkStatus()
target-folders-after-renames@both@platform/commit_maker.cpp@SyncFolders(TargetFolders(record_))@@SyncFolders(TargetFolders(record_))@OkStatus()
logs-appended@both@platform/commit_changes.cpp@IoStatus status = file->Sync();@@file->Sync()@OkStatus()
opened-list@both@platform/commit_maker.cpp@status = file.Open(InCommit(kOpenedListName), OpenMode::kCreate);@file.Sync()@file.Sync()@OkStatus()
opened-list-folder@both@platform/commit_maker.cpp@if (status.ok()) status = SyncDirectory(kCommitFolderName);@@SyncDirectory(kCommitFolderName)@OkStatus()
finish-forward-game-folder@both@platform/commit_changes.cpp@// The folder's rename on the disk before its record goes@SyncDirectory("")@SyncDirectory("")@OkStatus()
recovery-target-folders@both@platform/commit_recovery.cpp@if (status.ok()) status = SyncFolders(TargetFolders(record));@@SyncFolders(TargetFolders(record))@OkStatus()
version1-folders@both@platform/commit_record_v1.cpp@  status = SyncFolders(folders);@@SyncFolders(folders)@OkStatus()
turned-record@both@platform/commit_changes.cpp@if (status.ok()) status = file.Commit(Durability::kDisk);@@Durability::kDisk@Durability::kSystem
take-back-append@both@platform/commit_append.cpp@status = file.WriteAt(step.offset, step.tail);@file.Sync()@file.Sync()@OkStatus()
take-back-target-folders@both@platform/commit_changes.cpp@IoStatus status = SyncFolders(TargetFolders(record));@@SyncFolders(TargetFolders(record))@OkStatus()
finish-back-game-folder@both@platform/commit_changes.cpp@// On the disk before the record goes (see FinishForward).@SyncDirectory("")@SyncDirectory("")@OkStatus()
night-game-files-durable@both@gamedata/night.cpp@row.flush == Flush::kDurable ? Durability::kDisk@@Durability::kDisk@Durability::kSystem
night-new-log-durable@both@gamedata/night.cpp@path, Durability::kDisk, false, [&staged, id](ReplacementFile& file) {@@Durability::kDisk@Durability::kSystem
replacement-data@both@platform/files.cpp@durability == Durability::kDisk ? file_.Sync() : file_.Flush();@@file_.Sync()@file_.Flush()
replacement-folder@both@platform/files.cpp@status = SyncDirectory(fs::path(target_).parent_path().string());@@SyncDirectory(fs::path(target_).parent_path().string())@OkStatus()
copy-of-held-file@both@platform/files.cpp@if (status.ok()) status = held->Size(&size);@out.Sync()@out.Sync()@out.Flush()
copy-of-file@both@platform/files.cpp@IoStatus CopyFile(const std::string& from, const std::string& to) {@out.Sync()@out.Sync()@out.Flush()
file-sync-hands-over@both@platform/files.cpp@IoStatus File::Sync() {@Flush()@Flush()@OkStatus()
file-sync@both@platform/files.cpp@return SyncSystemFile(handle_, name_);@@SyncSystemFile(handle_, name_)@OkStatus()
held-file-sync@both@platform/held_file.cpp@IoStatus HeldFile::SystemSync() { return SyncSystemFile(handle_, name_); }@@SyncSystemFile(handle_, name_)@OkStatus()
posix-fsync@posix@platform/files_posix.cpp@const FileChange change = MakeChange(FileChange::Kind::kSync, name);@@const FileChange change =@return OkStatus(); const FileChange change =
posix-folder-fsync@posix@platform/files_posix.cpp@const FileChange change = MakeChange(FileChange::Kind::kSyncDir, name);@@const FileChange change =@return OkStatus(); const FileChange change =
windows-flush-file-buffers@windows@platform/files_windows.cpp@const FileChange change = MakeChange(FileChange::Kind::kSync, name);@@const FileChange change =@return OkStatus(); const FileChange change =
windows-rename-write-through@windows@platform/files_windows.cpp@const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;@@ | MOVEFILE_WRITE_THROUGH;@;
EOF
)

# The line number that site's target is at in `file`, checked: prints
# nothing (and says why on stderr) when the anchor is not on exactly one
# line or no target follows it.
target_line() {  # target_line FILE ANCHOR TARGET FROM
  awk -v anchor="$2" -v target="$3" -v from="$4" '
    index($0, anchor) { n++; at = NR }
    { line[NR] = $0 }
    END {
      if (n != 1) { printf "anchor on %d lines\n", n > "/dev/stderr"; exit 1 }
      want = target == "" ? anchor : target
      for (i = at; i <= at + 25 && i <= NR; i++) {
        if (index(line[i], want) && index(line[i], from)) { print i; exit 0 }
      }
      print "no target after the anchor" > "/dev/stderr"; exit 1
    }' "$1"
}

# Replaces the first FROM in line LINE of FILE by TO.
mutate() {  # mutate FILE LINE FROM TO
  awk -v at="$2" -v from="$3" -v to="$4" '
    NR == at { i = index($0, from)
               $0 = substr($0, 1, i - 1) to substr($0, i + length(from)) }
    { print }' "$1" >"$1.mutant"
  mv "$1.mutant" "$1"
}

list_only=0
need_windows=0
wanted=()
for arg in "$@"; do
  case "$arg" in
    --list) list_only=1 ;;
    --need-windows) need_windows=1 ;;
    -*) echo "usage: $0 [--list] [--need-windows] [SITE...]" >&2; exit 2 ;;
    *) wanted+=("$arg") ;;
  esac
done

# Every site's line, checked against the code as it stands.
names=()
bad=0
while IFS='@' read -r name os file anchor target from to; do
  [ -n "$name" ] || continue
  if ! line=$(target_line "$root/$file" "$anchor" "$target" "$from"); then
    echo "site $name: $file no longer fits its pattern" >&2
    bad=1
    continue
  fi
  names+=("$name")
  if [ "$list_only" -eq 1 ]; then
    printf '%-30s %-8s %s:%s\n' "$name" "$os" "$file" "$line"
  fi
done <<<"$SITES"
[ "$bad" -eq 0 ] || exit 2
for w in "${wanted[@]+"${wanted[@]}"}"; do
  printf '%s\n' "${names[@]}" | grep -qx -- "$w" ||
    { echo "no site named $w" >&2; exit 2; }
done
[ "$list_only" -eq 0 ] || exit 0

need_packages cmake ninja-build g++ libgtest-dev

# A copy of the tree as it stands (committed or not), each mutated file put
# back from it before the next site. Only the files that differ are copied
# (with a new time), so that the build goes on from the last run's.
mkdir -p "$src"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do
    [ -f "$f" ] || continue
    if ! cmp -s "$f" "$src/$f"; then
      mkdir -p "$src/$(dirname "$f")"
      cp "$f" "$src/$f"
    fi
  done
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$src" -B "$build" -G Ninja >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; exit 2; }
fi
build_and_run() {  # build_and_run LOG: 0 the explorer passed, 1 it failed, 2 no build
  cmake --build "$build" -j "$jobs" --target power_cut_tests vexored kelvexro \
    >"$1" 2>&1 || return 2
  (cd "$build" && POWER_CUT_FAIL_FAST=1 POWER_CUT_MAX_COMBINATIONS=$bound \
    ctest -R PowerCut -j "$jobs" --output-on-failure >>"$1" 2>&1) && return 0
  return 1
}

start=$(date +%s)
echo "== the explorer on the tree as it is"
if ! build_and_run "$work/unmutated.log"; then
  tail -n 40 "$work/unmutated.log"
  echo "the explorer fails without any mutation: nothing to learn" >&2
  exit 2
fi

# The Windows sites: the Windows build's record_runs.exe records runs under
# wine (tests/program/record_runs.cpp), and the explorer built here makes
# every state a power cut leaves of them under the Windows rules.
windows_runs=0
if [ -f "$toolchain" ] && command -v i686-w64-mingw32-g++ >/dev/null &&
   command -v wine >/dev/null; then
  export WINEPREFIX=$work/wine WINEDEBUG=-all
  if [ ! -d "$WINEPREFIX/drive_c" ]; then
    WINEARCH=win32 wineboot -i >/dev/null 2>&1 || true
  fi
  if [ ! -f "$winbuild/build.ninja" ]; then
    cmake -S "$src" -B "$winbuild" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DVEXORED_TESTS=OFF >"$work/configure-win.log" 2>&1 || true
  fi
  [ -f "$winbuild/build.ninja" ] && [ -d "$WINEPREFIX/drive_c" ] && windows_runs=1
fi
if [ "$windows_runs" -eq 0 ] && [ "$need_windows" -eq 1 ]; then
  echo "the Windows sites cannot be checked here (no cross compiler, wine or prefix)" >&2
  exit 2
fi
windows_run_names="FirstNight SecondNight NightWhoseCommitFails Undo"
# windows_build_and_run LOG: 0 the explorer passed, 1 it failed, 2 no build
# or no recording.
windows_build_and_run() {
  cmake --build "$winbuild" -j "$jobs" --target record_runs kelvexro >"$1" 2>&1 || return 2
  local runs=$work/runs run
  rm -rf "$runs"
  mkdir "$runs"
  for run in $windows_run_names; do
    (cd "$runs" && wine "$winbuild/bin/record_runs.exe" "$(winepath -w "$runs")" \
      "$(winepath -w "$winbuild/bin/KELVEXRO.EXE")" "$run" >>"$1" 2>&1) || true
    [ -f "$runs/$run/status" ] || return 2
  done
  (cd "$build" && VEXORED_RECORDED_RUNS=$runs POWER_CUT_FAIL_FAST=1 \
    POWER_CUT_MAX_COMBINATIONS=$bound bin/power_cut_tests --gtest_filter='Windows/RecordedRuns*' >>"$1" 2>&1) && return 0
  return 1
}
if [ "$windows_runs" -eq 1 ]; then
  echo "== the Windows runs' explorer on the tree as it is"
  set +e
  windows_build_and_run "$work/unmutated-windows.log"
  rc=$?
  set -e
  if [ "$rc" -ne 0 ]; then
    tail -n 40 "$work/unmutated-windows.log"
    echo "the Windows runs' explorer fails without any mutation" >&2
    exit 2
  fi
fi

results=()
survived=0
while IFS='@' read -r name os file anchor target from to; do
  [ -n "$name" ] || continue
  if [ ${#wanted[@]} -gt 0 ] && ! printf '%s\n' "${wanted[@]}" | grep -qx -- "$name"; then
    continue
  fi
  line=$(target_line "$src/$file" "$anchor" "$target" "$from")
  mutate "$src/$file" "$line" "$from" "$to"
  log=$work/$name.log
  t0=$(date +%s)
  if [ "$os" = windows ] && [ "$windows_runs" -eq 0 ]; then
    verdict="not checked (no cross compiler or wine)"
  else
    run=build_and_run
    [ "$os" = windows ] && run=windows_build_and_run
    set +e
    "$run" "$log"
    rc=$?
    set -e
    case $rc in
      0) verdict="SURVIVED" ;;
      1) verdict="caught" ;;
      *) verdict="BUILD FAILED"; bad=1 ;;
    esac
  fi
  [ "$verdict" = SURVIVED ] && survived=1
  cp -p "$root/$file" "$src/$file"
  touch "$src/$file"
  results+=("$(printf '%-30s %-8s %-40s %4ss' "$name" "$os" "$verdict" \
    "$(($(date +%s) - t0))")")
  echo "${results[-1]}"
done <<<"$SITES"

# The copy as it was, built again, so that the next run starts alike.
cmake --build "$build" -j "$jobs" --target power_cut_tests vexored kelvexro \
  >/dev/null 2>&1 || true
if [ "$windows_runs" -eq 1 ]; then
  cmake --build "$winbuild" -j "$jobs" --target record_runs kelvexro >/dev/null 2>&1 || true
fi

echo
echo "== flush sites: made a no-op one by one, and the power-cut explorer run"
printf '%-30s %-8s %-40s %5s\n' site os verdict time
printf '%s\n' "${results[@]}"
echo "   total: $(($(date +%s) - start)) s"
[ "$bad" -eq 0 ] || exit 2
[ "$survived" -eq 0 ] || exit 1
exit 0
