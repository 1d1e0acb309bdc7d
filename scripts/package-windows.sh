#!/usr/bin/env bash
# Builds the two Windows installers with NSIS: the x86 one around the 32-bit program (what
# users get) and the amd64 one around the 64-bit build, into build/installers/.
# Usage: scripts/package-windows.sh [CMAKE_ARGS...] (for instance the service URLs)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
out=build/installers
mkdir -p "$out"
version=$(sed -n 's/^project(varkel_ddns_client VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
for pair in "windows-i686 x86" "windows amd64"; do
    preset=${pair% *} arch=${pair#* }
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset" --target varkel-ddns-client >/dev/null
    setup=$out/varkel-ddns-client-$version-$arch-setup.exe
    makensis -V2 -DARCH="$arch" -DPROGRAM="$PWD/build/$preset/src/varkel-ddns-client.exe" \
        -DICON="$PWD/src/ui/icons/ddns.ico" -DOUTFILE="$PWD/$setup" packaging/windows/installer.nsi
    echo "$setup: $(stat -c %s "$setup") bytes"
done
