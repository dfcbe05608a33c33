#include "list/job_rows.h"

#include "catalogue/preset_controller.h"
#include "list/file_list_view.h"
#include "list/progress_texts.h"
#include "list/text_formats.h"

#include <stdexcept>

namespace zemlo::list {

namespace {

constexpr int JobIdRole = Qt::UserRole + 1;

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

QString targetTypeText(media::TOptionTargetType type)
{
    switch (type) {
    case media::TOptionTargetType::ttVCD: return QStringLiteral("vcd");
    case media::TOptionTargetType::ttSVCD: return QStringLiteral("svcd");
    case media::TOptionTargetType::ttDVD: return QStringLiteral("dvd");
    case media::TOptionTargetType::ttIgnore: break;
    }
    return {};
}

QString normTypeText(media::TOptionNormType type)
{
    switch (type) {
    case media::TOptionNormType::ntPAL: return QStringLiteral("PAL");
    case media::TOptionNormType::ntNTSC: return QStringLiteral("NTSC");
    case media::TOptionNormType::ntAuto: break;
    }
    return {};
}

} // namespace

JobRows::JobRows(jobs::JobList& jobs, FileListView& files)
    : jobs_(jobs)
    , files_(files)
{
    jobs_.addObserver(this);
}

JobRows::~JobRows()
{
    jobs_.removeObserver(this);
}

QStringList JobRows::cellTexts(const jobs::Job& job, int index)
{
    QStringList cells;
    for (int c = 0; c < ColumnCount; ++c)
        cells << QString();
    cells[ColInputFile] = fromStd(job.source);
    cells[ColDuration] = durationText(job.durationUs);
    cells[ColSize] = job.sizeBytes >= 0 ? sizeText(job.sizeBytes) : QString();
    cells[ColOutputFile] = fromStd(job.outputName);
    if (job.hasProgress) {
        cells[ColProgress] = progressPercentText(job.progress);
        cells[ColFps] = progressFpsText(job.progress);
        cells[ColCurrentTime] = progressTimeText(job.progress);
        cells[ColCurrentSize] = progressSizeText(job.progress);
    }
    if (job.state == jobs::JobState::Done)
        cells[ColProgress] = QStringLiteral("100%");
    cells[ColTaskNumber] = QString::number(index + 1);
    cells[ColPresetKey] = QString::number(catalogue::RowPresetKeyOf(job.settings.presetCode));
    cells[ColOptionIndexes] = fromStd(catalogue::OptionIndexString(job.settings));
    media::TOutputOptions o;
    try {
        o = catalogue::ResolvePreset(job.settings);
    } catch (const std::invalid_argument&) {
        return cells; // no preset: no settings to show
    }
    cells[ColVideoCodec] = fromStd(o.VideoCodec);
    cells[ColAudioCodec] = fromStd(o.AudioCodec);
    cells[ColAudioChannels] = QString::number(o.AudioChannels);
    cells[ColVideoTag] = fromStd(o.VideoTag);
    cells[ColFileExt] = fromStd(o.FileExt);
    cells[ColFrameSize] = fromStd(o.FrameSize);
    cells[ColVideoBitrate] = QString::number(o.VideoBitrate);
    cells[ColFrameRate] = fromStd(o.FrameRate);
    cells[ColAudioBitrate] = QString::number(o.AudioBitrate);
    cells[ColSampleRate] = QString::number(o.AudioSampleRate);
    cells[ColAspectRatio] = fromStd(o.FrameAspectRatio);
    cells[ColNoVideo] = o.DisableVideo ? QStringLiteral("True") : QStringLiteral("False");
    cells[ColTargetType] = targetTypeText(o.TargetType);
    cells[ColNormType] = normTypeText(o.NormType);
    return cells;
}

jobs::JobId JobRows::jobAt(int row) const
{
    if (row < 0 || row >= files_.rowCount())
        return 0;
    return files_.topLevelItem(row)->data(0, JobIdRole).toLongLong();
}

jobs::JobId JobRows::selectedJob() const
{
    return jobAt(files_.selectedRow());
}

void JobRows::write(int index)
{
    if (index < 0 || index >= files_.rowCount() || index >= jobs_.size())
        return;
    const jobs::Job& job = jobs_.at(index);
    files_.setRowTexts(index, cellTexts(job, index));
    files_.topLevelItem(index)->setData(0, JobIdRole, QVariant::fromValue<qlonglong>(job.id));
}

void JobRows::writeFrom(int index)
{
    for (int i = std::max(0, index); i < jobs_.size(); ++i)
        write(i);
}

void JobRows::jobAdded(const jobs::Job&, int index)
{
    files_.appendRow(QString());
    write(index);
}

void JobRows::jobRemoved(jobs::JobId, int index)
{
    files_.removeRow(index);
    writeFrom(index);
}

void JobRows::jobMoved(jobs::JobId, int from, int to)
{
    files_.moveRow(from, to);
    writeFrom(std::min(from, to));
}

void JobRows::jobChanged(const jobs::Job&, int index)
{
    write(index);
}

void JobRows::jobsCleared()
{
    files_.clearRows();
}

} // namespace zemlo::list
