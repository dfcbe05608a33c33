#include "app/saved_list.h"

#include "app/main_form.h"
#include "jobs/job_resolution.h"
#include "list/path_bytes.h"

#include <QDir>
#include <QFileInfo>
#include <QPlainTextEdit>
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

QString restoreJobs(TForm1& form, std::vector<jobs::Job> saved)
{
    QStringList vanished;
    QStringList unusable;
    QStringList noRoom;
    const jobs::NamePolicy names = form.outputNames();
    int added = 0;
    for (jobs::Job& job : saved) {
        const QString source = list::pathFromBytes(job.source);
        struct stat st {};
        if (::stat(job.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            vanished << source;
            continue;
        }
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
        job.sizeBytes = st.st_size;
        form.jobs().add(std::move(job));
        ++added;
    }
    if (added > 0) {
        form.HidePlaceholder();
        form.ApplyFileAddedState();
    }

    QStringList parts;
    if (!vanished.isEmpty())
        parts << QStringLiteral("上次的转换列表中有 %1 个文件已不存在，没有放回列表：\n%2")
                     .arg(vanished.size())
                     .arg(fileList(vanished));
    if (!unusable.isEmpty())
        parts << QStringLiteral("上次的转换列表中有 %1 个文件的输出格式已无法使用，没有放回列表：\n%2")
                     .arg(unusable.size())
                     .arg(fileList(unusable));
    if (!noRoom.isEmpty())
        parts << QStringLiteral("转换列表已满，上次的转换列表中有 %1 个文件没有放回列表：\n%2")
                     .arg(noRoom.size())
                     .arg(fileList(noRoom));
    return parts.join(QStringLiteral("\n\n"));
}

QString restoreSavedList(TForm1& form, list::ListStore& store)
{
    list::ListStore::Loaded loaded = store.load();
    if (loaded.damaged) {
        form.mmoLog->appendPlainText(
            QStringLiteral("***Saved list %1 unreadable (%2); kept as %3").arg(store.path(), loaded.error, store.brokenPath()));
        return QStringLiteral("上次的转换列表无法读取，已改名保存为 %1。\n转换列表从空开始。")
            .arg(QDir::toNativeSeparators(store.brokenPath()));
    }
    const QString message = restoreJobs(form, std::move(loaded.jobs));
    if (!message.isEmpty())
        form.mmoLog->appendPlainText(message);
    return message;
}

} // namespace zemlo::app
