#pragma once
// The log the user can read: every line written to the diagnostic memo (mmoLog), whoever wrote
// it, with the time it arrived, kept for the log window and appended to a log file of bounded size.
//
// Threading: the UI thread (the memo's).

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

class QPlainTextEdit;

namespace zemlo::run {

inline constexpr const char* LogFileName = "zemlo.log";

// Appends lines to a file; when the next line would take it past maxBytes the file becomes
// <path>.1 (replacing the older one) and a new file starts, so at most about 2 × maxBytes stay.
class LogFile {
public:
    static constexpr qint64 DefaultMaxBytes = 1024 * 1024;

    explicit LogFile(QString path, qint64 maxBytes = DefaultMaxBytes);
    const QString& path() const { return path_; }
    QString olderPath() const { return path_ + QStringLiteral(".1"); }
    // False when the line could not be written; `error` then says why.
    bool append(const QString& line, QString* error = nullptr);

private:
    bool open(QString* error);

    QString path_;
    qint64 maxBytes_;
    QFile file_;
};

class LogBook : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxLines = 20000; // kept for the window; the file keeps more

    using Clock = std::function<QDateTime()>;
    // Watches `memo` from now on; lines already in it are taken too.
    explicit LogBook(QPlainTextEdit* memo, Clock clock = {}, QObject* parent = nullptr);
    ~LogBook() override;

    // From now on lines also go to this file; the lines kept so far are written first.
    void setFile(const QString& path, qint64 maxBytes = LogFile::DefaultMaxBytes);
    QString filePath() const;

    // The stamped lines, oldest first.
    QStringList lines() const;
    QString text() const { return lines().join(QLatin1Char('\n')); }

    static QString stamped(const QDateTime& when, const QString& line);

signals:
    void lineAdded(const QString& stampedLine);

private:
    void takeNewLines();
    void add(const QString& line);
    void keep(const QString& entry);
    void fileFailing(const QString& error);

    QPointer<QPlainTextEdit> memo_;
    Clock clock_;
    int taken_ = 0; // memo lines already taken
    std::deque<QString> lines_;
    std::unique_ptr<LogFile> file_;
    bool fileFailed_ = false;
};

} // namespace zemlo::run
