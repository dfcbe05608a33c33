// Choosing another preset for a listed row gives its output name a new extension; that name must
// not land on a file already in the output folder unless the options say to overwrite.

#include "app/main_form.h"
#include "settings/app_settings.h"
#include "settings/options_dialog.h"
#include "support/fixtures.h"
#include "support/qt_wait.h"

#include <QFile>
#include <QFileDialog>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <filesystem>

namespace zemlo::app {
namespace {

namespace fs = std::filesystem;

class NoOpener : public settings::FolderOpener {
public:
    void openFolder(const QString&) override {}
};

QString q(const fs::path& path)
{
    return QString::fromStdString(path.string());
}

class RetargetOntoFileTest : public ::testing::Test {
protected:
    RetargetOntoFileTest()
        : settings_(q(dir_.path() / "option.ini"), q(dir_.path() / "home"))
        , form_(TForm1::Services{settings_, opener_})
        , options_(settings_, &form_)
    {
        form_.FormCreate();
        form_.setOptionsDialog(&options_);
        form_.setInformationBox([](const QString&) {});
        outputFolder_ = form_.Video_OutPut_Folder_Edit->text().toStdString();
        form_.fileAdder().setDialogFunction([this](QFileDialog&) { return QStringList{q(source_)}; });
        fs::create_directories(dir_.path() / "in");
        fs::copy_file(test::standardClip(), source_);
        form_.AddOneFile();
        EXPECT_TRUE(test::waitFor([&] { return !form_.fileAdder().adding(); }, 30000));
    }

    // A file of the user's in the output folder, with a content that shows whether it was kept.
    void placeFile(const std::string& name)
    {
        QFile file(q(outputFolder_ / name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }

    std::string outputName() { return form_.lvFiles->text(0, 3).toStdString(); }

    test::TempDir dir_;
    settings::AppSettings settings_;
    NoOpener opener_;
    TForm1 form_;
    settings::TForm5 options_;
    fs::path outputFolder_;
    fs::path source_ = dir_.path() / "in" / "movie.mp4";
};

TEST_F(RetargetOntoFileTest, ANewExtensionSteersClearOfExistingFilesUnlessOverwriting)
{
    ASSERT_EQ(form_.lvFiles->rowCount(), 1);
    ASSERT_EQ(outputName(), "movie.mp4");
    placeFile("movie.avi");
    placeFile("movie_1.avi");
    form_.lvFiles->selectRow(0);

    form_.bsSkinOfficeComboBox2->setSelectedIndex(2); // 常用视频
    form_.bsSkinOfficeComboBox1->setSelectedIndex(0); // AVI
    EXPECT_EQ(outputName(), "movie_2.avi");

    // Back to MP4: the name the row was given, with the new extension, where that is free.
    form_.bsSkinOfficeComboBox2->setSelectedIndex(0);
    form_.bsSkinOfficeComboBox1->setSelectedIndex(0);
    EXPECT_EQ(outputName(), "movie.mp4");

    // Showing the row again passes through other presets and leaves its name alone, even when
    // its own output now exists (the start checks it again).
    placeFile("movie.mp4");
    form_.lvFiles->clearSelection();
    form_.lvFiles->selectRow(0);
    EXPECT_EQ(outputName(), "movie.mp4");

    options_.bsSkinCheckRadioBox3->setChecked(true); // 直接覆盖输出文件
    form_.bsSkinOfficeComboBox2->setSelectedIndex(2);
    form_.bsSkinOfficeComboBox1->setSelectedIndex(0);
    EXPECT_EQ(outputName(), "movie.avi");
}

} // namespace
} // namespace zemlo::app
