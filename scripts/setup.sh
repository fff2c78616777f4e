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
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
