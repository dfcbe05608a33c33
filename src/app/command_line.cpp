/*
 * Turns the arguments into a single action plus a list of files, and gets files into the
 * conversion list. Files come either from this start or handed over by a second start, which
 * brings the window forward and waits while a batch runs. It also prints the self-check report,
 * where any check that fails makes the overall result false.
 */
#include "app/command_line.h"

#include "app/startup.h"
#include "list/path_bytes.h"
#include "run/completion_sound.h"
#include "settings/settings_location.h"
#include "settings/skin.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <SDL.h>

#include <exception>

namespace zemlo::app {

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    line.action = CommandLine::Action::Run;
    // Options are read until a bare "--", and a lone "-" always counts as a file.
    bool options = true;
    for (const QString& word : arguments) {
        if (options && word == QLatin1String("--")) {
            options = false;
        } else if (options && word.startsWith(QLatin1Char('-')) && word != QLatin1String("-")) {
            CommandLine::Action action = CommandLine::Action::Invalid;
            if (word == QLatin1String("--help") || word == QLatin1String("-h"))
                action = CommandLine::Action::Help;
            else if (word == QLatin1String("--version"))
                action = CommandLine::Action::Version;
            else if (word == QLatin1String("--self-check"))
                action = CommandLine::Action::SelfCheck;
            // An unknown option makes the whole line invalid at once.
            if (action == CommandLine::Action::Invalid)
                return {CommandLine::Action::Invalid, {}, QStringLiteral("unknown option ") + word};
            // An option must be the only word, so "a.mp4 --help" or "--help --version" gives
            // "stands alone".
            if (line.action != CommandLine::Action::Run || !line.files.isEmpty())
                return {CommandLine::Action::Invalid, {}, word + QStringLiteral(" stands alone")};
            line.action = action;
        } else {
            // Anything after an option is refused, for example "--version a.mp4".
            if (line.action != CommandLine::Action::Run)
                return {CommandLine::Action::Invalid, {}, QStringLiteral("files cannot follow an option")};
            line.files << word;
        }
    }
    // An empty argument list gives Run with no files.
    return line;
}

void addFilesFromCommandLine(Application& windows, const QStringList& files)
{
    if (files.isEmpty())
        return;
    // In the order given; a folder's files as 添加整个目录 takes them.
    QStringList absolute;
    // Each path is made absolute first, in the order given.
    for (const QString& file : files)
        absolute << list::absolutePath(file);
    windows.Form1().fileAdder().AddPaths(absolute);
}

namespace {

void addWhenIdle(Application& windows, const QStringList& files)
{
    TForm1& form = windows.Form1();
    // A disabled bsSkinMenuSpeedButton1 is taken to mean a batch runs, and the check is retried
    // every 500 ms until it is enabled. The timer belongs to the form, so it does not fire after
    // the form is gone.
    if (!form.bsSkinMenuSpeedButton1->isEnabled()) {
        // A batch runs; the files wait for its end rather than change the list under it.
        QTimer::singleShot(500, &form, [&windows, files] { addWhenIdle(windows, files); });
        return;
    }
    addFilesFromCommandLine(windows, files);
}

} // namespace

void acceptHandedOverFiles(Application& windows, const QStringList& files)
{
    TForm1& form = windows.Form1();
    // Only the minimized flag is cleared, so a maximized window stays maximized.
    form.setWindowState((form.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    form.show();
    form.raise();
    form.activateWindow();
    if (!files.isEmpty())
        addWhenIdle(windows, files);
}

bool runSelfCheck(Application& windows, QTextStream& out)
{
    bool ok = true;
    // Each line is prefixed with MISSING when its item was not found, and ok stays false once any
    // check fails.
    const auto report = [&](const char* what, bool found, const QString& text) {
        out << what << ": " << (found ? "" : "MISSING ") << text << '\n';
        ok = ok && found;
    };
    out << "settings: " << windows.settings().filePath() << (settings::runsInstalled() ? " (installed)" : " (portable)")
        << '\n';

    const QString data = settings::dataFolder();
    report("data", !data.isEmpty(), data);

    const QString sound = run::completionSoundPath();
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    // The sound counts only when SDL can load it as a WAV; the buffer is freed at once and an
    // empty path is never loaded.
    const bool soundLoads = !sound.isEmpty() && SDL_LoadWAV(sound.toUtf8().constData(), &spec, &samples, &length);
    if (soundLoads)
        SDL_FreeWAV(samples);
    report("sound", soundLoads, sound);

    // An exception from the built-in list becomes a MISSING line, and the report goes on.
    try {
        const settings::SkinList skins = settings::SkinList::builtIn();
        report("skins", skins.count() > 0,
               QString::number(skins.count()) + QStringLiteral(": ") + skins.names().join(QStringLiteral(", ")));
    } catch (const std::exception& e) {
        report("skins", false, QString::fromStdString(e.what()));
    }
    // The skin is judged in use when the application's style sheet is not empty.
    report("skin in use", !qApp->styleSheet().isEmpty(),
           QString::number(qApp->styleSheet().size()) + QStringLiteral(" characters of style sheet"));
    // The output is flushed before returning, because the caller may quit next.
    out.flush();
    return ok;
}

} // namespace zemlo::app
