#!/usr/bin/env bash
# Fails when any C++ source differs from what clang-format would write.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
mapfile -t files < <(find src tests bench fuzz cmake -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort)
if [ ${#files[@]} -eq 0 ]; then
    exit 0
fi
clang-format --dry-run -Werror "${files[@]}"
