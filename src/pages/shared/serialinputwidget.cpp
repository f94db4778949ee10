/*
 * Keeps a column of numbered serial editors whose row count stands for the quantity of a line.
 * Changes to the number of rows go through rebuild, which recreates the rows, carries the typed
 * text over by position, refreshes the hint and then emits rowCountChanged. Focus moves are
 * deferred through focusRow, because the rows may just have been replaced; m_pendingFocus carries
 * the wanted index into the next rebuild. Callers read the result with serials() and should ask
 * validationError() first, since serials() silently skips blank rows.
 */
#include "pages/shared/serialinputwidget.h"

#include "data/stock/serialregister.h"
#include "ui/uistyle.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

SerialInputWidget::SerialInputWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(4);

    rowsLayout = new QVBoxLayout;
    rowsLayout->setSpacing(3);
    root->addLayout(rowsLayout);

    auto* buttons = new QHBoxLayout;
    btnAdd = new QPushButton(QStringLiteral("+ Add Serial Row"), this);
    auto* btnRemove = new QPushButton(QStringLiteral("- Remove Last"), this);
    for (QPushButton* b : {btnAdd, btnRemove}) {
        b->setObjectName(QStringLiteral("btnSecondary"));
        b->setFixedHeight(26);
        b->setCursor(Qt::PointingHandCursor);
        // In a dialog an auto-default button can be pressed by Enter; switching that off keeps
        // Enter for moving between the rows.
        b->setAutoDefault(false);
        b->setDefault(false);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    root->addLayout(buttons);

    hint = new QLabel(this);
    hint->setObjectName(QStringLiteral("serialHint"));
    hint->setStyleSheet(QStringLiteral("color:#6c757d; font-size:11px; border:none; background:transparent;"));
    root->addWidget(hint);

    connect(btnAdd, &QPushButton::clicked, this, &SerialInputWidget::onAddRow);
    connect(btnRemove, &QPushButton::clicked, this, &SerialInputWidget::onRemoveRow);
    updateHint();
}

SerialInputWidget::~SerialInputWidget() = default;

// An unchanged count leaves the editors alone, which keeps the focus and the cursor and emits no
// rowCountChanged.
void SerialInputWidget::setExpected(int n)
{
    if (n == expected()) {
        updateHint();
        return;
    }
    rebuild(n);
}

void SerialInputWidget::setSerials(const QStringList& list, int minRows)
{
    // The list is never cut short: three serials with minRows 1 give three rows, and one serial
    // with minRows 3 gives three rows as well. A negative minRows counts as 0.
    rebuild(std::max({0, minRows, int(list.size())}));
    for (int i = 0; i < list.size() && i < edits.size(); ++i)
        edits[i]->setText(list.at(i));
    updateHint();
}

// Drops blank rows from the end only. Rows "A", blank, "B", blank, blank with a minimum of 1
// shrink to three, as the scan stops at "B"; the blank in the middle stays. With a minimum of 4
// four rows remain.
void SerialInputWidget::trimTrailingEmptyRows(int minimumRows)
{
    const int keep = std::max(0, minimumRows);
    int count = expected();
    while (count > keep && edits.at(count - 1)->text().trimmed().isEmpty())
        --count;
    // Rebuilding for an equal count would replace the editors and emit rowCountChanged for
    // nothing.
    if (count != expected())
        rebuild(count);
}

QStringList SerialInputWidget::serials() const
{
    QStringList out;
    for (const QLineEdit* e : edits) {
        const QString s = e->text().trimmed();
        if (!s.isEmpty())
            out << s;
    }
    return out;
}

void SerialInputWidget::clear()
{
    rebuild(0);
}

// Returns the first problem as a message, or an empty string when there is none. No rows at all
// counts as valid, so a caller that needs at least one serial must check that itself.
QString SerialInputWidget::validationError() const
{
    if (edits.isEmpty())
        return QString();
    const QStringList list = serials();
    // serials() leaves out blanks, so a shorter list means unfilled rows: three rows with two
    // filled report "all 3" and "Currently 2".
    if (list.size() != edits.size())
        return QStringLiteral("Please fill all %1 serial field(s). Currently %2 filled.")
            .arg(edits.size())
            .arg(list.size());
    QSet<QString> seen;
    for (const QString& s : list) {
        if (const QString refusal = SerialRegister::separatorRefusal(s); !refusal.isEmpty())
            return refusal;
        // Case is ignored when comparing, so "sn1" and "SN1" are duplicates.
        const QString key = s.toUpper();
        if (seen.contains(key))
            return QStringLiteral("Duplicate serial: %1").arg(s);
        seen.insert(key);
    }
    return QString();
}

void SerialInputWidget::focusFirst()
{
    focusRow(0);
}

void SerialInputWidget::onAddRow()
{
    // The present count is the zero-based index of the row about to be added: with two rows, index
    // 2. It must be set before rebuild, which uses it up.
    m_pendingFocus = expected();
    rebuild(expected() + 1);
}

// The last row goes together with whatever was typed in it; at zero rows nothing happens.
void SerialInputWidget::onRemoveRow()
{
    if (expected() > 0)
        rebuild(expected() - 1);
}

// Enter moves to the next row, or adds one below a filled last row; on a blank last row it does
// nothing. The key is consumed in all three cases, so it does not reach the window's default
// button.
bool SerialInputWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const int idx = int(edits.indexOf(qobject_cast<QLineEdit*>(watched)));
        if (idx >= 0 && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            if (idx < expected() - 1) {
                focusRow(idx + 1);
            } else if (!edits.at(idx)->text().trimmed().isEmpty()) {
                m_pendingFocus = idx + 1;
                rebuild(expected() + 1);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Replaces the rows with n new ones, a negative n counting as 0. Texts are copied out first and
// put back by index, so growing keeps them all and shrinking loses those past n. Pointers to
// editors taken before the call must not be used after it.
void SerialInputWidget::rebuild(int n)
{
    n = std::max(0, n);
    QStringList texts;
    for (const QLineEdit* e : std::as_const(edits))
        texts << e->text();

    // Deferred: the line edit may still be handling the key press that got us here.
    UiStyle::clearLayout(rowsLayout, true);
    // These pointers belong to the rows being discarded and must go before the new editors are
    // appended.
    edits.clear();

    for (int i = 0; i < n; ++i) {
        auto* row = new QWidget(this);
        row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8);
        auto* number = new QLabel(QStringLiteral("#%1").arg(i + 1), row);
        number->setFixedWidth(28);
        number->setStyleSheet(
            QStringLiteral("color:#6c757d; font-weight:600; font-size:11px; border:none; background:transparent;"));
        auto* edit = new QLineEdit(row);
        edit->setPlaceholderText(QStringLiteral("Serial / IMEI #%1").arg(i + 1));
        edit->setFixedHeight(26);
        edit->setStyleSheet(QStringLiteral(
            "QLineEdit { background:#ffffff; border:1px solid #d0d7de; border-radius:5px; padding:1px 8px; "
            "font-size:12px; color:#212529; max-height:26px; }"
            "QLineEdit:focus { border:1px solid #2563eb; }"));
        QPalette pal = edit->palette();
        pal.setColor(QPalette::PlaceholderText, QColor(QStringLiteral("#94a3b8")));
        edit->setPalette(pal);
        // The text is restored before textChanged is connected, so refilling does not recount the
        // hint for each row; one updateHint after the loop does it.
        if (i < texts.size())
            edit->setText(texts.at(i));
        edit->installEventFilter(this);
        connect(edit, &QLineEdit::textChanged, this, &SerialInputWidget::updateHint);
        layout->addWidget(number);
        layout->addWidget(edit, 1);
        rowsLayout->addWidget(row);
        edits << edit;
    }

    updateHint();
    if (m_pendingFocus >= 0) {
        // A one-time request, capped at the last row. With n = 0 the target becomes -1 and no
        // focus is moved.
        const int target = std::min(m_pendingFocus, n - 1);
        m_pendingFocus = -1;
        if (target >= 0)
            focusRow(target);
    }
    // Emitted last, so a slot that asks for expected() already sees the new count.
    emit rowCountChanged(n);
}

void SerialInputWidget::focusRow(int idx)
{
    if (idx < 0 || idx >= expected())
        return;
    // Another rebuild may remove this editor before the timer fires; the guarded pointer then
    // turns null and the focus request lapses.
    QPointer<QLineEdit> target = edits.at(idx);
    // A zero timer runs once control is back in the event loop, after the current key press or
    // click has been handled.
    QTimer::singleShot(0, this, [this, target] {
        if (!target)
            return;
        target->setFocus();
        target->selectAll();
        // The nearest scroll area among the ancestors is scrolled, with a 50-pixel margin, so that
        // a row added below the visible part comes into view.
        for (QWidget* p = parentWidget(); p; p = p->parentWidget()) {
            if (auto* scroll = qobject_cast<QScrollArea*>(p)) {
                scroll->ensureWidgetVisible(target, 50, 50);
                break;
            }
        }
    });
}

void SerialInputWidget::updateHint()
{
    int filled = 0;
    for (const QLineEdit* e : std::as_const(edits)) {
        if (!e->text().trimmed().isEmpty())
            ++filled;
    }
    hint->setText(QStringLiteral("%1 serial row(s) \u2014 %2 filled. Extra rows increase quantity.")
                      .arg(expected())
                      .arg(filled));
}
