#pragma once
// zemlo's command line: the files to add (a desktop's "open with" passes them), and the few
// options a packager or a user needs without opening the window.

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace zemlo::app {

class Application;

struct CommandLine {
    enum class Action { Invalid, Run, Help, Version, SelfCheck };
    Action action = Action::Invalid;
    QStringList files;   // for Run, in the order given
    QString error;       // for Invalid
};

// Reads the arguments after the program name (Qt's own options already taken out).
// "--" ends the options: every word after it is a file.
CommandLine parseCommandLine(const QStringList& arguments);

inline constexpr const char* CommandLineUsage =
    "usage: zemlo [FILE...]\n"
    "       zemlo --self-check | --version | --help\n"
    "\n"
    "Opens the window and adds the files given to the conversion list.\n"
    "  --self-check   make the window, report where the settings and the data were found and\n"
    "                 whether the completion sound and the skins load, then quit (0: all found)\n"
    "  --version      show the version\n"
    "  --help         show this text\n";

// Adds the files to the conversion list as the "add several files" command does with the paths
// a dialog returned. Call with the window shown.
void addFilesFromCommandLine(Application& windows, const QStringList& files);

// Files a second start handed over: the window comes to the front and adds them, at once when
// adding is possible, else as soon as the running batch has ended.
void acceptHandedOverFiles(Application& windows, const QStringList& files);

// Prints the --self-check report; true when the data folder, the completion sound and every skin
// were found and the stored skin is in use.
bool runSelfCheck(Application& windows, QTextStream& out);

} // namespace zemlo::app
