/*
 * Wakes the UI thread by queuing one call on an owned receiver object; that call pumps every
 * closure posted so far, in order.
 */
#include "qthost/qt_host_queue.h"

namespace zemlo::qthost {

QtHostQueue::QtHostQueue()
    : receiver_(std::make_unique<QObject>())
    , queue_([this] { QMetaObject::invokeMethod(receiver_.get(), [this] { queue_.pump(); }, Qt::QueuedConnection); })
{
}

QtHostQueue::~QtHostQueue() = default;

void QtHostQueue::post(std::function<void()> fn) { queue_.post(std::move(fn)); }

void QtHostQueue::pump() { queue_.pump(); }

} // namespace zemlo::qthost
