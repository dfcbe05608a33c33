#include "jobs/job_list.h"
#include "jobs/job_resolution.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace zemlo::jobs;
namespace fs = std::filesystem;

namespace {

// Keeps the list's events as text, one line each.
struct Recorder : JobObserver {
    std::vector<std::string> events;
    void jobAdded(const Job& job, int index) override { events.push_back("add " + job.source + " @" + std::to_string(index)); }
    void jobRemoved(JobId, int index) override { events.push_back("remove @" + std::to_string(index)); }
    void jobMoved(JobId, int from, int to) override
    {
        events.push_back("move " + std::to_string(from) + "->" + std::to_string(to));
    }
    void jobChanged(const Job& job, int index) override { events.push_back("change " + job.source + " @" + std::to_string(index)); }
    void jobsCleared() override { events.push_back("clear"); }
};

Job job(const std::string& source, const std::string& outputName = {}, int preset = 1100)
{
    Job j;
    j.source = source;
    j.outputName = outputName;
    j.settings.presetCode = preset;
    return j;
}

} // namespace

TEST(JobList, JobsKeepTheirIdsWhereverTheyMoveAndEveryChangeIsTold)
{
    JobList list;
    Recorder seen;
    list.addObserver(&seen);
    const JobId a = list.add(job("a"));
    const JobId b = list.add(job("b"));
    const JobId c = list.add(job("c"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(list.move(c, 0));
    EXPECT_TRUE(list.remove(a));
    EXPECT_EQ(list.indexOf(b), 1);
    EXPECT_EQ(list.indexOf(c), 0);
    EXPECT_EQ(list.indexOf(a), -1);
    EXPECT_FALSE(list.setPreset(a, 2504)); // gone: nothing happens to another job
    EXPECT_TRUE(list.setChoice(b, zemlo::catalogue::OptionKind::FrameRate, "29.97"));
    EXPECT_TRUE(list.setChoice(b, zemlo::catalogue::OptionKind::FrameRate, "29.97")); // no change, no event
    EXPECT_TRUE(list.setPreset(b, 2504)); // a new preset starts from its own values
    EXPECT_EQ(list.find(b)->settings, (zemlo::catalogue::PresetChoice{2504, {}}));
    EXPECT_FALSE(list.move(b, 5));
    const JobId d = list.add(job("d"));
    EXPECT_GT(d, c); // ids are never reused
    list.clear();
    EXPECT_EQ(seen.events, (std::vector<std::string>{"add a @0", "add b @1", "add c @2", "move 2->0", "remove @1",
                                                      "change b @1", "change b @1", "add d @2", "clear"}));
    list.removeObserver(&seen);
}

TEST(JobList, StateAndProgressBelongToOneJob)
{
    JobList list;
    const JobId a = list.add(job("a"));
    const JobId b = list.add(job("b"));
    zemlo::media::TProgressInfo p;
    p.CurrentDuration = 5;
    list.setProgress(a, p);
    list.setState(b, JobState::Failed, "broken");
    EXPECT_TRUE(list.find(a)->hasProgress);
    EXPECT_FALSE(list.find(b)->hasProgress);
    EXPECT_EQ(list.find(b)->reason, "broken");
    list.setState(a, JobState::Waiting); // a new run forgets the last one's progress
    EXPECT_FALSE(list.find(a)->hasProgress);
}

class OutputNames : public ::testing::Test {
protected:
    OutputNames() { fs::create_directories(out()); }
    fs::path out() const { return dir_.path() / "out"; }
    NamePolicy policy(bool overwrite = false) const { return {out().string(), overwrite}; }
    void file(const std::string& name) { std::ofstream(out() / name) << "x"; }

    zemlo::test::TempDir dir_;
    JobList list_;
};

TEST_F(OutputNames, NamesKeepClearOfFilesOtherRowsAndSources)
{
    file("clip.mp4");
    file("movie_2.mp4");
    fs::create_symlink(out() / "nowhere", out() / "dangling.mp4");
    list_.add(job((dir_.path() / "a" / "held.avi").string(), "held.mp4"));
    const std::string source = (out() / "src.mp4").string();
    file("src.mp4");

    const struct {
        const char* wanted;
        bool overwrite;
        const char* expected;
    } cases[] = {
        {"new.mp4", false, "new.mp4"},
        {"clip.mp4", false, "clip_1.mp4"},
        {"clip.mp4", true, "clip.mp4"},        // replacing a file is what overwriting means
        {"held.mp4", true, "held_1.mp4"},      // never another row's output
        {"movie_2.mp4", false, "movie_2_1.mp4"}, // a number of the name's own is kept
        {"dangling.mp4", false, "dangling_1.mp4"},
        {"src.mp4", true, "src_1.mp4"},        // never the file's own source
        {"noext", false, "noext"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeOutputName(list_, job(source), c.wanted, policy(c.overwrite)), c.expected) << c.wanted;

    // A hard link to a source of the list is that source.
    fs::create_hard_link(source, out() / "link.mp4");
    const JobId withSource = list_.add(job(source, "other.mp4"));
    EXPECT_EQ(FreeOutputName(list_, job("x.avi"), "link.mp4", policy(true)), "link_1.mp4");
    list_.remove(withSource);
}

// Names are cut to what the folder takes when they are chosen, so the row shows the name written.
TEST_F(OutputNames, LongNamesAreCutToWhatTheFolderTakes)
{
    const std::string longest = std::string(251, 'a') + ".mkv"; // 255 bytes
    const auto han = [](int characters) {
        std::string text;
        for (int i = 0; i < characters; ++i)
            text += "视"; // three bytes
        return text;
    };
    file(longest);
    file(han(83) + ".mp4");
    file("a" + han(83) + ".mp4");
    const struct {
        std::string wanted;
        std::string expected;
    } cases[] = {
        {std::string(251, 'b') + ".mkv", std::string(251, 'b') + ".mkv"},
        {longest, std::string(249, 'a') + "_1.mkv"},
        {std::string(300, 'c') + ".mkv", std::string(251, 'c') + ".mkv"},
        {han(84) + ".mp4", han(83) + "_1.mp4"}, // cut, then numbered as it is taken
        {"a" + han(83) + ".mp4", "a" + han(82) + "_1.mp4"}, // a whole character makes room
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreeOutputName(list_, job("/in/x.avi"), c.wanted, policy()), c.expected) << c.wanted;
}

// A folder that cannot be examined has no free name, and no number is tried for ever: the name
// comes back and the conversion fails with the reason.
TEST_F(OutputNames, AFolderThatCannotBeExaminedEndsTheSearchAtOnce)
{
    file("plain");
    const NamePolicy inAFile{(out() / "plain").string(), false};
    EXPECT_EQ(FreeOutputName(list_, job("/in/x.avi"), "clip.mp4", inAFile), "clip.mp4");
    list_.add(job("/in/y.avi", "clip.mp4")); // taken by a row: the numbers are examined too
    EXPECT_EQ(FreeOutputName(list_, job("/in/x.avi"), "clip.mp4", inAFile), "clip.mp4");
}

TEST_F(OutputNames, TheStartPassRenamesLaterRowsAndKeepsEarlierOnes)
{
    const JobId a = list_.add(job("/in/a/clip.avi", "clip.mp4"));
    const JobId b = list_.add(job("/in/b/clip.avi", "clip.mp4"));
    Job third = job("/in/c/clip.avi", "clip_1.mp4");
    third.wantedName = "clip.mp4"; // numbered when it was added
    const JobId c = list_.add(third);
    file("clip_2.mp4");
    AssignFreeNames(list_, policy());
    EXPECT_EQ(list_.find(a)->outputName, "clip.mp4");
    EXPECT_EQ(list_.find(b)->outputName, "clip_1.mp4");
    EXPECT_EQ(list_.find(c)->outputName, "clip_3.mp4"); // named again from clip.mp4, not clip_1_1.mp4
}

TEST(JobResolution, TheOutputGoesIntoTheFolderUnderTheJobsName)
{
    Job j = job("/in/clip.avi", "clip.mp4", 2504);
    EXPECT_EQ(DefaultOutputName(j.source, 2504), "clip.mpg");
    EXPECT_EQ(DefaultOutputName("/in/archive.tar.avi", 200), "archive.tar.mp3");
    const zemlo::media::TOutputOptions o = ResolveJob(j, "/out/");
    EXPECT_EQ(o.FileName, "/out/clip.mp4");
    EXPECT_EQ(o.TargetType, zemlo::media::TOptionTargetType::ttDVD);
    j.settings.presetCode = 115;
    EXPECT_THROW(ResolveJob(j, "/out"), std::invalid_argument);
}
