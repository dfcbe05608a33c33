/*
 * Puts saved jobs back into the form's list and reports, in one text, which files were left out
 * and why. restoreJobs checks each job in turn: the source is still a regular file, the job still
 * resolves, and an option slot is free. It then adds the survivors; imported jobs are also reset
 * to waiting and moved off names already in the list. restoreSavedList loads the store, handles a
 * damaged file on its own, and logs any report.
 */
#include "app/saved_list.h"

#include "app/main_form.h"
#include "jobs/job_resolution.h"
#include "list/path_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

namespace zemlo::app {

namespace {

QString fileList(const QStringList& paths)
{
    QStringList lines;
    for (const QString& path : paths)
        lines << QStringLiteral("  ") + QDir::toNativeSeparators(path);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString restoreJobs(TForm1& form, std::vector<jobs::Job> saved, SavedOrigin origin)
{
    const bool imported = origin == SavedOrigin::ImportedFile;
    QStringList vanished;
    QStringList unusable;
    QStringList noRoom;
    const jobs::NamePolicy names = form.outputNames();
    int added = 0;
    for (jobs::Job& job : saved) {
        const QString source = list::pathFromBytes(job.source);
        struct stat st {};
        // stat uses the raw byte path; a folder or any other non-regular file counts as vanished,
        // and its size is reused below.
        if (::stat(job.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            vanished << source;
            continue;
        }
        // A job that no longer resolves is left out rather than failing the whole restore.
        try {
            jobs::ResolveJob(job, names.folder);
        } catch (const std::exception&) {
            unusable << source;
            continue;
        }
        // Every row holds one option slot, as when it was added.
        if (!form.taskSlots().hasFree()) {
            noRoom << source;
            continue;
        }
        // The size comes from the file as it is now.
        job.sizeBytes = st.st_size;
        if (imported) {
            // A new queue: converted again from the start, under a name no row holds yet.
            job.state = jobs::JobState::Waiting;
            job.reason.clear();
            job.writtenPath.clear();
            const auto& rows = form.jobs().jobs();
            // If a row already uses this output name, FreeOutputName picks another, starting from
            // the wanted name when one is set.
            const bool taken = std::any_of(rows.begin(), rows.end(),
                                           [&](const jobs::Job& row) { return row.outputName == job.outputName; });
            if (taken)
                job.outputName = jobs::FreeOutputName(form.jobs(), job, job.wantedName.empty() ? job.outputName : job.wantedName, names);
        }
        // The rows are re-read for every job, so two imported jobs sharing a name also end up with
        // different names.
        form.jobs().add(std::move(job));
        ++added;
    }
    // The placeholder hides and the file-added state applies only when at least one job came back.
    if (added > 0) {
        form.HidePlaceholder();
        form.ApplyFileAddedState();
    }

    const QString from = imported ? QStringLiteral("导入的列表") : QStringLiteral("上次的转换列表");
    const QString into = imported ? QStringLiteral("没有加入列表") : QStringLiteral("没有放回列表");
    // One paragraph per kind of skipped file, joined by blank lines; an empty result means every
    // job came back.
    QStringList parts;
    if (!vanished.isEmpty())
        parts << QStringLiteral("%1中有 %2 个文件已不存在，%3：\n%4")
                     .arg(from)
                     .arg(vanished.size())
                     .arg(into, fileList(vanished));
    if (!unusable.isEmpty())
        parts << QStringLiteral("%1中有 %2 个文件的输出格式已无法使用，%3：\n%4")
                     .arg(from)
                     .arg(unusable.size())
                     .arg(into, fileList(unusable));
    if (!noRoom.isEmpty())
        parts << QStringLiteral("转换列表已满，%1中有 %2 个文件%3：\n%4")
                     .arg(from)
                     .arg(noRoom.size())
                     .arg(into, fileList(noRoom));
    return parts.join(QStringLiteral("\n\n"));
}

QString restoreSavedList(TForm1& form, list::ListStore& store)
{
    list::ListStore::Loaded loaded = store.load();
    // A damaged store gives only its own message and restores no jobs; the log line records the
    // error and where the file was kept.
    if (loaded.damaged) {
        form.mmoLog->appendPlainText(
            QStringLiteral("***Saved list %1 unreadable (%2); kept as %3").arg(store.path(), loaded.error, store.brokenPath()));
        return QStringLiteral("上次的转换列表无法读取，已改名保存为 %1。\n转换列表从空开始。")
            .arg(QDir::toNativeSeparators(store.brokenPath()));
    }
    // The report goes both to the log and back to the caller.
    const QString message = restoreJobs(form, std::move(loaded.jobs));
    if (!message.isEmpty())
        form.mmoLog->appendPlainText(message);
    return message;
}

} // namespace zemlo::app
