#pragma once

#include <QObject>

class QWidget;

// Opens the files of records dropped on a window, each in a window of its own
// (RecordFileWindow); the window it watches goes on as it was.
class FileDrops : public QObject {
    Q_OBJECT
  public:
    // Makes window take drops of local files; the watcher lives as long as the window.
    static void watch(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    using QObject::QObject;
};
