/*
 * Formats each logger line with logLineText and queues its append to the memo, so the memo is only
 * changed on its own thread.
 */
#include "run/log_view.h"

#include "list/progress_texts.h"

#include <QPlainTextEdit>

namespace zemlo::run {

void attachLogView(media::TFFLogger& logger, QPlainTextEdit* memo)
{
    logger.SetOnLog([memo](uint32_t threadId, int level, const std::string& message) {
        const QString line = list::logLineText(threadId, level, message);
        QMetaObject::invokeMethod(memo, [memo, line] { memo->appendPlainText(line); }, Qt::QueuedConnection);
    });
}

} // namespace zemlo::run
