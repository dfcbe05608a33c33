#pragma once
// Drives the preview pane of the main window: opens the previewed file paused, the play, pause,
// stop and mute buttons, the position slider and the player's reports. It owns what the preview
// is about: the previewed file name, its duration and whether the slider is held.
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
    PreviewPane(media::TFFPlayer& player, const PreviewControls& controls, PreviewHooks hooks,
                QObject* parent = nullptr);
    ~PreviewPane() override;

    // Connects the player's notifications to this pane.
    void attachPlayer();
    // Disconnects them: nothing the player still reports reaches the window afterwards.
    void detachPlayer();

    // The file the preview opens next (T_Movie_PLayer_FileName).
    const QString& fileName() const { return fileName_; }
    void setFileName(const QString& fileName) { fileName_ = fileName; }
    // The open file's duration as the player reported it (FDuration); 0 before the first open.
    qint64 durationUs() const { return durationUs_; }
    // bsSkinSlider1_down_UP: "UP", or "Down" while a mouse button holds the slider.
    const QString& sliderDownUp() const { return sliderDownUp_; }

    // Starts opening the previewed file paused on its first picture; returns at once, the player
    // reports the outcome (a failure goes to the log). The second form names the file first.
    void OpenPreviewFile();
    void OpenPreviewFile(const QString& fileName);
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
    PreviewHooks hooks_;
    QString fileName_;
    qint64 durationUs_ = 0;
    QString sliderDownUp_ = QStringLiteral("UP");
};

} // namespace zemlo::preview
