#pragma once
// A source's cover picture in the outputs that can hold one.

#include "media/output_plan.h"

#include <string>

namespace zemlo::media {

// How the muxer keeps a cover picture of this codec; None when it keeps none.
CoverWay coverWayOf(const AVOutputFormat* muxer, AVCodecID picture);

// Decides plan.cover. The cover is a tag like the title: it goes along when tags are kept, to an
// output without video whose muxer keeps pictures (in a video output it would be taken for a
// second video by some players). A note says when a cover is left out.
void planCover(const TOutputOptions& options, const SourceFacts& source, OutputPlan& plan);

// The Vorbis comment value (for the key "METADATA_BLOCK_PICTURE") that makes the picture the front
// cover of an Ogg file: a FLAC picture block in base64. Empty for a picture Ogg players do not know.
std::string pictureComment(const AVCodecParameters& par, const AVPacket& picture);

} // namespace zemlo::media
