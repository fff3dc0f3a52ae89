#pragma once

// nivrec-record run by a test as a user or a service manager runs it: the real executable on a
// pseudo-terminal fed with frames, its recordings and its journal.

#include "reception/RecordFormat.h"

#include "Frames.h"
#include "MqttBroker.h"
#include "Pty.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace recordtool {

constexpr int Patience = 20000; // ms: how long a wait may take before the test fails

inline std::string frame(int n) {
    return testframes::frameOf(testframes::payloadOf(static_cast<unsigned>(n)));
}
inline std::string lineOf(int n) {
    return formatRecord(frame(n));
}

inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = Patience) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (done()) return true;
        QThread::msleep(20);
    }
    return done();
}

// Every line of every recording in folder, file by file in name order.
inline std::vector<std::string> recordedLines(const QString& folder) {
    std::vector<std::string> lines;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files, QDir::Name)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : f.readAll().split('\n'))
            if (!line.isEmpty()) lines.push_back(line.toStdString());
    }
    return lines;
}

class RecordTool : public testing::Test {
  protected:
    ~RecordTool() override {
        for (auto& p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    QString recordings() const { return dir.filePath(QStringLiteral("rec")); }
    QString errFile(int i) const { return dir.filePath(QStringLiteral("stderr-%1").arg(i)); }

    // inChild runs in the child before it becomes program (by default the recorder).
    QProcess& run(const QStringList& args,
                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                  const std::function<void()>& inChild = {},
                  const QString& program = QStringLiteral(NIVREC_RECORD)) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setStandardErrorFile(errFile(static_cast<int>(processes.size())));
        if (inChild) process->setChildProcessModifier(inChild);
        process->start(program, args);
        EXPECT_TRUE(process->waitForStarted());
        processes.push_back(std::move(process));
        return *processes.back();
    }
    QProcess& record(const QStringList& extra = {}) {
        return run(QStringList{QStringLiteral("--recordings"), recordings()} + extra +
                   QStringList{pty.path()});
    }
    QStringList publishTo(const testsupport::MqttBroker& b,
                          const QString& station = QStringLiteral("lab")) {
        return {QStringLiteral("--publish"), QStringLiteral("mqtt://127.0.0.1:%1").arg(b.port()),
                QStringLiteral("--station"), station};
    }
    std::string errors(int i = 0) const {
        QFile f(errFile(i));
        return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
    }
    bool errorsSay(const std::string& text, int i = 0) const {
        return waitUntil([&] { return errors(i).find(text) != std::string::npos; });
    }
    // Frames [first, end), in bursts of ten a few milliseconds apart, as a line brings them.
    void feed(int first, int end) {
        for (int n = first; n < end; ++n) {
            pty.write(frame(n));
            if (n % 10 == 9) QThread::msleep(5);
        }
    }
    bool recorded(std::size_t count) {
        return waitUntil([&] { return recordedLines(recordings()).size() >= count; });
    }
    static void stopWith(QProcess& p, int signal) {
        ::kill(static_cast<pid_t>(p.processId()), signal);
        p.waitForFinished(Patience);
    }

    QTemporaryDir dir;
    testsupport::Pty pty;
    std::vector<std::unique_ptr<QProcess>> processes;
};

} // namespace recordtool
