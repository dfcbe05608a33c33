#pragma once
// The skin chooser "选择皮肤" (bsSelectSkinDialog1): the list's display names, a sample window
// that shows the highlighted skin, and 确定 / 取消. Highlighting a name changes only the sample;
// the caller applies what the user accepted. The chooser itself wears whatever the application
// wears.

#include "settings/skin.h"

#include <QDialog>

class QFrame;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace zemlo::settings {

// Built-in texts of the skinned parts (bsResourceStrData1), in the program's one language.
namespace skin_texts {
inline constexpr const char* SelectSkin = "选择皮肤";
inline constexpr const char* Ok = "确定";     // MSG_BTN_OK
inline constexpr const char* Cancel = "取消"; // MSG_BTN_CANCEL
inline constexpr const char* Preview = "预览"; // MSG_PREVIEWSKIN
inline constexpr const char* Button = "按钮"; // MSG_PREVIEWBUTTON
} // namespace skin_texts

class SelectSkinDialog : public QDialog {
    Q_OBJECT
public:
    SelectSkinDialog(const SkinList& skins, QWidget* parent = nullptr);

    // Shows the chooser modally with `currentIndex` highlighted. True when the user accepted;
    // SelectedSkinIndex then gives the accepted entry.
    bool Execute(int currentIndex);
    int SelectedSkinIndex() const { return selected_; }

    // Highlights `index` (outside the list: nothing) and shows it in the sample window.
    void highlight(int index);
    int highlightedIndex() const;

    QListWidget* skinNames;
    QGroupBox* previewGroup;
    QFrame* skinPreviewWindow;
    QLabel* skinPreviewCaption;
    QLabel* skinPreviewText;
    QPushButton* skinPreviewButton;
    QPushButton* okButton;
    QPushButton* cancelButton;

private:
    void showSample(int index);

    const SkinList& skins_;
    int selected_ = -1;
};

} // namespace zemlo::settings
