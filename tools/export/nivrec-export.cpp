// Writes the records of recordings and saved lists as CSV or JSON lines on standard output,
// through the same reader and writer as the window's export.

#include "export/ExportOptions.h"
#include "export/RecordExporter.h"
#include "export/RecordFileReader.h"
#include "wording/CountText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace {

const char* const Usage =
    "usage: nivrec-export [--from TIME] [--to TIME] [--format csv|jsonl]\n"
    "                     [--profile comma|semicolon] [--columns LIST] [FILE...]\n"
    "       nivrec-export --help | --version\n"
    "Writes the records of recordings and of lists Nivrec saved (FILE..., or standard input\n"
    "when there is none or it is \"-\") on standard output, as CSV or JSON lines.\n"
    "  --from TIME       only records that arrived at TIME or later\n"
    "  --to TIME         only records that arrived at TIME or earlier\n"
    "                    TIME is ISO 8601: 2026-12-16T09:30:00.123Z, 2026-12-16T10:30+01:00,\n"
    "                    or local time when it names no offset (2026-12-16 10:30)\n"
    "  --format FORMAT   csv (default): a header row, then a row per record, CRLF;\n"
    "                    jsonl: a JSON object per record and line\n"
    "  --profile PROFILE comma (default): ',' between fields and '.' in numbers;\n"
    "                    semicolon: ';' between fields and ',' in numbers\n"
    "  --columns LIST    the columns, in this order, from utc_time, local_time, stamp,\n"
    "                    value1, value2, value3, separated by commas (default all)\n"
    "Lines that are not records are skipped; standard error counts them.\n";

const char* const Program = "nivrec-export";

void say(const QString& message) {
    std::fprintf(stderr, "%s: %s\n", Program, message.toLocal8Bit().constData());
}

int usageError(const QString& message) {
    say(message);
    std::fputs(Usage, stderr);
    return 2;
}

QString lines(std::uint64_t n) {
    return countText(static_cast<qint64>(n), "%1 line", "%1 lines");
}

struct Options {
    ExportOptions exportOptions;
    QStringList files;
};

std::optional<std::int64_t> parseTime(const QString& text) {
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) return std::nullopt;
    return time.toMSecsSinceEpoch();
}

// nullopt when parsed; else the exit status (0 for --help and --version, after their output).
std::optional<int> parseOptions(const QStringList& args, Options& o) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption from(QStringLiteral("from"), {}, QStringLiteral("TIME"));
    const QCommandLineOption to(QStringLiteral("to"), {}, QStringLiteral("TIME"));
    const QCommandLineOption format(QStringLiteral("format"), {}, QStringLiteral("FORMAT"));
    const QCommandLineOption profile(QStringLiteral("profile"), {}, QStringLiteral("PROFILE"));
    const QCommandLineOption columns(QStringLiteral("columns"), {}, QStringLiteral("LIST"));
    parser.addOptions({help, version, from, to, format, profile, columns});
    if (!parser.parse(args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            const QString name = parser.unknownOptionNames().constFirst();
            return usageError(
                QStringLiteral("unknown option '%1%2'")
                    .arg(name.size() > 1 ? QStringLiteral("--") : QStringLiteral("-"), name));
        }
        return usageError(QStringLiteral("%1 takes a value").arg(args.last()));
    }
    if (parser.isSet(help)) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("%s %s\n", Program, NIVREC_VERSION);
        return 0;
    }
    ExportOptions& e = o.exportOptions;
    for (const auto& [option, bound] : {std::pair{&from, &e.fromMs}, std::pair{&to, &e.toMs}}) {
        if (!parser.isSet(*option)) continue;
        *bound = parseTime(parser.value(*option));
        if (!*bound)
            return usageError(QStringLiteral("--%1 takes an ISO 8601 time, such as "
                                             "2026-12-16T09:30:00Z; not '%2'")
                                  .arg(option->names().constFirst(), parser.value(*option)));
    }
    if (e.fromMs && e.toMs && *e.fromMs > *e.toMs)
        return usageError(QStringLiteral("--from is later than --to"));
    if (parser.isSet(format)) {
        const QString value = parser.value(format);
        if (value == QLatin1String("csv"))
            e.format = ExportFormat::Csv;
        else if (value == QLatin1String("jsonl"))
            e.format = ExportFormat::JsonLines;
        else
            return usageError(QStringLiteral("--format takes csv or jsonl"));
    }
    if (parser.isSet(profile)) {
        const QString value = parser.value(profile);
        if (value == QLatin1String("comma"))
            e.profile = CsvProfile::Comma;
        else if (value == QLatin1String("semicolon"))
            e.profile = CsvProfile::Semicolon;
        else
            return usageError(QStringLiteral("--profile takes comma or semicolon"));
    }
    if (parser.isSet(columns)) {
        e.columns.clear();
        for (const QString& name : parser.value(columns).split(QLatin1Char(','))) {
            const std::optional<ExportColumn> column =
                exportColumnNamed(name.trimmed().toStdString());
            if (!column)
                return usageError(QStringLiteral("no column '%1'; --columns takes utc_time, "
                                                 "local_time, stamp, value1, value2, value3")
                                      .arg(name.trimmed()));
            if (std::find(e.columns.begin(), e.columns.end(), *column) != e.columns.end())
                return usageError(QStringLiteral("column '%1' given twice").arg(name.trimmed()));
            e.columns.push_back(*column);
        }
    }
    o.files = parser.positionalArguments();
    if (o.files.isEmpty()) o.files.append(QStringLiteral("-"));
    return std::nullopt;
}

// Writes all of data on standard output; errno is kept when it cannot.
bool writeOut(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    if (const std::optional<int> status = parseOptions(QCoreApplication::arguments(), o))
        return *status;

    int writeError = 0;
    RecordExporter exporter(o.exportOptions, [&](const char* data, std::size_t size) {
        if (writeOut(data, size)) return true;
        writeError = errno;
        return false;
    });
    RecordFileReader reader(
        [&](std::int64_t utcMs, std::string_view fullLine, std::string_view shortLine) {
            return exporter.add(utcMs, fullLine, shortLine);
        });
    int status = 0;
    for (const QString& file : o.files) {
        const std::uint64_t skippedBefore = reader.skippedLines();
        const RecordFileReader::Result result = reader.read(file);
        if (result == RecordFileReader::Result::Failed) {
            say(reader.errorString());
            status = 1;
            break;
        }
        if (const std::uint64_t skipped = reader.skippedLines() - skippedBefore)
            say(QStringLiteral("%1: skipped %2")
                    .arg(file == QLatin1String("-") ? QStringLiteral("standard input") : file,
                         countText(static_cast<qint64>(skipped), "%1 line that is not a record",
                                   "%1 lines that are not records")));
        if (result == RecordFileReader::Result::Stopped) break; // the output failed
    }
    if (!exporter.finish()) {
        say(QStringLiteral("cannot write the output: %1")
                .arg(QString::fromLocal8Bit(std::strerror(writeError))));
        return 1;
    }
    say(countText(static_cast<qint64>(reader.records()), "%1 record read, %2 exported, %3 skipped",
                  "%1 records read, %2 exported, %3 skipped")
            .arg(exporter.exported())
            .arg(lines(reader.skippedLines())));
    return status;
}
