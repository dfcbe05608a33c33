#pragma once
// A large toolbar button showing its command's enabled or disabled picture from the toolbar
// picture list; the picture changes whenever the enabled state does.

#include <QToolButton>

namespace zemlo::app {

class PictureButton : public QToolButton {
    Q_OBJECT
public:
    explicit PictureButton(QWidget* parent = nullptr);

    // A disabled index of -1 keeps the enabled picture when disabled.
    void setPictures(int enabledIndex, int disabledIndex = -1);
    // The toolbar picture index shown now.
    int pictureIndex() const { return shownIndex_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showPicture();

    int enabledIndex_ = -1;
    int disabledIndex_ = -1;
    int shownIndex_ = -1;
};

} // namespace zemlo::app
