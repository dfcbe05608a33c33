#pragma once
// The conversion list kept on disk between runs: what each row converts (source, preset and the
// six choices, the part of the source, output names) and how it went. Saved whole and
// atomically, so a crash or a power loss leaves either the previous list or the new one, never a
// mixture.
//
// Threading: the UI thread.

#include "jobs/job_list.h"
#include "jobs/list_file.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <vector>

namespace zemlo::list {

inline constexpr const char* SavedListFileName = "list.json";

// The file format is shared with exported lists and zemlo-cli run.
using jobs::ParsedList;
using jobs::parseJobs;
using jobs::serializeJobs;
using jobs::writeFileAtomically;

class ListStore {
public:
    explicit ListStore(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }
    QString brokenPath() const { return path_ + QStringLiteral(".broken"); }

    struct Loaded {
        std::vector<jobs::Job> jobs;
        // The save file could not be read as a list; it was renamed to brokenPath() (replacing an
        // older one) so that the next save does not overwrite what may still be recovered.
        bool damaged = false;
        QString error;
    };
    // No save file is an empty list.
    Loaded load();

    // Writes the list unless it is what was last read or written.
    bool save(const std::vector<jobs::Job>& jobs, QString* error = nullptr);

private:
    QString path_;
    QByteArray last_;
    bool haveLast_ = false;
};

// Saves the list a short while after it changes (changes in quick succession give one write),
// and at once on flush() and when it goes. Progress reports change nothing saved, so a running
// batch writes only when a row's state changes.
class ListAutoSave : public QObject, private jobs::JobObserver {
    Q_OBJECT
public:
    static constexpr int DelayMs = 500;

    ListAutoSave(jobs::JobList& jobs, ListStore& store, QObject* parent = nullptr);
    ~ListAutoSave() override; // flushes
    ListAutoSave(const ListAutoSave&) = delete;
    ListAutoSave& operator=(const ListAutoSave&) = delete;

    void flush();
    bool pending() const { return timer_.isActive(); }

signals:
    // Told once per failing spell, not on every attempt.
    void saveFailed(const QString& error);

private:
    void jobAdded(const jobs::Job&, int) override { schedule(); }
    void jobRemoved(jobs::JobId, int) override { schedule(); }
    void jobMoved(jobs::JobId, int, int) override { schedule(); }
    void jobChanged(const jobs::Job&, int) override { schedule(); }
    void jobsCleared() override { schedule(); }
    void schedule();

    jobs::JobList& jobs_;
    ListStore& store_;
    QTimer timer_;
    bool failing_ = false;
};

} // namespace zemlo::list
