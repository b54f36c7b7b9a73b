#!/usr/bin/env bash
# Makes the outside streams bench_render reads with --stream: ffmpeg's testsrc2 pattern encoded by libx264 without
# B pictures, a key picture every 10, at 704 x 576 and 1920 x 1080, and the 704 x 576 one by libx265 as well.
# The ffmpeg program is installed here when missing; it is needed for nothing else (the build does not use it).
# Usage: make_streams.sh [folder] (default: build/bench-streams)
set -euo pipefail
cd "$(dirname "$0")/../.."
out=${1:-build/bench-streams}
mkdir -p "$out"
if ! command -v ffmpeg >/dev/null; then
  sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends ffmpeg
fi
seconds=10
make264() {  # width height file
  [ -s "$out/$3" ] && return 0
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$1x$2:rate=25" -t "$seconds" -pix_fmt yuv420p \
    -c:v libx264 -bf 0 -g 10 -keyint_min 10 -sc_threshold 0 -f h264 "$out/$3"
}
make265() {  # width height file
  [ -s "$out/$3" ] && return 0
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=$1x$2:rate=25" -t "$seconds" -pix_fmt yuv420p \
    -c:v libx265 -x265-params "bframes=0:keyint=10:min-keyint=10:scenecut=0:log-level=error" -f hevc "$out/$3"
}
make264 704 576 testsrc2-704x576.h264
make264 1920 1080 testsrc2-1920x1080.h264
make265 704 576 testsrc2-704x576.h265
ls -l "$out"
