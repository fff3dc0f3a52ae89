/*
 * Passes events on, and shows a std::exception that escapes instead of letting it through.
 */
#include "forms/Application.h"

#include "forms/UserDialogs.h"

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showException(e);
        return false;
    }
}
