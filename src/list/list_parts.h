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

namespace zemlo::list {

class FileListView;
class ListWindow;
class SelectedRowView;
class SlotPool;
class TaskLinks;

struct ListParts {
    FileListView& files;      // lvFiles
    SlotPool& slotPool;          // IO1, OO1
    TaskLinks& tasks;         // which row owns which engine task
    SelectedRowView& selectedRow;
    media::TFFEngine& engine;
    catalogue::PresetController& presets;
    QPlainTextEdit& log;      // mmoLog
    ListWindow& window;
    QWidget* dialogParent;    // the main window
};

} // namespace zemlo::list
