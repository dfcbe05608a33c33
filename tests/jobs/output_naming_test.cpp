/*
 * Checks how output file names are chosen: NamePatternProblem vets a pattern and ExpandNamePattern
 * fills it, FieldsOf takes the fields from a source file and a preset code, and PlanBatch lays a
 * whole JobList out under one output folder, either flat or keeping each source's folders below
 * its base. Tests build lists with listOf and read planned names with outputsOf, keyed by source.
 * Scratch gives a test its own folder on disk. PrepareOutputFolders then makes the folders a plan
 * needs; its result, and each planned job's problem text, show what could not be made.
 */
#include "jobs/batch_plan.h"
#include "jobs/output_naming.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace zemlo::jobs {
namespace {

namespace fs = std::filesystem;

// Every job in these tests uses this code, so each expected output name ends in ".mkv".
constexpr int kMkv = 2702; // H.264 in Matroska: ".mkv"

// Removes any leftover folder on construction and the folder on destruction; the name holds the
// process id and the test name, so two tests or two runs never share a folder.
class Scratch {
public:
    Scratch()
    {
        path_ = fs::temp_directory_path() / ("zemlo-naming-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a run killed before its destructor may have left, so each test starts on an
        // empty folder.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~Scratch() { fs::remove_all(path_); }
    // Builds a path string inside the folder; nothing is created on disk.
    std::string operator/(const std::string& rest) const { return (path_ / rest).string(); }
    void touch(const std::string& rest) const
    {
        // Missing parent folders are made first, so a deep path works on an empty folder.
        fs::create_directories((path_ / rest).parent_path());
        std::ofstream(path_ / rest) << "x";
    }

private:
    fs::path path_;
};

// Every job gets kMkv and DefaultOutputName for its source; base becomes baseFolder, which a kept
// tree is measured from, and stays empty for jobs added one by one.
JobList listOf(const std::vector<std::string>& sources, const std::string& base = {})
{
    JobList list;
    for (const std::string& source : sources) {
        Job job;
        job.source = source;
        job.baseFolder = base;
        job.settings.presetCode = kMkv;
        job.outputName = DefaultOutputName(source, kMkv);
        list.add(job);
    }
    return list;
}

// Keyed by source so a test can look a job's planned FileName up without relying on the plan's
// order.
std::map<std::string, std::string> outputsOf(const BatchPlan& plan)
{
    std::map<std::string, std::string> outputs;
    for (const PlannedJob& job : plan.jobs)
        outputs[job.source] = job.options.FileName;
    return outputs;
}

// A pattern is only expanded once NamePatternProblem accepts it. Doubled braces give a literal
// brace, field names are case-sensitive, and a slash or a name of "." or ".." is refused.
TEST(NamePattern, FieldsAreFilledAndUnknownOnesRefused)
{
    NameFields fields;
    fields.name = "holiday clip";
    fields.preset = "H.264高清MKV视频格式";
    fields.code = kMkv;
    fields.date = "2026-12-14";
    fields.n = 7;
    const struct {
        const char* pattern;
        const char* expanded; // nullptr: refused
        const char* mentioned = ""; // in the refusal
    } cases[] = {
        {"{name}", "holiday clip"},
        {"{preset}", "H.264高清MKV视频格式"},
        {"{code}", "2702"},
        {"{date}", "2026-12-14"},
        {"{n}", "7"},
        {"{n}-{name} ({code}) {date}", "7-holiday clip (2702) 2026-12-14"},
        {"{{name}}", "{name}"},
        {"{title}", nullptr, "{title}"},
        {"{Name}", nullptr, "{Name}"},
        {"{name", nullptr, "never closed"},
        {"name}", nullptr, "closes nothing"},
        {"{preset}/{name}", nullptr, "/"},
        {".", nullptr, "names no file"},
        {"..", nullptr, "names no file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const auto problem = NamePatternProblem(c.pattern);
        // A null expected text marks a pattern that must be refused, with mentioned as text the
        // refusal must contain.
        if (!c.expanded) {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(c.mentioned), std::string::npos) << *problem;
            continue;
        }
        ASSERT_FALSE(problem) << *problem;
        EXPECT_EQ(ExpandNamePattern(c.pattern, fields), c.expanded);
    }
    // A field's text never makes a folder.
    fields.name = "a/b";
    // In a field's value a slash becomes an underscore, while in the pattern itself it is refused.
    EXPECT_EQ(ExpandNamePattern("{name}", fields), "a_b");
}

// The name field drops only the last extension ("clip.one"), the preset field is looked up from
// the code, the date comes from the file's modification time and n is passed through.
TEST(NamePattern, FieldsComeFromTheSourceAndThePreset)
{
    Scratch dir;
    dir.touch("in/clip.one.mp4");
    const std::string source = dir / "in/clip.one.mp4";
    // tm_mon 1 is February, so this is 29 February 2024, a date only a leap year has; utimes sets
    // both access and modification time to it.
    struct tm day {};
    day.tm_year = 2024 - 1900;
    day.tm_mon = 1;
    day.tm_mday = 29;
    day.tm_hour = 12;
    const timeval times[2] = {{mktime(&day), 0}, {mktime(&day), 0}};
    ASSERT_EQ(::utimes(source.c_str(), times), 0);
    const NameFields fields = FieldsOf(source, kMkv, 3);
    EXPECT_EQ(fields.name, "clip.one");
    EXPECT_EQ(fields.preset, "H.264高清MKV视频格式");
    EXPECT_EQ(fields.date, "2024-02-29");
    EXPECT_EQ(fields.n, 3);
}

// Repeated names in different folders: each kept tree gets its own folder; the flat default
// numbers them in list order, and a share of the list (the jobs of one shard) names its jobs
// exactly as the whole list does, whatever is already in the folder from the other shares.
TEST(BatchNaming, NamesDependOnTheListAloneNotOnWhatOtherSharesWrote)
{
    Scratch dir;
    const std::vector<std::string> sources = {dir / "in/a/b/same.mp4", dir / "in/a/same.mp4", dir / "in/e/same.mp4"};
    // Both layouts run the same steps; only the expected names differ.
    for (const bool keepTree : {false, true}) {
        SCOPED_TRACE(keepTree ? "kept tree" : "flat");
        const std::string out = dir / (keepTree ? "tree" : "flat");
        RunOptions run;
        run.naming.keepTree = keepTree;
        // With skipExisting, a job whose output file is already there is marked outputExists
        // rather than renamed.
        run.skipExisting = true;
        JobList whole = listOf(sources, dir / "in");
        const auto all = outputsOf(PlanBatch(whole, out, run));
        if (keepTree) {
            EXPECT_EQ(all.at(sources[0]), out + "/a/b/same.mkv");
            EXPECT_EQ(all.at(sources[1]), out + "/a/same.mkv");
            EXPECT_EQ(all.at(sources[2]), out + "/e/same.mkv");
        } else {
            // Flat layout: the same stem is numbered in list order, giving same, same_1, same_2.
            EXPECT_EQ(all.at(sources[0]), out + "/same.mkv");
            EXPECT_EQ(all.at(sources[1]), out + "/same_1.mkv");
            EXPECT_EQ(all.at(sources[2]), out + "/same_2.mkv");
        }
        // One share after another, the later ones finding the earlier ones' outputs.
        for (const std::string& mine : {sources[2], sources[0], sources[1]}) {
            JobList share = listOf(sources, dir / "in");
            BatchPlan plan = PlanBatch(share, out, run, [&](const Job& job) { return job.source == mine; });
            ASSERT_EQ(plan.jobs.size(), 1u);
            EXPECT_EQ(plan.jobs[0].options.FileName, all.at(mine));
            EXPECT_FALSE(plan.jobs[0].outputExists);
            // The folders are made before the output is written; in the kept tree the subfolders
            // do not exist yet.
            ASSERT_TRUE(PrepareOutputFolders(plan, out).error.empty());
            std::ofstream(plan.jobs[0].options.FileName) << "done";
        }
        // A retry finds every output of its own and leaves it.
        JobList retry = listOf(sources, dir / "in");
        const BatchPlan again = PlanBatch(retry, out, run);
        for (const PlannedJob& job : again.jobs) {
            EXPECT_EQ(job.options.FileName, all.at(job.source));
            EXPECT_TRUE(job.outputExists);
        }
        // Without skipping, an existing file is still never replaced: the new output is numbered.
        run.skipExisting = false;
        JobList numbered = listOf(sources, dir / "in");
        const BatchPlan kept = PlanBatch(numbered, out, run, [&](const Job& job) { return job.source == sources[0]; });
        EXPECT_NE(kept.jobs[0].options.FileName, all.at(sources[0]));
        EXPECT_FALSE(kept.jobs[0].outputExists);
    }
}

// A batch is refused when two sources expand to one path; clash names the pair in list order and
// the refusal quotes the pattern.
TEST(BatchNaming, APatternThatPutsTwoSourcesOnOneNameRefusesTheBatch)
{
    const std::vector<std::string> sources = {"/in/a/same.mp4", "/in/e/same.mp4"};
    const struct {
        const char* pattern;
        bool keepTree;
        bool refused;
    } cases[] = {
        {"{name}-{code}", false, true}, // the same name from two folders
        {"{name}-{code}", true, false}, // each in its own folder
        {"{n}-{name}", false, false},   // the place tells them apart
        {"clip", true, false},          // a/clip.mkv and e/clip.mkv
        {"{preset}", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + std::string(c.keepTree ? " kept tree" : " flat"));
        JobList list = listOf(sources, "/in");
        RunOptions run;
        run.naming.pattern = c.pattern;
        run.naming.keepTree = c.keepTree;
        // The folder does not exist: planning only names the jobs and never needs it.
        const BatchPlan plan = PlanBatch(list, "/nonexistent-out", run);
        if (c.refused) {
            EXPECT_TRUE(plan.jobs.empty());
            EXPECT_EQ(plan.clash.first, sources[0]);
            EXPECT_EQ(plan.clash.second, sources[1]);
            EXPECT_NE(plan.refusal.find(c.pattern), std::string::npos) << plan.refusal;
        } else {
            EXPECT_TRUE(plan.refusal.empty()) << plan.refusal;
            ASSERT_EQ(plan.jobs.size(), 2u);
            EXPECT_NE(plan.jobs[0].options.FileName, plan.jobs[1].options.FileName);
        }
    }
    // An unknown field refuses the batch before any job is named.
    JobList list = listOf(sources, "/in");
    RunOptions run;
    run.naming.pattern = "{title}";
    const BatchPlan plan = PlanBatch(list, "/nonexistent-out", run);
    EXPECT_TRUE(plan.jobs.empty());
    EXPECT_NE(plan.refusal.find("{title}"), std::string::npos);
    EXPECT_EQ(list.at(0).outputName, "same.mkv");
}

// With a kept tree, a source outside its base refuses the batch and the refusal names that source.
TEST(BatchNaming, AKeptTreeNeedsEverySourceBelowItsBase)
{
    JobList list = listOf({"/in/a/clip.mp4", "/elsewhere/clip.mp4"}, "/in");
    RunOptions run;
    run.naming.keepTree = true;
    const BatchPlan plan = PlanBatch(list, "/nonexistent-out", run);
    EXPECT_NE(plan.refusal.find("/elsewhere/clip.mp4"), std::string::npos) << plan.refusal;
    // A job added one by one (no base) goes to the top of the output folder.
    JobList single = listOf({"/elsewhere/clip.mp4"});
    const BatchPlan top = PlanBatch(single, "/out", run);
    ASSERT_EQ(top.jobs.size(), 1u);
    EXPECT_EQ(top.jobs[0].options.FileName, "/out/clip.mkv");
    // RelativeFolder normalises "." and doubled slashes and ends a non-empty result with a slash;
    // a file directly in the base gives ""; a ".." that leaves the base, or a mere name prefix
    // such as "inner" under "in", gives nullopt.
    EXPECT_EQ(RelativeFolder("in/./a//b/x.mp4", "in"), "a/b/");
    EXPECT_EQ(RelativeFolder("in/x.mp4", "in/"), "");
    EXPECT_EQ(RelativeFolder("in/../x.mp4", "in"), std::nullopt);
    EXPECT_EQ(RelativeFolder("inner/x.mp4", "in"), std::nullopt);
}

// First plan: the deep output folder is new, so created is true and a/b is made. Second plan: a
// file named "blocked" sits where job 1's folder belongs, so only that job gets a problem.
TEST(BatchNaming, MissingOutputFoldersAreMadeOnceAndAFileInTheWayFailsOnlyItsJobs)
{
    Scratch dir;
    dir.touch("out/blocked"); // a file where a job's folder would go
    const std::string out = dir / "new/deeper/out";
    JobList list = listOf({"/in/a/b/x.mp4", "/in/blocked/y.mp4"}, "/in");
    RunOptions run;
    run.naming.keepTree = true;
    BatchPlan plan = PlanBatch(list, out, run);
    const FolderPreparation first = PrepareOutputFolders(plan, out);
    EXPECT_TRUE(first.created);
    EXPECT_TRUE(first.error.empty());
    EXPECT_TRUE(fs::is_directory(out + "/a/b"));
    EXPECT_TRUE(plan.jobs[0].problem.empty());
    // A second call on the same plan finds everything made and reports created as false.
    EXPECT_FALSE(PrepareOutputFolders(plan, out).created);

    BatchPlan blocked = PlanBatch(list, dir / "out", run);
    // The output folder already exists, so created is false even though one subfolder fails.
    EXPECT_FALSE(PrepareOutputFolders(blocked, dir / "out").created);
    EXPECT_TRUE(blocked.jobs[0].problem.empty());
    EXPECT_NE(blocked.jobs[1].problem.find("blocked"), std::string::npos);
    // Asking for a folder at the path of a plain file reports an error.
    EXPECT_FALSE(PrepareOutputFolder(dir / "out/blocked").error.empty());
}

} // namespace
} // namespace zemlo::jobs
