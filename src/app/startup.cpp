#include "app/startup.h"

#include "settings/settings_location.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QScreen>
#include <memory>

namespace zemlo::app {

void setApplicationIdentity()
{
    QApplication::setApplicationName(QString::fromLatin1(ApplicationTitle));
    qApp->setProperty("helpFile", QString::fromLatin1(HelpFileName));
    installChineseTranslations();
}

bool installChineseTranslations()
{
    // Qt's own dialogs and buttons (file choosers, 确定/取消) speak the program's language,
    // whatever the desktop's locale.
    static QTranslator* qtTexts = nullptr;
    if (qtTexts)
        return true;
    auto translator = std::make_unique<QTranslator>();
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder))
        return false;
    qtTexts = translator.release();
    qtTexts->setParent(qApp);
    QCoreApplication::installTranslator(qtTexts);
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    return true;
}

Application::Application(StartupOptions options)
{
    const QString file = options.settingsFile.isEmpty() ? settings::settingsFilePath() : options.settingsFile;
    settings_ = std::make_unique<settings::AppSettings>(file, options.homeDir);
    folderOpener_ = options.folderOpener ? std::move(options.folderOpener)
                                         : std::make_unique<settings::DesktopFolderOpener>();

    form1_ = std::make_unique<TForm1>(TForm1::Services{*settings_, *folderOpener_});
    settings_->setWriteFailureHandler(settings::AppSettings::messageBoxHandler(form1_.get()));
    // A failing step ends the start-up sequence there; the window opens all the same.
    runGuarded([this] { form1_->FormCreate(); }, options.reportError);

    form2_ = std::make_unique<TForm2>(form1_.get());
    form1_->setAboutDialog(form2_.get());

    form5_ = std::make_unique<settings::TForm5>(*settings_, form1_.get());
    form1_->setOptionsDialog(form5_.get());
    runGuarded([this] { form5_->readOptions(); }, options.reportError);
}

// Members go in reverse order: the dialogs, children of the main window, leave before it does.
Application::~Application() = default;

void Application::showMainWindow()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form1_->move(area.center() - QPoint(TForm1::ClientWidth / 2, TForm1::ClientHeight / 2));
    }
    form1_->show();
}

} // namespace zemlo::app
