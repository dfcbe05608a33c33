#pragma once
// Files and folders dropped on the list (or on its placeholder picture) become an add. The drop
// returns to its source at once; the add follows from the event loop and may show boxes.

#include <QObject>
#include <QStringList>
#include <functional>

class QMimeData;
class QWidget;

namespace zemlo::app {

// The local paths a drag carries, from each URL's own bytes.
QStringList droppedLocalPaths(const QMimeData* data);

class DropTarget : public QObject {
public:
    struct Hooks {
        std::function<bool()> accepting;                      // whether an add may start now
        std::function<void(const QStringList& paths)> dropped; // called after the drop returned
    };

    DropTarget(Hooks hooks, QObject* parent);

    // Takes drops on `target`, ahead of any other filter it has.
    void watch(QWidget* target);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Hooks hooks_;
};

} // namespace zemlo::app
