// HDR sources converted through the window's own add and start, and the 去隔行 list of the
// advanced tab kept per row.

#include "app/main_form.h"
#include "media/picture_probe.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "support/picture_shapes.h"
#include "support/qt_wait.h"
#include "../run/run_fakes.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using test::waitFor;

// Its openFolder does nothing, so any folder-open request the window makes during a test is simply
// dropped.
class RecordingOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

class PictureShapesWindowTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so dir_ exists before settings_ is given paths
    // inside it, and form_ gets settings_ and opener_ before options_ is built with settings_ and
    // a pointer to form_.
    PictureShapesWindowTest()
        : settings_(QString::fromStdString((dir_.path() / "option.ini").string()),
                    QString::fromStdString((dir_.path() / "home").string()))
        , form_(TForm1::Services{settings_, opener_})
        , options_(settings_, &form_)
    {
        // Instead of FormCreate, only the startup steps these tests need are run here; the batch
        // runner's messages go to messages_, whose warnings are checked after each run.
        form_.outputFolder().readAtStartup();
        form_.presets().FillPresetList();
        form_.setOptionsDialog(&options_);
        form_.batchRunner().setMessageSink(&messages_);
        form_.batchRunner().setAfterDoneActions(&afterDone_);
        options_.bsSkinCheckRadioBox12->setChecked(true);
        options_.bsSkinCheckRadioBox5->setChecked(true);
        options_.bsSkinComboBox2->setCurrentText(QStringLiteral("2"));
    }

    // The window's own add step, under the preset the lists are made to show.
    int addRow(const fs::path& source, int preset)
    {
        // The new row takes the preset the lists show, so Show has to succeed before the add.
        EXPECT_TRUE(form_.presets().Show(catalogue::PresetChoice{preset, {}}));
        EXPECT_EQ(form_.fileAdder().AddProbedFile(QString::fromStdString(source.string())), list::AddResult::Added);
        // Rows are appended, so the last index is the new row; the third add returns 2. This holds
        // only when AddProbedFile returned Added.
        return form_.lvFiles->rowCount() - 1;
    }

    QString outputPath(int row) const
    {
        // Joins the output folder shown in the edit with the row's output-file column; the file is
        // there only after the run has finished.
        return QDir(form_.Video_OutPut_Folder_Edit->text()).filePath(form_.lvFiles->text(row, list::ColOutputFile));
    }

    // Both conditions are needed, so a wait ends only once bsSkinButton2 is enabled again and the
    // engine reports no work.
    bool idle() const { return form_.bsSkinButton2->isEnabled() && !form_.engine().Working(); }

    // What the user does: pick an entry of the list.
    void pickDeinterlace(int index)
    {
        // setCurrentIndex does not emit activated, which Qt sends only on user interaction, so it
        // is emitted by hand to reach the window's handler.
        form_.deinterlaceList->setCurrentIndex(index);
        emit form_.deinterlaceList->activated(index);
    }

    // Declared first, so it is built before and destroyed after every member whose files live
    // inside it.
    test::TempDir dir_;
    settings::AppSettings settings_;
    RecordingOpener opener_;
    TForm1 form_;
    settings::TForm5 options_;
    run::fakes::RecordingMessages messages_;
    run::fakes::RecordingAfterDone afterDone_;
};

TEST_F(PictureShapesWindowTest, HdrSourcesAreToneMappedForEightBitPresetsAndKeptByH265)
{
    // Each entry pairs a clip-making function with a preset and the pixel format and transfer its
    // output must report.
    const struct {
        const char* shape;
        fs::path (*source)();
        int preset;
        const char* pixFmt;
        const char* transfer;
    } rows[] = {
        {"HDR10", test::hdr10Clip, 1100, "yuv420p", "bt709"},
        {"HDR10", test::hdr10Clip, 1102, "yuv420p", "bt709"},
        {"HDR10", test::hdr10Clip, 3200, "yuv420p", "bt709"},
        {"HDR10", test::hdr10Clip, 2504, "yuv420p", "bt709"},
        {"HDR10", test::hdr10Clip, 3500, "yuv420p10le", "smpte2084"},
        {"HLG", test::hlgClip, 1100, "yuv420p", "bt709"},
        {"HLG", test::hlgClip, 1102, "yuv420p", "bt709"},
        {"HLG", test::hlgClip, 3200, "yuv420p", "bt709"},
        {"HLG", test::hlgClip, 2504, "yuv420p", "bt709"},
        {"HLG", test::hlgClip, 3500, "yuv420p10le", "arib-std-b67"},
    };
    // All ten rows are queued into an empty list before one start, so the table index is also the
    // list row used below.
    for (const auto& r : rows)
        addRow(r.source(), r.preset);
    form_.bsSkinButton2->click();
    // The long timeout covers ten conversions run in one batch.
    ASSERT_TRUE(waitFor([&] { return idle(); }, 240000));
    EXPECT_TRUE(messages_.warnings.isEmpty()) << messages_.warnings.join('\n').toStdString();

    for (int row = 0; row < static_cast<int>(std::size(rows)); ++row) {
        const auto& r = rows[row];
        // The same shape appears five times, so each failure is labelled with shape and preset.
        SCOPED_TRACE(std::string(r.shape) + " " + std::to_string(r.preset));
        const std::string out = outputPath(row).toStdString();
        const test::PictureFacts facts = test::pictureFacts(out);
        const test::Brightness light = test::brightness(out);
        // One line per output is printed to the test log whether or not the checks below pass.
        std::printf("window | %-6s | %d | %s | %s | %s | %s | luma %.1f\n", r.shape, r.preset, facts.size.c_str(),
                    facts.pixFmt.c_str(), facts.transfer.c_str(), facts.fieldOrder.c_str(), light.luma);
        EXPECT_EQ(facts.pixFmt, r.pixFmt);
        EXPECT_EQ(facts.transfer, r.transfer);
        // Only the rows expected to be tone-mapped to bt709 get the luma band; the 3500 rows keep
        // a 10-bit format and their HDR transfer.
        if (std::string(r.transfer) == "bt709") {
            EXPECT_GT(light.luma, 45);
            EXPECT_LT(light.luma, 110);
        }
    }
}

TEST_F(PictureShapesWindowTest, DeinterlaceChoiceIsKeptPerRowAndGoesToNewFiles)
{
    EXPECT_EQ(form_.deinterlaceList->objectName(), QStringLiteral("deinterlaceList"));
    // The list must hold exactly three entries and start on the first, which is what a row gets as
    // dmAuto.
    ASSERT_EQ(form_.deinterlaceList->count(), 3);
    EXPECT_EQ(form_.deinterlaceList->itemText(0), QStringLiteral("自动"));
    EXPECT_EQ(form_.deinterlaceList->itemText(1), QStringLiteral("总是"));
    EXPECT_EQ(form_.deinterlaceList->itemText(2), QStringLiteral("从不"));
    EXPECT_EQ(form_.deinterlaceList->currentIndex(), 0);

    const fs::path source = test::pal25iClip();
    addRow(source, 1102);
    addRow(source, 1102);
    // Only row 1 is selected when index 2 is picked, so the pick must reach row 1's job alone
    // while row 0 keeps dmAuto.
    form_.lvFiles->selectRow(1);
    pickDeinterlace(2);
    EXPECT_EQ(form_.jobs().at(0).deinterlace, media::TDeinterlaceMode::dmAuto);
    EXPECT_EQ(form_.jobs().at(1).deinterlace, media::TDeinterlaceMode::dmOff);

    // Selecting a row shows its own choice.
    form_.lvFiles->selectRow(0);
    // Going back to row 0 must move the list to 0, proving it shows the row's own value rather
    // than the last pick.
    EXPECT_EQ(form_.deinterlaceList->currentIndex(), 0);
    form_.lvFiles->selectRow(1);
    EXPECT_EQ(form_.deinterlaceList->currentIndex(), 2);

    // The shown choice is what a new file gets.
    addRow(source, 1102);
    // The third row is added while the list still shows index 2 from row 1, so it gets dmOff.
    EXPECT_EQ(form_.jobs().at(2).deinterlace, media::TDeinterlaceMode::dmOff);

    // The conversion itself follows each row's choice.
    form_.bsSkinButton2->click();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 120000));
    // Row 0, left on automatic, must come out with little combing, while row 1, set to never, must
    // keep the source's interlacing.
    const test::Combing automatic = test::combing(outputPath(0).toStdString());
    const test::Combing never = test::combing(outputPath(1).toStdString());
    EXPECT_LE(automatic.interlaced, 5);
    EXPECT_GE(never.interlaced, 20);
}

} // namespace
} // namespace zemlo::app
