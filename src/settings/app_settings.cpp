/*
 * Reads and writes the program's options as text under a section and key in an ini file, through
 * ini_. A key that is absent, empty or holds "Error" counts as missing, since "Error" is passed to
 * every read as the default. Some readers repair a missing or unusable value by writing a fallback
 * back to the file; the others take their default without writing anything. Write failures go to
 * onWriteFailure_, once until a write succeeds again.
 */
#include "settings/app_settings.h"

#include "settings/settings_location.h"

#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

namespace zemlo::settings {

namespace {

const QString kMissing = QStringLiteral("Error");

bool isMissing(const QString& value)
{
    return value.isEmpty() || value == kMissing;
}

// One of the decimal texts "0" .. "last".
bool isDigitUpTo(const QString& value, char last)
{
    // Exactly one character from '0' to `last`: with last '3', "2" passes, while "4", "03" and ""
    // fail.
    return value.size() == 1 && value[0] >= QLatin1Char('0') && value[0] <= QLatin1Char(last);
}

QString s(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

AppSettings::AppSettings(QString filePath, QString homeDir)
    : ini_(std::move(filePath))
    , home_(std::move(homeDir))
{
}

AppSettings::WriteFailureHandler AppSettings::messageBoxHandler(QWidget* parent)
{
    // Held through a QPointer, so once the parent widget is gone the box still appears, only
    // without a parent.
    QPointer<QWidget> owner(parent);
    return [owner](const QString& message) {
        QMessageBox::information(owner, QStringLiteral("提示"), message, QMessageBox::Ok);
    };
}

QString AppSettings::defaultOutputFolder() const
{
    return settings::defaultOutputFolder(home_);
}

QString AppSettings::defaultSnapshotFolder() const
{
    return settings::defaultSnapshotFolder(home_);
}

QString AppSettings::read(const QString& section, const QString& key) const
{
    return ini_.readString(section, key, kMissing);
}

// Reports only the first failure of a run of failures; a successful write clears the flag, so the
// next failure after it is reported again. Returns false on every failure, whether reported or
// not.
bool AppSettings::write(const QString& section, const QString& key, const QString& value)
{
    QString error;
    if (ini_.writeString(section, key, value, &error)) {
        failureReported_ = false;
        return true;
    }
    if (!failureReported_) {
        failureReported_ = true;
        if (onWriteFailure_)
            onWriteFailure_(error + QStringLiteral("\n设置将无法保存，程序使用默认设置继续运行。"));
    }
    return false;
}

// Reads and repairs: a missing value, or one that usable rejects, is replaced in the file by
// fallback, and fallback is returned. Example: an AfterDone of "7" fails the digit check, so "0"
// is written and returned. Without usable, only a missing value is repaired.
QString AppSettings::readRepaired(const QString& section, const QString& key, const QString& fallback,
                                  const std::function<bool(const QString&)>& usable)
{
    const QString value = read(section, key);
    if (!isMissing(value) && (!usable || usable(value)))
        return value;
    write(section, key, fallback);
    return fallback;
}

QString AppSettings::readThreadCount()
{
    // No check beyond being present: any stored text, numeric or not, is returned as it is.
    return readRepaired(s(keys::Options), s(keys::ThreadCount), QStringLiteral("0"));
}

AfterDone AppSettings::readAfterDone()
{
    const QString value = readRepaired(s(keys::Options), s(keys::AfterDone), QStringLiteral("0"),
                                       [](const QString& v) { return isDigitUpTo(v, '3'); });
    // The digit check limits the value to 0..3 before the cast.
    return static_cast<AfterDone>(value.toInt());
}

ThreadPriority AppSettings::readThreadPriority()
{
    const QString value = readRepaired(s(keys::Options), s(keys::ThreadPriority), QStringLiteral("3"),
                                       [](const QString& v) { return isDigitUpTo(v, '3'); });
    return static_cast<ThreadPriority>(value.toInt());
}

bool AppSettings::readOverwriteFile()
{
    // The stored sense is inverted: "0" means overwrite, and the default "1" means keep existing
    // files; writeOverwriteFile writes it the same way round.
    return readRepaired(s(keys::Options), s(keys::OverwriteFile), QStringLiteral("1"),
                        [](const QString& v) { return isDigitUpTo(v, '1'); })
           == QLatin1String("0");
}

bool AppSettings::readShowPreview()
{
    return readRepaired(s(keys::Options), s(keys::ShowPreview), QStringLiteral("0"),
                        [](const QString& v) { return isDigitUpTo(v, '1'); })
           == QLatin1String("1");
}

bool AppSettings::writeThreadCount(int count)
{
    return write(s(keys::Options), s(keys::ThreadCount), QString::number(count));
}

bool AppSettings::writeAfterDone(AfterDone value)
{
    return write(s(keys::Options), s(keys::AfterDone), QString::number(static_cast<int>(value)));
}

bool AppSettings::writeShowPreview(bool on)
{
    return write(s(keys::Options), s(keys::ShowPreview), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool AppSettings::readIncludeSubfolders()
{
    // Not repaired: a missing key stays missing, so the file of a first start is as it always was.
    return read(s(keys::Options), s(keys::IncludeSubfolders)) == QLatin1String("1");
}

bool AppSettings::writeIncludeSubfolders(bool on)
{
    return write(s(keys::Options), s(keys::IncludeSubfolders), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool AppSettings::readKeepTree() const
{
    // Any value but "1", a missing one included, reads as false, and nothing is written back.
    return read(s(keys::Options), s(keys::KeepTree)) == QLatin1String("1");
}

bool AppSettings::writeKeepTree(bool on)
{
    return write(s(keys::Options), s(keys::KeepTree), on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString AppSettings::readNamePattern() const
{
    const QString pattern = read(s(keys::Options), s(keys::NamePattern));
    // Only the missing-marker text is turned into empty here; an empty stored pattern comes back
    // empty anyway.
    return pattern == QLatin1String("Error") ? QString() : pattern;
}

bool AppSettings::writeNamePattern(const QString& pattern)
{
    return write(s(keys::Options), s(keys::NamePattern), pattern);
}

bool AppSettings::readHardwareEncode() const
{
    return read(s(keys::Options), s(keys::HardwareEncode)) == QLatin1String("1");
}

bool AppSettings::writeHardwareEncode(bool on)
{
    return write(s(keys::Options), s(keys::HardwareEncode), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool AppSettings::writeThreadPriority(ThreadPriority value)
{
    return write(s(keys::Options), s(keys::ThreadPriority), QString::number(static_cast<int>(value)));
}

bool AppSettings::writeOverwriteFile(bool overwrite)
{
    return write(s(keys::Options), s(keys::OverwriteFile), overwrite ? QStringLiteral("0") : QStringLiteral("1"));
}

bool AppSettings::readKeepMetadata() const
{
    // Only a stored "0" turns this off; a missing key reads as on.
    return read(s(keys::Options), s(keys::KeepMetadata)) != QLatin1String("0");
}

bool AppSettings::readKeepAllStreams() const
{
    return read(s(keys::Options), s(keys::KeepAllStreams)) == QLatin1String("1");
}

bool AppSettings::writeKeepMetadata(bool on)
{
    return write(s(keys::Options), s(keys::KeepMetadata), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool AppSettings::writeKeepAllStreams(bool on)
{
    return write(s(keys::Options), s(keys::KeepAllStreams), on ? QStringLiteral("1") : QStringLiteral("0"));
}

bool AppSettings::readAutoStart() const
{
    return read(s(keys::Options), s(keys::AutoStart)) == QLatin1String("1");
}

bool AppSettings::writeAutoStart(bool on)
{
    return write(s(keys::Options), s(keys::AutoStart), on ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList AppSettings::readWatchFolders() const
{
    QStringList folders;
    bool ok = false;
    // A Count that is not a number, a missing one included, gives no folders, and at most 100
    // Folder keys are read. Example: Count 3 with Folder2 empty gives Folder1 and Folder3; a
    // repeat of an earlier folder is dropped.
    const int count = read(s(keys::WatchFolders), QStringLiteral("Count")).toInt(&ok);
    for (int i = 1; ok && i <= count && i <= 100; ++i) {
        const QString folder = read(s(keys::WatchFolders), QStringLiteral("Folder%1").arg(i));
        if (!isMissing(folder) && !folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

bool AppSettings::writeWatchFolders(const QStringList& folders)
{
    bool ok = false;
    const int before = read(s(keys::WatchFolders), QStringLiteral("Count")).toInt(&ok);
    // Count is written last, so if a folder write fails part way, the file still holds the old
    // Count.
    for (int i = 0; i < folders.size(); ++i) {
        if (!write(s(keys::WatchFolders), QStringLiteral("Folder%1").arg(i + 1), folders[i]))
            return false;
    }
    // A removed folder's key is emptied, so that no later count brings it back.
    for (int i = static_cast<int>(folders.size()) + 1; ok && i <= before && i <= 100; ++i) {
        if (!write(s(keys::WatchFolders), QStringLiteral("Folder%1").arg(i), QString()))
            return false;
    }
    // The next read trusts only this count. Example: writing three folders over five leaves Count
    // 3, with Folder4 and Folder5 emptied.
    return write(s(keys::WatchFolders), QStringLiteral("Count"), QString::number(folders.size()));
}

QString AppSettings::readOutPath() const
{
    // The section and the key share the same name here.
    const QString value = read(s(keys::OutPath), s(keys::OutPath));
    return isMissing(value) ? QString() : value;
}

bool AppSettings::writeOutPath(const QString& folder)
{
    return write(s(keys::OutPath), s(keys::OutPath), folder);
}

QString AppSettings::resolveSnapshotFolder()
{
    // With no settings file yet, nothing is read, so the default folder is taken and recorded. The
    // folder is made in either branch, whether or not it exists already.
    QString folder = fileExists() ? read(s(keys::SnapShot), s(keys::SnapshotDir)) : QString();
    if (isMissing(folder)) {
        folder = defaultSnapshotFolder();
        QDir().mkpath(folder);
        write(s(keys::SnapShot), s(keys::SnapshotDir), folder);
        return folder;
    }
    QDir().mkpath(folder);
    return folder;
}

bool AppSettings::writeSnapshotDir(const QString& folder)
{
    return write(s(keys::SnapShot), s(keys::SnapshotDir), folder);
}

QString AppSettings::resolvePictureType()
{
    static const QStringList types{QStringLiteral("BMP"), QStringLiteral("JPG"), QStringLiteral("GIF"),
                                   QStringLiteral("PNG")};
    // Only these four upper-case names pass; contains compares case-sensitively, so a stored "png"
    // is replaced by "BMP" in the file.
    return readRepaired(s(keys::SnapShot), s(keys::SnapshotPicture), QStringLiteral("BMP"),
                        [](const QString& v) { return types.contains(v); });
}

bool AppSettings::writePictureType(const QString& type)
{
    return write(s(keys::SnapShot), s(keys::SnapshotPicture), type);
}

QString AppSettings::readSetSkin()
{
    // Repaired only when missing; any other text, numeric or not, is returned as it is.
    return readRepaired(s(keys::Skin), s(keys::SetSkin), QStringLiteral("0"));
}

bool AppSettings::writeSetSkin(int index)
{
    return write(s(keys::Skin), s(keys::SetSkin), QString::number(index));
}

} // namespace zemlo::settings
