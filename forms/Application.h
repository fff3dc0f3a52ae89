#pragma once

#include <QApplication>

// The application object: an exception that escapes any event handler is shown in a message
// box (showException) and the program goes on with the next event.
class Application : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};
