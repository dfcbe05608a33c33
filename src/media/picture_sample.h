#pragma once
// A look at the first pictures of a source before it is converted: whether they are interlaced
// although the stream does not say so, and the HDR10 description that only the pictures carry
// (HEVC and AV1 streams keep it in the pictures, not in the container).

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

#include <functional>
#include <optional>
#include <string>

namespace zemlo::media {

struct PictureSample {
    int pictures = 0; // decoded
    // TT or BB when most pictures showed combing, PROGRESSIVE when they did not; UNKNOWN when
    // not looked for or too few pictures were seen to tell.
    AVFieldOrder combing = AV_FIELD_UNKNOWN;
    std::optional<AVMasteringDisplayMetadata> masteringDisplay;
    std::optional<AVContentLightMetadata> contentLight;
};

struct SampleRequest {
    std::string path;
    const AVInputFormat* format = nullptr; // nullptr: probe
    int streamIndex = -1;
    bool lookForCombing = false;
    int maxPictures = 32;
    int maxSeconds = 3;           // of work, whatever the file
    std::function<bool()> stop{}; // true: give up at once
};

// Opens the file on its own, so the conversion's reading is left where it is, and decodes at most
// maxPictures pictures of the stream. A file that cannot be read gives an empty sample.
PictureSample samplePictures(const SampleRequest& request);

} // namespace zemlo::media
