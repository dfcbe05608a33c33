#pragma once
// The main window's parts that adding and editing rows work on together.

class QPlainTextEdit;
class QWidget;

namespace zemlo::media {
class TFFEngine;
}
namespace zemlo::catalogue {
class PresetController;
}
namespace zemlo::jobs {
class JobList;
}

namespace zemlo::list {

class FileListView;
class JobRows;
class ListWindow;
class SlotPool;

struct ListParts {
    jobs::JobList& jobs;      // the conversion list
    FileListView& files;      // lvFiles, a view of the jobs
    JobRows& rows;            // which row shows which job
    const SlotPool& slotPool;
    media::TFFEngine& engine; // loads the libraries
    catalogue::PresetController& presets;
    QPlainTextEdit& log;      // mmoLog
    ListWindow& window;
    QWidget* dialogParent;    // the main window
};

} // namespace zemlo::list
