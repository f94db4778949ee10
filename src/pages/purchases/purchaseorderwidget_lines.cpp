/*
 * Edits the lines of a purchase order. A search fills the result list, picking a result puts the
 * product in m_currentItem, and onAddLine() turns that into an entry of m_lines. m_lines holds the
 * real data and the table is a view of it: refreshLinesTable() rebuilds the rows, and edits in the
 * cells write back by row index. Code that adds, removes or replaces lines must therefore call
 * refreshLinesTable() and then recalculateTotals(). Bonus quantity travels with a line but adds
 * nothing to its cost.
 */
#include "pages/purchases/purchaseorderwidget.h"

#include "pages/shared/salesdockit.h"

#include "data/databasemanager.h"
#include "pages/shared/serialentrydialog.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtMath>

namespace {

constexpr int kLineRowH = 54;
constexpr int kTallLineRowH = 68;
// A bonus at or below this counts as none, so a rounding remainder does not produce a "Bonus" line
// in the table.
constexpr double kBonusEpsilon = 0.0000001;

// Needs both the global switch and the item's own flag; with tracking switched off, a flagged item
// is handled like an ordinary one.
bool serialTracked(const QVariantMap& item)
{
    return DatabaseManager::instance().isSerialTrackingEnabled()
        && item.value(QStringLiteral("track_serial")).toInt() != 0;
}

using SalesDocKit::stepButton;
using SalesDocKit::styleCellSpin;

QWidget* lineCentred(QWidget* w)
{
    return SalesDocKit::centredInCell(w);
}

} // namespace

void PurchaseOrderWidget::onSupplierPicked(int index)
{
    // Entry 0 is skipped, so the reset to index 0 in clearForm() cannot fill in a supplier.
    if (index <= 0 || !comboSupplier)
        return;
    const QString id = comboSupplier->itemData(index).toString();
    if (id.isEmpty())
        return;
    const QVariantMap supplier = DatabaseManager::instance().getSupplier(id);
    editSupName->setText(supplier.value(QStringLiteral("name")).toString());
    editSupPhone->setText(supplier.value(QStringLiteral("phone")).toString());
}

void PurchaseOrderWidget::onSearchItem()
{
    searchAndShowItems(itemSearch->text().trimmed());
}

void PurchaseOrderWidget::searchAndShowItems(const QString& query)
{
    const QList<QVariantMap> items = SalesDocKit::findProducts(itemResults, query);
    const bool tracking = DatabaseManager::instance().isSerialTrackingEnabled();
    int exact = -1;
    for (const QVariantMap& it : items) {
        // A record without the is_active key counts as active, because the default is 1.
        if (it.value(QStringLiteral("is_active"), 1).toInt() == 0)
            continue;
        const double price = it.value(QStringLiteral("purchase_price")).toDouble();
        const int row = SalesDocKit::addResultRow(
            itemResults, it,
            QStringLiteral("%1\nPurchase: %2").arg(it.value(QStringLiteral("name")).toString(), UiStyle::money(price)),
            price, tracking);
        // Keeps the first row whose SKU equals the query, ignoring case. The row comes from
        // addResultRow() and not from a loop counter, since skipped inactive items would put a
        // counter out of step with the table. It stays -1 when no SKU matches.
        if (exact < 0 && it.value(QStringLiteral("sku")).toString().compare(query, Qt::CaseInsensitive) == 0)
            exact = row;
    }
    SalesDocKit::offerResults(itemSearchBox(), exact);
}

void PurchaseOrderWidget::positionItemResults()
{
    SalesDocKit::placeResultsBelow(itemResults, itemSearch, itemSearch ? itemSearch->parentWidget() : nullptr);
}

// Bundles the search field, the result table and the address of m_currentItem with three
// callbacks: run the search, activate a row, add the line. The parent lookup allows for itemSearch
// being null.
SalesDocKit::ItemSearch PurchaseOrderWidget::itemSearchBox()
{
    return SalesDocKit::itemSearch(
        itemSearch, itemResults, itemSearch ? itemSearch->parentWidget() : nullptr, &m_currentItem, [this] { onSearchItem(); },
        [this](int row) { onItemActivated(row, 0); }, [this] { onAddLine(); });
}

void PurchaseOrderWidget::onItemActivated(int row, int)
{
    if (row < 0 || !itemResults->item(row, 0))
        return;
    // Column 0 carries the product id under Qt::UserRole. The record is read again by that id, and
    // an empty map leaves the current selection as it was.
    const int id = itemResults->item(row, 0)->data(Qt::UserRole).toInt();
    const QVariantMap item = DatabaseManager::instance().getItem(id, false);
    if (item.isEmpty())
        return;
    selectItem(item);
}

void PurchaseOrderWidget::selectItem(const QVariantMap& item)
{
    m_currentItem = item;
    const QString name = item.value(QStringLiteral("name")).toString();
    spinCost->setValue(item.value(QStringLiteral("purchase_price")).toDouble());
    const bool tracked = serialTracked(item);
    // Decimals are set before the value: a serial-tracked item moves in whole units, while others
    // allow two decimals in steps of 0.5. onAddLine() puts the precision back to two decimals
    // afterwards.
    spinQty->setDecimals(tracked ? 0 : 2);
    spinQty->setSingleStep(tracked ? 1 : 0.5);
    spinQty->setValue(1);
    selectedItemLabel->setText(tracked ? name + QStringLiteral("  [Serial numbers required]") : name);
    btnAddLine->setEnabled(true);
    itemResults->hide();
    itemSearch->selectAll();
}

// Works in stages that can each stop without touching m_lines: build the line, collect serials or
// check the quantity, then reject duplicate serials. Past those it merges or appends, clears the
// selection and redraws. An early return keeps m_currentItem, so the user can correct the input
// and try again.
void PurchaseOrderWidget::onAddLine()
{
    if (m_currentItem.isEmpty())
        return;
    Line line;
    line.itemId = m_currentItem.value(QStringLiteral("id")).toInt();
    line.name = m_currentItem.value(QStringLiteral("name")).toString();
    line.sku = m_currentItem.value(QStringLiteral("sku")).toString();
    line.unitCost = spinCost->value();
    line.trackSerial = serialTracked(m_currentItem);
    line.qty = spinQty->value();
    // A value left in a hidden bonus field is ignored.
    line.bonusQty = (spinBonus && spinBonus->isVisible()) ? spinBonus->value() : 0;

    if (line.trackSerial) {
        // The dialog is asked for at least one serial, and the number it returns replaces the
        // typed quantity: typing 3 and coming back with 2 serials gives a line of 2. Cancelling,
        // or returning none, adds nothing.
        SerialEntryDialog dialog(line.name, qMax(1, int(line.qty)), this);
        if (Dialogs::exec(&dialog) != QDialog::Accepted || dialog.serials().isEmpty())
            return;
        line.serials = dialog.serials();
        line.qty = line.serials.size();
    } else if (line.qty <= 0) {
        Dialogs::warning(this, QStringLiteral("Quantity"), QStringLiteral("Quantity must be greater than zero."));
        return;
    }
    line.lineTotal = line.unitCost * line.qty;

    // Must run before the merge, which joins the serial lists unchecked. The comparison ignores
    // case, so "ab1" clashes with "AB1", but it looks just at lines of the same item; another
    // product may carry the same number.
    if (line.trackSerial) {
        for (const Line& existing : std::as_const(m_lines)) {
            if (existing.itemId != line.itemId)
                continue;
            for (const QString& s : std::as_const(line.serials)) {
                if (existing.serials.contains(s, Qt::CaseInsensitive)) {
                    Dialogs::warning(this, QStringLiteral("Duplicate Serial"),
                                     QStringLiteral("This serial number is already present in the Purchase Order."));
                    return;
                }
            }
        }
    }

    bool merged = false;
    for (Line& existing : m_lines) {
        // Lines merge when item, cost and tracking flag agree; a different cost stays on its own
        // row. Adding 1.0 to both sides is needed because qFuzzyCompare does not work reliably
        // against zero, and a cost of 0 is possible here.
        if (existing.itemId == line.itemId && qFuzzyCompare(1.0 + existing.unitCost, 1.0 + line.unitCost)
            && existing.trackSerial == line.trackSerial) {
            if (line.trackSerial)
                existing.serials += line.serials;
            existing.qty += line.qty;
            existing.bonusQty += line.bonusQty;
            // Recomputed from the merged quantity: 2 at 10 plus 3 at 10 becomes 5 with a total of
            // 50. The bonus is summed separately and left out of the total.
            existing.lineTotal = existing.unitCost * existing.qty;
            merged = true;
            break;
        }
    }
    if (!merged)
        m_lines.append(line);

    m_currentItem.clear();
    selectedItemLabel->setText(QStringLiteral("—"));
    btnAddLine->setEnabled(false);
    spinQty->setDecimals(2);
    spinQty->setSingleStep(1);
    spinQty->setValue(1);
    if (spinBonus)
        spinBonus->setValue(0);
    spinCost->setValue(0);
    refreshLinesTable();
    recalculateTotals();
}

void PurchaseOrderWidget::refreshLinesTable()
{
    // Going down to zero rows first discards the old cell widgets, whose handlers hold row numbers
    // from the previous layout.
    linesTable->setRowCount(0);
    linesTable->setRowCount(int(m_lines.size()));
    for (int row = 0; row < m_lines.size(); ++row) {
        const Line& line = m_lines.at(row);
        const bool hasBonus = line.bonusQty > kBonusEpsilon;
        QString tip = line.name;
        // The label renders rich text, so names and serials are escaped; otherwise a name
        // containing "<" would be read as markup. The tooltip text is built from the raw values.
        QString html = QStringLiteral("<b style='color:#111827'>%1</b>").arg(line.name.toHtmlEscaped());
        if (hasBonus) {
            tip += QStringLiteral("\nBonus: %1").arg(UiStyle::qty(line.bonusQty));
            html += QStringLiteral("<br><span style='color:#7c3aed;font-size:10px'>Bonus: %1</span>")
                        .arg(UiStyle::qty(line.bonusQty));
        }
        if (!line.serials.isEmpty()) {
            tip += QStringLiteral("\nSerial: ") + line.serials.join(QStringLiteral(", "));
            html += QStringLiteral("<br><span style='color:#64748b;font-size:10px'>SN: %1</span>")
                        .arg(line.serials.join(QStringLiteral(", ")).toHtmlEscaped());
        }
        auto* nameItem = new QTableWidgetItem;
        nameItem->setToolTip(tip);
        linesTable->setItem(row, 0, nameItem);
        auto* label = new QLabel(html);
        label->setTextFormat(Qt::RichText);
        label->setContentsMargins(8, 2, 8, 2);
        label->setStyleSheet(QStringLiteral("QLabel { background:transparent; border:none; font-size:12px; }"));
        // Lets the mouse reach the table item underneath, which is where the tooltip is set.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        linesTable->setCellWidget(row, 0, label);

        auto* cost = new UiStyle::ZeroAwareDoubleSpinBox;
        cost->setRange(0, 1000000000);
        cost->setDecimals(2);
        UiStyle::applyMoneySpin(cost);
        cost->setValue(line.unitCost);
        styleCellSpin(cost, 104);
        linesTable->setCellWidget(row, 1, lineCentred(cost));

        auto* qty = new UiStyle::ZeroAwareDoubleSpinBox;
        qty->setObjectName(QStringLiteral("lineQty"));
        qty->setRange(0.01, 100000);
        qty->setDecimals(2);
        qty->setValue(line.qty);
        styleCellSpin(qty, 56);
        QPushButton* minus = stepButton(QStringLiteral("−"));
        minus->setObjectName(QStringLiteral("lineMinus"));
        QPushButton* plus = stepButton(QStringLiteral("+"));
        plus->setObjectName(QStringLiteral("linePlus"));
        auto* qtyCell = new QWidget;
        auto* ql = new QHBoxLayout(qtyCell);
        ql->setContentsMargins(0, 0, 0, 0);
        ql->setSpacing(3);
        ql->addStretch();
        ql->addWidget(minus);
        ql->addWidget(qty);
        ql->addWidget(plus);
        ql->addStretch();
        if (line.trackSerial) {
            // The quantity of a serial line follows its serials.
            qty->setEnabled(false);
            minus->setEnabled(false);
            plus->setEnabled(false);
        }
        linesTable->setCellWidget(row, 2, qtyCell);

        auto* total = new QTableWidgetItem(UiStyle::money(line.lineTotal));
        QFont bold = total->font();
        bold.setBold(true);
        total->setFont(bold);
        total->setTextAlignment(Qt::AlignCenter);
        linesTable->setItem(row, 3, total);

        auto* del = new QPushButton(QStringLiteral("🗑"));
        del->setObjectName(QStringLiteral("lineDelete"));
        del->setToolTip(QStringLiteral("Remove"));
        del->setFixedSize(30, 30);
        del->setCursor(Qt::PointingHandCursor);
        del->setStyleSheet(QStringLiteral("QPushButton { background:#fef2f2; color:#dc2626; border:1px solid #fecaca; "
                                          "border-radius:6px; }"));
        linesTable->setCellWidget(row, 4, lineCentred(del));

        // Runs after a cost or quantity change and updates just the total cell. Calling
        // refreshLinesTable() here would remove the spin box the user is typing in. The captured
        // row stays right because adding or deleting a line rebuilds the table, and the bounds
        // check covers a signal that arrives after m_lines has shrunk.
        auto lineEdited = [this, row] {
            if (row >= m_lines.size())
                return;
            Line& l = m_lines[row];
            l.lineTotal = l.qty * l.unitCost;
            if (QTableWidgetItem* cell = linesTable->item(row, 3))
                cell->setText(UiStyle::money(l.lineTotal));
            recalculateTotals();
        };
        // Connected after the initial setValue() calls, so filling the row does not write back
        // into m_lines.
        connect(cost, &QDoubleSpinBox::valueChanged, this, [this, row, lineEdited](double v) {
            if (row >= m_lines.size())
                return;
            m_lines[row].unitCost = v;
            lineEdited();
        });
        connect(qty, &QDoubleSpinBox::valueChanged, this, [this, row, lineEdited](double v) {
            if (row >= m_lines.size())
                return;
            m_lines[row].qty = v;
            lineEdited();
        });
        // The buttons change the spin box and leave the rest to its valueChanged handler. Minus
        // stops at 0.01, so 1 becomes 0.01 and not 0; removing a line is left to the delete
        // button.
        connect(minus, &QPushButton::clicked, qty, [qty] { qty->setValue(qMax(0.01, qty->value() - 1)); });
        connect(plus, &QPushButton::clicked, qty, [qty] { qty->setValue(qty->value() + 1); });
        connect(del, &QPushButton::clicked, this, [this, row] {
            if (row >= m_lines.size())
                return;
            // Later lines move up by one, so the table is rebuilt to give their handlers new row
            // numbers.
            m_lines.removeAt(row);
            refreshLinesTable();
            recalculateTotals();
        });
        linesTable->setRowHeight(row, (hasBonus || !line.serials.isEmpty()) ? kTallLineRowH : kLineRowH);
    }
}

void PurchaseOrderWidget::onDiscountChanged()
{
    recalculateTotals();
}

void PurchaseOrderWidget::recalculateTotals()
{
    double subtotal = 0;
    for (const Line& l : std::as_const(m_lines))
        subtotal += l.lineTotal;
    const double discount = spinDiscount ? spinDiscount->value() : 0;
    // A discount above the subtotal gives 0, not a negative total: 30 less 50 shows 0. onSave()
    // applies the same floor and must stay in step with this.
    const double total = qMax(0.0, subtotal - discount);
    SalesDocKit::showSummaryTotals(lblSubtotal, lblTotal, subtotal, total);
}
