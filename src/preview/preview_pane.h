#pragma once
// Drives the preview pane of the main window: opens the previewed file paused, the play, pause,
// stop and mute buttons, the position slider and the player's reports. The fields it works on
// (the previewed file name, the duration and the slider's press flag) belong to the main window,
// which other code writes too, so the pane holds references to them.
// UI thread only.

#include "media/ff_player.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>

class QAbstractButton;
class QPlainTextEdit;
class QSlider;
class QWidget;

namespace zemlo::preview {

class VideoSurface;

struct PreviewControls {
    VideoSurface* surface = nullptr; // Panel6
    QSlider* slider = nullptr;       // bsSkinSlider1
    QAbstractButton* play = nullptr;   // bsSkinButton13
    QAbstractButton* pause = nullptr;  // bsSkinButton14
    QAbstractButton* stop = nullptr;   // bsSkinButton15
    QAbstractButton* mute = nullptr;   // bsSkinButton16
    QAbstractButton* unmute = nullptr; // bsSkinButton20
    QPlainTextEdit* log = nullptr;     // mmoLog
    QWidget* fileList = nullptr;       // lvFiles, takes the focus after the buttons
};

// The main window's fields the pane shares.
struct PreviewFields {
    QString& fileName;     // T_Movie_PLayer_FileName
    qint64& durationUs;    // FDuration
    QString& sliderDownUp; // bsSkinSlider1_down_UP: "UP", or "Down" while a button is held
};

struct PreviewHooks {
    // Makes sure the media libraries are usable; false with the reason otherwise.
    std::function<bool(std::string& error)> loadLibraries;
    // The render-surface control looked up by name on every open; null answers the desktop's size.
    std::function<QWidget*()> renderSurface;
    // Whether a row of the conversion list is selected (the stop button needs one).
    std::function<bool()> hasSelectedRow;
};

class PreviewPane : public QObject {
    Q_OBJECT
public:
    PreviewPane(media::TFFPlayer& player, const PreviewControls& controls, const PreviewFields& fields,
                PreviewHooks hooks, QObject* parent = nullptr);
    ~PreviewPane() override;

    // Connects the player's notifications to this pane.
    void attachPlayer();
    // Disconnects them: nothing the player still reports reaches the window afterwards.
    void detachPlayer();

    // Starts opening the previewed file (fields.fileName) paused on its first picture; returns at
    // once, the player reports the outcome (a failure goes to the log).
    void OpenPreviewFile();
    // Stops the preview at once; the surface turns black.
    void StopPreview();

    // Button handlers.
    void bsSkinButton13Click(); // play
    void bsSkinButton14Click(); // pause
    void bsSkinButton15Click(); // stop: reopens the file paused at its start
    void bsSkinButton16Click(); // mute
    void bsSkinButton20Click(); // un-mute
    // Slider press and release, any mouse button.
    void bsSkinSlider1MouseDown();
    void bsSkinSlider1MouseUp();

    // Player notifications.
    void FFPlayerFileOpen(int64_t durationUs, int frameWidth, int frameHeight);
    void FFPlayerPosition(int64_t ptsUs);
    void FFPlayerState(media::TPlayState state);
    void FFPlayerPicture(std::shared_ptr<const media::TVideoPicture> picture);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void appendLog(const QString& line);
    void focusFileList();
    std::string playerPath() const;
    void openPaused();

    media::TFFPlayer& player_;
    PreviewControls controls_;
    PreviewFields fields_;
    PreviewHooks hooks_;
};

} // namespace zemlo::preview
