#!/usr/bin/env bash
# Makes the media seed corpus for the probe and convert fuzz targets: tiny files of the kinds the
# program lists, a few of them cut short. Usage: fuzz/make_seeds.sh FOLDER
set -euo pipefail
out=${1:?usage: $0 FOLDER}
mkdir -p "$out"

video=(-f lavfi -i testsrc=size=64x48:rate=10:duration=0.3)
audio=(-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.3)
seed() {
  local name=$1; shift
  [ -s "$out/$name" ] && return 0
  ffmpeg -y -hide_banner -loglevel error -nostdin "$@" "$out/$name"
}

seed avi_mpeg4_mp2.avi   "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a mp2 -ar 16000 -shortest
seed mp4_h264_aac.mp4    "${video[@]}" "${audio[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest
seed mov_mjpeg_pcm.mov   "${video[@]}" "${audio[@]}" -c:v mjpeg -c:a pcm_s16le -shortest
seed mkv_vp8_vorbis.mkv  "${video[@]}" "${audio[@]}" -c:v libvpx -b:v 50k -c:a libvorbis -ac 2 -shortest
seed flv_flv1_mp3.flv    "${video[@]}" "${audio[@]}" -c:v flv1 -c:a libmp3lame -ar 11025 -shortest
seed ts_mpeg2_mp2.ts     "${video[@]}" "${audio[@]}" -r 25 -c:v mpeg2video -c:a mp2 -ar 16000 -shortest
seed mpg_mpeg1.mpg       "${video[@]}" "${audio[@]}" -r 25 -c:v mpeg1video -c:a mp2 -ar 32000 -shortest -f vob
seed wmv_wmv2_wma.wmv    "${video[@]}" "${audio[@]}" -c:v wmv2 -c:a wmav2 -shortest
seed 3gp_h263_aac.3gp    -f lavfi -i testsrc=size=128x96:rate=10:duration=0.3 "${audio[@]}" -c:v h263 -c:a aac -ar 8000 -ac 1 -shortest
seed gif_only.gif        "${video[@]}"
seed wav_pcm.wav         "${audio[@]}"
seed mp3_only.mp3        "${audio[@]}" -ar 11025
seed ogg_vorbis.ogg      "${audio[@]}" -c:a libvorbis
seed h264_raw.h264       "${video[@]}" -c:v libx264 -preset ultrafast -pix_fmt yuv420p

# Files cut short, as an interrupted copy leaves them.
for f in mp4_h264_aac.mp4 avi_mpeg4_mp2.avi mkv_vp8_vorbis.mkv; do
  cut="$out/cut_${f}"
  [ -s "$cut" ] || head -c "$(( $(stat -c %s "$out/$f") / 2 ))" "$out/$f" > "$cut"
done
