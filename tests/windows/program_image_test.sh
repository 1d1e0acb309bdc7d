#!/usr/bin/env bash
# What can be checked of a Windows program without running it (these machines run no 32-bit
# program): it imports only Windows' own DLLs and carries its icon, version and manifest.
# Usage: program_image_test.sh OBJDUMP EXE
set -uo pipefail
source "$(dirname "$0")/../../scripts/lib/harness.sh"
objdump=$1 exe=$2
headers=$("$objdump" -p "$exe")
own="ADVAPI32 BCRYPT COMCTL32 COMDLG32 CRYPT32 GDI32 IPHLPAPI KERNEL32 MSVCRT SHELL32 USER32 WS2_32"
others=$(grep 'DLL Name:' <<<"$headers" | awk '{print toupper($3)}' | sed 's/\.DLL$//' |
    while read -r dll; do [[ " $own " == *" $dll "* ]] || echo "$dll"; done)
check "it imports only Windows' own DLLs${others:+ (not: $others)}" test -z "$others"
# The first level of the resource directory: one entry per resource type.
types=$(awk '/Resource Directory section/ {on=1; next} on && /^0[0-9a-f]+   Entry: ID:/ {print $4}' <<<"$headers")
for t in "0x00000e icon" "0x000010 version" "0x000018 manifest"; do
    check "it carries its ${t#* }" grep -qx "${t%% *}," <<<"$types"
done
echo "$passed passed, $failed failed"
test "$failed" -eq 0
