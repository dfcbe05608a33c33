/*
 * Tests the settings layer over option.ini. Each typed reader must turn a missing, empty, "Error"
 * or out-of-range stored value into its fallback and write that fallback back, while a usable
 * value is returned as is and the file is left byte-for-byte alone. Further tests check the text
 * each writer stores and the snapshot folder's fallback and creation. They also check that failed
 * writes reach the failure handler once, and again only after a write has worked in between.
 */
#include "settings/app_settings.h"

#include "settings_test_util.h"
#include "support/fixtures.h"

#include <QDir>
#include <functional>
#include <gtest/gtest.h>

using namespace zemlo::settings;
using namespace zemlo::test;

namespace {

// One row per key: where it lives, how to read it back as text, the fallback, and stored values
// the reader must accept or repair.
struct KeyRule {
    const char* section;
    const char* key;
    std::function<QString(AppSettings&)> read; // the key's reader, as text
    const char* fallback;
    std::vector<const char*> usable;
    // "Error" is what a read gives for an absent key, as the IniFile tests show, so it is always
    // treated as unusable.
    std::vector<const char*> unusable; // besides missing, empty and "Error"
};

// Enum readers are turned into their integer text so they compare with what is stored.
QString text(AfterDone v) { return QString::number(int(v)); }
QString text(ThreadPriority v) { return QString::number(int(v)); }

std::vector<KeyRule> rules()
{
    // After_Done rejects "00" and " 4", and Picture rejects "png", so usable values must match
    // exactly, digits and case alike. Overwrite_File is inverted: a true reading stores "0".
    return {
        {"Options", "Thread_Count", [](AppSettings& s) { return s.readThreadCount(); }, "0", {"0", "5", "19"}, {}},
        {"Options", "After_Done", [](AppSettings& s) { return text(s.readAfterDone()); }, "0",
         {"0", "1", "2", "3"}, {"7", "-1", "yes", "00", " 4"}},
        {"Options", "Thread_Priority", [](AppSettings& s) { return text(s.readThreadPriority()); }, "3",
         {"0", "1", "2", "3"}, {"4", "-1", "normal"}},
        {"Options", "Overwrite_File", [](AppSettings& s) { return s.readOverwriteFile() ? "0" : "1"; }, "1",
         {"0", "1"}, {"2", "True"}},
        {"Options", "Show_Preview", [](AppSettings& s) { return s.readShowPreview() ? "1" : "0"; }, "0",
         {"0", "1"}, {"yes", "2"}},
        {"SnapShot", "Picture", [](AppSettings& s) { return s.resolvePictureType(); }, "BMP",
         {"BMP", "JPG", "GIF", "PNG"}, {"png", "bmp", "TIFF"}},
        {"Skin", "SetSkin", [](AppSettings& s) { return s.readSetSkin(); }, "0", {"0", "7"}, {}},
    };
}

} // namespace

TEST(AppSettings, EachKeyRepairsMissingEmptyErrorAndOutOfRangeValues)
{
    for (const KeyRule& rule : rules()) {
        std::vector<std::optional<QString>> bad{std::nullopt, QString(""), QString("Error")};
        for (const char* v : rule.unusable)
            bad.emplace_back(QString::fromUtf8(v));
        for (const auto& stored : bad) {
            TempDir dir;
            const QString path = qpath(dir.path() / "option.ini");
            // The file always exists with an unrelated section, so the nullopt case tests a
            // missing key rather than a missing file. When a value is given, the file is
            // overwritten with just that key.
            writeAll(path, QByteArray("[Other]\nKey=1\n"));
            if (stored)
                writeAll(path, QString("[%1]\n%2=%3\n").arg(rule.section, rule.key, *stored).toUtf8());
            AppSettings settings(path, qpath(dir.path()));
            const std::string what = std::string(rule.key) + " stored as "
                                     + (stored ? '"' + stored->toStdString() + '"' : "missing");
            EXPECT_EQ(rule.read(settings), rule.fallback) << what;
            // The raw read shows that the fallback was written back into the file, not just
            // returned.
            EXPECT_EQ(settings.read(rule.section, rule.key), rule.fallback) << what << " is written back";
        }
        for (const char* good : rule.usable) {
            TempDir dir;
            const QString path = qpath(dir.path() / "option.ini");
            writeAll(path, QString("[%1]\n%2=%3\n").arg(rule.section, rule.key, good).toUtf8());
            AppSettings settings(path, qpath(dir.path()));
            EXPECT_EQ(rule.read(settings), good) << rule.key;
            // Compared as bytes: reading a good value must not rewrite or reformat the file.
            EXPECT_EQ(readAll(path), QString("[%1]\n%2=%3\n").arg(rule.section, rule.key, good).toUtf8())
                << rule.key << ": a usable value leaves the file alone";
        }
    }
}

TEST(AppSettings, OptionWritesStoreTheValuesTheReadersExpect)
{
    TempDir dir;
    AppSettings settings(qpath(dir.path() / "option.ini"), qpath(dir.path()));
    ASSERT_TRUE(settings.writeThreadCount(5));
    ASSERT_TRUE(settings.writeAfterDone(AfterDone::PlaySound));
    ASSERT_TRUE(settings.writeShowPreview(true));
    ASSERT_TRUE(settings.writeThreadPriority(ThreadPriority::Idle));
    ASSERT_TRUE(settings.writeOverwriteFile(true));
    EXPECT_EQ(settings.read("Options", "Thread_Count"), "5");
    EXPECT_EQ(settings.read("Options", "After_Done"), "2");
    EXPECT_EQ(settings.read("Options", "Show_Preview"), "1");
    EXPECT_EQ(settings.read("Options", "Thread_Priority"), "0");
    // writeOverwriteFile(true) stores "0", matching the inverted reader on the next line.
    EXPECT_EQ(settings.read("Options", "Overwrite_File"), "0");
    EXPECT_EQ(settings.readAfterDone(), AfterDone::PlaySound);
    EXPECT_TRUE(settings.readOverwriteFile());
}

TEST(AppSettings, SnapshotFolderFallsBackToTheCreatedDefault)
{
    const struct {
        const char* stored; // nullptr: no settings file at all
        bool useDefault;
    } cases[] = {{nullptr, true}, {"", true}, {"Error", true}, {"<dir>/shots/new", false}};
    for (const auto& c : cases) {
        TempDir dir;
        const QString path = qpath(dir.path() / "option.ini");
        const QString custom = qpath(dir.path()) + "/shots/new";
        if (c.stored)
            writeAll(path, QString("[SnapShot]\nDir=%1\n").arg(QString(c.stored).replace("<dir>", qpath(dir.path()))).toUtf8());
        AppSettings settings(path, qpath(dir.path()));
        const QString expected = c.useDefault ? settings.defaultSnapshotFolder() : custom;
        EXPECT_EQ(settings.resolveSnapshotFolder(), expected) << (c.stored ? c.stored : "no file");
        // Whichever folder is chosen exists afterwards, so resolving also creates it.
        EXPECT_TRUE(QDir(expected).exists());
        // The resolved folder is written back, even when it came from the fallback.
        EXPECT_EQ(settings.read("SnapShot", "Dir"), expected);
    }
}

TEST(AppSettings, UnwritableFileKeepsDefaultsAndTellsTheUserOnce)
{
    TempDir dir;
    writeAll(qpath(dir.path() / "blocker"), "x");
    AppSettings settings(qpath(dir.path() / "blocker" / "option.ini"), qpath(dir.path()));
    QStringList notices;
    settings.setWriteFailureHandler([&](const QString& message) { notices << message; });

    // Every reader still returns its fallback even though writing that fallback back must fail.
    EXPECT_EQ(settings.readAfterDone(), AfterDone::OpenOutputFolder);
    EXPECT_EQ(settings.readThreadPriority(), ThreadPriority::Normal);
    EXPECT_EQ(settings.readSetSkin(), "0");
    EXPECT_FALSE(settings.writeThreadCount(3));
    // The readers' failed write-backs and the failed write together produce a single notice.
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices[0].contains("option.ini")) << notices[0].toStdString();
}

TEST(AppSettings, TellsAgainOnlyAfterWritingHasWorkedInBetween)
{
    TempDir dir;
    const QString folder = qpath(dir.path() / "conf");
    // A file occupies the path the settings folder needs, so every write fails until it is
    // removed.
    writeAll(folder, "a file in the folder's place");
    AppSettings settings(folder + "/option.ini", qpath(dir.path()));
    int notices = 0;
    settings.setWriteFailureHandler([&](const QString&) { ++notices; });

    settings.writeSetSkin(1);
    settings.writeSetSkin(2);
    // Two failing writes in a row bring one notice.
    EXPECT_EQ(notices, 1);
    QFile::remove(folder);
    // Once the blocker is gone the write succeeds, and that success lets the next failure be
    // reported again.
    EXPECT_TRUE(settings.writeSetSkin(3));
    QDir(folder).removeRecursively();
    writeAll(folder, "blocked again");
    settings.writeSetSkin(4);
    // The renewed failure is told, making two in all.
    EXPECT_EQ(notices, 2);
}
