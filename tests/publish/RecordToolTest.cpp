// nivrec-record as a user runs it: a real executable on a pseudo-terminal fed with frames, a
// real mosquitto broker on a free port and a real subscriber.

#include "RecordToolFixture.h"

#include "QtPrint.h"
#include "StaleLock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace recordtool;
using testsupport::MqttBroker;
using testsupport::MqttSubscriber;
using Messages = std::vector<MqttSubscriber::Message>;

std::vector<QJsonObject> recordsIn(const Messages& messages) {
    std::vector<QJsonObject> records;
    for (const auto& m : messages)
        if (m.topic.size() > 8 && m.topic.substr(m.topic.size() - 8) == "/records")
            records.push_back(
                QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object());
    return records;
}

std::uint64_t highestSeq(const Messages& messages) {
    std::uint64_t highest = 0;
    for (const QJsonObject& r : recordsIn(messages))
        highest = std::max<std::uint64_t>(
            highest, static_cast<std::uint64_t>(r[QStringLiteral("seq")].toDouble()));
    return highest;
}

std::vector<std::string> statusesIn(const Messages& messages) {
    std::vector<std::string> statuses;
    for (const auto& m : messages)
        if (m.topic.size() > 7 && m.topic.substr(m.topic.size() - 7) == "/status")
            statuses.push_back(m.payload);
    return statuses;
}

// The records carry seq 1..count, each new seq right after the highest before it (a seq seen
// before may come again: QoS 1 allows it, with the same content), and record seq k holds
// frame firstFrame + k - 1.
void expectEverySeqInOrder(const Messages& messages, int count, int firstFrame) {
    std::map<int, QJsonObject> first;
    int highest = 0;
    for (const QJsonObject& r : recordsIn(messages)) {
        const int seq = r[QStringLiteral("seq")].toInt();
        if (const auto seen = first.find(seq); seen != first.end()) {
            EXPECT_EQ(seen->second, r) << "seq " << seq << " came again with other content";
            continue;
        }
        ASSERT_EQ(seq, highest + 1) << "a gap or a record out of order";
        highest = seq;
        first[seq] = r;
        EXPECT_EQ(r[QStringLiteral("line")].toString().toStdString(), lineOf(firstFrame + seq - 1))
            << "seq " << seq;
    }
    EXPECT_EQ(highest, count);
}

TEST_F(RecordTool, PublishesEachRecordAsJsonFieldByField) {
    MqttBroker broker(dir.path());
    broker.start();
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/#");
    QProcess& recorder = record(publishTo(broker));
    ASSERT_TRUE(
        subscriber.wait([](const Messages& m) { return !statusesIn(m).empty(); }, Patience));
    EXPECT_EQ(statusesIn(subscriber.messages()), std::vector<std::string>{"online"});

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    pty.write(testframes::frameOf("061031071234567012345604530150"));
    pty.write(testframes::frameOf("0610310712ab5670123456-------0")); // noise in two fields
    pty.write(testframes::frameOf("061031080000000000000100000020"));
    ASSERT_TRUE(
        subscriber.wait([](const Messages& m) { return recordsIn(m).size() >= 3; }, Patience));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    const std::vector<QJsonObject> records = recordsIn(subscriber.messages());
    const std::vector<std::string> lines = recordedLines(recordings());
    ASSERT_EQ(records.size(), 3u);
    ASSERT_EQ(lines.size(), 3u);
    const QJsonArray values[] = {
        {1234.567, 12.3456, 45.3015}, {QJsonValue(), 12.3456, QJsonValue()}, {0, 0.0001, 0.0002}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject& r = records[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.keys(), (QStringList{QStringLiteral("line"), QStringLiteral("seq"),
                                         QStringLiteral("time"), QStringLiteral("values")}));
        EXPECT_EQ(r[QStringLiteral("seq")].toInt(), i + 1);
        const QString time = r[QStringLiteral("time")].toString();
        // The arrival time of the record in its recording, in UTC with milliseconds.
        EXPECT_EQ(time.toStdString(), lines[static_cast<std::size_t>(i)].substr(0, 24));
        const QDateTime parsed = QDateTime::fromString(time, Qt::ISODateWithMs);
        EXPECT_EQ(parsed.timeSpec(), Qt::UTC);
        EXPECT_GE(parsed.toMSecsSinceEpoch(), before);
        EXPECT_LE(parsed.toMSecsSinceEpoch(), after);
        EXPECT_EQ(r[QStringLiteral("line")].toString().toStdString(),
                  lines[static_cast<std::size_t>(i)].substr(
                      25, lines[static_cast<std::size_t>(i)].size() - 26));
        EXPECT_EQ(r[QStringLiteral("values")].toArray(), values[i]) << "record " << i + 1;
    }
    EXPECT_EQ(records[0][QStringLiteral("line")].toString(),
              QStringLiteral("06/10/31/07, 1234.567, 12.3456, 45.3015"));
    EXPECT_EQ(records[1][QStringLiteral("line")].toString(),
              QStringLiteral("06/10/31/07, 12ab.567, 12.3456, ---.----"));

    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0);
    EXPECT_EQ(statusesIn(subscriber.messages()), (std::vector<std::string>{"online", "offline"}));
}

// A port another program holds: the message names the holder, not a "permission error".
TEST_F(RecordTool, ASecondRecorderOnTheSameLineNamesTheOneHoldingIt) {
    QProcess& first = record();
    feed(0, 1);
    ASSERT_TRUE(recorded(1)); // it holds the line
    QProcess& second =
        run({QStringLiteral("--recordings"), dir.filePath(QStringLiteral("other")), pty.path()});
    ASSERT_TRUE(second.waitForFinished(Patience));
    EXPECT_EQ(second.exitCode(), 2);
    const std::string holder =
        "is in use by nivrec-record (process " + std::to_string(first.processId()) + ")";
    EXPECT_NE(errors(1).find("cannot open " + pty.path().toStdString()), std::string::npos)
        << errors(1);
    EXPECT_NE(errors(1).find(holder), std::string::npos) << errors(1);
    stopWith(first, SIGTERM);
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(RecordTool, BrokerStoppedForFiveSecondsLosesNothing) {
    MqttBroker broker(dir.path());
    broker.start();
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/records");
    QProcess& recorder = record(publishTo(broker));
    ASSERT_TRUE(errorsSay("connected")) << errors();
    feed(0, 300);
    ASSERT_TRUE(subscriber.wait([](const Messages& m) { return highestSeq(m) >= 100; }, Patience));
    broker.stop();
    for (int second = 0; second < 5; ++second) { // recording goes on meanwhile
        feed(300 + second * 100, 400 + second * 100);
        QThread::msleep(1000);
    }
    ASSERT_TRUE(recorded(800));
    broker.start();
    feed(800, 1000);
    ASSERT_TRUE(subscriber.wait([](const Messages& m) { return highestSeq(m) >= 1000; }, Patience));
    expectEverySeqInOrder(subscriber.messages(), 1000, 0);
    EXPECT_NE(errors().find("connection lost"), std::string::npos) << errors();
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0);
}

TEST_F(RecordTool, KilledAndRestartedWhileTheBrokerIsDownLosesNothing) {
    MqttBroker broker(dir.path());
    broker.start();
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/records");
    QProcess& first = record(publishTo(broker));
    ASSERT_TRUE(errorsSay("connected")) << errors();
    feed(0, 200);
    ASSERT_TRUE(subscriber.wait([](const Messages& m) { return highestSeq(m) >= 200; }, Patience));
    broker.stop();
    feed(200, 400);
    ASSERT_TRUE(recorded(400));
    stopWith(first, SIGKILL);

    QProcess& second = record(publishTo(broker));
    ASSERT_TRUE(errorsSay("continuing", 1)) << errors(1); // the killed run's file, recovered
    ASSERT_TRUE(errorsSay("cannot connect", 1)) << errors(1);
    feed(400, 600);
    ASSERT_TRUE(recorded(600));
    broker.start();
    ASSERT_TRUE(subscriber.wait([](const Messages& m) { return highestSeq(m) >= 600; }, Patience));
    expectEverySeqInOrder(subscriber.messages(), 600, 0);
    stopWith(second, SIGTERM);
    EXPECT_EQ(second.exitCode(), 0);
}

TEST_F(RecordTool, WrongPasswordIsAClearErrorAndRecordingGoesOn) {
    MqttBroker broker(dir.path());
    broker.requirePasswords({{QStringLiteral("ann"), QStringLiteral("right-one")}});
    broker.start();
    const QStringList publish{QStringLiteral("--publish"),
                              QStringLiteral("mqtt://ann@127.0.0.1:%1").arg(broker.port()),
                              QStringLiteral("--station"), QStringLiteral("lab")};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NIVREC_MQTT_PASSWORD"), QStringLiteral("wrong-one"));
    QProcess& wrong = run(QStringList{QStringLiteral("--recordings"), recordings()} + publish +
                              QStringList{pty.path()},
                          env);
    ASSERT_TRUE(errorsSay("the broker refused the connection: Connection Refused: not authorised"))
        << errors();
    feed(0, 50);
    ASSERT_TRUE(recorded(50));
    stopWith(wrong, SIGTERM);
    EXPECT_EQ(wrong.exitCode(), 0);

    // The right password, from a file: what the first run recorded is published now.
    QFile passwordFile(dir.filePath(QStringLiteral("password")));
    ASSERT_TRUE(passwordFile.open(QIODevice::WriteOnly));
    passwordFile.write("right-one\n");
    passwordFile.close();
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/records", {}, "ann", "right-one");
    env.remove(QStringLiteral("NIVREC_MQTT_PASSWORD"));
    QProcess& right = run(QStringList{QStringLiteral("--recordings"), recordings(),
                                      QStringLiteral("--password-file"), passwordFile.fileName()} +
                              publish + QStringList{pty.path()},
                          env);
    feed(50, 60);
    ASSERT_TRUE(subscriber.wait([](const Messages& m) { return highestSeq(m) >= 60; }, Patience));
    expectEverySeqInOrder(subscriber.messages(), 60, 0);
    stopWith(right, SIGTERM);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(errors(i).find("right-one"), std::string::npos);
        EXPECT_EQ(errors(i).find("wrong-one"), std::string::npos);
    }
}

TEST_F(RecordTool, SigtermWritesEveryRecordClosesTheFileAndExitsZero) {
    QProcess& recorder = record({QStringLiteral("--sync"), QStringLiteral("60")});
    feed(0, 500);
    ASSERT_TRUE(recorded(500));
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(recorder.exitCode(), 0);
    // The journal: what it records, then the file; nothing went wrong.
    EXPECT_EQ(errors().rfind("nivrec-record: recording the line " + pty.path().toStdString() +
                                 ",9600,N,8,1 into " + recordings().toStdString() +
                                 ", rotating daily\n",
                             0),
              0u)
        << errors();
    EXPECT_NE(errors().find("nivrec-record: recording into "), std::string::npos) << errors();
    for (const char* trouble : {"paused", "cannot", "lost", "could not"})
        EXPECT_EQ(errors().find(trouble), std::string::npos) << errors();
    QStringList files = QDir(recordings()).entryList(QDir::Files);
    EXPECT_TRUE(files.removeOne(QStringLiteral("nivrec-events.log"))); // beside the recording
    ASSERT_EQ(files.size(), 1) << files.join(QLatin1Char(' ')).toStdString(); // no lock left
    const std::vector<std::string> lines = recordedLines(recordings());
    ASSERT_EQ(lines.size(), 500u);
    for (int n = 0; n < 500; ++n)
        ASSERT_EQ(lines[static_cast<std::size_t>(n)].substr(25), lineOf(n) + "\r");
}

TEST_F(RecordTool, SighupStartsANewFileAndSeqGoesOnAcrossFiles) {
    MqttBroker broker(dir.path());
    broker.start();
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/records");
    QProcess& recorder = record(publishTo(broker));
    ASSERT_TRUE(errorsSay("connected")) << errors();
    for (int file = 0; file < 3; ++file) {
        feed(file * 20, file * 20 + 20);
        ASSERT_TRUE(recorded(static_cast<std::size_t>(file * 20 + 20)));
        ::kill(static_cast<pid_t>(recorder.processId()), SIGHUP);
        ASSERT_TRUE(waitUntil([&] {
            return QDir(recordings()).entryList({QStringLiteral("*.lock")}).isEmpty();
        })) << "the file was not closed";
    }
    EXPECT_EQ(QDir(recordings()).entryList({QStringLiteral("nivrec-*.txt")}).size(), 3);
    ASSERT_TRUE(subscriber.wait([](const Messages& m) { return highestSeq(m) >= 60; }, Patience));
    expectEverySeqInOrder(subscriber.messages(), 60, 0);
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0);
}

TEST_F(RecordTool, WaitsForItsPortAndOpensItAgainWhenItReturns) {
    const QString link = dir.filePath(QStringLiteral("line"));
    QProcess& recorder =
        run({QStringLiteral("--recordings"), recordings(), QStringLiteral("--wait"), link});
    ASSERT_TRUE(errorsSay("waiting for " + link.toStdString())) << errors();
    ASSERT_TRUE(QFile::link(pty.path(), link));
    feed(0, 10);
    ASSERT_TRUE(recorded(10));

    pty.closeMaster(); // the device goes away...
    ASSERT_TRUE(errorsSay("was lost")) << errors();
    testsupport::Pty returned; // ...and comes back
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(returned.path(), link));
    ASSERT_TRUE(waitUntil([&] { return errors().find("is back") != errors().rfind("is back"); }))
        << errors();
    for (int n = 10; n < 20; ++n)
        returned.write(frame(n));
    ASSERT_TRUE(recorded(20));
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0);
    const std::vector<std::string> lines = recordedLines(recordings());
    for (int n = 0; n < 20; ++n)
        EXPECT_EQ(lines[static_cast<std::size_t>(n)].substr(25), lineOf(n) + "\r");
}

// Every frame number each recording holds, the files in the order of their first record.
std::vector<std::vector<int>> framesByFile(const QString& folder) {
    std::vector<std::vector<int>> files;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly)) continue;
        std::vector<int> frames;
        for (const QByteArray& line : f.readAll().split('\n'))
            for (int n = 0; n < 1000 && !line.isEmpty(); ++n)
                if (line.toStdString().substr(25) == lineOf(n) + "\r") frames.push_back(n);
        files.push_back(frames);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(RecordTool, RotatesBySizeAndEveryRecordIsInExactlyOneFile) {
    QProcess& recorder = record({QStringLiteral("--rotate"), QStringLiteral("2kB")});
    feed(0, 200);
    ASSERT_TRUE(recorded(200));
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0);
    const QDir folder(recordings());
    const QStringList names = folder.entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files);
    EXPECT_GE(names.size(), 6); // some 13 kB of records
    for (const QString& name : names)
        EXPECT_LE(QFileInfo(folder.filePath(name)).size(), 2000) << name.toStdString();
    std::vector<int> all;
    for (const std::vector<int>& file : framesByFile(recordings()))
        all.insert(all.end(), file.begin(), file.end());
    std::vector<int> want(200);
    std::iota(want.begin(), want.end(), 0);
    EXPECT_EQ(all, want);
    // Each new file was said.
    std::size_t said = 0;
    for (std::size_t at = 0; (at = errors().find("recording into ", at)) != std::string::npos; ++at)
        ++said;
    EXPECT_EQ(said, static_cast<std::size_t>(names.size()));
}

// A run on another port died in the same folder: its recording is never ours. Our own port's
// dead run is continued.
TEST_F(RecordTool, ContinuesOnlyItsOwnPortsRecording) {
    ASSERT_TRUE(QDir().mkpath(recordings()));
    const QString ours =
        QStringLiteral("nivrec-pts%1-20261216T093000Z.txt").arg(pty.path().section('/', -1));
    const QString theirs = QStringLiteral("nivrec-ttyUSB9-20261216T093100Z.txt");
    for (const QString& name : {ours, theirs}) {
        QFile f(QDir(recordings()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("2026-12-16T09:30:00.000Z\t" +
                QByteArray::fromStdString(lineOf(name == ours ? 0 : 9)) + "\r\n");
        f.close();
        testsupport::leaveStaleLock(QDir(recordings()).filePath(name));
    }
    QProcess& recorder = record();
    ASSERT_TRUE(errorsSay("continuing " + QDir(recordings()).filePath(ours).toStdString() +
                          ", left open by a run that ended (1 record)"))
        << errors();
    feed(1, 3);
    ASSERT_TRUE(recorded(4));
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0);
    EXPECT_EQ(QDir(recordings()).entryList({QStringLiteral("nivrec-*.txt")}, QDir::Files),
              (QStringList{ours, theirs}));
    EXPECT_TRUE(QFileInfo::exists(QDir(recordings()).filePath(theirs + ".lock")));
    EXPECT_EQ(framesByFile(recordings()), (std::vector<std::vector<int>>{{0, 1, 2}, {9}}));
}

struct RotateCase {
    const char* name;
    const char* value; // nullptr: no --rotate
    const char* said;  // how the start line ends
};

void PrintTo(const RotateCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordToolRotate : public RecordTool, public testing::WithParamInterface<RotateCase> {};

TEST_P(RecordToolRotate, TakesTheRotationAndSaysIt) {
    const RotateCase& c = GetParam();
    QStringList args;
    if (c.value) args << QStringLiteral("--rotate") << QString::fromUtf8(c.value);
    QProcess& recorder = record(args);
    ASSERT_TRUE(errorsSay("recording the line ")) << errors();
    const std::string first = errors().substr(0, errors().find('\n'));
    const std::string end = std::string(", ") + c.said;
    EXPECT_EQ(first.size() >= end.size() ? first.substr(first.size() - end.size()) : first, end);
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordToolRotate,
                         testing::Values(RotateCase{"DailyByDefault", nullptr, "rotating daily"},
                                         RotateCase{"Daily", "daily", "rotating daily"},
                                         RotateCase{"Hourly", "hourly", "rotating hourly"},
                                         RotateCase{"Never", "never", "never rotating"},
                                         RotateCase{"Megabytes", "100MB", "rotating at 100MB"},
                                         RotateCase{"Mebibytes", "64MiB", "rotating at 64MiB"}),
                         [](const testing::TestParamInfo<RotateCase>& p) {
                             return std::string(p.param.name);
                         });

// The alarm with a real silence, the shortest that may be set: the journal and the events file
// say when nothing came and when records came back.
TEST_F(RecordTool, TheJournalAndTheEventsFileTellWhenNoDataComes) {
    QProcess& recorder = record({QStringLiteral("--no-data"), QStringLiteral("1")});
    feed(0, 1);
    ASSERT_TRUE(errorsSay("no data on " + pty.path().toStdString() + " for 1 s")) << errors();
    feed(1, 2);
    ASSERT_TRUE(errorsSay("data on " + pty.path().toStdString() + " again after ")) << errors();
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0);
    QFile events(QDir(recordings()).filePath(QStringLiteral("nivrec-events.log")));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(events.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("\tno data for 1 s since "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\tdata resumed after "))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\tline closed\r\n"))) << text.toStdString();
    EXPECT_EQ(recordedLines(recordings()).size(), 2u);
}

// --- TLS ------------------------------------------------------------------------------------

class Certificates {
  public:
    Certificates() {
        const auto openssl = [this](const QStringList& args) {
            QProcess p;
            p.setWorkingDirectory(m_dir.path());
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(QStringLiteral("openssl"), args);
            if (!p.waitForFinished(30000) || p.exitCode() != 0)
                throw std::runtime_error("openssl failed: " + p.readAll().toStdString());
        };
        const QStringList ec{
            QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
        for (const char* ca : {"ca", "other-ca"})
            openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                    QStringList{
                        QStringLiteral("-keyout"), QStringLiteral("%1.key").arg(QLatin1String(ca)),
                        QStringLiteral("-out"), QStringLiteral("%1.crt").arg(QLatin1String(ca)),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                        QStringLiteral("/CN=Nivrec test %1").arg(QLatin1String(ca))});
        openssl(QStringList{QStringLiteral("req")} + ec +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"),
                            QStringLiteral("-out"), QStringLiteral("server.csr"),
                            QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
        QFile ext(m_dir.filePath(QStringLiteral("ext")));
        if (!ext.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write ext");
        ext.write("subjectAltName=IP:127.0.0.1\n");
        ext.close();
        openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                 QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                 QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                 QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                 QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                 QStringLiteral("-extfile"), QStringLiteral("ext")});
    }
    QString file(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

  private:
    QTemporaryDir m_dir;
};

struct TlsCase {
    const char* name;
    const char* caFile; // --cafile, nullptr for none (the system's authorities)
    bool works;
};

void PrintTo(const TlsCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordToolTls : public RecordTool, public testing::WithParamInterface<TlsCase> {
  protected:
    static void SetUpTestSuite() { certificates = new Certificates; }
    static void TearDownTestSuite() {
        delete certificates;
        certificates = nullptr;
    }
    static Certificates* certificates;
};

Certificates* RecordToolTls::certificates = nullptr;

TEST_P(RecordToolTls, ConnectsOnlyToABrokerItsAuthoritiesVouchFor) {
    const TlsCase& c = GetParam();
    MqttBroker broker(dir.path());
    broker.useTls({certificates->file("server.crt"), certificates->file("server.key")});
    broker.start();
    MqttSubscriber subscriber(broker.port(), "nivrec/lab/records",
                              certificates->file("ca.crt").toStdString());
    QStringList args{QStringLiteral("--publish"),
                     QStringLiteral("mqtts://127.0.0.1:%1").arg(broker.port()),
                     QStringLiteral("--station"), QStringLiteral("lab")};
    if (c.caFile) args << QStringLiteral("--cafile") << certificates->file(c.caFile);
    QProcess& recorder = record(args);
    if (c.works) {
        ASSERT_TRUE(errorsSay("connected")) << errors();
        feed(0, 20);
        ASSERT_TRUE(
            subscriber.wait([](const Messages& m) { return highestSeq(m) >= 20; }, Patience));
        expectEverySeqInOrder(subscriber.messages(), 20, 0);
    } else {
        ASSERT_TRUE(errorsSay("certificate verify failed")) << errors();
        feed(0, 20);
        ASSERT_TRUE(recorded(20)); // recording goes on
        EXPECT_TRUE(recordsIn(subscriber.messages()).empty());
    }
    stopWith(recorder, SIGTERM);
    EXPECT_EQ(recorder.exitCode(), 0) << errors();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordToolTls,
    testing::Values(TlsCase{"TheTestAuthorityWorks", "ca.crt", true},
                    TlsCase{"AnUnknownAuthorityIsRefused", "other-ca.crt", false},
                    TlsCase{"TheSystemsAuthoritiesRefuseTheTestOne", nullptr, false}),
    [](const testing::TestParamInfo<TlsCase>& p) { return std::string(p.param.name); });

// --- the command line -----------------------------------------------------------------------

struct CommandCase {
    const char* name;
    std::vector<const char*> args;
    int status;
    const char* out; // part of stdout, "" for none
    const char* err; // part of stderr, "" for none
    bool usage;      // stderr shows the usage
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class RecordToolCommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(RecordToolCommandLine, ExitsWithItsStatusAndMessage) {
    const CommandCase& c = GetParam();
    QStringList args;
    for (const char* a : c.args)
        args << QString::fromUtf8(a);
    QProcess p;
    p.start(QStringLiteral(NIVREC_RECORD), args);
    ASSERT_TRUE(p.waitForFinished(Patience));
    const std::string out = p.readAllStandardOutput().toStdString();
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), c.status) << err;
    if (*c.out)
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
    else
        EXPECT_EQ(out, "");
    if (*c.err)
        EXPECT_EQ(err.rfind(std::string("nivrec-record: ") + c.err, 0), 0u) << err;
    else
        EXPECT_EQ(err, "");
    EXPECT_EQ(err.find("usage: nivrec-record") != std::string::npos, c.usage) << err;
    EXPECT_EQ(err.find("secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordToolCommandLine,
    testing::Values(
        CommandCase{"Help", {"--help"}, 0, "usage: nivrec-record", "", false},
        CommandCase{"Version", {"--version"}, 0, "nivrec-record " NIVREC_VERSION_TEXT, "", false},
        CommandCase{"UnknownOption", {"--bogus", "ttyS0"}, 2, "", "unknown option '--bogus'", true},
        CommandCase{"NoPort", {"--wait"}, 2, "", "no PORT given", true},
        CommandCase{"TwoPorts", {"ttyS0", "ttyS1"}, 2, "", "unexpected argument 'ttyS1'", true},
        CommandCase{"BaudNotANumber", {"--baud", "fast", "ttyS0"}, 2, "", "--baud takes", true},
        CommandCase{"SyncTooShort", {"--sync", "0.01", "ttyS0"}, 2, "", "--sync takes", true},
        CommandCase{"RotateWeekly", {"--rotate", "weekly", "ttyS0"}, 2, "", "--rotate takes", true},
        CommandCase{
            "RotateSizeWithoutUnit", {"--rotate", "100", "ttyS0"}, 2, "", "--rotate takes", true},
        CommandCase{"RotateTooSmall", {"--rotate", "999B", "ttyS0"}, 2, "", "--rotate takes", true},
        CommandCase{"RotateWithoutValue", {"ttyS0", "--rotate"}, 2, "", "--rotate takes", true},
        CommandCase{
            "NoDataTooShort", {"--no-data", "0.5", "ttyS0"}, 2, "", "--no-data takes", true},
        CommandCase{"UrlOfAnotherScheme",
                    {"--publish", "http://broker", "ttyS0"},
                    2,
                    "",
                    "bad --publish URL: the URL must start with mqtt:// or mqtts://",
                    true},
        CommandCase{"PasswordInTheUrlIsNotEchoed",
                    {"--publish", "mqtt://ann:secret@broker", "ttyS0"},
                    2,
                    "",
                    "bad --publish URL: the URL must not hold a password",
                    true},
        CommandCase{"UrlWithoutHost",
                    {"--publish", "mqtt://:1883", "ttyS0"},
                    2,
                    "",
                    "bad --publish URL: the URL names no host",
                    true},
        CommandCase{"StationWithASlash",
                    {"--publish", "mqtt://b", "--station", "a/b", "ttyS0"},
                    2,
                    "",
                    "--station takes",
                    true},
        CommandCase{"CaFileWithoutTls",
                    {"--publish", "mqtt://b", "--cafile", "ca.crt", "ttyS0"},
                    2,
                    "",
                    "--cafile goes with an mqtts:// URL",
                    true},
        CommandCase{"PasswordFileWithoutPublish",
                    {"--password-file", "p", "ttyS0"},
                    2,
                    "",
                    "--cafile and --password-file go with --publish",
                    true},
        CommandCase{"UnreadablePasswordFile",
                    {"--publish", "mqtt://b", "--password-file", "/nonexistent/p", "ttyS0"},
                    2,
                    "",
                    "cannot read /nonexistent/p: No such file or directory",
                    false},
        CommandCase{"PortThatCannotBeOpened",
                    {"/dev/nivrec-no-such-port"},
                    2,
                    "",
                    "cannot open /dev/nivrec-no-such-port: No such file or directory",
                    false}),
    [](const testing::TestParamInfo<CommandCase>& p) { return std::string(p.param.name); });

} // namespace
