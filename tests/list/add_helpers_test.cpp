// The open-dialog filter list and the file listing of a folder.

#include "list/folder_files.h"
#include "list/path_bytes.h"
#include "list/open_dialog_filter.h"
#include "support/fixtures.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace zemlo::list {
namespace {

namespace fs = std::filesystem;

// The path's bytes are read as UTF-8, so this helper only suits names that are valid UTF-8.
QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Creates an empty file, or truncates an existing one. A failed open stops only this helper, not
// the calling test.
void touch(const fs::path& path)
{
    QFile file(q(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(OpenDialogFilter, HoldsTheFortyTwoEntriesInOrderAsQtFilters)
{
    // The text is a run of label|pattern pairs, each of which ends in "|".
    const QString text = openDialogFilterText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("所有文件格式 (*.*)|*.*|支持的视频/音频文件格式|*.AVI;")));
    // The second entry continues across its two pieces without a break.
    EXPECT_TRUE(text.contains(QStringLiteral("*.CDA;*.SWF;*.FLAC;*.M4A;")));
    EXPECT_TRUE(text.contains(QStringLiteral("Flac无损压缩音频格式\u3000(*.flac)|*.flac|")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("AIFF音频编码格式(*.aif; *.aiff)|*.aif; *.aiff|")));

    // Each label|pattern pair becomes one Qt filter, "label (patterns)", with the patterns joined
    // by spaces.
    const QStringList filters = qtNameFilters(text);
    ASSERT_EQ(filters.size(), 42);
    // The label is kept as written, even when it already has parentheses of its own, and the
    // patterns follow in a new pair; "*.*" becomes "*".
    const struct {
        int index;
        const char* filter;
    } cases[] = {
        {0, "所有文件格式 (*.*) (*)"},
        {4, "AVI文件 (*.avi) (*.avi)"},
        {26, "微软数字视频格式( *.dvr-ms) (*.dvr-ms)"},
        {41, "AIFF音频编码格式(*.aif; *.aiff) (*.aif *.aiff)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(filters[c.index].toStdString(), c.filter) << c.index;
    // Qt reads the patterns from the last parentheses, separated by spaces.
    const QRegularExpression qtForm(QStringLiteral("^.*\\(([^()]*)\\)$"));
    // Every filter must end in parentheses whose content has no semicolon, since Qt would read a
    // semicolon as part of a pattern.
    for (const QString& filter : filters) {
        const auto match = qtForm.match(filter);
        ASSERT_TRUE(match.hasMatch()) << filter.toStdString();
        EXPECT_FALSE(match.captured(1).contains(QLatin1Char(';'))) << filter.toStdString();
    }
    EXPECT_TRUE(filters[1].contains(QStringLiteral("*.m4v *.3g2")));
    // A pattern that appears twice in the source text occurs once in the Qt filter.
    EXPECT_EQ(filters[1].count(QStringLiteral("*.m4v ")), 1); // listed twice, offered once
}

TEST(GetFilenames, ListsTheFilesOfOneFolderOnly)
{
    test::TempDir dir;
    const fs::path folder = dir.path() / "media";
    // A folder whose name looks like a video file must not be listed among the files.
    fs::create_directories(folder / "sub.avi");
    touch(folder / "a.mp4");
    touch(folder / ".hidden.avi");
    touch(folder / "noext");
    touch(folder / "sub.avi" / "deep.mp4");
    // A FIFO and a symlink whose target is missing are left out; a symlink to a real file is
    // listed.
    ASSERT_EQ(::mkfifo((folder / "pipe.mp4").c_str(), 0600), 0); // would block a prober
    fs::create_symlink(folder / "gone.mp4", folder / "broken.mp4");
    fs::create_symlink(folder / "a.mp4", folder / "link.mp4");

    // A folder given with or without a trailing slash yields the same paths, each with exactly one
    // slash before the name.
    for (const QString& given : {q(folder), q(folder) + QLatin1Char('/')}) {
        // "*.*" also matches "noext", so the pattern does not require a dot; hidden files are
        // included.
        const auto paths = GetFilenames(given, QStringLiteral("*.*"));
        ASSERT_TRUE(paths.has_value());
        QStringList sorted = *paths;
        sorted.sort();
        const QString prefix = q(folder) + QLatin1Char('/');
        EXPECT_EQ(sorted, (QStringList{prefix + ".hidden.avi", prefix + "a.mp4", prefix + "link.mp4",
                                       prefix + "noext"}))
            << given.toStdString();
    }
    // With "*.avi", only the hidden file matches; the "sub.avi" folder stays out.
    EXPECT_EQ(GetFilenames(q(folder), QStringLiteral("*.avi")).value(),
              QStringList{q(folder) + QStringLiteral("/.hidden.avi")});
    // A missing path, and a path that names a file, give no value at all rather than an empty
    // list.
    EXPECT_FALSE(GetFilenames(q(dir.path() / "missing"), QStringLiteral("*.*")).has_value());
    EXPECT_FALSE(GetFilenames(q(folder / "a.mp4"), QStringLiteral("*.*")).has_value());
}

TEST(SortNaturally, CountsDigitRunsAsNumbersAndIgnoresCase)
{
    // The order comes from the file name, not the folder: /z/clip031 comes before /a/clip058
    // because 31 < 58. Leading zeros do not count, letter case is ignored, and the two clip2
    // entries are told apart by their folders.
    QStringList paths{"/b/clip10.mp4", "/a/clip2.mp4", "/a/Clip1.mp4", "/z/clip031.mp4", "/a/clip132.mp4",
                      "/a/clip058.mp4", "/b/clip2.mp4", "/a/intro.mp4"};
    sortNaturally(paths);
    EXPECT_EQ(paths, QStringList({"/a/Clip1.mp4", "/a/clip2.mp4", "/b/clip2.mp4", "/b/clip10.mp4", "/z/clip031.mp4",
                                  "/a/clip058.mp4", "/a/clip132.mp4", "/a/intro.mp4"}));
}

TEST(FolderFiles, SubfoldersFollowTheFolderOwnFilesInNaturalOrderWithoutLoops)
{
    test::TempDir dir;
    const fs::path top = dir.path() / "top";
    // The ".cache" folder is hidden, so recursion must skip it and its file.
    for (const char* name : {"b10.mp4", "b2.mp4", "s2/x.mp4", "s10/y.mp4", "s2/deeper/z1.mp4", ".cache/t.mp4"}) {
        fs::create_directories((top / name).parent_path());
        touch(top / name);
    }
    // The listing must not follow this link back into "top", or the walk would never end.
    fs::create_directory_symlink(top, top / "s2" / "back"); // a loop when followed
    const QString t = q(top);

    // Without recursion, only the folder's own files come back, with b2 before b10.
    EXPECT_EQ(folderFiles(t, false), (QStringList{t + "/b2.mp4", t + "/b10.mp4"}));
    // The folder's own files come first, then each subfolder in natural order (s2 before s10),
    // with a subfolder's own files before its deeper ones.
    EXPECT_EQ(folderFiles(t, true), (QStringList{t + "/b2.mp4", t + "/b10.mp4", t + "/s2/x.mp4", t + "/s2/deeper/z1.mp4",
                                                 t + "/s10/y.mp4"}));
    // A missing folder gives an empty list.
    EXPECT_TRUE(folderFiles(q(dir.path() / "missing"), true).isEmpty());
}

// Names that are not UTF-8, of files and of folders, come out as names that reach those files.
TEST(FolderFiles, NamesThatAreNotUtf8AreListedByTheirBytes)
{
    test::TempDir dir;
    const std::string top = (dir.path() / "top").string();
    // The names here contain bytes that are not UTF-8, so they are built as raw std::string bytes.
    const std::string sub = top + "/s\xff";
    fs::create_directories(fs::path(sub));
    // Not touch(): QFile cannot spell these names.
    std::ofstream(top + "/caf\xe9.mp4").put('x');
    std::ofstream(sub + "/v\xfe.mp4").put('x');

    // Only the top folder goes through q(); every name below it must come from folderFiles as a
    // QString that still maps back to its bytes.
    const QStringList files = folderFiles(q(fs::path(top)), true);
    ASSERT_EQ(files.size(), 2) << files.join(' ').toStdString();
    // pathBytes must return exactly the bytes on disk. The top folder's own file comes before the
    // one in its subfolder.
    EXPECT_EQ(pathBytes(files[0]), QByteArray::fromStdString(top + "/caf\xe9.mp4"));
    EXPECT_EQ(pathBytes(files[1]), QByteArray::fromStdString(sub + "/v\xfe.mp4"));
    // pathIsFile must find each listed file on disk from its QString alone.
    for (const QString& file : files)
        EXPECT_TRUE(pathIsFile(file)) << pathBytes(file).toStdString();
}

} // namespace
} // namespace zemlo::list
