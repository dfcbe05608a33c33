#pragma once
// The program's last line of defence: an exception that escapes an event handler is shown to the
// user and the event loop goes on.

#include <QApplication>
#include <QString>
#include <functional>

namespace zemlo::app {

using ErrorReporter = std::function<void(const QString& message)>;

// Runs `work`; an exception leaving it is handed to `report` with its text. True when `work`
// finished normally.
bool runGuarded(const std::function<void()>& work, const ErrorReporter& report);

// A message box with the application title and the error text over the active window.
void showErrorBox(const QString& message);

class ZemloApplication : public QApplication {
    Q_OBJECT
public:
    ZemloApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace zemlo::app
