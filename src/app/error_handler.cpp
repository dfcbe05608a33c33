/*
 * Wraps every event dispatch in a try block. runGuarded turns an escaping exception into a report
 * and a false result, and notify uses it with the message-box reporter.
 */
#include "app/error_handler.h"

#include <QMessageBox>
#include <exception>

namespace zemlo::app {

bool runGuarded(const std::function<void()>& work, const ErrorReporter& report)
{
    try {
        work();
        return true;
    } catch (const std::exception& error) {
        report(QString::fromUtf8(error.what()));
    } catch (...) {
        report(QStringLiteral("未知错误"));
    }
    return false;
}

void showErrorBox(const QString& message)
{
    QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), message);
}

ZemloApplication::ZemloApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool ZemloApplication::notify(QObject* receiver, QEvent* event)
{
    // Stays false when the dispatch threw, so that event counts as not handled.
    bool result = false;
    runGuarded([&] { result = QApplication::notify(receiver, event); }, showErrorBox);
    return result;
}

} // namespace zemlo::app
