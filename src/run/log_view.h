#pragma once
// Carries the log component's lines into the diagnostic log memo on the UI thread.

#include "media/ff_logger.h"

class QPlainTextEdit;

namespace zemlo::run {

// Lines come from any thread and are queued to the memo, so no codec thread ever waits for the UI.
// Detach (SetOnLog({})) before the memo goes.
void attachLogView(media::TFFLogger& logger, QPlainTextEdit* memo);

} // namespace zemlo::run
