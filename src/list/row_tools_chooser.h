#pragma once
// The picture and sound tools of the advanced tab: 裁剪 (with its four numbers), 降噪, 字幕烧录
// and 音量标准化. Like the 去隔行 list they show the selected row's choices, a choice the user
// makes goes to the selected row, and what they show (but the subtitles, which belong to one
// source) is what the next added file gets.
//
// Threading: UI thread only.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "jobs/row_tools.h"

class QComboBox;
class QLineEdit;

namespace zemlo::jobs {
class JobList;
struct Job;
}

namespace zemlo::list {

class FileListView;
class JobRows;

struct RowToolControls {
    QComboBox& crop;      // 无, 自动去黑边, 手动
    QLineEdit& cropEdges; // T:B:L:R, with 手动
    QComboBox& denoise;   // 无, 轻, 中, 强
    QComboBox& burn;      // 无, the files beside the source, its streams, 选择文件…
    QComboBox& loudness;  // 关, −23, −16, −14
};

class RowToolsChooser : public QObject {
    Q_OBJECT
public:
    RowToolsChooser(RowToolControls controls, jobs::JobList& jobs, JobRows& rows, FileListView& files,
                    QObject* parent = nullptr);

    // What an added file gets.
    jobs::PictureSoundTools shown() const;

    // Asks for a subtitle file for the given source; empty: none chosen. A file dialog unless
    // replaced (tests).
    void setSubtitleFileQuestion(std::function<std::string(const std::string& source)> ask)
    {
        askFile_ = std::move(ask);
    }

    // How many of the source's subtitle streams the 字幕烧录 list offers.
    static constexpr int kOfferedStreams = 3;

private:
    void cropChosen(int index);
    void cropEdgesEdited();
    void denoiseChosen(int index);
    void burnChosen(int index);
    void loudnessChosen(int index);
    void showSelectedRow();
    void fillBurnList(const jobs::Job* job);
    void store();

    RowToolControls c_;
    jobs::JobList& jobs_;
    JobRows& rows_;
    jobs::PictureSoundTools shown_;
    std::function<std::string(const std::string&)> askFile_;
};

} // namespace zemlo::list
