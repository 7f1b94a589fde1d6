#!/usr/bin/env bash
# Fails when a C++ line changed since BASE is not as clang-format writes it
# (.clang-format: Google style), and shows the diff that would make it so.
# Only the changed lines are checked (git clang-format): older code keeps
# its layout until someone changes it, so that no commit reformats a file
# wholesale and hides what it changed.
#   scripts/check_format.sh [BASE]
# BASE is a commit. Without it: where HEAD left main (the merge base with
# origin/main, else with main), so that a branch is checked for all it
# changes; on main itself (CI's fresh clone of main, where the merge base
# is HEAD) the parent commit, so that the last commit or merge is checked.
# Uncommitted changes to tracked files count as changed; untracked files
# are not looked at.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh
# Debian's clang-format package brings git clang-format.
need_packages clang-format

commit_exists() { git rev-parse -q --verify "$1^{commit}" >/dev/null; }

base=${1:-}
what=$base
if [ -z "$base" ]; then
  for main in origin/main main; do
    if commit_exists "$main"; then
      base=$(git merge-base HEAD "$main" || true)
      what="the merge base with $main"
      break
    fi
  done
  if [ -z "$base" ] || [ "$base" = "$(git rev-parse HEAD)" ]; then
    if ! commit_exists HEAD~1; then
      echo "format: HEAD has no parent commit here (a first commit, or a shallow" \
        "clone), so no changed lines to check; name a BASE to check against"
      exit 0
    fi
    base=HEAD~1
    what="the parent commit"
  fi
fi
commit_exists "$base" || { echo "format: $base is no commit" >&2; exit 2; }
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
