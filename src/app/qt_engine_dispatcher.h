#pragma once
// Delivers the media pack's notifications on the Qt UI thread: progress and log lines as a
// blocking call (the worker waits for the handler), terminations queued in the order raised.

#include "media/engine_dispatcher.h"

#include <QObject>
#include <memory>

namespace zemlo::app {

class QtEngineDispatcher final : public media::TEngineDispatcher {
public:
    // The UI thread is the thread that constructs the dispatcher.
    QtEngineDispatcher();
    ~QtEngineDispatcher() override;

    void invoke(std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    // Serves queued notifications while the UI thread waits for the engine.
    void pump() override;

private:
    // Closures queued to it die with it, so nothing runs after the dispatcher is gone.
    std::unique_ptr<QObject> receiver_;
};

} // namespace zemlo::app
