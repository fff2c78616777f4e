#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with. A no-op when all are present.
# clang with its runtimes builds the sanitizer suite and the fuzz targets; llvm brings the symbolizer that
# turns their stack traces into file and line. The desktop smoke runs in an XEmbed tray (trayer) and in a
# StatusNotifier one (the Haskell watcher and its GTK host).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format git
    qt6-base-dev libqt6dbus6 libgl-dev
    libcurl4-openssl-dev nlohmann-json3-dev libtomlplusplus-dev libsodium-dev libicu-dev zlib1g-dev
    fonts-jetbrains-mono
    googletest libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
    openssh-client gzip pigz ca-certificates
    clang libclang-rt-dev llvm
    xvfb dbus-daemon dbus-bin openbox trayer dunst xdotool x11-utils imagemagick
    haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# Another install, or the automatic updates of a fresh machine, may hold the package manager: wait for it, a
# few minutes at most, and say so.
lock_wait=300
deadline=$((SECONDS + lock_wait))
locks_free() { # locks_free SECONDS
    "$(dirname "${BASH_SOURCE[0]}")/wait-package-locks.sh" "$1"
}
apt_get() {
    local left status
    while :; do
        left=$((deadline > SECONDS ? deadline - SECONDS : 0))
        locks_free "$left" || exit 1
        # apt waits for dpkg's locks itself in the moment between the check and its start.
        status=0
        "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout="$((left > 1 ? left : 1))" "$@" || status=$?
        # A lock taken by another program in that moment that apt did not wait for: wait for it again.
        if [ "$status" -eq 0 ] || locks_free 0 2>/dev/null; then
            return "$status"
        fi
    done
}
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
