#include "app/screen_reader_names.h"

#include "app/main_form.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

namespace zemlo::app {

namespace {

void name(QWidget* control, const QString& spoken, const QString& description = {})
{
    control->setAccessibleName(spoken);
    if (!description.isEmpty())
        control->setAccessibleDescription(description);
}

// A label's text without its colon names the control it labels; the label is its buddy, so the
// relation is announced too.
void labelled(QLabel* label, QWidget* control)
{
    label->setBuddy(control);
    QString text = label->text();
    text.remove(QChar(u'：'));
    control->setAccessibleName(text);
}

} // namespace

void nameForScreenReaders(TForm1& f)
{
    // The toolbar: a picture above a word; the word is the name, what the command does the
    // description. The preview's buttons are pictures only; their names must not repeat the
    // toolbar's, or "暂停" and "停止" would be said twice.
    name(f.toolbarPanel, QStringLiteral("工具栏"));
    name(f.bsSkinMenuSpeedButton1, QStringLiteral("添加"), QStringLiteral("添加文件或整个目录到转换列表"));
    name(f.bsSkinButton2, QStringLiteral("开始"), QStringLiteral("开始转换列表中的文件"));
    name(f.bsSkinButton10, QStringLiteral("停止"), QStringLiteral("停止转换"));
    name(f.bsSkinButton11, QStringLiteral("暂停"), QStringLiteral("暂停转换"));
    name(f.bsSkinButton12, QStringLiteral("继续"), QStringLiteral("继续转换"));
    name(f.optionsButton, QStringLiteral("选项"),
         QStringLiteral("转换设置：同时转换的文件数、输出文件重名时的处理、转换完成后的操作"));

    name(f.bsSkinPanel3, QStringLiteral("视频预览"));
    name(f.Panel6, QStringLiteral("预览画面"), QStringLiteral("所选文件的视频画面"));
    name(f.bsSkinSlider1, QStringLiteral("预览位置"), QStringLiteral("拖动以跳到预览文件中的另一处"));
    name(f.bsSkinButton13, QStringLiteral("播放预览"), QStringLiteral("播放所选文件"));
    name(f.bsSkinButton14, QStringLiteral("暂停预览"), QStringLiteral("暂停所选文件的播放"));
    name(f.bsSkinButton15, QStringLiteral("停止预览"), QStringLiteral("停止所选文件的播放"));
    name(f.bsSkinButton16, QStringLiteral("静音"), QStringLiteral("关闭预览的声音"));
    name(f.bsSkinButton20, QStringLiteral("取消静音"), QStringLiteral("打开预览的声音"));
    name(f.bsSkinButton22, QStringLiteral("快照"), QStringLiteral("把预览的当前画面保存为图片"));
    name(f.bsSkinButton23, QStringLiteral("快照设置"), QStringLiteral("选择快照的文件夹和图片格式"));

    name(f.listPanel, QStringLiteral("转换列表面板"));
    name(f.lvFiles, QStringLiteral("转换列表"),
         QStringLiteral("每行一个文件：文件名、视频时间、文件大小、输出文件、转换进度"));
    name(f.lvFilesScrollBar, QStringLiteral("转换列表横向滚动"));
    name(f.statusLine, QStringLiteral("状态"));
    for (QPushButton* button : {f.bsSkinButton7, f.bsSkinButton8, f.moveDownButton, f.moveUpButton, f.bsSkinButton21})
        name(button, button->text(), button->toolTip());

    name(f.settingsPages, QStringLiteral("设置"));
    labelled(f.formatLabel, f.bsSkinOfficeComboBox2);
    name(f.bsSkinOfficeComboBox2, QStringLiteral("输出格式类别"));
    name(f.bsSkinOfficeComboBox1, QStringLiteral("输出格式"));
    labelled(f.outputFolderLabel, f.Video_OutPut_Folder_Edit);
    name(f.bsSkinButton5, QStringLiteral("浏览"), QStringLiteral("选择输出文件夹"));
    name(f.bsSkinButton6, QStringLiteral("打开"), QStringLiteral("在文件管理器中打开输出文件夹"));
    for (FixedComboBox* list : {f.bsSkinComboBox1, f.bsSkinComboBox2, f.bsSkinComboBox9, f.bsSkinComboBox3,
                                f.bsSkinComboBox10, f.bsSkinComboBox4}) {
        // The label beside each list is the one whose right edge meets it.
        for (QLabel* label : f.advancedTab->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->geometry().top() == list->geometry().top() &&
                qAbs(label->geometry().right() - list->geometry().left()) < 16)
                labelled(label, list);
    }
    for (QComboBox* list : {f.deinterlaceList, f.cropList, f.denoiseList, f.loudnessList, f.burnSubtitlesList}) {
        for (QLabel* label : f.advancedTab->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            if (label->geometry().top() == list->geometry().top() &&
                qAbs(label->geometry().right() - list->geometry().left()) < 16)
                labelled(label, list);
    }
    name(f.cropEdgesEdit, QStringLiteral("裁剪像素"), QStringLiteral("上:下:左:右，各边裁去的像素"));
    name(f.outputNameEdit, QStringLiteral("输出文件名"),
         QStringLiteral("{name} 源文件名，{preset} 预设名称，{code} 预设编号，{date} 源文件日期，{n} 序号"));
    if (auto* scroll = f.findChild<QWidget*>(QStringLiteral("advancedScroll")))
        name(scroll, QStringLiteral("音视频高级设置"));
    name(f.mmoLog, QStringLiteral("诊断日志"));
    name(f.MainMenu1, QStringLiteral("主菜单"));
}

QList<QWidget*> namelessControls(QWidget* root)
{
    QList<QWidget*> nameless;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Only the window's own controls: Qt's inner parts (scroll bars of a list, a header) are
        // announced by their role.
        if (w->isWindow() || !w->isVisibleTo(root) || !w->accessibleName().isEmpty() || w->objectName().isEmpty() ||
            w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        // What a screen reader would say of it by itself: its text or title.
        QString own;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            own = button->text();
        else if (auto* label = qobject_cast<QLabel*>(w))
            own = label->text();
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            own = group->title();
        const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                             qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSlider*>(w) ||
                             qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QTabWidget*>(w) ||
                             qobject_cast<QGroupBox*>(w) ||
                             (qobject_cast<QLabel*>(w) && !qobject_cast<QLabel*>(w)->pixmap().isNull());
        if (control && own.trimmed().isEmpty())
            nameless << w;
    }
    return nameless;
}

} // namespace zemlo::app
