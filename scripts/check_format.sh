#!/usr/bin/env bash
# Fails when a C++ line changed since BASE is not as clang-format writes it
# (.clang-format: Google style), and shows the diff that would make it so.
# Only the changed lines are checked (git clang-format): older code keeps
# its layout until someone changes it, so that no commit reformats a file
# wholesale and hides what it changed.
#   scripts/check_format.sh [BASE]
# BASE is a commit. Without it: where HEAD left main (the merge base with
# origin/main, else with main), so that a branch is checked for all it
# changes. On main itself (CI's fresh clone of main, where the merge base
# is HEAD) the commit that .ci/format_base names: every line changed since
# it is checked, so that a badly formatted commit followed by a clean one
# fails too. That file names a commit whose every later line passed; move
# it forward only to a commit that passed this check.
# A shallow clone that lacks the base fetches the history it needs, or
# fails: the check never passes unchecked.
# Uncommitted changes to tracked files count as changed; untracked files
# are not looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# Debian's clang-format package brings git clang-format.
need_packages clang-format

commit_exists() { git rev-parse -q --verify "$1^{commit}" >/dev/null; }

# Deepens a shallow clone until it holds the commit $1, or fails.
need_commit() {
  commit_exists "$1" && return 0
  if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    echo "format: this clone is shallow; fetching the history back to $1"
    git fetch -q --unshallow 2>/dev/null || git fetch -q --deepen=1000000 || true
  fi
  if ! commit_exists "$1"; then
    echo "format: the commit $1 to check from is not in this clone, and its" \
      "history could not be fetched; nothing was checked" >&2
    exit 2
  fi
}

base=${1:-}
what=$base
if [ -z "$base" ]; then
  if [ "$(git rev-parse --is-shallow-repository)" = true ]; then
    # A merge base found in a cut history may be no merge base at all.
    need_commit "$(cat .ci/format_base)"
  fi
  for main in origin/main main; do
    if commit_exists "$main"; then
      base=$(git merge-base HEAD "$main" || true)
      what="the merge base with $main"
      break
    fi
  done
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(cat .ci/format_base)
    what="the last commit checked (.ci/format_base)"
  fi
fi
need_commit "$base"
short=$(git rev-parse --short "$base")
shown="$what ($short)"

# Files whose stat data changed but whose bytes did not are not changes.
git update-index -q --refresh >/dev/null || true
status=0
out=$(git clang-format --diff --extensions c,cc,cpp,h,hpp "$base" 2>&1) || status=$?
# Whether the tool exits 1 on a diff depends on its version; the diff
# itself is the verdict, and another failure is the tool's own.
if grep -q '^diff --git ' <<<"$out"; then
  echo "$out"
  echo "format: C++ lines changed since $shown are not as clang-format writes" \
    "them (the diff above). 'git clang-format $short' formats them in the" \
    "working tree (with -f when those files have unstaged changes)." >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "$out" >&2
  echo "format: git clang-format failed (status $status)" >&2
  exit 1
fi
echo "format: the C++ lines changed since $shown are as clang-format writes them"
