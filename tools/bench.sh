#!/usr/bin/env bash
# Builds what the benchmarks need and runs them, each figure beside its floor; the table goes
# to stdout and to build/bench-last-run.md. Arguments go to bench/run.py (--runs N, --only GROUP).
# Holds the speech server's port for the whole run, as the tests that start a server do.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
tools/bootstrap.sh
cmake --preset default
cmake --build --preset default --target sorelvian sorelvian_resources floor_window native_bench
exec flock /tmp/sorelvian-port-7787.lock python3 bench/run.py --output build/bench-last-run.md "$@"
