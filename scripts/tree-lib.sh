# shellcheck shell=bash
# Fresh Debian trees: minimal systems made with mmdebstrap (apt and nothing else), kept as tarballs
# in a cache, unpacked into a work folder and entered with chroot. Sourced by the scripts that prove
# what a fresh machine needs; every function runs on the host, as root, and needs nothing inside a
# tree but what every minimal tree holds (bash, coreutils' env, util-linux's setpriv, apt, dpkg).
#
#     . scripts/tree-lib.sh
#     tree_setup CACHE WORK
#         Once per run, first. Takes CACHE's lock (a second run on the same cache waits for the first,
#         saying so), undoes the mounts a killed run left under WORK (innermost first), and arranges
#         that on exit, INT, TERM and HUP every mount this run made is undone (innermost first) and
#         every tree it made is removed (TREE_KEEP=1 keeps them).
#     base=$(tree_base RELEASE [MMDEBSTRAP_OPTION...])
#         The cached base tree of a Debian release (bookworm, trixie, sid) as a tarball: made when
#         missing or older than 7 days. Options (for example --architectures=amd64,i386 or
#         --include=PKG) are part of the cache key. sid's archive copy has an expired Release file:
#         its trees get Acquire::Check-Valid-Until "false" (mmdebstrap keeps it in the tree).
#     tree_make NAME BASE
#         Unpacks BASE as WORK/NAME with the host's resolv.conf and binds of /proc, /dev, /dev/pts,
#         /tmp/.X11-unix and the base's own apt package folder in the cache (downloaded packages are
#         kept there for the next run; apt checks each against the signed lists before use).
#     tree_root NAME COMMAND...
#         Runs COMMAND in the tree as root in a clean environment like a root login's (DISPLAY kept).
#     tree_player NAME COMMAND...
#         The same as a player: uid 1000 ("player", made on first use, home /home/player), no
#         supplementary groups, Debian's user PATH (with /usr/games), a clean environment.
#     tree_root_isolated NAME COMMAND...
#         As tree_root, in a mount and network namespace of its own with an empty /tmp/.X11-unix:
#         X servers started inside never meet the host's (neither their socket files nor their
#         abstract sockets), and nothing inside reaches the network (install packages before).
#     tree_chroot_root NAME / tree_chroot_player NAME
#         Print the host command (one word a line) that tree_root / tree_player run, for a caller
#         that starts it through another program.
#     tree_path NAME
#         Prints WORK/NAME; $tree_work holds WORK as an absolute path.
#     tree_step TEXT...
#         Prints "--- TEXT (time)" as a progress line.
#
# Host tools: mmdebstrap, chroot, setpriv, unshare, mount/umount (package mount), findmnt, flock, tar.

tree_cache=
tree_work=
tree_mounted=()
tree_made=()
tree_lock_pid=

tree_step() { echo "--- $* ($(date +%T))"; }

tree_fail() {
    echo "tree: $*" >&2
    return 1
}

# Mount points under a folder, innermost first: a mount point's path starts with its parent's, so
# the reverse order of the sorted paths puts every mount before the ones it lies under.
tree_mounts_under() {
    findmnt -rn -o TARGET | awk -v top="$1/" 'index($0, top) == 1' | sort -r
}

tree_setup() {
    [ $# -eq 2 ] || tree_fail "usage: tree_setup CACHE WORK" || return
    [ "$(id -u)" -eq 0 ] || tree_fail "fresh trees need root (chroot and bind mounts)" || return
    local tool
    for tool in mmdebstrap chroot setpriv unshare mount umount findmnt flock tar; do
        command -v "$tool" >/dev/null || tree_fail "$tool is missing (scripts/deps.sh test)" || return
    done
    tree_cache=$1
    mkdir -p "$tree_cache" "$2"
    tree_work=$(cd "$2" && pwd)
    # One run at a time per cache: its trees share the package folders, which apt locks, and the
    # base tarballs, which a run may be making. The lock is held by a process of its own that lives
    # as long as this run (tail --pid), never by a descriptor of this shell: every process the run
    # starts would inherit that one, and a server left over from a killed run would hold the lock
    # for good.
    if ! flock -n "$tree_cache/lock" true; then
        tree_step "waiting for another run that uses $tree_cache"
    fi
    # (The shell's own process id taken here: a background command expands its words after the fork.)
    local held run=$BASHPID
    held=$(mktemp -u "${TMPDIR:-/tmp}/tree-lock-XXXXXX")
    mkfifo "$held"
    flock -o "$tree_cache/lock" /bin/sh -c 'echo held; exec tail --pid="$0" -f /dev/null >/dev/null' \
        "$run" >"$held" </dev/null &
    tree_lock_pid=$!
    local answer=
    read -r answer <"$held" || true
    rm -f "$held"
    [ "$answer" = held ] || tree_fail "could not take the lock of $tree_cache" || return
    trap tree_cleanup EXIT
    trap 'exit 130' INT TERM HUP
    # What a killed run left mounted.
    local target
    while read -r target; do
        [ -n "$target" ] || continue
        umount -l "$target" || tree_fail "cannot undo the mount $target that an earlier run left" || return
    done < <(tree_mounts_under "$tree_work")
}

# Undoes this run's mounts (innermost first: the reverse order of mounting) and removes its trees;
# a tree is removed only when nothing is mounted under it, and never across a file system boundary.
tree_cleanup() {
    local i tree
    for ((i = ${#tree_mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${tree_mounted[$i]}" 2>/dev/null || true
    done
    tree_mounted=()
    if [ "${TREE_KEEP:-0}" != 1 ]; then
        for tree in "${tree_made[@]}"; do
            if [ -n "$(tree_mounts_under "$tree")" ]; then
                echo "tree: $tree still has mounts; left in place" >&2
            else
                rm -rf --one-file-system "$tree"
            fi
        done
        tree_made=()
    fi
    # The lock goes with its holder, last.
    if [ -n "$tree_lock_pid" ]; then
        kill "$tree_lock_pid" 2>/dev/null || true
        tree_lock_pid=
    fi
}

tree_base() {
    [ $# -ge 1 ] || tree_fail "usage: tree_base RELEASE [MMDEBSTRAP_OPTION...]" || return
    [ -n "$tree_cache" ] || tree_fail "tree_base before tree_setup" || return
    local release=$1
    shift
    local options=("$@")
    [ "$release" = sid ] && options=(--aptopt='Acquire::Check-Valid-Until "false"' "${options[@]}")
    local key=$release
    if [ $# -gt 0 ]; then
        key=$release-$(printf '%s\n' "$@" | sha256sum | cut -c1-12)
    fi
    local base=$tree_cache/$key-apt.tar
    if [ ! -f "$base" ] || [ -n "$(find "$base" -mtime +7)" ]; then
        tree_step "making the $release base tree with mmdebstrap" >&2
        rm -f "$base.part"
        mmdebstrap --quiet --variant=apt --format=tar "${options[@]}" "$release" "$base.part" >&2 ||
            tree_fail "mmdebstrap could not make the $release tree (it needs the network)" || return
        mv "$base.part" "$base"
    fi
    echo "$base"
}

tree_path() { echo "$tree_work/$1"; }

tree_bind() {
    mkdir -p "$2"
    mount --bind "$1" "$2"
    tree_mounted+=("$2")
}

tree_make() {
    [ $# -eq 2 ] || tree_fail "usage: tree_make NAME BASE" || return
    local tree=$tree_work/$1 base=$2
    if [ -e "$tree" ]; then
        [ -z "$(tree_mounts_under "$tree")" ] || tree_fail "$tree still has mounts" || return
        rm -rf --one-file-system "$tree"
    fi
    mkdir -p "$tree"
    tree_made+=("$tree")
    tar -xf "$base" -C "$tree"
    local archives=${base%.tar}-archives
    mkdir -p "$archives/partial"
    cp /etc/resolv.conf "$tree/etc/resolv.conf"
    tree_bind /proc "$tree/proc"
    tree_bind /dev "$tree/dev"
    tree_bind /dev/pts "$tree/dev/pts"
    if [ -d /tmp/.X11-unix ]; then
        tree_bind /tmp/.X11-unix "$tree/tmp/.X11-unix"
    fi
    tree_bind "$archives" "$tree/var/cache/apt/archives"
    echo 'APT::Keep-Downloaded-Packages "true";' >"$tree/etc/apt/apt.conf.d/10tree-keep-packages"
}

tree_chroot_root() {
    printf '%s\n' chroot "$tree_work/$1" /usr/bin/env -i HOME=/root TERM=dumb ${DISPLAY:+DISPLAY=$DISPLAY} \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
}

tree_chroot_player() {
    local tree=$tree_work/$1
    if ! grep -q '^player:' "$tree/etc/passwd"; then
        echo 'player:x:1000:1000:Player,,,:/home/player:/bin/bash' >>"$tree/etc/passwd"
        echo 'player:x:1000:' >>"$tree/etc/group"
        mkdir -p "$tree/home/player"
        chown 1000:1000 "$tree/home/player"
    fi
    printf '%s\n' chroot "$tree" setpriv --reuid=1000 --regid=1000 --clear-groups /usr/bin/env -i \
        HOME=/home/player ${DISPLAY:+DISPLAY=$DISPLAY} PATH=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
}

tree_root() {
    local words
    mapfile -t words < <(tree_chroot_root "$1")
    shift
    "${words[@]}" "$@"
}

tree_root_isolated() {
    local tree=$tree_work/$1 words
    mapfile -t words < <(tree_chroot_root "$1")
    shift
    unshare --mount --net --propagation private /bin/sh -c \
        'mkdir -p "$0/tmp/.X11-unix" && mount -t tmpfs -o mode=1777 tmpfs "$0/tmp/.X11-unix" && exec "$@"' "$tree" "${words[@]}" "$@"
}

tree_player() {
    local words
    mapfile -t words < <(tree_chroot_player "$1")
    shift
    "${words[@]}" "$@"
}
