/*
 * Turns drags over a watched widget into adds. The event filter accepts a drag as a copy only
 * while the accepting hook allows it and the data carries at least one local file path. On drop it
 * hands the paths to the dropped hook through a queued call, so the drop returns to its source
 * before the add starts.
 */
#include "app/drop_target.h"

#include "list/path_bytes.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace zemlo::app {

QStringList droppedLocalPaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    // toLocalFile() would turn a name that is not UTF-8 into another.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            paths << list::pathFromBytes(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
    return paths;
}

DropTarget::DropTarget(Hooks hooks, QObject* parent)
    : QObject(parent)
    , hooks_(std::move(hooks))
{
}

void DropTarget::watch(QWidget* target)
{
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Adding waits while a batch runs, as the 添加 button does.
        if (hooks_.accepting() && !droppedLocalPaths(drag->mimeData()).isEmpty()) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        // Returning true keeps drag events from the widget's own handlers, whether the drag was
        // accepted or ignored.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList paths = droppedLocalPaths(drop->mimeData());
        if (!hooks_.accepting() || paths.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The paths are captured by value because the lambda runs from the event loop after this
        // handler has returned.
        QMetaObject::invokeMethod(this, [this, paths] { hooks_.dropped(paths); }, Qt::QueuedConnection);
        return true;
    }
    default: return QObject::eventFilter(watched, event);
    }
}

} // namespace zemlo::app
