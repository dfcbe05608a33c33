// --hardware on a machine without a graphics card: auto converts in software and says why, a
// named kind refuses the batch; bad words are usage errors.

#include "cli/cli_command.h"
#include "media/output_probe.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using zemlo::test::cli;
using zemlo::test::runCommand;
using zemlo::test::shellQuote;
using zemlo::test::TempDir;

bool machineHasCard()
{
    return fs::exists("/dev/nvidiactl") || fs::exists("/dev/dri");
}

TEST(HardwareChoice, WithoutACardAutoFallsBackAndANamedKindRefuses)
{
    if (machineHasCard())
        GTEST_SKIP() << "a graphics device is present";
    const std::string clip = zemlo::test::standardClip().string();
    const struct {
        const char* use;
        int exitCode;
        std::string said; // part of what the run writes
    } cases[] = {
        {"auto", 0, "no graphics device works (vaapi: no render node opens for reading and writing; nvenc: "},
        {"nvenc", 1, "cannot encode on NVENC: "},
        {"qsv", 1, "cannot encode on QSV: "},
        {"vaapi", 1, "cannot encode on VAAPI: no render node opens"},
        {"nvenc:1", 1, "cannot encode on \"1\": "},
        {"cuda", 2, "--hardware takes auto, vaapi, nvenc, qsv or off"},
        {"qsv:", 2, "--hardware takes auto, vaapi, nvenc, qsv or off"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.use);
        TempDir dir;
        const auto r = runCommand(cli() + " convert --preset 3504 --hardware " + shellQuote(c.use) + " --output-dir " +
                                  shellQuote(dir.path().string()) + " " + shellQuote(clip) + " 2>&1");
        EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << r.output;
        if (c.exitCode != 0) {
            EXPECT_TRUE(fs::is_empty(dir.path()));
            continue;
        }
        // Converted in software, with the preset's own encoder.
        const auto outputs = fs::directory_iterator(dir.path());
        ASSERT_NE(outputs, fs::directory_iterator());
        EXPECT_EQ(zemlo::test::probeOutput(outputs->path()).video("codec_name"), "h264");
    }
}

} // namespace
