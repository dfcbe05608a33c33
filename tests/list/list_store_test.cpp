// Saving the conversion list and reading it back.

#include "list/list_store.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"

#include <QFile>
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace zemlo::list {
namespace {

namespace fs = std::filesystem;
using jobs::Job;
using jobs::JobState;

// The path's bytes are read as UTF-8.
QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates any existing file. A failed open ends only this helper.
void writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

// Returns 0 when stat fails. The inode shows whether a save put a new file in place.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Builds a job with fixed values: a size above the 32-bit range, preset 1100, and an output name
// made from the source's stem plus ".mp4", which is also the wanted name.
Job job(const std::string& source, JobState state = JobState::Waiting, const std::string& reason = {})
{
    Job j;
    j.source = source;
    j.durationUs = 2'000'000;
    j.sizeBytes = 123456789012LL;
    j.settings.presetCode = 1100;
    j.outputName = fs::path(source).stem().string() + ".mp4";
    j.wantedName = j.outputName;
    j.state = state;
    j.reason = reason;
    return j;
}

} // namespace

TEST(ListStoreFormat, EveryKeptFieldComesBackAndABatchCaughtRunningWaitsAgain)
{
    using catalogue::OptionKind;
    std::vector<Job> saved;
    // The source has quotes, a newline, a tab and non-ASCII text, all of which must survive the
    // JSON round trip.
    Job odd = job("/媒体/a \"quoted\"\n\tname.mkv");
    odd.settings.choices[static_cast<size_t>(OptionKind::Resolution)] = "720*576";
    odd.settings.choices[static_cast<size_t>(OptionKind::Aspect)] = "16:9";
    // The output name and the wanted name differ here, so each must be kept on its own.
    odd.outputName = "a_1.mp4";
    odd.wantedName = "a.mp4";
    // Progress is set so that the parse can be shown to drop it.
    odd.hasProgress = true;
    odd.progress.FrameNumber = 42;
    odd.writtenPath = "/out/媒体/a_1.mp4";
    saved.push_back(odd);

    // Running and Paused come back as Waiting; every other state comes back as saved, and a
    // failure keeps its reason.
    const struct {
        JobState saved;
        JobState restored;
        const char* reason;
        const char* restoredReason;
    } states[] = {
        {JobState::Waiting, JobState::Waiting, "", ""},
        {JobState::Running, JobState::Waiting, "", ""},
        {JobState::Paused, JobState::Waiting, "", ""},
        {JobState::Done, JobState::Done, "", ""},
        {JobState::Failed, JobState::Failed, "无法打开：权限不够", "无法打开：权限不够"},
        {JobState::Stopped, JobState::Stopped, "", ""},
    };
    // saved.size() starts at 1, so each source is named after the index it gets in saved.
    for (const auto& s : states)
        saved.push_back(job("/v/clip" + std::to_string(saved.size()) + ".avi", s.saved, s.reason));

    // A round trip in memory only; no file is written.
    const ParsedList parsed = parseJobs(serializeJobs(saved));
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    ASSERT_EQ(parsed.jobs.size(), saved.size());

    const Job& back = parsed.jobs[0];
    EXPECT_EQ(back.source, odd.source);
    EXPECT_EQ(back.durationUs, odd.durationUs);
    EXPECT_EQ(back.sizeBytes, odd.sizeBytes);
    EXPECT_EQ(back.settings, odd.settings);
    EXPECT_EQ(back.outputName, "a_1.mp4");
    EXPECT_EQ(back.wantedName, "a.mp4");
    EXPECT_EQ(back.writtenPath, odd.writtenPath); // the row menu still finds the output
    EXPECT_FALSE(back.hasProgress); // progress belongs to a run, not to the list
    // A parsed job has id 0, so it has no id until a list gives it one.
    EXPECT_EQ(back.id, 0);

    for (size_t i = 0; i < std::size(states); ++i) {
        const Job& restored = parsed.jobs[i + 1];
        EXPECT_EQ(restored.source, saved[i + 1].source);
        EXPECT_EQ(restored.state, states[i].restored) << "saved state " << static_cast<int>(states[i].saved);
        EXPECT_EQ(restored.reason, states[i].restoredReason);
    }
}

TEST(ListStoreFormat, AnythingButAWholeSavedListIsRefused)
{
    // Two whole jobs serve as the text to cut short and, at the end, as proof that an intact list
    // still parses.
    const QByteArray whole = serializeJobs({job("/v/a.mp4"), job("/v/b.mp4")});
    // Each case must be refused outright, with no partly read jobs and with a non-empty error.
    // Types are strict: a number cannot stand for a string, a string cannot stand for a number,
    // and the preset must be a whole number.
    const struct {
        const char* what;
        QByteArray text;
    } cases[] = {
        {"empty file", ""},
        {"cut short", whole.left(whole.size() / 2)},
        {"zeros after a power loss", QByteArray(64, '\0')},
        {"not an object", "[]"},
        {"other version", R"({"version":2,"jobs":[]})"},
        {"no jobs", R"({"version":1})"},
        {"job not an object", R"({"version":1,"jobs":[3]})"},
        {"no source", R"({"version":1,"jobs":[{"preset":1100,"outputName":"a.mp4"}]})"},
        {"empty source", R"({"version":1,"jobs":[{"source":"","preset":1100,"outputName":"a.mp4"}]})"},
        {"source a number", R"({"version":1,"jobs":[{"source":5,"preset":1100,"outputName":"a.mp4"}]})"},
        {"preset a string", R"({"version":1,"jobs":[{"source":"/a","preset":"1100","outputName":"a.mp4"}]})"},
        {"preset a fraction", R"({"version":1,"jobs":[{"source":"/a","preset":1100.5,"outputName":"a.mp4"}]})"},
        {"no output name", R"({"version":1,"jobs":[{"source":"/a","preset":1100}]})"},
        {"unknown state", R"({"version":1,"jobs":[{"source":"/a","preset":1100,"outputName":"a","state":"lost"}]})"},
        {"choice a number",
         R"({"version":1,"jobs":[{"source":"/a","preset":1100,"outputName":"a","choices":{"aspect":4}}]})"},
    };
    for (const auto& c : cases) {
        const ParsedList parsed = parseJobs(c.text);
        EXPECT_FALSE(parsed.ok) << c.what;
        EXPECT_TRUE(parsed.jobs.empty()) << c.what;
        EXPECT_FALSE(parsed.error.isEmpty()) << c.what;
    }
    EXPECT_TRUE(parseJobs(whole).ok);
    // An empty list, saved, is a valid file, unlike an empty file.
    EXPECT_TRUE(parseJobs(serializeJobs({})).ok);
}

TEST(ListStoreFormat, ATrimComesBackAndListsSavedWithoutOneConvertWholeSources)
{
    std::vector<Job> saved{job("/v/a.mp4"), job("/v/b.mp4"), job("/v/c.mp4"), job("/v/d.mp4")};
    // A trim holds a start and a length in microseconds, with -1 meaning that side is open.
    saved[0].trim = {1'500'000, 2'250'000};
    saved[1].trim = {3'000'000, -1}; // to the end
    saved[2].trim = {-1, 4'000'000}; // from the beginning
    const QByteArray text = serializeJobs(saved);
    const ParsedList parsed = parseJobs(text);
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    ASSERT_EQ(parsed.jobs.size(), 4u);
    EXPECT_EQ(parsed.jobs[0].trim, (jobs::Trim{1'500'000, 2'250'000}));
    EXPECT_EQ(parsed.jobs[1].trim, (jobs::Trim{3'000'000, -1}));
    EXPECT_EQ(parsed.jobs[2].trim.lengthUs, 4'000'000);
    // An open start may come back as -1 or as 0, so the test only checks that no real start
    // appeared.
    EXPECT_FALSE(parsed.jobs[2].trim.startUs > 0);
    EXPECT_FALSE(parsed.jobs[3].trim.isSet());
    // A row without a trim writes none, so the file reads as before.
    EXPECT_EQ(serializeJobs({saved[3]}), serializeJobs({job("/v/d.mp4")}));
    // A job without a trim writes no "trim" key, so older lists and new ones look alike.
    EXPECT_FALSE(serializeJobs({saved[3]}).contains("trim"));

    // A list written before rows had a trim.
    const ParsedList older = parseJobs(R"({"version":1,"jobs":[{"source":"/v/a.mp4","preset":1100,
        "outputName":"a.mp4","choices":{},"state":"done"}]})");
    ASSERT_TRUE(older.ok) << older.error.toStdString();
    // A list written without any trim keys parses, and its rows have no trim.
    EXPECT_FALSE(older.jobs[0].trim.isSet());

    // Refused trims are a plain number, a negative start other than -1, a zero length, a start
    // given as a string or a fraction, and a trim with no start.
    for (const char* trim : {R"("trim":5)", R"("trim":{"startUs":-3,"lengthUs":-1})",
                             R"("trim":{"startUs":0,"lengthUs":0})", R"("trim":{"startUs":"1","lengthUs":-1})",
                             R"("trim":{"startUs":0.5,"lengthUs":-1})", R"("trim":{"lengthUs":100})"}) {
        // The bad field is added as the last key of an otherwise valid job.
        const QByteArray bad = QByteArray(R"({"version":1,"jobs":[{"source":"/a","preset":1100,"outputName":"a",)") +
                               trim + "}]}";
        EXPECT_FALSE(parseJobs(bad).ok) << trim;
    }
}

TEST(ListStoreFile, ADamagedFileIsSetAsideAndTheNextSaveStartsAfresh)
{
    test::TempDir dir;
    // The "state" folder does not exist yet; saving must create it.
    const QString path = q(dir.path() / "state" / "list.json");
    ListStore store(path);

    // No file yet: an empty list, nothing damaged, nothing written.
    ListStore::Loaded loaded = store.load();
    EXPECT_TRUE(loaded.jobs.empty());
    EXPECT_FALSE(loaded.damaged);
    // Loading when there is no file writes nothing.
    EXPECT_FALSE(QFile::exists(path));

    // Saving creates the missing folder.
    ASSERT_TRUE(store.save({job("/v/a.mp4"), job("/v/b.mp4", JobState::Done)}));
    loaded = ListStore(path).load();
    ASSERT_EQ(loaded.jobs.size(), 2u);
    EXPECT_EQ(loaded.jobs[1].state, JobState::Done);

    // An older broken copy is already in place, to show that it is replaced.
    writeAll(store.brokenPath(), "an older broken one");
    // The first 40 bytes of a valid list make a file that is cut short.
    const QByteArray damaged = readAll(path).left(40);
    writeAll(path, damaged);
    ListStore again(path);
    loaded = again.load();
    EXPECT_TRUE(loaded.damaged);
    EXPECT_TRUE(loaded.jobs.empty());
    // After a damaged load, the list file is gone and the broken path holds its exact bytes,
    // replacing the older copy.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readAll(again.brokenPath()), damaged); // kept as it was, for whoever wants to look

    ASSERT_TRUE(again.save({job("/v/c.mp4")}));
    // A later good save leaves the broken copy alone.
    EXPECT_EQ(readAll(again.brokenPath()), damaged);
    ASSERT_EQ(ListStore(path).load().jobs.size(), 1u);
}

// A save cut off by a kill leaves list.json.tmp-<pid>. The next start removes it once that process
// is gone, whatever its number; a live writer's file and names that are not ours stay.
TEST(ListStoreFile, TemporaryFilesOfDeadWritersAreRemovedAtLoad)
{
    test::TempDir dir;
    const fs::path folder = dir.path() / "state";
    fs::create_directories(folder);
    // The child exits at once and is reaped by waitpid, so its pid belongs to a process that has
    // ended.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    // The test's parent process is still running, so its pid stands for a writer that is alive.
    const pid_t live = ::getppid();
    const QString base = q(folder / "list.json");
    // Only left[0] may go: the others belong to a live pid, have a number that is not all digits
    // or is far too large, or have another base name.
    const QStringList left = {"list.json.tmp-" + QString::number(dead), "list.json.tmp-" + QString::number(live),
                              "list.json.tmp-x12", "list.json.tmp-99999999999", "other.json.tmp-" + QString::number(dead)};
    for (const QString& name : left)
        writeAll(q(folder) + "/" + name, "{\"version\": 1, \"jo");
    // The save happens before the load, and the cleanup is checked only after the load.
    ASSERT_TRUE(ListStore(base).save({job("/v/a.mp4")}));

    const ListStore::Loaded loaded = ListStore(base).load();
    ASSERT_EQ(loaded.jobs.size(), 1u);
    for (const QString& name : left)
        EXPECT_EQ(QFile::exists(q(folder) + "/" + name), name != left[0]) << name.toStdString();
}

// Names that are not UTF-8 come back byte for byte; the file stays JSON a person can read.
TEST(ListStoreFormat, NamesThatAreNotUtf8KeepTheirBytes)
{
    // The bytes \xff\xfe make these names invalid as UTF-8.
    Job odd = job("/in/clip\xff\xfe 片段.mp4", JobState::Done);
    odd.outputName = "clip\xff\xfe 片段.mp4";
    odd.wantedName = odd.outputName;
    odd.writtenPath = "/out/clip\xff\xfe 片段.mp4";
    const QByteArray text = serializeJobs({odd, job("/in/plain.mp4")});
    // Even with such names, the file must parse as JSON.
    EXPECT_FALSE(QJsonDocument::fromJson(text).isNull());
    // The odd job writes a "...Bytes" companion for its source, output name, wanted name and
    // written path, which makes four, and the plain job writes none. The count relies on a space
    // after each colon.
    EXPECT_EQ(text.count("Bytes\": \""), 4) << text.toStdString(); // the plain job has none
    const ParsedList parsed = parseJobs(text);
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    ASSERT_EQ(parsed.jobs.size(), 2u);
    EXPECT_EQ(parsed.jobs[0].source, odd.source);
    EXPECT_EQ(parsed.jobs[0].outputName, odd.outputName);
    EXPECT_EQ(parsed.jobs[0].wantedName, odd.wantedName);
    EXPECT_EQ(parsed.jobs[0].writtenPath, odd.writtenPath);
    EXPECT_EQ(parsed.jobs[1].source, "/in/plain.mp4");

    QByteArray badBytes = text;
    // Putting "!!" in front of the byte field's value makes it undecodable, and the whole list is
    // then refused.
    badBytes.replace("\"sourceBytes\": \"", "\"sourceBytes\": \"!!");
    EXPECT_FALSE(parseJobs(badBytes).ok);
}

TEST(ListStoreFile, AtomicWriteReplacesWholeAndLeavesNothingElseBehind)
{
    test::TempDir dir;
    // Two levels of folders are missing; the write must create them.
    const QString folder = q(dir.path() / "new" / "folder");
    const QString path = folder + "/list.json";
    QString error;
    ASSERT_TRUE(writeFileAtomically(path, "first", &error)) << error.toStdString();
    // Setting umask 022 makes 0644 the expected mode for a newly created file; the old mask is
    // restored straight after.
    const mode_t old = ::umask(022);
    ASSERT_TRUE(writeFileAtomically(path, "second, longer", &error)) << error.toStdString();
    ::umask(old);
    EXPECT_EQ(readAll(path), "second, longer");
    int entries = 0;
    // Only list.json may be left in the folder, with no temporary file beside it.
    for (const auto& entry : fs::directory_iterator(folder.toStdString())) {
        ++entries;
        EXPECT_EQ(entry.path().filename(), "list.json");
    }
    EXPECT_EQ(entries, 1);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u); // an ordinary file of the user's, not a private temp file

    // A folder that cannot be made: refused with a reason, the old file untouched.
    writeAll(q(dir.path() / "plain"), "x");
    // "plain" is a regular file, so no folder can be made under it.
    EXPECT_FALSE(writeFileAtomically(q(dir.path() / "plain" / "list.json"), "data", &error));
    EXPECT_FALSE(error.isEmpty());
    // The failed write leaves the earlier contents in place.
    EXPECT_EQ(readAll(path), "second, longer");
}

TEST(ListAutoSaveTest, ChangesAreSavedShortlyAfterOnceAndOnDestruction)
{
    test::TempDir dir;
    const QString path = q(dir.path() / "list.json");
    jobs::JobList list;
    ListStore store(path);
    {
        // The inner block ends the autosave's life, so its destructor runs while a change is still
        // pending.
        ListAutoSave autoSave(list, store);
        const jobs::JobId a = list.add(job("/v/a.mp4"));
        list.add(job("/v/b.mp4"));
        list.setState(a, JobState::Running);
        // Changes only schedule a save; the file does not exist yet.
        EXPECT_TRUE(autoSave.pending());
        EXPECT_FALSE(QFile::exists(path)) << "written at once instead of after the pause";
        // waitFor polls for up to 3000 ms so the save's pause can pass and the save can run.
        ASSERT_TRUE(test::waitFor([&] { return QFile::exists(path); }, 3000));
        ListStore::Loaded loaded = ListStore(path).load();
        ASSERT_EQ(loaded.jobs.size(), 2u);
        // Job a was Running when it was saved, so it reads back as Waiting.
        EXPECT_EQ(loaded.jobs[0].state, JobState::Waiting);

        // Progress is not saved: reports during a batch do not write the file again.
        const ino_t before = inodeOf(path);
        media::TProgressInfo progress;
        progress.FrameNumber = 10;
        list.setProgress(a, progress);
        // flush runs any pending save at once; a progress report alone must leave nothing to save.
        autoSave.flush();
        EXPECT_EQ(inodeOf(path), before);

        list.setState(a, JobState::Failed, "坏了");
        // Index 1 is b, so a alone is left.
        list.remove(list.at(1).id);
    } // goes with the change still pending
    // The destructor wrote the last changes: one job, failed, with its reason.
    ListStore::Loaded loaded = ListStore(path).load();
    ASSERT_EQ(loaded.jobs.size(), 1u);
    EXPECT_EQ(loaded.jobs[0].state, JobState::Failed);
    EXPECT_EQ(loaded.jobs[0].reason, "坏了");
}

TEST(ListAutoSaveTest, AFailingSaveIsToldOnceUntilItWorksAgain)
{
    test::TempDir dir;
    // A file named "blocker" sits where the folder should be, so every save fails.
    writeAll(q(dir.path() / "blocker"), "a file where the folder should be");
    jobs::JobList list;
    ListStore store(q(dir.path() / "blocker" / "list.json"));
    ListAutoSave autoSave(list, store);
    int failed = 0;
    QObject::connect(&autoSave, &ListAutoSave::saveFailed, [&] { ++failed; });
    list.add(job("/v/a.mp4"));
    autoSave.flush();
    list.add(job("/v/b.mp4"));
    autoSave.flush();
    // Two failed flushes in a row give only one saveFailed.
    EXPECT_EQ(failed, 1);

    // With a real folder in place, the next flush saves both jobs, so the list that failed to save
    // was kept and written now.
    fs::remove(dir.path() / "blocker");
    fs::create_directory(dir.path() / "blocker");
    autoSave.flush();
    EXPECT_EQ(ListStore(q(dir.path() / "blocker" / "list.json")).load().jobs.size(), 2u);

    fs::remove_all(dir.path() / "blocker");
    writeAll(q(dir.path() / "blocker"), "in the way again");
    list.add(job("/v/c.mp4"));
    autoSave.flush();
    // After a save that worked, a new failure is reported again.
    EXPECT_EQ(failed, 2);
}

TEST(ListStoreFormat, ADeinterlaceChoiceComesBackAndOlderListsAreAutomatic)
{
    std::vector<Job> saved{job("/v/a.mpg"), job("/v/b.mpg"), job("/v/c.mpg")};
    // On and Off come back as set; the untouched job reads as dmAuto.
    saved[0].deinterlace = media::TDeinterlaceMode::dmOn;
    saved[1].deinterlace = media::TDeinterlaceMode::dmOff;
    const ParsedList parsed = parseJobs(serializeJobs(saved));
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    ASSERT_EQ(parsed.jobs.size(), 3u);
    EXPECT_EQ(parsed.jobs[0].deinterlace, media::TDeinterlaceMode::dmOn);
    EXPECT_EQ(parsed.jobs[1].deinterlace, media::TDeinterlaceMode::dmOff);
    EXPECT_EQ(parsed.jobs[2].deinterlace, media::TDeinterlaceMode::dmAuto);
    // A job left on automatic writes no "deinterlace" key.
    EXPECT_FALSE(serializeJobs({saved[2]}).contains("deinterlace")); // reads as before

    const ParsedList older = parseJobs(R"({"version":1,"jobs":[{"source":"/v/a.mpg","preset":2504,
        "outputName":"a.mpg","choices":{},"state":"done"}]})");
    ASSERT_TRUE(older.ok) << older.error.toStdString();
    EXPECT_EQ(older.jobs[0].deinterlace, media::TDeinterlaceMode::dmAuto);

    // A deinterlace value that is an unknown string or a number is refused.
    for (const char* bad : {R"("deinterlace":"yes")", R"("deinterlace":1)"}) {
        const QByteArray text = QByteArray(R"({"version":1,"jobs":[{"source":"/a","preset":1100,"outputName":"a",)") +
                                bad + "}]}";
        EXPECT_FALSE(parseJobs(text).ok) << bad;
    }
}

TEST(ListStoreFormat, PictureAndSoundToolsComeBackAndOlderListsHaveNone)
{
    std::vector<Job> saved{job("/v/a.mp4"), job("/v/b.mp4"), job("/v/c.mp4")};
    // The first job uses automatic crop, strong denoise, a burned-in subtitle stream and a
    // loudness target; the second uses manual crop with four edges, a subtitle file and another
    // loudness; the third has no tools.
    saved[0].tools.crop = jobs::CropMode::Auto;
    saved[0].tools.denoise = jobs::DenoiseLevel::Strong;
    saved[0].tools.burn.stream = 1;
    saved[0].tools.loudnessLufs = -23;
    saved[1].tools.crop = jobs::CropMode::Manual;
    saved[1].tools.cropEdges = {10, 12, 0, 4};
    saved[1].tools.burn.file = "/v/b \xe5\xad\x97\xe5\xb9\x95\xff.srt"; // not UTF-8: kept byte for byte
    saved[1].tools.loudnessLufs = -14;
    const ParsedList parsed = parseJobs(serializeJobs(saved));
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    ASSERT_EQ(parsed.jobs.size(), 3u);
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ(parsed.jobs[i].tools, saved[i].tools) << i;
    const QByteArray plain = serializeJobs({saved[2]});
    for (const char* field : {"crop", "denoise", "burnSubtitle", "loudness"})
        EXPECT_FALSE(plain.contains(field)) << field; // a row without tools reads as before

    const ParsedList older = parseJobs(R"({"version":1,"jobs":[{"source":"/v/a.mp4","preset":1100,
        "outputName":"a.mp4","choices":{},"state":"waiting"}]})");
    ASSERT_TRUE(older.ok) << older.error.toStdString();
    // A list written with no tool keys reads back with no tools in use.
    EXPECT_FALSE(older.jobs[0].tools.any());

    // Refused are a crop with three parts, a negative edge, a crop as a number, an unknown denoise
    // level, a loudness of -20 (although -23 and -14 come back), a loudness or stream given as a
    // string, and a negative stream.
    for (const char* bad : {R"("crop":"1:2:3")", R"("crop":"-1:0:0:0")", R"("crop":5)", R"("denoise":"max")",
                            R"("loudness":-20)", R"("loudness":"-23")", R"("burnSubtitleStream":"0")",
                            R"("burnSubtitleStream":-5)"}) {
        const QByteArray text = QByteArray(R"({"version":1,"jobs":[{"source":"/a","preset":1100,"outputName":"a",)") +
                                bad + "}]}";
        EXPECT_FALSE(parseJobs(text).ok) << bad;
    }
}

} // namespace zemlo::list
