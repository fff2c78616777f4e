#!/usr/bin/env bash
# Runs the built application on a virtual X desktop and checks it as a user would: a tray icon appears (also
# when the tray starts after the program), a click opens a 420 x 500 popover inside the screen's free area, a
# second click closes it, a second start of the program opens the popover of the first and ends, a push made
# by the automatic sync reaches the notification daemon, and the program ends cleanly on SIGTERM without
# leaving upload files behind.
#
# Real parts: Xvfb, a private D-Bus session bus, openbox, trayer (tray), dunst (notifications), xdotool. The
# service is the test fake on 127.0.0.1; the home folder is a temporary one. Everything started here is
# stopped on the way out. Screenshots go to $PELLIX_SMOKE_SHOTS when set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELLIX_BUILD_DIR:-$root/build}"
app="$build/src/app/corvane-pellix"
fake="$build/tests/fake-service/fake_service"
for program in "$app" "$fake"; do
    if [ ! -x "$program" ]; then
        echo "smoke: $program is missing; build the project first" >&2
        exit 1
    fi
done
for tool in Xvfb dbus-daemon dbus-send openbox trayer dunst xdotool xwininfo xprop import; do
    if ! command -v "$tool" >/dev/null; then
        echo "smoke: $tool is missing; run scripts/setup.sh" >&2
        exit 1
    fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/pellix-smoke-XXXXXX")"
shots="${PELLIX_SMOKE_SHOTS:-$work/shots}"
mkdir -p "$shots"
pids=()
app_pid=""

stop_all() {
    local pid
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        pid="${pids[i]}"
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
on_exit() {
    local status=$?
    stop_all
    if [ "$status" -ne 0 ]; then
        echo "smoke: FAILED; logs and screenshots in $work" >&2
        for log in "$work"/*.log; do
            echo "----- $(basename "$log")" >&2
            tail -n 20 "$log" >&2 || true
        done
    else
        rm -rf "$work"
    fi
}
trap on_exit EXIT
trap 'exit 1' INT TERM

fail() {
    echo "smoke: $*" >&2
    exit 1
}
step() {
    echo "smoke: $*"
}
# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
wait_for() {
    local limit=$(($1 * 10))
    shift
    for ((n = 0; n < limit; n++)); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}
start() { # start NAME COMMAND...: in the background, output to $work/NAME.log
    local name="$1"
    shift
    "$@" >"$work/$name.log" 2>&1 &
    pids+=($!)
}
shoot() {
    import -display "$DISPLAY" -window root "$shots/$1.png" 2>/dev/null || true
}

# A home folder, runtime folder and temporary folder of our own.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" TMPDIR="$work/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$TMPDIR" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM SESSION_MANAGER
export QT_QPA_PLATFORM=xcb

# The X server, on the first free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
export DISPLAY=":$display"
width=1280
height=800
start xvfb Xvfb "$DISPLAY" -screen 0 "${width}x${height}x24" -nolisten tcp
wait_for 10 xprop -root -display "$DISPLAY" || fail "Xvfb did not start"

# A session bus that starts nothing by itself (no service folders), so only what we start answers.
cat >"$work/session.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
start dbus dbus-daemon --nofork --config-file="$work/session.conf"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
wait_for 10 test -S "$work/bus" || fail "the session bus did not start"

# A window manager: focus changes and the tray's reserved strip of screen need one.
start openbox openbox --sm-disable
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"

# The notification daemon, away from the tray's corner; every notification it shows is written down.
mkdir -p "$XDG_CONFIG_HOME/dunst"
cat >"$work/record-notification.sh" <<EOF
#!/bin/sh
printf '%s|%s|%s\n' "\$1" "\$2" "\$3" >>"$work/notifications.txt"
EOF
chmod +x "$work/record-notification.sh"
cat >"$XDG_CONFIG_HOME/dunst/dunstrc" <<EOF
[global]
    origin = bottom-left
    offset = 10x10
    width = 300
    font = Monospace 9
[record]
    appname = "*"
    script = $work/record-notification.sh
EOF
start dunst dunst -config "$XDG_CONFIG_HOME/dunst/dunstrc"
wait_for 10 dbus-send --session --print-reply --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
    org.freedesktop.Notifications.GetServerInformation || fail "dunst did not take the notification service"

# The fake service, with the home folder already signed up to it.
"$fake" --home "$HOME" >"$work/fake.out" 2>"$work/fake.log" &
pids+=($!)
fake_pid=$!
wait_for 15 test -s "$work/fake.out" || fail "the fake service did not start"
step "fake service at $(head -n 1 "$work/fake.out")"

# One Claude Code session to push, and automatic sync switched on.
session_id="5c1d2a4e-7f00-4a11-9c3b-0123456789ab"
project_dir="$HOME/.claude/projects/-home-smoke-project"
mkdir -p "$project_dir"
cat >"$project_dir/$session_id.jsonl" <<EOF
{"type":"user","sessionId":"$session_id","cwd":"/home/smoke/project","gitBranch":"main","message":{"role":"user","content":"Smoke test prompt"}}
{"type":"assistant","sessionId":"$session_id","message":{"role":"assistant","content":"Done."}}
EOF
mkdir -p "$XDG_CONFIG_HOME/CorvanePellix"
printf '[General]\nautoSyncEnabled=true\n' >"$XDG_CONFIG_HOME/CorvanePellix/CorvanePellix.conf"

# The program starts before any tray exists: it says so and shows its icon once the tray is up.
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
wait_for 15 grep -q "No system tray" "$work/app.log" || fail "no word on stderr about the missing tray"
[ "$(grep -c "No system tray" "$work/app.log")" -eq 1 ] || fail "the missing tray was reported more than once"

start trayer trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --SetPartialStrut true --transparent false --tint 0x303446 --expand true
step "tray started"

our_visible_windows() {
    xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null || true
}
# Prints "x y width height" of a window, frame excluded.
window_geometry() {
    xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
# Prints "id x y width height" of the first visible window of ours whose size passes the arithmetic test $1
# (over w and h).
find_window() {
    local wid x y w h
    for wid in $(our_visible_windows); do
        read -r x y w h < <(window_geometry "$wid")
        if (($1)); then
            echo "$wid $x $y $w $h"
            return 0
        fi
    done
    return 1
}
find_icon() { find_window 'w <= 64 && h <= 64'; }
find_popover() { find_window 'w == 420 && h == 500'; }
no_popover() { ! find_popover; }

wait_for 15 find_icon || { shoot no-icon; fail "the tray icon did not appear"; }
read -r icon_wid icon_x icon_y icon_w icon_h < <(find_icon)
step "tray icon $icon_wid at $icon_x,$icon_y size ${icon_w}x$icon_h"
shoot tray

# The free area: the screen less the tray's strip.
read -r area_x area_y area_w area_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g' | awk '{print $1, $2, $3, $4}')
step "work area $area_x,$area_y ${area_w}x$area_h"

check_popover_inside() {
    local wid x y w h
    read -r wid x y w h < <(find_popover)
    step "popover $wid at $x,$y size ${w}x$h"
    [ "$x" -ge "$area_x" ] && [ "$y" -ge "$area_y" ] && [ $((x + w)) -le $((area_x + area_w)) ] &&
        [ $((y + h)) -le $((area_y + area_h)) ] || fail "the popover lies outside the free area"
}

click_icon() {
    xdotool mousemove "$((icon_x + icon_w / 2))" "$((icon_y + icon_h / 2))"
    sleep 0.2
    xdotool click 1
}

click_icon
wait_for 10 find_popover || { shoot click-no-popover; fail "clicking the icon opened no popover"; }
check_popover_inside
sleep 0.5
shoot popover-open

sleep 0.6 # beyond the double-click interval: this is a second click, not a double click
click_icon
wait_for 10 no_popover || { shoot popover-stays; fail "a second click did not close the popover"; }
shoot popover-closed
step "second click closed the popover"

# A second copy hands over to the first: the popover opens and the new process ends by itself.
timeout 10 "$app" >"$work/second.log" 2>&1 || fail "the second start did not end cleanly"
wait_for 10 find_popover || fail "the second start did not open the first copy's popover"
check_popover_inside
# A click elsewhere on the desktop closes it.
xdotool mousemove 200 600
sleep 0.2
xdotool click 1
wait_for 10 no_popover || { shoot popover-stays-after-outside-click; fail "a click outside did not close the popover"; }
step "second start opened the popover; a click outside closed it"

# The automatic sync pushed the planted session, and the daemon showed the result.
wait_for 30 grep -q "Pushed" "$work/notifications.txt" || fail "no push notification reached the daemon"
step "notification: $(head -n 1 "$work/notifications.txt")"
grep -q "^corvane.pellix|" "$work/notifications.txt" || fail "the notification was not sent as corvane.pellix"
shoot notification

# SIGTERM ends it like Quit: cleanly, with no upload file left behind.
kill -TERM "$app_pid"
wait_for 10 sh -c "! kill -0 $app_pid" || fail "the program did not end on SIGTERM"
app_status=0
wait "$app_pid" || app_status=$?
[ "$app_status" -eq 0 ] || fail "the program ended with status $app_status"
if compgen -G "$TMPDIR/qx-push-*" >/dev/null; then
    fail "upload files were left behind: $(ls "$TMPDIR")"
fi
step "program output:"
sed 's/^/    /' "$work/app.log"

kill -TERM "$fake_pid"
wait "$fake_pid" 2>/dev/null || true
grep -q "^POST /api/v1/sessions" "$work/fake.log" || fail "the fake service saw no session push"

if [ -n "${PELLIX_SMOKE_SHOTS:-}" ]; then
    step "screenshots in $shots"
fi
step "passed"
