#pragma once
// Turning the encoder names a preset carries into encoders this FFmpeg build has, and deciding
// whether an output container can hold a given codec.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <string>

namespace zemlo::media {

// Name of the pseudo-encoder that routes audio to the AMR-NB bridge instead of libavcodec.
inline constexpr const char* kAmrBridgeEncoder = "libopencore_amrnb";

// Maps names this build lacks but which have a direct successor ("libfaac" -> "aac").
// Other names pass through unchanged.
std::string canonicalEncoderName(const std::string& name);

// The encoder by name, or nullptr. Never returns a decoder.
const AVCodec* findEncoderByName(const std::string& name);

// The first non-experimental encoder for the codec, or nullptr.
const AVCodec* findDefaultEncoder(AVCodecID id);

// True when the muxer is known to take streams of this codec. Program-stream muxers only take
// MPEG video and MPEG/AC-3/DTS/PCM audio even though FFmpeg does not say so up front.
bool containerCanHold(const AVOutputFormat* format, AVCodecID id);

// True for the MPEG program-stream family (mpeg, vob, dvd, svcd, vcd).
bool isProgramStreamMuxer(const AVOutputFormat* format);

// The muxer for an explicit format name, or guessed from the file name's extension.
const AVOutputFormat* guessOutputFormat(const std::string& formatName, const std::string& fileName);

} // namespace zemlo::media
