#!/usr/bin/env bash
# Prepares a machine for the installed client (run as root after `cmake --install`): the
# machine-wide settings folder, writable by the members of one group, readable by every user.
# Usage: sudo scripts/setup-machine.sh [MACHINE_DIR] [GROUP]
set -euo pipefail
dir=${1:-/var/lib/varkel-ddns}
group=${2:-ddns-client}
getent group "$group" >/dev/null || groupadd --system "$group"
install -d -m 2775 -o root -g "$group" "$dir"
install -d -m 0755 /etc/xdg/autostart
echo "Settings live in $dir; add the users who may change them to the group $group."
echo "The autostart entry is written by the program itself while it runs as a member of that group."
