#!/usr/bin/env bash
# The clipboard against programs we did not write: wl-clipboard's wl-copy and wl-paste on
# Debian's weston 10 (X11 back-end inside Xvfb), the form client on the software device, and
# xdotool pressing keys on the X keyboard. The client prints each change of its line field.
#   1. wl-copy's text, with characters beyond ASCII, pasted with Control+V;
#   2. bytes that are not UTF-8, pasted repaired;
#   3. a paste of 3 MB cut to the clipboard's limit, the field keeping what fits;
#   4. the field's text copied with Control+A, Control+C and read back by wl-paste.
#
#     tests/weston-clipboard/clipboard.sh BIN_DIR
set -euo pipefail
bin=$1
out=
name=weston-clipboard
source "$(dirname "$0")/../weston/session.sh"

# Waits until the client's log has a line equal to $1.
expect_line() {
  want=$1
  wait_for 'grep -qxF -- "$want" "$work/client.log"' 150 || fail "$2: no line '$1' in the client's output"
}
start_client() {
  : >"$work/client.log"
  TESSARY_RENDERER=software "$bin/tessary-text-field-client" "$@" >"$work/client.log" 2>"$work/client-errors.log" &
  client=$!
  pids+=($client)
  expect_line ready "the client's first frame"
  sleep 0.5  # weston hands it the keyboard once its first buffer is shown
}
stop_client() {
  kill "$client" 2>/dev/null || true
  wait "$client" 2>/dev/null || true
}
paste() { xdotool key ctrl+v; }

printf 'pasted from wl-copy: \xc3\xbcn\xc3\xaf' | wl-copy
start_client
paste
expect_line "line: pasted from wl-copy: ünï" "a paste of wl-copy's text"
xdotool key ctrl+a
printf 'a\xffb\xc3' | wl-copy
sleep 0.5
paste
expect_line "line: a�b�" "invalid UTF-8 pasted"

head -c 3000000 /dev/zero | tr '\0' 'x' | wl-copy
sleep 0.5
xdotool key ctrl+a
paste
expect_line "line: $(head -c 256 /dev/zero | tr '\0' 'x')" "a paste larger than the field"
wait_for "grep -q 'longer than 1048576 bytes' \"$work/client-errors.log\"" 100 || fail "no message about the cut paste"
kill -0 "$client" 2>/dev/null || fail "the client ended during the pastes"
stop_client

start_client "copied from tessary: ¿qué?"
xdotool key ctrl+a ctrl+c
sleep 0.5
got=$(timeout 10 wl-paste -n) || fail "wl-paste failed"
[ "$got" = "copied from tessary: ¿qué?" ] || fail "wl-paste read '$got'"
got=$(timeout 10 wl-paste -n -t text/plain) || fail "wl-paste of text/plain failed"
[ "$got" = "copied from tessary: ¿qué?" ] || fail "wl-paste of text/plain read '$got'"
stop_client
echo "weston clipboard: wl-copy to the field, repaired and bounded pastes, the field to wl-paste"
