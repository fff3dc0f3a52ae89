/*
 * Turns typing, Enter and the case box into filterChanged() signals. These triggers all end in
 * apply(), which compares the fields with m_applied and m_appliedCase, the pair last announced or
 * set by setExpression(), and stays silent when neither differs. The expression is not checked
 * here: the text for the status label comes in through showError().
 */
#include "forms/FilterBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("filterBar"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("filterText"));
    m_text->setPlaceholderText(
        QStringLiteral("ERR, /regex/, v1 > 1200 and v3 < 45, time in 09:00..10:00"));
    m_text->setClearButtonEnabled(true);
    m_text->setMinimumWidth(200);
    m_text->setToolTip(QStringLiteral(
        "Shows only the records that match: text or /regular expression/ on the line; v1, v2, v3 "
        "compared with numbers (=, !=, <, <=, >, >=, v1 in 10..20); time compared with a date or "
        "a time of day (local, or UTC with utc); and, or, not and parentheses."));
    m_matchCase = new QCheckBox(QStringLiteral("Match case"), this);
    m_matchCase->setObjectName(QStringLiteral("filterMatchCase"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("filterStatus"));
    m_status->setAccessibleName(QStringLiteral("Filter error"));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_status->setStyleSheet(QStringLiteral("color: #c00000"));
    auto* clear = new QToolButton(this);
    clear->setObjectName(QStringLiteral("filterClear"));
    clear->setText(QStringLiteral("Clear"));
    clear->setToolTip(QStringLiteral("Show every record (Escape)"));

    auto* label = new QLabel(QStringLiteral("Filter:"), this);
    label->setBuddy(m_text);
    layout->addWidget(label);
    layout->addWidget(m_text, 2);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_status, 1);
    layout->addWidget(clear);

    m_typing.setSingleShot(true);
    m_typing.setInterval(TypingPauseMs);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape reaches the bar only while the focus is in it or in one of its children, so the key
    // stays free for the rest of the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    // Each edit restarts the single-shot timer: keys at 0 and 200 ms apply once, at 500 ms.
    // textEdited is not emitted for setText(), so setExpression() starts no pause.
    connect(m_text, &QLineEdit::textEdited, &m_typing, qOverload<>(&QTimer::start));
    connect(m_text, &QLineEdit::returnPressed, this, &FilterBar::apply);
    connect(m_matchCase, &QCheckBox::toggled, this, &FilterBar::apply);
    connect(&m_typing, &QTimer::timeout, this, &FilterBar::apply);
    connect(escape, &QShortcut::activated, this, &FilterBar::clearAndClose);
    connect(clear, &QToolButton::clicked, this, &FilterBar::clearAndClose);
}

void FilterBar::open() {
    show();
    m_text->setFocus(Qt::ShortcutFocusReason);
    m_text->selectAll();
}

QString FilterBar::expression() const {
    return m_text->text();
}

bool FilterBar::matchCase() const {
    return m_matchCase->isChecked();
}

void FilterBar::setExpression(const QString& expression, bool matchCase) {
    // Without the blocker, setChecked() would emit toggled and run apply() while m_applied still
    // holds the old expression, announcing a filter that was only meant to be shown.
    const QSignalBlocker block(m_matchCase);
    m_typing.stop();
    m_text->setText(expression);
    m_matchCase->setChecked(matchCase);
    m_applied = expression;
    m_appliedCase = matchCase;
}

void FilterBar::showError(const QString& error) {
    m_status->setText(error);
}

void FilterBar::apply() {
    // Enter within the pause applies at once, and stopping the timer spares a second pass.
    m_typing.stop();
    if (m_text->text() == m_applied && m_matchCase->isChecked() == m_appliedCase) return;
    m_applied = m_text->text();
    m_appliedCase = m_matchCase->isChecked();
    Q_EMIT filterChanged(m_applied, m_appliedCase);
}

void FilterBar::clearAndClose() {
    m_text->clear();
    apply();
    // Needed even after apply(), which returns early when the applied expression was already empty
    // and so announces nothing that could lead to a new status.
    showError(QString());
    hide();
    Q_EMIT closed();
}
