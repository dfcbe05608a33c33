#pragma once
// The cell texts a progress notification writes into its row.

#include "jobs/job.h"
#include "media/records.h"

#include <QString>

namespace zemlo::list {

// "转换进度": whole percent of the total duration reached, truncated, at most 100; the output time
// reached (as "当前时间" shows it) when the total is unknown.
QString progressPercentText(const media::TProgressInfo& info);
// The hidden frame-rate column; empty when FPS is not positive (the cell then keeps its text).
QString progressFpsText(const media::TProgressInfo& info);
// "当前时间": the output time reached, in whole seconds.
QString progressTimeText(const media::TProgressInfo& info);
// "转换大小": the output size so far.
QString progressSizeText(const media::TProgressInfo& info);

// A time left as "01:12", or "1:02:03" from an hour on.
QString timeLeftText(double seconds);

// "转换进度" of a row that is not converting: "等待", "完成", "失败", "已停止", "已跳过"; empty
// while running or paused (the percent shows then).
QString stateText(jobs::JobState state);

// The diagnostic log's line for one log message: "#<thread>.<level>: <message>".
QString logLineText(uint32_t threadId, int level, const std::string& message);

} // namespace zemlo::list
