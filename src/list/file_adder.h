#pragma once
// Putting source files into the conversion list: the three add commands and the per-file step.
//
// A file becomes a row only when it can be probed and the engine accepts it as a task with an
// output file; then the row, its engine task and its option slot exist together. Every failure is
// written to the diagnostic log (mmoLog) framed by empty lines, and nothing of the file is kept.
//
// Threading: UI thread only. An add runs as a state machine: the files are probed on a thread of
// their own, and each result that thread reports moves the add on from the event loop, so no
// call here waits or turns an event loop of its own. While an add runs, user input to the main
// window is held back (a long add shows a progress box with 取消), and a further add — a command,
// a drop, a hand-over — waits its turn behind it.

#include "jobs/row_tools.h"
#include "list/background_prober.h"
#include "list/list_parts.h"
#include "media/records.h"

#include <QObject>
#include <QString>
#include <QHash>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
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
    ~FileAdder(); // breaks off a running add without reporting it

    // Gives both file dialogs their filter list.
    void SetOpenDialogFilters();
    const QString& openDialogFilter() const { return filter_; }

    // Without a function (the default) the dialogs are shown and run modally.
    void setDialogFunction(DialogFunction function) { dialog_ = std::move(function); }

    // The deinterlacing choice new files get; automatic without one.
    void setDeinterlaceChoice(std::function<media::TDeinterlaceMode()> choice) { deinterlace_ = std::move(choice); }
    // The picture and sound tools new files get; none without one.
    void setToolsChoice(std::function<jobs::PictureSoundTools()> choice) { tools_ = std::move(choice); }

    // Whether 添加整个目录 (and a dropped folder) also takes the files of its subfolders.
    void setIncludeSubfolders(bool on) { subfolders_ = on; }
    bool includeSubfolders() const { return subfolders_; }

    // The commands return once their add has begun (or has been queued behind the running one).
    void AddOneFile();
    void AddSeveralFiles();
    void AddFolder();
    // Files and folders from outside the dialogs (dropped on the list, given on the command
    // line, handed over): folders as 添加整个目录 takes them, the rest in the order given; the
    // paths that are missing or unreadable are skipped and named in one box, which does not wait.
    void AddPaths(const QStringList& paths);

    // True from a command until its add, and every add queued behind it, has ended.
    bool adding() const { return busy_ || !waiting_.empty(); }

    // Probes the file, then adds it, at once.
    AddResult AddProbedFile(const QString& path);
    // Adds a file already probed.
    AddResult AddProbedFile(const QString& path, const ProbeResult& probed);

private:
    enum class Kind { OneFile, SeveralFiles, Folder, Paths };
    enum class Outcome { Completed, Cancelled, Refused };
    struct Run;
    class InputHold;

    // Queues an add's first step; it runs at once when nothing else is being added.
    void enqueue(std::function<void()> start);
    void startWaiting();
    void startOneFile();
    void startSeveralFiles();
    void startFolder();
    void startPaths(const QStringList& paths);
    // Starts probing `paths`; the add then moves on from the prober's reports.
    // `bases`: the folder each file was found below (a kept tree starts there).
    void begin(Kind kind, const QStringList& paths, int rowsBefore, QHash<QString, QString> bases = {});
    void step();
    void wakeUp();
    void end(Outcome outcome);
    bool openCommand();
    QStringList runFileDialog(bool several);
    QString runFolderDialog();
    struct Refusal {
        QString path;
        QString reason; // in Chinese
    };
    // One box after an add: how many were added, which were not and why.
    void reportRefused(qsizetype added, const std::vector<Refusal>& refused);
    void selectLastRow();
    void logFramed(const QString& line);

    ListParts parts_;
    std::function<media::TDeinterlaceMode()> deinterlace_;
    std::function<jobs::PictureSoundTools()> tools_;
    DialogFunction dialog_;
    QString filter_;
    QString lastFileFolder_;
    QString lastFolder_;
    bool subfolders_ = false;
    QString addingBase_; // the folder the file being added was found below

    std::deque<std::function<void()>> waiting_;
    bool busy_ = false; // an add is being started, runs, or is being reported
    // The prober's reports reach the UI thread through this object; it outlives run_.
    QObject wakeups_;
    std::unique_ptr<Run> run_;
};

} // namespace zemlo::list
