/*
 * Keeps one QLabel tool window per engine task, keyed by task index, and paints each preview
 * picture into it once the picture's size checks out against its buffer. A task's window is
 * created on its first valid picture and is held through QPointer, so a window the user closes (it
 * deletes itself) reads as null. Its destroyed signal records the task in closedByUser_, which
 * blocks further pictures for that task until reset(). reset() sets resetting_ so that its own
 * deletions are not taken for user closes.
 */
#include "run/conversion_preview.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace zemlo::run {

ConversionPreviewWindows::ConversionPreviewWindows(std::function<QString(int)> titleOf, QWidget* owner)
    : titleOf_(std::move(titleOf))
    , owner_(owner)
{
}

ConversionPreviewWindows::~ConversionPreviewWindows()
{
    reset();
}

void ConversionPreviewWindows::showPicture(const media::TPreviewPicture& picture)
{
    // Rows must hold four bytes per pixel and the buffer Stride × Height bytes: a 100×50 picture
    // needs a stride of at least 400 and at least 20000 bytes.
    if (picture.TaskIndex < 0 || closedByUser_.count(picture.TaskIndex) || picture.Width <= 0 ||
        picture.Height <= 0 || picture.Stride < picture.Width * 4 ||
        picture.Pixels.size() < size_t(picture.Stride) * size_t(picture.Height))
        return;

    QPointer<QLabel>& window = windows_[picture.TaskIndex];
    if (!window) {
        window = new QLabel(owner_.data(), Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setAlignment(Qt::AlignCenter);
        window->setWindowTitle(titleOf_ ? titleOf_(picture.TaskIndex) : QString());
        const int task = picture.TaskIndex;
        // A window the user closes stays closed for the rest of this file's conversion.
        connect(window, &QObject::destroyed, this, [this, task] {
            if (!resetting_)
                closedByUser_.insert(task);
        });
        const int width = std::min(picture.Width, MaxWidth);
        // Keeps the aspect ratio at a width of at most MaxWidth: a 1280×720 picture opens at
        // 320×180.
        window->resize(width, picture.Height * width / picture.Width);
        window->show();
    }
    // copy(): the wrapper only borrows the engine's buffer, and a pixmap made from it may keep
    // sharing it after the picture is gone.
    const QImage image =
        QImage(picture.Pixels.data(), picture.Width, picture.Height, picture.Stride, QImage::Format_RGB32).copy();
    window->setPixmap(QPixmap::fromImage(image).scaled(window->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void ConversionPreviewWindows::reset()
{
    resetting_ = true;
    for (auto& [task, window] : windows_)
        delete window.data();
    windows_.clear();
    closedByUser_.clear();
    resetting_ = false;
}

QLabel* ConversionPreviewWindows::window(int taskIndex) const
{
    const auto it = windows_.find(taskIndex);
    return it == windows_.end() ? nullptr : it->second.data();
}

int ConversionPreviewWindows::windowCount() const
{
    int count = 0;
    for (const auto& [task, window] : windows_)
        count += window ? 1 : 0;
    return count;
}

} // namespace zemlo::run
