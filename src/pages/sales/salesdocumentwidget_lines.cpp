// The line entry of the quotation and sale order form: customer pricing, the product search
// popup, adding products (serials and sales units), the editable lines table and the totals.
// Nothing here writes to the database; the lines live in m_lines until the form is saved.

#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/salesdocumentwidget_p.h"

#include "data/databasemanager.h"
#include "data/documents/reservedstock.h"
#include "pages/sales/serialpickdialog.h"
#include "pages/shared/customerpricing.h"
#include "pages/shared/itempickdialogs.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QColor>
#include <QComboBox>
#include <QFont>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>

// Named rather than anonymous: the pages library is built in unity batches.
namespace SalesDocLines {

// The picked customer's id; empty for walk-in.
QString pickedCustomerId(const QComboBox* combo)
{
    // Index 0 is the walk-in entry and -1 means nothing is selected. Both give an empty id, which
    // the pricing code reads as "no customer of their own".
    if (!combo || combo->currentIndex() <= 0)
        return QString();
    return combo->currentData().toString();
}

// A line holds its quantity, bonus and price in the product's base unit, and the rate says how
// many sale units make one base unit. With 12 pieces to a box, a sale of 24 pieces is held as 2
// boxes, and a box price of 120 is shown as 10 a piece. A rate of zero or less counts as 1, so
// dividing by it leaves the figure unchanged.
double rateOf(const SalesDocumentWidget::Line& line)
{
    return line.conversionRate > 0 ? line.conversionRate : 1.0;
}

// Stored text in a tool tip: a tool tip that looks like markup is drawn as rich text, so the
// text goes in escaped, line breaks kept.
QString plainToolTip(const QString& text)
{
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

using SalesDocKit::centredInCell;

} // namespace SalesDocLines

using namespace SalesDocLines;

// ---- Customer pricing -----------------------------------------------------------------------

bool SalesDocumentWidget::currentCustomerIsWholesale() const
{
    const QString id = pickedCustomerId(comboCustomer);
    // A walk-in sale is retail, decided without reading the database.
    if (id.isEmpty())
        return false;
    const QVariantMap customer = DatabaseManager::instance().getCustomer(id);
    return CustomerPricing::isWholesaleCustomerType(customer.value(QStringLiteral("customer_type")).toString());
}

// Replaces the price of the lines already entered, including prices typed by hand, and works out
// their totals again. The price is per base unit, so the rate plays no part: 2 boxes repriced from
// 120 to 110 total 220, and the table then shows 110 / 12 = 9.17 a piece. The caller must redraw
// the table and the totals afterwards.
void SalesDocumentWidget::applyCustomerPriceToCurrentLines()
{
    auto& db = DatabaseManager::instance();
    // The same rule as the invoice form and the point of sale: the customer's own price of
    // the product first, then wholesale or retail.
    const bool wholesale = currentCustomerIsWholesale();
    const QString customerId = pickedCustomerId(comboCustomer);
    for (Line& line : m_lines) {
        const QVariantMap item = db.getItem(line.itemId, false);
        // A product that can no longer be read keeps the price and total its line already has.
        if (item.isEmpty())
            continue;
        line.unitPrice = CustomerPricing::effectiveUnitPrice(item, wholesale, customerId);
        line.lineTotal = line.unitPrice * line.qty;
    }
    // The product picked but not yet added is priced again too, because onAddLine takes
    // m_currentPrice as it stands.
    if (!m_currentItem.isEmpty())
        m_currentPrice = CustomerPricing::effectiveUnitPrice(m_currentItem, wholesale, customerId);
}

// Going back to the walk-in entry leaves the name and phone as typed, but still reprices the
// lines. The order matters: prices change first, then the table and the totals are drawn from
// them.
void SalesDocumentWidget::onCustomerPicked(int index)
{
    if (index > 0 && comboCustomer) {
        const QString id = comboCustomer->itemData(index).toString();
        if (!id.isEmpty()) {
            const QVariantMap customer = DatabaseManager::instance().getCustomer(id);
            editCustName->setText(customer.value(QStringLiteral("name")).toString());
            editCustPhone->setText(customer.value(QStringLiteral("phone")).toString());
        }
    }
    applyCustomerPriceToCurrentLines();
    refreshLinesTable();
    recalculateTotals();
}

// ---- Product search -------------------------------------------------------------------------

void SalesDocumentWidget::onItemSearchTyped(const QString& text)
{
    // Fewer than two characters cancel the search still waiting on the timer and empty the popup,
    // so rows of the earlier text do not linger.
    if (text.trimmed().size() < 2) {
        itemSearchTimer->stop();
        itemResults->hide();
        itemResults->setRowCount(0);
        return;
    }
    // Starting a running timer begins its interval again, so fast typing leads to one search after
    // the last key and not one for each key.
    itemSearchTimer->start();
}

void SalesDocumentWidget::onItemSearchEnter()
{
    // The search runs at once here, so the one still pending from typing is dropped.
    itemSearchTimer->stop();
    onSearchItem();
    // A single result is added without being selected first. With several, the current row is
    // taken, and if no row is current the popup just stays open for the user to choose.
    if (itemResults->rowCount() == 1) {
        onItemActivated(0, 0);
        onAddLine();
    } else if (itemResults->currentRow() >= 0) {
        onItemActivated(itemResults->currentRow(), 0);
        onAddLine();
    }
}

// Picks the row now but adds it on the next pass of the event loop. onAddLine may open a modal
// dialog, and this way the event that led here has finished by then.
void SalesDocumentWidget::pickAndAdd(int row)
{
    onItemActivated(row, 0);
    if (m_currentItem.isEmpty())
        return;
    QTimer::singleShot(0, this, [this] {
        // Tested a second time because the selection may have been used up or cleared between the
        // pick and this call.
        if (!m_currentItem.isEmpty())
            onAddLine();
    });
}

void SalesDocumentWidget::onSearchItem()
{
    searchAndShowItems(itemSearch->text().trimmed());
}

void SalesDocumentWidget::searchAndShowItems(const QString& query)
{
    const QList<QVariantMap> items = SalesDocKit::findProducts(itemResults, query);
    if (items.isEmpty()) {
        // Row -1 stands for "no exact match", the same value exactRow keeps further down when no
        // SKU equals the query.
        SalesDocKit::offerResults(itemSearchBox(), -1);
        return;
    }
    auto& db = DatabaseManager::instance();
    // The customer decides retail or wholesale once for the whole result, and their own
    // prices of the listed products are read in one go.
    const bool wholesale = currentCustomerIsWholesale();
    const QString customerId = pickedCustomerId(comboCustomer);
    QList<int> resultIds;
    for (const QVariantMap& item : items)
        resultIds.append(item.value(QStringLiteral("id")).toInt());
    QHash<int, double> ownPrices;
    if (!customerId.isEmpty())
        ownPrices = db.getCustomerProductPrice(customerId, resultIds);
    // What open orders hold of the listed products, read in one go for the stock tooltips.
    const QHash<int, double> reservedStock = ReservedStock::reservedByItem(resultIds);
    const bool tracking = db.isSerialTrackingEnabled();
    const bool costShown = SalesDocKit::costShown();
    int exactRow = -1;
    for (const QVariantMap& item : items) {
        // A product without an is_active value also reads as 0 and is left out.
        if (item.value(QStringLiteral("is_active")).toInt() == 0)
            continue;
        const int id = item.value(QStringLiteral("id")).toInt();
        // The price is looked up with contains() and not by testing for zero: an own price of 0 is
        // handed on as a real price, while a product missing from the hash gets nullopt and falls
        // back to wholesale or retail.
        const double price = CustomerPricing::unitPrice(
            item, wholesale, ownPrices.contains(id) ? std::optional<double>(ownPrices.value(id)) : std::nullopt);
        const QString name = item.value(QStringLiteral("name")).toString();
        // The returned row is used from here on, since skipped inactive products make the position
        // in the list differ from the row in the table.
        const int row = SalesDocKit::addResultRow(
            itemResults, item,
            costShown ? LanguageManager::currentText(QStringLiteral("%1\nPurchase: %2"))
                            .arg(name, UiStyle::money(item.value(QStringLiteral("purchase_price")).toDouble()))
                      : name,
            price, tracking);
        // A service gets no stock tool tip. For other products a missing entry in reservedStock
        // means nothing is booked and shows as 0.
        if (item.value(QStringLiteral("item_type")).toString() != QLatin1String("Service")) {
            const QString unit = item.value(QStringLiteral("unit_short")).toString();
            const double rate = item.value(QStringLiteral("conversion_rate")).toDouble();
            const QString secondary = item.value(QStringLiteral("secondary_unit_short")).toString();
            itemResults->item(row, 2)->setToolTip(plainToolTip(
                QStringLiteral("Actual Stock: %1\nReserved / Booked: %2")
                    .arg(UiStyle::stockQty(item.value(QStringLiteral("stock")).toDouble(), unit, rate, secondary),
                         UiStyle::stockQty(reservedStock.value(id, 0.0), unit, rate, secondary))));
        }
        // Remembers the first row whose SKU equals the whole query, ignoring case: "ab-10" matches
        // "AB-10" but not "AB-100". onSearchItem has already trimmed the query, so a stray space
        // does not spoil the match.
        if (exactRow < 0 && item.value(QStringLiteral("sku")).toString().compare(query, Qt::CaseInsensitive) == 0)
            exactRow = row;
    }
    SalesDocKit::offerResults(itemSearchBox(), exactRow);
}

void SalesDocumentWidget::positionItemResults()
{
    SalesDocKit::placeResultsBelow(itemResults, itemSearch, itemSearch ? itemSearch->parentWidget() : nullptr);
}

// Bundles the search box, the popup and the current selection for the shared kit. The three
// callbacks lead back to this class for searching, picking a row and adding the line, so the kit
// needs no knowledge of the form.
SalesDocKit::ItemSearch SalesDocumentWidget::itemSearchBox()
{
    return SalesDocKit::itemSearch(
        itemSearch, itemResults, itemSearch ? itemSearch->parentWidget() : nullptr, &m_currentItem, [this] { onSearchItem(); },
        [this](int row) { onItemActivated(row, 0); }, [this] { onAddLine(); });
}

void SalesDocumentWidget::onItemActivated(int row, int)
{
    if (row < 0)
        return;
    QTableWidgetItem* cell = itemResults->item(row, 0);
    if (!cell)
        return;
    // The row carries just the product id. The product is read again by that id, so the selection
    // holds the stored record and not what the search returned.
    const QVariantMap item = DatabaseManager::instance().getItem(cell->data(Qt::UserRole).toInt(), false);
    if (item.isEmpty())
        return;
    selectItem(item);
}

// Fixes the price for the customer chosen at this moment. If the customer changes before the line
// is added, applyCustomerPriceToCurrentLines brings m_currentPrice up to date.
void SalesDocumentWidget::selectItem(const QVariantMap& item)
{
    m_currentItem = item;
    m_currentPrice =
        CustomerPricing::effectiveUnitPrice(item, currentCustomerIsWholesale(), pickedCustomerId(comboCustomer));
    itemResults->hide();
    // With the text selected, the next typed or scanned code replaces the old query.
    itemSearch->selectAll();
}

QSet<QString> SalesDocumentWidget::usedSerials() const
{
    QSet<QString> used;
    for (const Line& line : m_lines) {
        // Serials are compared trimmed and in upper case, so "sn-7 " and "SN-7" count as the same
        // one. The serial dialog is given this set when another line is added.
        for (const QString& serial : line.serials)
            used.insert(serial.trimmed().toUpper());
    }
    return used;
}

// ---- Adding a line --------------------------------------------------------------------------

void SalesDocumentWidget::onAddLine()
{
    // A converted document is read-only: Enter in the search box or a click on a result
    // reaches here too, not only the (disabled) add button.
    if (m_currentItem.isEmpty() || m_editStatus == QLatin1String("Converted"))
        return;
    const QVariantMap item = m_currentItem;
    const int itemId = item.value(QStringLiteral("id")).toInt();
    const QString name = item.value(QStringLiteral("name")).toString();
    // Serials are asked for only when tracking is switched on in general and for this product.
    const bool tracked =
        DatabaseManager::instance().isSerialTrackingEnabled() && item.value(QStringLiteral("track_serial")).toInt() != 0;
    double qty = 1;
    QStringList serials;
    if (tracked) {
        SerialPickDialog dialog(itemId, name, usedSerials(), this);
        // Cancelling, or accepting without a serial, adds nothing and keeps the product selected,
        // so the user can try again.
        if (Dialogs::exec(&dialog) != QDialog::Accepted)
            return;
        serials = dialog.selectedSerials();
        if (serials.isEmpty())
            return;
        // One unit per serial: three serials make a quantity of 3.
        qty = serials.size();
    }

    // Starts from the base unit at rate 1, which is what stays for a tracked product and for one
    // without a usable secondary unit.
    int unitId = item.value(QStringLiteral("unit_id")).toInt();
    double rate = 1;
    QString unitShort = item.value(QStringLiteral("unit_short")).toString();
    const int secondaryUnitId = item.value(QStringLiteral("secondary_unit_id")).toInt();
    const double secondaryRate = item.value(QStringLiteral("conversion_rate")).toDouble();
    if (!tracked && secondaryUnitId > 0 && secondaryRate > 0) {
        UnitQtyDialog dialog(item, QStringLiteral("Select Sales Unit"), 3, this);
        dialog.setMinimumWidth(430);
        if (Dialogs::exec(&dialog) != QDialog::Accepted)
            return;
        unitId = dialog.unitId();
        rate = dialog.rate() > 0 ? dialog.rate() : 1.0;
        unitShort = dialog.unitShort();
        // The dialog's quantity is in the chosen unit and is turned into base units here: 30
        // pieces at 12 to a box become 2.5.
        qty = dialog.quantity() / rate;
    }

    Line line;
    line.itemId = itemId;
    line.name = name;
    line.sku = item.value(QStringLiteral("sku")).toString();
    line.saleUnitId = unitId;
    line.conversionRate = rate;
    line.saleUnitShort = unitShort;
    line.qty = qty;
    // The bonus is typed in the same sale unit as the quantity, so 6 pieces are held as 0.5 box. A
    // hidden bonus field counts as no bonus, whatever value it still holds.
    line.bonusQty = spinBonus && !spinBonus->isHidden() ? spinBonus->value() / qMax(0.000001, rate) : 0;
    line.unitPrice = m_currentPrice;
    line.lineTotal = line.unitPrice * line.qty;
    line.trackSerial = tracked;
    line.serials = serials;

    bool merged = false;
    for (Line& existing : m_lines) {
        // Adding joins an existing line only if product, unit, tracking and price all agree. The
        // same product in another unit, or at a price edited by hand, gets its own line, since one
        // row can show just one unit and one price.
        if (existing.trackSerial != tracked || existing.itemId != itemId || existing.saleUnitId != unitId
            || !qFuzzyCompare(existing.unitPrice, line.unitPrice))
            continue;
        existing.qty += line.qty;
        existing.bonusQty += line.bonusQty;
        for (const QString& serial : std::as_const(serials)) {
            // A serial already listed in another letter case is not listed twice.
            if (!existing.serials.contains(serial, Qt::CaseInsensitive))
                existing.serials.append(serial);
        }
        existing.lineTotal = existing.unitPrice * existing.qty;
        merged = true;
        break;
    }
    if (!merged)
        m_lines.append(line);

    // With the selection gone, another Enter or a queued add stops at the check at the top until a
    // product is picked again.
    m_currentItem.clear();
    m_currentPrice = 0;
    if (spinBonus)
        spinBonus->setValue(0);
    refreshLinesTable();
    recalculateTotals();
}

// ---- Lines table ----------------------------------------------------------------------------

void SalesDocumentWidget::refreshLinesTable()
{
    if (!linesTable)
        return;
    // Dropping the rows first discards the old cell widgets. The handlers connected below remember
    // their row number, so whatever adds, removes or reorders lines in m_lines must rebuild the
    // table afterwards.
    linesTable->setRowCount(0);
    linesTable->setRowCount(int(m_lines.size()));
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines.at(i);
        const double rate = rateOf(line);
        const double shownBonus = line.bonusQty * rate;
        // Converting to base units and back leaves tiny remainders, so a bonus counts from just
        // above zero.
        const bool hasBonus = shownBonus > 0.0000001;
        const QString unitSuffix = line.saleUnitShort.isEmpty() ? QString() : QStringLiteral(" ") + line.saleUnitShort;

        // The tool tip text is collected raw because plainToolTip escapes it at the end. The
        // label's HTML is escaped piece by piece, since it carries markup of its own.
        QString tip = line.name;
        QString html = QStringLiteral("<b style='color:#111827'>%1</b>").arg(line.name.toHtmlEscaped());
        // The unit is named only when it differs from the base unit, which shows as a rate other
        // than 1.
        if (!line.saleUnitShort.isEmpty() && line.conversionRate > 0 && qAbs(line.conversionRate - 1) > 0.000001)
            html += QStringLiteral("<br><span style='color:#64748b; font-size:11px'>Unit: %1</span>")
                        .arg(line.saleUnitShort.toHtmlEscaped());
        if (hasBonus) {
            tip += QStringLiteral("\nBonus: %1%2").arg(UiStyle::qty(shownBonus), unitSuffix);
            html += QStringLiteral("<br><span style='color:#7c3aed; font-size:11px'>Bonus: %1%2</span>")
                        .arg(UiStyle::qty(shownBonus), unitSuffix.toHtmlEscaped());
        }
        if (!line.serials.isEmpty()) {
            tip += QStringLiteral("\nSerial: ") + line.serials.join(QStringLiteral(", "));
            html += QStringLiteral("<br><span style='color:#64748b; font-size:11px'>SN: %1</span>")
                        .arg(line.serials.join(QStringLiteral(", ")).toHtmlEscaped());
        }
        auto* nameItem = new QTableWidgetItem;
        nameItem->setToolTip(plainToolTip(tip));
        linesTable->setItem(i, 0, nameItem);
        auto* nameLabel = new QLabel(html);
        nameLabel->setObjectName(QStringLiteral("lineName"));
        nameLabel->setTextFormat(Qt::RichText);
        nameLabel->setContentsMargins(8, 0, 8, 0);
        nameLabel->setStyleSheet(QStringLiteral("QLabel { background:transparent; border:none; font-size:12px; }"));
        // Lets the mouse through to the table item underneath, which is the one that carries the
        // tool tip.
        nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        linesTable->setCellWidget(i, 0, nameLabel);

        auto* price = new UiStyle::ZeroAwareDoubleSpinBox;
        price->setObjectName(QStringLiteral("linePrice"));
        price->setRange(0, 1000000000);
        price->setDecimals(2);
        UiStyle::applyMoneySpin(price);
        SalesDocKit::styleCellSpin(price, 104);
        // The spin box rounds what it shows, not what the line holds: 100 a box at 12 pieces shows
        // 8.33, and the line keeps 100 until the price is edited.
        price->setValue(line.unitPrice / rate);
        linesTable->setCellWidget(i, 1, centredInCell(price));

        auto* qtyGroup = new QWidget;
        auto* qtyRow = new QHBoxLayout(qtyGroup);
        qtyRow->setContentsMargins(0, 0, 0, 0);
        qtyRow->setSpacing(3);
        QPushButton* minus = SalesDocKit::stepButton(QStringLiteral("−"));
        minus->setObjectName(QStringLiteral("lineMinus"));
        auto* qty = new UiStyle::ZeroAwareDoubleSpinBox;
        qty->setObjectName(QStringLiteral("lineQty"));
        // The smallest quantity is above zero, so a line is taken off with its delete button and
        // not by counting down.
        qty->setRange(0.01, 100000);
        // Set before the value, because a spin box rounds a new value to its current decimals: at
        // the default two, 2.125 would be cut.
        qty->setDecimals(line.trackSerial ? 0 : 3);
        SalesDocKit::styleCellSpin(qty, 56);
        qty->setValue(line.qty * rate);
        QPushButton* plus = SalesDocKit::stepButton(QStringLiteral("+"));
        plus->setObjectName(QStringLiteral("linePlus"));
        qtyRow->addStretch();
        qtyRow->addWidget(minus);
        qtyRow->addWidget(qty);
        qtyRow->addWidget(plus);
        qtyRow->addStretch();
        if (line.trackSerial) {
            // A serial line's quantity follows its serials.
            qty->setEnabled(false);
            minus->setEnabled(false);
            plus->setEnabled(false);
        }
        linesTable->setCellWidget(i, 2, qtyGroup);

        auto* totalItem = new QTableWidgetItem(UiStyle::money(line.lineTotal));
        QFont bold = totalItem->font();
        bold.setBold(true);
        totalItem->setFont(bold);
        totalItem->setTextAlignment(Qt::AlignCenter);
        linesTable->setItem(i, 3, totalItem);

        QPushButton* remove = SalesDocKit::deleteIconButton();
        remove->setObjectName(QStringLiteral("lineDelete"));
        linesTable->setCellWidget(i, 4, centredInCell(remove));

        // Connected after the values are set, so building the table changes nothing.
        connect(price, &QDoubleSpinBox::valueChanged, this, [this, i](double v) { editLinePrice(i, v); });
        connect(qty, &QDoubleSpinBox::valueChanged, this, [this, i](double v) { editLineQty(i, v); });
        // The step buttons go through the spin box, so its valueChanged signal brings editLineQty
        // into play. One step down from 0.5 stops at 0.01.
        connect(minus, &QPushButton::clicked, qty, [qty] { qty->setValue(qMax(0.01, qty->value() - 1)); });
        connect(plus, &QPushButton::clicked, qty, [qty] { qty->setValue(qty->value() + 1); });
        connect(remove, &QPushButton::clicked, this, [this, i] {
            // A click can still come from a button whose row has since gone.
            if (i >= m_lines.size())
                return;
            m_lines.removeAt(i);
            // The table lets go of its cell widgets with deleteLater, so this button may go too.
            refreshLinesTable();
            recalculateTotals();
        });

        // Bonus and serials need the taller row; a unit line alone fits the normal height.
        linesTable->setRowHeight(i, hasBonus || !line.serials.isEmpty() ? 68 : SalesDocKit::kRowH);
    }
}

// Takes the price per sale unit as shown and stores it per base unit: 8.50 a piece at 12 to a box
// is held as 102, and 2 boxes total 204. Just the total cell is rewritten, since rebuilding the
// table would discard the spin box the user is typing in.
void SalesDocumentWidget::editLinePrice(int row, double shownPrice)
{
    if (row < 0 || row >= m_lines.size())
        return;
    Line& line = m_lines[row];
    line.unitPrice = shownPrice * rateOf(line);
    line.lineTotal = line.qty * line.unitPrice;
    if (QTableWidgetItem* total = linesTable->item(row, 3))
        total->setText(UiStyle::money(line.lineTotal));
    recalculateTotals();
}

// The counterpart for the quantity: 30 pieces at 12 to a box are held as 2.5 boxes, which at 120
// total 300. The price stays as it is.
void SalesDocumentWidget::editLineQty(int row, double shownQty)
{
    if (row < 0 || row >= m_lines.size())
        return;
    Line& line = m_lines[row];
    // The quantity of a serial line must stay equal to its number of serials.
    if (line.trackSerial)
        return;
    line.qty = shownQty / rateOf(line);
    line.lineTotal = line.qty * line.unitPrice;
    if (QTableWidgetItem* total = linesTable->item(row, 3))
        total->setText(UiStyle::money(line.lineTotal));
    recalculateTotals();
}

// ---- Totals ---------------------------------------------------------------------------------

void SalesDocumentWidget::onDiscountChanged()
{
    recalculateTotals();
}

void SalesDocumentWidget::recalculateTotals()
{
    double subtotal = 0;
    for (const Line& line : std::as_const(m_lines))
        subtotal += line.lineTotal;
    const double discount = spinDiscount ? spinDiscount->value() : 0;
    // A discount above the subtotal brings the total to zero, not below. buildHeader works out the
    // saved total by the same rule, so the two must change together.
    const double total = qMax(0.0, subtotal - discount);
    SalesDocKit::showSummaryTotals(lblSubtotal, lblTotal, subtotal, total);
    if (!lblAdvanceDue)
        return;
    const double advance = spinAdvance ? spinAdvance->value() : 0;
    // The advance is used up to the total, and the rest is credit. With a total of 450, an advance
    // of 600 leaves 0 due and 150 credit, while an advance of 100 leaves 350 due and no credit.
    const double applied = qMin(advance, total);
    const double due = qMax(0.0, total - applied);
    const double credit = qMax(0.0, advance - total);
    // A credit below a cent is rounding noise and is not mentioned.
    if (credit > 0.009)
        lblAdvanceDue->setText(LanguageManager::currentText(QStringLiteral("Due at invoice: %1  |  Customer credit after invoice: %2"))
                                   .arg(UiStyle::money(due), UiStyle::money(credit)));
    else
        lblAdvanceDue->setText(LanguageManager::currentText(QStringLiteral("Due at invoice after advance: %1")).arg(UiStyle::money(due)));
}
