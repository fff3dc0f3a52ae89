// The words of each event where it is told, as the README and the manual pages show them.

#include "capture/SessionEvent.h"

#include "QtPrint.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using K = SessionEvent::Kind;
using F = EventForm;

// The events file tells when a silence began, reckoned back from this time: 120000 ms earlier is
// 10:40:10.002Z.
constexpr std::int64_t At = 1797417730002; // 2026-12-16T10:42:10.002Z

struct WordsCase {
    const char* name;
    K kind;
    F form;
    const char* file;
    const char* reason;
    std::int64_t silenceMs;
    // Empty where the event is not told in that form.
    const char* words;
};
// Names the case in GoogleTest's messages in place of the struct's bytes.
void PrintTo(const WordsCase& c, std::ostream* os) {
    *os << c.name;
}

class Words : public testing::TestWithParam<WordsCase> {};

// Port, time and count are the same for every case, so a case gives only what its words depend on.
// The count of 12 shows up in the Restored line alone, and the forms that leave out the port must
// do so although it is set.
TEST_P(Words, AreTheOnesEachPlaceShows) {
    const WordsCase& c = GetParam();
    SessionEvent e;
    e.kind = c.kind;
    e.port = QStringLiteral("ttyUSB0");
    e.utcMs = At;
    e.silenceMs = c.silenceMs;
    e.file = QLatin1String(c.file);
    e.reason = QLatin1String(c.reason);
    e.count = 12;
    // The expected words are read as UTF-8, since the health line's "Status：" has a full-width
    // colon that Latin-1 does not hold. The files and reasons given above are plain ASCII, for
    // which QLatin1String is enough.
    EXPECT_EQ(eventText(e, c.form), QString::fromUtf8(c.words));
}

// The same event differs by place: the events file names a recording without its folder, the
// journal with its full path. An events file entry has to stay on one line, so the line break in
// "Full\nreally" becomes "; ". Silences are rounded down, 121000 and 125000 ms both to "2 min". A
// lost line's reason is added after a semicolon only if there is one. Publishing in the events
// file and LineOpened as a notice title give empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Words,
    testing::Values(
        WordsCase{"OpenedInTheEventsFile", K::LineOpened, F::EventsFile, "",
                  "/dev/ttyUSB0,9600,N,8,1", 0, "line opened /dev/ttyUSB0,9600,N,8,1"},
        WordsCase{"NoDataInTheEventsFile", K::NoData, F::EventsFile, "", "", 120000,
                  "no data for 2 min since 2026-12-16T10:40:10.002Z"},
        WordsCase{"ResumedInTheEventsFile", K::DataResumed, F::EventsFile, "", "", 121000,
                  "data resumed after 2 min"},
        WordsCase{"IntoByNameInTheEventsFile", K::RecordingInto, F::EventsFile,
                  "/srv/rec/nivrec-ttyUSB0-20261216T093000Z.txt", "", 0,
                  "recording into nivrec-ttyUSB0-20261216T093000Z.txt"},
        WordsCase{"PausedOnOneLine", K::RecordingPaused, F::EventsFile, "", "Full\nreally", 0,
                  "recording paused: Full; really"},
        WordsCase{"LockLeftInTheEventsFile", K::LockLeft, F::EventsFile, "/srv/rec/a.txt.lock",
                  "Permission denied", 0, "cannot remove the lock a.txt.lock: Permission denied"},
        WordsCase{"PublishingNotInTheEventsFile", K::Publishing, F::EventsFile, "",
                  "Publishing off", 0, ""},
        WordsCase{"IntoByPathInTheJournal", K::RecordingInto, F::Journal, "/srv/rec/a.txt", "", 0,
                  "recording into /srv/rec/a.txt"},
        WordsCase{"LostAndWaitedForInTheJournal", K::LineLost, F::Journal, "",
                  "waiting for it to return", 0, "ttyUSB0 was lost; waiting for it to return"},
        WordsCase{"LostInTheJournal", K::LineLost, F::Journal, "", "", 0, "ttyUSB0 was lost"},
        WordsCase{"BackInTheJournal", K::LineBack, F::Journal, "", "", 0, "ttyUSB0 is back"},
        WordsCase{"MovedInTheJournal", K::LineMoved, F::Journal, "", "ttyUSB1", 0,
                  "ttyUSB0 came back as ttyUSB1"},
        WordsCase{"NoDataInTheJournal", K::NoData, F::Journal, "", "", 120000,
                  "no data on ttyUSB0 for 2 min"},
        WordsCase{"ResumedInTheJournal", K::DataResumed, F::Journal, "", "", 180000,
                  "data on ttyUSB0 again after 3 min"},
        WordsCase{"RestoredInTheJournal", K::Restored, F::Journal, "/srv/rec/a.txt", "", 0,
                  "continuing /srv/rec/a.txt, left open by a run that ended (12 records)"},
        WordsCase{"DiskLowInTheJournal", K::DiskLow, F::Journal, "",
                  "less than 100 MB left on the recordings' disk", 0,
                  "warning: less than 100 MB left on the recordings' disk"},
        WordsCase{"DiskEnoughInTheJournal", K::DiskEnough, F::Journal, "", "", 0,
                  "enough disk space again"},
        WordsCase{"FolderRemovedInTheJournal", K::FolderRemoved, F::Journal, "/srv/rec", "", 0,
                  "the recordings folder /srv/rec was removed; made it again, recording on in a "
                  "new file"},
        WordsCase{"NoDataOnTheHealthLine", K::NoData, F::HealthLine, "", "", 125000,
                  "No data for 2 min"},
        WordsCase{"LostOnTheHealthLine", K::LineLost, F::HealthLine, "", "", 0,
                  "Status：Lost, retrying"},
        WordsCase{"PausedOnTheHealthLine", K::RecordingPaused, F::HealthLine, "",
                  "No space left on device", 0, "Recording paused: No space left on device"},
        WordsCase{"NoDataAsANoticeTitle", K::NoData, F::NoticeTitle, "", "", 120000,
                  "No data from ttyUSB0"},
        WordsCase{"BackAsANoticeTitle", K::DataResumed, F::NoticeTitle, "", "", 120000,
                  "Data from ttyUSB0 again"},
        WordsCase{"OpenedIsNoNotice", K::LineOpened, F::NoticeTitle, "", "", 0, ""}),
    [](const testing::TestParamInfo<WordsCase>& p) { return std::string(p.param.name); });

} // namespace
