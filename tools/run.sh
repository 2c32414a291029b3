#!/usr/bin/env bash
# Builds the program and starts it from the build folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
tools/bootstrap.sh
cmake --preset default
cmake --build --preset default --target sorelvian
# Without a downloaded runtime the speech server runs on the system's Python.
export QUELTO_PYTHON="${QUELTO_PYTHON:-/usr/bin/python3}"
exec build/sorelvian "$@"
