/*
 * Tests IniFile reads and writes and the functions that choose where settings and data live. Reads
 * give a default ("Error" unless another is passed) for a missing file, section or key. Section
 * and key names match regardless of case and surrounding whitespace, and the file is read afresh
 * on each call. Writes create missing folders, append new sections and keys in order, and rewrite
 * only the line that changes. Every other byte stays as it was, including a byte order mark, CRLF
 * endings, comments and text that isn't UTF-8.
 */
#include "settings/ini_file.h"
#include "settings/settings_location.h"

#include "settings_test_util.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace zemlo::settings;
using namespace zemlo::test;

TEST(IniFile, MissingFileSectionOrKeyGivesTheDefault)
{
    TempDir dir;
    IniFile ini(qpath(dir.path() / "option.ini"));
    EXPECT_FALSE(ini.exists());
    EXPECT_EQ(ini.readString("Options", "After_Done"), "Error");
    // Written after the IniFile was built, yet read below, so nothing is cached at construction.
    writeAll(ini.path(), "[Options]\nAfter_Done=2\n");
    EXPECT_EQ(ini.readString("Options", "Show_Preview"), "Error");
    EXPECT_EQ(ini.readString("Other", "After_Done", "x"), "x");
    EXPECT_EQ(ini.readString("Options", "After_Done"), "2");
}

TEST(IniFile, ReadsAHandEditedFile)
{
    TempDir dir;
    const QString path = qpath(dir.path() / "option.ini");
    // Holds a byte order mark, CRLF endings, ';' and '#' comments, a section name padded with
    // spaces, a lower-case key with tabs around '=', an empty value and a line with no '='.
    writeAll(path, "\xEF\xBB\xBF; written by hand\r\n"
                   "[OutPath]\r\n"
                   "OutPath = /home/u/Zemlo视频软件/输出  \r\n"
                   "\r\n"
                   "# another comment\r\n"
                   "[ options ]\r\n"
                   ";After_Done=1\r\n"
                   "after_done\t=\t3\r\n"
                   "After_Done=1\r\n"
                   "Thread_Count=\r\n"
                   "no equals sign here\r\n");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("OutPath", "OutPath"), "/home/u/Zemlo视频软件/输出");
    // The commented ";After_Done=1" is skipped and "after_done\t=\t3" comes before "After_Done=1",
    // so 3 is returned.
    EXPECT_EQ(ini.readString("Options", "After_Done"), "3"); // the first of duplicates wins
    // A key present with nothing after '=' reads as an empty string, not as the default.
    EXPECT_EQ(ini.readString("Options", "Thread_Count"), "");
    EXPECT_EQ(ini.readString("Options", "no equals sign here"), "Error");
}

TEST(IniFile, SeesAnEditMadeBetweenTwoReads)
{
    TempDir dir;
    IniFile ini(qpath(dir.path() / "option.ini"));
    ASSERT_TRUE(ini.writeString("Skin", "SetSkin", "2"));
    EXPECT_EQ(ini.readString("Skin", "SetSkin"), "2");
    writeAll(ini.path(), "[Skin]\nSetSkin=5\n");
    // A change made behind the object's back, by direct write or by a second IniFile, shows up on
    // the next read.
    EXPECT_EQ(ini.readString("Skin", "SetSkin"), "5");
    IniFile other(ini.path());
    ASSERT_TRUE(other.writeString("Skin", "SetSkin", "6"));
    EXPECT_EQ(ini.readString("Skin", "SetSkin"), "6");
}

TEST(IniFile, WritesCreateFolderFileSectionAndKeyInOrder)
{
    TempDir dir;
    IniFile ini(qpath(dir.path() / "config" / "Zemlo" / "option.ini"));
    ASSERT_TRUE(ini.writeString("OutPath", "OutPath", "/data/视频/输出"));
    ASSERT_TRUE(ini.writeString("Skin", "SetSkin", "0"));
    ASSERT_TRUE(ini.writeString("OutPath", "Extra", "a"));
    ASSERT_TRUE(ini.writeString("Skin", "SetSkin", "3"));
    // Extra goes at the end of OutPath, before [Skin], and SetSkin is replaced in place. A new
    // file uses plain '\n' line ends.
    EXPECT_EQ(QString::fromUtf8(readAll(ini.path())),
              "[OutPath]\nOutPath=/data/视频/输出\nExtra=a\n[Skin]\nSetSkin=3\n");
}

TEST(IniFile, WriteKeepsCommentsBlankLinesLineEndsAndByteOrderMark)
{
    TempDir dir;
    const QString path = qpath(dir.path() / "option.ini");
    writeAll(path, "\xEF\xBB\xBF[Options]\r\n"
                   "Thread_Count = 4\r\n"
                   "After_Done=1\r\n"
                   "\r\n"
                   "; tail comment\r\n"
                   "[Skin]\r\n"
                   "SetSkin=1\r\n");
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString("Options", "Thread_Count", "7"));
    ASSERT_TRUE(ini.writeString("Options", "Show_Preview", "1"));
    ASSERT_TRUE(ini.writeString("SnapShot", "Dir", "/tmp/快照"));
    // "Thread_Count = 4" comes back as "Thread_Count=7" without the spaces. Show_Preview goes
    // after the section's last key, before the blank line and comment. The new [SnapShot] section
    // is appended at the end, using the file's CRLF endings.
    EXPECT_EQ(readAll(path), QByteArray("\xEF\xBB\xBF[Options]\r\n"
                                        "Thread_Count=7\r\n"
                                        "After_Done=1\r\n"
                                        "Show_Preview=1\r\n"
                                        "\r\n"
                                        "; tail comment\r\n"
                                        "[Skin]\r\n"
                                        "SetSkin=1\r\n"
                                        "[SnapShot]\r\n")
                              + QString::fromUtf8("Dir=/tmp/快照\r\n").toUtf8());
}

TEST(IniFile, WriteLeavesLinesInAnotherEncodingByteForByte)
{
    TempDir dir;
    const QString path = qpath(dir.path() / "option.ini");
    // "; 输出" in GBK, as a copy from another system might hold it: not valid UTF-8.
    const QByteArray foreign("; \xca\xe4\xb3\xf6\n[SnapShot]\nDir=/pics/\xbf\xec\xd5\xd5\n");
    writeAll(path, foreign);
    IniFile ini(path);
    ASSERT_TRUE(ini.writeString("SnapShot", "Picture", "PNG"));
    // The existing bytes stay identical and the new key is appended after Dir with a '\n' ending.
    EXPECT_EQ(readAll(path), foreign + "Picture=PNG\n");
}

TEST(IniFile, AValueCannotSmuggleInAnotherKey)
{
    TempDir dir;
    IniFile ini(qpath(dir.path() / "option.ini"));
    ASSERT_TRUE(ini.writeString("OutPath", "OutPath", "/a\n[Skin]\r\nSetSkin=9"));
    EXPECT_EQ(ini.readString("Skin", "SetSkin"), "Error");
    // Each CR and LF becomes a space: "\n" gives one and "\r\n" two, which yields "/a [Skin]
    // SetSkin=9" as one value, and no Skin section is created.
    EXPECT_EQ(ini.readString("OutPath", "OutPath"), "/a [Skin]  SetSkin=9");
}

TEST(IniFile, FailedWriteNamesTheFileAndLeavesNoFileBehind)
{
    TempDir dir;
    // A regular file where the folder should be: fails for every user, root included.
    writeAll(qpath(dir.path() / "blocker"), "x");
    IniFile ini(qpath(dir.path() / "blocker" / "option.ini"));
    QString error;
    EXPECT_FALSE(ini.writeString("Options", "After_Done", "0", &error));
    // The message names the path in native separators.
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(ini.path()))) << error.toStdString();
    // The failed write leaves no file behind.
    EXPECT_FALSE(ini.exists());
}

TEST(SettingsLocation, BesideTheExecutableWhenWritableElseInTheConfigFolder)
{
    TempDir dir;
    const QString exeDir = qpath(dir.path());
    // A writable executable folder keeps the settings beside it. A folder that doesn't exist sends
    // them to a subfolder of the config folder.
    EXPECT_EQ(settingsFilePath(exeDir, "/cfg"), exeDir + "/option.ini");
    EXPECT_EQ(settingsFilePath(exeDir + "/missing", "/cfg"), "/cfg/Zemlo/option.ini");
    EXPECT_EQ(defaultOutputFolder("/home/u"), "/home/u/Zemlo视频软件/输出");
    EXPECT_EQ(defaultSnapshotFolder("/home/u"), "/home/u/Zemlo视频软件/快照");
}

// An executable in <prefix>/bin beside <prefix>/share/zemlo is installed: its data comes from the
// prefix and its settings from the config folder, however writable bin is (root's /usr/bin, a
// user's ~/.local/bin). Any other copy is portable and finds the build folder's data.
TEST(SettingsLocation, InstalledProgramFindsItsDataInThePrefixAndKeepsNoSettingsInBin)
{
    TempDir dir;
    const QString prefix = qpath(dir.path() / "prefix");
    const QString portable = qpath(dir.path() / "portable");
    // A bin folder with share/zemlo/sounds beside it is what makes the prefix count as installed.
    ASSERT_TRUE(QDir().mkpath(prefix + "/bin") && QDir().mkpath(prefix + "/share/zemlo/sounds"));
    ASSERT_TRUE(QDir().mkpath(portable));
    const QString buildData = QStringLiteral(ZEMLO_BINARY_DIR "/data/zemlo");
    const QString testsFolder = QStringLiteral(ZEMLO_BINARY_DIR "/tests");

    struct Case {
        QString exeDir;
        bool installed;
        QString data;
        QString settings;
    };
    const Case cases[] = {
        {prefix + "/bin", true, prefix + "/share/zemlo", "/cfg/Zemlo/option.ini"},
        {prefix + "/bin/", true, prefix + "/share/zemlo", "/cfg/Zemlo/option.ini"},
        {portable, false, buildData, portable + "/option.ini"},
        {prefix, false, buildData, prefix + "/option.ini"},
        // The build folder's programs, these tests among them, are not installed.
        {QStringLiteral(ZEMLO_BINARY_DIR), false, buildData, QStringLiteral(ZEMLO_BINARY_DIR "/option.ini")},
        {testsFolder, false, buildData, testsFolder + "/option.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exeDir.toStdString());
        EXPECT_EQ(runsInstalled(c.exeDir), c.installed);
        EXPECT_EQ(dataFolder(c.exeDir), c.data);
        EXPECT_EQ(settingsFilePath(c.exeDir, "/cfg"), c.settings);
    }
    // The build folder's own copy holds what the program plays.
    EXPECT_TRUE(QFileInfo(buildData + "/sounds/ring001.wav").isFile());
}
