# Helpers for the tests under weston, a Wayland compositor. Source lib.sh and gui_lib.sh first.
# WAYLAND_DISPLAY names the compositor's socket in XDG_RUNTIME_DIR.
export WAYLAND_DISPLAY=plumbline-wayland
printf '[core]\nidle-time=0\n[shell]\nbackground-color=0xffffffff\npanel-position=none\n' >"$E2E_TMP/weston.ini"

# Starts weston with the given backend and options, SCREEN_W x SCREEN_H; with --xwayland,
# XDISPLAY is the X display it offers. Its pid is WESTON.
start_weston() {
  local backend=$1; shift
  : >"$E2E_TMP/weston.log"
  weston --backend="$backend-backend.so" --use-pixman --width=$SCREEN_W --height=$SCREEN_H \
    --socket="$WAYLAND_DISPLAY" --config="$E2E_TMP/weston.ini" --log="$E2E_TMP/weston.log" "$@" \
    >"$E2E_TMP/weston.out" 2>&1 &
  WESTON=$!
  E2E_PIDS+=($WESTON)
  wait_for 20 test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" || { cat "$E2E_TMP/weston.log"; fail "weston did not start"; }
  XDISPLAY=
  if [[ " $* " == *" --xwayland "* ]]; then
    wait_for 20 grep -q 'xserver listening on display' "$E2E_TMP/weston.log" || fail "weston offers no X display"
    XDISPLAY=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$E2E_TMP/weston.log")
  fi
}
stop_weston() {
  end_job "$WESTON"
  wait "$WESTON" 2>/dev/null || true
}

# The compositor's own picture of its output (headless, started with --debug); prints the
# file's name.
wayland_shot() {
  local dir="$E2E_TMP/shots.$1"
  mkdir -p "$dir"
  (cd "$dir" && rm -f ./*.png && weston-screenshooter >/dev/null 2>&1) || return 1
  ls "$dir"/*.png
}
# The 10 px grey disc alone at the dot's place: white desktop all round.
disc_alone() {
  local image
  image=$(wayland_shot "$1") || return 1
  [ "$("$SCREEN_PY" across "$image" $DOT_X $DOT_Y 22 22 $GREY)" -eq 10 ] &&
    [ $(($("$SCREEN_PY" count "$image" $DOT_X $DOT_Y 22 22 $GREY) + $("$SCREEN_PY" count "$image" $DOT_X $DOT_Y 22 22 $WHITE))) -eq 484 ]
}
# The dashboard on the compositor's output: its status line's grey dot and its window colour.
dashboard_pictured() {
  local image
  image=$(wayland_shot "$1") || return 1
  [ "$("$SCREEN_PY" count "$image" 0 0 $SCREEN_W $SCREEN_H efefef)" -gt 20000 ] &&
    [ "$("$SCREEN_PY" count "$image" 0 0 $SCREEN_W $SCREEN_H $GREY)" -ge 60 ]
}
