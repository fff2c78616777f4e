#!/usr/bin/env bash
# Runs every fuzz target of the sanitizer build for the given number of seconds each (default 30), starting
# from its committed corpus. New inputs go to a scratch corpus in the build folder, so the committed one only
# grows by hand; a failing input is saved there as fuzz-artifacts/<target>-crash-... and the run fails.
#
#   ./scripts/fuzz.sh [seconds] [target...]
#
# Needs the sanitize preset's build (cmake --preset sanitize && cmake --build --preset sanitize), or
# another clang build with -DPELLIX_SANITIZE=ON named by PELLIX_SANITIZE_BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PELLIX_SANITIZE_BUILD_DIR:-$root/build-sanitize}"
seconds="${1:-30}"
shift || true

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/fuzz/*Fuzz.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
failed=()
for target in "${targets[@]}"; do
    program="$build/fuzz/$target"
    if [ ! -x "$program" ]; then
        echo "fuzz: $program is missing; build the sanitize preset first" >&2
        exit 2
    fi
    scratch="$build/fuzz-corpus/$target"
    mkdir -p "$scratch"
    echo "== $target: ${seconds}s"
    # -timeout: one input running for seconds is a hang worth reporting; -rss_limit_mb keeps a runaway
    # allocation from taking the machine down before the sanitizer sees it.
    if ! "$program" "$scratch" "$root/fuzz/corpus/$target" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" >"$build/fuzz-$target.log" 2>&1; then
        tail -n 60 "$build/fuzz-$target.log" >&2
        failed+=("$target")
    else
        grep -E '^stat::number_of_executed_units|^Done' "$build/fuzz-$target.log" || true
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "fuzz: failed: ${failed[*]} (inputs in $artifacts)" >&2
    exit 1
fi
