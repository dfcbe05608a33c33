#pragma once
// What the conversion learns of the open source to plan its output.

#include "media/output_plan.h"
#include "media/transcode/source_input.h"

#include <optional>

namespace zemlo::media::transcoding {

struct PlannedConversion {
    OutputPlan plan;
    int videoIndex = -1; // the source streams converted as the output's picture and main sound
    int audioIndex = -1;
};

// Nothing (with the failure) when the output cannot be planned.
std::optional<PlannedConversion> planConversion(const SourceInput& source, const TranscodeRequest& request,
                                                RunControl& control);

} // namespace zemlo::media::transcoding
