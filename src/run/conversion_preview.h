#pragma once
// The small windows that show the current picture of each running conversion while the engine's
// preview is on. One window per task; closing it ends the preview of that file only.

#include "media/records.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <set>

class QLabel;
class QWidget;

namespace zemlo::run {

class ConversionPreviewWindows : public QObject {
    Q_OBJECT
public:
    // `titleOf(task)` names the window of a task (its source file). The windows belong to
    // `owner` (the main window), so they never keep the program running after it has closed.
    explicit ConversionPreviewWindows(std::function<QString(int taskIndex)> titleOf, QWidget* owner = nullptr);
    ~ConversionPreviewWindows() override;

    // A picture from the engine; opens the task's window on its first picture.
    void showPicture(const media::TPreviewPicture& picture);
    // Closes every window and forgets which ones the user closed: a new batch, or preview off.
    void reset();

    QLabel* window(int taskIndex) const;
    int windowCount() const;

    static constexpr int MaxWidth = 320;

private:
    std::function<QString(int)> titleOf_;
    QPointer<QWidget> owner_;
    std::map<int, QPointer<QLabel>> windows_;
    std::set<int> closedByUser_;
    bool resetting_ = false;
};

} // namespace zemlo::run
