#pragma once
// What the main window does around changes of the conversion list: its command states, the
// placeholder picture, the preview pane and its information boxes. The list code calls these; the
// main window implements them with its own state operations.

#include "jobs/job_resolution.h"

#include <QString>

namespace zemlo::list {

class ListWindow {
public:
    virtual ~ListWindow() = default;

    // A row was added: hide the placeholder; Remove, Rename, Clear and Start on.
    virtual void fileAdded() = 0;
    // A row was removed: Remove, Rename, Clear and Start follow whether rows remain; with none
    // left the placeholder shows again.
    virtual void rowRemoved(bool rowsRemain) = 0;
    // Every row is gone: the add commands on; Remove, Rename, Clear and Start off; placeholder.
    virtual void listCleared() = 0;

    // The file the preview opens next (T_Movie_PLayer_FileName).
    virtual void setPreviewFileName(const QString& path) = 0;
    virtual void openPreviewFile() = 0;
    // Stops the preview player, waiting for it.
    virtual void stopPreview() = 0;
    virtual void resetPreviewSlider() = 0;

    // The output folder and the overwrite choice as they stand now, for naming outputs.
    virtual jobs::NamePolicy outputNames() const = 0;

    // An information box with the caption "提示" and one OK button.
    virtual void showInformation(const QString& text) = 0;
    // The same box, but the caller goes on at once (the add that reports does not wait for OK).
    virtual void showNotice(const QString& text) { showInformation(text); }
};

} // namespace zemlo::list
