#include "app/command_line.h"
#include "app/error_handler.h"
#include "app/single_instance.h"
#include "app/startup.h"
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

} // namespace

int main(int argc, char** argv)
{
    int status = 0;
    QStringList words;
    for (int i = 1; i < argc; ++i)
        words << QString::fromLocal8Bit(argv[i]);
    if (answeredWithoutDisplay(zemlo::app::parseCommandLine(words), &status))
        return status;

    zemlo::app::ZemloApplication app(argc, argv);
    zemlo::app::setApplicationIdentity();

    // Read again without the options Qt took (-platform, -style, ...).
    const zemlo::app::CommandLine command = zemlo::app::parseCommandLine(app.arguments().mid(1));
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

    // A window of this user and these settings already runs: it takes the files.
    zemlo::app::SingleInstance instance(zemlo::app::instanceSocketPath(zemlo::settings::stateFolderPath()));
    if (instance.handOver(command.files))
        return 0;

    zemlo::app::Application windows;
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
