#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (format check included), then the desktop smoke.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELLIX_BUILD_DIR:-$root/build}"

"$root/scripts/setup.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)"
cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 300
# The real desktop: tray, popover, second start and notifications under a virtual X server.
PELLIX_BUILD_DIR="$build" "$root/scripts/smoke-desktop.sh"
