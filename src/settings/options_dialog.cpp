/*
 * Builds the 选项 dialog as two tab pages of radio buttons, check boxes and a thread-count combo
 * box, fills them from AppSettings in readOptions and stores them through AppSettings in
 * writeOptions when 确定 is pressed. Every toggle of a wired control reruns takeControls, which
 * collects the controls into the jobs::RunOptions snapshot options_. Most getters answer from that
 * snapshot, while showPreview and autoStart read their boxes directly. setHardwareEncoding decides
 * whether the hardware box can be used at all.
 */
#include "settings/options_dialog.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zemlo::settings {

namespace {

// Sets the Qt object name and hands back the same pointer, so a widget can be created, named and
// assigned in one expression.
template <typename T>
T* named(const char* objectName, T* widget)
{
    widget->setObjectName(QString::fromLatin1(objectName));
    return widget;
}

// Captions are UTF-8 literals, so they are decoded as UTF-8 rather than Latin-1.
QRadioButton* radio(const char* objectName, const char* caption, QWidget* parent)
{
    return named(objectName, new QRadioButton(QString::fromUtf8(caption), parent));
}

// Radio buttons are exclusive within their own group box only.
void exclusive(QWidget* owner, std::initializer_list<QRadioButton*> buttons)
{
    // The group is a child of `owner` and is deleted with it; nothing keeps a pointer to it.
    auto* group = new QButtonGroup(owner);
    group->setExclusive(true);
    for (QRadioButton* button : buttons)
        group->addButton(button);
}

} // namespace

TForm5::TForm5(AppSettings& settings, QWidget* mainWindow)
    : QDialog(mainWindow)
    , settings_(settings)
{
    setObjectName(QStringLiteral("Form5"));
    setWindowTitle(QStringLiteral("选项"));
    setFixedSize(ClientWidth, ClientHeight);

    // Both pages must be built before the connections below, because those connections and
    // takeControls use controls from both pages.
    bsSkinPageControl1 = named("bsSkinPageControl1", new QTabWidget(this));
    bsSkinTabSheet1 = named("bsSkinTabSheet1", new QWidget);
    bsSkinTabSheet2 = named("bsSkinTabSheet2", new QWidget);
    bsSkinPageControl1->addTab(bsSkinTabSheet1, QStringLiteral("CPU设置"));
    bsSkinPageControl1->addTab(bsSkinTabSheet2, QStringLiteral("常规设置"));
    bsSkinPageControl1->setCurrentIndex(0);
    buildCpuPage();
    buildGeneralPage();

    bsSkinButton6 = named("bsSkinButton6", new QPushButton(QStringLiteral("确定"), this));
    bsSkinButton1 = named("bsSkinButton1", new QPushButton(QStringLiteral("取消"), this));
    // Enter in the dialog presses 确定.
    bsSkinButton6->setDefault(true);
    connect(bsSkinButton6, &QPushButton::clicked, this, &TForm5::bsSkinButton6Click);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TForm5::bsSkinButton1Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bsSkinButton6);
    buttons->addWidget(bsSkinButton1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bsSkinPageControl1, 1);
    layout->addLayout(buttons);

    // The preview choice is not part of RunOptions, so it is passed straight on as a signal
    // instead of going through takeControls.
    connect(bsSkinCheckRadioBox8, &QCheckBox::toggled, this, &TForm5::showPreviewChanged);
    // These are the thirteen controls that feed options_; autoStartBox is left out because
    // autoStart() reads its box directly.
    for (QAbstractButton* control : std::initializer_list<QAbstractButton*>{
             bsSkinCheckRadioBox9, bsSkinCheckRadioBox10, bsSkinCheckRadioBox11, bsSkinCheckRadioBox12,
             hardwareEncodeBox, bsSkinCheckRadioBox1, bsSkinCheckRadioBox2, bsSkinCheckRadioBox4,
             bsSkinCheckRadioBox5, bsSkinCheckRadioBox3, bsSkinCheckRadioBox6, keepMetadataBox, keepAllStreamsBox})
        connect(control, &QAbstractButton::toggled, this, &TForm5::takeControls);
    connect(bsSkinComboBox2, &QComboBox::currentIndexChanged, this, &TForm5::takeControls);
    // loading_ is cleared only now that every control exists, so this call builds the first
    // snapshot from the build-time defaults: one file at once, normal priority, open the output
    // folder, rename, keep metadata.
    loading_ = false;
    takeControls();
}

void TForm5::takeControls()
{
    // While readOptions sets many controls, each toggle would rebuild a half-updated snapshot;
    // those calls are skipped and one call at the end rebuilds it.
    if (loading_)
        return;
    jobs::RunOptions o;
    // The combo index is zero-based over the items "1" to "19", so index 0 gives 1 file at once
    // and index 18 gives 19.
    o.filesAtOnce = bsSkinComboBox2->currentIndex() + 1;
    // The first checked radio wins; when none of the first three is checked the result is normal
    // priority, matching bsSkinCheckRadioBox12.
    o.priority = bsSkinCheckRadioBox9->isChecked()    ? media::TThreadPriority::tpIdle
                 : bsSkinCheckRadioBox10->isChecked() ? media::TThreadPriority::tpLowest
                 : bsSkinCheckRadioBox11->isChecked() ? media::TThreadPriority::tpLower
                                                      : media::TThreadPriority::tpNormal;
    // Checked means 直接覆盖; otherwise the rename choice is in force.
    o.overwrite = bsSkinCheckRadioBox3->isChecked();
    o.keep = {keepMetadataBox->isChecked(), keepAllStreamsBox->isChecked()};
    // The box is greyed without a device that worked at start-up.
    if (hardwareEncodeBox->isEnabled() && hardwareEncodeBox->isChecked()) {
        // When the box is off or greyed, the hardware fields keep whatever a default-constructed
        // RunOptions holds.
        o.hardware = jobs::HardwareUse::Auto;
        o.hardwareNode = hardwareDevice_.toStdString();
    }
    // When none of boxes 2, 4 and 5 is checked, box 1 is the one checked, which gives
    // OpenOutputFolder.
    o.afterDone = bsSkinCheckRadioBox2->isChecked()   ? AfterDone::PowerOff
                  : bsSkinCheckRadioBox4->isChecked() ? AfterDone::PlaySound
                  : bsSkinCheckRadioBox5->isChecked() ? AfterDone::Nothing
                                                      : AfterDone::OpenOutputFolder;
    // The snapshot is replaced as a whole, so the getters always see values taken from a single
    // call.
    options_ = o;
}

void TForm5::buildCpuPage()
{
    cpuGroup = named("cpuGroup", new QGroupBox(QStringLiteral("转换时CPU利用方式"), bsSkinTabSheet1));
    bsSkinCheckRadioBox9 = radio("bsSkinCheckRadioBox9", "系统空闲时进行", cpuGroup);
    bsSkinCheckRadioBox10 = radio("bsSkinCheckRadioBox10", "最低优先级进行", cpuGroup);
    bsSkinCheckRadioBox11 = radio("bsSkinCheckRadioBox11", "较低优先级进行", cpuGroup);
    bsSkinCheckRadioBox12 = radio("bsSkinCheckRadioBox12", "正常优先级进行", cpuGroup);
    // Normal is checked by default, the same choice takeControls falls back to.
    bsSkinCheckRadioBox12->setChecked(true);
    exclusive(cpuGroup, {bsSkinCheckRadioBox9, bsSkinCheckRadioBox10, bsSkinCheckRadioBox11, bsSkinCheckRadioBox12});
    auto* cpuLayout = new QVBoxLayout(cpuGroup);
    for (QRadioButton* button : {bsSkinCheckRadioBox9, bsSkinCheckRadioBox10, bsSkinCheckRadioBox11, bsSkinCheckRadioBox12})
        cpuLayout->addWidget(button);

    conversionGroup = named("conversionGroup", new QGroupBox(QStringLiteral("转换参数"), bsSkinTabSheet1));
    auto* threadLabel = named("threadCountLabel",
                              new QLabel(QStringLiteral("程序最大运行线程数--（同时进行转换的文件个数）"), conversionGroup));
    bsSkinComboBox2 = named("bsSkinComboBox2", new QComboBox(conversionGroup));
    bsSkinComboBox2->setEditable(false);
    for (int count = 1; count <= 19; ++count)
        bsSkinComboBox2->addItem(QString::number(count));
    bsSkinComboBox2->setCurrentIndex(0);
    bsSkinCheckRadioBox8 = named("bsSkinCheckRadioBox8",
                                 new QCheckBox(QStringLiteral("转换时进行实时视频预览"), conversionGroup));
    hardwareEncodeBox = named("hardwareEncodeBox", new QCheckBox(QStringLiteral("使用硬件编码"), conversionGroup));
    // The box starts greyed and unchecked with a not-yet-detected hint, until the owner passes a
    // device name.
    setHardwareEncoding({}, QStringLiteral("尚未检测硬件编码设备"));
    autoStartBox = named("autoStartBox", new QCheckBox(QStringLiteral("自动开始"), conversionGroup));
    autoStartBox->setToolTip(QStringLiteral("监视文件夹中的新文件加入列表后立即开始转换"));
    auto* threadRow = new QHBoxLayout;
    threadRow->addWidget(threadLabel);
    threadRow->addWidget(bsSkinComboBox2);
    threadRow->addStretch();
    auto* conversionLayout = new QVBoxLayout(conversionGroup);
    conversionLayout->addLayout(threadRow);
    conversionLayout->addWidget(bsSkinCheckRadioBox8);
    conversionLayout->addWidget(hardwareEncodeBox);
    conversionLayout->addWidget(autoStartBox);

    auto* page = new QVBoxLayout(bsSkinTabSheet1);
    page->addWidget(cpuGroup);
    page->addWidget(conversionGroup);
    page->addStretch();
}

void TForm5::buildGeneralPage()
{
    afterDoneGroup = named("afterDoneGroup", new QGroupBox(QStringLiteral("转换工作完成后"), bsSkinTabSheet2));
    bsSkinCheckRadioBox1 = radio("bsSkinCheckRadioBox1", "自动打开输出文件夹", afterDoneGroup);
    bsSkinCheckRadioBox2 = radio("bsSkinCheckRadioBox2", "自动关闭计算机", afterDoneGroup);
    bsSkinCheckRadioBox4 = radio("bsSkinCheckRadioBox4", " 播放提示音乐", afterDoneGroup);
    bsSkinCheckRadioBox5 = radio("bsSkinCheckRadioBox5", "不进行任何操作", afterDoneGroup);
    bsSkinCheckRadioBox1->setChecked(true);
    exclusive(afterDoneGroup, {bsSkinCheckRadioBox1, bsSkinCheckRadioBox2, bsSkinCheckRadioBox4, bsSkinCheckRadioBox5});
    auto* afterLayout = new QVBoxLayout(afterDoneGroup);
    for (QRadioButton* button : {bsSkinCheckRadioBox1, bsSkinCheckRadioBox2, bsSkinCheckRadioBox4, bsSkinCheckRadioBox5})
        afterLayout->addWidget(button);

    overwriteGroup = named("overwriteGroup", new QGroupBox(QStringLiteral("如果输出文件存在时"), bsSkinTabSheet2));
    bsSkinCheckRadioBox3 = radio("bsSkinCheckRadioBox3", "直接覆盖输出文件", overwriteGroup);
    bsSkinCheckRadioBox6 = radio("bsSkinCheckRadioBox6", "自动重命名输出文件", overwriteGroup);
    bsSkinCheckRadioBox6->setChecked(true);
    exclusive(overwriteGroup, {bsSkinCheckRadioBox3, bsSkinCheckRadioBox6});
    auto* overwriteLayout = new QVBoxLayout(overwriteGroup);
    overwriteLayout->addWidget(bsSkinCheckRadioBox3);
    overwriteLayout->addWidget(bsSkinCheckRadioBox6);

    keepGroup = named("keepGroup", new QGroupBox(QStringLiteral("输出内容"), bsSkinTabSheet2));
    keepMetadataBox = named("keepMetadataBox", new QCheckBox(QStringLiteral("保留元数据"), keepGroup));
    keepAllStreamsBox = named("keepAllStreamsBox", new QCheckBox(QStringLiteral("保留所有音轨和字幕"), keepGroup));
    keepMetadataBox->setChecked(true);
    auto* keepLayout = new QVBoxLayout(keepGroup);
    keepLayout->addWidget(keepMetadataBox);
    keepLayout->addWidget(keepAllStreamsBox);

    auto* page = new QVBoxLayout(bsSkinTabSheet2);
    page->addWidget(afterDoneGroup);
    page->addWidget(overwriteGroup);
    page->addWidget(keepGroup);
    page->addStretch();
}

void TForm5::readOptions()
{
    loading_ = true;
    // Called only so that a missing key is repaired in the file; the combo box is reset to "1"
    // whatever is stored.
    settings_.readThreadCount(); // presence only: the box always starts at "1"
    bsSkinComboBox2->setCurrentIndex(0);

    switch (settings_.readAfterDone()) {
    case AfterDone::OpenOutputFolder: bsSkinCheckRadioBox1->setChecked(true); break;
    case AfterDone::PowerOff: bsSkinCheckRadioBox2->setChecked(true); break;
    case AfterDone::PlaySound: bsSkinCheckRadioBox4->setChecked(true); break;
    case AfterDone::Nothing: bsSkinCheckRadioBox5->setChecked(true); break;
    }

    switch (settings_.readThreadPriority()) {
    case ThreadPriority::Idle: bsSkinCheckRadioBox9->setChecked(true); break;
    case ThreadPriority::Lowest: bsSkinCheckRadioBox10->setChecked(true); break;
    case ThreadPriority::Lower: bsSkinCheckRadioBox11->setChecked(true); break;
    case ThreadPriority::Normal: bsSkinCheckRadioBox12->setChecked(true); break;
    }

    // true stands for overwriting, so it selects 直接覆盖; false selects automatic renaming.
    if (settings_.readOverwriteFile())
        bsSkinCheckRadioBox3->setChecked(true);
    else
        bsSkinCheckRadioBox6->setChecked(true);

    keepMetadataBox->setChecked(settings_.readKeepMetadata());
    keepAllStreamsBox->setChecked(settings_.readKeepAllStreams());
    // A stored "1" does not tick the box while it is greyed.
    hardwareEncodeBox->setChecked(hardwareEncodeBox->isEnabled() && settings_.readHardwareEncode());
    autoStartBox->setChecked(settings_.readAutoStart());
    loading_ = false;
    // One rebuild of options_ now that every control holds its stored value.
    takeControls();

    // The engine learns the stored preview choice at every start, even when the box does not change.
    const bool preview = settings_.readShowPreview();
    {
        // Blocking the toggled signal keeps showPreviewChanged from firing here, so it is emitted
        // exactly once below whether or not the check state changed.
        const QSignalBlocker quiet(bsSkinCheckRadioBox8);
        bsSkinCheckRadioBox8->setChecked(preview);
    }
    emit showPreviewChanged(preview);
}

bool TForm5::writeOptions()
{
    // Without a device the box says nothing about the choice, so a stored "on" is kept for the
    // day the device is back.
    return settings_.writeThreadCount(threadCount()) && settings_.writeAfterDone(afterDone())
           && settings_.writeShowPreview(showPreview()) && settings_.writeThreadPriority(threadPriority())
           && settings_.writeOverwriteFile(overwriteFile()) && settings_.writeKeepMetadata(keepMetadata())
           && settings_.writeKeepAllStreams(keepAllStreams()) && settings_.writeAutoStart(autoStart())
           && (!hardwareEncodeBox->isEnabled() || settings_.writeHardwareEncode(hardwareEncodeBox->isChecked()));
}

QString TForm5::hardwareDevice() const
{
    // Taken from the snapshot, so it is empty unless the box was enabled and checked at the last
    // takeControls call; hardwareDevice_ holds the device name even when the box is off.
    return QString::fromStdString(options_.hardwareNode);
}

// An empty `device` greys and unchecks the box and shows `whyNot` as its tooltip; a non-empty one
// enables the box and names the device in the tooltip. takeControls then refreshes options_ to
// match.
void TForm5::setHardwareEncoding(const QString& device, const QString& whyNot)
{
    hardwareDevice_ = device;
    const bool available = !device.isEmpty();
    hardwareEncodeBox->setEnabled(available);
    if (!available)
        hardwareEncodeBox->setChecked(false);
    hardwareEncodeBox->setToolTip(available ? QStringLiteral("用显卡 (%1) 编码高效视频中的H.264和H.265预置方案，"
                                                             "失败的文件自动改用软件编码")
                                                  .arg(device)
                                            : whyNot);
    takeControls();
}

int TForm5::threadCount() const
{
    return options_.filesAtOnce;
}

ThreadPriority TForm5::threadPriority() const
{
    // Maps the engine's priority back to the stored enum; any value other than the three lower
    // ones becomes Normal.
    switch (options_.priority) {
    case media::TThreadPriority::tpIdle: return ThreadPriority::Idle;
    case media::TThreadPriority::tpLowest: return ThreadPriority::Lowest;
    case media::TThreadPriority::tpLower: return ThreadPriority::Lower;
    default: break;
    }
    return ThreadPriority::Normal;
}

AfterDone TForm5::afterDone() const
{
    return options_.afterDone;
}

bool TForm5::overwriteFile() const
{
    return options_.overwrite;
}

bool TForm5::showPreview() const
{
    // The preview choice lives only in the box, not in options_.
    return bsSkinCheckRadioBox8->isChecked();
}

bool TForm5::keepMetadata() const
{
    return options_.keep.metadata;
}

bool TForm5::autoStart() const
{
    return autoStartBox->isChecked();
}

bool TForm5::keepAllStreams() const
{
    return options_.keep.allStreams;
}

void TForm5::showEvent(QShowEvent* event)
{
    if (QWidget* owner = parentWidget()) {
        // Centres the dialog on the owner's top-level window each time it is shown; an owner
        // centred at (800, 450) and a 400×300 dialog give a top-left corner of (600, 300).
        const QPoint centre = owner->window()->frameGeometry().center();
        move(centre - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(event);
}

void TForm5::bsSkinButton6Click()
{
    // A failed write has already been reported; the controls stay the live settings either way.
    writeOptions();
    // The dialog closes whether or not every write succeeded.
    accept();
}

void TForm5::bsSkinButton1Click()
{
    // Closes the dialog without writing anything to the file.
    reject();
}

} // namespace zemlo::settings
