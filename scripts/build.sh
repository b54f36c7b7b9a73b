#!/usr/bin/env bash
# Configures and builds ORV3 into build/ (the run folder is build/run/). With ORV3_BUILD_TARGETS set (names of
# CMake targets, space-separated) only those are built.
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
# shellcheck disable=SC2086 # the list is split into one --target argument per name
cmake --build build -j "$(nproc)" ${ORV3_BUILD_TARGETS:+--target $ORV3_BUILD_TARGETS}
