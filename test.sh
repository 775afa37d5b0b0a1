#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake --preset default
cmake --build --preset default
# The screen tests each drive a program on their own X server: they run one
# at a time after the rest.
ctest --preset default -j "$(nproc)" --no-tests=error -LE xvfb
ctest --preset default -j 1 --no-tests=error -L xvfb
