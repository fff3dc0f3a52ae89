/*
 * Asks which records, columns and format to export, then for a file, and writes the records there
 * while a progress dialog stays responsive. run leads through these steps: the dialog's widgets
 * are read into ExportOptions and a row range, and exportRecords works through that range in short
 * slices on a timer. Its Outcome tells run whether to report success, stay silent after a cancel
 * or show the error.
 */
#include "forms/ExportDialog.h"

#include "export/ExportFile.h"
#include "export/RecordExporter.h"
#include "export/StoreExport.h"
#include "forms/DialogFolders.h"
#include "forms/UserDialogs.h"
#include "reception/ArrivalTime.h"
#include "store/RecordList.h"
#include "wording/CountText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QString Caption = QStringLiteral("Nivrec");
// How long one slice may hold the thread before events are served again. The clock is read between
// steps, so a slice can overrun by the length of one step.
constexpr qint64 SliceMs = 50;
constexpr std::size_t StepRecords = 4096; // between looks at the clock
// The progress bar has a fixed range, as a record count need not fit in its int.
constexpr int ProgressSteps = 1000;

// The index into both tables is also cast to ExportColumn in options(), so names, labels and that
// enum must keep the same order.
const char* const ColumnNames[ExportColumnCount] = {"utcTimeBox", "localTimeBox", "stampBox",
                                                    "value1Box",  "value2Box",    "value3Box"};
const char* const ColumnLabels[ExportColumnCount] = {"Arrival time, UTC",
                                                     "Arrival time, local with offset",
                                                     "Stamp",
                                                     "Value 1",
                                                     "Value 2",
                                                     "Value 3"};

// The first or last known arrival time among the records nearest that end; a few thousand
// looks at most, so a store of records without times costs nothing.
std::int64_t knownTimeNear(const RecordList& list, bool fromEnd) {
    const std::size_t n = std::min<std::size_t>(list.count(), 4096);
    for (std::size_t k = 0; k < n; ++k) {
        // With 10 records the looks from the end go to 9, 8, 7 and so on. A time of 0 counts as
        // unknown and is passed over.
        const std::int64_t t = list.arrivalTime(fromEnd ? list.count() - 1 - k : k);
        if (t != 0) return t;
    }
    // An empty list, or one without a known time within reach, gives the present moment.
    return utcNowMs();
}

// Takes UTC milliseconds but shows local time; options() converts back. The milliseconds are shown
// too, so a limit can be set as finely as it is compared.
QDateTimeEdit* timeEdit(const char* name, std::int64_t utcMs) {
    auto* edit = new QDateTimeEdit(QDateTime::fromMSecsSinceEpoch(utcMs));
    edit->setObjectName(QLatin1String(name));
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    edit->setCalendarPopup(true);
    return edit;
}

} // namespace

ExportDialog::ExportDialog(QWidget* parent, const RecordList& list, Selection selection)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_list(list),
      m_selection(selection),
      m_allButton(new QRadioButton(
          list.showsAll()
              ? countText(static_cast<qint64>(list.count()), "All %1 record", "All %1 records")
              : countText(static_cast<qint64>(list.count()), "The %1 record shown",
                          "All %1 records shown"))),
      m_selectionButton(new QRadioButton(QStringLiteral("The selected records"))),
      m_timeButton(new QRadioButton(QStringLiteral("Those that arrived from"))),
      m_fromEdit(timeEdit("fromEdit", knownTimeNear(list, false))),
      m_toEdit(timeEdit("toEdit", knownTimeNear(list, true))),
      m_csvButton(new QRadioButton(QStringLiteral("CSV"))),
      m_jsonButton(new QRadioButton(QStringLiteral("JSON lines"))), m_profileBox(new QComboBox) {
    setWindowTitle(QStringLiteral("Export"));
    m_allButton->setObjectName(QStringLiteral("allButton"));
    m_selectionButton->setObjectName(QStringLiteral("selectionButton"));
    m_timeButton->setObjectName(QStringLiteral("timeButton"));
    m_csvButton->setObjectName(QStringLiteral("csvButton"));
    m_jsonButton->setObjectName(QStringLiteral("jsonButton"));
    m_profileBox->setObjectName(QStringLiteral("profileBox"));

    // One selected row is where the cursor happens to be (a Find lands on one): only a
    // selection the user made wider is what they mean to export.
    const qint64 selected =
        selection ? static_cast<qint64>(selection->second - selection->first + 1) : 0;
    // Both ends of the selection count: rows 3 to 5 are 5 - 3 + 1 = 3 records.
    if (selection)
        m_selectionButton->setText(
            countText(selected, "The %1 selected record", "The %1 selected records"));
    m_selectionButton->setEnabled(selection.has_value());
    (selected > 1 ? m_selectionButton : m_allButton)->setChecked(true);
    auto* rangeLayout = new QGridLayout;
    rangeLayout->addWidget(m_allButton, 0, 0, 1, 4);
    rangeLayout->addWidget(m_selectionButton, 1, 0, 1, 4);
    rangeLayout->addWidget(m_timeButton, 2, 0);
    rangeLayout->addWidget(m_fromEdit, 2, 1);
    rangeLayout->addWidget(new QLabel(QStringLiteral("to")), 2, 2);
    rangeLayout->addWidget(m_toEdit, 2, 3);
    // Radio buttons exclude one another within the same parent. The separate group boxes for
    // records and format keep a choice in one from clearing the choice in the other.
    auto* rangeGroup = new QGroupBox(QStringLiteral("Records"));
    rangeGroup->setLayout(rangeLayout);

    auto* columnLayout = new QGridLayout;
    for (int i = 0; i < ExportColumnCount; ++i) {
        auto* box = new QCheckBox(QLatin1String(ColumnLabels[i]));
        box->setObjectName(QLatin1String(ColumnNames[i]));
        box->setChecked(true);
        // Fills downwards, three to a column: index 4 lands in row 1, column 1.
        columnLayout->addWidget(box, i % 3, i / 3);
        m_columnBoxes[static_cast<std::size_t>(i)] = box;
    }
    auto* columnGroup = new QGroupBox(QStringLiteral("Columns"));
    columnGroup->setLayout(columnLayout);

    m_csvButton->setChecked(true);
    // The profile travels as item data, so the texts can be reworded or reordered without changing
    // what options() reads.
    m_profileBox->addItem(QStringLiteral("Comma separated, decimal point"),
                          static_cast<int>(CsvProfile::Comma));
    m_profileBox->addItem(QStringLiteral("Semicolon separated, decimal comma"),
                          static_cast<int>(CsvProfile::Semicolon));
    auto* formatLayout = new QGridLayout;
    formatLayout->addWidget(m_csvButton, 0, 0);
    formatLayout->addWidget(m_profileBox, 0, 1);
    formatLayout->addWidget(m_jsonButton, 1, 0, 1, 2);
    auto* formatGroup = new QGroupBox(QStringLiteral("Format"));
    formatGroup->setLayout(formatLayout);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    m_okButton->setText(QStringLiteral("Export..."));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rangeGroup);
    layout->addWidget(columnGroup);
    layout->addWidget(formatGroup);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Switching radio buttons sends toggled from the one left and from the one chosen, so
    // updateState can run twice for a click. It works everything out from the widgets, so the
    // repetition changes nothing.
    for (QAbstractButton* button :
         {static_cast<QAbstractButton*>(m_allButton),
          static_cast<QAbstractButton*>(m_selectionButton),
          static_cast<QAbstractButton*>(m_timeButton), static_cast<QAbstractButton*>(m_csvButton),
          static_cast<QAbstractButton*>(m_jsonButton)})
        connect(button, &QAbstractButton::toggled, this, &ExportDialog::updateState);
    for (QCheckBox* box : m_columnBoxes)
        connect(box, &QAbstractButton::toggled, this, &ExportDialog::updateState);
    for (QDateTimeEdit* edit : {m_fromEdit, m_toEdit})
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &ExportDialog::updateState);
    // The first choices were made before the signals were connected, so the enabled states are set
    // once by hand.
    updateState();
}

void ExportDialog::updateState() {
    const bool timed = m_timeButton->isChecked();
    m_fromEdit->setEnabled(timed);
    m_toEdit->setEnabled(timed);
    m_profileBox->setEnabled(m_csvButton->isChecked());
    const ExportOptions o = options();
    // The limits are read only when the choice by time is on, as options() sets them only then.
    // Equal limits pass and stand for a single millisecond.
    m_okButton->setEnabled(!o.columns.empty() && !(timed && *o.fromMs > *o.toMs));
}

ExportOptions ExportDialog::options() const {
    ExportOptions o;
    o.format = m_jsonButton->isChecked() ? ExportFormat::JsonLines : ExportFormat::Csv;
    o.profile = static_cast<CsvProfile>(m_profileBox->currentData().toInt());
    // Starts from an empty list, so just the ticked boxes count, whatever columns a new
    // ExportOptions holds.
    o.columns.clear();
    for (int i = 0; i < ExportColumnCount; ++i)
        if (m_columnBoxes[static_cast<std::size_t>(i)]->isChecked())
            o.columns.push_back(static_cast<ExportColumn>(i));
    // Without the choice by time both limits stay as a new ExportOptions has them.
    if (m_timeButton->isChecked()) {
        o.fromMs = m_fromEdit->dateTime().toMSecsSinceEpoch();
        o.toMs = m_toEdit->dateTime().toMSecsSinceEpoch();
    }
    return o;
}

// Turns the selection, whose last row is included, into a range whose end is not: 3 and 5 become 3
// and 6. The choice by time covers all rows as well, since its limits travel in the options.
std::pair<std::size_t, std::size_t> ExportDialog::rows() const {
    if (m_selectionButton->isChecked() && m_selection)
        return {m_selection->first, m_selection->second + 1};
    return {0, m_list.count()};
}

bool ExportDialog::run(QWidget* parent, const RecordList& list, Selection selection,
                       UserDialogs& dialogs, const DialogFolders* folders) {
    ExportDialog dialog(parent, list, selection);
    dialogs.runModal(dialog);
    // runModal hands back no answer, so the dialog's own result tells whether it was accepted.
    if (dialog.result() != QDialog::Accepted) return false;
    const ExportOptions options = dialog.options();
    const bool json = options.format == ExportFormat::JsonLines;

    QFileDialog fileDialog(parent, QStringLiteral("Export"));
    fileDialog.setAcceptMode(QFileDialog::AcceptSave);
    fileDialog.setFileMode(QFileDialog::AnyFile);
    fileDialog.setDefaultSuffix(json ? QStringLiteral("jsonl") : QStringLiteral("csv"));
    fileDialog.setNameFilter(json ? QStringLiteral("JSON lines (*.jsonl)")
                                  : QStringLiteral("CSV (*.csv)"));
    fileDialog.setOption(QFileDialog::DontUseNativeDialog);
    if (folders) folders->startIn(fileDialog, DialogFolders::Kind::Export);
    QString path = dialogs.runSave(fileDialog);
    if (path.isEmpty()) return false;
    // Remembered before the export runs, so the next dialog starts there even when this export
    // fails or is cancelled.
    if (folders) folders->chose(DialogFolders::Kind::Export, path);
    // Covers a path returned without a suffix: "data" becomes "data.csv" or "data.jsonl", while
    // "data.txt" stays as it is.
    if (QFileInfo(path).suffix().isEmpty()) path += json ? ".jsonl" : ".csv";

    const auto [first, last] = dialog.rows();
    QString error;
    switch (exportRecords(parent, list, first, last, options, path, &error)) {
    case Outcome::Written:
        return true;
    case Outcome::Cancelled:
        return false;
    case Outcome::Failed:
        break;
    }
    // Only a failure gets here; a cancel was the user's own wish and is not reported.
    dialogs.message(parent, QStringLiteral("The records were not exported."), Caption,
                    QMessageBox::Critical, QMessageBox::Ok, error);
    return false;
}

// Returns only when the export has ended, though events are served meanwhile. *error is set on
// failure alone, and error must not be null.
ExportDialog::Outcome ExportDialog::exportRecords(QWidget* parent, const RecordList& list,
                                                  std::size_t first, std::size_t last,
                                                  const ExportOptions& options, const QString& path,
                                                  QString* error) {
    ExportFile file(path);
    if (!file.open()) {
        *error = file.errorString();
        return Outcome::Failed;
    }
    RecordExporter exporter(options, file.sink());
    StoreExport job(list, first, last, exporter);

    QProgressDialog progress(countText(static_cast<qint64>(job.total()), "Exporting %1 record...",
                                       "Exporting %1 records..."),
                             QStringLiteral("Cancel"), 0, ProgressSteps, parent);
    progress.setObjectName(QStringLiteral("exportProgress"));
    progress.setWindowTitle(QStringLiteral("Export"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    // Left on, these two would reset and hide the dialog once its value reaches the maximum; here
    // the loop alone decides when the export is over.
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0); // from here the half second runs

    // Slices from a timer on this thread: the store is only ever read here.
    bool stepped = true;
    // The inner loop serves events such as a click on Cancel while this function waits. The
    // timer's lambda may therefore refer to the locals, which live until the loop has ended.
    QEventLoop loop;
    QTimer slices;
    // An interval of 0 fires again as soon as the waiting events are handled, so slices follow
    // closely without shutting out the window.
    slices.setInterval(0);
    connect(&slices, &QTimer::timeout, &loop, [&] {
        // Cancel is looked at before each slice, so no further records are written once it is
        // seen.
        if (progress.wasCanceled()) {
            loop.exit();
            return;
        }
        QElapsedTimer slice;
        slice.start();
        // A step that returns false ends the work for good; the reason is sorted out after the
        // loop.
        while (stepped && !job.done() && slice.elapsed() < SliceMs)
            stepped = job.step(StepRecords);
        if (!stepped || job.done()) {
            loop.exit();
            return;
        }
        // Scales the position to the bar: 5000 of 20000 records give 5000 * 1000 / 20000 = 250. In
        // double the product cannot overflow.
        progress.setValue(static_cast<int>(static_cast<double>(job.position()) * ProgressSteps /
                                           static_cast<double>(job.total())));
    });
    slices.start();
    loop.exec();
    slices.stop();

    // Tested before the failures, so an export the user gave up ends without an error message.
    if (progress.wasCanceled()) {
        file.cancel();
        return Outcome::Cancelled;
    }
    // A failed step has two causes. When the exporter itself did not fail, the records went away,
    // and the file has no error text to offer.
    if (!stepped && !exporter.failed()) {
        file.cancel();
        *error = QStringLiteral("The records were cleared while they were exported.");
        return Outcome::Failed;
    }
    // The order matters: finish runs only after all steps succeeded, and commit only after finish
    // did, so an incomplete export is not committed. A failed step that gets this far came from
    // the exporter, and the text is taken from the file.
    if (!stepped || !exporter.finish() || !file.commit()) {
        *error = file.errorString();
        return Outcome::Failed;
    }
    return Outcome::Written;
}
