#!/usr/bin/env bash
# A Wine run whose program ends in failure before it prints anything (Wine
# failing to start it) is made once more; a failure that says something, and a
# second silent one, are the run's answer.
#   silent_start.sh WITH_WINE FOLDER
set -u
with_wine=$1
dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAILED: $*"
  echo "--- what the run said:"
  cat "$work/err"
  exit 1
}
# The Windows form of a file of the work folder (Wine's Z: is the root).
windows_path() { echo "Z:${1//\//\\}"; }

# Each case counts its runs in a file of its own; `first` and `later` are what
# a run does the first time and every time after that.
run_case() {
  local name=$1 first=$2 later=$3 count
  count=$(windows_path "$work/$name")
  "$with_wine" "$dir" cmd /c "echo run>>$count & if exist $count.seen ($later) else (type nul>$count.seen & $first)" \
    >"$work/out" 2>"$work/err"
}
runs() { grep -c run "$work/$1" 2>/dev/null || echo 0; }

run_case silent_once "exit 5" "exit 0"
status=$?
[ "$status" -eq 0 ] || fail "a program that failed silently once ended with $status after a second run"
[ "$(runs silent_once)" -eq 2 ] || fail "it ran $(runs silent_once) times, not 2"
grep -q "before it printed anything; running it once more" "$work/err" || fail "the second run was not said"

run_case silent_always "exit 5" "exit 6"
status=$?
[ "$status" -eq 6 ] || fail "a program that always fails silently ended with $status, not the second run's 6"
[ "$(runs silent_always)" -eq 2 ] || fail "it ran $(runs silent_always) times, not 2"

run_case says_why "echo broken& exit 7" "exit 0"
status=$?
[ "$status" -eq 7 ] || fail "a failure that printed something ended with $status, not 7"
[ "$(runs says_why)" -eq 1 ] || fail "it ran $(runs says_why) times, not once"
grep -q broken "$work/out" || fail "its output was not passed on"
echo "PASSED"
