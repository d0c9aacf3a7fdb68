#!/usr/bin/env bash
# A Wine run whose server stops answering: its server is stopped (SIGSTOP) as
# soon as it is up, while the program runs. The run must fail within its
# bound, saying so and naming the stopped server, and leave no process and no
# folder behind.
#   stuck_server.sh WITH_WINE FOLDER PROGRAM.exe [ARGS...]
set -u
with_wine=$1
dir=$2
shift 2
bound=10
log=$(mktemp)
trap 'rm -f "$log"' EXIT
fail() {
  echo "FAILED: $*"
  echo "--- what the run said:"
  cat "$log"
  exit 1
}

start=$SECONDS
ORVO_WINE_TIMEOUT=$bound "$with_wine" "$dir" "$@" >/dev/null 2>"$log" &
runner=$!
# The run's folder begins with its with-wine's number; its server is the
# process named wineserver* whose prefix is the run's.
server=""
run=""
for _ in $(seq 1 600); do
  for run in "$dir/runs/$runner".*; do
    [ -d "$run" ] || continue
    for environ in $(grep -lzsxF "WINEPREFIX=$run/prefix" /proc/[0-9]*/environ); do
      pid=${environ#/proc/}
      pid=${pid%/environ}
      case $(cat "/proc/$pid/comm" 2>/dev/null) in
        wineserver*) server=$pid ;;
      esac
    done
  done
  [ -n "$server" ] && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.05
done
[ -n "$server" ] || fail "no Wine server of the run was seen"
kill -STOP "$server" || fail "the server $server could not be stopped"
echo "stopped the Wine server $server of $run"

wait "$runner"
status=$?
took=$((SECONDS - start))
echo "the run ended with $status after $took s"
[ "$status" -eq 124 ] || fail "the run ended with $status, not 124 (the program ended before its server stopped?)"
# The bound, the server's few seconds to end, and start-up under load.
[ "$took" -le $((bound + 40)) ] || fail "the run took $took s for a bound of $bound s"
grep -q "did not end within $bound s" "$log" || fail "the run did not say that it waited in vain"
grep -Eq "^ +$server T " "$log" || fail "the run did not name the stopped server $server"
[ ! -d "$run" ] || fail "the run's folder $run is still there"
left=$(grep -lzsxF "WINEPREFIX=$run/prefix" /proc/[0-9]*/environ)
[ -z "$left" ] || fail "processes of the run are still there: $left"
# Ended: gone, or a zombie its parent has not collected yet.
state=$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$server/status" 2>/dev/null)
[ -z "$state" ] || [ "$state" = Z ] || fail "the server $server is still there (state $state)"
cat "$log"
echo "PASSED"
