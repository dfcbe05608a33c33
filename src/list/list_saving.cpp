// The list's own save between runs: loaded at start-up, written again as it changes.

#include "list/list_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace zemlo::list {

static void removeStaleTemporaries(const QString& path)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QStringLiteral(".tmp-");
    const QStringList names = target.dir().entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        bool number = false;
        const qint64 pid = name.mid(prefix.size()).toLongLong(&number);
        if (!number || pid <= 0 || pid == ::getpid() || pid > std::numeric_limits<pid_t>::max())
            continue;
        // Only a writer that is gone: a live one (ours of another window, or anyone's we may not
        // signal) may be about to rename it.
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        ::unlink(QFile::encodeName(target.dir().filePath(name)).constData());
    }
}

ListStore::Loaded ListStore::load()
{
    Loaded loaded;
    // Left by a process killed while it saved; ours is cleared by the next save.
    removeStaleTemporaries(path_);
    QFile file(path_);
    if (!file.exists())
        return loaded;
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    const bool readable = file.error() == QFileDevice::NoError;
    const QString readError = file.errorString();
    file.close();
    ParsedList parsed;
    if (readable) {
        parsed = parseJobs(text);
    } else {
        parsed.error = readError;
        parsed.fault = jobs::ListFault::Damaged;
    }
    if (!parsed.ok) {
        loaded.damaged = true;
        loaded.error = parsed.error;
        QFile::remove(brokenPath());
        QFile::rename(path_, brokenPath());
        return loaded;
    }
    loaded.jobs = std::move(parsed.jobs);
    return loaded;
}

bool ListStore::save(const std::vector<jobs::Job>& jobs, QString* error)
{
    QByteArray text = serializeJobs(jobs);
    if (haveLast_ && text == last_)
        return true;
    if (!writeFileAtomically(path_, text, error))
        return false;
    last_ = std::move(text);
    haveLast_ = true;
    return true;
}

ListAutoSave::ListAutoSave(jobs::JobList& jobs, ListStore& store, QObject* parent)
    : QObject(parent)
    , jobs_(jobs)
    , store_(store)
{
    timer_.setSingleShot(true);
    timer_.setInterval(DelayMs);
    connect(&timer_, &QTimer::timeout, this, &ListAutoSave::flush);
    jobs_.addObserver(this);
}

ListAutoSave::~ListAutoSave()
{
    jobs_.removeObserver(this);
    if (timer_.isActive())
        flush();
}

void ListAutoSave::schedule()
{
    // Not restarted by later changes: a batch's stream of changes still saves every DelayMs.
    if (!timer_.isActive())
        timer_.start();
}

void ListAutoSave::flush()
{
    timer_.stop();
    QString error;
    if (store_.save(jobs_.jobs(), &error)) {
        failing_ = false;
        return;
    }
    if (!failing_)
        emit saveFailed(error);
    failing_ = true;
}

} // namespace zemlo::list
