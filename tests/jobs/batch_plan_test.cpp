/*
 * These tests cover PlanBatch, which turns a JobList, an output folder and RunOptions into a
 * BatchPlan: one entry per job, a refusal text, and the hardware device chosen for the whole
 * batch. A probe function passed in answers whether each hardware kind works. FakeMachine plays
 * that probe, answering from a fixed set of present kinds and logging every kind it was asked
 * about. This lets the tests check both the order of probing and how many lookups happen, as well
 * as which jobs received the device.
 */
#include "jobs/batch_plan.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace zemlo::jobs {
namespace {

constexpr int kH264 = 3504; // a preset that offers hardware encoding
constexpr int kMpeg4 = 1100; // one that does not

// A faked machine: the kinds of device present, each answering to its default device name.
struct FakeMachine {
    // These are the kinds that answer as working; any other kind reports an absence.
    std::set<media::HardwareApi> present;
    // Every lookup is appended in call order, so a repeated or extra probe shows up in the
    // comparison with the expected list.
    std::vector<media::HardwareApi> asked;

    media::HardwareEncoding operator()(media::HardwareApi api, const std::string& node)
    {
        asked.push_back(api);
        media::HardwareEncoding found;
        found.api = api;
        // Absent VAAPI reports NoRenderNode and the other kinds report NoDevice; the expected
        // refusal texts below follow from these two absences.
        if (!present.count(api)) {
            found.absence = api == media::HardwareApi::Vaapi ? media::HardwareAbsence::NoRenderNode
                                                             : media::HardwareAbsence::NoDevice;
            return found;
        }
        // With no node given, VAAPI answers /dev/dri/renderD128, NVENC "0" and QSV "hw". A given
        // node is echoed back instead, for example /dev/dri/renderD129 in the QSV case.
        const char* fallback = api == media::HardwareApi::Vaapi ? "/dev/dri/renderD128"
                               : api == media::HardwareApi::Nvenc ? "0"
                                                                  : "hw";
        found.device = node.empty() ? fallback : node;
        found.encoders = media::HardwareEncoderNames(api);
        found.absence = media::HardwareAbsence::None;
        return found;
    }
};

// The device is looked up once for the batch, trying the kinds the choice allows in order, and
// reaches only the presets that offer it; asking for one kind where it does not work refuses the
// whole batch before any name is given; auto without any device converts in software.
TEST(BatchPlan, TheHardwareDeviceIsChosenOnceForTheBatch)
{
    using media::HardwareApi;
    const std::set<HardwareApi> none;
    const std::set<HardwareApi> all{HardwareApi::Vaapi, HardwareApi::Nvenc, HardwareApi::Qsv};
    const std::set<HardwareApi> nvidia{HardwareApi::Nvenc};
    const std::set<HardwareApi> intel{HardwareApi::Qsv};
    // The asked lists show how a node narrows auto. A /dev path is tried on VAAPI and then QSV,
    // skipping NVENC, while a number is tried on NVENC alone. The kind field is checked only when
    // a device is expected; otherwise it is just passed with an empty device to
    // HardwareDeviceText.
    const struct {
        const char* what;
        HardwareUse use;
        std::string node;
        std::set<HardwareApi> present;
        std::vector<HardwareApi> asked;
        std::string device; // expected on the H.264 job
        HardwareApi kind;
        std::string refusal; // part of it; empty: not refused
    } cases[] = {
        {"off never looks", HardwareUse::Off, "", all, {}, "", HardwareApi::Vaapi, ""},
        {"auto prefers VAAPI", HardwareUse::Auto, "", all, {HardwareApi::Vaapi}, "/dev/dri/renderD128", HardwareApi::Vaapi, ""},
        {"auto takes NVENC without VAAPI", HardwareUse::Auto, "", nvidia, {HardwareApi::Vaapi, HardwareApi::Nvenc}, "0",
         HardwareApi::Nvenc, ""},
        {"auto takes QSV last", HardwareUse::Auto, "", intel, {HardwareApi::Vaapi, HardwareApi::Nvenc, HardwareApi::Qsv},
         "hw", HardwareApi::Qsv, ""},
        {"auto without any device: software", HardwareUse::Auto, "", none,
         {HardwareApi::Vaapi, HardwareApi::Nvenc, HardwareApi::Qsv}, "", HardwareApi::Vaapi, ""},
        {"auto with a render node tries VAAPI, then QSV", HardwareUse::Auto, "/dev/dri/renderD129", intel,
         {HardwareApi::Vaapi, HardwareApi::Qsv}, "/dev/dri/renderD129", HardwareApi::Qsv, ""},
        {"auto with a number is a CUDA device", HardwareUse::Auto, "1", all, {HardwareApi::Nvenc}, "1", HardwareApi::Nvenc, ""},
        {"vaapi with a device", HardwareUse::Vaapi, "", all, {HardwareApi::Vaapi}, "/dev/dri/renderD128", HardwareApi::Vaapi, ""},
        {"vaapi without one", HardwareUse::Vaapi, "/dev/dri/renderD129", nvidia, {HardwareApi::Vaapi}, "", HardwareApi::Vaapi,
         "cannot encode on \"/dev/dri/renderD129\": no render node"},
        {"nvenc named", HardwareUse::Nvenc, "1", nvidia, {HardwareApi::Nvenc}, "1", HardwareApi::Nvenc, ""},
        {"nvenc without one", HardwareUse::Nvenc, "", intel, {HardwareApi::Nvenc}, "", HardwareApi::Vaapi,
         "cannot encode on NVENC: no CUDA device opens"},
        {"qsv with one", HardwareUse::Qsv, "", intel, {HardwareApi::Qsv}, "hw", HardwareApi::Qsv, ""},
        {"qsv without one", HardwareUse::Qsv, "", nvidia, {HardwareApi::Qsv}, "", HardwareApi::Vaapi,
         "cannot encode on QSV: no QSV session opens"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JobList list;
        // The H.264 job is added first, so plan.jobs[0] is the job that may receive hardware. Its
        // output name follows from its source: /in/clip3504.avi gives clip3504.mp4.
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
        // A fresh machine per case means asked records only this plan's lookups. With two jobs, a
        // single VAAPI entry shows the device is looked up once for the batch, not once per job.
        FakeMachine machine{c.present, {}};
        const BatchPlan plan = PlanBatch(list, "/nonexistent-out", run, {},
                                         [&](HardwareApi api, const std::string& node) { return machine(api, node); });
        EXPECT_EQ(machine.asked, c.asked);
        // The requested use is kept in the plan whether it was refused, satisfied, or fell back to
        // software.
        EXPECT_EQ(plan.run.hardware, c.use);
        if (!c.refusal.empty()) {
            EXPECT_NE(plan.refusal.find(c.refusal), std::string::npos) << plan.refusal;
            // A refusal leaves no jobs at all, rather than some planned in software.
            EXPECT_TRUE(plan.jobs.empty());
            continue;
        }
        EXPECT_EQ(plan.refusal, "");
        ASSERT_EQ(plan.jobs.size(), 2u);
        EXPECT_EQ(plan.hardwareDevice, c.device);
        if (!c.device.empty()) {
            EXPECT_EQ(plan.hardwareKind, c.kind);
        }
        EXPECT_EQ(plan.jobs[0].options.HardwareDevice, media::HardwareDeviceText(c.kind, c.device));
        // The MPEG-4 job gets no device even when one was found, because its preset does not offer
        // hardware encoding.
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
    // presetCode is left at its default here, so resolving this job fails.
    broken.outputName = "a.mp4"; // no preset
    list.add(broken);
    Job fine;
    fine.source = "/in/b.avi";
    fine.settings.presetCode = kMpeg4;
    fine.outputName = "b.mp4";
    list.add(fine);
    // No probe is passed and hardware is left at the RunOptions default.
    const BatchPlan plan = PlanBatch(list, "/out", RunOptions{});
    ASSERT_EQ(plan.jobs.size(), 2u);
    // The broken job keeps its place at index 0 with a non-empty problem and no file name. The
    // next job still resolves, joining /out with its name.
    EXPECT_FALSE(plan.jobs[0].problem.empty());
    EXPECT_TRUE(plan.jobs[0].options.FileName.empty());
    EXPECT_TRUE(plan.jobs[1].problem.empty());
    EXPECT_EQ(plan.jobs[1].options.FileName, "/out/b.mp4");
}

} // namespace
} // namespace zemlo::jobs
