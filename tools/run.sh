#!/usr/bin/env bash
# Builds the program and starts it from the build folder.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
tools/bootstrap.sh
cmake --preset default
cmake --build --preset default --target sorelvian
exec build/sorelvian "$@"
