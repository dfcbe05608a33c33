/*
 * Shows the log book in a non-modal dialog. The text is filled once from the book's kept lines,
 * then grows by each line the book announces through lineAdded. A label shows the log file's path,
 * or that no file is written, and the buttons copy all the text or close the dialog. showFor keeps
 * one window per parent by finding it again through its object name.
 */
#include "run/log_window.h"

#include "run/log_book.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace zemlo::run {

LogWindow::LogWindow(LogBook& book, QWidget* parent)
    : QDialog(parent)
{
    // showFor looks the window up by this name, so changing it here alone would make a new window
    // on every call.
    setObjectName(QStringLiteral("logWindow"));
    setWindowTitle(QStringLiteral("日志"));
    setModal(false);
    resize(720, 420);

    logText = new QPlainTextEdit(this);
    logText->setObjectName(QStringLiteral("logText"));
    logText->setReadOnly(true);
    logText->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Bounded like the book's own list, so once MaxLines is reached the oldest lines drop off the
    // top.
    logText->setMaximumBlockCount(LogBook::MaxLines);
    logText->setPlainText(book.text());

    const QString file = book.filePath();
    logFileLabel = new QLabel(this);
    logFileLabel->setObjectName(QStringLiteral("logFileLabel"));
    logFileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    logFileLabel->setText(file.isEmpty() ? QStringLiteral("日志不写入文件。")
                                         : QStringLiteral("日志文件：%1").arg(QDir::toNativeSeparators(file)));

    copyButton = new QPushButton(QStringLiteral("全部复制"), this);
    copyButton->setObjectName(QStringLiteral("copyButton"));
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(logFileLabel, 1);
    buttons->addWidget(copyButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(logText, 1);
    layout->addLayout(buttons);

    connect(copyButton, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(logText->toPlainText()); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    connect(&book, &LogBook::lineAdded, this, &LogWindow::append);
    logText->verticalScrollBar()->setValue(logText->verticalScrollBar()->maximum());
}

void LogWindow::append(const QString& line)
{
    // Follow new lines only while the user looks at the end, not while reading further up.
    QScrollBar* bar = logText->verticalScrollBar();
    // Taken before appending: the append raises the maximum, so a view that was at the old end
    // would no longer read as being at the end.
    const bool atEnd = bar->value() == bar->maximum();
    logText->appendPlainText(line);
    if (atEnd)
        bar->setValue(bar->maximum());
}

LogWindow* LogWindow::showFor(LogBook& book, QWidget* parent)
{
    auto* window = parent->findChild<LogWindow*>(QStringLiteral("logWindow"), Qt::FindDirectChildrenOnly);
    if (!window)
        window = new LogWindow(book, parent);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

} // namespace zemlo::run
