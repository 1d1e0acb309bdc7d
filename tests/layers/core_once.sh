#!/usr/bin/env bash
# The program's code is in one installed file only: no function of the program (ddns::, its own
# or file-local) is defined in two of the files given. Inline functions, which every file that
# uses them may carry and the loader binds to one, are not counted.
# Usage: core_once.sh FILE...
set -uo pipefail
defined() { nm -C --defined-only "$1" | awk '$2 == "T" || $2 == "t"' | cut -d' ' -f3- | grep '^ddns::' | sort -u; }
status=0
files=("$@")
for ((i = 0; i < ${#files[@]}; i++)); do
    for ((j = i + 1; j < ${#files[@]}; j++)); do
        both=$(comm -12 <(defined "${files[i]}") <(defined "${files[j]}"))
        if [[ -n $both ]]; then
            echo "defined in both $(basename "${files[i]}") and $(basename "${files[j]}"):"
            echo "$both" | head -20
            status=1
        fi
    done
done
for f in "${files[@]}"; do echo "# $(basename "$f"): $(defined "$f" | wc -l) functions of the program"; done
exit $status
