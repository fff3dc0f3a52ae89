/*
 * Turns a widget into a drop target through an event filter that opens each dropped record file
 * with RecordFileWindow.
 */
#include "forms/FileDrops.h"

#include "forms/RecordFileWindow.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QWidget>

void FileDrops::watch(QWidget* window) {
    window->setAcceptDrops(true);
    window->installEventFilter(new FileDrops(window));
}

bool FileDrops::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter) {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!RecordFileWindow::filesIn(e->mimeData()).isEmpty()) e->acceptProposedAction();
        // Returning true keeps the event from the window's own handlers, even when the drag holds
        // no usable file and acceptProposedAction() was not called.
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        for (const QString& path : RecordFileWindow::filesIn(e->mimeData()))
            RecordFileWindow::openWindow(path);
        e->acceptProposedAction();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
