// 我的预设 through the window's own commands: saved from the lists, chosen under 我的预设, added and
// converted; the same preset by name and as a file through zemlo-cli gives the same options and,
// converted, the same files.

#include "app/main_form.h"
#include "app/row_menu.h"
#include "app/user_preset_commands.h"
#include "catalogue/preset_choices.h"
#include "jobs/job_resolution.h"
#include "jobs/json_value.h"
#include "jobs/user_preset_store.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"
#include "../run/run_fakes.h"

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using catalogue::OptionKind;
using media::TDeinterlaceMode;
using zemlo::test::waitFor;

// Path to QString through its narrow string form.
QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

// Points the presets' folder into the test's own folder before any window reads it.
struct ConfigHome {
    // Overwrites any existing value; the fixture builds this member before the settings and the
    // window, so they see the test's folder.
    explicit ConfigHome(const fs::path& dir)
    {
        ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    // Removed rather than restored, so each fixture sets it afresh.
    ~ConfigHome() { ::unsetenv("XDG_CONFIG_HOME"); }
};

// One user preset of the table: a base, at most one list changed, and 去隔行.
struct PresetCase {
    const char* name;
    // A preset code; 0 stands for the first disc preset, as baseOf resolves it.
    int base;
    // nullopt when no list is changed from the base preset.
    std::optional<OptionKind> kind;
    const char* entry; // nullptr: the list's first entry other than the preset's own
    TDeinterlaceMode deinterlace;
    bool convert;      // also converted by the window and by zemlo-cli, outputs compared
};

// Exactly three rows have convert set, which the conversion part of the first test asserts.
const PresetCase kCases[] = {
    {"大小 720", 2702, OptionKind::Resolution, nullptr, TDeinterlaceMode::dmAuto, true},
    {"视频码率", 1100, OptionKind::VideoBitrate, "816 kbps", TDeinterlaceMode::dmAuto, false},
    {"帧率", 2702, OptionKind::FrameRate, nullptr, TDeinterlaceMode::dmAuto, false},
    {"画面比例", 2702, OptionKind::Aspect, nullptr, TDeinterlaceMode::dmAuto, false},
    {"音频 192k", 200, OptionKind::AudioBitrate, "192 kbps", TDeinterlaceMode::dmAuto, true},
    {"采样率", 2700, OptionKind::SampleRate, "44100", TDeinterlaceMode::dmAuto, false},
    {"光盘 去隔行关", 0, std::nullopt, nullptr, TDeinterlaceMode::dmOff, false}, // base: the first disc preset
    {"高效 画质高", 3504, OptionKind::VideoBitrate, "画质优先 高", TDeinterlaceMode::dmOn, true},
};

int baseOf(const PresetCase& c)
{
    // A nonzero base is used as given; base 0 becomes the code of the first entry of
    // discTargets().
    return c.base ? c.base : catalogue::discTargets().front().code;
}

// "Name=value" lines from the settings of a zemlo-cli dry run's JSON line, as DescribeOptions
// writes them.
std::string describeJsonSettings(const std::string& line)
{
    const jobs::json::ParseResult parsed = jobs::json::parse(line);
    // A failed parse or a non-object value returns readable text instead of throwing, so the
    // failing comparison shows the line that came back.
    if (!parsed.value || !parsed.value->object())
        return "not JSON: " + line;
    const jobs::json::Value* settings = jobs::json::find(*parsed.value->object(), "settings");
    if (!settings || !settings->object())
        return "no settings: " + line;
    std::string text;
    // One "name=value" line per setting in the object's own order; a value that is neither string,
    // number nor bool adds nothing after "=", so the line reads "name=".
    for (const auto& [name, value] : *settings->object()) {
        text += name + "=";
        if (const std::string* s = value.string())
            text += *s;
        else if (const auto* number = std::get_if<jobs::json::Value::Number>(&value.data))
            text += number->text;
        else if (const auto* truth = std::get_if<bool>(&value.data))
            text += *truth ? "true" : "false";
        text += "\n";
    }
    return text;
}

// ffprobe's view of a file, without what differs by name or by the moment it was written.
std::string probeFacts(const fs::path& file)
{
    // The entries leave out file name and write times, and nw=1 drops ffprobe's section wrappers,
    // so two files with the same streams give the same text.
    const test::CommandResult r = test::runCommand(
        "ffprobe -v error -show_entries format=format_name,duration,nb_streams:stream=codec_name,profile,width,"
        "height,pix_fmt,r_frame_rate,sample_rate,channels,nb_frames,sample_aspect_ratio,field_order "
        "-of default=nw=1 " + test::shellQuote(file.string()));
    // A failure returns its output marked, so a mismatch shows why ffprobe failed.
    return r.exitCode == 0 ? r.output : "ffprobe failed: " + r.output;
}

class UserPresetsTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir_ and config_ exist before settings_ and the
    // window; the options dialog has no parent, so resetting form_ does not destroy it.
    UserPresetsTest()
        : config_(dir_.path() / "config")
        , settings_(q(dir_.path() / "option.ini"), q(dir_.path() / "home"))
        , form_(std::make_unique<TForm1>(TForm1::Services{settings_, opener_}))
        , options_(settings_, nullptr) // outlives the window a restart replaces
    {
        start(*form_);
        options_.bsSkinCheckRadioBox5->setChecked(true); // nothing after the batch
    }

    // Wires one window to the shared options dialog, the recording sinks and the scripted prompts;
    // used for the first window and again for the window that replaces it.
    void start(TForm1& form)
    {
        form.FormCreate();
        form.setOptionsDialog(&options_);
        form.setInformationBox([this](const QString& text) { messages_ << text; });
        form.batchRunner().setMessageSink(&warnings_);
        form.batchRunner().setAfterDoneActions(&afterDone_);
        EXPECT_TRUE(form.engine().LoadAVLib());
        UserPresetCommands::Prompts prompts;
        // Each call takes the next queued answer; an empty queue returns nullopt, which the save
        // command treats as cancelled.
        prompts.askName = [this](const UserPresetCommands::Prompts::Named&) -> std::optional<UserPresetCommands::Prompts::Named> {
            if (names_.empty())
                return std::nullopt;
            auto next = names_.front();
            names_.pop_front();
            return next;
        };
        prompts.askNewName = [this](const QString&) -> std::optional<QString> {
            if (newNames_.empty())
                return std::nullopt;
            const QString next = newNames_.front();
            newNames_.pop_front();
            return next;
        };
        // Every question is recorded, and the answer is whatever answerYes_ holds at that moment.
        prompts.confirm = [this](const QString& question) {
            questions_ << question;
            return answerYes_;
        };
        prompts.inform = [this](const QString& text) { told_ << text; };
        // The paths are read at call time, so a test sets importPath_ or exportPath_ just before
        // clicking.
        prompts.importFile = [this] { return q(importPath_); };
        prompts.exportFile = [this](const QString&) { return q(exportPath_); };
        form.userPresets().setPrompts(prompts);
    }

    TForm1& form() { return *form_; }
    fs::path outputFolder() { return form().Video_OutPut_Folder_Edit->text().toStdString(); }
    // Under the XDG_CONFIG_HOME that ConfigHome sets.
    fs::path presetFolder() { return dir_.path() / "config" / "Zemlo" / "presets"; }

    // Maps an option kind to the window's list for it; a kind outside the switch gives nullptr.
    FixedComboBox* box(OptionKind kind)
    {
        switch (kind) {
        case OptionKind::Resolution: return form().bsSkinComboBox1;
        case OptionKind::VideoBitrate: return form().bsSkinComboBox2;
        case OptionKind::FrameRate: return form().bsSkinComboBox9;
        case OptionKind::AudioBitrate: return form().bsSkinComboBox3;
        case OptionKind::SampleRate: return form().bsSkinComboBox10;
        case OptionKind::Aspect: return form().bsSkinComboBox4;
        }
        return nullptr;
    }

    void choosePreset(int code)
    {
        const catalogue::PresetRecord* preset = catalogue::findPreset(code);
        ASSERT_NE(preset, nullptr);
        // The category is set before the preset index, as a person chooses them.
        form().bsSkinOfficeComboBox2->setSelectedIndex(preset->categoryIndex);
        form().bsSkinOfficeComboBox1->setSelectedIndex(preset->presetIndex);
    }

    // Chooses the user preset of this name under 我的预设, as a person does.
    void chooseUserPreset(const std::string& name)
    {
        // The user preset list's indices follow the order of presets().userPresets(), so the
        // name's position there is the index to choose.
        form().bsSkinOfficeComboBox2->setSelectedIndex(catalogue::kUserPresetCategory);
        const auto& items = form().presets().userPresets();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i].name == name) {
                form().bsSkinOfficeComboBox1->setSelectedIndex(static_cast<int>(i));
                return;
            }
        }
        // Records the failure but lets the test go on.
        ADD_FAILURE() << "no user preset " << name;
    }

    // The case's base and list choice made on the lists, then 另存为我的预设….
    void saveThroughTheWindow(const PresetCase& c)
    {
        choosePreset(baseOf(c));
        if (c.kind) {
            FixedComboBox* list = box(*c.kind);
            int index = -1;
            // A named entry is looked up by its shown text; otherwise the first entry that is not
            // the default is used: defaultIndex 0 gives 1, and any other default, e.g. 3, gives 0.
            if (c.entry) {
                index = list->findText(QString::fromUtf8(c.entry));
            } else {
                const catalogue::ShownOptionList shown = catalogue::ShownList(baseOf(c), *c.kind);
                index = shown.defaultIndex == 0 ? 1 : 0;
            }
            // findText returns -1 for an entry the list does not show, which stops the helper
            // here.
            ASSERT_GE(index, 0) << c.name;
            list->setCurrentIndex(index);
        }
        // dmOn maps to 1, dmOff to 2, and any other mode to 0, the positions in deinterlaceList.
        const int mode = c.deinterlace == TDeinterlaceMode::dmOn ? 1 : c.deinterlace == TDeinterlaceMode::dmOff ? 2 : 0;
        form().deinterlaceList->setCurrentIndex(mode);
        // setCurrentIndex alone does not emit activated, so it is emitted by hand to act as a
        // person's choice.
        emit form().deinterlaceList->activated(mode);
        // Queued before the click so askName returns this name and the note 表中的预设.
        names_.push_back({QString::fromUtf8(c.name), QStringLiteral("表中的预设")});
        form().saveUserPresetButton->click();
    }

    // Added with what the lists show; no row stays selected, so the next choice goes to the lists.
    void add(const fs::path& source)
    {
        // Added by probing the file directly instead of through the file dialog; anything but
        // Added stops the helper.
        ASSERT_EQ(form().fileAdder().AddProbedFile(q(source)), list::AddResult::Added) << source;
        form().lvFiles->clearSelection();
    }

    std::string windowOptions(int row)
    {
        // The row is resolved against the output folder and described as zemlo-cli's settings are
        // rendered, so the two strings compare directly.
        return jobs::DescribeOptions(jobs::ResolveJob(form().jobs().at(row), outputFolder().string()));
    }

    // zemlo-cli's dry run in JSON, as "Name=value" lines; `env` goes before the command.
    std::string cliOptions(const std::string& presetArgs, const fs::path& source, const std::string& env = {})
    {
        // stderr is merged into the output so a failing run shows its message; an empty env leaves
        // only a leading space.
        const test::CommandResult r =
            test::runCommand(env + " " + test::shellQuote(ZEMLO_CLI_PATH) + " convert --dry-run --json " + presetArgs +
                             " --output-dir " + test::shellQuote(outputFolder().string()) + " " +
                             test::shellQuote(source.string()) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return describeJsonSettings(r.output);
    }

    void convertInWindow()
    {
        form().bsSkinButton2->click();
        // Done when Start is enabled again and the engine is idle, within three minutes.
        ASSERT_TRUE(waitFor([&] { return form().bsSkinButton2->isEnabled() && !form().engine().Working(); }, 180000));
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
    }

    test::TempDir dir_;
    ConfigHome config_;
    settings::AppSettings settings_;
    struct : settings::FolderOpener {
        void openFolder(const QString&) override {}
    } opener_;
    // Held by pointer so a restart can destroy the window and build another in its place.
    std::unique_ptr<TForm1> form_;
    settings::TForm5 options_;
    QStringList messages_;
    run::fakes::RecordingMessages warnings_;
    run::fakes::RecordingAfterDone afterDone_;
    // The scripted answers for the prompts, taken from the front in order.
    std::deque<UserPresetCommands::Prompts::Named> names_;
    std::deque<QString> newNames_;
    QStringList questions_;
    QStringList told_;
    // Questions are answered no unless a test says otherwise.
    bool answerYes_ = false;
    fs::path importPath_;
    fs::path exportPath_;
};

// The table: each preset saved through the window, chosen under 我的预设 and added; zemlo-cli by
// name, by exported file and as a row of the window's exported list converts with the same
// options. To add another way of converting, add a column to `ways`.
TEST_F(UserPresetsTest, AUserPresetConvertsAlikeInTheWindowByNameAndAsAFile)
{
    // The standard clip copied under the name clip.avi into the test's own folder.
    const fs::path source = test::copyTo(test::standardClip(), dir_.path() / "in", "clip.avi");
    fs::create_directories(dir_.path() / "exported");
    // All presets are saved and exported first, so the store holds every case before any
    // comparison.
    for (const PresetCase& c : kCases) {
        SCOPED_TRACE(c.name);
        saveThroughTheWindow(c);
        // A refused save is told, so told_ is printed to show why.
        ASSERT_NE(form().userPresets().store().find(c.name), nullptr) << told_.join('\n').toStdString();
        // Set before the export click, since exportFile returns this path.
        exportPath_ = dir_.path() / "exported" / (std::string(c.name) + ".json");
        UserPresetDialog& manage = form().userPresets().dialog();
        ASSERT_TRUE(manage.select(QString::fromUtf8(c.name)));
        manage.exportButton->click();
        ASSERT_TRUE(fs::exists(exportPath_));
    }
    // No case may have produced any message.
    EXPECT_TRUE(told_.isEmpty()) << told_.join('\n').toStdString();

    const struct Way {
        const char* what;
        std::function<std::string(const PresetCase&)> options;
    } ways[] = {
        {"--preset NAME", [&](const PresetCase& c) { return cliOptions("--preset " + test::shellQuote(c.name), source); }},
        {"--preset-file FILE",
         [&](const PresetCase& c) {
             return cliOptions("--preset-file " + test::shellQuote((dir_.path() / "exported" / (std::string(c.name) + ".json")).string()),
                               source);
         }},
        // The window's list, row and all, exported and run headless.
        {"run LIST",
         [&](const PresetCase& c) {
             const fs::path list = dir_.path() / "exported" / (std::string(c.name) + ".list.json");
             // The list dialog returns this path, and exporting writes the whole list, row 0
             // included.
             form().setListFileDialog([&](QFileDialog&) { return q(list); });
             form().exportListItem->trigger();
             EXPECT_TRUE(fs::exists(list));
             const test::CommandResult r = test::runCommand(
                 test::shellQuote(ZEMLO_CLI_PATH) + " run --dry-run --json --output-dir " +
                 test::shellQuote(outputFolder().string()) + " " + test::shellQuote(list.string()) + " 2>&1");
             EXPECT_EQ(r.exitCode, 0) << r.output;
             return describeJsonSettings(r.output);
         }},
    };
    const int row = 0; // alone in the list, as zemlo-cli's one file, so the names agree
    for (const PresetCase& c : kCases) {
        SCOPED_TRACE(c.name);
        form().ClearList();
        // Away from it first, so the lists really change.
        choosePreset(100);
        chooseUserPreset(c.name);
        add(source);
        ASSERT_EQ(form().jobs().size(), row + 1);
        const jobs::Job& job = form().jobs().at(row);
        // The row carries the case's base code and deinterlace mode, and the changed list's kind
        // has a choice set.
        EXPECT_EQ(job.settings.presetCode, baseOf(c));
        EXPECT_EQ(job.deinterlace, c.deinterlace);
        if (c.kind) {
            EXPECT_TRUE(job.settings.choices[static_cast<size_t>(*c.kind)].has_value());
        }
        const std::string window = windowOptions(row);
        // Each way must describe exactly the options the window resolved for row 0.
        for (const Way& way : ways)
            EXPECT_EQ(way.options(c), window) << way.what;
    }

    // Three of them converted by the window and by zemlo-cli: ffprobe tells the files apart by
    // nothing.
    form().ClearList();
    // Kept in the order the rows are added, so converted[i] matches row i.
    std::vector<const PresetCase*> converted;
    for (const PresetCase& c : kCases) {
        if (!c.convert)
            continue;
        chooseUserPreset(c.name);
        add(source);
        converted.push_back(&c);
    }
    // Three cases in kCases have convert set.
    ASSERT_EQ(converted.size(), 3u);
    convertInWindow();
    const fs::path cliOut = dir_.path() / "cli-out";
    for (size_t i = 0; i < converted.size(); ++i) {
        SCOPED_TRACE(converted[i]->name);
        // Row i was added with converted[i]'s preset.
        const jobs::Job& job = form().jobs().at(static_cast<int>(i));
        ASSERT_EQ(job.state, jobs::JobState::Done) << job.reason;
        // Emptied for each case so the single file found is this run's output.
        fs::remove_all(cliOut);
        fs::create_directories(cliOut);
        const test::CommandResult r = test::runCommand(
            test::shellQuote(ZEMLO_CLI_PATH) + " convert --no-progress --preset " + test::shellQuote(converted[i]->name) +
            " -o " + test::shellQuote(cliOut.string()) + " " + test::shellQuote(source.string()) + " 2>&1");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        std::vector<fs::path> written;
        for (const auto& entry : fs::directory_iterator(cliOut))
            written.push_back(entry.path());
        ASSERT_EQ(written.size(), 1u);
        // Same extension, and ffprobe sees the same format and streams in both files.
        EXPECT_EQ(written.front().extension(), fs::path(job.writtenPath).extension());
        EXPECT_EQ(probeFacts(written.front()), probeFacts(job.writtenPath));
    }
}

TEST_F(UserPresetsTest, SavingRefusesEmptyAndTakenNamesAndReplacesOnlyWhenAsked)
{
    choosePreset(2702);
    // Both answers are queued for one click: the blank name is refused and told, then 手机 is asked
    // for and saved.
    names_ = {{QStringLiteral("   "), {}}, {QStringLiteral("手机"), {}}};
    form().saveUserPresetButton->click();
    ASSERT_EQ(told_.size(), 1);
    EXPECT_TRUE(told_.front().contains(QStringLiteral("不能为空"))) << told_.front().toStdString();
    ASSERT_NE(form().userPresets().store().find("手机"), nullptr);

    // The same name for other settings: asked, refused, asked for another, cancelled.
    choosePreset(1100);
    // A taken name with the answer no keeps the old preset; the queue is then empty, so the next
    // prompt cancels.
    names_ = {{QStringLiteral("手机"), {}}};
    answerYes_ = false;
    form().saveUserPresetButton->click();
    ASSERT_EQ(questions_.size(), 1);
    EXPECT_TRUE(questions_.front().contains(QStringLiteral("替换"))) << questions_.front().toStdString();
    EXPECT_EQ(form().userPresets().store().find("手机")->settings.presetCode, 2702);
    // Asked again, replaced.
    names_ = {{QStringLiteral("手机"), {}}};
    // Answered yes, the preset under 手机 is replaced by the 1100 settings.
    answerYes_ = true;
    form().saveUserPresetButton->click();
    EXPECT_EQ(form().userPresets().store().find("手机")->settings.presetCode, 1100);

    // From the row menu: the selected row's settings, not what the lists show.
    const fs::path source = test::copyTo(test::standardClip(), dir_.path() / "in", "clip.avi");
    // The row is added with 200, then the lists show 2702, so the saved code tells which one the
    // row menu took.
    choosePreset(200);
    add(source);
    choosePreset(2702);
    form().lvFiles->selectRow(0);
    // The menu is refreshed after the selection before its item is checked.
    form().rowMenu().refresh();
    ASSERT_NE(form().rowMenu().saveAsPresetItem, nullptr);
    names_ = {{QStringLiteral("行"), {}}};
    form().rowMenu().saveAsPresetItem->trigger();
    ASSERT_NE(form().userPresets().store().find("行"), nullptr);
    EXPECT_EQ(form().userPresets().store().find("行")->settings.presetCode, 200);
}

// Renamed, deleted, a preset's row keeps what it was given; and everything survives a restart.
TEST_F(UserPresetsTest, RowsKeepTheirSettingsAndPresetsSurviveARestart)
{
    const fs::path source = test::copyTo(test::standardClip(), dir_.path() / "in", "clip.avi");
    saveThroughTheWindow(kCases[0]);
    saveThroughTheWindow(kCases[4]);
    chooseUserPreset(kCases[0].name);
    add(source);
    // A copy of the job, compared after the rename, the delete and the restart.
    const jobs::Job before = form().jobs().at(0);

    UserPresetDialog& manage = form().userPresets().dialog();
    ASSERT_TRUE(manage.select(QString::fromUtf8(kCases[0].name)));
    // The answer to the rename prompt is queued first.
    newNames_ = {QStringLiteral("改名了")};
    manage.renameButton->click();
    EXPECT_EQ(manage.selectedName(), QStringLiteral("改名了"));
    // Yes to the confirmation that deletion asks for.
    answerYes_ = true;
    ASSERT_TRUE(manage.select(QString::fromUtf8(kCases[4].name)));
    manage.deleteButton->click();
    EXPECT_EQ(manage.userPresetList->count(), 1);
    // Renaming one preset and deleting the other leave the row's settings as they were.
    EXPECT_EQ(form().jobs().at(0).settings, before.settings);
    // The 我的预设 list follows.
    form().bsSkinOfficeComboBox2->setSelectedIndex(catalogue::kUserPresetCategory);
    ASSERT_EQ(form().bsSkinOfficeComboBox1->count(), 1);
    EXPECT_EQ(form().bsSkinOfficeComboBox1->itemTitle(0), QStringLiteral("改名了"));

    // A second window, as after a restart, finds the preset and adds with it the same way.
    const std::string firstOptions = windowOptions(0);
    // The old window is destroyed before the new one is built; settings_, opener_ and options_
    // stay, and the presets are read again from the same folder.
    form_.reset();
    form_ = std::make_unique<TForm1>(TForm1::Services{settings_, opener_});
    start(*form_);
    chooseUserPreset("改名了");
    add(source);
    ASSERT_EQ(form().jobs().size(), 1);
    EXPECT_EQ(form().jobs().at(0).settings, before.settings);
    EXPECT_EQ(windowOptions(0), firstOptions);
}

TEST_F(UserPresetsTest, ABadImportIsToldAndChangesNothing)
{
    saveThroughTheWindow(kCases[0]);
    // File names and sizes in the preset folder, compared after each import.
    std::map<std::string, std::string> before;
    for (const auto& entry : fs::directory_iterator(presetFolder()))
        before[entry.path().filename().string()] = std::to_string(fs::file_size(entry.path()));
    // The valid text of the saved preset, of which the first case keeps only half.
    const std::string good = jobs::UserPresetText(*form().userPresets().store().find(kCases[0].name));
    const struct {
        std::string text;
        const char* told;
    } cases[] = {
        {good.substr(0, good.size() / 2), "不完整"},
        {R"({"format":"zemlo-preset","version":3,"name":"x","base":2702})", "version"},
        {R"({"format":"zemlo-preset","version":1,"name":"x","base":4242})", "base"},
        {R"({"format":"zemlo-preset","version":1,"name":["x"],"base":2702})", "name"},
        {R"({"format":"zemlo-preset","version":1,"name":")" + std::string(100000, 'x') + "\"}", "太大"},
    };
    UserPresetDialog& manage = form().userPresets().dialog();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        told_.clear();
        importPath_ = dir_.path() / "import.json";
        // Written in binary so the bytes are exactly the case's text.
        std::ofstream(importPath_, std::ios::binary) << c.text;
        manage.importButton->click();
        // Exactly one message per bad file, containing the case's word.
        ASSERT_EQ(told_.size(), 1);
        EXPECT_TRUE(told_.front().contains(QString::fromUtf8(c.told))) << told_.front().toStdString();
        std::map<std::string, std::string> after;
        for (const auto& entry : fs::directory_iterator(presetFolder()))
            after[entry.path().filename().string()] = std::to_string(fs::file_size(entry.path()));
        // No preset file is added, removed or changed in size, and the dialog still lists one
        // preset.
        EXPECT_EQ(after, before);
        EXPECT_EQ(manage.userPresetList->count(), 1);
    }
}

} // namespace
} // namespace zemlo::app
