#include "list/progress_texts.h"

#include "list/text_formats.h"

#include <algorithm>

namespace zemlo::list {

QString progressPercentText(const media::TProgressInfo& info)
{
    // Without a total, how far the conversion got is the one thing worth showing.
    if (info.TotalDuration <= 0)
        return progressTimeText(info);
    // Wide: CurrentDuration * 100 overflows 64 bits for durations a damaged file may declare.
    // A source that runs past the length it gave stays at 100 % until it ends.
    const auto percent = std::clamp<__int128>(static_cast<__int128>(info.CurrentDuration) * 100 / info.TotalDuration, 0, 100);
    return QString::number(static_cast<qint64>(percent)) + QLatin1Char('%');
}

QString progressFpsText(const media::TProgressInfo& info)
{
    return info.FPS > 0 ? QString::number(info.FPS) : QString();
}

QString progressTimeText(const media::TProgressInfo& info)
{
    return list::SecToDate(info.CurrentDuration / 1000000);
}

QString progressSizeText(const media::TProgressInfo& info)
{
    return list::sizeText(info.CurrentSize);
}

QString timeLeftText(double seconds)
{
    const qint64 whole = static_cast<qint64>(seconds + 0.5);
    const qint64 h = whole / 3600, m = whole / 60 % 60, s = whole % 60;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(two(m), two(s)) : QStringLiteral("%1:%2").arg(two(m), two(s));
}

QString stateText(jobs::JobState state)
{
    switch (state) {
    case jobs::JobState::Waiting: return QStringLiteral("等待");
    case jobs::JobState::Done: return QStringLiteral("完成");
    case jobs::JobState::Failed: return QStringLiteral("失败");
    case jobs::JobState::Stopped: return QStringLiteral("已停止");
    case jobs::JobState::Skipped: return QStringLiteral("已跳过");
    case jobs::JobState::Running:
    case jobs::JobState::Paused:
    case jobs::JobState::Invalid: break;
    }
    return {};
}

QString logLineText(uint32_t threadId, int level, const std::string& message)
{
    return QLatin1Char('#') + QString::number(threadId) + QLatin1Char('.') + QString::number(level) +
           QStringLiteral(": ") + QString::fromStdString(message);
}

} // namespace zemlo::list
