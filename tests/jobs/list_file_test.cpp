// The list file's reader tells a damaged file from a foreign one, another version and a wrong
// entry, and keeps the output folder an exported list carries, byte for byte.

#include "jobs/list_file.h"

#include <gtest/gtest.h>

namespace zemlo::jobs {
namespace {

// Each text goes through parseJobs; the test checks the fault kind, the entry it points at
// (counted from 1, with 0 when the fault is in no entry), the field named, that no jobs are
// returned, and a fragment of the terminal sentence.
TEST(ListFileTest, SaysWhyATextIsNoList)
{
    // Worked case: a version of 1e300 is reported as a Version fault whose sentence says "format
    // version 0", so an out-of-range number is not echoed as typed.
    const struct {
        const char* text;
        ListFault fault;
        int entry;
        const char* field;
        const char* says; // in the sentence for a terminal
    } cases[] = {
        {"", ListFault::Damaged, 0, "", "damaged or cut short"},
        {R"({"version":1,"jobs":[{"source":"/a.mp4","pre)", ListFault::Damaged, 0, "", "damaged or cut short"},
        {R"([{"version":1}])", ListFault::Foreign, 0, "", "not a conversion list"},
        {R"({"version":"1","jobs":[]})", ListFault::Foreign, 0, "", "not a conversion list"},
        {R"({"version":1,"presets":[]})", ListFault::Foreign, 0, "", "not a conversion list"},
        {R"({"version":2,"jobs":[]})", ListFault::Version, 0, "", "format version 2"},
        {R"({"version":1e300,"jobs":[]})", ListFault::Version, 0, "", "format version 0"},
        {R"({"version":1,"jobs":[{"source":"/a.mp4","preset":1100,"outputName":"a.mp4"},7]})", ListFault::Entry, 2,
         "", "entry 2 is not an object"},
        {R"({"version":1,"jobs":[{"source":"/a.mp4","preset":1100,"outputName":"a.mp4","trim":{"startUs":-5,"lengthUs":-1}}]})",
         ListFault::Entry, 1, "trim", "entry 1: the field \"trim\""},
        {R"({"version":1,"jobs":[{"source":"/a.mp4","preset":"1100","outputName":"a.mp4"}]})", ListFault::Entry, 1,
         "preset", "the field \"preset\""},
        {R"({"version":1,"jobs":[],"outputFolder":5})", ListFault::Entry, 0, "outputFolder", "the field \"outputFolder\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const ParsedList parsed = parseJobs(QByteArray(c.text));
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.fault, c.fault);
        EXPECT_EQ(parsed.entry, c.entry);
        EXPECT_EQ(parsed.field, c.field);
        // Even the list whose first entry is good and whose second is 7 must come back with no
        // jobs: a failed read keeps none of the entries before the bad one.
        EXPECT_TRUE(parsed.jobs.empty());
        // The full sentence is printed when the fragment is missing, so a failure shows what the
        // reader actually said.
        EXPECT_NE(ListFaultText(parsed).find(c.says), std::string::npos) << ListFaultText(parsed);
    }
}

// Each folder goes out through serializeJobs and back through parseJobs and must match exactly:
// non-ASCII text, raw high bytes the reader must not reinterpret, and an empty folder.
TEST(ListFileTest, KeepsTheOutputFolderOfAnExportedList)
{
    Job job;
    job.source = "/v/a.mp4";
    job.settings.presetCode = 1100;
    job.outputName = "a.mp4";
    // An empty folder still round-trips as empty; calling serializeJobs with no folder at all
    // writes no "outputFolder" key.
    for (const std::string folder : {"/srv/输出", "/srv/\xff\xfe-latin1", ""}) {
        SCOPED_TRACE(folder);
        const ParsedList parsed = parseJobs(serializeJobs({job}, folder));
        // ASSERT stops this folder's checks when the read fails, since the jobs vector would then
        // be empty and indexing it below would be out of range.
        ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
        EXPECT_EQ(parsed.outputFolder, folder);
        ASSERT_EQ(parsed.jobs.size(), 1u);
        EXPECT_EQ(parsed.jobs[0].source, job.source);
    }
    // The window's own save names no folder, and reads as before.
    EXPECT_FALSE(serializeJobs({job}).contains("outputFolder"));
}

} // namespace
} // namespace zemlo::jobs
