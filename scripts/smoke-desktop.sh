#!/usr/bin/env bash
# Runs the built application on a virtual X desktop and checks it as a user would, in both kinds of tray.
#
# XEmbed (trayer): a tray icon appears (also when the tray starts after the program) and stands out from the
# panel, a click opens a 420 x 500 popover inside the screen's free area, a second click closes it, a second
# start of the program opens the popover of the first and ends, a push made by the automatic sync reaches the
# notification daemon, and the program ends cleanly on SIGTERM without leaving upload files behind.
#
# A small screen (800 x 480, the same tray's panel, openbox): the settings window, frame included, fills the
# free area; minimised, or left on another workspace, it comes back in front with the keyboard when asked for
# again.
#
# StatusNotifier (the watcher and host most desktops use instead; Qt takes this path by itself when a host is
# registered): the item registers with the watcher, its menu offers the popover, Settings and Quit, its icon
# stands out from the panel, a click opens the popover beside it and a second click closes it.
#
# Real parts: Xvfb, a private D-Bus session bus, openbox, trayer, status-notifier-watcher with
# gtk-sni-tray-standalone, dunst (notifications), xdotool, ImageMagick. The service is the test fake on
# 127.0.0.1; the home folder is a temporary one. Everything started here is stopped on the way out. A failure
# names the tray protocol and the check. Screenshots go to $PELLIX_SMOKE_SHOTS when set.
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
for tool in Xvfb dbus-daemon dbus-send openbox trayer status-notifier-watcher gtk-sni-tray-standalone dunst xdotool \
    xwininfo xprop import convert; do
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

protocol="setup"
fail() {
    echo "smoke [$protocol]: $*" >&2
    exit 1
}
step() {
    echo "smoke [$protocol]: $*"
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
forget() { # forget PID: a process started here has ended
    local kept=() p
    for p in "${pids[@]}"; do
        [ "$p" = "$1" ] || kept+=("$p")
    done
    pids=("${kept[@]}")
}
stop() { # stop PID: ends one process started here
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
    forget "$1"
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

# start_xvfb NAME SIZE: an X server on a display number it finds free itself (its lock file is taken
# atomically, so smokes running side by side never share a display); DISPLAY names it once it is up.
start_xvfb() {
    local number="$work/$1.display"
    start "$1" Xvfb -displayfd 3 -screen 0 "$2" -nolisten tcp 3>"$number"
    wait_for 10 grep -q '^[0-9]' "$number" || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$number")"
    wait_for 10 xprop -root -display "$DISPLAY" || fail "Xvfb did not answer on $DISPLAY"
}

width=1280
height=800
start_xvfb xvfb "${width}x${height}x24"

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

# Prints the share, in percent, of the pixels of a box of a screenshot that stand out by at least 3:1 (WCAG
# contrast) from the panel colour, the box's most common colour: contrast_share PNG X Y W H.
contrast_share() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage -depth 8 -alpha off txt:- | awk '
        function lin(c) { c /= 255; return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ^ 2.4 }
        function lum(rgb,    c) { split(rgb, c, ","); return 0.2126 * lin(c[1]) + 0.7152 * lin(c[2]) + 0.0722 * lin(c[3]) }
        /^[0-9]/ { s = $2; gsub(/[()]/, "", s); n++; px[n] = s; count[s]++ }
        END {
            for (c in count) if (count[c] > best) { best = count[c]; panel = c }
            lp = lum(panel)
            for (i = 1; i <= n; i++) {
                l = lum(px[i]); hi = l > lp ? l : lp; lo = l > lp ? lp : l
                if ((hi + 0.05) / (lo + 0.05) >= 3) out++
            }
            printf "%d\n", n ? 100 * out / n : 0
        }'
}
# The icon stands out from the panel: at least 10% of its box (the unit tests hold the drawing to the same).
check_icon_contrast() { # check_icon_contrast NAME X Y W H
    local share
    shoot "$1"
    share="$(contrast_share "$shots/$1.png" "$2" "$3" "$4" "$5")"
    step "icon contrast: ${share}% of its box stands out from the panel"
    [ "$share" -ge 10 ] || fail "the icon does not stand out from the panel (${share}% of its box)"
}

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

read_work_area() {
    read -r area_x area_y area_w area_h < <(xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g' | awk '{print $1, $2, $3, $4}')
    step "work area $area_x,$area_y ${area_w}x$area_h"
}

# Reads the popover's place into pop_x, pop_y, pop_w, pop_h and checks that it lies in the free area.
check_popover_inside() {
    local wid x y w h
    read -r wid x y w h < <(find_popover)
    pop_x=$x pop_y=$y pop_w=$w pop_h=$h
    [ "$x" -ge "$area_x" ] && [ "$y" -ge "$area_y" ] && [ $((x + w)) -le $((area_x + area_w)) ] &&
        [ $((y + h)) -le $((area_y + area_h)) ] || fail "the popover lies outside the free area"
}

# The program takes a click on the icon that comes within the double-click interval of the one before as the
# second half of a double click, as the platform defines one. The interval is Qt's
# QStyleHints::mouseDoubleClickInterval: an XSETTINGS manager's Net/DoubleClickTime where one runs, none does
# on this desktop, so it is Qt's default.
double_click_interval_us=400000
last_icon_answer_us=0
now_us() { echo "${EPOCHREALTIME/./}"; }
# click_icon CHECK...: clicks the icon and waits until CHECK holds (its answer). A click never comes within the
# double-click interval of the answer to the one before, which is no earlier than the program took that click:
# so no step depends on how fast the machine is.
click_icon() {
    local rest=$((last_icon_answer_us + double_click_interval_us - $(now_us)))
    if [ "$rest" -gt 0 ]; then
        sleep "$(printf '%d.%06d' $((rest / 1000000)) $((rest % 1000000)))"
    fi
    xdotool mousemove "$((icon_x + icon_w / 2))" "$((icon_y + icon_h / 2))"
    sleep 0.2
    xdotool click 1
    local answered=0
    wait_for 10 "$@" || answered=$?
    last_icon_answer_us=$(now_us)
    return "$answered"
}

# A click on the icon opens the popover and a second click closes it; the popover hangs beside the icon.
check_click_toggles() {
    click_icon find_popover || { shoot "$protocol-click-no-popover"; fail "clicking the icon opened no popover"; }
    check_popover_inside
    local x=$pop_x y=$pop_y w=$pop_w h=$pop_h
    step "popover at $x,$y size ${w}x$h"
    # Beside the icon: within a few pixels of its edge towards the free area, and along the panel over it.
    local icon_mid=$((icon_x + icon_w / 2))
    [ "$icon_mid" -ge $((x - 8)) ] && [ "$icon_mid" -le $((x + w + 8)) ] &&
        { [ $((y - icon_y - icon_h)) -ge 0 ] && [ $((y - icon_y - icon_h)) -le 16 ] ||
            [ $((icon_y - y - h)) -ge 0 ] && [ $((icon_y - y - h)) -le 16 ]; } ||
        { shoot "$protocol-popover-far"; fail "the popover at $x,$y is not beside the icon at $icon_x,$icon_y"; }
    sleep 0.5
    shoot "$protocol-popover-open"

    click_icon no_popover || { shoot "$protocol-popover-stays"; fail "a second click did not close the popover"; }
    step "a click opened the popover beside the icon, a second click closed it"
}

# The program ends cleanly, with no upload file left behind, once asked by `$@` ("on SIGTERM" as the desktop's
# log-out does, or by a key): check_clean_end HOW COMMAND...
check_clean_end() {
    local how="$1"
    shift
    "$@"
    wait_for 10 sh -c "! kill -0 $app_pid" || fail "the program did not end $how"
    local status=0
    wait "$app_pid" || status=$?
    forget "$app_pid"
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    if compgen -G "$TMPDIR/qx-push-*" >/dev/null; then
        fail "upload files were left behind: $(ls "$TMPDIR")"
    fi
}

##### XEmbed: trayer
protocol="XEmbed"

# The program starts before any tray exists: it says so and shows its icon once the tray is up.
"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
wait_for 15 grep -q "No system tray" "$work/app.log" || fail "no word on stderr about the missing tray"
[ "$(grep -c "No system tray" "$work/app.log")" -eq 1 ] || fail "the missing tray was reported more than once"

start trayer trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --SetPartialStrut true --transparent false --tint 0x303446 --expand true
trayer_pid="${pids[-1]}"
step "tray started"

wait_for 15 find_icon || { shoot no-icon; fail "the tray icon did not appear"; }
read -r icon_wid icon_x icon_y icon_w icon_h < <(find_icon)
step "tray icon $icon_wid at $icon_x,$icon_y size ${icon_w}x$icon_h"
sleep 2.2 # the launch spin (2 s) has ended: the icon rests
check_icon_contrast xembed-tray "$icon_x" "$icon_y" "$icon_w" "$icon_h"

# The free area: the screen less the tray's strip.
read_work_area
check_click_toggles

# The popover's keys: Ctrl+, opens the settings window, which asks the window manager for a title and a close
# button only (Motif hints, as Qt sets them) and a fixed size. Openbox draws its minimise button regardless.
find_settings() { find_window 'w == 480 && h == 520'; }
click_icon find_popover || fail "clicking the icon opened no popover"
xdotool key ctrl+comma
wait_for 10 find_settings || { shoot settings-no-window; fail "Ctrl+, in the popover opened no settings window"; }
wait_for 10 no_popover || fail "the popover stayed open beside the settings window"
read -r settings_wid _ < <(find_settings)
read -r _ functions decorations _ < <(xprop -id "$settings_wid" _MOTIF_WM_HINTS | sed 's/.*= //; s/,/ /g')
step "settings window: Motif functions $functions, decorations $decorations"
# functions: all 1, minimise 8, maximise 16, close 32; decorations: all 1, minimise 32, maximise 64
((functions & 32)) && ! ((functions & (1 | 8 | 16))) && ! ((decorations & (1 | 32 | 64))) ||
    fail "the settings window asks for more than a close button"
xprop -id "$settings_wid" _NET_WM_ALLOWED_ACTIONS | grep -q MAXIMIZE && fail "the settings window can be maximised"
shoot settings-window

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

check_clean_end "on SIGTERM" kill -TERM "$app_pid"
step "program output:"
sed 's/^/    /' "$work/app.log"
stop "$trayer_pid"

##### A small screen: 800 x 480 with the tray's panel, under openbox
protocol="small screen"
main_display="$DISPLAY"
start_xvfb xvfb-small 800x480x24
small_xvfb_pid="${pids[-1]}"
start openbox-small openbox --sm-disable
small_openbox_pid="${pids[-1]}"
wait_for 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
start trayer-small trayer --edge top --align right --widthtype request --height 24 --SetDockType true \
    --SetPartialStrut true --transparent false --tint 0x303446 --expand true
trayer_pid="${pids[-1]}"
"$app" >"$work/app-small.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
wait_for 15 find_icon || { shoot small-no-icon; fail "the tray icon did not appear"; }
read -r _ icon_x icon_y icon_w icon_h < <(find_icon)
step "tray icon at $icon_x,$icon_y size ${icon_w}x$icon_h"
area_lowered() { xprop -root _NET_WORKAREA | sed 's/.*= //; s/,/ /g' | awk '{exit !($4 < 480)}'; }
wait_for 10 area_lowered || fail "the tray's panel did not make the free area smaller"
read_work_area

# Both windows are as wide as ever and as high as the free area lets them be.
find_small_popover() { find_window 'w == 420'; }
find_small_settings() { find_window 'w == 480'; }
open_settings_by_key() {
    click_icon find_small_popover || { shoot small-no-popover; fail "clicking the icon opened no popover"; }
    xdotool key ctrl+comma
}
# Reads the settings window's frame (window manager decorations included) into frame_x, frame_y, frame_w,
# frame_h.
read_settings_frame() {
    local x y w h left right top bottom
    read -r x y w h < <(window_geometry "$settings_wid")
    read -r left right top bottom < <(xprop -id "$settings_wid" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g')
    [ -n "$bottom" ] || return 1
    frame_x=$((x - left)) frame_y=$((y - top)) frame_w=$((w + left + right)) frame_h=$((h + top + bottom))
}
# The frame lies inside the free area and takes its height.
settings_frame_fits() {
    read_settings_frame && [ "$frame_x" -ge "$area_x" ] && [ "$frame_y" -ge "$area_y" ] &&
        [ $((frame_x + frame_w)) -le $((area_x + area_w)) ] && [ "$frame_y" -eq "$area_y" ] &&
        [ $((frame_y + frame_h)) -eq $((area_y + area_h)) ]
}
settings_map_state() { xwininfo -id "$settings_wid" | awk '/Map State:/ {print $3}'; }
settings_viewable() { [ "$(settings_map_state)" = IsViewable ]; }
settings_hidden() { [ "$(settings_map_state)" != IsViewable ]; }
settings_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$settings_wid" ]; }

open_settings_by_key
wait_for 10 find_small_settings || { shoot small-no-settings; fail "Ctrl+, in the popover opened no settings window"; }
read -r settings_wid _ < <(find_small_settings)
# The window manager reports its frame only after mapping the window: the window fits again then.
wait_for 5 settings_frame_fits || {
    shoot small-settings-outside
    fail "the settings window's frame at $frame_x,$frame_y ${frame_w}x$frame_h does not fill the free area"
}
step "settings window's frame at $frame_x,$frame_y size ${frame_w}x$frame_h fills the free area"
sleep 0.3
shoot small-settings
# Its end, with the version line, can be scrolled to.
xdotool mousemove $((frame_x + frame_w / 2)) $((frame_y + frame_h / 2))
xdotool click --repeat 60 --delay 5 5
sleep 0.3
shoot small-settings-end

# Minimised (openbox offers it whatever the window asks), it comes back from the popover.
xdotool windowminimize "$settings_wid"
wait_for 10 settings_hidden || fail "the settings window did not minimise"
open_settings_by_key
wait_for 10 settings_viewable || { shoot small-settings-minimised; fail "a minimised settings window stayed hidden"; }
wait_for 10 settings_active || fail "the settings window came back without the keyboard"
wait_for 5 settings_frame_fits || fail "the settings window came back outside the free area"
step "a minimised settings window came back in front"

# Left on another workspace, it comes to the one the user is on.
xdotool set_desktop 1
wait_for 10 settings_hidden || fail "the settings window stayed on the other workspace"
open_settings_by_key
wait_for 10 settings_viewable || { shoot small-settings-workspace; fail "a settings window on another workspace stayed there"; }
[ "$(xdotool get_desktop)" = "$(xdotool get_desktop_for_window "$settings_wid")" ] ||
    fail "the settings window is not on the workspace shown"
wait_for 10 settings_active || fail "the settings window came back without the keyboard"
step "a settings window left on another workspace came to the one shown"

check_clean_end "on SIGTERM" kill -TERM "$app_pid"
stop "$trayer_pid"
stop "$small_openbox_pid"
stop "$small_xvfb_pid"
export DISPLAY="$main_display"

##### StatusNotifier: a watcher and a host on the session bus
protocol="StatusNotifier"
sni_dbus() { # sni_dbus DEST PATH METHOD ARGS...
    dbus-send --session --print-reply --dest="$1" "$2" "${@:3}"
}
watcher_items() {
    sni_dbus org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher string:RegisteredStatusNotifierItems
}
host_registered() {
    sni_dbus org.kde.StatusNotifierWatcher /StatusNotifierWatcher org.freedesktop.DBus.Properties.Get \
        string:org.kde.StatusNotifierWatcher string:IsStatusNotifierHostRegistered | grep -q "boolean true"
}

start sni-watcher status-notifier-watcher
wait_for 10 watcher_items || fail "the StatusNotifierWatcher did not start"
# A dark panel along the top, as on the stock GNOME layout.
start sni-host gtk-sni-tray-standalone --top --end --size 26 --color "#1d1d1d"
host_pid="${pids[-1]}"
wait_for 15 host_registered || fail "the StatusNotifier host did not register with the watcher"
wait_for 10 sh -c "xdotool search --onlyvisible --pid $host_pid | grep -q ." || fail "the host showed no panel"
panel_wid="$(xdotool search --onlyvisible --pid "$host_pid" | head -n 1)"
read -r panel_x panel_y panel_w panel_h < <(window_geometry "$panel_wid")
step "host panel at $panel_x,$panel_y size ${panel_w}x$panel_h"

# Qt chooses the StatusNotifier path when a host is registered as it starts.
"$app" >"$work/app-sni.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")
# Prints the watcher's entry for our item (a bus name, maybe followed by the item's path), found by the process
# that owns the name.
registered_item() {
    local entry owner pid
    for entry in $(watcher_items | grep -o 'string "[^"]*"' | sed 's/^string "//; s/"$//'); do
        owner="${entry%%/*}"
        pid="$(sni_dbus org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID \
            "string:$owner" | awk '/uint32/ {print $2}')"
        if [ "$pid" = "$app_pid" ]; then
            echo "$entry"
            return 0
        fi
    done
    return 1
}
wait_for 15 registered_item || { shoot sni-no-item; fail "the item did not register with the watcher"; }
item="$(registered_item)"
step "registered item $item"
! grep -q "No system tray" "$work/app-sni.log" || fail "the program reported no tray although a host runs"

# The item's menu as the host reads it over D-Bus.
item_service="${item%%/*}"
item_path="/StatusNotifierItem"
[ "$item" = "$item_service" ] || item_path="/${item#*/}"
menu_path="$(sni_dbus "$item_service" "$item_path" org.freedesktop.DBus.Properties.Get \
    string:org.kde.StatusNotifierItem string:Menu | grep -o 'object path "[^"]*"' | sed 's/object path //; s/"//g')"
[ -n "$menu_path" ] || fail "the item offers no menu"
sni_dbus "$item_service" "$menu_path" com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string:label \
    >"$work/sni-menu.txt" || fail "the item's menu could not be read"
for label in "Open CorvanePellix" "Settings" "Quit"; do
    grep -q "string \"$label\"" "$work/sni-menu.txt" || fail "the context menu does not offer \"$label\""
done
step "the context menu offers the popover, Settings and Quit"

# The icon: the box of the panel's pixels that differ from its colour once the item is drawn.
icon_box() {
    import -display "$DISPLAY" -window root -crop "${panel_w}x${panel_h}+${panel_x}+${panel_y}" +repage \
        "$work/sni-panel.png" 2>/dev/null || return 1
    convert "$work/sni-panel.png" -fuzz 6% -trim -format '%w %h %X %Y' info: 2>/dev/null |
        awk -v px="$panel_x" -v py="$panel_y" -v pw="$panel_w" '$1 < pw && $1 >= 8 { print px + $3, py + $4, $1, $2; ok = 1 } END { exit !ok }'
}
wait_for 15 icon_box || { shoot sni-no-icon; fail "the host shows no icon"; }
sleep 2.2 # the launch spin (2 s) has ended: the icon rests
read -r icon_x icon_y icon_w icon_h < <(icon_box)
step "item icon at $icon_x,$icon_y size ${icon_w}x$icon_h"
check_icon_contrast sni-panel "$icon_x" "$icon_y" "$icon_w" "$icon_h"

read_work_area
check_click_toggles

# Ctrl+Q in the popover quits.
click_icon find_popover || fail "clicking the icon opened no popover"
check_clean_end "on Ctrl+Q in the popover" xdotool key ctrl+q
step "Ctrl+Q in the popover ended the program"
stop "$host_pid"

kill -TERM "$fake_pid"
wait "$fake_pid" 2>/dev/null || true
grep -q "^POST /api/v1/sessions" "$work/fake.log" || fail "the fake service saw no session push"

if [ -n "${PELLIX_SMOKE_SHOTS:-}" ]; then
    step "screenshots in $shots"
fi
protocol="both"
step "passed"
