#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace testsupport {

// Runs the event loop for ms milliseconds, idle moments included (as the program runs).
inline void spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds or timeoutMs passes; returns done().
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
    for (int waited = 0; !done() && waited < timeoutMs; waited += 5)
        spin(5);
    return done();
}

} // namespace testsupport
