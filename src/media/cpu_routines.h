#pragma once
// FFmpeg chooses its processor-specific routines from av_get_cpu_flags() when a codec, scaler or
// filter is set up. A conversion, the preview player and a frame grab settle those flags before
// they set up theirs; what was set up earlier (a probe) gives the same results either way.

namespace zemlo::media {

// On AMD processors, leaves out FFmpeg's AVX2 routines that read with gather instructions.
// FFmpeg does so itself up to family 0x19 (Zen 4), where gathers are slow. On Zen 5 (family
// 0x1a), swscale's gathering horizontal scaler is still the slower one for the downscales the
// presets make: 1920x1080 to 320x240 takes 1.1 ms a frame with it and 0.73 ms without,
// 1280x720 to 640x360 0.59 against 0.40 ms. The pictures are the same either way.
// Safe to call from any thread, any number of times.
void settleCpuRoutines();

} // namespace zemlo::media
