// nivrec-record publishing while its recordings folder fails under it: made read-only at a
// rotation or at SIGHUP, removed mid-run, then a restart. Whatever the folder went through,
// every record reaches the broker once, under one seq, and history answers each seq with the
// record first published under it.

#include "HistoryClient.h"
#include "RecordToolFixture.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <linux/capability.h>
#include <map>
#include <set>
#include <sys/prctl.h>
#include <sys/stat.h>

namespace {

using namespace recordtool;
using testsupport::HistoryAnswer;
using testsupport::HistoryClient;
using testsupport::MqttBroker;
using testsupport::MqttSubscriber;

// In the recorder's child before it runs: root, as the tests run, writes into a read-only folder
// all the same; without these capabilities it meets the folder as a service's user does.
void asAUser() {
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
    ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

struct Fault {
    const char* name;
    const char* rotate;      // --rotate
    const char* rotateAgain; // --rotate after the restart
    // Done to the folder, then undone, while records 40 to 80 come (the recorder's pid given).
    std::function<void(const QString& folder, qint64 pid)> strike;
    std::function<void(const QString& folder)> mend;
    const char* said; // what the journal says of it
};
void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.name;
}

class FolderFault : public RecordTool, public testing::WithParamInterface<Fault> {
  protected:
    QProcess& start(const char* rotate) {
        return run(QStringList{QStringLiteral("--recordings"), recordings(),
                               QStringLiteral("--rotate"), QLatin1String(rotate)} +
                       publishTo(*broker) + QStringList{pty.path()},
                   QProcessEnvironment::systemEnvironment(), asAUser);
    }
    // Each record's seqs, by the record's number, as the records topic carried them.
    std::map<int, std::set<int>> seqsOfRecords() const {
        std::map<int, std::set<int>> seqs;
        for (const auto& m : subscriber->messages()) {
            const QJsonObject o =
                QJsonDocument::fromJson(QByteArray::fromStdString(m.payload)).object();
            const std::string line = o.value(QStringLiteral("line")).toString().toStdString();
            for (int n = 0; n < 200; ++n)
                if (line == lineOf(n)) seqs[n].insert(o.value(QStringLiteral("seq")).toInt());
        }
        return seqs;
    }
    bool published(int count) {
        return waitUntil([&] { return static_cast<int>(seqsOfRecords().size()) >= count; });
    }
    // The payload first carried under each seq.
    std::map<std::int64_t, std::string> firstPayloads() const {
        std::map<std::int64_t, std::string> first;
        for (const auto& m : subscriber->messages()) {
            const std::int64_t seq = QJsonDocument::fromJson(QByteArray::fromStdString(m.payload))
                                         .object()
                                         .value(QStringLiteral("seq"))
                                         .toInteger();
            first.emplace(seq, m.payload);
        }
        return first;
    }

    std::unique_ptr<MqttBroker> broker;
    std::unique_ptr<MqttSubscriber> subscriber;
};

TEST_P(FolderFault, EveryRecordIsPublishedOnceUnderOneSeqAndHistoryAgrees) {
    const Fault& fault = GetParam();
    broker = std::make_unique<MqttBroker>(dir.filePath(QStringLiteral("broker")));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("broker"))));
    broker->start();
    subscriber = std::make_unique<MqttSubscriber>(broker->port(), "nivrec/lab/records");

    QProcess& first = start(fault.rotate);
    ASSERT_TRUE(errorsSay("recording the line", 0));
    feed(0, 40);
    ASSERT_TRUE(published(40));
    fault.strike(recordings(), first.processId());
    feed(40, 80);
    ASSERT_TRUE(errorsSay(fault.said, 0)) << errors(0);
    fault.mend(recordings());
    ASSERT_TRUE(published(80)) << errors(0);
    stopWith(first, SIGTERM);
    EXPECT_EQ(first.exitCode(), 0) << errors(0);

    QProcess& second = start(fault.rotateAgain);
    ASSERT_TRUE(errorsSay("recording the line", 1));
    feed(80, 120);
    ASSERT_TRUE(published(120)) << errors(1);
    stopWith(second, SIGTERM);
    EXPECT_EQ(second.exitCode(), 0) << errors(1);

    const std::map<int, std::set<int>> seqs = seqsOfRecords();
    std::set<int> all;
    for (int n = 0; n < 120; ++n) {
        ASSERT_EQ(seqs.count(n), 1u) << "record " << n << " never published";
        EXPECT_EQ(seqs.at(n).size(), 1u) << "record " << n << " under several seqs";
        all.insert(seqs.at(n).begin(), seqs.at(n).end());
    }
    EXPECT_EQ(all.size(), 120u);
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 120);
    EXPECT_TRUE(QDir(recordings()).entryList({QStringLiteral("*.lock")}).isEmpty())
        << QDir(recordings()).entryList().join(QLatin1Char(' ')).toStdString();

    // A station that runs again answers history from what is left of its recordings.
    QProcess& third = start(fault.rotateAgain);
    ASSERT_TRUE(errorsSay("history: answering requests", 2));
    HistoryClient viewer(broker->port());
    const std::map<std::int64_t, std::string> carried = firstPayloads();
    std::int64_t answered = 0;
    for (std::int64_t from = 1; from <= 120;) {
        const std::optional<HistoryAnswer> answer =
            viewer.request("lab", "{\"from\":" + std::to_string(from) + ",\"max\":50}");
        ASSERT_TRUE(answer && !answer->isError());
        const std::int64_t at = answer->field("from");
        for (std::size_t i = 0; i < answer->records.size(); ++i) {
            const std::int64_t seq = at + static_cast<std::int64_t>(i);
            if (seq > 120) break;
            ASSERT_EQ(carried.count(seq), 1u);
            EXPECT_EQ(answer->records[i], carried.at(seq)) << "seq " << seq;
            ++answered;
        }
        if (answer->records.empty()) break;
        from = answer->field("next");
    }
    EXPECT_GE(answered, 80); // all but what went with a removed folder
    stopWith(third, SIGTERM);
}

void setMode(const QString& folder, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderFault,
    testing::Values(
        // Files of 1 kB: one ends every dozen records, into a folder it cannot write; the
        // next run makes files of a day, so that one it went on in would grow.
        Fault{"ReadOnlyAtARotation", "1kB", "daily",
              [](const QString& folder, qint64) { setMode(folder, 0555); },
              [](const QString& folder) { setMode(folder, 0755); }, "cannot remove the lock"},
        Fault{"ReadOnlyAtSighup", "never", "never",
              [](const QString& folder, qint64 pid) {
                  setMode(folder, 0555);
                  ::kill(static_cast<pid_t>(pid), SIGHUP);
              },
              [](const QString& folder) { setMode(folder, 0755); }, "cannot remove the lock"},
        Fault{"RemovedMidRun", "never", "never",
              [](const QString& folder, qint64) { ASSERT_TRUE(QDir(folder).removeRecursively()); },
              [](const QString&) {}, "was removed"}),
    [](const testing::TestParamInfo<Fault>& p) { return std::string(p.param.name); });

} // namespace
