#pragma once
// The options dialog "选项". It edits the run options of the whole program: every change of a
// control changes the value at once, and the start pass reads the value, never the controls.
// option.ini only restores it once, at program start (readOptions), and is written on "确定".
// "取消" closes without writing but keeps whatever the user changed.

#include "jobs/run_options.h"
#include "settings/app_settings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace zemlo::settings {

class TForm5 : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 542;
    static constexpr int ClientHeight = 550;

    // `mainWindow` is the dialog's parent; the dialog centres on it whenever it is shown.
    explicit TForm5(AppSettings& settings, QWidget* mainWindow = nullptr);

    // Loads the controls from option.ini, repairing unusable values. Call once at program start,
    // after connecting showPreviewChanged: it always reports the preview choice once.
    void readOptions();
    // Stores the controls; stops at the first write that fails.
    bool writeOptions();

    // The value the controls edit; it lives as long as the dialog.
    const jobs::RunOptions& runOptions() const { return options_; }

    int threadCount() const; // 1..19
    ThreadPriority threadPriority() const;
    AfterDone afterDone() const;
    bool overwriteFile() const; // true: "直接覆盖输出文件", false: rename the new file
    bool showPreview() const;
    bool keepMetadata() const;   // "保留元数据"
    bool keepAllStreams() const; // "保留所有音轨和字幕"
    bool autoStart() const;      // "自动开始": files from a watched folder start at once
    // The render node the modern presets encode on; empty when the box is off or greyed.
    QString hardwareDevice() const;

    // What start-up found: a usable render node, or why there is none (shown as the tooltip of
    // the greyed box). Call before readOptions.
    void setHardwareEncoding(const QString& device, const QString& whyNot);

    QTabWidget* bsSkinPageControl1;
    QWidget* bsSkinTabSheet1; // "CPU设置"
    QWidget* bsSkinTabSheet2; // "常规设置"
    QGroupBox* cpuGroup;
    QRadioButton* bsSkinCheckRadioBox9;  // "系统空闲时进行"
    QRadioButton* bsSkinCheckRadioBox10; // "最低优先级进行"
    QRadioButton* bsSkinCheckRadioBox11; // "较低优先级进行"
    QRadioButton* bsSkinCheckRadioBox12; // "正常优先级进行"
    QGroupBox* conversionGroup;
    QComboBox* bsSkinComboBox2;          // thread count "1".."19"
    QCheckBox* bsSkinCheckRadioBox8;     // "转换时进行实时视频预览"
    QCheckBox* hardwareEncodeBox;        // "使用硬件编码"
    QCheckBox* autoStartBox;             // "自动开始"
    QGroupBox* afterDoneGroup;
    QRadioButton* bsSkinCheckRadioBox1;  // "自动打开输出文件夹"
    QRadioButton* bsSkinCheckRadioBox2;  // "自动关闭计算机"
    QRadioButton* bsSkinCheckRadioBox4;  // " 播放提示音乐"
    QRadioButton* bsSkinCheckRadioBox5;  // "不进行任何操作"
    QGroupBox* overwriteGroup;
    QRadioButton* bsSkinCheckRadioBox3;  // "直接覆盖输出文件"
    QRadioButton* bsSkinCheckRadioBox6;  // "自动重命名输出文件"
    QGroupBox* keepGroup;                // "输出内容"
    QCheckBox* keepMetadataBox;          // "保留元数据"
    QCheckBox* keepAllStreamsBox;        // "保留所有音轨和字幕"
    QPushButton* bsSkinButton6;          // "确定"
    QPushButton* bsSkinButton1;          // "取消"

signals:
    // Every change of the preview box, and once from readOptions.
    void showPreviewChanged(bool on);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void bsSkinButton6Click();
    void bsSkinButton1Click();

private:
    void buildCpuPage();
    void buildGeneralPage();
    // The controls into the value.
    void takeControls();

    AppSettings& settings_;
    QString hardwareDevice_;
    jobs::RunOptions options_;
    // Until every control exists, and while readOptions sets several: one value at the end.
    bool loading_ = true;
};

} // namespace zemlo::settings
