/*
 * Creates the numbered main windows and remembers which are open. open() and newWindow() both go
 * through make(), which registers a window, starts it and shows it; its destruction comes back
 * through forget(). The map from number to window is the shared state, and keep() writes its
 * numbers to the preferences for the next open().
 */
#include "forms/WindowSet.h"

#include "forms/MainWindow.h"
#include "forms/UserDialogs.h"
#include "serial/SettingsLocation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <exception>

namespace {

const QString OpenKey = QStringLiteral("Windows/Open");

} // namespace

WindowSet::WindowSet(const QString& programDir, QObject* parent)
    : QObject(parent),
      m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir) {}

WindowSet::~WindowSet() {
    for (const QPointer<MainWindow>& w : m_windows)
        if (w) w->disconnect(this); // the set is going; what it keeps stays as it was
    // Disconnected above, the windows deleted here no longer reach forget(), which would rewrite
    // the list and change the map.
    qDeleteAll(windows());
}

QString WindowSet::preferencesFile() const {
    return QDir(locateSettings(m_programDir).folder).filePath(QStringLiteral("nivrec.ini"));
}

void WindowSet::open(const QStringList& ports) {
    if (!ports.isEmpty()) {
        // Ports are numbered by position, so two ports give windows 1 and 2, and the kept list
        // becomes "1,2".
        for (int i = 0; i < ports.size(); ++i)
            make(i + 1, ports[i], false);
        keep();
        return;
    }
    QList<int> numbers;
    const QSettings prefs(preferencesFile(), QSettings::IniFormat);
    for (const QString& n : prefs.value(OpenKey).toString().split(QLatin1Char(','))) {
        bool ok = false;
        const int number = n.trimmed().toInt(&ok);
        // A list of "2, x,2,70" opens window 2 only: x is no number, the second 2 is a duplicate
        // and 70 is out of range. A repeated number would replace the first window's entry in the
        // map.
        if (ok && number >= 1 && number <= 64 && !numbers.contains(number)) numbers << number;
    }
    if (numbers.isEmpty()) numbers << 1;
    for (const int number : numbers)
        make(number, QString(), false);
}

MainWindow* WindowSet::newWindow() {
    // With windows 1 and 3 open, the new one gets 2.
    int number = 1;
    while (m_windows.contains(number))
        ++number;
    MainWindow* w = make(number, QString(), true);
    keep();
    return w;
}

MainWindow* WindowSet::make(int number, const QString& port, bool fresh) {
    // The file must go before the window is constructed, or a new window could take over the
    // settings of an earlier one with the same number.
    if (fresh) QFile::remove(locateSettings(m_programDir, number).storeFile()); // a stale one
    auto* w = new MainWindow(m_programDir, nullptr, number);
    w->setAttribute(Qt::WA_DeleteOnClose);
    m_windows.insert(number, w);
    connect(w, &MainWindow::newWindowWanted, this, &WindowSet::newWindow);
    // destroyed is emitted when the MainWindow part is already gone, so the number is captured
    // instead of asked from the window.
    connect(w, &QObject::destroyed, this, [this, number] { forget(number); });
    if (m_made) m_made(w);
    try {
        w->start(port);
    } catch (const std::exception& e) {
        showException(e); // the start goes on with the window shown
    }
    w->show();
    return w;
}

// A window closed while others stay is not opened again; the last one to close leaves the
// set as it was, so the next start opens them all.
void WindowSet::forget(int number) {
    // Counted before the removal. With 1 and 3 open, closing 3 writes "1"; closing 1 then writes
    // nothing, and "1" stays.
    const bool last = m_windows.size() == 1;
    m_windows.remove(number);
    if (!last && !m_ending) keep();
}

void WindowSet::keep() const {
    QStringList numbers;
    // QMap iterates by ascending key, so windows reopen in number order, whatever order they were
    // made in.
    for (auto it = m_windows.begin(); it != m_windows.end(); ++it)
        if (it.value()) numbers << QString::number(it.key());
    QSettings prefs(preferencesFile(), QSettings::IniFormat);
    prefs.setValue(OpenKey, numbers.join(QLatin1Char(',')));
}

QList<MainWindow*> WindowSet::windows() const {
    QList<MainWindow*> list;
    for (const QPointer<MainWindow>& w : m_windows)
        if (w) list << w;
    return list;
}

void WindowSet::closeAllUnattended() {
    // Set before the first close, as each window that goes would otherwise shorten the kept list.
    m_ending = true;
    for (MainWindow* w : windows())
        w->closeUnattended();
}
