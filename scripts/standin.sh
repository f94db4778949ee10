# Shared by scripts/run and scripts/screenshot (sourced, not run).

# start_standin PROGRAM OUT_FILE [ARGS...]: starts the local cloud stand-in in the
# background on a free loopback port with its output in OUT_FILE. Sets STANDIN_PID, and
# STANDIN_PORT once it listens; returns 1 when it did not come up.
start_standin() {
  local program=$1 out=$2
  shift 2
  "$program" --port 0 "$@" </dev/null >"$out" &
  STANDIN_PID=$!
  STANDIN_PORT=""
  # The stand-in prints ORVANE_STANDIN_PORT=<port> once it listens.
  for _ in $(seq 1 100); do
    STANDIN_PORT=$(sed -n 's/^ORVANE_STANDIN_PORT=\([0-9]*\)$/\1/p' "$out")
    [ -n "$STANDIN_PORT" ] && return 0
    kill -0 "$STANDIN_PID" 2>/dev/null || break
    sleep 0.1
  done
  return 1
}

# stop_standin: stops the stand-in started above, if any.
stop_standin() {
  if [ -n "${STANDIN_PID:-}" ]; then
    kill "$STANDIN_PID" 2>/dev/null || true
    wait "$STANDIN_PID" 2>/dev/null || true
  fi
}
