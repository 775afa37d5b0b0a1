#!/usr/bin/env bash
# Sets up, builds and starts the main job.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup
cmake --preset default
cmake --build --preset default
exec build/bundle/SharedSupport/ov_arch -v "$@"
