#include "list/progress_texts.h"

#include "list/text_formats.h"

namespace zemlo::list {

QString progressPercentText(const media::TProgressInfo& info)
{
    if (info.TotalDuration <= 0)
        return QStringLiteral("N/A");
    // Wide: CurrentDuration * 100 overflows 64 bits for durations a damaged file may declare.
    const auto percent = static_cast<__int128>(info.CurrentDuration) * 100 / info.TotalDuration;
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

QString logLineText(uint32_t threadId, int level, const std::string& message)
{
    return QLatin1Char('#') + QString::number(threadId) + QLatin1Char('.') + QString::number(level) +
           QStringLiteral(": ") + QString::fromStdString(message);
}

} // namespace zemlo::list
