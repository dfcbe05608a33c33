#pragma once
// Holding an encoder to a share of the cores. Most encoders take their count from the codec
// context; x265 and SVT-AV1 size their own thread pools from the machine's cores unless told,
// so several of them at once would each start a pool as large as the machine.

#include <string>
#include <utility>
#include <vector>

namespace zemlo::media {

using EncoderOptions = std::vector<std::pair<std::string, std::string>>;

// The private options that keep `encoder` to about `threads` threads; none for encoders whose
// codec-context thread count is enough, or for threads < 1 (the encoder chooses).
EncoderOptions encoderThreadOptions(const std::string& encoder, int threads);

// Adds `more` to `options`. The parameter lists of x265 and SVT-AV1 ("...-params") are joined
// with ':' rather than replaced; any other option that is already there takes the new value.
void mergeEncoderOptions(EncoderOptions& options, const EncoderOptions& more);

} // namespace zemlo::media
