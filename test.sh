#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake --preset default
cmake --build --preset default
ctest --preset default -j "$(nproc)" --no-tests=error
