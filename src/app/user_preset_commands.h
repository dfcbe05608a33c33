#pragma once
// 我的预设 in the window: 另存为我的预设… keeps the selected row's settings (or, with no row
// selected, what the lists show) under a name; 管理我的预设… renames, deletes, exports and imports;
// the presets appear under 我的预设 in the category list. Rows already in the list keep what they
// were given when a preset changes or goes.
//
// Threading: UI thread only.

#include "jobs/user_preset_store.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QListWidget;
class QPushButton;

namespace zemlo::catalogue {
class PresetController;
}
namespace zemlo::jobs {
class JobList;
}
namespace zemlo::list {
class DeinterlaceChooser;
class JobRows;
class SelectedJobEditor;
} // namespace zemlo::list

namespace zemlo::app {

class UserPresetDialog;

class UserPresetCommands : public QObject {
    Q_OBJECT
public:
    struct Parts {
        jobs::JobList& jobs;
        list::JobRows& rows;
        catalogue::PresetController& presets;
        list::DeinterlaceChooser& deinterlace;
        list::SelectedJobEditor& editor;
        QWidget* window;
    };
    // The dialogs the commands ask through; tests answer them.
    struct Prompts {
        struct Named {
            QString name;
            QString description;
        };
        // The name and description to save under (nullopt: cancelled).
        std::function<std::optional<Named>(const Named& suggested)> askName;
        std::function<std::optional<QString>(const QString& current)> askNewName;
        std::function<bool(const QString& question)> confirm;
        std::function<void(const QString& message)> inform;
        std::function<QString()> importFile;                         // empty: cancelled
        std::function<QString(const QString& suggested)> exportFile; // empty: cancelled
    };

    UserPresetCommands(const Parts& parts, std::string folder, QObject* parent = nullptr);
    ~UserPresetCommands() override;

    void setPrompts(const Prompts& prompts) { prompts_ = prompts; }
    jobs::UserPresetStore& store() { return store_; }

    // Reads the folder again and shows its presets under 我的预设.
    void refresh();

    // 另存为我的预设…: asks for the name until it is one that can be used or the person gives up;
    // a taken name is replaced only when the person says so. True when saved.
    bool saveAs();
    // 管理我的预设…: the dialog, modal.
    void manage();
    // The dialog, created on first use (tests drive it without exec).
    UserPresetDialog& dialog();

    bool renamePreset(const QString& name);
    bool deletePreset(const QString& name);
    bool exportPreset(const QString& name);
    bool importPreset();

private:
    jobs::UserPreset currentSettings() const;

    Parts parts_;
    jobs::UserPresetStore store_;
    Prompts prompts_;
    UserPresetDialog* dialog_ = nullptr;
};

// 管理我的预设: the list of the user's presets with 重命名…, 删除, 导出… and 导入….
class UserPresetDialog : public QDialog {
    Q_OBJECT
public:
    UserPresetDialog(UserPresetCommands& commands, QWidget* parent);

    void fill();
    QString selectedName() const;
    bool select(const QString& name);

    QListWidget* userPresetList;
    QPushButton* renameButton;
    QPushButton* deleteButton;
    QPushButton* exportButton;
    QPushButton* importButton;
    QPushButton* closeButton;

private:
    void updateButtons();

    UserPresetCommands& commands_;
};

} // namespace zemlo::app
