#!/usr/bin/env bash
# Renders every page and dialog of the layout test, at 1010x700 and 1600x1000, in every shipped skin, to
# build/gallery/ (<page>-<state>-<width>x<height>.png for the default skin, <page>-<state>-<width>x<height>-<skin>.png
# for the others), and prints what the layout test finds wrong in them. The demo store's devices sit on loopback
# listeners that never answer: each login runs out of time and its refusal line rolls in the notice bar.
set -uo pipefail
cd "$(dirname "$0")/.."
[ -f build/CMakeCache.txt ] || bash scripts/build.sh
cmake --build build --target tst_layout runfolder orv3_pictures Rowan || exit 1
gallery=$PWD/build/gallery
rm -rf "$gallery"
mkdir -p "$gallery"
ORV3_GALLERY_DIR=$gallery QT_QPA_PLATFORM=offscreen ctest --test-dir build -R '^tst_layout(_OEM_[A-Za-z]+)?$' -j3 --output-on-failure
status=$?
echo "$(ls "$gallery" | wc -l) pictures in build/gallery/"
exit $status
