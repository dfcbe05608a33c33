// The picture and sound tools of the advanced tab (裁剪, 降噪, 字幕烧录, 音量标准化) kept per row and
// used by the window's own start: chosen on the lists as a user does, checked on the output with
// the ffmpeg programs.

#include "app/main_form.h"
#include "catalogue/preset_choices.h"
#include "catalogue/typed_entries.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"
#include "support/tool_clips.h"
#include "preview/video_surface.h"
#include "../run/run_fakes.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;
using test::waitFor;

// Its openFolder does nothing, so folder-open requests from the window are dropped.
class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

class RowToolsWindowTest : public ::testing::Test {
protected:
    RowToolsWindowTest()
        : settings_(QString::fromStdString((dir_.path() / "option.ini").string()),
                    QString::fromStdString((dir_.path() / "home").string()))
        , form_(TForm1::Services{settings_, opener_})
        , options_(settings_, &form_)
    {
        // Only the startup steps these tests need are run; warnings from the batch runner land in
        // messages_ for the checks after a run.
        form_.outputFolder().readAtStartup();
        form_.presets().FillPresetList();
        form_.setOptionsDialog(&options_);
        form_.batchRunner().setMessageSink(&messages_);
        form_.batchRunner().setAfterDoneActions(&afterDone_);
        options_.bsSkinCheckRadioBox12->setChecked(true);
        options_.bsSkinCheckRadioBox5->setChecked(true);
    }

    // The window's own add step, under MP4 at the source's picture size.
    int addRow(const fs::path& source)
    {
        // Preset 1100 with only the resolution option set, to the shown entry matched by the typed
        // word keep; every other option keeps its default.
        catalogue::PresetChoice choice{1100, {}};
        const auto kind = catalogue::OptionKind::Resolution;
        const catalogue::ShownOptionList shown = catalogue::ShownList(1100, kind);
        choice.choices[static_cast<size_t>(kind)] =
            catalogue::ChoiceAt(shown, catalogue::MatchTypedEntry(kind, shown.entries, "keep"));
        EXPECT_TRUE(form_.presets().Show(choice));
        EXPECT_EQ(form_.fileAdder().AddProbedFile(QString::fromStdString(source.string())), list::AddResult::Added);
        return form_.lvFiles->rowCount() - 1;
    }

    fs::path outputPath(int row) const
    {
        // The output folder shown in the edit joined with the row's output-file column, as a
        // filesystem path for the ffmpeg checks.
        return QDir(form_.Video_OutPut_Folder_Edit->text())
            .filePath(form_.lvFiles->text(row, list::ColOutputFile))
            .toStdString();
    }

    // The wait ends only once bsSkinButton2 is enabled again and the engine reports no work.
    bool idle() const { return form_.bsSkinButton2->isEnabled() && !form_.engine().Working(); }

    // What the user does: pick an entry of a list.
    static void pick(QComboBox* list, int index)
    {
        // A failed ASSERT here returns from this helper only, not from the calling test.
        ASSERT_LT(index, list->count());
        list->setCurrentIndex(index);
        // activated is emitted by hand because setCurrentIndex does not send it, and the window
        // reacts to that signal.
        emit list->activated(index);
    }

    static int itemStartingWith(QComboBox* list, const QString& text)
    {
        // Returns the first entry whose text begins with the prefix, or -1 when none does, since
        // subtitle entries carry the file name after the prefix.
        for (int i = 0; i < list->count(); ++i) {
            if (list->itemText(i).startsWith(text))
                return i;
        }
        return -1;
    }

    test::TempDir dir_;
    settings::AppSettings settings_;
    NoOpener opener_;
    TForm1 form_;
    settings::TForm5 options_;
    run::fakes::RecordingMessages messages_;
    run::fakes::RecordingAfterDone afterDone_;
};

TEST_F(RowToolsWindowTest, ChoicesAreKeptPerRowAndGoToNewFilesButTheSubtitles)
{
    // The source is copied next to a clip.srt so the subtitles list finds that file for it.
    const fs::path source = test::copyTo(test::plainClip(), dir_.path() / "in", "clip.mp4");
    test::writeChineseSrt(dir_.path() / "in" / "clip.srt");
    addRow(source);
    addRow(source);

    // Row 1 is selected, so each pick below lands on its job alone.
    form_.lvFiles->selectRow(1);
    // The file beside the source is found and offered.
    const int found = itemStartingWith(form_.burnSubtitlesList, QStringLiteral("字幕文件：clip.srt"));
    ASSERT_GE(found, 0);
    pick(form_.cropList, 1);          // 自动去黑边
    pick(form_.denoiseList, 3);       // 强
    pick(form_.loudnessList, 1);      // EBU R128 −23 LUFS
    pick(form_.burnSubtitlesList, found);
    const jobs::PictureSoundTools& tools = form_.jobs().at(1).tools;
    EXPECT_EQ(tools.crop, jobs::CropMode::Auto);
    EXPECT_EQ(tools.denoise, jobs::DenoiseLevel::Strong);
    EXPECT_EQ(tools.loudnessLufs, -23);
    EXPECT_EQ(tools.burn.file, (dir_.path() / "in" / "clip.srt").string());
    // Row 0 was never selected during the picks and must have no tool set.
    EXPECT_FALSE(form_.jobs().at(0).tools.any());

    // A manual crop takes the four numbers typed; anything else leaves what was there.
    form_.lvFiles->selectRow(0);
    EXPECT_EQ(form_.cropList->currentIndex(), 0);
    // Selecting row 0 shows its own untouched values, not row 1's picks.
    EXPECT_EQ(form_.burnSubtitlesList->currentIndex(), 0);
    pick(form_.cropList, 2);
    // The edges edit is enabled under manual crop; row 1, on automatic crop, shows it disabled
    // below.
    EXPECT_TRUE(form_.cropEdgesEdit->isEnabled());
    form_.cropEdgesEdit->setText(QStringLiteral("10:12:0:4"));
    emit form_.cropEdgesEdit->editingFinished();
    EXPECT_EQ(form_.jobs().at(0).tools.cropEdges, (jobs::CropEdges{10, 12, 0, 4}));
    // Two numbers are refused: the stored edges stay 10, 12, 0, 4 and the edit is put back to show
    // them.
    form_.cropEdgesEdit->setText(QStringLiteral("10:12"));
    emit form_.cropEdgesEdit->editingFinished();
    EXPECT_EQ(form_.jobs().at(0).tools.cropEdges, (jobs::CropEdges{10, 12, 0, 4}));
    EXPECT_EQ(form_.cropEdgesEdit->text(), QStringLiteral("10:12:0:4"));

    // Selecting a row shows its own choices.
    form_.lvFiles->selectRow(1);
    EXPECT_EQ(form_.cropList->currentIndex(), 1);
    EXPECT_FALSE(form_.cropEdgesEdit->isEnabled());
    EXPECT_EQ(form_.denoiseList->currentIndex(), 3);
    EXPECT_EQ(form_.loudnessList->currentIndex(), 1);
    EXPECT_EQ(form_.burnSubtitlesList->currentIndex(), found);

    // A new file gets what the lists show, but not another source's subtitles.
    addRow(source);
    // The new row copies crop, denoise and loudness from the lists, but the burn choice is not
    // carried over, even though the source here is the same file.
    const jobs::PictureSoundTools& added = form_.jobs().at(2).tools;
    EXPECT_EQ(added.crop, jobs::CropMode::Auto);
    EXPECT_EQ(added.denoise, jobs::DenoiseLevel::Strong);
    EXPECT_EQ(added.loudnessLufs, -23);
    EXPECT_FALSE(added.burn.any());
}

TEST_F(RowToolsWindowTest, TheCropIsFramedOverThePreviewPicture)
{
    addRow(test::letterboxClip());
    addRow(test::standardClip());
    form_.lvFiles->selectRow(0);
    // No crop is chosen yet, so no frame is drawn over the picture.
    EXPECT_TRUE(form_.Panel6->cropArea().isEmpty());
    // cropArea is in fractions of the picture, so rectangles are compared within a small
    // tolerance.
    const auto near = [](const QRectF& a, const QRectF& b) {
        return std::abs(a.x() - b.x()) < 1e-3 && std::abs(a.y() - b.y()) < 1e-3 &&
               std::abs(a.width() - b.width()) < 1e-3 && std::abs(a.height() - b.height()) < 1e-3;
    };
    // The bars found: 32 rows above and below the 320x176 picture.
    pick(form_.cropList, 1);
    // 32 of 240 rows from the top gives y 0.133 and 176 of 240 gives height 0.733, over the full
    // width.
    const QRectF bars(0, 32.0 / 240, 1, 176.0 / 240);
    // The bars are found from the file, so the frame appears only after some time.
    ASSERT_TRUE(waitFor([&] { return near(form_.Panel6->cropArea(), bars); }, 30000)) << "no frame over the picture";

    pick(form_.cropList, 2);
    form_.cropEdgesEdit->setText(QStringLiteral("10:30:20:60"));
    emit form_.cropEdgesEdit->editingFinished();
    // Read as top:bottom:left:right: x is 20/320, y is 10/240, width 320-20-60 is 240 and height
    // 240-10-30 is 200.
    const QRectF typed(20.0 / 320, 10.0 / 240, 240.0 / 320, 200.0 / 240);
    ASSERT_TRUE(waitFor([&] { return near(form_.Panel6->cropArea(), typed); }, 30000));

    // Another row without a crop shows none; back on the first, its crop shows again.
    form_.lvFiles->selectRow(1);
    EXPECT_TRUE(form_.Panel6->cropArea().isEmpty());
    form_.lvFiles->selectRow(0);
    // Back on row 0 the frame is drawn again, so the check waits for it.
    EXPECT_TRUE(waitFor([&] { return near(form_.Panel6->cropArea(), typed); }, 30000));
}

TEST_F(RowToolsWindowTest, AllToolsAndATrimOnOneRowConvertThroughTheWindow)
{
    const fs::path source = test::copyTo(test::letterboxClip(), dir_.path() / "in", "clip.mp4");
    test::writeChineseSrt(dir_.path() / "in" / "clip.srt"); // 0.5 s to 1.8 s of the trimmed output
    // Times are in microseconds: 1 s to 2.5 s of the source gives a 1.5 s output.
    const jobs::Trim trim{1'000'000, 2'500'000};
    // Row 0 with every tool, row 1 the same but for the subtitles, to compare pictures with.
    for (int row : {addRow(source), addRow(source)}) {
        form_.lvFiles->selectRow(row);
        ASSERT_TRUE(form_.jobs().setTrim(form_.jobs().at(row).id, trim));
        pick(form_.cropList, 1);
        pick(form_.denoiseList, 2);
        pick(form_.loudnessList, 2); // 流媒体 −16 LUFS
        // Only row 0 gets subtitles, leaving row 1 as a reference that differs from it in nothing
        // else.
        if (row == 0)
            pick(form_.burnSubtitlesList, itemStartingWith(form_.burnSubtitlesList, QStringLiteral("字幕文件：")));
    }
    ASSERT_EQ(form_.jobs().at(0).tools.burn.file, (dir_.path() / "in" / "clip.srt").string());
    form_.bsSkinButton2->click();
    ASSERT_TRUE(waitFor([&] { return idle(); }, 240000));
    EXPECT_TRUE(messages_.warnings.isEmpty()) << messages_.warnings.join('\n').toStdString();
    ASSERT_EQ(form_.jobs().at(0).state, jobs::JobState::Done) << form_.jobs().at(0).reason;
    ASSERT_EQ(form_.jobs().at(1).state, jobs::JobState::Done) << form_.jobs().at(1).reason;

    const fs::path out = outputPath(0);
    const fs::path reference = outputPath(1);
    // 320x176 shows the automatic crop took 32 rows off the top and bottom of 240.
    EXPECT_EQ(test::pictureSize(out), "320x176");
    // At 0.2 s no subtitle is shown yet, so frames should nearly match; at 1.2 s the burnt text
    // must change many pixels.
    const long before = test::differingPixels(test::greyFrame(out, 0.2), test::greyFrame(reference, 0.2), 60);
    const long during = test::differingPixels(test::greyFrame(out, 1.2), test::greyFrame(reference, 1.2), 60);
    std::printf("window, all tools: pixels changed before %ld, during %ld\n", before, during);
    EXPECT_LT(before, 100);
    EXPECT_GT(during, 200);
    const test::Loudness l = test::loudnessOf(out);
    std::printf("window, all tools: %.1f LUFS, true peak %.1f dBTP\n", l.integrated, l.truePeak);
    // The streaming choice must bring the integrated loudness within 1 LU of −16 LUFS and keep the
    // true peak below −1 dBTP.
    EXPECT_NEAR(l.integrated, -16, 1.0);
    EXPECT_LT(l.truePeak, -1.0);
}

} // namespace
} // namespace zemlo::app
