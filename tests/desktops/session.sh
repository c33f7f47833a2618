# Sourced by the desktop stages first: a private directory, the clean-up of whatever the stage
# started however it ends, and the helpers. Before sourcing, set `name` and `out` (where
# screenshots and logs are copied at the end, or empty). Afterwards `work` is the directory,
# `pids` what to stop, `fail` ends the stage with the logs, `wait_for CONDITION TENTHS` waits,
# `start_session_bus` starts a session bus for the stage.
work=$(mktemp -d "/tmp/tessary-$name-XXXXXX")
chmod 700 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  if [ -n "$out" ]; then mkdir -p "$out" && cp "$work"/*.png "$work"/*.log "$out"/ 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "$name: $*" >&2
  for log in "$work"/*.log; do echo "--- $log" >&2; tail -n 30 "$log" >&2; done
  exit 1
}
wait_for() {
  for _ in $(seq "$2"); do eval "$1" && return 0; sleep 0.1; done
  return 1
}

# A session bus of the stage's own (as dbus-run-session makes one, but stopped with the rest).
start_session_bus() {
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
  pids+=($!)
  wait_for '[ -S "$work/bus" ]' 100 || fail "the session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus
}
