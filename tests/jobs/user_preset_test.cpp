// The user's presets: their file read and written, refused whole when anything in it is wrong,
// and the store that keeps one file per preset.

#include "jobs/user_preset.h"
#include "jobs/user_preset_store.h"
#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

using namespace zemlo::jobs;
using zemlo::catalogue::OptionKind;
namespace fs = std::filesystem;

namespace {

// Whole file as bytes; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes bytes as given, replacing any earlier content.
void writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Every file of the folder with its bytes: what "nothing changed" is checked against.
std::map<std::string, std::string> folderState(const fs::path& folder)
{
    // With an error_code a missing folder gives an empty map instead of throwing; keys are bare
    // file names, so states from two moments compare directly.
    std::map<std::string, std::string> state;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        state[entry.path().filename().string()] = readAll(entry.path());
    return state;
}

// The preset the store tests share: non-ASCII name and description, one resolution choice and
// deinterlacing on.
UserPreset phonePreset()
{
    UserPreset p;
    p.name = "手机 720p";
    p.description = "发给手机";
    p.settings.presetCode = 2702;
    p.settings.choices[static_cast<size_t>(OptionKind::Resolution)] = "320*240";
    p.deinterlace = zemlo::media::TDeinterlaceMode::dmOn;
    return p;
}

} // namespace

// A preset written then read must compare equal. A file with unknown fields must keep them on the
// next write: "colour", the nested "sharpen" choice and "tags", with numbers kept as written
// ("2.5e3"). Read and written a second time, the text is identical.
TEST(UserPresetFile, WrittenAndReadBackUnchangedWithFieldsOfANewerProgramKept)
{
    const UserPreset p = phonePreset();
    const UserPresetRead again = ReadUserPreset(UserPresetText(p));
    ASSERT_TRUE(again.preset) << again.error;
    EXPECT_EQ(again.preset->name, p.name);
    EXPECT_EQ(again.preset->description, p.description);
    EXPECT_EQ(again.preset->settings, p.settings);
    EXPECT_EQ(again.preset->deinterlace, p.deinterlace);

    // A newer file: fields and lists this program does not know survive a round trip in place.
    const std::string newer = R"({"format":"zemlo-preset","version":1,"name":"新","base":2702,
        "choices":{"frameRate":"30","sharpen":{"amount":3}},"colour":"bt709","deinterlace":"off","tags":[1,2.5e3]})";
    const UserPresetRead read = ReadUserPreset(newer);
    ASSERT_TRUE(read.preset) << read.error;
    // A frame rate of "30" is read as the list's entry "30.00".
    EXPECT_EQ(read.preset->settings.choices[static_cast<size_t>(OptionKind::FrameRate)], "30.00");
    const std::string written = UserPresetText(*read.preset);
    // The writer puts a space after each colon, so the search must include it.
    EXPECT_NE(written.find(R"("colour": "bt709")"), std::string::npos) << written;
    EXPECT_NE(written.find("2.5e3"), std::string::npos) << written;
    EXPECT_NE(written.find(R"("sharpen")"), std::string::npos) << written;
    const UserPresetRead twice = ReadUserPreset(written);
    ASSERT_TRUE(twice.preset);
    EXPECT_EQ(UserPresetText(*twice.preset), written);
}

// "320x240" is read as the list's entry "320*240"; frameRate "25" and aspect null both leave no
// choice set.
TEST(UserPresetFile, PlainFormsOfChoicesAreReadAsTheListsEntries)
{
    // A file written by hand may say 320x240 and 30; the preset's own value is no choice.
    const UserPresetRead read = ReadUserPreset(R"({"format":"zemlo-preset","version":1,"name":"x","base":2702,
        "choices":{"resolution":"320x240","frameRate":"25","aspect":null}})");
    ASSERT_TRUE(read.preset) << read.error;
    EXPECT_EQ(read.preset->settings.choices[static_cast<size_t>(OptionKind::Resolution)], "320*240");
    EXPECT_FALSE(read.preset->settings.choices[static_cast<size_t>(OptionKind::FrameRate)]);
    EXPECT_FALSE(read.preset->settings.choices[static_cast<size_t>(OptionKind::Aspect)]);
}

// Each damaged, truncated, wrong-version or hostile file is refused with a message naming what is
// wrong.
TEST(UserPresetFile, BadFilesAreRefusedWithTheWrongFieldNamed)
{
    // good is a valid file; cutting it in half or dropping its last three bytes must both be
    // reported as incomplete rather than as a bad field.
    const std::string good = UserPresetText(phonePreset());
    // A 71,680-byte name hits the size refusal, separate from the 61-character name and
    // 600-character description refused by their own limits below.
    const std::string huge(70 * 1024, 'a');
    const struct {
        std::string text;
        const char* named; // what the message must hold
    } cases[] = {
        {"", "空的"},
        {good.substr(0, good.size() / 2), "不完整"},
        {good.substr(0, good.size() - 3), "不完整"},
        {"\xff\xfe{}", "UTF-8"},
        {"[1,2]", "对象"},
        {std::string(100, '[') + std::string(100, ']'), "嵌套过深"},
        {R"({"version":1,"name":"a","base":2702})", "\"format\""},
        {R"({"format":"zemlo-list","version":1,"name":"a","base":2702})", "\"format\""},
        {R"({"format":"zemlo-preset","name":"a","base":2702})", "\"version\""},
        {R"({"format":"zemlo-preset","version":2,"name":"a","base":2702})", "更新的版本"},
        {R"({"format":"zemlo-preset","version":0,"name":"a","base":2702})", "\"version\""},
        {R"({"format":"zemlo-preset","version":"1","name":"a","base":2702})", "\"version\""},
        {R"({"format":"zemlo-preset","version":1.5,"name":"a","base":2702})", "\"version\""},
        {R"({"format":"zemlo-preset","version":1,"base":2702})", "\"name\""},
        {R"({"format":"zemlo-preset","version":1,"name":42,"base":2702})", "\"name\""},
        {R"({"format":"zemlo-preset","version":1,"name":"  ","base":2702})", "\"name\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a\nb","base":2702})", "\"name\""},
        {R"({"format":"zemlo-preset","version":1,"name":")" + huge + R"(","base":2702})", "太大"},
        {R"({"format":"zemlo-preset","version":1,"name":")" + std::string(61, 'n') + R"(","base":2702})", "\"name\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","description":")" + std::string(600, 'd') + R"(","base":2702})",
         "\"description\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","description":["x"],"base":2702})", "\"description\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a"})", "\"base\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":9999})", "\"base\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":-1})", "\"base\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":99999999999999999999999})", "\"base\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":"2702"})", "\"base\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":2702,"choices":[]})", "\"choices\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":2702,"choices":{"resolution":7}})",
         "\"choices.resolution\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":2702,"choices":{"frameRate":"12345"}})",
         "\"choices.frameRate\""},
        // An audio preset writes no video: a picture size is no choice of it.
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":200,"choices":{"resolution":"1280*720"}})",
         "\"choices.resolution\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":2702,"deinterlace":"sometimes"})", "\"deinterlace\""},
        {R"({"format":"zemlo-preset","version":1,"name":"a","name":"b","base":2702})", "两次"},
        {R"({"format":"zemlo-preset","version":1,"name":"a\ud800","base":2702})", "转义"},
        {R"({"format":"zemlo-preset","version":1,"name":"a","base":2702} x)", "多余"},
    };
    // No preset may come back and the error must hold the named fragment; the trace is cut to 120
    // characters because of the huge case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 120));
        const UserPresetRead read = ReadUserPreset(c.text);
        EXPECT_FALSE(read.preset);
        EXPECT_NE(read.error.find(c.named), std::string::npos) << read.error;
    }
}

// Every test gets a fresh temporary folder; the preset folder three levels below it is not made
// here, so saving must create it.
class UserPresetStoreTest : public ::testing::Test {
protected:
    zemlo::test::TempDir dir_;
    fs::path folder_ = dir_.path() / "config" / "Zemlo" / "presets";
};

// A preset's file is its name plus ".json". In ".a/b%c 视频" the leading dot, the slash and the
// percent sign become %2E, %2F and %25, while the space and non-ASCII text stay.
TEST_F(UserPresetStoreTest, PresetsLiveOneFileEachAndSurviveANewStore)
{
    UserPresetStore store(folder_.string());
    EXPECT_TRUE(store.presets().empty());
    std::string error;
    ASSERT_TRUE(store.save(phonePreset(), false, &error)) << error;
    UserPreset odd = phonePreset();
    odd.name = ".a/b%c 视频";
    ASSERT_TRUE(store.save(odd, false, &error)) << error;
    EXPECT_TRUE(fs::exists(folder_ / "手机 720p.json"));
    EXPECT_TRUE(fs::exists(folder_ / "%2Ea%2Fb%25c 视频.json"));
    // Exactly the two preset files: the save leaves nothing else in the folder.
    EXPECT_EQ(folderState(folder_).size(), 2u); // no temporary file left behind

    // A new store on the same folder reads both back and finds them by their unencoded names.
    UserPresetStore later(folder_.string());
    ASSERT_EQ(later.presets().size(), 2u);
    ASSERT_NE(later.find(".a/b%c 视频"), nullptr);
    EXPECT_TRUE(later.find("手机 720p")->sameSettings(phonePreset()));

    // A taken name is refused unless replacing; a rename moves the file.
    EXPECT_FALSE(later.save(phonePreset(), false, &error));
    EXPECT_NE(error.find("已有"), std::string::npos);
    EXPECT_FALSE(later.rename("手机 720p", ".a/b%c 视频", &error));
    ASSERT_TRUE(later.rename("手机 720p", "平板", &error)) << error;
    EXPECT_FALSE(fs::exists(folder_ / "手机 720p.json"));
    ASSERT_TRUE(later.remove("平板", &error)) << error;
    EXPECT_EQ(later.presets().size(), 1u);
    EXPECT_FALSE(later.remove("平板", &error));
}

// Three bad imports: base 1, a file cut at 40 bytes, and 200 KiB of spaces. After each the
// folder's bytes must equal those from before.
TEST_F(UserPresetStoreTest, ARefusedImportStoresNothingAndChangesNothing)
{
    UserPresetStore store(folder_.string());
    ASSERT_TRUE(store.save(phonePreset(), false));
    const auto before = folderState(folder_);
    const fs::path bad = dir_.path() / "bad.json";
    const std::string good = UserPresetText(phonePreset());
    for (const std::string& text : {std::string("{\"format\":\"zemlo-preset\",\"version\":1,\"name\":\"x\",\"base\":1}"),
                                    good.substr(0, 40), std::string(200 * 1024, ' ')}) {
        writeFile(bad, text);
        const auto imported = store.importFile(bad.string(), false);
        EXPECT_FALSE(imported.ok);
        EXPECT_FALSE(imported.error.empty());
        EXPECT_EQ(folderState(folder_), before);
    }
    // The same name again: refused without replacing, taken with it.
    UserPreset other = phonePreset();
    // other differs from the stored preset only in its choices, so sameSettings can tell whether
    // the replacement took.
    other.settings.choices = {};
    writeFile(bad, UserPresetText(other));
    auto imported = store.importFile(bad.string(), false);
    EXPECT_TRUE(imported.nameTaken);
    EXPECT_EQ(folderState(folder_), before);
    imported = store.importFile(bad.string(), true);
    EXPECT_TRUE(imported.ok) << imported.error;
    EXPECT_TRUE(store.find("手机 720p")->sameSettings(other));
    // Under another name, beside the first.
    imported = store.importFile(bad.string(), false, "手机 原样");
    EXPECT_TRUE(imported.ok) << imported.error;
    EXPECT_EQ(store.presets().size(), 2u);
}

// An unreadable file and a second file with a name already loaded are each listed as a problem;
// one preset is loaded.
TEST_F(UserPresetStoreTest, AFileThatIsNoPresetIsToldAndTheRestAreRead)
{
    fs::create_directories(folder_);
    writeFile(folder_ / "broken.json", "{\"format\":");
    UserPreset p = phonePreset();
    writeFile(folder_ / "a.json", UserPresetText(p));
    writeFile(folder_ / "b.json", UserPresetText(p)); // the same name twice
    const UserPresetStore store(folder_.string());
    EXPECT_EQ(store.presets().size(), 1u);
    EXPECT_EQ(store.problems().size(), 2u);
}

TEST(UserPresetFolder, FollowsXdgConfigHome)
{
    // Copied before setenv, since the string getenv returned may be changed or freed by it.
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = oldConfig ? oldConfig : "";
    ::setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    // An absolute XDG_CONFIG_HOME is used as given; a relative one is ignored and $HOME/.config is
    // used.
    EXPECT_EQ(DefaultUserPresetFolder(), "/tmp/cfg/Zemlo/presets");
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(DefaultUserPresetFolder(), std::string(std::getenv("HOME")) + "/.config/Zemlo/presets");
    // EXPECT failures do not return, so the old value is always put back or the variable unset.
    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
