#!/usr/bin/env bash
# Fails, naming the places, when a C++ file of the project is not as clang-format lays it out
# (the rules are in .clang-format). `clang-format -i FILE` puts a file right.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "formatting: every C++ file as clang-format lays it out"
