#!/usr/bin/env bash
# Prepares a machine for the installed client (run as root after `cmake --install`): the
# machine-wide settings folder, writable by the members of one group, readable by every user,
# with the machine key that protects stored passwords and the writers' locks made once (the
# settings', the one a cycle holds while it sends, the engine's), so that users outside the group
# can save their own copies and cannot hold any of them.
# Usage: sudo scripts/setup-machine.sh [MACHINE_DIR] [GROUP] [AUTOSTART_DIR]
set -euo pipefail
dir=${1:-/var/lib/varkel-ddns}
group=${2:-ddns-client}
autostart=${3:-/etc/xdg/autostart}
getent group "$group" >/dev/null || groupadd --system "$group"
install -d -m 2775 -o root -g "$group" "$dir"
if [[ ! -f $dir/machine.key ]]; then
    key=$(mktemp)
    head -c 32 /dev/urandom >"$key"
    install -m 0644 -o root -g "$group" "$key" "$dir/machine.key"
    rm -f "$key"
fi
for lock in settings.reg.lock cycle.lock engine.lock; do
    [[ -f $dir/$lock ]] || install -m 0660 -o root -g "$group" /dev/null "$dir/$lock"
done
install -d -m 0755 "$autostart"
echo "Settings live in $dir; add the users who may change them to the group $group."
echo "Other users run with their own copy of what they change, and their own autostart entry."
