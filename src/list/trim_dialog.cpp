/*
 * Builds the trim dialog around two time fields and a preview picture. Every edit runs check,
 * which parses both fields and tests them against durationUs_, then shows the kept length and asks
 * the grabber for the frame at the start; grabDone shows that frame and, when the row had no
 * length, adopts the file's and rechecks. OK and 不剪辑 set chosen_, which editTrim applies through
 * the job list only when it differs from the row's trim.
 */
#include "list/trim_dialog.h"

#include "jobs/trim.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace zemlo::list {

namespace {

constexpr int kPictureWidth = 320;
constexpr int kPictureHeight = 240;

QString timeText(std::int64_t us)
{
    return QString::fromStdString(jobs::FormatTimeUs(us));
}

// An empty field is the source's beginning or end.
std::optional<std::optional<std::int64_t>> readTime(const QLineEdit* edit)
{
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return std::optional<std::int64_t>();
    const auto us = jobs::ParseTimeUs(text.toStdString());
    if (!us)
        return std::nullopt;
    return std::optional<std::int64_t>(*us);
}

} // namespace

TrimDialog::TrimDialog(const jobs::Job& job, QWidget* parent)
    : QDialog(parent)
    , source_(job.source)
    , durationUs_(job.durationUs > 0 ? job.durationUs : -1)
    , chosen_(job.trim)
    , grabber_(grabResults_, [this](std::uint64_t, const media::TFrameGrab& grab) { grabDone(grab); })
{
    setObjectName(QStringLiteral("trimDialog"));
    setWindowTitle(QStringLiteral("剪辑"));

    startEdit = new QLineEdit(this);
    startEdit->setObjectName(QStringLiteral("startEdit"));
    endEdit = new QLineEdit(this);
    endEdit->setObjectName(QStringLiteral("endEdit"));
    for (QLineEdit* edit : {startEdit, endEdit})
        edit->setPlaceholderText(QStringLiteral("时:分:秒.毫秒"));
    keptLabel = new QLabel(this);
    problemLabel = new QLabel(this);
    problemLabel->setObjectName(QStringLiteral("problemLabel"));
    problemLabel->setStyleSheet(QStringLiteral("color: #c00000;"));
    problemLabel->setWordWrap(true);
    pictureLabel = new QLabel(this);
    pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    pictureLabel->setFixedSize(kPictureWidth, kPictureHeight);
    pictureLabel->setAlignment(Qt::AlignCenter);
    pictureLabel->setStyleSheet(QStringLiteral("background: black; color: white;"));

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("起始时间："), startEdit);
    fields->addRow(QStringLiteral("结束时间："), endEdit);
    fields->addRow(QStringLiteral("剪辑后时长："), keptLabel);
    auto* durationLabel = new QLabel(durationUs_ > 0 ? timeText(durationUs_) : QStringLiteral("未知"), this);
    durationLabel->setObjectName(QStringLiteral("durationLabel"));
    fields->addRow(QStringLiteral("视频时长："), durationLabel);

    auto* buttons = new QDialogButtonBox(this);
    okButton = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    clearButton = buttons->addButton(QStringLiteral("不剪辑"), QDialogButtonBox::ResetRole);
    cancelButton = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &TrimDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &TrimDialog::reject);
    // 不剪辑 skips check and accepts an empty Trim, whatever the fields hold.
    connect(clearButton, &QPushButton::clicked, this, [this] {
        chosen_ = jobs::Trim{};
        QDialog::accept();
    });

    auto* top = new QHBoxLayout;
    top->addWidget(pictureLabel);
    top->addLayout(fields);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(problemLabel);
    layout->addWidget(buttons);

    // The row's trim, or the whole source.
    const std::int64_t start = std::max<std::int64_t>(0, job.trim.startUs);
    startEdit->setText(timeText(start));
    // A positive length puts the end at start plus length; otherwise the end is the source's
    // length when known, else blank, which check reads as the source's end.
    if (job.trim.lengthUs > 0)
        endEdit->setText(timeText(start + job.trim.lengthUs));
    else if (durationUs_ > 0)
        endEdit->setText(timeText(durationUs_));

    connect(startEdit, &QLineEdit::textChanged, this, &TrimDialog::fieldsEdited);
    connect(endEdit, &QLineEdit::textChanged, this, &TrimDialog::fieldsEdited);
    // Run by hand because the texts were set before the connections, so the problem text, kept
    // length and first preview start out right.
    fieldsEdited();
}

TrimDialog::~TrimDialog() = default;

TrimDialog::Checked TrimDialog::check() const
{
    Checked result;
    const auto start = readTime(startEdit);
    if (!start) {
        result.problem =
            QStringLiteral("起始时间的格式不对，请按“时:分:秒.毫秒”填写，例如 00:01:30.500。");
        return result;
    }
    const auto end = readTime(endEdit);
    if (!end) {
        result.problem =
            QStringLiteral("结束时间的格式不对，请按“时:分:秒.毫秒”填写，例如 00:02:00.000。");
        return result;
    }
    // A blank start counts as 0, and a start of 0 is later stored as -1.
    const std::int64_t startUs = start->value_or(0);
    if (durationUs_ > 0 && startUs >= durationUs_) {
        result.problem = QStringLiteral("起始时间超出了视频时长（%1）。").arg(timeText(durationUs_));
        return result;
    }
    if (end->has_value() && durationUs_ > 0 && **end > durationUs_) {
        result.problem = QStringLiteral("结束时间超出了视频时长（%1）。").arg(timeText(durationUs_));
        return result;
    }
    if (end->has_value() && **end <= startUs) {
        result.problem = QStringLiteral("结束时间必须晚于起始时间。");
        return result;
    }
    jobs::Trim trim;
    trim.startUs = startUs > 0 ? startUs : -1;
    // An end at the source's end is no end of its own: the whole rest is kept.
    if (end->has_value() && !(durationUs_ > 0 && **end == durationUs_))
        trim.lengthUs = **end - startUs;
    result.trim = trim;
    return result;
}

void TrimDialog::accept()
{
    const Checked checked = check();
    // A refused check leaves the dialog open with its message and chosen_ unchanged.
    if (!checked.trim) {
        problemLabel->setText(checked.problem);
        return;
    }
    chosen_ = *checked.trim;
    QDialog::accept();
}

void TrimDialog::done(int result)
{
    grabber_.cancel();
    // The cancelled request will not answer, so requestedUs_ falls back to the position on show;
    // otherwise a later request for that same start would be skipped as already asked.
    requestedUs_ = shownUs_;
    QDialog::done(result);
}

void TrimDialog::fieldsEdited()
{
    const Checked checked = check();
    problemLabel->setText(checked.problem);
    const std::int64_t kept = checked.trim ? jobs::KeptDurationUs(durationUs_, *checked.trim) : -1;
    keptLabel->setText(kept > 0 ? timeText(kept) : QStringLiteral("—"));
    // The preview follows the start field even when check fails, as long as that field parses; a
    // blank start asks for position 0.
    if (const auto start = readTime(startEdit))
        requestPreview(start->value_or(0));
}

void TrimDialog::requestPreview(std::int64_t posUs)
{
    // Edits that leave the start where the last request put it send nothing new.
    if (posUs == requestedUs_)
        return;
    requestedUs_ = posUs;
    grabber_.request(source_, posUs, kPictureWidth, kPictureHeight);
    pictureLabel->setPixmap(QPixmap());
    pictureLabel->setText(QStringLiteral("正在读取画面…"));
}

void TrimDialog::grabDone(const media::TFrameGrab& got)
{
    shownUs_ = requestedUs_;
    if (got.error.empty()) {
        const media::TVideoPicture& p = got.picture;
        // The QImage wraps got's pixel buffer as rows of Width*4 bytes without owning it, so
        // copy() gives the pixmap pixels of its own.
        const QImage image(reinterpret_cast<const uchar*>(p.Pixels.data()), p.Width, p.Height, p.Width * 4,
                           QImage::Format_RGB32);
        pictureLabel->setPixmap(QPixmap::fromImage(image.copy()));
    } else {
        pictureLabel->setPixmap(QPixmap());
        pictureLabel->setText(QStringLiteral("无法显示画面"));
    }
    // The row did not know the length; the file does.
    if (durationUs_ <= 0 && got.durationUs > 0) {
        durationUs_ = got.durationUs;
        if (auto* label = findChild<QLabel*>(QStringLiteral("durationLabel")))
            label->setText(timeText(durationUs_));
        // Rechecking tests the fields against the newly found length and fills in the kept length.
        fieldsEdited();
    }
}

bool editTrim(QWidget* parent, jobs::JobList& jobs, jobs::JobId id)
{
    const jobs::Job* job = jobs.find(id);
    if (!job)
        return false;
    TrimDialog dialog(*job, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The list may have changed while the dialog was open.
    const jobs::Job* still = jobs.find(id);
    // A row removed meanwhile is left alone, and an unchanged trim is reported as no change.
    if (!still || still->trim == dialog.chosenTrim())
        return false;
    return jobs.setTrim(id, dialog.chosenTrim());
}

} // namespace zemlo::list
