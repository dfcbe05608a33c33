#include "app/command_line.h"
#include "app/error_handler.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "app/termination_signals.h"
#include "list/path_bytes.h"
#include "settings/state_location.h"

#include <QTimer>
#include <cstdio>

namespace {

using Action = zemlo::app::CommandLine::Action;

// Help and version need no display: they are answered before the application object exists.
bool answeredWithoutDisplay(const zemlo::app::CommandLine& command, int* status)
{
    if (command.action == Action::Help) {
        std::fputs(zemlo::app::CommandLineUsage, stdout);
    } else if (command.action == Action::Version) {
        std::printf("zemlo %s\n", ZEMLO_VERSION);
    } else {
        return false;
    }
    *status = 0;
    return true;
}

// File names keep every byte, UTF-8 or not (list/path_bytes.h).
QStringList argumentWords(int argc, char** argv)
{
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << zemlo::list::pathFromBytes(QByteArray(argv[i]));
    return words;
}

// The window's life; `endingSignal` is set when a termination signal ended it.
int runWindow(zemlo::app::ZemloApplication& app, const zemlo::app::CommandLine& command, int& endingSignal)
{
    // Before anything can start SDL, which would otherwise take these signals for itself.
    zemlo::app::TerminationSignals terminations;

    // A window of this user and these settings already runs: it takes the files.
    QString noPrivateFolder;
    const QString runtimeDir = zemlo::settings::runtimeFolderPath(QString(), QString(), &noPrivateFolder);
    if (runtimeDir.isEmpty())
        std::fprintf(stderr, "zemlo: no private folder for the hand-over socket: %s\n", qUtf8Printable(noPrivateFolder));
    zemlo::app::SingleInstance instance(
        runtimeDir.isEmpty() ? QString() : zemlo::app::instanceSocketPath(zemlo::settings::stateFolderPath(), runtimeDir));
    if (instance.handOver(command.files))
        return 0;

    zemlo::app::Application windows;
    QObject::connect(&terminations, &zemlo::app::TerminationSignals::received, &app, [&](int signalNumber) {
        if (endingSignal != 0)
            return;
        endingSignal = signalNumber;
        windows.endOnSignal();
        // Leaves modal boxes' loops too, so nothing waits for a click that will not come.
        QCoreApplication::exit(0);
    });
    windows.showMainWindow();
    if (!instance.listen())
        std::fprintf(stderr, "zemlo: files from a second start will open a second window: %s\n",
                     qUtf8Printable(instance.errorString()));
    QObject::connect(&instance, &zemlo::app::SingleInstance::filesArrived, &app,
                     [&](const QStringList& files) { zemlo::app::acceptHandedOverFiles(windows, files); });
    // Once the event loop runs, so that the window is up while the files are probed.
    QTimer::singleShot(0, &app, [&] { zemlo::app::addFilesFromCommandLine(windows, command.files); });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    int status = 0;
    if (answeredWithoutDisplay(zemlo::app::parseCommandLine(argumentWords(argc, argv)), &status))
        return status;

    zemlo::app::ZemloApplication app(argc, argv);
    zemlo::app::setApplicationIdentity();

    // Read again without the options Qt took out of argv (-platform, -style, ...).
    const zemlo::app::CommandLine command = zemlo::app::parseCommandLine(argumentWords(argc, argv));
    if (answeredWithoutDisplay(command, &status))
        return status;
    switch (command.action) {
    case Action::Invalid:
        std::fprintf(stderr, "zemlo: %s\n\n%s", qUtf8Printable(command.error), zemlo::app::CommandLineUsage);
        return 2;
    case Action::Help:
    case Action::Version: // answered above
        return 0;
    case Action::SelfCheck: {
        zemlo::app::Application windows;
        QTextStream out(stdout);
        return zemlo::app::runSelfCheck(windows, out) ? 0 : 1;
    }
    case Action::Run:
        break;
    }

    int endingSignal = 0;
    status = runWindow(app, command, endingSignal);
    if (endingSignal != 0)
        zemlo::app::endBySignal(endingSignal);
    return status;
}
