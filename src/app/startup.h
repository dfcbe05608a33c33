#pragma once
// Process start-up: the settings, then the main window, the about dialog and the options dialog,
// in that order. All three windows live until the process ends.

#include "app/about_dialog.h"
#include "app/error_handler.h"
#include "app/main_form.h"
#include "list/list_store.h"
#include "run/desktop_session.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "settings/output_folder.h"

#include <memory>

namespace zemlo::media {
enum class HardwareAbsence;
}

namespace zemlo::app {

// Why the options dialog's hardware box is greyed, as its tooltip says it.
QString hardwareAbsenceText(media::HardwareAbsence absence);

inline constexpr const char* ApplicationTitle = "Zemlo";
inline constexpr const char* HelpFileName = "help/index.html"; // in the data folder

struct StartupOptions {
    QString settingsFile;  // empty: the usual place of option.ini
    QString homeDir;       // roots the default folders; empty: the user's home
    // Where the saved list and the log file go; empty: beside settingsFile when one is given,
    // else the usual state folder (settings/state_location.h).
    QString stateDir;
    ErrorReporter reportError = showErrorBox;
    std::unique_ptr<settings::FolderOpener> folderOpener; // null: the desktop's file manager
};

class Application {
public:
    explicit Application(StartupOptions options = {});
    ~Application();

    settings::AppSettings& settings() { return *settings_; }
    TForm1& Form1() { return *form1_; }
    TForm2& Form2() { return *form2_; }
    settings::TForm5& Form5() { return *form5_; }

    // Shows the main window centred on the screen, and then what restoring the list has to say.
    void showMainWindow();
    // What restoring the last run's list had to tell (left-out files, a damaged save file).
    const QString& restoreMessage() const { return restoreMessage_; }
    QString stateDir() const { return stateDir_; }

    // What a termination signal does: as when the window is closed during a batch, the batch
    // stops (its temporary files go) and the list is saved. Ending the event loop is the caller's.
    void endOnSignal();

private:
    std::unique_ptr<settings::AppSettings> settings_;
    std::unique_ptr<settings::FolderOpener> folderOpener_;
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<settings::TForm5> form5_;
    // The list is saved while the window lives; these go before it.
    QString stateDir_;
    QString restoreMessage_;
    std::unique_ptr<list::ListStore> listStore_;
    std::unique_ptr<list::ListAutoSave> listAutoSave_;
    std::unique_ptr<run::QtDesktopBus> desktopBus_;
    std::unique_ptr<run::DesktopSession> desktopSession_;
};

// Title and help file of the application object.
void setApplicationIdentity();
// Loads Qt's own Chinese texts (from qt6-translations-l10n); false when they are not installed.
bool installChineseTranslations();

} // namespace zemlo::app
