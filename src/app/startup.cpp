#include "app/startup.h"

#include "app/saved_list.h"
#include "media/hardware_encoding.h"
#include "run/log_book.h"
#include "settings/settings_location.h"
#include "settings/state_location.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QScreen>
#include <memory>

namespace zemlo::app {

QString hardwareAbsenceText(media::HardwareAbsence absence)
{
    switch (absence) {
    case media::HardwareAbsence::None: return {};
    case media::HardwareAbsence::NoRenderNode:
        return QStringLiteral("没有找到可用的显卡渲染设备（/dev/dri/renderD*），不能使用硬件编码");
    case media::HardwareAbsence::NoEncoder:
        return QStringLiteral("FFmpeg中没有VAAPI的H.264/H.265编码器，不能使用硬件编码");
    case media::HardwareAbsence::NoDevice:
        return QStringLiteral("没有找到可用的NVENC或QSV设备，不能使用硬件编码");
    }
    return {};
}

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
    stateDir_ = !options.stateDir.isEmpty()       ? options.stateDir
                : !options.settingsFile.isEmpty() ? QFileInfo(options.settingsFile).absolutePath()
                                                  : settings::stateFolderPath();
    form1_->logBook().setFile(QDir(stateDir_).filePath(QString::fromLatin1(run::LogFileName)));
    settings_->setWriteFailureHandler(settings::AppSettings::messageBoxHandler(form1_.get()));
    // A failing step ends the start-up sequence there; the window opens all the same.
    runGuarded([this] { form1_->FormCreate(); }, options.reportError);

    form2_ = std::make_unique<TForm2>(form1_.get());
    form1_->setAboutDialog(form2_.get());

    form5_ = std::make_unique<settings::TForm5>(*settings_, form1_.get());
    form1_->setOptionsDialog(form5_.get());
    // VAAPI first, as zemlo-cli's --hardware auto tries; the reason shown is VAAPI's, the usual one.
    media::HardwareEncoding hardware = media::detectVaapi();
    for (const media::HardwareApi api : {media::HardwareApi::Nvenc, media::HardwareApi::Qsv}) {
        if (hardware.available())
            break;
        if (const media::HardwareEncoding other = media::detectDeviceApi(api); other.available())
            hardware = other;
    }
    form5_->setHardwareEncoding(QString::fromStdString(hardware.device), hardwareAbsenceText(hardware.absence));
    runGuarded([this] { form5_->readOptions(); }, options.reportError);

    // The last run's list comes back once the output folder and the options are known.
    listStore_ = std::make_unique<list::ListStore>(QDir(stateDir_).filePath(QString::fromLatin1(list::SavedListFileName)));
    runGuarded([this] { restoreMessage_ = restoreSavedList(*form1_, *listStore_); }, options.reportError);
    listAutoSave_ = std::make_unique<list::ListAutoSave>(form1_->jobs(), *listStore_);
    QObject::connect(listAutoSave_.get(), &list::ListAutoSave::saveFailed, form1_.get(), [this](const QString& error) {
        form1_->mmoLog->appendPlainText(QStringLiteral("***Cannot save the list to %1: %2").arg(listStore_->path(), error));
    });
    if (qApp)
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, listAutoSave_.get(), &list::ListAutoSave::flush);

    desktopBus_ = std::make_unique<run::QtDesktopBus>();
    desktopSession_ = std::make_unique<run::DesktopSession>(
        *desktopBus_, [form = form1_.get()](const QString& line) { form->mmoLog->appendPlainText(line); });
    form1_->setDesktopSession(desktopSession_.get());
}

// Members go in reverse order: the list is saved and the session let go before the window goes;
// the dialogs, children of the main window, leave before it does.
Application::~Application()
{
    form1_->setDesktopSession(nullptr);
}

void Application::endOnSignal()
{
    form1_->close();
    listAutoSave_->flush();
}

void Application::showMainWindow()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        form1_->move(area.center() - QPoint(TForm1::ClientWidth / 2, TForm1::ClientHeight / 2));
    }
    form1_->show();
    if (!restoreMessage_.isEmpty()) {
        // Not modal: the list is there to look at while reading which files are missing.
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("提示"), restoreMessage_, QMessageBox::Ok,
                                    form1_.get());
        box->setObjectName(QStringLiteral("restoreMessageBox"));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

} // namespace zemlo::app
