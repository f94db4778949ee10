/*
 * Feeds a table with one item's trades, fifty rows at a time, and draws the clickable buttons in
 * its last column. setItem picks the item and reads the first page at once or from a timer;
 * canFetchMore and fetchMore then append pages as the view asks for them. Rows are held as the
 * maps the database returned, and data() turns them into captions and colours or hands out the
 * whole map under RecordRole. The delegate works from that map: painting, clicks and tool tips
 * rebuild the same button list and rectangles from it, so what is drawn and what is hit agree.
 */
#include "pages/inventory/tradehistorymodel.h"

#include "data/databasemanager.h"
#include "pages/shared/displaytexts.h"
#include "ui/uistyle.h"
#include "ui/languagemanager.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>

namespace {

using DisplayTexts::kDash;

// A key the record does not hold gives an empty string, which the callers show as a blank or a
// dash.
QString tradeField(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

struct StatusColours
{
    const char* text;
    const char* background;
};

// Only these three states are coloured; "Returned" and the dash keep the table's colours.
const StatusColours* statusColours(const QString& status)
{
    static const StatusColours paid{"#059669", "#D1FAE5"};
    static const StatusColours partial{"#D97706", "#FEF3C7"};
    static const StatusColours due{"#DC2626", "#FEE2E2"};
    // The match is exact, letter case included, so pass the stored word and not its translated
    // caption.
    if (status == QLatin1String("Paid"))
        return &paid;
    if (status == QLatin1String("Partial"))
        return &partial;
    if (status == QLatin1String("Due"))
        return &due;
    return nullptr;
}

} // namespace

TradeHistoryModel::TradeHistoryModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

TradeHistoryModel::~TradeHistoryModel() = default;

// The offset is the number of rows to skip: passing the count of rows already held reads the page
// after them.
QList<QVariantMap> TradeHistoryModel::readPage(int offset) const
{
    return DatabaseManager::instance().getItemTransactionHistory(m_itemId, kPageRows, offset);
}

// Switches the model to another item inside one model reset, so the view drops its old indexes
// before the rows change.
void TradeHistoryModel::setItem(int itemId, bool later)
{
    beginResetModel();
    m_itemId = qMax(0, itemId);
    // Each call takes a new number, which outdates timers still waiting. Two quick calls with
    // `later` take 1 and 2: the first timer finds 2 where it kept 1 and reads nothing.
    ++m_asked;
    m_pending = later && m_itemId > 0;
    m_rows = m_itemId > 0 && !m_pending ? readPage(0) : QList<QVariantMap>();
    // A full page is taken as the sign that more may follow. An item with exactly 50 trades
    // therefore costs one more read, which comes back empty and ends the fetching.
    m_more = m_rows.size() >= kPageRows;
    endResetModel();
    if (m_pending) {
        // A timer, not a posted call: the window's paint and its other due timers come first.
        const quint64 asked = m_asked;
        // With the model as context object the timer is dropped if the model is destroyed first.
        QTimer::singleShot(1, this, [this, asked] {
            if (asked == m_asked)
                readPending();
        });
    }
}

void TradeHistoryModel::readPending()
{
    // Leaves the table alone when no first page is awaited, so rows already read are not read
    // again.
    if (!m_pending)
        return;
    beginResetModel();
    m_pending = false;
    m_rows = readPage(0);
    m_more = m_rows.size() >= kPageRows;
    endResetModel();
}

int TradeHistoryModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent must give 0 here and in columnCount.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TradeHistoryModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TradeHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const QVariantMap& row = m_rows.at(index.row());
    // The record comes back whole for any column, before any text is built; the delegate asks for
    // it on the ACTION cells.
    if (role == RecordRole)
        return row;
    const QString status = tradeField(row, "payment_status");
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        // The kind and the payment state as the window's language shows them; the row's
        // record (RecordRole) keeps the stored words the buttons and colours go by.
        case ColType: return LanguageManager::currentText(tradeField(row, "transaction_type"));
        case ColInvoice: return tradeField(row, "invoice_no");
        case ColName: {
            const QString party = tradeField(row, "party");
            return party.isEmpty() ? kDash : party;
        }
        case ColDate: return tradeField(row, "transaction_date");
        case ColQty:
            // Both values go in with one arg() call, so a percent sign inside the first is not
            // taken for a place marker.
            return QStringLiteral("%1 %2").arg(UiStyle::qty(row.value(QStringLiteral("qty")).toDouble()),
                                               tradeField(row, "unit_short"));
        case ColPrice: return UiStyle::money(row.value(QStringLiteral("unit_price")).toDouble());
        case ColStatus: return status.isEmpty() ? kDash : LanguageManager::currentText(status);
        // The ACTION column has no text of its own; TradeActionDelegate draws it.
        default: return {};
        }
    case Qt::TextAlignmentRole:
        if (index.column() == ColStatus)
            return int(Qt::AlignCenter);
        return {};
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
        if (index.column() == ColStatus) {
            if (const StatusColours* c = statusColours(status))
                return QColor(QLatin1String(role == Qt::ForegroundRole ? c->text : c->background));
        }
        return {};
    default: return {};
    }
}

QVariant TradeHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The order must follow enum Column, because the section number is the index into this array.
    static const char* const headers[] = {"TYPE", "INVOICE", "NAME", "DATE", "QTY", "PRICE", "STATUS", "ACTION"};
    // Read in the window's language each time: the caption is the model's own, which the
    // language pass cannot set from outside.
    return section >= 0 && section < ColumnCount ? LanguageManager::currentText(QString::fromLatin1(headers[section]))
                                                 : QVariant();
}

bool TradeHistoryModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_more;
}

void TradeHistoryModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || !m_more)
        return;
    // Read before beginInsertRows, which must be told the exact range of rows that will be added.
    const QList<QVariantMap> next = readPage(int(m_rows.size()));
    // Set before the early return: an empty page has to clear the flag, or the view would go on
    // asking.
    m_more = next.size() >= kPageRows;
    if (next.isEmpty())
        return;
    // The last index is inclusive: 50 rows held and 20 read give 50 to 69.
    beginInsertRows(QModelIndex(), int(m_rows.size()), int(m_rows.size() + next.size()) - 1);
    m_rows.append(next);
    endInsertRows();
}

// ---- The ACTION cell ----------------------------------------------------------------------

TradeActionDelegate::TradeActionDelegate(QObject* parent, Handler onAction)
    : QStyledItemDelegate(parent)
    , m_onAction(std::move(onAction))
{
}

// Builds the list from the stored type and status alone, so equal records give equal buttons in
// equal places. The callers rely on this, since no list is kept between painting and clicking.
QList<TradeActionDelegate::Button> TradeActionDelegate::buttonsFor(const QVariantMap& trade)
{
    const QString type = tradeField(trade, "transaction_type");
    const QString status = tradeField(trade, "payment_status");
    QList<Button> buttons;
    // Only a sale or a purchase is edited, collected or opened from here: a return, an RMA
    // case's movement or a transfer is listed for what it moved, and no page takes it from
    // this list (its buttons did nothing).
    if (type != QLatin1String("Sale") && type != QLatin1String("Purchase"))
        return buttons;
    buttons.append({QStringLiteral("\u270F\uFE0F"), tr("Edit"), QStringLiteral("edit"), "#fef3c7", "#fde68a"});
    // The middle button shifts the one after it: a "Due" sale has "view" in slot 2, a "Paid" one
    // in slot 1. Hits must therefore go by the list and not by a fixed slot.
    if (status == QLatin1String("Due") || status == QLatin1String("Partial"))
        buttons.append({QString::fromUtf8("\xF0\x9F\x92\xB0"),
                        type == QLatin1String("Sale") ? tr("Collect due") : tr("Pay due"), QStringLiteral("due"),
                        "#dcfce7", "#bbf7d0"});
    buttons.append({QString::fromUtf8("\xF0\x9F\xA7\xBE"), tr("View invoice"), QStringLiteral("view"), "#dbeafe",
                    "#bfdbfe"});
    return buttons;
}

QRect TradeActionDelegate::buttonRect(const QRect& cell, int i)
{
    // Margins 4 left and right, 2 top and bottom, 4 between 28 px squares.
    const int top = cell.top() + qMax(2, (cell.height() - 28) / 2);
    // Slots are 32 px apart: button 1 starts 36 px from the cell's left edge. A 36 px high cell
    // gives a top margin of 4; a 30 px one would give 1 and is held at 2.
    return QRect(cell.left() + 4 + i * 32, top, 28, 28);
}

void TradeActionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (index.column() != TradeHistoryModel::ColAction) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The cell's background as the other cells have it, then its buttons.
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // Any text is removed so that the style draws just the background and selection beneath the
    // buttons.
    opt.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    const QList<Button> buttons = buttonsFor(index.data(TradeHistoryModel::RecordRole).toMap());
    QFont glyphFont = option.font;
    glyphFont.setPixelSize(14);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setFont(glyphFont);
    // m_hover keeps its last point after the pointer has left, so the mouse-over state is needed
    // too, or a button would stay lit.
    const bool hoveredRow = option.state & QStyle::State_MouseOver;
    for (int i = 0; i < buttons.size(); ++i) {
        const QRect r = buttonRect(option.rect, i);
        const bool hovered = hoveredRow && r.contains(m_hover);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(QLatin1String(hovered ? buttons.at(i).hover : buttons.at(i).background)));
        painter->drawRoundedRect(r, 6, 6);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(r, Qt::AlignCenter, buttons.at(i).glyph);
    }
    painter->restore();
}

bool TradeActionDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (index.column() == TradeHistoryModel::ColAction) {
        if (event->type() == QEvent::MouseMove) {
            // The point is in viewport coordinates, as option.rect is in paint(), so the two
            // compare directly. The repaint asked for below makes the new hover colour show.
            m_hover = static_cast<QMouseEvent*>(event)->position().toPoint();
            if (auto* view = qobject_cast<QAbstractItemView*>(const_cast<QWidget*>(option.widget)))
                view->viewport()->update(option.rect);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const QVariantMap trade = index.data(TradeHistoryModel::RecordRole).toMap();
            const QList<Button> buttons = buttonsFor(trade);
            // With another mouse button the loop does not run and the event goes on to the base
            // class, as does a click between the buttons.
            for (int i = 0; mouse->button() == Qt::LeftButton && i < buttons.size(); ++i) {
                if (!buttonRect(option.rect, i).contains(mouse->position().toPoint()))
                    continue;
                if (m_onAction)
                    m_onAction(tradeField(trade, "transaction_type"), tradeField(trade, "invoice_no"),
                               buttons.at(i).key);
                // Marks the release as handled, so the base class does not act on it as well.
                return true;
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool TradeActionDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                    const QModelIndex& index)
{
    if (event && event->type() == QEvent::ToolTip && index.column() == TradeHistoryModel::ColAction) {
        const QList<Button> buttons = buttonsFor(index.data(TradeHistoryModel::RecordRole).toMap());
        for (int i = 0; i < buttons.size(); ++i) {
            if (buttonRect(option.rect, i).contains(event->pos())) {
                QToolTip::showText(event->globalPos(), buttons.at(i).tip, view);
                return true;
            }
        }
        // Between the buttons an old tip is taken down, and the event counts as handled so that
        // the base class shows none.
        QToolTip::hideText();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
