# Sourced by the weston stages: a private directory, Xvfb with weston 10 on its X11 back-end
# (pixman renderer, the kiosk shell or `shell` when set, one 1200 × 720 output, or `size`), and the clean-up of all of it however
# the script ends. Before sourcing, set `name` (for messages and file names) and `out` (where
# screenshots and logs are copied at the end, or empty). Afterwards DISPLAY, XDG_RUNTIME_DIR and
# WAYLAND_DISPLAY name the session; `work` is its directory, `pids` what to stop, `fail` ends the
# script with the logs, and `wait_for CONDITION TENTHS` waits for a shell condition.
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

# Xvfb picks a free display number and writes it to the descriptor.
size=${size:-1200x720}
Xvfb -displayfd 3 -screen 0 ${size}x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
wait_for '[ -s "$work/display" ]' 100 || fail "Xvfb did not start"
export DISPLAY=:$(head -n 1 "$work/display")

export XDG_RUNTIME_DIR=$work
weston --backend=x11-backend.so --use-pixman --shell="${shell:-kiosk-shell.so}" --socket="$name" \
  --width="${size%x*}" --height="${size#*x}" --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
wait_for '[ -S "$work/$name" ]' 150 || fail "weston did not open its socket"
export WAYLAND_DISPLAY=$name
