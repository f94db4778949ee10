/*
 * Builds and styles the controls that a ledger page is put together from. The factory functions
 * hand back widgets without a parent, and placing one in a layout gives it an owner. The style
 * functions change a widget the caller already has, so they can run before or after it is placed,
 * but a table needs its columns first. Nothing is kept between calls: what a click needs is
 * captured in its connection, and the wheel filter holds no data of its own.
 */
#include "pages/parties/ledgerkit.h"

#include "ui/uistyle.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Gives both kinds of button their common behaviour. A button made here only toggles itself; one
// choice at a time comes from the exclusive QButtonGroup the caller adds it to.
QPushButton* ledgerCheckableButton(const QString& text, int minHeight, const QString& style)
{
    auto* button = new QPushButton(text);
    button->setCheckable(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(minHeight);
    button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button->setStyleSheet(style);
    return button;
}

} // namespace

// The two colours fill %1 and %2 in a single pass, giving a white background and #334155 text. The
// hover rule excludes the checked state, so the chosen button stays blue under the pointer.
QPushButton* LedgerKit::makeFmtBtn(const QString& text)
{
    return ledgerCheckableButton(
        text, 34,
        QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid #cbd5e1; border-radius:7px; "
                       "padding:5px 16px; font-size:12px; font-weight:600; }"
                       "QPushButton:checked { background:#0d6efd; color:#fff; border-color:#0d6efd; }"
                       "QPushButton:hover:!checked { background:#e2e8f0; }")
            .arg(QStringLiteral("#fff"), QStringLiteral("#334155")));
}

// The radius of 15 is half the minimum height of 30, which is what rounds the ends into a pill.
// Change the two together.
QPushButton* LedgerKit::makePresetBtn(const QString& text)
{
    return ledgerCheckableButton(
        text, 30,
        QStringLiteral("QPushButton { background:#f1f5f9; color:#334155; border:1px solid #e2e8f0; border-radius:15px; "
                       "padding:4px 14px; font-size:11px; font-weight:600; }"
                       "QPushButton:checked { background:#0f766e; color:#fff; border-color:#0f766e; }"
                       "QPushButton:hover:!checked { background:#e2e8f0; }"));
}

void LedgerKit::styleDateEdit(QDateEdit* de)
{
    de->setCalendarPopup(true);
    de->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    de->setFixedHeight(36);
    de->setMinimumWidth(140);
    de->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The QCalendarWidget rules are set on the date field itself because a style sheet also
    // reaches a widget's descendants, and so the popup calendar when it is made later.
    de->setStyleSheet(QStringLiteral(
        "QDateEdit { background:#fff; border:1px solid #cbd5e1; border-radius:8px; padding:0px 10px; font-size:13px; }"
        "QDateEdit:focus { border:2px solid #0d6efd; }"
        "QDateEdit::drop-down { width:26px; border:none; }"
        "QCalendarWidget { background:#fff; }"
        "QCalendarWidget QToolButton { color:#0f172a; background:#f8fafc; border-radius:4px;  font-weight:600; "
        "padding:4px 8px; }"
        "QCalendarWidget QToolButton:hover { background:#e2e8f0; }"
        "QCalendarWidget QAbstractItemView:enabled { selection-background-color:#0d6efd;  selection-color:#fff; "
        "font-size:13px; }"
        "QCalendarWidget QWidget#qt_calendar_navigationbar { background:#f1f5f9; }"));
    // The calendar is made when the box is first opened: a ledger page never opened it.
    UiStyle::whenCalendarOpens(de, [](QCalendarWidget* calendar) {
        calendar->setGridVisible(true);
        calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        calendar->setFirstDayOfWeek(Qt::Saturday);
    });
}

// Set the column count before calling this. With no columns the last-column step is skipped, and
// columns added afterwards do not get `actionColWidth`.
void LedgerKit::styleTable(QTableWidget* table, const QString& headerColor, int actionColWidth)
{
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setWordWrap(true);
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(36);
    table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QHeaderView* header = table->horizontalHeader();
    header->setStretchLastSection(false);
    // This call sets the mode of all the sections at once, so it has to come before the last
    // column is made Fixed below; in the other order the action column would stretch like the
    // rest.
    header->setSectionResizeMode(QHeaderView::Stretch);
    // A column is never narrower than its caption (the fitting sees to that); a floor of
    // 70 pixels on top of it left an empty list of sales 16 pixels too wide for the page
    // at 1280 x 720 in Bangla.
    header->setMinimumSectionSize(60);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (table->columnCount() > 0) {
        // With ten columns `last` is 9: columns 0 to 8 share the remaining width and column 9
        // stays at `actionColWidth`, whatever the window's size.
        const int last = table->columnCount() - 1;
        header->setSectionResizeMode(last, QHeaderView::Fixed);
        table->setColumnWidth(last, actionColWidth);
    }
    table->setStyleSheet(
        QStringLiteral("QTableWidget { border:1px solid #e2e8f0; border-radius:8px; background:#fff;  "
                       "gridline-color:#eef2f7; font-size:12px; }"
                       "QTableWidget::item { padding:6px 8px; }"
                       "QTableWidget::item:selected { background:#e0e7ff; color:#0f172a; }"
                       "QHeaderView::section { background:%1; color:#fff; padding:9px 8px; font-weight:600;  "
                       "font-size:12px; border:none; }")
            .arg(headerColor));
}

// Adding `primary` to the layout makes the cell its parent, so it is deleted with the cell and
// must not be reused in another row. With neither an id nor a `primary`, the result is an empty
// but valid widget.
QWidget* LedgerKit::makeActionCell(QPushButton* primary, const QString& documentId, const QString& invoiceTip,
                                   QObject* context, const std::function<void(const QString&)>& open)
{
    auto* cell = new QWidget;
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    if (!documentId.isEmpty()) {
        auto* invoice = new QPushButton(QStringLiteral("🧾 Invoice"));
        invoice->setCursor(Qt::PointingHandCursor);
        invoice->setToolTip(invoiceTip);
        invoice->setStyleSheet(QStringLiteral("QPushButton { background:#2563eb; color:#fff; border:none; "
                                              "border-radius:6px; padding:4px 10px; font-size:11px; font-weight:700; }"
                                              "QPushButton:hover { background:#1d4ed8; }"));
        // The id is copied now: the row's document, whatever the caller's variable holds later.
        QObject::connect(invoice, &QPushButton::clicked, context, [open, id = documentId] {
            // Calling an empty std::function throws, so a caller that passes no handler gets a
            // button that does nothing when clicked.
            if (open)
                open(id);
        });
        layout->addWidget(invoice);
    }
    if (primary)
        layout->addWidget(primary);
    // The stretch takes up the spare width, which keeps the buttons at their own size at the left.
    layout->addStretch(1);
    return cell;
}

LedgerKit::WheelBlocker::WheelBlocker(QObject* parent)
    : QObject(parent)
{
}

// Returning true ends the event here, before the watched object sees it. Other events go to the
// base class, which lets them through, so clicks and keys still work.
bool LedgerKit::WheelBlocker::eventFilter(QObject* obj, QEvent* event)
{
    if (event->type() == QEvent::Wheel)
        return true;
    return QObject::eventFilter(obj, event);
}
