# The desktop steps the person's scripts under bench/app share: xdotool on
# the script's own display, windows found by their size and name, clicks in
# a window's client area, and the way in a person takes: signed in with the
# account the runner printed, a quick start, the room. Sourced; the script
# sets display (":N"), work (its folder) and build (the build folder).
#
# Xvfb on the display and openbox on it; their processes go into pids.
pids=()
start_desktop() {
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
}
# The runner's group, the desktop and the work folder go.
stop_desktop() {
  [ -n "${runner:-}" ] && kill -TERM -- "-$runner" 2>/dev/null || true
  sleep 2
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}

# The runner of scripts/run with BOTS bots and the program, in a home of its
# own under work, its output in work/runner.log, its process in runner. The
# program's sound is ALSA's default device made of the file and null
# plugins: what it plays goes to PLAYED, what it captures comes from INFILE.
start_runner() {
  local bots="$1" played="$2" infile="$3"
  cat >"$work/asoundrc" <<EOF
pcm.null { type null }
pcm.toplayed { type file slave.pcm "null" file "$played" format "raw" }
pcm.fromfile { type file slave.pcm "null" file "/dev/null" infile "$infile" format "raw" }
pcm.!default { type asym
  playback.pcm { type plug slave { pcm "toplayed" format S16_LE channels 1 rate 48000 } }
  capture.pcm { type plug slave { pcm "fromfile" format S16_LE channels 1 rate 48000 } } }
EOF
  mkdir -p "$work/home"
  local env_vars=(DISPLAY="$display" HOME="$work/home" XDG_CONFIG_HOME="$work/home/config"
    XDG_DATA_HOME="$work/home/data" XDG_CACHE_HOME="$work/home/cache" QT_QPA_PLATFORM=xcb
    ALSA_CONFIG_PATH="$work/asoundrc" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-no-session-bus)
  [ "$(id -u)" -eq 0 ] && env_vars+=(QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox)
  setsid env "${env_vars[@]}" "$build/tools/app_pages/orvane_app_peers" --bots "$bots" --exec "$build/app/Orvane" \
    >"$work/runner.log" 2>&1 &
  runner=$!
}

x() { DISPLAY="$display" xdotool "$@"; }
# The first visible window whose size is W x H ("-" for any) and whose name
# matches (without a name, any window: the meeting room's title is empty).
window() {
  local w="$1" h="$2" name="${3:-}"
  for id in $(x search --onlyvisible --name "$name" 2>/dev/null); do
    # The client area's place on the screen (xdotool's own geometry counts
    # the window manager's frame in).
    local info X Y WIDTH HEIGHT
    info="$(DISPLAY="$display" xwininfo -id "$id" 2>/dev/null)" || continue
    X="$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")"
    Y="$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")"
    WIDTH="$(sed -n 's/.*Width: *//p' <<<"$info")"
    HEIGHT="$(sed -n 's/.*Height: *//p' <<<"$info")"
    if { [ "$w" = - ] || [ "$WIDTH" = "$w" ]; } && { [ "$h" = - ] || [ "$HEIGHT" = "$h" ]; }; then
      echo "$id $X $Y"
      return 0
    fi
  done
  return 1
}
wait_window() {
  local found=""
  for _ in $(seq 1 240); do
    if found="$(window "$@")"; then echo "$found"; return 0; fi
    sleep 0.5
  done
  echo "no window $*; the runner said:" >&2
  [ -n "${ORVANE_SHOT:-}" ] && xwd -root -display "$display" | convert xwd:- "$ORVANE_SHOT" 2>/dev/null
  tail -20 "$work/runner.log" >&2
  return 1
}
click() {
  local id wx wy
  read -r id wx wy <<<"$1"
  x mousemove --sync $((wx + $2)) $((wy + $3)) click 1
  sleep 0.3
}

# Signed in and in a quick start: login, home and room hold each window's
# id and place.
sign_in_and_quick_start() {
  for _ in $(seq 1 240); do grep -q "password: " "$work/runner.log" && break; sleep 0.5; done
  password="$(grep -o 'password: [A-Za-z0-9]*' "$work/runner.log" | head -1 | cut -d' ' -f2)"
  login="$(wait_window 720 480 '^Orvane$')"
  click "$login" 60 160; x type --delay 40 "13600001234"
  click "$login" 40 230; x type --delay 40 "$password"
  click "$login" 18 381
  click "$login" 180 419
  home="$(wait_window - - '会议管理')"
  click "$home" 400 135
  room="$(wait_window 960 752)"
  x mousemove --sync 1599 999
}
