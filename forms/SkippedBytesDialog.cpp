/*
 * Shows a dump of the session's skipped bytes in a read-only text view, and rebuilds it only when
 * the session's noted() count has moved. While the dialog is hidden refresh() does nothing;
 * showEvent() then catches up in one go.
 */
#include "forms/SkippedBytesDialog.h"

#include "capture/CaptureSession.h"
#include "reception/SkippedBytesDump.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

SkippedBytesDialog::SkippedBytesDialog(const CaptureSession& session, QWidget* parent)
    : QDialog(parent), m_session(session), m_text(new QPlainTextEdit(this)) {
    setWindowTitle(QStringLiteral("Skipped Bytes"));
    m_text->setObjectName(QStringLiteral("skippedBytesText"));
    m_text->setReadOnly(true);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // A row of the dump is 78 characters wide.
    m_text->setMinimumWidth(m_text->fontMetrics().horizontalAdvance(QString(82, QLatin1Char('0'))));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* copy = buttons->addButton(QStringLiteral("Copy"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("copyButton"));
    // The text is read at the click, so Copy takes what the view holds at that moment.
    connect(copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(text()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(buttons);
    resize(minimumSizeHint().width(), 400);
}

void SkippedBytesDialog::refresh() {
    const SkippedBytes& skipped = m_session.skipped();
    // m_shownNoted starts at the largest value, which no real count reaches, so the first refresh
    // fills the view even when the count is 0.
    if (!isVisible() || skipped.noted() == m_shownNoted) return;
    // The position has to be read before setPlainText(), which resets the scroll bar. The first
    // fill counts as being at the end.
    QScrollBar* bar = m_text->verticalScrollBar();
    const bool atEnd =
        m_shownNoted == std::numeric_limits<std::uint64_t>::max() || bar->value() == bar->maximum();
    const int at = bar->value();
    m_shownNoted = skipped.noted();
    m_text->setPlainText(QString::fromLatin1(skippedBytesDump(skipped.runs(), m_shownNoted)));
    bar->setValue(atEnd ? bar->maximum() : at);
}

QString SkippedBytesDialog::text() const {
    return m_text->toPlainText();
}

void SkippedBytesDialog::showEvent(QShowEvent* e) {
    // Qt already reports the widget as visible during its show event, so refresh() passes its
    // isVisible() test.
    QDialog::showEvent(e);
    refresh();
}
