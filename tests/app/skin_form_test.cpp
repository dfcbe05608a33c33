/*
 * Tests of how the program applies, chooses and stores skins. SkinStart builds an Application over
 * a temporary settings file, collecting reported errors and opening no folders, so each test
 * starts from a known SetSkin value. onChooser queues a step that runs once the modal skin chooser
 * is up, so triggering N23 returns only after that step has closed it. The tests then compare the
 * skin index, the application style sheet, the skinChanged count and the stored value, and grab
 * widget images to see which parts follow the skin and which stay the same.
 */
#include "support/app_look_guard.h"
#include "app/startup.h"
#include "settings/skin_dialog.h"
#include "support/fixtures.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace zemlo::app {
namespace {

class NoOpener : public settings::FolderOpener {
public:
    // Does nothing, so no test opens a real folder.
    void openFolder(const QString&) override {}
};

using zemlo::test::AppLookGuard;

// WCAG contrast ratio from relative luminance: black on white gives (1 + 0.05) / (0 + 0.05) = 21,
// and equal colours give 1.
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A program start over a settings file holding `content` (none when nullopt).
class SkinStart {
public:
    // When content is nullopt no file is written, so the start runs with no settings file at all.
    explicit SkinStart(const std::optional<QByteArray>& content)
    {
        ini_ = QString::fromStdString((dir_.path() / "option.ini").string());
        if (content) {
            QFile file(ini_);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(*content);
        }
        StartupOptions options;
        options.settingsFile = ini_;
        options.homeDir = QString::fromStdString((dir_.path() / "home").string());
        // Errors are collected rather than failing the test, so each test decides whether an error
        // is acceptable.
        options.reportError = [this](const QString& message) { errors << message; };
        options.folderOpener = std::make_unique<NoOpener>();
        // The file is already written here, so the Application is constructed over that content;
        // the optional lets construction wait until then.
        app_.emplace(std::move(options));
    }

    TForm1& form() { return app_->Form1(); }
    settings::AppSettings& settings() { return app_->settings(); }
    QString storedSkin() { return settings().read("Skin", "SetSkin"); }

    QStringList errors;

private:
    // Members are built in declaration order and destroyed in reverse, so the guard and the
    // temporary folder outlive the Application.
    AppLookGuard guard_;
    test::TempDir dir_;
    QString ini_;
    std::optional<Application> app_;
};

// Runs `step` on the skin chooser once N23Click has shown it.
void onChooser(std::function<void(settings::SelectSkinDialog&)> step)
{
    // A zero timer runs only once an event loop turns; the chooser's own modal loop does that, so
    // activeModalWidget is the chooser by then. A failed ASSERT_NE returns from this lambda only.
    QTimer::singleShot(0, [step] {
        auto* chooser = qobject_cast<settings::SelectSkinDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->windowTitle(), "选择皮肤");
        step(*chooser);
    });
}

TEST(SkinFormTest, StartUpAppliesTheStoredSkin)
{
    SkinStart start(QByteArray("[OutPath]\nOutPath=/tmp\n[Skin]\nSetSkin=3\n"));
    EXPECT_TRUE(start.errors.isEmpty());
    EXPECT_EQ(start.form().bsSkinData1().skinIndex(), 3);
    EXPECT_EQ(start.form().bsSkinData1().skinList().name(3), "星河战甲");
    EXPECT_EQ(qApp->styleSheet(), start.form().bsSkinData1().skinList().skin(3).styleSheet);
    // The preset list is filled after the skin is loaded, whatever the skin.
    EXPECT_GT(start.form().bsSkinOfficeComboBox1->count(), 0);
}

TEST(SkinFormTest, AHandEditedSkinValueNeitherStopsStartUpNorStays)
{
    // A value that is not a number falls back to skin 0, is written back as "0", and reports no
    // error.
    SkinStart start(QByteArray("[OutPath]\nOutPath=/tmp\n[Skin]\nSetSkin=blue\n"));
    EXPECT_TRUE(start.errors.isEmpty()) << start.errors.join('\n').toStdString();
    EXPECT_EQ(start.form().bsSkinData1().skinIndex(), 0);
    EXPECT_EQ(start.storedSkin(), "0");
    EXPECT_GT(start.form().bsSkinOfficeComboBox1->count(), 0);
}

TEST(SkinFormTest, TheChooserAppliesAnAcceptedSkinAndAlwaysStoresTheSkinInForce)
{
    struct Case {
        const char* name;
        // highlightedAtStart is the index the chooser highlights when shown; redrawn means
        // skinChanged fired exactly once.
        const char* stored;                                 // SetSkin before the start
        std::function<void(settings::SelectSkinDialog&)> act; // on the chooser
        int highlightedAtStart;
        int skinAfter;
        bool redrawn;
    };
    const Case cases[] = {
        {"accept another", "2",
         [](settings::SelectSkinDialog& d) {
             d.highlight(4);
             d.okButton->click();
         },
         2, 4, true},
        {"cancel after highlighting another", "2",
         [](settings::SelectSkinDialog& d) {
             d.highlight(6);
             d.cancelButton->click();
         },
         2, 2, false},
        {"cancel replaces an unusable stored index", "9",
         [](settings::SelectSkinDialog& d) { d.cancelButton->click(); }, 1, 1, false},
        {"accept the skin in force", "5", [](settings::SelectSkinDialog& d) { d.okButton->click(); }, 5, 5, false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh start, so no case inherits another's stored skin.
        SkinStart start(QByteArray("[OutPath]\nOutPath=/tmp\n[Skin]\nSetSkin=") + c.stored + "\n");
        settings::SkinData& skin = start.form().bsSkinData1();
        int redraws = 0;
        // Counts skinChanged emissions, which tell a redraw from a cancel or from accepting the
        // skin already in force.
        QObject::connect(&skin, &settings::SkinData::skinChanged, [&](int) { ++redraws; });
        int highlighted = -1;
        onChooser([&](settings::SelectSkinDialog& chooser) {
            highlighted = chooser.highlightedIndex();
            c.act(chooser);
        });

        // trigger blocks in the chooser's modal loop until the queued step clicks OK or Cancel.
        start.form().N23->trigger();

        EXPECT_EQ(highlighted, c.highlightedAtStart) << c.name;
        EXPECT_EQ(skin.skinIndex(), c.skinAfter) << c.name;
        EXPECT_EQ(redraws, c.redrawn ? 1 : 0) << c.name;
        EXPECT_EQ(qApp->styleSheet(), skin.skinList().skin(c.skinAfter).styleSheet) << c.name;
        // The stored value always matches the skin in force, including after a cancel over an
        // unusable index such as 9.
        EXPECT_EQ(start.storedSkin(), QString::number(c.skinAfter)) << c.name;
    }
}

TEST(SkinFormTest, CategoryAndPresetListsLookTheSameUnderEverySkin)
{
    SkinStart start(QByteArray("[OutPath]\nOutPath=/tmp\n[Skin]\nSetSkin=0\n"));
    TForm1& form = start.form();
    settings::SkinData& skin = form.bsSkinData1();
    // The second skin data holds its own list whose entry 0 is named "bsSkin0", and it stays at
    // index 0.
    ASSERT_EQ(form.bsSkinData2().skinList().name(0), "bsSkin0");
    EXPECT_EQ(form.bsSkinData2().skinIndex(), 0);

    using Look = std::vector<QImage>;
    const auto look = [&] {
        Look images;
        // Each preset box gives two images, the box and the window of its drop-down view, followed
        // by the option box.
        for (OfficeComboBox* box : {form.bsSkinOfficeComboBox2, form.bsSkinOfficeComboBox1}) {
            images.push_back(box->grab().toImage());
            images.push_back(box->view()->window()->grab().toImage());
        }
        // An option list, which follows the skin, shows that the skins do differ here.
        images.push_back(form.bsSkinComboBox1->grab().toImage());
        return images;
    };
    const Look first = look();
    for (int index = 1; index < skin.skinList().count(); ++index) {
        skin.setSkinIndex(index);
        const Look now = look();
        // Every image but the last must match the first skin's; the last, the option box, must
        // differ, which proves the skin change took effect.
        for (size_t i = 0; i + 1 < now.size(); ++i)
            EXPECT_TRUE(now[i] == first[i]) << "skin " << index << ", image " << i;
        EXPECT_FALSE(now.back() == first.back()) << "skin " << index;
    }
}

// The empty list's picture wears the skin's list colour: no white block under a dark skin, and the
// artwork still stands out from it.
TEST(SkinFormTest, ThePlaceholderFollowsEverySkinsListBackground)
{
    SkinStart start(QByteArray("[OutPath]\nOutPath=/tmp\n[Skin]\nSetSkin=0\n"));
    TForm1& form = start.form();
    settings::SkinData& skin = form.bsSkinData1();
    for (int index = 0; index < skin.skinList().count(); ++index) {
        skin.setSkinIndex(index);
        const QColor base = skin.skinList().skin(index).palette.color(QPalette::Base);
        const QImage shown = form.placeholderPanel->grab().toImage();
        ASSERT_FALSE(shown.isNull());
        const QSize size = shown.size();
        // Corners inset by 3 pixels must be exactly the skin's Base colour.
        for (const QPoint corner : {QPoint(3, 3), QPoint(size.width() - 4, size.height() - 4)})
            EXPECT_EQ(shown.pixelColor(corner).rgb(), base.rgb()) << "skin " << index;
        // Something other than the background sits in the middle.
        int differing = 0;
        // Samples every 4th pixel along the middle half of the centre row: at width 400 that is x
        // = 100..296, 50 samples, and more than 25 must differ from Base.
        for (int x = size.width() / 4; x < size.width() * 3 / 4; x += 4)
            differing += shown.pixelColor(x, size.height() / 2).rgb() != base.rgb();
        EXPECT_GT(differing, size.width() / 16) << "skin " << index;

        // A failed row's red stays readable on the list, alternate rows included.
        const QPalette& palette = skin.skinList().skin(index).palette;
        // The failed red is derived from Base alone, yet it must also read on AlternateBase rows.
        for (const QPalette::ColorRole role : {QPalette::Base, QPalette::AlternateBase}) {
            const QColor background = palette.color(role);
            EXPECT_GE(contrast(list::failedRowColour(palette.color(QPalette::Base)), background), 4.5)
                << "skin " << index << ", role " << role;
        }
    }
}

} // namespace
} // namespace zemlo::app
