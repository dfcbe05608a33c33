/*
 * Tests the built-in skins and the code that applies them. SkinList supplies named skins with a
 * style sheet, palette and colour variables, and composeSkin builds a Skin from skin text plus
 * shared rules. SkinData applies one skin to the application or to listed widgets and signals
 * changes, LoadSkinSetting and SaveSkinSetting move the index to and from AppSettings, and
 * SelectSkinDialog lets the user choose one. Every test that changes the application's sheet or
 * palette holds an AppLookGuard for its duration. Readability uses the WCAG 2 relative luminance
 * and contrast ratio, and rendering is checked by grabbing widgets into images and sampling
 * pixels.
 */
#include "support/app_look_guard.h"
#include "settings/skin.h"
#include "settings/skin_data.h"
#include "settings/skin_dialog.h"
#include "settings/skin_setting.h"

#include "settings_test_util.h"
#include "support/fixtures.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

using namespace zemlo::settings;
using namespace zemlo::test;

namespace {

// The eight built-in skin names, in the order SkinList::builtIn must list them.
const QStringList kNames{"木星战甲", "土星战甲", "宇宙战甲", "星河战甲", "银河战甲", "金星战甲", "火星战甲", "水星战甲"};

using zemlo::test::AppLookGuard;

// Collects Qt's warnings, among them the style-sheet parser's.
class WarningCollector {
public:
    // Installs itself on construction and puts back the previous handler on destruction, so
    // messages are collected only while an instance lives.
    WarningCollector() { previous_ = qInstallMessageHandler(&WarningCollector::handle); }
    ~WarningCollector() { qInstallMessageHandler(previous_); }
    static QStringList& messages()
    {
        // Function-local static, because the handler is a plain function pointer with no instance
        // to reach; callers clear it before each collection.
        static QStringList collected;
        return collected;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        // Debug and info output is ignored; warnings, critical and fatal messages are kept.
        if (type != QtDebugMsg && type != QtInfoMsg)
            messages() << message;
    }
    QtMessageHandler previous_;
};

double luminance(const QColor& c)
{
    // Linearises one sRGB channel in 0..1; for example 0.5 becomes ((0.5+0.055)/1.055)^2.4 ≈
    // 0.214.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    // The ratio runs from 1 for equal colours up to 21; black on white gives (1+0.05)/(0+0.05) =
    // 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor variable(const Skin& skin, const char* name)
{
    // An absent or unparsable variable yields an invalid QColor, which the callers assert against.
    return QColor::fromString(skin.variables.value(QString::fromLatin1(name)));
}

void pressKey(QWidget* target, Qt::Key key)
{
    // Sends only the press, which is enough for the list and dialog key handling used here.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// The colour of a mark picture given as "url(path)": that of its most opaque pixel.
QColor inkOf(const QString& url)
{
    // Strips the leading "url(" (four characters) and the trailing ")"; for example "url(:/a.png)"
    // becomes ":/a.png".
    const QImage image(url.mid(4, url.size() - 5));
    QColor ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (!ink.isValid() || image.pixelColor(x, y).alpha() > ink.alpha())
                ink = image.pixelColor(x, y);
    return ink;
}

// Runs `step` on the modal dialog once it is up, while the caller sits in exec().
void onModal(std::function<void(QWidget*)> step)
{
    // A zero-timeout single shot runs once exec() has started its event loop, when the dialog is
    // the active modal widget; ASSERT_NE here returns only from this lambda, not from the test.
    QTimer::singleShot(0, [step] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        step(modal);
    });
}

} // namespace

TEST(SkinList, BuiltInLooksKeepTheirStoredOrderAndTheFixedListLookIsTheFirstOne)
{
    const SkinList skins = SkinList::builtIn();
    EXPECT_EQ(skins.names(), kNames);
    // Indexes outside 0..7 are not in the list.
    EXPECT_FALSE(skins.contains(-1));
    EXPECT_FALSE(skins.contains(8));

    // The one fixed-list skin shares the first built-in skin's sheet and palette.
    const SkinList fixed = SkinList::fixedLists();
    ASSERT_EQ(fixed.count(), 1);
    EXPECT_EQ(fixed.name(0), "bsSkin0");
    EXPECT_EQ(fixed.skin(0).styleSheet, skins.skin(0).styleSheet);
    EXPECT_EQ(fixed.skin(0).palette, skins.skin(0).palette);

    // Eight different looks, not one look under eight names.
    QSet<QRgb> windows;
    for (int i = 0; i < skins.count(); ++i)
        windows.insert(skins.skin(i).palette.color(QPalette::Window).rgb());
    // Eight distinct window colours across eight skins.
    EXPECT_EQ(windows.size(), 8);
}

TEST(Skin, EveryTextIsReadableOnEveryBackgroundItIsDrawnOn)
{
    struct Pair {
        double minimum; // 4.5: body text; 3: large or non-text marks; 2.5: disabled text
        const char* text;
        std::vector<const char*> backgrounds;
    };
    const Pair pairs[] = {
        {4.5, "window-text", {"window", "pane"}},
        {4.5, "text", {"base", "alternate-base", "input-readonly"}},
        {4.5, "button-text",
         {"button", "button-top", "button-bottom", "button-hover-top", "button-hover-bottom", "button-pressed"}},
        {4.5, "highlighted-text", {"highlight"}},
        {4.5, "tooltip-text", {"tooltip-base"}},
        {4.5, "menubar-text", {"menubar-top", "menubar-bottom"}},
        {4.5, "menu-text", {"menu-base"}},
        {4.5, "menu-selected-text", {"menu-selected"}},
        {4.5, "tab-text", {"tab-top", "tab-bottom"}},
        {4.5, "tab-selected-text", {"tab-selected-top", "tab-selected-bottom"}},
        {4.5, "group-title", {"window", "pane"}},
        {4.5, "header-text", {"header-top", "header-bottom"}},
        {4.5, "toolbar-text", {"toolbar-top", "toolbar-bottom", "toolbar-hover", "toolbar-pressed"}},
        {4.5, "caption-text", {"caption-top", "caption-bottom"}},
        {4.5, "link", {"base", "window", "pane"}},
        {3.0, "placeholder-text", {"base"}},
        {3.0, "accent", {"window", "pane", "base"}},
        {3.0, "indicator-border", {"window", "pane", "base"}},
        {2.5, "disabled-text", {"window", "pane", "button-disabled", "input-disabled"}},
        {2.5, "menu-disabled-text", {"menu-base"}},
        {2.5, "toolbar-disabled-text", {"toolbar-top", "toolbar-bottom"}},
    };
    const SkinList skins = SkinList::builtIn();
    // Each skin, each text variable, each background listed for it; an absent variable fails the
    // assert before contrast is taken.
    for (int i = 0; i < skins.count(); ++i) {
        const Skin& skin = skins.skin(i);
        for (const Pair& pair : pairs) {
            for (const char* background : pair.backgrounds) {
                const QColor fg = variable(skin, pair.text);
                const QColor bg = variable(skin, background);
                ASSERT_TRUE(fg.isValid() && bg.isValid()) << skin.name.toStdString() << " " << pair.text;
                EXPECT_GE(contrast(fg, bg), pair.minimum)
                    << skin.name.toStdString() << ": " << pair.text << " on " << background;
            }
        }
        // The marks are pictures: their ink must stand out where they are drawn.
        const QColor arrow = inkOf(skin.variables.value("arrow"));
        const QColor check = inkOf(skin.variables.value("check-mark"));
        ASSERT_TRUE(arrow.isValid() && check.isValid()) << skin.name.toStdString();
        for (const char* background : {"base", "toolbar-top", "toolbar-bottom"})
            EXPECT_GE(contrast(arrow, variable(skin, background)), 3.0)
                << skin.name.toStdString() << ": arrow on " << background;
        // The check mark is drawn on the accent colour, so that is the background it must stand
        // out on.
        EXPECT_GE(contrast(check, variable(skin, "accent")), 3.0)
            << skin.name.toStdString() << ": check mark";

        // Disabled text is readable but still looks disabled.
        const QPalette& p = skin.palette;
        // Disabled window text must contrast less than active text, while still meeting the 2.5
        // minimum checked above.
        EXPECT_LT(contrast(p.color(QPalette::Disabled, QPalette::WindowText), p.color(QPalette::Window)),
                  contrast(p.color(QPalette::Active, QPalette::WindowText), p.color(QPalette::Window)))
            << skin.name.toStdString();
    }
}

TEST(Skin, EverySheetParsesOnRealControlsAndEveryPictureLoads)
{
    AppLookGuard guard;
    const SkinList skins = SkinList::builtIn();
    // Captures the path inside each url(...) reference in the sheet.
    static const QRegularExpression url(QStringLiteral("url\\(([^)]+)\\)"));
    for (int i = 0; i < skins.count(); ++i) {
        const Skin& skin = skins.skin(i);
        for (auto it = url.globalMatch(skin.styleSheet); it.hasNext();) {
            const QString path = it.next().captured(1);
            EXPECT_FALSE(QImage(path).isNull()) << skin.name.toStdString() << ": " << path.toStdString();
        }

        WarningCollector warnings;
        // Cleared because messages() is shared and may still hold earlier skins' warnings.
        WarningCollector::messages().clear();
        QWidget window;
        window.setStyleSheet(skin.styleSheet);
        auto* tabs = new QTabWidget(&window);
        auto* page = new QWidget;
        tabs->addTab(page, QStringLiteral("常规设置"));
        new QPushButton(QStringLiteral("确定"), page);
        new QComboBox(page);
        new QLineEdit(page);
        new QGroupBox(QStringLiteral("转换参数"), page);
        new QTreeWidget(page);
        auto* menu = new QMenu(&window);
        menu->addAction(QStringLiteral("软件皮肤"));
        // Rendering the window and the menu applies the sheet to each control type, so any parser
        // warnings are emitted here.
        window.grab();
        menu->grab();
        EXPECT_TRUE(WarningCollector::messages().isEmpty())
            << skin.name.toStdString() << ": " << WarningCollector::messages().join('\n').toStdString();
    }
}

TEST(Skin, ComposingABrokenSkinFileSaysWhatIsWrong)
{
    const QString shared = QStringLiteral("QPushButton { color: var(--button-text); }");
    QString complete = QStringLiteral("@SkinMeta { name: \"试验\"; }\n@SkinVars {\n");
    // Twenty variables, each set to #102030, make up a complete @SkinVars block.
    for (const char* name : {"window", "window-text", "base", "alternate-base", "text", "button", "button-text",
                             "bright-text", "highlight", "highlighted-text", "tooltip-base", "tooltip-text",
                             "placeholder-text", "link", "light", "midlight", "mid", "dark", "shadow",
                             "disabled-text"})
        complete += QStringLiteral("    --%1: #102030;\n").arg(QString::fromLatin1(name));
    complete += QStringLiteral("}\n");

    Skin skin;
    QString error;
    ASSERT_TRUE(composeSkin(complete + "QLabel { color: red; }", shared, &skin, &error)) << error.toStdString();
    EXPECT_EQ(skin.name, "试验");
    // The shared rules come first with var(--button-text) replaced by its value, then the skin's
    // own rules, each ending in a newline.
    EXPECT_EQ(skin.styleSheet, "QPushButton { color: #102030; }\nQLabel { color: red; }\n");
    EXPECT_EQ(skin.palette.color(QPalette::Active, QPalette::Window), QColor("#102030"));

    struct Case {
        QString skinText;
        QString sharedRules;
        const char* reason;
    };
    QString noName = complete;
    noName.replace(QStringLiteral("name: \"试验\";"), QString());
    QString badColour = complete;
    badColour.replace(QStringLiteral("--highlight: #102030"), QStringLiteral("--highlight: bright"));
    // Each broken input must fail and give exactly its reason string; noName and badColour differ
    // from the complete text in one spot only.
    const Case cases[] = {
        {QStringLiteral("@SkinVars { --window: #fff; }"), shared, "no @SkinMeta block"},
        {QStringLiteral("@SkinMeta { name: \"x\"; }"), shared, "no @SkinVars block"},
        {noName, shared, "@SkinMeta has no name"},
        {badColour, shared, "--highlight is not a colour"},
        {complete, QStringLiteral("QLabel { color: var(--label-ink); }"), "--label-ink is used but not defined"},
        {complete + "QLabel { color: var(--text); }", shared, "a skin's own rules cannot use variables"},
    };
    for (const Case& c : cases) {
        QString why;
        EXPECT_FALSE(composeSkin(c.skinText, c.sharedRules, &skin, &why)) << c.reason;
        EXPECT_EQ(why, QString::fromLatin1(c.reason));
    }
}

TEST(SkinData, StartsInItsSkinAndIgnoresTheCurrentIndexAndIndexesOutsideTheList)
{
    AppLookGuard guard;
    const SkinList skins = SkinList::builtIn();
    // DesignSkinIndex starts the data at skin 1, and construction applies that skin to the
    // application's sheet and palette.
    SkinData data(skins, SkinData::DesignSkinIndex);
    QList<int> changed;
    QObject::connect(&data, &SkinData::skinChanged, [&](int index) { changed << index; });
    EXPECT_EQ(data.skinIndex(), 1);
    EXPECT_EQ(qApp->styleSheet(), skins.skin(1).styleSheet);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), skins.skin(1).palette.color(QPalette::Window));

    // A sheet changed behind the skin's back shows whether setting the index touched anything.
    qApp->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    // The current index 1 and any index outside 0..7 neither reapply the sheet nor emit
    // skinChanged.
    for (int ignored : {1, -1, 8, 100}) {
        data.setSkinIndex(ignored);
        EXPECT_EQ(data.skinIndex(), 1) << ignored;
        EXPECT_EQ(qApp->styleSheet(), "QLabel { color: red; }") << ignored;
    }
    EXPECT_TRUE(changed.isEmpty());

    // A new valid index applies its sheet and emits skinChanged once with that index.
    data.setSkinIndex(3);
    EXPECT_EQ(data.skinIndex(), 3);
    EXPECT_EQ(qApp->styleSheet(), skins.skin(3).styleSheet);
    EXPECT_EQ(changed, QList<int>{3});
}

TEST(SkinData, WindowsAndMessageBoxesMadeAfterAChangeWearTheNewSkin)
{
    AppLookGuard guard;
    const SkinList skins = SkinList::builtIn();
    SkinData data(skins, SkinData::DesignSkinIndex);
    for (int index : {4, 0, 2}) {
        data.setSkinIndex(index);
        const QColor window = skins.skin(index).palette.color(QPalette::Window);
        // A message box made after the change must show the new skin's window colour at pixel
        // (2,2).
        QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QStringLiteral("转换完成"));
        box.resize(300, 120);
        const QImage image = box.grab().toImage();
        EXPECT_EQ(image.pixelColor(2, 2), window) << index;

        // A plain button is drawn with the skin's button gradient, never the default grey.
        QPushButton button(QStringLiteral("确定"));
        button.resize(80, 26);
        const QColor top = variable(skins.skin(index), "button-top");
        const QColor bottom = variable(skins.skin(index), "button-bottom");
        // Allows 2 units beyond either end colour of the gradient, channel by channel.
        const auto between = [](int v, int a, int b) { return v >= std::min(a, b) - 2 && v <= std::max(a, b) + 2; };
        // The middle of the face carries text; sample just inside the left border.
        const QColor face = button.grab().toImage().pixelColor(4, 13);
        EXPECT_TRUE(between(face.red(), top.red(), bottom.red()) && between(face.green(), top.green(), bottom.green())
                    && between(face.blue(), top.blue(), bottom.blue()))
            << index << " " << face.name().toStdString();
    }
}

TEST(SkinData, TargetedWidgetsKeepTheirLookWhateverTheApplicationWears)
{
    AppLookGuard guard;
    const SkinList skins = SkinList::builtIn();
    // The application wears skin 0 at the start.
    SkinData appSkin(skins, 0);
    QComboBox fixedBox;
    QComboBox plainBox;
    for (QComboBox* box : {&fixedBox, &plainBox}) {
        box->addItems({QStringLiteral("MPEG4视频"), QStringLiteral("AVI视频")});
        box->resize(200, 30);
        // The drop-down window is sized so its grab has the same dimensions on every pass.
        box->view()->window()->resize(200, 60);
    }
    // A second SkinData applies the fixed-list skin to fixedBox only.
    SkinData fixed(SkinList::fixedLists(), 0, {&fixedBox});

    // The drop-down list is a window of its own: it must keep the look as well as the box does.
    const auto look = [](QComboBox& box) {
        return std::make_pair(box.grab().toImage(), box.view()->window()->grab().toImage());
    };
    const auto reference = look(fixedBox);
    const auto plainReference = look(plainBox);
    // Skins 1 through 7 go onto the application; the targeted box and its drop-down must stay
    // pixel-identical to the references taken under skin 0.
    for (int index = 1; index < skins.count(); ++index) {
        appSkin.setSkinIndex(index);
        const auto now = look(fixedBox);
        EXPECT_TRUE(now.first == reference.first) << index;
        EXPECT_TRUE(now.second == reference.second) << index;
        // The comparison can fail: an untargeted box changes with the skin.
        EXPECT_FALSE(look(plainBox).second == plainReference.second) << index;
    }
}

TEST(SkinSetting, LoadAppliesRepairsOrKeepsTheStoredIndex)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> file; // nullopt: no settings file yet
        int skin;                      // in force afterwards
        const char* stored;            // SetSkin afterwards
    };
    const Case cases[] = {
        {"no file yet: store 0, keep the design skin", std::nullopt, 1, "0"},
        {"file without the key", QByteArray("[OutPath]\nOutPath=/tmp\n"), 0, "0"},
        {"empty value", QByteArray("[Skin]\nSetSkin=\n"), 0, "0"},
        {"Error", QByteArray("[Skin]\nSetSkin=Error\n"), 0, "0"},
        {"stored 3", QByteArray("[Skin]\nSetSkin=3\n"), 3, "3"},
        {"stored 7", QByteArray("[Skin]\nSetSkin=7\n"), 7, "7"},
        {"stored design skin", QByteArray("[Skin]\nSetSkin=1\n"), 1, "1"},
        {"out of range stays stored", QByteArray("[Skin]\nSetSkin=8\n"), 1, "8"},
        {"negative stays stored", QByteArray("[Skin]\nSetSkin=-1\n"), 1, "-1"},
        {"not a number is repaired", QByteArray("[Skin]\nSetSkin=blue\n"), 0, "0"},
        {"not a decimal number is repaired", QByteArray("[Skin]\nSetSkin=0x3\n"), 0, "0"},
    };
    AppLookGuard guard;
    const SkinList skins = SkinList::builtIn();
    for (const Case& c : cases) {
        TempDir dir;
        const QString path = qpath(dir.path() / "option.ini");
        if (c.file)
            writeAll(path, *c.file);
        AppSettings settings(path, qpath(dir.path()));
        SkinData data(skins, SkinData::DesignSkinIndex);
        // From the table: no file keeps the design skin and stores 0; absent, empty, Error or
        // non-decimal text applies and stores 0; an in-range number is applied; an out-of-range
        // number leaves the design skin but stays in the file.
        LoadSkinSetting(settings, data);
        EXPECT_EQ(data.skinIndex(), c.skin) << c.name;
        EXPECT_EQ(settings.read("Skin", "SetSkin"), c.stored) << c.name;
        EXPECT_EQ(qApp->styleSheet(), skins.skin(c.skin).styleSheet) << c.name;

        // Save writes the current index, whatever the load did.
        data.setSkinIndex(5);
        EXPECT_TRUE(SaveSkinSetting(settings, data));
        EXPECT_EQ(settings.read("Skin", "SetSkin"), "5") << c.name;
    }
}

TEST(SelectSkinDialog, ListsTheSkinsAndPreviewsTheHighlightedOneOnly)
{
    AppLookGuard guard;
    const SkinList skins = SkinList::builtIn();
    // The application wears skin 1 throughout; highlighting must change only the preview.
    SkinData data(skins, 1);
    SelectSkinDialog dialog(skins);
    EXPECT_EQ(dialog.windowTitle(), "选择皮肤");
    ASSERT_EQ(dialog.skinNames->count(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dialog.skinNames->item(i)->text(), kNames[i]);
    EXPECT_EQ(dialog.okButton->text(), "确定");
    EXPECT_TRUE(dialog.okButton->isDefault());
    EXPECT_EQ(dialog.cancelButton->text(), "取消");
    EXPECT_EQ(dialog.previewGroup->title(), "预览");
    EXPECT_EQ(dialog.skinPreviewButton->text(), "按钮");

    const QString appSheet = qApp->styleSheet();
    for (int index : {6, 2, 1}) {
        dialog.highlight(index);
        EXPECT_EQ(dialog.skinPreviewCaption->text(), kNames[index]);
        // The sample window shows the highlighted skin although the application wears skin 1.
        const QImage sample = dialog.skinPreviewWindow->grab().toImage();
        // Sampled 20 pixels above the centre of the sample window.
        EXPECT_EQ(sample.pixelColor(sample.width() / 2, sample.height() / 2 - 20),
                  skins.skin(index).palette.color(QPalette::Window))
            << index;
        // The application sheet and the SkinData index are untouched by highlighting.
        EXPECT_EQ(qApp->styleSheet(), appSheet);
        EXPECT_EQ(data.skinIndex(), 1);
    }
}

TEST(SelectSkinDialog, ReturnsTheAcceptedSkinOnOkOrDoubleClickAndNothingOnCancel)
{
    const SkinList skins = SkinList::builtIn();
    struct Case {
        const char* name;
        int current;
        std::function<void(SelectSkinDialog&)> act;
        bool accepted;
        int selected;
    };
    const Case cases[] = {
        {"OK on the current skin", 2, [](SelectSkinDialog& d) { d.okButton->click(); }, true, 2},
        {"OK after highlighting another", 2,
         [](SelectSkinDialog& d) {
             d.highlight(5);
             d.okButton->click();
         },
         true, 5},
        {"Enter takes the default button", 4,
         [](SelectSkinDialog& d) {
             d.highlight(7);
             pressKey(d.skinNames, Qt::Key_Return);
         },
         true, 7},
        {"double-click on a name", 0,
         [](SelectSkinDialog& d) {
             const QPoint at = d.skinNames->visualItemRect(d.skinNames->item(3)).center();
             QWidget* viewport = d.skinNames->viewport();
             // A double-click goes to the viewport as press, release, double-click, release, and
             // each release carries no held buttons.
             for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                       QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
                 QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                                   type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                   Qt::NoModifier);
                 QApplication::sendEvent(viewport, &event);
             }
         },
         true, 3},
        {"Cancel after highlighting another", 1,
         [](SelectSkinDialog& d) {
             d.highlight(6);
             d.cancelButton->click();
         },
         false, -1},
        {"closed by Escape", 1, [](SelectSkinDialog& d) { pressKey(&d, Qt::Key_Escape); }, false, -1},
    };
    for (const Case& c : cases) {
        SelectSkinDialog dialog(skins);
        int highlightedAtStart = -1;
        // Queued before Execute enters its modal loop; it records the highlight shown at the start
        // and then acts on the dialog.
        onModal([&](QWidget* modal) {
            EXPECT_EQ(modal, &dialog) << c.name;
            highlightedAtStart = dialog.highlightedIndex();
            c.act(dialog);
        });
        // Execute highlights the current index first and returns true only for the accepting
        // cases; SelectedSkinIndex is -1 after Cancel or Escape.
        EXPECT_EQ(dialog.Execute(c.current), c.accepted) << c.name;
        EXPECT_EQ(highlightedAtStart, c.current) << c.name;
        EXPECT_EQ(dialog.SelectedSkinIndex(), c.selected) << c.name;
    }
}
