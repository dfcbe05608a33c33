/*
 * Turns each job of the job list into a cached Row (job id, 26 cell texts from cellTexts, a failed
 * flag) and keeps rows_ in the same order as the list, so the view reads only from rows_. Each
 * observer callback wraps its change to rows_ in Qt's begin/end calls, which keeps the view's
 * selection on the right rows. It then calls refresh to rebuild the rows whose position, and so
 * whose task number, moved. data() serves display text from the cache but looks the job up again
 * by id for tooltip and spoken text. The failed-row icon is drawn only when needed and drawn again
 * when the view's palette changes.
 */
#include "list/job_rows.h"

#include "catalogue/preset_controller.h"
#include "list/file_list_view.h"
#include "list/progress_texts.h"
#include "list/text_formats.h"

#include <QBrush>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <stdexcept>

namespace zemlo::list {

namespace {

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

// ttIgnore falls through to the empty string, so column 23 stays empty for it.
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

// Rows are built before the observer is registered and before setModel, so the view never sees an
// empty model that fills in later.
JobRows::JobRows(jobs::JobList& jobs, FileListView& files)
    : jobs_(jobs)
    , files_(files)
{
    for (int i = 0; i < jobs_.size(); ++i)
        rows_.push_back(rowOf(i));
    jobs_.addObserver(this);
    files_.setModel(this);
}

// The observer goes first so that no job callback reaches a model being destroyed; the view is
// cleared only if it still shows this model.
JobRows::~JobRows()
{
    jobs_.removeObserver(this);
    if (files_.model() == this)
        files_.setModel(nullptr);
}

QStringList JobRows::cellTexts(const jobs::Job& job, int index, const jobs::SampledRates* sampled)
{
    // Every cell starts as an empty string, so the list has ColumnCount entries even when the
    // preset cannot be resolved and the function returns early.
    QStringList cells;
    for (int c = 0; c < ColumnCount; ++c)
        cells << QString();
    cells[ColInputFile] = fromStd(job.source);
    // A trimmed row shows how long its output will be.
    cells[ColDuration] =
        durationText(job.trim.isSet() ? jobs::KeptDurationUs(job.durationUs, job.trim) : job.durationUs);
    cells[ColSize] = job.sizeBytes >= 0 ? sizeText(job.sizeBytes) : QString();
    cells[ColOutputFile] = fromStd(job.outputName);
    if (job.hasProgress) {
        cells[ColProgress] = progressPercentText(job.progress);
        cells[ColFps] = progressFpsText(job.progress);
        cells[ColCurrentTime] = progressTimeText(job.progress);
        cells[ColCurrentSize] = progressSizeText(job.progress);
    }
    // A non-empty state text replaces the percentage in the progress cell.
    if (const QString state = stateText(job.state); !state.isEmpty())
        cells[ColProgress] = state;
    // The task number is the list position plus one, which is why insertions, removals and moves
    // refresh the rows after the changed one.
    cells[ColTaskNumber] = QString::number(index + 1);
    cells[ColPresetKey] = QString::number(catalogue::RowPresetKeyOf(job.settings.presetCode));
    cells[ColOptionIndexes] = fromStd(catalogue::OptionIndexString(job.settings));
    // A known byte count shows its size; otherwise the placeholder shows only for a waiting job
    // with a known duration whose estimate needs a sample that has not failed. In every other case
    // the cell stays empty.
    if (const jobs::JobEstimate estimate = jobs::EstimateJobSize(job, sampled); estimate.bytes >= 0)
        cells[ColEstimatedSize] = sizeText(estimate.bytes);
    else if (estimate.needsSample && !estimate.sampleFailed && job.durationUs > 0 && job.state == jobs::JobState::Waiting)
        cells[ColEstimatedSize] = QStringLiteral("估算中…");
    media::TOutputOptions o;
    // An invalid_argument from ResolvePreset leaves columns 11 to 24 empty.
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
    cells[ColFrameSize] = fromStd(o.FrameSize.text());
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
    // Any row out of range, including -1 from selectedRow when nothing is selected, gives job id
    // 0.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].id : 0;
}

jobs::JobId JobRows::selectedJob() const
{
    return jobAt(files_.selectedRow());
}

// ---- the model ------------------------------------------------------------------------------------

int JobRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int JobRows::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant JobRows::data(const QModelIndex& index, int role) const
{
    // The bounds check guards against a stale index after rows_ shrank.
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || index.column() >= ColumnCount)
        return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole: return row.cells[index.column()];
    case JobIdRole: return QVariant::fromValue<qlonglong>(row.id);
    case Qt::AccessibleTextRole: {
        // Only column 0 carries spoken text, taken from the current job rather than the cached
        // cells.
        const jobs::Job* job = index.column() == ColInputFile ? jobs_.find(row.id) : nullptr;
        return job ? spokenRow(*job) : QVariant();
    }
    case Qt::DecorationRole: {
        // The mark appears only in the progress cell of a failed row.
        if (!row.failed || index.column() != ColProgress)
            return {};
        const QPalette palette = files_.palette();
        // failedMark_ and its palette key are mutable because data() is const; a new palette cache
        // key means the colours may have changed, so the icon is drawn again.
        if (failedMarkPalette_ != palette.cacheKey()) {
            failedMark_ = failedRowMark(palette);
            failedMarkPalette_ = palette.cacheKey();
        }
        return failedMark_;
    }
    case Qt::ToolTipRole: {
        const jobs::Job* job = jobs_.find(row.id);
        return job ? rowToolTip(*job) : QVariant();
    }
    case Qt::ForegroundRole:
    case Qt::FontRole: {
        if (!row.failed)
            return {};
        if (role == Qt::FontRole) {
            QFont bold = files_.font();
            bold.setBold(true);
            return bold;
        }
        // The colour depends on the list's Base colour, so it is worked out on each call.
        return QBrush(failedRowColour(files_.palette().color(QPalette::Base)));
    }
    default: return {};
    }
}

QColor failedRowColour(const QColor& listBase)
{
    // Red that reads on the skin's list background, light or dark.
    return listBase.lightness() < 128 ? QColor(0xff, 0x8a, 0x80) : QColor(0xb7, 0x1c, 0x1c);
}

namespace {

QPixmap drawMark(const QColor& disk, const QColor& sign)
{
    // A 16-pixel disk inset by half a pixel so its antialiased edge stays inside the pixmap. The
    // sign is a rounded bar from y 3 to 9.5 with a dot below it at 10.75.
    constexpr int side = 16;
    QPixmap mark(side, side);
    mark.fill(Qt::transparent);
    QPainter p(&mark);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(disk);
    p.drawEllipse(QRectF(0.5, 0.5, side - 1, side - 1));
    p.setBrush(sign);
    p.drawRoundedRect(QRectF(6.75, 3, 2.5, 6.5), 1, 1);
    p.drawEllipse(QRectF(6.75, 10.75, 2.5, 2.5));
    return mark;
}

} // namespace

QIcon failedRowMark(const QPalette& palette)
{
    QIcon mark;
    // Normal state: a red disk with a white sign. Selected state: the selection's text colour for
    // the disk and its highlight colour for the sign.
    mark.addPixmap(drawMark(failedRowColour(palette.color(QPalette::Base)), Qt::white), QIcon::Normal);
    mark.addPixmap(drawMark(palette.color(QPalette::HighlightedText), palette.color(QPalette::Highlight)),
                   QIcon::Selected);
    return mark;
}

QString JobRows::spokenRow(const jobs::Job& job)
{
    // Parts are the file name, a state word (with the reason after a failure) and progress, joined
    // with a full-width comma.
    QStringList parts{FileListView::shownFileName(fromStd(job.source))};
    switch (job.state) {
    case jobs::JobState::Running: parts << QStringLiteral("正在转换"); break;
    case jobs::JobState::Paused: parts << QStringLiteral("已暂停"); break;
    case jobs::JobState::Failed: parts << QStringLiteral("失败：") + fromStd(job.reason); break;
    default: {
        const QString state = stateText(job.state);
        parts << (state.isEmpty() ? QStringLiteral("未转换") : state);
    }
    }
    // A job without progress is spoken as 0%.
    parts << (job.hasProgress ? QStringLiteral("进度 ") + progressPercentText(job.progress)
                              : QStringLiteral("进度 0%"));
    return parts.join(QStringLiteral("，"));
}

QVariant JobRows::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return FileListView::columnHeader(section);
}

Qt::ItemFlags JobRows::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QString JobRows::rowToolTip(const jobs::Job& job)
{
    QString tip = fromStd(job.source);
    switch (job.state) {
    case jobs::JobState::Running:
    case jobs::JobState::Paused:
        // Speed is added only while running and above zero, with one decimal (2.34 gives "2.3");
        // time left is added for both running and paused jobs when it is not negative.
        if (job.state == jobs::JobState::Paused)
            tip += QStringLiteral("\n已暂停");
        else if (job.speed > 0)
            tip += QStringLiteral("\n速度 %1× 实时").arg(job.speed, 0, 'f', 1);
        if (job.secondsLeft >= 0)
            tip += QStringLiteral("\n剩余 %1").arg(timeLeftText(job.secondsLeft));
        break;
    case jobs::JobState::Failed: tip += QLatin1Char('\n') + fromStd(job.reason); break;
    case jobs::JobState::Done: tip += QStringLiteral("\n已转换为 %1").arg(fromStd(job.outputName)); break;
    case jobs::JobState::Stopped: tip += QStringLiteral("\n转换被停止"); break;
    case jobs::JobState::Skipped: tip += QStringLiteral("\n停止时尚未开始转换"); break;
    case jobs::JobState::Waiting:
    case jobs::JobState::Invalid: break;
    }
    return tip;
}

// ---- following the job list -----------------------------------------------------------------------

JobRows::Row JobRows::rowOf(int index) const
{
    const jobs::Job& job = jobs_.at(index);
    // The failed flag drives the bold red text and the mark in data().
    return Row{job.id, cellTexts(job, index, sampled_), job.state == jobs::JobState::Failed};
}

void JobRows::setSampledRates(const jobs::SampledRates* sampled)
{
    sampled_ = sampled;
    // Every row is rebuilt, since any estimate may depend on the samples; with no rows, refresh(0,
    // -1) does nothing.
    refresh(0, static_cast<int>(rows_.size()) - 1);
}

void JobRows::refreshJob(jobs::JobId id)
{
    // If indexOf gives a negative index, refresh clamps from to 0 while to stays negative, so
    // nothing is refreshed.
    const int index = jobs_.indexOf(id);
    refresh(index, index);
}

void JobRows::refresh(int from, int to)
{
    // Clamps to the existing rows; example: with 5 rows, refresh(3, 10) rebuilds rows 3 and 4 and
    // reports one changed range.
    from = std::max(0, from);
    to = std::min(to, static_cast<int>(rows_.size()) - 1);
    if (from > to)
        return;
    for (int i = from; i <= to; ++i)
        rows_[static_cast<size_t>(i)] = rowOf(i);
    // One dataChanged covers all columns of the range.
    emit dataChanged(index(from, 0), index(to, ColumnCount - 1));
}

void JobRows::jobAdded(const jobs::Job&, int index)
{
    // The row is built before insertion from the job already at index in the list.
    beginInsertRows({}, index, index);
    rows_.insert(rows_.begin() + index, rowOf(index));
    endInsertRows();
    refresh(index + 1, static_cast<int>(rows_.size()) - 1); // their numbers moved
}

void JobRows::jobRemoved(jobs::JobId, int index)
{
    beginRemoveRows({}, index, index);
    rows_.erase(rows_.begin() + index);
    endRemoveRows();
    // Rows from index onward moved up one and get new task numbers.
    refresh(index, static_cast<int>(rows_.size()) - 1);
}

void JobRows::jobMoved(jobs::JobId, int from, int to)
{
    // The view's selection and its current row follow the moved row.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    Row moved = std::move(rows_[static_cast<size_t>(from)]);
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + to, std::move(moved));
    endMoveRows();
    // Only rows between the two positions changed place, so only they are rebuilt.
    refresh(std::min(from, to), std::max(from, to));
}

void JobRows::jobChanged(const jobs::Job&, int index)
{
    refresh(index, index);
}

void JobRows::jobsCleared()
{
    // A model reset drops the selection along with all rows.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

} // namespace zemlo::list
