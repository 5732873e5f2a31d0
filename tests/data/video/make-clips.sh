#!/usr/bin/env bash
# Makes the H.264 test clips of this folder and their reference checksums with Debian's ffmpeg
# (libx264). Only needed to regenerate the committed files; the tests read the committed ones.
#
#   make-clips.sh                 regenerate every committed clip and checksum file here
#   make-clips.sh --long <file>   write the long 1920x1080 High clip of the decode benchmark
#
# Every clip is Annex-B with one slice per picture (one thread), an access-unit delimiter before
# every picture, no B-frames (zerolatency; one clip has B-frames), an IDR picture every 15 frames and without the
# encoder's version text (SEI units removed). <clip>.md5 holds the MD5 of each picture decoded by
# ffmpeg, one per line in output order: Y, U and V planes packed without row padding (yuv420p).
set -euo pipefail

FRAMES=36          # a few dozen pictures: two IDR periods plus a few more
GOP=15             # IDR distance in frames
LONG_FRAMES=300    # the benchmark clip: ten seconds at 30 frames per second

encode() {  # encode <source> <size> <profile> <frames> <out> [extra x264 options...]
    local source=$1 size=$2 profile=$3 frames=$4 out=$5
    shift 5
    ffmpeg -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "${source}=size=${size}:rate=30" -frames:v "$frames" \
        -c:v libx264 -profile:v "$profile" -preset veryfast -tune zerolatency -threads 1 "$@" \
        -g "$GOP" -crf 30 -pix_fmt yuv420p -x264-params aud=1 \
        -bsf:v filter_units=remove_types=6 -f h264 "$out"
}

checksums() {  # checksums <clip> <out>
    ffmpeg -nostdin -hide_banner -loglevel error -i "$1" -fps_mode passthrough \
        -f framemd5 -c:v rawvideo -pix_fmt yuv420p - \
        | grep -v '^#' | awk -F', *' '{print $NF}' > "$2"
}

if [ "${1:-}" = "--long" ]; then
    encode testsrc2 1920x1080 high "$LONG_FRAMES" "$2"
    exit 0
fi

cd "$(dirname "$0")"
#       name                       source    size       profile
clips=("baseline-1280x720 testsrc  1280x720  baseline"
       "main-1280x720     testsrc  1280x720  main"
       "high-1280x720     testsrc  1280x720  high"
       "baseline-1920x1080 testsrc  1920x1080 baseline"
       "main-1920x1080    testsrc  1920x1080 main"
       "high-1920x1080    testsrc  1920x1080 high"
       "high-1366x768     testsrc  1366x768  high")
for row in "${clips[@]}"; do
    read -r name source size profile <<<"$row"
    encode "$source" "$size" "$profile" "$FRAMES" "$name.h264"
    checksums "$name.h264" "$name.md5"
    echo "$name.h264: $(stat -c %s "$name.h264") bytes, $(wc -l < "$name.md5") pictures"
done

# A stream that reorders pictures: two B-frames between references (the checksums are in display
# order, as ffmpeg outputs them).
encode testsrc 320x240 high "$FRAMES" bframes-320x240.h264 -bf 2
checksums bframes-320x240.h264 bframes-320x240.md5
echo "bframes-320x240.h264: $(stat -c %s bframes-320x240.h264) bytes"
