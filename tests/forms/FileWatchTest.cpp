/*
 * Changes a file in a temporary folder in several ways and counts the look signals a FileWatch
 * sends. The changes run against both modes, polled and notified. The first look, which comes from
 * starting the watch, is waited for before the file is touched, so a later one has to follow the
 * change. A separate test holds the opposite case: a notified watch on an idle file stays at that
 * one look.
 */
#include "forms/FileWatch.h"

#include "Spin.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

using namespace testsupport;

namespace {

struct Change {
    const char* name;
    std::function<bool(const QString& path, const QString& other)> make;
};

// Opening with Append creates a missing file, so this makes run.txt and other.txt as well as
// extending them. The file is closed on return, before a test goes on to wait for a look.
bool append(const QString& path, const char* bytes) {
    QFile f(path);
    return f.open(QIODevice::Append) && f.write(bytes) > 0;
}

const Change Changes[] = {
    {"Appended", [](const QString& p, const QString&) { return append(p, "more\n"); }},
    {"Cut", [](const QString& p, const QString&) { return QFile::resize(p, 1); }},
    {"Removed", [](const QString& p, const QString&) { return QFile::remove(p); }},
    {"RenamedOver",
     [](const QString& p, const QString& other) {
         // The new content is written under another name and then renamed onto p, so the path
         // leads to a different file although its name never went away.
         return append(other, "new\n") && std::rename(QFile::encodeName(other).constData(),
                                                      QFile::encodeName(p).constData()) == 0;
     }},
};

class FileWatchTest : public ::testing::TestWithParam<std::tuple<bool, Change>> {};

TEST_P(FileWatchTest, SaysWhatAnotherProgramDidToTheFile) {
    const auto& [polled, change] = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("run.txt");
    ASSERT_TRUE(append(path, "first\n"));
    FileWatch watch;
    QSignalSpy looks(&watch, &FileWatch::look);
    watch.watch(path, polled);
    EXPECT_EQ(watch.mode(), polled ? FileWatch::Mode::Polled : FileWatch::Mode::Notified);
    ASSERT_TRUE(waitFor([&] { return looks.count() == 1; })); // what came before the watch
    ASSERT_TRUE(change.make(path, dir.filePath("other.txt")));
    EXPECT_TRUE(waitFor([&] { return looks.count() > 1; }, 3 * FileWatch::PollMs));
}

// Notified, an idle file is never looked at; polled, once a PollMs.
TEST(FileWatch, AFileNobodyWritesIsNotLookedAtWhenNotified) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.txt");
    ASSERT_TRUE(append(path, "first\n"));
    FileWatch watch;
    QSignalSpy looks(&watch, &FileWatch::look);
    watch.watch(path);
    ASSERT_TRUE(waitFor([&] { return looks.count() == 1; }));
    // Longer than one poll interval, so a watch that polled would have looked a second time by
    // now.
    spin(FileWatch::PollMs + 500);
    EXPECT_EQ(looks.count(), 1);
    EXPECT_TRUE(FileWatch::changesAreNotified(dir.path()));
}

// Two modes times four changes give eight tests, with names such as PolledCut and
// NotifiedRenamedOver.
INSTANTIATE_TEST_SUITE_P(Modes, FileWatchTest,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(Changes)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Change>>& param) {
                             return std::string(std::get<0>(param.param) ? "Polled" : "Notified") +
                                    std::get<1>(param.param).name;
                         });

} // namespace
