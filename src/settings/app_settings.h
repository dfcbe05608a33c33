#pragma once
// Every key of option.ini with its read-and-repair rule. Each call reads or writes one key straight
// from the file; nothing is cached. A missing key, an empty value, "Error" or a value outside the
// key's range reads as the key's default, which is written back at once.
//
// When the file cannot be written, the value in force is still returned (so the program runs on
// defaults) and the write-failure handler is told once; it is told again only after a write has
// succeeded in between.

#include "jobs/run_options.h"
#include "settings/ini_file.h"

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace zemlo::settings {

// Stored values of After_Done and Thread_Priority.
using AfterDone = jobs::AfterDone;
enum class ThreadPriority { Idle = 0, Lowest = 1, Lower = 2, Normal = 3 };

namespace keys {
inline constexpr const char* Options = "Options";
inline constexpr const char* ThreadCount = "Thread_Count";
inline constexpr const char* AfterDone = "After_Done";
inline constexpr const char* ShowPreview = "Show_Preview";
inline constexpr const char* ThreadPriority = "Thread_Priority";
inline constexpr const char* OverwriteFile = "Overwrite_File";
inline constexpr const char* KeepMetadata = "Keep_Metadata";
inline constexpr const char* KeepAllStreams = "Keep_All_Streams";
inline constexpr const char* HardwareEncode = "Hardware_Encode"; // "1": encode on the VAAPI device
inline constexpr const char* OutPath = "OutPath"; // section and key
inline constexpr const char* SnapShot = "SnapShot";
inline constexpr const char* SnapshotDir = "Dir";
inline constexpr const char* SnapshotPicture = "Picture";
inline constexpr const char* Skin = "Skin";
inline constexpr const char* SetSkin = "SetSkin";
inline constexpr const char* IncludeSubfolders = "Include_Subfolders"; // in Options
inline constexpr const char* AutoStart = "Auto_Start";                  // in Options
inline constexpr const char* WatchFolders = "WatchFolders"; // section: Count, Folder1, Folder2, ...
inline constexpr const char* KeepTree = "Keep_Tree";                    // in Options
inline constexpr const char* NamePattern = "Name_Pattern";              // in Options
} // namespace keys

class AppSettings {
public:
    using WriteFailureHandler = std::function<void(const QString& message)>;

    // `homeDir` roots the default folders; empty means the user's home folder.
    explicit AppSettings(QString filePath, QString homeDir = QString());

    void setWriteFailureHandler(WriteFailureHandler handler) { onWriteFailure_ = std::move(handler); }
    // A handler that shows the message in a "提示" box over `parent`.
    static WriteFailureHandler messageBoxHandler(QWidget* parent);

    const QString& filePath() const { return ini_.path(); }
    bool fileExists() const { return ini_.exists(); }
    QString defaultOutputFolder() const;
    QString defaultSnapshotFolder() const;

    // Plain access: "Error" for a missing key. write() reports failures through the handler.
    QString read(const QString& section, const QString& key) const;
    bool write(const QString& section, const QString& key, const QString& value);

    // The stored value when `usable` accepts it (missing, empty and "Error" never are); otherwise
    // `fallback`, written back at once.
    QString readRepaired(const QString& section, const QString& key, const QString& fallback,
                         const std::function<bool(const QString&)>& usable = {});

    // Options. Thread_Count is checked for presence only; its stored value is never loaded.
    QString readThreadCount();
    AfterDone readAfterDone();
    ThreadPriority readThreadPriority();
    bool readOverwriteFile(); // true: "0", overwrite an existing output file
    bool readShowPreview();
    bool writeThreadCount(int count);
    bool writeAfterDone(AfterDone value);
    bool writeShowPreview(bool on);
    bool writeThreadPriority(ThreadPriority value);
    bool writeOverwriteFile(bool overwrite);
    // 添加整个目录 also takes the files of the folder's subfolders; off unless the key holds "1".
    // Written only when the user changes it.
    bool readIncludeSubfolders();
    bool writeIncludeSubfolders(bool on);
    // 保持文件夹结构: off unless the key holds "1". 输出文件名: the name pattern, empty when
    // missing. Both written only when the user changes them.
    bool readKeepTree() const;
    bool writeKeepTree(bool on);
    QString readNamePattern() const;
    bool writeNamePattern(const QString& pattern);
    // Keep_Metadata ("1" on, the default) and Keep_All_Streams ("0" off, the default) came later
    // than the other options: a file without them reads as the defaults and is left as it is, so
    // that a first start still writes the file it always wrote. They are stored on "确定".
    bool readKeepMetadata() const;
    bool readKeepAllStreams() const;
    bool writeKeepMetadata(bool on);
    bool writeKeepAllStreams(bool on);
    // Off unless the key holds "1"; an absent key stays absent until the dialog writes it.
    bool readHardwareEncode() const;
    bool writeHardwareEncode(bool on);

    // Files that join the list from a watched folder start at once; off unless the key holds "1".
    bool readAutoStart() const;
    bool writeAutoStart(bool on);
    // The folders 监视文件夹… watches, in the order added.
    QStringList readWatchFolders() const;
    bool writeWatchFolders(const QStringList& folders);

    // OutPath: the stored folder, or an empty string when it is missing, empty or "Error".
    QString readOutPath() const;
    bool writeOutPath(const QString& folder);

    // SnapShot/Dir: the folder to use; a missing value stores the default. The folder is created
    // with its parents when it does not exist (a failure to create it is not an error here).
    QString resolveSnapshotFolder();
    bool writeSnapshotDir(const QString& folder);
    // SnapShot/Picture: "BMP", "JPG", "GIF" or "PNG"; anything else stores and gives "BMP".
    QString resolvePictureType();
    bool writePictureType(const QString& type);

    // Skin/SetSkin as stored; missing, empty or "Error" stores and gives "0". Whether the text is a
    // usable index is the skin code's decision.
    QString readSetSkin();
    bool writeSetSkin(int index);

private:
    IniFile ini_;
    QString home_;
    WriteFailureHandler onWriteFailure_;
    bool failureReported_ = false;
};

} // namespace zemlo::settings
