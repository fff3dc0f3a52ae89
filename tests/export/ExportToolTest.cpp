// nivrec-export as a user runs it: the real executable on files and standard input.

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 2026-12-16T09:30:00.000Z and .001Z, 10:30:00.000Z; a line that is not a record.
const std::string Recording = "2026-12-16T09:30:00.000Z\t06/10/31/07, 1.5, 2, 3\r\n"
                              "2026-12-16T09:30:00.001Z\t06/10/31/08, 4, 5, 6\r\n"
                              "not a record\r\n"
                              "2026-12-16T10:30:00.000Z\t06/10/31/09, 7, 8, 9\r\n";
// Saved short lines with the local times of Europe/Berlin.
const std::string Saved = "2026-12-16 10:30:00.000, 1.5, 2, 3\r\n";

// What the tool's standard streams are connected to in a case.
enum class Io {
    Plain,       // standard input empty, standard output read
    RecordingIn, // the recording on standard input
    FullDiskOut, // standard output is /dev/full
};

// One command line and all that can be seen of the run from outside: exit code, standard output
// and standard error.
struct ToolCase {
    const char* name;
    Io io;
    std::vector<std::string> args; // "REC" and "SAVED" name the files above, "DIR" their folder
    // 0 when the work was done, 2 when the command line is refused, 1 when an input cannot be read
    // or the output cannot be written.
    int status;
    // Compared byte for byte, line ends included; an empty string demands that nothing was
    // printed.
    std::string out; // "*": anything
    // Found anywhere in the text unless it is anchored. An empty expression therefore accepts
    // whatever is there, while "^$" lets no message through.
    const char* err; // a regular expression stderr must match
};

void PrintTo(const ToolCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportTool : public testing::TestWithParam<ToolCase> {};

// Writes both input files into a fresh folder, runs the tool once and compares its exit code and
// both output streams. Nothing is shared between the cases, so they can run in any order.
TEST_P(ExportTool, AnswersAsItShould) {
    const ToolCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Written without text mode, so the \r\n line ends reach the tool unchanged.
    for (const auto& [name, text] : {std::pair{"rec.txt", &Recording}, {"saved.txt", &Saved}}) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(text->data(), static_cast<qint64>(text->size())),
                  static_cast<qint64>(text->size()));
    }
    QStringList args;
    for (const std::string& a : c.args) {
        // The words are replaced wherever they stand in an argument, so "DIR/none.txt" becomes a
        // path in the folder. The search minds case, so lower-case options and values pass through
        // unchanged.
        QString arg = QString::fromStdString(a);
        arg.replace(QLatin1String("REC"), dir.filePath(QStringLiteral("rec.txt")));
        arg.replace(QLatin1String("SAVED"), dir.filePath(QStringLiteral("saved.txt")));
        arg.replace(QLatin1String("DIR"), dir.path());
        args << arg;
    }
    QProcess tool;
    // Only the tool gets this zone; the rest of its environment is the test's own. Both the
    // local_time column and times given without an offset depend on it: "2026-12-16 11:00" means
    // 10:00 UTC, which leaves just the record of 10:30 UTC.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Berlin"));
    tool.setProcessEnvironment(env);
    // Has to be set before the start. The output then goes to the device and not to the test, so
    // such a case reads back an empty string.
    if (c.io == Io::FullDiskOut) tool.setStandardOutputFile(QStringLiteral("/dev/full"));
    // NIVREC_EXPORT comes from the build as a string literal with the path of the executable.
    tool.start(QStringLiteral(NIVREC_EXPORT), args);
    ASSERT_TRUE(tool.waitForStarted());
    if (c.io == Io::RecordingIn)
        tool.write(Recording.data(), static_cast<qint64>(Recording.size()));
    // Ends the tool's input once what was written has been passed on. Without it a tool reading
    // standard input would wait for more until the time below runs out.
    tool.closeWriteChannel();
    // A tool that hangs fails the test after 30 seconds. Once it has finished, all it printed can
    // be read in one go.
    ASSERT_TRUE(tool.waitForFinished(30000));
    const std::string out = tool.readAllStandardOutput().toStdString();
    const QString err = QString::fromLocal8Bit(tool.readAllStandardError());
    // Checked first, since the exit code means something only if the tool did not crash.
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), c.status) << err.toStdString();
    if (c.out != "*") {
        EXPECT_EQ(out, c.out);
    }
    EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.err)).match(err).hasMatch())
        << "stderr: " << err.toStdString();
}

// Both ends of a time range belong to it. 10:30:00.000+01:00 is 09:30 UTC, the very time of the
// first record, so as --to it keeps that one and drops the next, a millisecond later. Files come
// out in the order given, not sorted by time: the saved line, 10:30 in Berlin, is written last as
// 09:30 UTC, with an empty stamp because a short line has none. The line that is not a record is
// skipped and counted, yet the exit code stays 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportTool,
    testing::Values(
        ToolCase{"Help", Io::Plain, {"--help"}, 0, "*", "^$"},
        ToolCase{"Version",
                 Io::Plain,
                 {"--version"},
                 0,
                 "nivrec-export " NIVREC_VERSION_TEXT "\n",
                 "^$"},
        ToolCase{"AnUnknownOption",
                 Io::Plain,
                 {"--bogus"},
                 2,
                 "",
                 "^nivrec-export: unknown option '--bogus'\nusage: nivrec-export "},
        ToolCase{"AMissingValue", Io::Plain, {"--from"}, 2, "", "--from takes a value"},
        ToolCase{"ATimeThatIsNot",
                 Io::Plain,
                 {"--from", "yesterday", "REC"},
                 2,
                 "",
                 "--from takes an ISO 8601 time"},
        ToolCase{"FromAfterTo",
                 Io::Plain,
                 {"--from", "2026-12-16T10:00Z", "--to", "2026-12-16T09:00Z", "REC"},
                 2,
                 "",
                 "--from is later than --to"},
        ToolCase{"AnUnknownColumn",
                 Io::Plain,
                 {"--columns", "utc_time,speed", "REC"},
                 2,
                 "",
                 "no column 'speed'"},
        ToolCase{"AColumnTwice",
                 Io::Plain,
                 {"--columns", "stamp,stamp", "REC"},
                 2,
                 "",
                 "column 'stamp' given twice"},
        ToolCase{"AnUnknownFormat",
                 Io::Plain,
                 {"--format", "xml", "REC"},
                 2,
                 "",
                 "--format takes csv or jsonl"},
        ToolCase{"AnUnknownProfile",
                 Io::Plain,
                 {"--profile", "tab", "REC"},
                 2,
                 "",
                 "--profile takes comma or semicolon"},
        ToolCase{"AFileThatIsNotThere",
                 Io::Plain,
                 {"DIR/none.txt"},
                 1,
                 "*",
                 "cannot read .*/none.txt: No such file or directory"},
        ToolCase{"AFullDisk",
                 Io::FullDiskOut,
                 {"REC"},
                 1,
                 "",
                 "cannot write the output: No space left on device"},
        ToolCase{"EveryColumnByDefault",
                 Io::Plain,
                 {"REC"},
                 0,
                 "utc_time,local_time,stamp,value1,value2,value3\r\n"
                 "2026-12-16T09:30:00.000Z,2026-12-16T10:30:00.000+01:00,06/10/31/07,1.5,2,3\r\n"
                 "2026-12-16T09:30:00.001Z,2026-12-16T10:30:00.001+01:00,06/10/31/08,4,5,6\r\n"
                 "2026-12-16T10:30:00.000Z,2026-12-16T11:30:00.000+01:00,06/10/31/09,7,8,9\r\n",
                 "rec.txt: skipped 1 line that is not a record\nnivrec-export: 3 records read, 3 "
                 "exported, 1 line skipped\n$"},
        ToolCase{"FromAndToBothBelong",
                 Io::Plain,
                 {"--from", "2026-12-16T09:30:00.001Z", "--to", "2026-12-16T10:30Z", "--columns",
                  "stamp", "REC"},
                 0,
                 "stamp\r\n06/10/31/08\r\n06/10/31/09\r\n",
                 "3 records read, 2 exported"},
        ToolCase{"ATimeWithAnOffset",
                 Io::Plain,
                 {"--to", "2026-12-16T10:30:00.000+01:00", "--columns", "stamp", "REC"},
                 0,
                 "stamp\r\n06/10/31/07\r\n",
                 ""},
        ToolCase{"ATimeWithoutOffsetIsLocal",
                 Io::Plain,
                 {"--from", "2026-12-16 11:00", "--columns", "stamp", "REC"},
                 0,
                 "stamp\r\n06/10/31/09\r\n",
                 ""},
        ToolCase{"StandardInputWithoutFiles",
                 Io::RecordingIn,
                 {"--columns", "value1"},
                 0,
                 "value1\r\n1.5\r\n4\r\n7\r\n",
                 "standard input: skipped 1 line"},
        ToolCase{"DashIsStandardInput",
                 Io::RecordingIn,
                 {"--columns", "value3", "-"},
                 0,
                 "value3\r\n3\r\n6\r\n9\r\n",
                 ""},
        ToolCase{"FilesFollowEachOtherUnderOneHeader",
                 Io::Plain,
                 {"--columns", "utc_time,stamp,value1", "REC", "SAVED"},
                 0,
                 "utc_time,stamp,value1\r\n"
                 "2026-12-16T09:30:00.000Z,06/10/31/07,1.5\r\n"
                 "2026-12-16T09:30:00.001Z,06/10/31/08,4\r\n"
                 "2026-12-16T10:30:00.000Z,06/10/31/09,7\r\n"
                 "2026-12-16T09:30:00.000Z,,1.5\r\n",
                 "4 records read, 4 exported, 1 line skipped"},
        ToolCase{"SemicolonProfile",
                 Io::Plain,
                 {"--profile", "semicolon", "--columns", "value1,value2", "REC"},
                 0,
                 "value1;value2\r\n1,5;2\r\n4;5\r\n7;8\r\n",
                 ""},
        ToolCase{"JsonLines",
                 Io::Plain,
                 {"--format", "jsonl", "--columns", "utc_time,value1", "--to",
                  "2026-12-16T09:30:00Z", "REC"},
                 0,
                 "{\"utc_time\":\"2026-12-16T09:30:00.000Z\",\"value1\":1.5}\n",
                 ""}),
    [](const testing::TestParamInfo<ToolCase>& p) { return std::string(p.param.name); });

} // namespace
