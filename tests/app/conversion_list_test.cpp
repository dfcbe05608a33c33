// What the window shows is what it converts: files added, chosen and rearranged through the
// window's own commands, converted, and the outputs probed; the same preset through zemlo-cli.

#include "app/main_form.h"
#include "app/row_menu.h"
#include "catalogue/preset_choices.h"
#include "jobs/batch_plan.h"
#include "jobs/job_resolution.h"
#include "jobs/size_estimate.h"
#include "preview/compare_view.h"
#include "list/text_formats.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "support/oriented_clips.h"
#include "support/qt_wait.h"
#include "../run/run_fakes.h"

#include <QAction>
#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSlider>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using test::copyTo;
using catalogue::OptionKind;
using zemlo::test::waitFor;

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "width,height,rate" of the first video stream and the first audio stream's sample rate.
std::string probe(const fs::path& path)
{
    const auto field = [&](const char* stream, const char* entries) {
        const test::CommandResult r =
            test::runCommand("ffprobe -v error -select_streams " + std::string(stream) + ":0 -show_entries stream=" +
                             entries + " -of csv=p=0 " + test::shellQuote(path.string()) + " 2>/dev/null");
        std::string out = r.output;
        while (!out.empty() && (out.back() == '\n' || out.back() == ','))
            out.pop_back();
        return out;
    };
    return field("v", "width,height,r_frame_rate") + " " + field("a", "sample_rate");
}

// A dry run's text without its size estimates, which the window shows in a column of its own.
std::string withoutEstimates(const std::string& text)
{
    std::string kept;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        if (text.compare(at, 10, "Estimated ") != 0)
            kept += text.substr(at, end - at);
        at = end;
    }
    return kept;
}

class ConversionListTest : public ::testing::Test {
protected:
    ConversionListTest()
        : settings_(q(dir_.path() / "option.ini"), q(dir_.path() / "home"))
        , form_(TForm1::Services{settings_, opener_,
                                 [this](QWidget*, const QString&, const QString&) { return q(nextFolder_); }})
        , options_(settings_, &form_)
    {
        form_.FormCreate();
        form_.setOptionsDialog(&options_);
        form_.setInformationBox([this](const QString& text) { messages_ << text; });
        form_.batchRunner().setMessageSink(&warnings_);
        form_.batchRunner().setAfterDoneActions(&afterDone_);
        options_.bsSkinCheckRadioBox5->setChecked(true); // nothing after the batch
        EXPECT_TRUE(form_.engine().LoadAVLib());
    }

    fs::path outputFolder() const { return form_.Video_OutPut_Folder_Edit->text().toStdString(); }
    list::FileListView& files() { return *form_.lvFiles; }
    QString cell(int row, int column) { return files().text(row, column); }

    void choosePreset(int code)
    {
        const catalogue::PresetRecord* preset = catalogue::findPreset(code);
        ASSERT_NE(preset, nullptr);
        form_.bsSkinOfficeComboBox2->setSelectedIndex(preset->categoryIndex);
        form_.bsSkinOfficeComboBox1->setSelectedIndex(preset->presetIndex);
    }

    void add(const fs::path& source)
    {
        ASSERT_EQ(form_.fileAdder().AddProbedFile(q(source)), list::AddResult::Added) << source;
    }

    void convert()
    {
        form_.bsSkinButton2->click();
        ASSERT_TRUE(waitFor([&] { return form_.bsSkinButton2->isEnabled() && !form_.engine().Working(); }, 120000));
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
    }

    FixedComboBox* box(OptionKind kind)
    {
        switch (kind) {
        case OptionKind::Resolution: return form_.bsSkinComboBox1;
        case OptionKind::VideoBitrate: return form_.bsSkinComboBox2;
        case OptionKind::FrameRate: return form_.bsSkinComboBox9;
        case OptionKind::AudioBitrate: return form_.bsSkinComboBox3;
        case OptionKind::SampleRate: return form_.bsSkinComboBox10;
        case OptionKind::Aspect: return form_.bsSkinComboBox4;
        }
        return nullptr;
    }

    // What zemlo-cli would convert a file with, in the window's output folder.
    std::string cliOptions(int preset, const fs::path& source, const std::vector<std::string>& extra = {})
    {
        std::string command = test::shellQuote(ZEMLO_CLI_PATH) + " convert --dry-run --preset " +
                              std::to_string(preset) + " --output-dir " + test::shellQuote(outputFolder().string());
        for (const std::string& arg : extra)
            command += " " + test::shellQuote(arg);
        command += " " + test::shellQuote(source.string()) + " 2>&1";
        const test::CommandResult r = test::runCommand(command);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        const std::string output = withoutEstimates(r.output);
        // The run's lines, then the file's name, then its options.
        const size_t runEnd = output.find("\n\n");
        const std::string file = runEnd == std::string::npos ? output : output.substr(runEnd + 2);
        const size_t firstLine = file.find('\n');
        return firstLine == std::string::npos ? file : file.substr(firstLine + 1, file.size() - firstLine - 2);
    }

    std::string windowOptions(int row)
    {
        return jobs::DescribeOptions(jobs::ResolveJob(form_.jobs().at(row), outputFolder().string()));
    }

    test::TempDir dir_;
    settings::AppSettings settings_;
    struct : settings::FolderOpener {
        void openFolder(const QString&) override {}
    } opener_;
    fs::path nextFolder_;
    TForm1 form_;
    settings::TForm5 options_;
    QStringList messages_;
    run::fakes::RecordingMessages warnings_;
    run::fakes::RecordingAfterDone afterDone_;
};

// Over the whole catalogue: a file added under a preset, the same file through zemlo-cli, and
// the lists shown after selecting the row all agree.
TEST_F(ConversionListTest, EveryPresetConvertsAsShownAndAsZemloCliDoes)
{
    const fs::path source = copyTo(test::standardClip(), dir_.path() / "in", "clip.avi");
    int presetsSeen = 0;
    for (const catalogue::PresetRecord& preset : catalogue::presets()) {
        SCOPED_TRACE(preset.code);
        ++presetsSeen;
        form_.ClearList();
        choosePreset(preset.code);
        add(source);
        ASSERT_EQ(form_.jobs().size(), 1);
        EXPECT_EQ(form_.jobs().at(0).settings, (catalogue::PresetChoice{preset.code, {}}));
        EXPECT_EQ(windowOptions(0), cliOptions(preset.code, source));

        // Away and back: the lists show the row's own values.
        choosePreset(preset.code == 100 ? 101 : 100);
        files().selectRow(0);
        EXPECT_EQ(form_.presets().shown(), form_.jobs().at(0).settings);
        for (const OptionKind kind : catalogue::kAllOptionKinds) {
            const catalogue::ShownOptionList shown = catalogue::ShownList(preset.code, kind);
            EXPECT_EQ(box(kind)->currentText().toStdString(),
                      shown.entries[static_cast<size_t>(shown.defaultIndex)]);
        }
        files().clearSelection();
    }
    EXPECT_EQ(presetsSeen, 182);
}

TEST_F(ConversionListTest, AChoiceInAListIsWhatTheRowAndZemloCliConvertWith)
{
    const fs::path source = copyTo(test::standardClip(), dir_.path() / "in", "clip.avi");
    const struct {
        int preset;
        OptionKind kind;
        const char* entry;
        const char* flag;
    } cases[] = {
        {1100, OptionKind::VideoBitrate, "816 kbps", "--video-bitrate"},
        {2504, OptionKind::Resolution, "352*288", "--resolution"},
        {2700, OptionKind::SampleRate, "44100", "--sample-rate"},
        {200, OptionKind::AudioBitrate, "192 kbps", "--audio-bitrate"},
        {3504, OptionKind::VideoBitrate, "画质优先 高", "--video-bitrate"},
        {3502, OptionKind::VideoBitrate, "2500 kbps", "--video-bitrate"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.preset);
        form_.ClearList();
        choosePreset(c.preset);
        add(source);
        files().selectRow(0);
        const int index = box(c.kind)->findText(QString::fromUtf8(c.entry));
        ASSERT_GE(index, 0);
        box(c.kind)->setCurrentIndex(index);
        EXPECT_EQ(form_.jobs().at(0).settings.choices[static_cast<size_t>(c.kind)], std::optional<std::string>(c.entry));
        EXPECT_EQ(windowOptions(0), cliOptions(c.preset, source, {c.flag, c.entry}));
    }
}

// Settings follow the rows: a row added under one preset, another under a disc preset, the first
// removed or moved, and each output is what its own row said.
TEST_F(ConversionListTest, RemovedOrMovedRowsLeaveEveryOtherRowItsOwnSettings)
{
    const fs::path a = copyTo(test::standardClip(), dir_.path() / "in", "A.avi");
    const fs::path b = copyTo(test::standardClip(), dir_.path() / "in", "B.avi");
    const std::string mpeg4 = "320,240,25/1 44100";
    const std::string palDvd = "720,576,25/1 48000";

    choosePreset(1100); // MPEG4视频, 320x240
    add(a);
    files().clearSelection();
    choosePreset(2504); // DVD - PAL
    add(b);

    // Moved: each row still converts with its own settings.
    files().selectRow(1);
    form_.MoveRowUp();
    convert();
    EXPECT_EQ(probe(outputFolder() / "A.mp4"), mpeg4);
    EXPECT_EQ(probe(outputFolder() / "B.mpg"), palDvd);

    // Removed: the row left behind keeps its own.
    fs::remove(outputFolder() / "A.mp4");
    fs::remove(outputFolder() / "B.mpg");
    files().selectRow(1);
    ASSERT_EQ(cell(1, 0), q(a));
    form_.RemoveRow();
    convert();
    EXPECT_EQ(probe(outputFolder() / "B.mpg"), palDvd);
    EXPECT_FALSE(fs::exists(outputFolder() / "A.mp4"));
}

// With "自动重命名输出文件" nothing of the user's is replaced: not a file there before the add,
// not one that appeared since, not a second same-named source's output, not an earlier run's.
TEST_F(ConversionListTest, NoFileIsReplacedUnasked)
{
    fs::create_directories(outputFolder());
    const std::string mine = "the user's own file";
    std::ofstream(outputFolder() / "clip.mp4") << mine;
    choosePreset(1100);
    const fs::path first = copyTo(test::standardClip(), dir_.path() / "a", "clip.avi");
    const fs::path second = copyTo(test::standardClip(), dir_.path() / "b", "clip.avi");
    add(first);
    files().selectRow(0); // selecting shows the row; it renames nothing
    add(second);
    EXPECT_EQ(cell(0, 3), QStringLiteral("clip_1.mp4"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("clip_2.mp4"));

    std::ofstream(outputFolder() / "clip_2.mp4") << mine; // appears after the add
    convert();
    EXPECT_EQ(readAll(outputFolder() / "clip.mp4"), mine);
    EXPECT_EQ(readAll(outputFolder() / "clip_2.mp4"), mine);
    EXPECT_EQ(cell(1, 3), QStringLiteral("clip_3.mp4")); // the name actually written
    EXPECT_FALSE(probe(outputFolder() / "clip_1.mp4").empty());
    EXPECT_FALSE(probe(outputFolder() / "clip_3.mp4").empty());

    // Starting again writes new files beside the first run's.
    const std::string firstRun = readAll(outputFolder() / "clip_1.mp4");
    convert();
    EXPECT_EQ(readAll(outputFolder() / "clip_1.mp4"), firstRun);
    EXPECT_EQ(cell(0, 3), QStringLiteral("clip_4.mp4"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("clip_5.mp4"));
    EXPECT_TRUE(fs::exists(outputFolder() / "clip_5.mp4"));
}

// The size column ends at the size of the file written, whatever the last report said (an AVI's
// index is written after the last one).
TEST_F(ConversionListTest, AFinishedRowShowsTheSizeOfItsOutput)
{
    choosePreset(2700); // H.264 in AVI
    add(copyTo(test::standardClip(), dir_.path() / "in", "clip.mp4"));
    convert();
    const fs::path output = outputFolder() / cell(0, 3).toStdString();
    ASSERT_TRUE(fs::exists(output));
    EXPECT_EQ(cell(0, list::ColCurrentSize), list::sizeText(static_cast<int64_t>(fs::file_size(output))));
    EXPECT_EQ(form_.jobs().at(0).state, jobs::JobState::Done);
}

// Portrait phone clips, stored on their side with a matrix that turns them, added and converted
// from the window under presets of every kind: each output stands upright in the shape a viewer
// saw, with no matrix of its own to turn it again.
TEST_F(ConversionListTest, PortraitClipsComeOutUprightUnderEveryKindOfPreset)
{
    for (const test::PortraitOutput& p : test::portraitOutputs()) {
        for (const char* clip : test::kPortraitClips) {
            files().clearSelection();
            choosePreset(p.preset);
            add(copyTo(test::orientedClipFile(clip), dir_.path() / "in",
                       std::string(clip) + "_" + std::to_string(p.preset) + ".mp4"));
        }
    }
    convert();
    for (const test::PortraitOutput& p : test::portraitOutputs()) {
        for (const char* clip : test::kPortraitClips) {
            const std::string name = std::string(clip) + "_" + std::to_string(p.preset);
            SCOPED_TRACE(name);
            const fs::path out = outputFolder() / (name + p.ext);
            ASSERT_TRUE(fs::exists(out));
            EXPECT_EQ(test::probedShape(out), p.shape);
            EXPECT_EQ(test::fileQuarters(out, p.crop), test::orientedClip(clip).shown);
            EXPECT_EQ(test::displayAspect(out), p.aspect);
        }
    }
}

// With "直接覆盖输出文件" and the sources' own folder as the output folder, a.mp4 would be written
// over a.avi before a.avi is read: no source is ever an output.
TEST_F(ConversionListTest, OverwritingNeverWritesOverASourceOfTheBatch)
{
    const fs::path in = dir_.path() / "in";
    const fs::path mp4 = copyTo(test::standardClip(), in, "a.mp4");
    const fs::path avi = in / "a.avi";
    ASSERT_EQ(test::runCommand("ffmpeg -v error -y -i " + test::shellQuote(mp4.string()) +
                               " -c:v mpeg4 -c:a mp3 " + test::shellQuote(avi.string()))
                  .exitCode,
              0);
    const std::string original = readAll(avi);
    nextFolder_ = in;
    form_.bsSkinButton5->click(); // 浏览...: the sources' folder
    options_.bsSkinCheckRadioBox3->setChecked(true);
    choosePreset(100); // AVI
    add(mp4);
    add(avi);
    convert();
    EXPECT_EQ(readAll(avi), original);
    EXPECT_NE(cell(0, 3), QStringLiteral("a.avi"));
    EXPECT_NE(cell(1, 3), QStringLiteral("a.avi"));
    EXPECT_NE(cell(0, 3), cell(1, 3));
    EXPECT_FALSE(probe(in / cell(0, 3).toStdString()).empty());
    EXPECT_FALSE(probe(in / cell(1, 3).toStdString()).empty());
}

TEST_F(ConversionListTest, AnOutputFolderChosenAfterTheAddIsWhereTheNameIsCheckedAndWritten)
{
    choosePreset(1100);
    add(copyTo(test::standardClip(), dir_.path() / "in", "clip.avi"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("clip.mp4"));

    nextFolder_ = dir_.path() / "elsewhere";
    fs::create_directories(nextFolder_);
    std::ofstream(nextFolder_ / "clip.mp4") << "kept";
    form_.bsSkinButton5->click(); // 浏览...
    ASSERT_EQ(form_.outputFolder().currentFolder(), q(nextFolder_));
    convert();
    EXPECT_EQ(readAll(nextFolder_ / "clip.mp4"), "kept");
    EXPECT_EQ(cell(0, 3), QStringLiteral("clip_1.mp4"));
    EXPECT_FALSE(probe(nextFolder_ / "clip_1.mp4").empty());
}

// Adding while a row is selected, re-choosing presets and lists for other rows and selecting
// rows back and forth never changes a row that was not selected.
TEST_F(ConversionListTest, ChoicesChangeOnlyTheSelectedRow)
{
    const fs::path source = test::standardClip();
    choosePreset(1100);
    add(copyTo(source, dir_.path() / "in", "a.avi"));
    files().selectRow(0);
    box(OptionKind::VideoBitrate)->setCurrentIndex(box(OptionKind::VideoBitrate)->findText(QStringLiteral("816 kbps")));
    const catalogue::PresetChoice first = form_.jobs().at(0).settings;
    const QStringList firstRow = files().rowTexts(0);

    add(copyTo(source, dir_.path() / "in", "b.avi")); // takes what the lists show: row a's settings
    EXPECT_EQ(form_.jobs().at(1).settings, first);
    files().selectRow(1);
    choosePreset(2504);
    box(OptionKind::FrameRate)->setCurrentIndex(0);
    files().selectRow(0);
    EXPECT_EQ(form_.presets().shown(), first);
    EXPECT_EQ(box(OptionKind::VideoBitrate)->currentText(), QStringLiteral("816 kbps"));
    files().selectRow(1);
    files().selectRow(0);
    EXPECT_EQ(form_.jobs().at(0).settings, first);
    EXPECT_EQ(files().rowTexts(0), firstRow);
    EXPECT_EQ(form_.jobs().at(1).settings.presetCode, 2504);
    EXPECT_EQ(cell(1, 3), QStringLiteral("b.mpg"));
}

TEST_F(ConversionListTest, AnAddThatCannotGoAheadSaysWhy)
{
    // An output folder that cannot be made.
    const fs::path blocked = dir_.path() / "file-not-folder";
    std::ofstream(blocked) << "x";
    form_.outputFolder().setCurrent(q(blocked / "out"));
    form_.AddOneFile();
    ASSERT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains(q(blocked / "out"))) << messages_[0].toStdString();
    EXPECT_EQ(files().rowCount(), 0);
}

} // namespace
} // namespace zemlo::app

namespace zemlo::app {
namespace {

// "codec_name" of the first stream of a kind; empty when there is none.
std::string codecOf(const fs::path& path, const char* stream)
{
    test::CommandResult r = test::runCommand("ffprobe -v error -select_streams " + std::string(stream) +
                                             ":0 -show_entries stream=codec_name -of csv=p=0 " +
                                             test::shellQuote(path.string()) + " 2>/dev/null");
    while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == ','))
        r.output.pop_back();
    return r.output;
}

fs::path tinyClip()
{
    return test::makeFixture("clip_160x120_1s_44k.mp4",
                             "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i "
                             "sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:v libx264 -preset "
                             "ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

} // namespace

// Every preset of "高效视频" picked in the window's two lists, started, and probed; the H.264 and
// H.265 rows are asked to use a hardware device that is no device, so those files come out of the
// software fallback, and the log says so for them alone.
TEST_F(ConversionListTest, TheHighEfficiencyPresetsConvertFromTheWindow)
{
    const fs::path fakeNode = dir_.path() / "dri" / "renderD128";
    fs::create_directories(fakeNode.parent_path());
    std::ofstream(fakeNode) << "not a device";
    options_.setHardwareEncoding(q(fakeNode), {});
    options_.hardwareEncodeBox->setChecked(true);

    form_.bsSkinOfficeComboBox2->setSelectedIndex(catalogue::kHighEfficiencyCategory);
    ASSERT_EQ(form_.bsSkinOfficeComboBox1->count(), 6);
    const struct {
        const char* output;
        const char* video;
        const char* audio;
        bool hardwareTried;
    } expected[] = {
        {"m0.mp4", "hevc", "aac", true},   {"m1.mkv", "hevc", "opus", true}, {"m2.webm", "vp9", "opus", false},
        {"m3.mkv", "av1", "opus", false},  {"m4.mp4", "h264", "aac", true},  {"m5.opus", "", "opus", false},
    };
    for (int i = 0; i < 6; ++i) {
        files().clearSelection();
        form_.bsSkinOfficeComboBox1->setSelectedIndex(i);
        add(copyTo(tinyClip(), dir_.path() / "in", "m" + std::to_string(i) + ".avi"));
    }
    // The first row at the best quality, chosen in the video bit-rate list.
    files().selectRow(0);
    box(OptionKind::VideoBitrate)->setCurrentIndex(0);
    EXPECT_EQ(box(OptionKind::VideoBitrate)->currentText(), QStringLiteral("画质优先 高"));
    EXPECT_EQ(jobs::ResolveJob(form_.jobs().at(0), outputFolder().string()).VideoQuality, 22);
    files().clearSelection();

    convert();
    for (int i = 0; i < 6; ++i) {
        const auto& e = expected[i];
        SCOPED_TRACE(e.output);
        const fs::path out = outputFolder() / e.output;
        ASSERT_TRUE(fs::exists(out));
        EXPECT_EQ(codecOf(out, "v"), e.video);
        EXPECT_EQ(codecOf(out, "a"), e.audio);
        if (*e.video) {
            EXPECT_EQ(probe(out).substr(0, 7), "160,120"); // the source's size, not scaled
        }
        const std::string source = (dir_.path() / "in" / ("m" + std::to_string(i) + ".avi")).string();
        const bool fellBack = form_.mmoLog->toPlainText().contains(
            QStringLiteral("converting %1 again with the software encoder").arg(QString::fromStdString(source)));
        EXPECT_EQ(fellBack, e.hardwareTried);
    }
}

// The window's start pass and zemlo-cli's dry run make the same batch of the same choices: run
// options, names (an output of the same name is already there), keep choices, the hardware device.
TEST_F(ConversionListTest, TheWindowsStartPassAndTheDryRunPlanTheSameBatch)
{
    const fs::path node = dir_.path() / "dri" / "renderD128"; // opens like a render node
    fs::create_directories(node.parent_path());
    std::ofstream(node) << "not a device";
    constexpr int kH264 = 3504; // offers hardware encoding
    const struct {
        const char* what;
        int preset;
        std::function<void(settings::TForm5&)> choose; // in the options dialog
        std::vector<std::string> flags;                // of zemlo-cli
    } cases[] = {
        {"the defaults", kH264, [](settings::TForm5&) {}, {}},
        {"keep boxes", 1100,
         [](settings::TForm5& d) {
             d.keepMetadataBox->setChecked(false);
             d.keepAllStreamsBox->setChecked(true);
         },
         {"--no-metadata", "--all-streams"}},
        {"files at once and priority", 1100,
         [](settings::TForm5& d) {
             d.bsSkinComboBox2->setCurrentIndex(3);
             d.bsSkinCheckRadioBox9->setChecked(true);
         },
         {"-j", "4", "--priority", "idle"}},
        {"overwrite", kH264, [](settings::TForm5& d) { d.bsSkinCheckRadioBox3->setChecked(true); }, {"--overwrite"}},
        {"hardware present", kH264,
         [&](settings::TForm5& d) {
             d.setHardwareEncoding(q(node), {});
             d.hardwareEncodeBox->setChecked(true);
         },
         {"--hardware", "auto:" + node.string()}},
        {"hardware present, a preset without it", 1100,
         [&](settings::TForm5& d) {
             d.setHardwareEncoding(q(node), {});
             d.hardwareEncodeBox->setChecked(true);
         },
         {"--hardware", "auto:" + node.string()}},
        {"hardware absent", kH264,
         [](settings::TForm5& d) {
             d.setHardwareEncoding({}, QStringLiteral("没有找到可用的显卡渲染设备"));
             d.hardwareEncodeBox->setChecked(true);
         },
         {"--hardware", "off"}},
    };
    const std::vector<fs::path> sources = {copyTo(tinyClip(), dir_.path() / "in", "clip.avi"),
                                           copyTo(tinyClip(), dir_.path() / "in", "other.mkv")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        form_.ClearList();
        fs::remove_all(outputFolder());
        fs::create_directories(outputFolder());
        std::ofstream(outputFolder() / "clip.mp4") << "an earlier output";
        settings::TForm5 dialog(settings_, &form_);
        dialog.bsSkinCheckRadioBox5->setChecked(true); // a terminal does nothing after the batch
        c.choose(dialog);
        form_.setOptionsDialog(&dialog);
        choosePreset(c.preset);
        for (const fs::path& source : sources)
            add(source);

        const jobs::BatchPlan plan = form_.batchRunner().plan();
        std::string window = jobs::DescribeRun(plan) + "\n";
        for (const jobs::PlannedJob& job : plan.jobs)
            window += jobs::DescribePlannedJob(job) + "\n";

        std::string command = test::shellQuote(ZEMLO_CLI_PATH) + " convert --dry-run --preset " +
                              std::to_string(c.preset) + " --output-dir " + test::shellQuote(outputFolder().string());
        for (const std::string& flag : c.flags)
            command += " " + test::shellQuote(flag);
        for (const fs::path& source : sources)
            command += " " + test::shellQuote(source.string());
        const test::CommandResult cli = test::runCommand(command + " 2>&1");
        EXPECT_EQ(cli.exitCode, 0) << cli.output;
        EXPECT_EQ(withoutEstimates(cli.output), window);
        form_.setOptionsDialog(&options_);
    }
}

// 预计大小 before starting: a bit-rate preset's at once from its rates, a constant-quality
// preset's once its sample is encoded off the UI thread; each the same figure zemlo-cli's dry run
// gives, and their sum in the status line.
TEST_F(ConversionListTest, TheListEstimatesEachOutputsSizeAsTheDryRunDoes)
{
    const fs::path source = copyTo(test::standardClip(), dir_.path() / "in", "clip.mp4");
    const auto dryRunBytes = [&](int preset) -> int64_t {
        const std::string command = test::shellQuote(ZEMLO_CLI_PATH) + " convert --dry-run --json --preset " +
                                    std::to_string(preset) + " --output-dir " + test::shellQuote(outputFolder().string()) +
                                    " " + test::shellQuote(source.string()) + " 2>/dev/null";
        const test::CommandResult r = test::runCommand(command);
        const std::string key = "\"estimatedSize\":";
        const size_t at = r.output.find(key);
        return at == std::string::npos ? -1 : std::stoll(r.output.substr(at + key.size()));
    };

    choosePreset(1100); // MPEG-4 at a bit rate
    add(source);
    const int64_t rated = dryRunBytes(1100);
    ASSERT_GT(rated, 0);
    EXPECT_EQ(cell(0, list::ColEstimatedSize), list::sizeText(rated));

    files().clearSelection();
    choosePreset(3500); // H.265 at constant quality
    add(source);
    ASSERT_TRUE(waitFor([&] { return cell(1, list::ColEstimatedSize) != QStringLiteral("估算中…"); }, 120000));
    const jobs::JobEstimate sampled = jobs::EstimateJobSize(form_.jobs().at(1), &form_.sizeSampling().rates());
    ASSERT_TRUE(sampled.sampled);
    EXPECT_EQ(cell(1, list::ColEstimatedSize), list::sizeText(sampled.bytes));
    const int64_t cliSampled = dryRunBytes(3500);
    EXPECT_NEAR(double(sampled.bytes), double(cliSampled), cliSampled * 0.05);

    // The total covers both rows.
    files().clearSelection();
    ASSERT_TRUE(waitFor([&] {
        return form_.statusLine->toolTip().contains(QStringLiteral("预计总大小：") + list::sizeText(rated + sampled.bytes));
    }));

    // A new trim is a new estimate.
    files().selectRow(0);
    const jobs::JobId first = form_.jobs().at(0).id;
    form_.jobs().setTrim(first, jobs::Trim{0, 1'000'000});
    const int64_t trimmed = jobs::EstimateJobSize(form_.jobs().at(0)).bytes;
    EXPECT_NEAR(double(trimmed), rated / (double(form_.jobs().at(0).durationUs) / 1e6), rated * 0.02);
    EXPECT_EQ(cell(0, list::ColEstimatedSize), list::sizeText(trimmed));
}

// A converted row's 前后对比 shows its source and its output at the same moment: split at a
// line the user drags, or side by side; the slider moves both.
TEST_F(ConversionListTest, ADoneRowComparesItsSourceAndOutput)
{
    // Colour bars left, grey right in the source; the MPEG-4 output of preset 1100 is the same
    // picture at its own size and rate.
    const fs::path source = test::makeFixture(
        "compare_bars_4s.mp4", "-f lavfi -i testsrc2=size=480x270:rate=25:duration=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p");
    choosePreset(1100);
    add(copyTo(source, dir_.path() / "in", "bars.mp4"));
    RowMenu& menu = form_.rowMenu();
    files().selectRow(0);
    menu.refresh();
    EXPECT_FALSE(menu.compareItem->isEnabled()); // nothing written yet
    convert();
    files().selectRow(0);
    menu.refresh();
    ASSERT_TRUE(menu.compareItem->isEnabled());
    menu.compareItem->trigger();

    auto* dialog = form_.findChild<preview::CompareDialog*>(QStringLiteral("compareDialog"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitFor([&] { return dialog->idle(); }, 30000));
    preview::ComparePicture& picture = *dialog->picture;
    ASSERT_FALSE(picture.before().isNull());
    ASSERT_FALSE(picture.after().isNull());
    EXPECT_EQ(picture.after().height(), 240); // the output's own picture, at its display aspect
    EXPECT_EQ(picture.mode(), preview::ComparePicture::Mode::Split);

    // Dragging moves the line; each side of it shows its own file.
    picture.resize(640, 360);
    const QRect area = picture.splitArea();
    QTest::mousePress(&picture, Qt::LeftButton, {}, QPoint(area.left() + area.width() / 4, area.center().y()));
    EXPECT_NEAR(picture.split(), 0.25, 0.01);
    const QImage shown = picture.grab().toImage();
    const int lineX = area.left() + int(picture.split() * area.width());
    // The dragged line is white; left of it the source's picture, right of it the output's.
    EXPECT_GT(qGray(shown.pixel(lineX, area.center().y())), 200);
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 48 && std::abs(qGreen(a) - qGreen(b)) < 48 && std::abs(qBlue(a) - qBlue(b)) < 48;
    };
    const auto inImage = [&](const QImage& image, int x, int y) {
        return image.pixel(std::min(image.width() - 1, (x - area.left()) * image.width() / area.width()),
                           std::min(image.height() - 1, (y - area.top()) * image.height() / area.height()));
    };
    for (const int y : {area.top() + area.height() / 3, area.top() + area.height() * 2 / 3}) {
        const int left = area.left() + area.width() / 8;
        const int right = area.left() + area.width() * 3 / 4;
        EXPECT_TRUE(near(shown.pixel(left, y), inImage(picture.before(), left, y))) << left << "," << y;
        EXPECT_TRUE(near(shown.pixel(right, y), inImage(picture.after(), right, y))) << right << "," << y;
    }
    if (const char* shot = std::getenv("ZEMLO_COMPARE_SHOT")) {
        picture.setSplit(0.5);
        dialog->resize(820, 520);
        dialog->grab().save(QString::fromLocal8Bit(shot));
    }

    // The slider takes both files to the same later moment.
    const QImage firstBefore = picture.before();
    const QImage firstAfter = picture.after();
    dialog->positionSlider->setValue(3000);
    EXPECT_EQ(dialog->positionUs(), 3'000'000);
    ASSERT_TRUE(waitFor([&] { return dialog->idle() && picture.before() != firstBefore && picture.after() != firstAfter; }, 30000));

    dialog->modeBox->setCurrentIndex(1);
    EXPECT_EQ(picture.mode(), preview::ComparePicture::Mode::SideBySide);
    dialog->close();
}

} // namespace zemlo::app
