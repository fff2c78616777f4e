#!/usr/bin/env bash
# Waits until no other program holds the package manager's locks: wait-package-locks.sh SECONDS [LOCK...]
# (the locks of dpkg and apt when none are named). On a fresh machine the automatic updates often hold them
# for minutes after the first boot. Says on standard error that it waits and for whom; ends with status 1 and
# says so when a lock is still held after SECONDS.
#
# A held lock is read from /proc/locks, which anyone may read: apt and dpkg take record locks (fcntl), which
# flock(1) cannot see, and a trial lock would need root. Nothing here takes or changes a lock.
set -euo pipefail

limit="${1:?usage: wait-package-locks.sh SECONDS [LOCK...]}"
shift
locks=("$@")
if [ ${#locks[@]} -eq 0 ]; then
    locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)
fi

# holder LOCK: prints the process id that holds a lock on the file LOCK; fails when none does.
holder() {
    local dev inode major minor
    read -r dev inode < <(stat -L -c '%d %i' "$1" 2>/dev/null) || return 1
    # The kernel's encoding of a device number, as /proc/locks prints it (major:minor in hex).
    major=$(((dev >> 8) & 0xfff | (dev >> 32) & ~0xfff))
    minor=$((dev & 0xff | (dev >> 12) & ~0xff))
    # Lines read "1: POSIX  ADVISORY  WRITE 1234 08:01:131075 0 EOF"; a waiter's line has "->" after the number.
    awk -v id="$(printf '%02x:%02x:%d' "$major" "$minor" "$inode")" \
        '$2 != "->" && $6 == id { print $5; found = 1; exit } END { exit !found }' /proc/locks
}

said=""
start=$SECONDS
while :; do
    held=""
    for lock in "${locks[@]}"; do
        if pid="$(holder "$lock")"; then
            held="$lock"
            break
        fi
    done
    if [ -z "$held" ]; then
        exit 0
    fi
    who="$(cat "/proc/$pid/comm" 2>/dev/null || echo "another program")"
    if [ $((SECONDS - start)) -ge "$limit" ]; then
        echo "setup: the package manager is still busy after ${limit} s: $who (process $pid) holds $held." \
            "Let it finish (automatic updates may run for a while after the first boot), then run setup again." >&2
        exit 1
    fi
    if [ "$said" != "$held $pid" ]; then
        echo "setup: waiting for the package manager: $who (process $pid) holds $held (at most ${limit} s)" >&2
        said="$held $pid"
    fi
    sleep 1
done
