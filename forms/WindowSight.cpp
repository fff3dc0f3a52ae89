/*
 * Combines a widget's own state with the exposure of its native window, and emits the result when
 * an event on either may have changed it.
 */
#include "forms/WindowSight.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

WindowSight::WindowSight(QWidget* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
}

bool WindowSight::isSeen() const {
    const QWindow* handle = m_window->windowHandle();
    // Before the native window exists there is no handle, and the widget's state alone decides.
    return m_window->isVisible() && !m_window->isMinimized() && (!handle || handle->isExposed());
}

bool WindowSight::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == m_window) {
        // Expose events go to the QWindow, not the widget, and the handle may not exist before the
        // first show.
        if (type == QEvent::Show && m_window->windowHandle())
            m_window->windowHandle()->installEventFilter(this); // again on each show: kept once
        if (type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange)
            Q_EMIT changed(isSeen());
    } else if (watched == m_window->windowHandle() && type == QEvent::Expose) {
        Q_EMIT changed(isSeen());
    }
    return QObject::eventFilter(watched, event);
}
