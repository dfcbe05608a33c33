#include "run/log_book.h"

#include "run/log_texts.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace zemlo::run {

LogFile::LogFile(QString path, qint64 maxBytes)
    : path_(std::move(path))
    , maxBytes_(maxBytes)
{
}

bool LogFile::open(QString* error)
{
    if (file_.isOpen())
        return true;
    QDir().mkpath(QFileInfo(path_).absolutePath());
    file_.setFileName(path_);
    if (file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return true;
    if (error)
        *error = file_.errorString();
    return false;
}

bool LogFile::append(const QString& line, QString* error)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    if (!open(error))
        return false;
    if (file_.size() > 0 && file_.size() + bytes.size() > maxBytes_) {
        file_.close();
        QFile::remove(olderPath());
        QFile::rename(path_, olderPath());
        if (!open(error))
            return false;
    }
    // Written through at once: the lines before a crash are the ones that matter.
    if (file_.write(bytes) != bytes.size() || !file_.flush()) {
        if (error)
            *error = file_.errorString();
        file_.close();
        return false;
    }
    return true;
}

LogBook::LogBook(QPlainTextEdit* memo, Clock clock, QObject* parent)
    : QObject(parent)
    , memo_(memo)
    , clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); }))
{
    // Every writer appends whole lines to the memo; each edit is taken as soon as it is made.
    connect(memo->document(), &QTextDocument::contentsChanged, this, &LogBook::takeNewLines);
    takeNewLines();
}

LogBook::~LogBook() = default;

void LogBook::takeNewLines()
{
    if (!memo_)
        return;
    const QTextDocument* doc = memo_->document();
    // An empty memo still has one empty block; it holds no line yet.
    const int count = doc->isEmpty() ? 0 : doc->blockCount();
    if (count < taken_) // the memo was cleared
        taken_ = 0;
    for (QTextBlock block = doc->findBlockByNumber(taken_); block.isValid() && taken_ < count;
         block = block.next(), ++taken_)
        add(block.text());
}

QString LogBook::stamped(const QDateTime& when, const QString& line)
{
    // Empty lines set groups of lines apart in the memo and stay as they are.
    if (line.isEmpty())
        return line;
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("  ") + line;
}

void LogBook::add(const QString& line)
{
    const QString entry = stamped(clock_(), readableLogLine(line));
    keep(entry);
    emit lineAdded(entry);
    QString error;
    if (file_ && !fileFailed_ && !file_->append(entry, &error))
        fileFailing(error);
}

void LogBook::keep(const QString& entry)
{
    lines_.push_back(entry);
    while (lines_.size() > static_cast<size_t>(MaxLines))
        lines_.pop_front();
}

void LogBook::fileFailing(const QString& error)
{
    // Said once, in the window only: in the memo it would only feed the failing file.
    fileFailed_ = true;
    const QString note = stamped(clock_(), QStringLiteral("无法写入日志文件 %1：%2").arg(file_->path(), error));
    keep(note);
    emit lineAdded(note);
}

void LogBook::setFile(const QString& path, qint64 maxBytes)
{
    file_ = std::make_unique<LogFile>(path, maxBytes);
    fileFailed_ = false;
    QString error;
    // The start of this run goes to the file too, with a line that marks where the run began.
    if (!file_->append(QString(), &error) ||
        !file_->append(stamped(clock_(), QStringLiteral("—— Zemlo 启动 ——")), &error)) {
        fileFailing(error);
        return;
    }
    for (const QString& line : lines_) {
        if (!file_->append(line, &error)) {
            fileFailing(error);
            return;
        }
    }
}

QString LogBook::filePath() const
{
    return file_ ? file_->path() : QString();
}

QStringList LogBook::lines() const
{
    return QStringList(lines_.begin(), lines_.end());
}

} // namespace zemlo::run
