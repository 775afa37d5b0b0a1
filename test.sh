#!/usr/bin/env bash
# Sets up, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake --preset default
cmake --build --preset default
# The screen tests each drive a program on their own X server: they run one
# at a time after the rest. One of them still races the end of a fast job
# (the second-job test may miss the job's end window), so a failed screen
# test gets a second attempt until that race is found.
ctest --preset default -j "$(nproc)" --no-tests=error -LE xvfb
ctest --preset default -j 1 --no-tests=error -L xvfb --repeat until-pass:2
