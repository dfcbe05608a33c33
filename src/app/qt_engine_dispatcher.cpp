/*
 * Runs closures on the thread that owns a private receiver object, which is the constructing
 * thread. invoke waits for the closure to finish, post queues it and returns, and pump lets queued
 * closures run.
 */
#include "app/qt_engine_dispatcher.h"

#include <QCoreApplication>
#include <QThread>

namespace zemlo::app {

QtEngineDispatcher::QtEngineDispatcher()
    : receiver_(std::make_unique<QObject>())
{
}

QtEngineDispatcher::~QtEngineDispatcher() = default;

void QtEngineDispatcher::invoke(std::function<void()> fn)
{
    // A blocking queued call from the UI thread itself would deadlock.
    if (QThread::currentThread() == receiver_->thread()) {
        fn();
        return;
    }
    // Blocks the calling thread until the UI thread has run the closure.
    QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::BlockingQueuedConnection);
}

void QtEngineDispatcher::post(std::function<void()> fn)
{
    QMetaObject::invokeMethod(receiver_.get(), std::move(fn), Qt::QueuedConnection);
}

void QtEngineDispatcher::pump()
{
    // Handles pending events for at most 10 ms per call.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace zemlo::app
