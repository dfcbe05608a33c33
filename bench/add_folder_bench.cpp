// Adding a folder of many small files through the window's own command, and a two-file batch:
// files added per second, and the longest the event loop went without running a timer.
//
// usage: build/bench_add_folder [FILES]   (default 500; runs offscreen)

#include "app/main_form.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace zemlo;

namespace {

// The longest gap between two ticks of a 10 ms timer while `work` runs.
class StallMeter {
public:
    // Each tick stores the time since the previous tick, since restart() both returns that time
    // and starts it again. Ticks run only when the event loop gets a turn, so work that holds the
    // loop for 300 ms shows up as a gap of about 300.
    StallMeter()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
    }
    void start()
    {
        // The reset comes before the clock starts, so the first gap is measured from this call.
        longest_ = 0;
        clock_.start();
        timer_.start(10);
    }
    qint64 stop()
    {
        timer_.stop();
        return longest_;
    }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// An opener whose openFolder does nothing, so the run opens no folder.
struct Folder : settings::FolderOpener {
    void openFolder(const QString&) override {}
};

} // namespace

int main(int argc, char** argv)
{
    // Both variables are set before QApplication is built, because the platform is read when it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("SDL_AUDIODRIVER", "dummy");
    QApplication app(argc, argv);
    // FILES comes from the first argument, taken as given; the default is 500.
    const int count = argc > 1 ? std::atoi(argv[1]) : 500;

    // The process id keeps runs that happen at the same time in separate folders.
    const fs::path root = fs::temp_directory_path() / ("zemlo-bench-" + std::to_string(::getpid()));
    const fs::path in = root / "in";
    fs::create_directories(in);
    const fs::path first = in / "clip0000.mp4";
    // One encode makes a one-second clip with test video and sine audio, and every other file is a
    // byte copy, so 500 files cost a single ffmpeg run.
    const std::string make = "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi "
                             "-i sine=duration=1 -c:v mpeg4 -c:a aac -shortest '" + first.string() + "'";
    if (std::system(make.c_str()) != 0)
        return 1;
    // With 500 files this makes clip0001 to clip0499, and %04d keeps the names in numeric order.
    for (int i = 1; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "clip%04d.mp4", i);
        fs::copy_file(first, in / name);
    }

    // The settings file and home folder live under root, so the run leaves the user's own settings
    // alone, and everything goes at the end.
    settings::AppSettings settings(QString::fromStdString((root / "option.ini").string()),
                                   QString::fromStdString((root / "home").string()));
    Folder opener;
    app::TForm1 form(app::TForm1::Services{settings, opener});
    form.FormCreate();
    settings::TForm5 options(settings, &form);
    options.bsSkinCheckRadioBox5->setChecked(true);
    form.setOptionsDialog(&options);
    // Messages the window would show go nowhere, so nothing waits for a click.
    form.setInformationBox([](const QString&) {});
    // The dialog is never shown: AddFolder receives the input folder as if the user had chosen it.
    form.fileAdder().setDialogFunction([&](QFileDialog&) { return QStringList{QString::fromStdString(in.string())}; });

    StallMeter meter;
    QElapsedTimer clock;
    meter.start();
    clock.start();
    // The zero timer runs AddFolder inside the loop below, so the meter's ticks compete with it.
    QTimer::singleShot(0, [&] { form.AddFolder(); });
    // Events are pumped in slices of up to 5 ms until every file is listed or 600000 ms, ten
    // minutes, have passed.
    while (form.lvFiles->rowCount() < count && clock.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 addMs = clock.elapsed();
    const qint64 addStall = meter.stop();
    std::printf("add folder: %d files in %lld ms = %.0f files/s (target >= 300); longest stall %lld ms (target <= 100)\n",
                form.lvFiles->rowCount(), static_cast<long long>(addMs), form.lvFiles->rowCount() * 1000.0 / addMs,
                static_cast<long long>(addStall));

    // A two-file batch of the first two rows.
    while (form.lvFiles->rowCount() > 2) {
        // Removing the last row each time keeps the first two rows.
        form.lvFiles->selectRow(form.lvFiles->rowCount() - 1);
        form.RemoveRow();
    }
    meter.start();
    clock.restart();
    form.bsSkinButton2->click();
    // The click on bsSkinButton2 begins the batch, and the wait lasts until that button is enabled
    // again and the engine reports no work.
    while ((!form.bsSkinButton2->isEnabled() || form.engine().Working()) && clock.elapsed() < 600000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("two-file batch: %lld ms; longest stall %lld ms (target <= 100)\n",
                static_cast<long long>(clock.elapsed()), static_cast<long long>(meter.stop()));
    // This removes the clips, the settings and the home folder together.
    fs::remove_all(root);
    return 0;
}
