#pragma once
// 查看日志: the log lines with their times, to read and copy, and where the log file is.

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace zemlo::run {

class LogBook;

class LogWindow : public QDialog {
    Q_OBJECT
public:
    LogWindow(LogBook& book, QWidget* parent);

    // The parent's log window, made on first use, shown and raised.
    static LogWindow* showFor(LogBook& book, QWidget* parent);

    QPlainTextEdit* logText;
    QLabel* logFileLabel;
    QPushButton* copyButton;
    QPushButton* closeButton;

private:
    void append(const QString& line);
};

} // namespace zemlo::run
