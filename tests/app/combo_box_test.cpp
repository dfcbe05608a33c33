/*
 * Tests the two combo box widgets on their own, then wired to the catalogue's PresetController the
 * way the main window wires them. FixedComboBox is pick-only and raises changed only when its
 * displayed text changes; beginRefill/endRefill bracket edits made by hand. OfficeComboBox raises
 * changed on every setSelectedIndex and on activated, even for the item already shown. In the last
 * test, each box's changed signal calls back into the controller, and a sink records the preset
 * and option choices the controller passes on.
 */
#include "app/fixed_combo_box.h"
#include "app/office_combo_box.h"
#include "catalogue/list_models.h"
#include "catalogue/preset_controller.h"

#include <QAbstractItemView>
#include <gtest/gtest.h>

using zemlo::app::widgets::FixedComboBox;

namespace {

// Counts the emissions of a signal without needing the Qt test module.
struct SignalCount {
    // Bumped by the connected lambda on each emission; clear() resets it so each step can be
    // checked on its own.
    int count = 0;
    template <typename Sender, typename Signal>
    SignalCount(Sender* sender, Signal signal)
    {
        // The lambda captures this and the connection is tied only to the sender, so a SignalCount
        // must not be moved or destroyed while the sender can still emit.
        QObject::connect(sender, signal, [this] { ++count; });
    }
    void clear() { count = 0; }
};

} // namespace

using zemlo::app::widgets::OfficeComboBox;

TEST(FixedComboBox, IsPickOnlyWithEightVisibleRows)
{
    FixedComboBox box;
    EXPECT_FALSE(box.isEditable());
    EXPECT_EQ(box.maxVisibleItems(), 8);
    box.setItems({"b", "a", "c"}, 0);
    EXPECT_EQ(box.items(), QStringList({"b", "a", "c"}));
}

TEST(FixedComboBox, RaisesChangeOnlyWhenTheDisplayedTextChanges)
{
    // "1920*1200" sits at both index 1 and index 2, so moving between them leaves the shown text
    // the same.
    const QStringList r10tail = {"1920*1080", "1920*1200", "1920*1200", "2048*1536"};
    struct Step {
        const char* what;
        std::function<void(FixedComboBox&)> act;
        int raised;
    };
    // Steps run in order on one box, each starting from the state the last one left; raised is the
    // emission count for that step alone. For example, refilling with {"x","1920*1080"} at index 1
    // still shows "1920*1080", so nothing is raised. Emptying the list raises nothing, yet the
    // next fill with the same "无视频" raises once.
    const std::vector<Step> steps = {
        {"first fill", [&](FixedComboBox& b) { b.setItems(r10tail, 0); }, 1},
        {"refill on the same text", [&](FixedComboBox& b) { b.setItems({"x", "1920*1080"}, 1); }, 0},
        {"pick another text", [&](FixedComboBox& b) { b.setItems(r10tail, 0); b.setCurrentIndex(1); }, 1},
        {"move between equal entries", [](FixedComboBox& b) { b.setCurrentIndex(2); }, 0},
        {"re-pick the shown entry", [](FixedComboBox& b) { b.setCurrentIndex(2); }, 0},
        {"clear and refill by hand",
         [&](FixedComboBox& b) {
             // The bracket hides the empty text that clear() shows for a moment; the step ends on
             // "1920*1200", the text shown before it, so it raises nothing.
             b.beginRefill();
             b.clear();
             b.addItems(r10tail);
             b.setCurrentIndex(1);
             b.endRefill();
         },
         0},
        {"refill on another text", [&](FixedComboBox& b) { b.setItems({"无视频"}, 0); }, 1},
        {"empty the list", [](FixedComboBox& b) { b.setItems({}, -1); }, 0},
        {"fill after empty", [](FixedComboBox& b) { b.setItems({"无视频"}, 0); }, 1},
    };
    FixedComboBox box;
    SignalCount spy(&box, &FixedComboBox::changed);
    for (const Step& step : steps) {
        // Reset before each step so that spy.count holds only that step's emissions.
        spy.clear();
        step.act(box);
        EXPECT_EQ(spy.count, step.raised) << step.what;
    }
}

TEST(OfficeComboBox, SettingTheSelectedIndexAlwaysRaisesChange)
{
    OfficeComboBox box;
    box.addOfficeItem("A(*.mp4)", "first", 10);
    box.addOfficeItem("B(*.avi)", "second", 10);
    SignalCount spy(&box, &OfficeComboBox::changed);
    // Repeating index 0 still emits, so the three calls give a count of 3.
    box.setSelectedIndex(0);
    box.setSelectedIndex(0);
    box.setSelectedIndex(1);
    EXPECT_EQ(spy.count, 3);
    EXPECT_EQ(box.selectedIndex(), 1);
    // Emitting activated by hand stands in for the user choosing the shown item again, which adds
    // one more change.
    emit box.activated(1); // the user re-chooses the shown item
    EXPECT_EQ(spy.count, 4);
}

TEST(OfficeComboBox, ItemsCarryTitleCaptionAndImageAtTheirHeight)
{
    OfficeComboBox presets;
    zemlo::app::widgets::configurePresetList(presets);
    presets.addOfficeItem("MP4机播放的MP4视频格式(*.mp4)", "为各种MP4机优化的MPEG-4视频预置方案", 10);
    presets.setSelectedIndex(0);
    EXPECT_EQ(presets.itemTitle(0), "MP4机播放的MP4视频格式(*.mp4)");
    EXPECT_EQ(presets.itemCaption(0), "为各种MP4机优化的MPEG-4视频预置方案");
    EXPECT_EQ(presets.itemImageIndex(0), 10);
    EXPECT_EQ(presets.currentText(), "MP4机播放的MP4视频格式(*.mp4)");
    EXPECT_FALSE(presets.itemIcon(0).isNull());
    // configurePresetList gives rows a height of 60; the category list set up below uses 50.
    EXPECT_EQ(presets.view()->sizeHintForRow(0), 60);

    OfficeComboBox categories;
    zemlo::app::widgets::configureCategoryList(categories);
    categories.resize(100, 24);
    categories.addOfficeItem("", "MPEG4视频", 10);
    categories.setSelectedIndex(0);
    // The title is empty and titles are hidden, so the caption is what the box shows.
    EXPECT_EQ(categories.currentText(), "MPEG4视频");
    EXPECT_FALSE(categories.showItemTitles());
    EXPECT_FALSE(categories.itemIcon(0).isNull());
    EXPECT_EQ(categories.view()->sizeHintForRow(0), 50);
    categories.show();
    categories.showPopup();
    // The box is only 100 wide, but its popup is expected to be at least 140.
    EXPECT_GE(categories.view()->window()->width(), 140);
    categories.hidePopup();
}

TEST(OfficeComboBox, IconListsHoldOneIconPerCategoryCode)
{
    const QList<QIcon> category = zemlo::app::widgets::categoryIcons();
    const QList<QIcon> preset = zemlo::app::widgets::presetIcons();
    // Each list holds 35 icons, so an image index such as 10 falls inside the range 0 to 34.
    ASSERT_EQ(category.size(), 35);
    ASSERT_EQ(preset.size(), 35);
    for (int i = 0; i < 35; ++i) {
        EXPECT_FALSE(category[i].pixmap(32, 32).isNull()) << i;
        EXPECT_FALSE(preset[i].pixmap(48, 48).isNull()) << i;
    }
}

// The widgets wired to the catalogue controller the way the main window does it.
TEST(CatalogueWidgets, ControllerDrivesTheRealLists)
{
    using namespace zemlo::catalogue;
    OfficeComboBox categoryBox;
    OfficeComboBox presetBox;
    std::array<FixedComboBox, kOptionKindCount> optionBoxes;
    zemlo::app::widgets::OfficeListView categoryView(categoryBox);
    zemlo::app::widgets::OfficeListView presetView(presetBox);
    std::vector<std::unique_ptr<zemlo::app::widgets::OptionListView>> optionViews;
    // The views are held by unique_ptr, so these pointers stay valid when optionViews reallocates
    // during push_back.
    std::array<IOptionList*, kOptionKindCount> optionPointers{};
    for (size_t i = 0; i < optionBoxes.size(); ++i) {
        optionViews.push_back(std::make_unique<zemlo::app::widgets::OptionListView>(optionBoxes[i]));
        optionPointers[i] = optionViews.back().get();
    }
    struct Sink : IChoiceSink {
        std::vector<int> presets;
        std::vector<std::pair<OptionKind, std::optional<std::string>>> options;
        void presetChosen(int code) override { presets.push_back(code); }
        void optionChosen(OptionKind kind, const std::optional<std::string>& choice) override
        {
            options.emplace_back(kind, choice);
        }
    } sink;
    PresetController controller({categoryView, presetView, optionPointers});
    controller.setSink(&sink);
    QObject::connect(&categoryBox, &OfficeComboBox::changed, [&] { controller.CategoryChanged(); });
    QObject::connect(&presetBox, &OfficeComboBox::changed, [&] { controller.PresetChanged(); });
    std::map<OptionKind, int> raised;
    for (const OptionKind kind : kAllOptionKinds)
        QObject::connect(&optionBoxes[static_cast<size_t>(kind)], &FixedComboBox::changed, [&, kind] {
            ++raised[kind];
            controller.OptionChanged(kind);
        });

    controller.FillCategoryList();
    EXPECT_EQ(categoryBox.count(), 23); // and 我的预设
    EXPECT_EQ(presetBox.count(), 5);
    EXPECT_EQ(controller.All_Trant_Number(), 1100);
    auto& resolution = optionBoxes[static_cast<size_t>(OptionKind::Resolution)];
    EXPECT_EQ(resolution.currentText(), "320*240");

    // 常用音频 preset 0 (200): the video lists are disabled and the user's preset choice is passed on.
    raised.clear();
    sink.presets.clear();
    categoryBox.setSelectedIndex(3);
    EXPECT_EQ(controller.All_Trant_Number(), 200);
    EXPECT_EQ(sink.presets.back(), 200);
    EXPECT_EQ(raised[OptionKind::VideoBitrate], 1);
    // The text stays the same across the category change, so FixedComboBox raises nothing for this
    // list.
    EXPECT_EQ(raised[OptionKind::AudioBitrate], 0); // "128 kbps" before and after
    EXPECT_FALSE(resolution.isEnabled());
    EXPECT_TRUE(optionBoxes[static_cast<size_t>(OptionKind::SampleRate)].isEnabled());

    // 智能手机 3208 offers "1920*1200" twice; moving between them raises nothing.
    categoryBox.setSelectedIndex(5);
    presetBox.setSelectedIndex(8);
    EXPECT_EQ(controller.All_Trant_Number(), 3208);
    sink.options.clear();
    // Choosing index 24 sends one option choice to the sink; index 25 has the same text, so it
    // raises nothing and the first shown choice stays the same.
    resolution.setCurrentIndex(24);
    ASSERT_EQ(sink.options.size(), 1u);
    EXPECT_EQ(sink.options[0].second, std::optional<std::string>("1920*1200"));
    raised.clear();
    resolution.setCurrentIndex(25);
    EXPECT_EQ(raised[OptionKind::Resolution], 0);
    EXPECT_EQ(controller.shown().choices[0], std::optional<std::string>("1920*1200"));

}
