# shellcheck shell=bash
# The host's qemu-user entries of binfmt_misc, shared by every run on the machine: one run at a time
# enables, uses and disables an entry, so that a run never disables an entry that another run's
# programs are still started through. Sourced by scripts/architectures.sh; runs as root.
#
#     binfmt_hold ENTRY
#         Takes the host-wide lock (flock on $VELMORA_BINFMT_LOCK, default
#         /run/lock/velmora-binfmt.lock; a run that finds it taken waits, saying so), mounts
#         binfmt_misc where it is not, and enables ENTRY (for example qemu-s390x) where it is not
#         enabled. Whatever it changed is undone by binfmt_release, and the lock let go.
#     binfmt_release
#         Disables what binfmt_hold enabled, unmounts what it mounted, lets the lock go. Safe to
#         call more than once, and when binfmt_hold never ran.
#
# $VELMORA_BINFMT_DIR (default /proc/sys/fs/binfmt_misc) is where the entries are read.

binfmt_dir=${VELMORA_BINFMT_DIR:-/proc/sys/fs/binfmt_misc}
binfmt_lock_pid=
binfmt_mounted=
binfmt_enabled=()

binfmt_hold() {
    local entry=$1 lock=${VELMORA_BINFMT_LOCK:-/run/lock/velmora-binfmt.lock}
    if [ -z "$binfmt_lock_pid" ]; then
        mkdir -p "$(dirname "$lock")"
        if ! flock -n "$lock" true; then
            echo "--- waiting for another run that uses the host's emulators ($lock) ($(date +%T))"
        fi
        # Held by a process of its own that lives as long as this shell (as tree-lib.sh holds its
        # cache's lock): a descriptor of this shell would be inherited by every program the run
        # starts, and one left running (an X server) would hold the lock after the run.
        local held run=$BASHPID answer=
        held=$(mktemp -u "${TMPDIR:-/tmp}/binfmt-lock-XXXXXX")
        mkfifo "$held"
        flock -o "$lock" /bin/sh -c 'echo held; exec tail --pid="$0" -f /dev/null >/dev/null' \
            "$run" >"$held" </dev/null &
        binfmt_lock_pid=$!
        read -r answer <"$held" || true
        rm -f "$held"
        [ "$answer" = held ] || { echo "binfmt: could not take the lock $lock" >&2; return 1; }
    fi
    if [ ! -e "$binfmt_dir/register" ]; then
        mount -t binfmt_misc binfmt_misc "$binfmt_dir"
        binfmt_mounted=1
    fi
    if [ "$(head -n1 "$binfmt_dir/$entry" 2>/dev/null)" != enabled ]; then
        update-binfmts --enable "$entry"
        binfmt_enabled+=("$entry")
    fi
}

binfmt_release() {
    local entry
    for entry in "${binfmt_enabled[@]}"; do
        update-binfmts --disable "$entry" >/dev/null 2>&1 || true
    done
    binfmt_enabled=()
    [ -z "$binfmt_mounted" ] || umount "$binfmt_dir" 2>/dev/null || true
    binfmt_mounted=
    if [ -n "$binfmt_lock_pid" ]; then
        kill "$binfmt_lock_pid" 2>/dev/null || true
        wait "$binfmt_lock_pid" 2>/dev/null || true
        binfmt_lock_pid=
    fi
}
