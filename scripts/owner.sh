# shellcheck shell=bash
# Sourced by the commands that build into the checkout (scripts/run.sh, scripts/test.sh,
# scripts/build.sh).
#
#     refuse_root_in_users_checkout ROOT COMMAND GROUPS
#
# As root in a checkout that another user owns, says that COMMAND runs as that user and that root only
# installs the packages (scripts/deps.sh GROUPS), and exits with status 1: what root
# builds there would be root's, and the user's next build would fail on it. Returns otherwise.
refuse_root_in_users_checkout() {
    local root=$1 command=$2 groups=$3 owner name
    [ "$(id -u)" -eq 0 ] || return 0
    owner=$(stat -c %u "$root")
    [ "$owner" -ne 0 ] || return 0
    name=$(id -nu "$owner" 2>/dev/null || echo "user $owner")
    echo "$command: this checkout belongs to $name: run $command as $name (what root builds here would" \
        "be root's, and $name's builds would fail on it); as root, only scripts/deps.sh $groups" \
        "(the packages $command needs)." >&2
    exit 1
}
