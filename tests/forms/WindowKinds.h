#pragma once

// Each kind of window that shows records, made as the program makes it, on a program folder.
// A new one each call: its settings are read anew, as after a restart.

#include "forms/MainWindow.h"
#include "forms/RecordFileWindow.h"
#include "forms/StationWindow.h"
#include "wire/BrokerSettings.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace testsupport {

inline std::unique_ptr<QMainWindow> liveWindow(const QString& folder) {
    return std::make_unique<MainWindow>(folder);
}

// A window on a saved list "list.TXT" in folder, written first when missing.
inline std::unique_ptr<QMainWindow> fileWindow(const QString& folder) {
    const QString path = QDir(folder).filePath(QStringLiteral("list.TXT"));
    QFile file(path);
    if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write("1, 2, 3\r\n") != 9))
        return nullptr;
    file.close();
    auto window = std::make_unique<RecordFileWindow>();
    QString error;
    return window->open(path, &error) ? std::move(window) : nullptr;
}

inline std::unique_ptr<QMainWindow> stationWindow(const QString&) {
    return std::make_unique<StationWindow>(BrokerSettings{}, "lab1");
}

} // namespace testsupport
