#pragma once
// Putting source files into the conversion list: the three add commands and the per-file step.
//
// A file becomes a row only when it can be probed and the engine accepts it as a task with an
// output file; then the row, its engine task and its option slot exist together. Every failure is
// written to the diagnostic log (mmoLog) framed by empty lines, and nothing of the file is kept.
//
// Threading: UI thread only. Adding many files probes them on a thread of their own while the
// window keeps painting; after a moment a modal progress box shows, which also keeps the user from
// editing the list meanwhile.

#include "list/background_prober.h"
#include "list/list_parts.h"
#include "media/records.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QFileDialog;

namespace zemlo::list {

enum class AddResult {
    Added,   // a row, an engine task and a slot
    Skipped, // the file cannot be probed; a multi-file command goes on
    Refused, // the engine (or a full list) refused it; a multi-file command ends
};

class FileAdder {
public:
    // Shows a prepared dialog and gives the chosen paths; empty when cancelled. Tests answer
    // without showing anything.
    using DialogFunction = std::function<QStringList(QFileDialog& dialog)>;

    static constexpr const char* FileDialogTitle = "打开文件";
    static constexpr const char* FolderDialogTitle = "选择目录";
    static constexpr const char* NoFilesInFolderText = "在该目录没有发现可以用的视频或音频文件！";

    explicit FileAdder(const ListParts& parts);

    // Gives both file dialogs their filter list.
    void SetOpenDialogFilters();
    const QString& openDialogFilter() const { return filter_; }

    // Without a function (the default) the dialogs are shown and run modally.
    void setDialogFunction(DialogFunction function) { dialog_ = std::move(function); }

    // The deinterlacing choice new files get; automatic without one.
    void setDeinterlaceChoice(std::function<media::TDeinterlaceMode()> choice) { deinterlace_ = std::move(choice); }

    // Whether 添加整个目录 (and a dropped folder) also takes the files of its subfolders.
    void setIncludeSubfolders(bool on) { subfolders_ = on; }
    bool includeSubfolders() const { return subfolders_; }

    void AddOneFile();
    void AddSeveralFiles();
    void AddFolder();
    // Files and folders from outside the dialogs (dropped on the list, given on the command
    // line, handed over): folders as 添加整个目录 takes them, the rest in the order given; the
    // paths that are missing or unreadable are skipped and named in one box, which does not wait.
    void AddPaths(const QStringList& paths);

    // Probes the file, then adds it.
    AddResult AddProbedFile(const QString& path);
    // Adds a file already probed.
    AddResult AddProbedFile(const QString& path, const ProbeResult& probed);

private:
    bool openCommand();
    QStringList runFileDialog(bool several);
    QString runFolderDialog();
    // Adds from the last path to the first. True when the loop ran to its end.
    struct Refusal {
        QString path;
        QString reason; // in Chinese
    };
    // Adds the files in the order given, probing them on a thread of its own. Files that are
    // missing or cannot be read are skipped and listed in `refused`; false when the add was
    // cancelled or refused.
    bool addFiles(const QStringList& paths, std::vector<Refusal>& refused);
    // One box after an add: how many were added, which were not and why.
    void reportRefused(qsizetype added, const std::vector<Refusal>& refused);
    void selectLastRow();
    void logFramed(const QString& line);

    ListParts parts_;
    std::function<media::TDeinterlaceMode()> deinterlace_;
    DialogFunction dialog_;
    QString filter_;
    QString lastFileFolder_;
    QString lastFolder_;
    bool subfolders_ = false;
};

} // namespace zemlo::list
