// The list as a file: exported and imported through the window's commands, and converted by
// zemlo-cli run exactly as the window's start converts the same list.

#include "app/main_form.h"
#include "catalogue/preset_choices.h"
#include "jobs/batch_plan.h"
#include "jobs/job_resolution.h"
#include "jobs/list_file.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"
#include "../run/run_fakes.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using catalogue::OptionKind;
using test::copyTo;
using test::waitFor;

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

void writeAll(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

fs::path tinyClip()
{
    return test::makeFixture("clip_160x120_1s_44k.mp4",
                             "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i "
                             "sine=frequency=440:sample_rate=44100:duration=1 -ac 2 -c:v libx264 -preset "
                             "ultrafast -pix_fmt yuv420p -c:a aac -shortest");
}

// One row as a user sets it up in the window: the preset chosen before the add, then the row's
// own entries in the advanced tab, its part of the source and its deinterlacing.
struct Row {
    std::string file; // the source's name, a copy of the tiny clip under in/
    int preset = 0;
    std::vector<std::pair<OptionKind, const char*>> choices = {}; // entries as the lists show them
    jobs::Trim trim = {};
    const char* deinterlace = nullptr; // 总是 or 从不; the default otherwise
    // Chooses what the row converts with some other way than `preset` (a preset of the user's
    // own, say); given the test, before the add.
    std::function<void()> choose = {};
};

// A planned file: its source, its output and the value of each option field, as text.
struct PlannedFile {
    std::string input;
    std::string output;
    std::vector<std::pair<std::string, std::string>> settings;
    bool operator==(const PlannedFile&) const = default;
};

void PrintTo(const PlannedFile& f, std::ostream* os)
{
    *os << f.input << " -> " << f.output;
    for (const auto& [name, value] : f.settings)
        *os << "\n  " << name << "=" << value;
}

class ListFileTest : public ::testing::Test {
protected:
    ListFileTest()
        : settings_(q(dir_.path() / "option.ini"), q(dir_.path() / "home"))
        , form_(TForm1::Services{settings_, opener_, {}})
        , options_(settings_, &form_)
    {
        form_.FormCreate();
        form_.setOptionsDialog(&options_);
        form_.setInformationBox([this](const QString& text) { messages_ << text; });
        form_.setListFileDialog([this](QFileDialog&) { return q(nextListFile_); });
        form_.batchRunner().setMessageSink(&warnings_);
        form_.batchRunner().setAfterDoneActions(&afterDone_);
        options_.bsSkinCheckRadioBox5->setChecked(true); // nothing after the batch
        EXPECT_TRUE(form_.engine().LoadAVLib());
    }

    fs::path outputFolder() const { return form_.Video_OutPut_Folder_Edit->text().toStdString(); }

    QComboBox* box(OptionKind kind)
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

    void choosePreset(int code)
    {
        const catalogue::PresetRecord* preset = catalogue::findPreset(code);
        ASSERT_NE(preset, nullptr) << code;
        form_.bsSkinOfficeComboBox2->setSelectedIndex(preset->categoryIndex);
        form_.bsSkinOfficeComboBox1->setSelectedIndex(preset->presetIndex);
    }

    void setUp(const std::vector<Row>& rows)
    {
        form_.ClearList();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.file);
            if (row.choose)
                row.choose();
            else
                choosePreset(row.preset);
            const fs::path source = copyTo(tinyClip(), dir_.path() / "in", row.file);
            ASSERT_EQ(form_.fileAdder().AddProbedFile(q(source)), list::AddResult::Added);
            const int at = form_.jobs().size() - 1;
            form_.lvFiles->selectRow(at);
            for (const auto& [kind, entry] : row.choices) {
                const int index = box(kind)->findText(QString::fromUtf8(entry));
                ASSERT_GE(index, 0) << entry;
                box(kind)->setCurrentIndex(index);
            }
            if (row.deinterlace) {
                const int index = form_.deinterlaceList->findText(QString::fromUtf8(row.deinterlace));
                ASSERT_GE(index, 0);
                form_.deinterlaceList->setCurrentIndex(index);
            }
            form_.jobs().setTrim(form_.jobs().at(at).id, row.trim);
        }
    }

    void exportTo(const fs::path& file)
    {
        nextListFile_ = file;
        ASSERT_TRUE(form_.exportListItem->isEnabled());
        form_.exportListItem->trigger();
    }

    void importFrom(const fs::path& file)
    {
        nextListFile_ = file;
        ASSERT_TRUE(form_.importListItem->isEnabled());
        form_.importListItem->trigger();
    }

    std::string listText() const { return jobs::serializeJobs(form_.jobs().jobs()).toStdString(); }

    // What the window's start would convert.
    std::vector<PlannedFile> windowPlan()
    {
        std::vector<PlannedFile> files;
        for (const jobs::PlannedJob& job : form_.batchRunner().plan().jobs) {
            EXPECT_EQ(job.problem, "") << job.source;
            PlannedFile f{job.source, job.options.FileName, {}};
            for (const jobs::OptionField& field : jobs::OptionFields(job.options))
                f.settings.emplace_back(field.name, jobs::OptionValueText(field));
            files.push_back(std::move(f));
        }
        return files;
    }

    // What zemlo-cli run's dry run says it would convert, read from its JSON lines; numbers as
    // OptionValueText writes them, so that the two compare as text.
    std::vector<PlannedFile> cliPlan(const fs::path& list, const std::string& flags = {})
    {
        const test::CommandResult r = test::runCommand(test::shellQuote(ZEMLO_CLI_PATH) + " run --dry-run --json " +
                                                       flags + " " + test::shellQuote(list.string()) + " 2>&1");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        std::vector<PlannedFile> files;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            EXPECT_EQ(o.value("status").toString(), "planned") << line;
            PlannedFile f{o.value("input").toString().toStdString(), o.value("output").toString().toStdString(), {}};
            const QJsonObject settings = o.value("settings").toObject();
            jobs::Job probe;
            probe.settings.presetCode = 1100;
            // The field order is OptionFields'; JSON objects do not keep it.
            for (const jobs::OptionField& field : jobs::OptionFields(jobs::ResolveJob(probe, "/"))) {
                const QJsonValue v = settings.value(QString::fromStdString(field.name));
                std::string text;
                if (v.isString())
                    text = v.toString().toStdString();
                else if (v.isBool())
                    text = v.toBool() ? "true" : "false";
                else if (std::holds_alternative<double>(field.value))
                    text = std::to_string(v.toDouble());
                else if (v.isDouble())
                    text = std::to_string(static_cast<std::int64_t>(v.toDouble()));
                else
                    text = "<missing>";
                f.settings.emplace_back(field.name, text);
            }
            files.push_back(std::move(f));
        }
        return files;
    }

    test::TempDir dir_;
    settings::AppSettings settings_;
    struct : settings::FolderOpener {
        void openFolder(const QString&) override {}
    } opener_;
    TForm1 form_;
    settings::TForm5 options_;
    fs::path nextListFile_;
    QStringList messages_;
    run::fakes::RecordingMessages warnings_;
    run::fakes::RecordingAfterDone afterDone_;
};

constexpr int kMp4 = 1100;
constexpr int kH264 = 3504;     // quality levels instead of bit rates
constexpr int kDisc = 2504;
constexpr int kAudio = 200;
constexpr int kAudioWav = 2700;

// Lists of rows whose outputs differ in every way a row can make them differ. Add a case here to
// have the window and zemlo-cli run compared on it.
struct ListCase {
    const char* what;
    std::vector<Row> rows;
    bool convert; // also convert it both ways and compare the outputs
};

std::vector<ListCase> listCases()
{
    return {
        {"video presets, overrides, a trim, a taken name",
         {
             {"clip.avi", kMp4, {{OptionKind::VideoBitrate, "816 kbps"}}},
             {"clip.mkv", kMp4, {}, {200000, 500000}}, // clip.mp4 is the row above's
             {"other.mkv", kH264, {{OptionKind::VideoBitrate, "画质优先 高"}}, {}, "从不"},
         },
         true},
        {"a disc, sound only, a start without an end",
         {
             {"disc.avi", kDisc, {{OptionKind::Resolution, "352*288"}}, {}, "总是"},
             {"song.avi", kAudio, {{OptionKind::AudioBitrate, "192 kbps"}}, {300000, -1}},
             {"wave.mp4", kAudioWav, {{OptionKind::SampleRate, "44100"}}},
         },
         true},
    };
}

// The window's start and zemlo-cli run of the list the window exported plan the same files
// with the same options; converted both ways, the outputs probe the same.
TEST_F(ListFileTest, ZemloCliRunsAnExportedListAsTheWindowsStartDoes)
{
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(c.what);
        fs::remove_all(outputFolder());
        fs::create_directories(outputFolder());
        setUp(c.rows);
        ASSERT_EQ(form_.jobs().size(), static_cast<int>(c.rows.size()));
        const fs::path list = dir_.path() / "list.json";
        exportTo(list);
        ASSERT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();

        const std::vector<PlannedFile> window = windowPlan();
        EXPECT_EQ(cliPlan(list), window);
        // The text form too, with the run's own lines.
        const jobs::BatchPlan plan = form_.batchRunner().plan();
        std::string text = jobs::DescribeRun(plan) + "\n";
        for (const jobs::PlannedJob& job : plan.jobs)
            text += jobs::DescribePlannedJob(job) + "\n";
        const test::CommandResult r =
            test::runCommand(test::shellQuote(ZEMLO_CLI_PATH) + " run -n " + test::shellQuote(list.string()) + " 2>&1");
        // The dry run's size estimates are the command's own; the rest is the window's plan.
        std::string planned;
        std::istringstream lines(r.output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Estimated ", 0) != 0)
                planned += line + "\n";
        }
        EXPECT_EQ(planned, text);

        if (!c.convert)
            continue;
        form_.bsSkinButton2->click();
        ASSERT_TRUE(waitFor([&] { return form_.bsSkinButton2->isEnabled() && !form_.engine().Working(); }, 120000));
        EXPECT_TRUE(warnings_.warnings.isEmpty()) << warnings_.warnings.join('\n').toStdString();
        const fs::path elsewhere = dir_.path() / "cli-out";
        fs::remove_all(elsewhere);
        fs::create_directories(elsewhere);
        const test::CommandResult run = test::runCommand(test::shellQuote(ZEMLO_CLI_PATH) + " run -o " +
                                                         test::shellQuote(elsewhere.string()) + " " +
                                                         test::shellQuote(list.string()) + " 2>&1");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        for (const PlannedFile& f : window) {
            const fs::path mine = f.output;
            const fs::path theirs = elsewhere / mine.filename();
            SCOPED_TRACE(mine.filename().string());
            ASSERT_TRUE(fs::exists(mine));
            ASSERT_TRUE(fs::exists(theirs));
            const auto probe = [](const fs::path& file) {
                return test::runCommand("ffprobe -v error -show_entries stream=codec_name,profile,width,height,"
                                        "pix_fmt,field_order,r_frame_rate,sample_rate,channels,nb_read_packets,"
                                        "duration:format=format_name,duration -count_packets -of flat " +
                                        test::shellQuote(file.string()))
                    .output;
            };
            const std::string probed = probe(mine);
            EXPECT_NE(probed, "");
            EXPECT_EQ(probe(theirs), probed);
        }
    }
}

// Exported and imported again, a list comes back as it was, row for row; imported into a list
// that has rows, its rows keep their settings and take names no row holds; rows whose source is
// gone are left out and named.
TEST_F(ListFileTest, AnExportedListImportsAsItWas)
{
    EXPECT_FALSE(form_.exportListItem->isEnabled()); // nothing to export yet
    setUp(listCases()[0].rows);
    const std::string before = listText();
    const fs::path list = dir_.path() / "kept" / "list.json";
    exportTo(list);
    ASSERT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    const jobs::ParsedList exported = jobs::parseJobs(QByteArray::fromStdString(readAll(list)));
    ASSERT_TRUE(exported.ok);
    EXPECT_EQ(exported.outputFolder, outputFolder().string());
    for (const auto& entry : fs::directory_iterator(list.parent_path()))
        EXPECT_EQ(entry.path().filename().string(), "list.json"); // no temporary left

    form_.ClearList();
    importFrom(list);
    EXPECT_TRUE(messages_.isEmpty()) << messages_.join('\n').toStdString();
    EXPECT_EQ(listText(), before);

    importFrom(list);
    ASSERT_EQ(form_.jobs().size(), 6);
    std::set<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.insert(form_.jobs().at(i).outputName);
        const jobs::Job& first = form_.jobs().at(i % 3);
        const jobs::Job& again = form_.jobs().at(i);
        EXPECT_EQ(again.settings.presetCode, first.settings.presetCode);
        EXPECT_EQ(again.settings.choices, first.settings.choices);
        EXPECT_EQ(again.trim.startUs, first.trim.startUs);
        EXPECT_EQ(again.trim.lengthUs, first.trim.lengthUs);
        EXPECT_EQ(again.deinterlace, first.deinterlace);
    }
    EXPECT_EQ(names.size(), 6u);

    form_.ClearList();
    fs::remove(dir_.path() / "in" / "clip.mkv");
    importFrom(list);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains("导入的列表中有 1 个文件已不存在")) << messages_[0].toStdString();
    EXPECT_TRUE(messages_[0].contains(q(dir_.path() / "in" / "clip.mkv"))) << messages_[0].toStdString();
    EXPECT_EQ(form_.jobs().size(), 2);
}

// A file that is no list this program reads adds nothing, changes nothing and says why.
TEST_F(ListFileTest, AFileThatIsNoListChangesNothingAndSaysWhy)
{
    setUp({{"clip.avi", kMp4, {{OptionKind::VideoBitrate, "816 kbps"}}}});
    const fs::path good = dir_.path() / "good.json";
    exportTo(good);
    const std::string whole = readAll(good);
    std::string otherVersion = whole;
    otherVersion.replace(otherVersion.find("\"version\": 1"), 12, "\"version\": 7");
    std::string badEntry = whole;
    badEntry.replace(badEntry.find("\"preset\": 1100"), 14, "\"preset\": \"1100\"");
    const std::string before = listText();
    const fs::path fifo = dir_.path() / "pipe.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const struct {
        const char* what;
        std::string text; // written to the file; none for the FIFO
        const char* says;
    } cases[] = {
        {"damaged", "{\"version\":1,\"jobs\":[{\"source\":", "已损坏或不完整"},
        {"cut short", whole.substr(0, whole.size() / 2), "已损坏或不完整"},
        {"another version", otherVersion, "格式版本是 7"},
        {"foreign", "{\"presets\":[1100]}", "不是转换列表文件"},
        {"a wrong field", badEntry, "第 1 项有误：字段“preset”"},
        {"a source that does not exist",
         "{\"version\":1,\"jobs\":[{\"source\":\"/" + std::string(4000, 'x') +
             "\",\"preset\":1100,\"outputName\":\"x.mp4\"}]}",
         "1 个文件已不存在"},
        {"a preset this program lacks",
         "{\"version\":1,\"jobs\":[{\"source\":\"" + (dir_.path() / "in" / "clip.avi").string() +
             "\",\"preset\":99999,\"outputName\":\"x.mp4\"}]}",
         "输出格式已无法使用"},
        {"a FIFO", {}, "不是普通文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        messages_.clear();
        fs::path file = fifo;
        if (!c.text.empty()) {
            file = dir_.path() / "bad.json";
            writeAll(file, c.text);
        }
        importFrom(file);
        ASSERT_EQ(messages_.size(), 1);
        EXPECT_TRUE(messages_[0].contains(QString::fromUtf8(c.says))) << messages_[0].toStdString();
        EXPECT_EQ(listText(), before);
    }
}

// An imported list fills the list up to its 501 rows and says how many did not fit.
TEST_F(ListFileTest, AnImportedListStopsAtTheRowLimit)
{
    const fs::path source = copyTo(tinyClip(), dir_.path() / "in", "clip.avi");
    std::vector<jobs::Job> many(503);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].source = source.string();
        many[i].settings.presetCode = kMp4;
        many[i].outputName = "r" + std::to_string(i) + ".mp4";
    }
    const fs::path list = dir_.path() / "many.json";
    writeAll(list, jobs::serializeJobs(many).toStdString());
    importFrom(list);
    EXPECT_EQ(form_.jobs().size(), 501);
    ASSERT_EQ(messages_.size(), 1);
    EXPECT_TRUE(messages_[0].contains("转换列表已满，导入的列表中有 2 个文件没有加入列表")) << messages_[0].toStdString();
}

} // namespace
} // namespace zemlo::app
