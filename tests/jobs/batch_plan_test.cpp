#include "jobs/batch_plan.h"

#include <gtest/gtest.h>

namespace zemlo::jobs {
namespace {

constexpr int kH264 = 3504; // a preset that offers hardware encoding
constexpr int kMpeg4 = 1100; // one that does not

media::HardwareEncoding found(const std::string& device)
{
    media::HardwareEncoding machine;
    machine.device = device;
    machine.encoders = {"h264_vaapi"};
    machine.absence = media::HardwareAbsence::None;
    return machine;
}

// The device is looked up once for the batch and reaches only the presets that offer it; asking
// for VAAPI where none works refuses the whole batch before any name is given.
TEST(BatchPlan, TheHardwareDeviceIsResolvedOnceForTheBatch)
{
    const struct {
        const char* what;
        HardwareUse use;
        std::string node;
        bool works;
        std::string device; // expected on the H.264 job
        bool refused;
    } cases[] = {
        {"off never looks", HardwareUse::Off, "", true, "", false},
        {"auto takes the machine's", HardwareUse::Auto, "", true, "/dev/dri/renderD128", false},
        {"auto takes the node named", HardwareUse::Auto, "/dev/dri/renderD129", true, "/dev/dri/renderD129", false},
        {"auto without a device: software", HardwareUse::Auto, "", false, "", false},
        {"vaapi with a device", HardwareUse::Vaapi, "", true, "/dev/dri/renderD128", false},
        {"vaapi without one", HardwareUse::Vaapi, "/dev/dri/renderD129", false, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobList list;
        for (const int preset : {kH264, kMpeg4}) {
            Job job;
            job.source = "/in/clip" + std::to_string(preset) + ".avi";
            job.settings.presetCode = preset;
            job.outputName = DefaultOutputName(job.source, preset);
            list.add(job);
        }
        RunOptions run;
        run.hardware = c.use;
        run.hardwareNode = c.node;
        int lookups = 0;
        const BatchPlan plan = PlanBatch(list, "/nonexistent-out", run, {}, [&](const std::string& node) {
            ++lookups;
            if (!c.works)
                return media::HardwareEncoding{};
            return found(node.empty() ? "/dev/dri/renderD128" : node);
        });
        EXPECT_EQ(lookups, c.use == HardwareUse::Off ? 0 : 1);
        EXPECT_EQ(plan.run.hardware, c.use);
        EXPECT_EQ(plan.refusal.empty(), !c.refused) << plan.refusal;
        if (c.refused) {
            EXPECT_TRUE(plan.jobs.empty());
            continue;
        }
        ASSERT_EQ(plan.jobs.size(), 2u);
        EXPECT_EQ(plan.hardwareDevice, c.device);
        EXPECT_EQ(plan.jobs[0].options.HardwareDevice, c.device);
        EXPECT_EQ(plan.jobs[1].options.HardwareDevice, "");
        EXPECT_EQ(plan.jobs[0].options.FileName, "/nonexistent-out/clip3504.mp4");
    }
}

// A job whose settings cannot be resolved keeps its place with the reason; the others still plan.
TEST(BatchPlan, AJobThatCannotBeResolvedCarriesItsReason)
{
    JobList list;
    Job broken;
    broken.source = "/in/a.avi";
    broken.outputName = "a.mp4"; // no preset
    list.add(broken);
    Job fine;
    fine.source = "/in/b.avi";
    fine.settings.presetCode = kMpeg4;
    fine.outputName = "b.mp4";
    list.add(fine);
    const BatchPlan plan = PlanBatch(list, "/out", RunOptions{});
    ASSERT_EQ(plan.jobs.size(), 2u);
    EXPECT_FALSE(plan.jobs[0].problem.empty());
    EXPECT_TRUE(plan.jobs[0].options.FileName.empty());
    EXPECT_TRUE(plan.jobs[1].problem.empty());
    EXPECT_EQ(plan.jobs[1].options.FileName, "/out/b.mp4");
}

} // namespace
} // namespace zemlo::jobs
