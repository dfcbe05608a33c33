// zemlo-cli's side of the user's presets: presets list/show/export/import/delete, convert
// --preset NAME and --preset-file, and a preset carried from one home folder to another.

#include "cli_command.h"
#include "jobs/user_preset.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace zemlo::test {
namespace {

namespace fs = std::filesystem;

// Returns the file's bytes unchanged, with no newline translation. A file that cannot be opened
// gives an empty string.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Takes a snapshot of one folder, not its subfolders, as a map from each file name to its
// contents, so two snapshots compare equal only if every name and every byte match. The error_code
// overload makes a missing folder yield an empty map instead of throwing.
std::map<std::string, std::string> folderState(const fs::path& folder)
{
    std::map<std::string, std::string> state;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        state[entry.path().filename().string()] = readAll(entry.path());
    return state;
}

// Each test gets its own TempDir. The default home lies inside it, so runs never read or write the
// real user's configuration.
class UserPresetsCli : public ::testing::Test {
protected:
    // zemlo-cli with its own home; XDG_CONFIG_HOME unset, so the default folder is used.
    CommandResult run(const std::string& args, const fs::path& home = {})
    {
        // An empty argument means the fixture's home_. Passing another path runs the same commands
        // as a second user, as the carried-preset test does with other-home.
        const fs::path h = home.empty() ? home_ : home;
        // Standard error is merged into the output so that tests can search r.output for error
        // messages as well as results.
        return runCommand("env -u XDG_CONFIG_HOME HOME=" + shellQuote(h.string()) + " " + cli() + " " + args + " 2>&1");
    }
    // Tests read and compare the stored files here directly, so this path must match where the
    // program keeps presets when XDG_CONFIG_HOME is unset.
    fs::path folderOf(const fs::path& home) { return home / ".config" / "Zemlo" / "presets"; }

    void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    // Stores a preset of this name and base through import.
    void store(const std::string& name, int base, const std::string& choices = "{}")
    {
        // Every call rewrites the same p.json outside the home. The name and choices are pasted in
        // without escaping, so they must not contain quotes. For example, store("音频", 200, ...)
        // writes {"format":"zemlo-preset","version":1,"name":"音频","base":200,"choices":{...}}.
        const fs::path file = dir_.path() / "p.json";
        writeFile(file, R"({"format":"zemlo-preset","version":1,"name":")" + name + R"(","base":)" +
                            std::to_string(base) + R"(,"choices":)" + choices + "}");
        const CommandResult r = run("presets import " + shellQuote(file.string()));
        // A fatal assertion here ends only this helper, not the calling test.
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }

    std::string dryRun(const std::string& presetArgs, const fs::path& source, const fs::path& home = {})
    {
        // Every dry run writes to the same output folder. When two runs are compared as strings,
        // any difference can come only from the preset arguments or the home.
        const CommandResult r = run("convert --dry-run --json -o " + shellQuote(dir_.path().string()) + " " + presetArgs +
                                        " " + shellQuote(source.string()),
                                    home);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }

    // dir_ must stay declared before home_, because members are initialised in declaration order
    // and home_ is built from dir_.path().
    TempDir dir_;
    fs::path home_ = dir_.path() / "home";
};

TEST_F(UserPresetsCli, PresetsAreListedShownExportedAndDeletedByName)
{
    // The home exists but holds no presets folder yet, and list must still succeed on it.
    fs::create_directories(home_);
    EXPECT_EQ(run("presets list").exitCode, 0);
    store("手机 720p", 2702, R"({"resolution":"320x240"})");
    store("手机 原样", 2702);
    store("音频", 200, R"({"audioBitrate":"192k"})");

    CommandResult r = run("presets list --names");
    // The expected order matches byte order of the UTF-8 names: '7' (0x37) sorts before any
    // multibyte lead byte, and 手 starts with 0xE6 while 音 starts with 0xE9.
    EXPECT_EQ(r.output, "手机 720p\n手机 原样\n音频\n");
    r = run("presets list");
    EXPECT_NE(r.output.find("音频"), std::string::npos);
    r = run("presets show 音频");
    EXPECT_NE(r.output.find("--audio-bitrate"), std::string::npos) << r.output;
    // The catalogue entry for user presets must show each preset's name and its stored choices.
    r = run("catalogue 我的预设");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("手机 720p"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("320x240"), std::string::npos) << r.output;

    // Exported file == stored file; a start of a name shared by two is an error naming both.
    r = run("presets export 音频");
    // With no destination given, export prints to standard output, and what it prints must equal
    // the stored file byte for byte.
    EXPECT_EQ(r.output, readAll(folderOf(home_) / "音频.json"));
    // "手机" is the start of two names, so show fails with exit 1 and quotes both candidates.
    r = run("presets show 手机");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.output.find("\"手机 720p\""), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\"手机 原样\""), std::string::npos) << r.output;
    // The same ambiguous name in convert is reported with exit 2, where the presets commands use
    // 1.
    r = run("convert --dry-run --preset 手机 x.mp4");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.output.find("\"手机 原样\""), std::string::npos) << r.output;

    // Delete takes exact names only.
    EXPECT_EQ(run("presets delete 音").exitCode, 1);
    // "音" alone picks out 音频 uniquely, yet the line above refuses it: delete matches whole names
    // only.
    EXPECT_EQ(run("presets delete 音频").exitCode, 0);
    EXPECT_EQ(run("presets list --names").output, "手机 720p\n手机 原样\n");
}

TEST_F(UserPresetsCli, ACodeWinsOverANameAndListOptionsOverrideThePresets)
{
    const fs::path source = copyTo(standardClip(), dir_.path() / "in", "clip.avi");
    fs::create_directories(home_);
    // A user preset named with the same text as built-in code 2702 has base 100.
    store("2702", 100);
    store("帧率", 2702, R"({"frameRate":"20","resolution":"320*240"})");
    // The run on the right uses an empty home, so it can only resolve the built-in 2702. Equal
    // output shows that --preset 2702 means the code even when a user preset of that name exists.
    EXPECT_EQ(dryRun("--preset 2702", source), dryRun("-p 2702", source, dir_.path() / "empty-home"));
    // The preset stores frame rate 20 and size 320*240. The command line's --frame-rate 30 must
    // replace the rate while the size survives.
    const std::string mine = dryRun("--preset 帧率 --frame-rate 30", source);
    EXPECT_NE(mine.find("\"FrameSize\":\"320*240\""), std::string::npos) << mine;
    EXPECT_NE(mine.find("\"FrameRate\":\"30"), std::string::npos) << mine;
    EXPECT_EQ(mine.find("\"FrameRate\":\"20"), std::string::npos) << mine;
    const CommandResult both = run("convert -n --preset 100 --preset-file x.json " + shellQuote(source.string()));
    EXPECT_EQ(both.exitCode, 2);
    EXPECT_NE(both.output.find("exclude"), std::string::npos) << both.output;
}

TEST_F(UserPresetsCli, AFileWithAnythingWrongIsRefusedAndNothingIsStored)
{
    fs::create_directories(home_);
    store("好的", 2702);
    const auto before = folderState(folderOf(home_));
    const std::string good = readAll(folderOf(home_) / "好的.json");
    const struct {
        std::string text;
        const char* told;
    } cases[] = {
        {good.substr(0, good.size() - 10), "不完整"},
        {R"({"format":"zemlo-preset","version":9,"name":"x","base":2702})", "\"version\""},
        {R"({"format":"zemlo-preset","version":1,"name":"x","base":31337})", "\"base\""},
        {R"({"format":"zemlo-preset","version":1,"name":"x","base":2702,"choices":{"aspect":true}})", "\"choices.aspect\""},
        {R"({"format":"zemlo-preset","version":1,"name":")" + std::string(1 << 20, 'x') + R"(","base":2702})", "太大"},
        {"\x89PNG\r\n\x1a\n", "UTF-8"},
    };
    const fs::path file = dir_.path() / "bad.json";
    // Each damaged file must be refused by import with exit 1 and by convert --preset-file with
    // exit 2, both naming the same problem. The snapshot is checked after every case, so a partial
    // write by any single case is caught.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        writeFile(file, c.text);
        CommandResult r = run("presets import " + shellQuote(file.string()));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
        r = run("convert -n --preset-file " + shellQuote(file.string()) + " x.mp4");
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.output.find(c.told), std::string::npos) << r.output;
        EXPECT_EQ(folderState(folderOf(home_)), before);
    }
    // The same name: refused unless replacing or renamed.
    writeFile(file, good);
    // The good file carries the name 好的, which is already stored, so a plain import is refused and
    // the folder stays unchanged.
    EXPECT_EQ(run("presets import " + shellQuote(file.string())).exitCode, 1);
    EXPECT_EQ(folderState(folderOf(home_)), before);
    // --name stores the same content under a new name, after which both names are listed.
    EXPECT_EQ(run("presets import --name 另一个 " + shellQuote(file.string())).exitCode, 0);
    EXPECT_EQ(run("presets list --names").output, "另一个\n好的\n");
}

// Made on one machine, carried as a file to another: the same options and the same output.
TEST_F(UserPresetsCli, APresetCarriedToAnotherHomeConvertsTheSame)
{
    const fs::path source = copyTo(standardClip(), dir_.path() / "in", "clip.avi");
    // A second, separate home stands in for the other machine.
    const fs::path there = dir_.path() / "other-home";
    fs::create_directories(home_);
    fs::create_directories(there);
    store("小屏", 2702, R"({"resolution":"320*240","audioBitrate":"96 kbps"})");
    const fs::path carried = dir_.path() / "carried.json";
    ASSERT_EQ(run("presets export 小屏 " + shellQuote(carried.string())).exitCode, 0);
    // The fresh home starts with no presets, so the import below is the only source of 小屏 there.
    EXPECT_EQ(run("presets list --names", there).output, "");
    const CommandResult imported = run("presets import " + shellQuote(carried.string()), there);
    ASSERT_EQ(imported.exitCode, 0) << imported.output;
    // The file stored from the carried copy is byte-identical to the original's stored file.
    EXPECT_EQ(readAll(folderOf(there) / "小屏.json"), readAll(folderOf(home_) / "小屏.json"));
    EXPECT_EQ(dryRun("--preset 小屏", source, there), dryRun("--preset 小屏", source));

    std::string probes[2];
    const fs::path homes[2] = {home_, there};
    for (int i = 0; i < 2; ++i) {
        const fs::path out = dir_.path() / ("out" + std::to_string(i));
        fs::create_directories(out);
        const CommandResult r = run("convert --no-progress --preset 小屏 -o " + shellQuote(out.string()) + " " +
                                        shellQuote(source.string()),
                                    homes[i]);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        // Only format and stream properties are probed, not file names or times, so output from
        // the two homes can be compared as plain text.
        probes[i] = runCommand("ffprobe -v error -show_entries format=format_name,duration:stream=codec_name,width,height,"
                               "r_frame_rate,sample_rate,channels,bit_rate -of default=nw=1 " +
                               shellQuote((out / "clip.mkv").string()))
                        .output;
    }
    // Checking the width first ensures the preset's resolution reached the output. Otherwise the
    // equality below could hold between two outputs that both ignored it.
    EXPECT_NE(probes[0].find("width=320"), std::string::npos) << probes[0];
    EXPECT_EQ(probes[0], probes[1]);
}

} // namespace
} // namespace zemlo::test
