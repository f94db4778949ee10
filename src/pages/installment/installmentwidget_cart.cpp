// The contract form's cart: adding a product (merged per product and sale unit, checked
// against the stock in base units), the table with its price, discount and quantity cells,
// removing lines, and the totals that everything after it reads.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>

namespace {

// Quantities are compared in base units, where a secondary unit's share is a fraction.
constexpr double kInstCartQtyEps = 0.000001;

// Object names of the three cell editors. onCartQtyEdited uses the quantity name to find the spin
// box inside its host widget when it has to put the old figure back.
const QString kInstCartPrice = QStringLiteral("cartPrice");
const QString kInstCartDiscount = QStringLiteral("cartDiscount");
const QString kInstCartQty = QStringLiteral("cartQty");

// How many sale units make one base unit. A line without a rate counts as 1, and the floor keeps
// the result above zero because callers divide by it. With a rate of 12, 6 sale units are 6 / 12 =
// 0.5 base units.
double instLineRate(const QVariantMap& line)
{
    const QVariant rate = line.value(QStringLiteral("conversion_rate"));
    return qMax(kInstCartQtyEps, rate.isValid() ? rate.toDouble() : 1.0);
}

// Services carry no stock, so both stock checks, on adding and on editing the quantity, are
// skipped for them.
bool instIsService(const QVariantMap& item)
{
    return item.value(QStringLiteral("item_type")).toString() == QLatin1String("Service");
}

// The base quantity of `itemId` on every line of the cart but `skipRow`.
double instReservedQty(const QList<QVariantMap>& lines, int itemId, int skipRow = -1)
{
    // A product can stand on several lines, one per sale unit, and all of them draw on the same
    // stock. The sum works across them because qty is kept in base units: 2 base units on one line
    // and 6 pieces at 12 per unit on another reserve 2.5.
    double reserved = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (i != skipRow && lines.at(i).value(QStringLiteral("item_id")).toInt() == itemId)
            reserved += lines.at(i).value(QStringLiteral("qty")).toDouble();
    }
    return reserved;
}

// A cell editor centred in a plain host, which becomes the cell's widget.
QWidget* instCartHost(QWidget* editor)
{
    auto* host = new QWidget;
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    // Adding the editor to the layout makes the host its parent. The host itself has no parent
    // until setCellWidget hands it to the table, which then owns both.
    row->addWidget(editor, 0, Qt::AlignCenter);
    return host;
}

UiStyle::ZeroAwareDoubleSpinBox* instCartSpin(const QString& name, double minimum, double maximum, int decimals,
                                              double value, int width)
{
    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox;
    spin->setObjectName(name);
    spin->setRange(minimum, maximum);
    spin->setDecimals(decimals);
    InstUi::styleCellSpin(spin, width);
    // A figure counts once it is entered (Enter, Tab, a step, leaving the cell), not at
    // every digit: "15" must not be stock-checked as "1" first.
    spin->setKeyboardTracking(false);
    // Set after the range and the decimals, because the spin box rounds and clamps on entry: at
    // Qt's default two decimals a quantity of 0.333 would already have become 0.33.
    spin->setValue(value);
    return spin;
}

} // namespace

// Adds a picked product to the cart, or merges it into the line with the same product and sale
// unit. All checks come before the first change, so a refused addition leaves the cart, the
// selection and the entry boxes as they were. Zero or negative rates, units and quantities mean
// "not given" and fall back to 1, the item's own unit and the quantity box.
void InstallmentWidget::addCartLine(const QVariantMap& item, const QStringList& serials, int saleUnitId,
                                    double conversionRate, double saleQty)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int itemId = item.value(QStringLiteral("id")).toInt();
    // Serials are counted only if tracking is on both for the program and for this product;
    // otherwise the quantity is what was entered.
    const bool tracked = dm.isSerialTrackingEnabled() && item.value(QStringLiteral("track_serial")).toInt() != 0;
    const double rate = conversionRate > 0 ? conversionRate : 1.0;
    const int unitId = saleUnitId >= 1 ? saleUnitId : item.value(QStringLiteral("unit_id")).toInt();
    // A serial already on the product's line is not sold twice: only the new ones count,
    // so a tracked line's quantity stays the number of its serials.
    QStringList fresh;
    for (const QString& serial : serials) {
        // The comparison ignores case and covers this same call as well as the cart, so "ab1" and
        // "AB1" passed together count as one unit. The product's lines in every sale unit are
        // searched, not just the one that will be merged into.
        bool known = fresh.contains(serial, Qt::CaseInsensitive);
        for (int i = 0; !known && i < cartLines.size(); ++i) {
            if (cartLines.at(i).value(QStringLiteral("item_id")).toInt() == itemId)
                known = cartLines.at(i).value(QStringLiteral("serials")).toStringList().contains(serial, Qt::CaseInsensitive);
        }
        if (!known)
            fresh << serial;
    }
    double entered = 0;
    // For a tracked product the quantity is the number of new serials, whatever the box says. If
    // all of them are in the cart already this is 0, and the check below refuses the addition.
    if (tracked)
        entered = fresh.size();
    else
        entered = saleQty > 0 ? saleQty : (productQtySpin ? productQtySpin->value() : 0.0);
    // From here on the quantity is in base units: 6 pieces at 12 per unit become 0.5, the figure
    // that is compared with the stock and stored on the line.
    const double baseQty = entered / rate;
    if (entered <= 0 || baseQty <= 0) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Quantity must be greater than 0."));
        return;
    }
    if (!instIsService(item)) {
        // What the cart already holds counts as taken. With a stock of 10 and 8 in the cart, 2
        // more pass and 3 are refused. The tolerance keeps a fraction such as 1/3, added up
        // several times, from being refused over a rounding error.
        const double available = item.value(QStringLiteral("stock")).toDouble() - instReservedQty(cartLines, itemId);
        if (baseQty - kInstCartQtyEps > available) {
            Dialogs::warning(this, QStringLiteral("Stock"), QStringLiteral("Not enough stock available."));
            return;
        }
    }
    const int secondaryId = item.value(QStringLiteral("secondary_unit_id")).toInt();
    const QString unitShort = unitId > 0 && unitId == secondaryId
        ? item.value(QStringLiteral("secondary_unit_short")).toString()
        : item.value(QStringLiteral("unit_short")).toString();
    // This is the price of one base unit, stored as it is. The table divides it by the rate for
    // display, so it must not be converted here.
    const double price = productPriceSpin ? productPriceSpin->value() : 0.0;

    int existing = -1;
    // Product and sale unit together identify a line. The same product sold by the piece and by
    // the box stays on two lines, each with its own rate and price.
    for (int i = 0; i < cartLines.size(); ++i) {
        const QVariantMap& line = cartLines.at(i);
        if (line.value(QStringLiteral("item_id")).toInt() == itemId
            && line.value(QStringLiteral("sale_unit_id")).toInt() == unitId) {
            existing = i;
            break;
        }
    }
    if (existing >= 0) {
        QVariantMap& line = cartLines[existing];
        // The quantity is added while the price and rate are replaced. The line's discount is left
        // alone, so a percentage given earlier also applies to the units added now.
        line.insert(QStringLiteral("qty"), line.value(QStringLiteral("qty")).toDouble() + baseQty);
        QStringList lineSerials = line.value(QStringLiteral("serials")).toStringList();
        lineSerials.append(fresh);
        line.insert(QStringLiteral("serials"), lineSerials);
        line.insert(QStringLiteral("serial_no"), lineSerials.join(QStringLiteral(", ")));
        // The whole line takes the price of the latest addition.
        line.insert(QStringLiteral("unit_price"), price);
        line.insert(QStringLiteral("conversion_rate"), rate);
        line.insert(QStringLiteral("sale_unit_short"), unitShort);
        // Must follow the changes to quantity, price and discount: the table and the cart total
        // read the stored line_total and do not work it out themselves.
        InstUi::recomputeLine(line);
    } else {
        QVariantMap line;
        line.insert(QStringLiteral("item_id"), itemId);
        line.insert(QStringLiteral("item_name"), item.value(QStringLiteral("name")).toString());
        line.insert(QStringLiteral("sku"), item.value(QStringLiteral("sku")));
        line.insert(QStringLiteral("sale_unit_id"), unitId);
        line.insert(QStringLiteral("conversion_rate"), rate);
        line.insert(QStringLiteral("sale_unit_short"), unitShort);
        line.insert(QStringLiteral("qty"), baseQty);
        line.insert(QStringLiteral("unit_price"), price);
        line.insert(QStringLiteral("purchase_price"), item.value(QStringLiteral("purchase_price")));
        line.insert(QStringLiteral("discount_pct"), 0.0);
        line.insert(QStringLiteral("serials"), fresh);
        line.insert(QStringLiteral("serial_no"), fresh.join(QStringLiteral(", ")));
        line.insert(QStringLiteral("warranty_id"), item.value(QStringLiteral("warranty_id")));
        line.insert(QStringLiteral("warranty_label"), item.value(QStringLiteral("warranty_name")));
        // Kept on the line, so the table locks the quantity according to how the product was
        // added, even if the tracking setting changes while the form is open.
        line.insert(QStringLiteral("track_serial"), tracked);
        InstUi::recomputeLine(line);
        cartLines.append(line);
    }

    refreshProductCart();
    // Cleared only after the last read of the item. The item arrives by reference, so if a caller
    // passes selectedProduct itself, clearing it any earlier would empty the item halfway through.
    selectedProduct.clear();
    if (productQtySpin) {
        productQtySpin->setEnabled(true);
        productQtySpin->setValue(1);
    }
    if (productPriceSpin)
        productPriceSpin->setValue(0);
    if (productSearchEdit) {
        productSearchEdit->clear();
        productSearchEdit->setFocus();
    }
}

void InstallmentWidget::onRemoveCartLine()
{
    // Without a table or a current row this is -1, and nothing is removed.
    const int row = productCartTable ? productCartTable->currentRow() : -1;
    if (row >= 0 && row < cartLines.size())
        removeCartLineAt(row);
}

void InstallmentWidget::removeCartLineAt(int row)
{
    if (row < 0 || row >= cartLines.size())
        return;
    cartLines.removeAt(row);
    // The table drops the old row widgets later, so the delete button that asked for this
    // is still there when its click returns.
    refreshProductCart();
}

// Rebuilds the whole table from cartLines, which is the real cart; the cells only show it. The
// handlers below carry a fixed row number, so any added or removed line needs this rebuild. After
// removing row 0, the editors of the old row 1 would otherwise still write to index 1, which is
// now another line or none.
void InstallmentWidget::refreshProductCart()
{
    if (!productCartTable)
        return;
    QTableWidget* table = productCartTable;
    // Going through zero rows drops the old items and cell widgets, so no editor survives with a
    // row number from the previous cart.
    table->setRowCount(0);
    table->setRowCount(int(cartLines.size()));
    for (int i = 0; i < cartLines.size(); ++i) {
        const QVariantMap& line = cartLines.at(i);
        const bool tracked = line.value(QStringLiteral("track_serial")).toBool();
        const double rate = instLineRate(line);
        table->setRowHeight(i, 44);

        const QString name = line.value(QStringLiteral("item_name")).toString();
        const QString serials = line.value(QStringLiteral("serials")).toStringList().join(QStringLiteral(", "));
        // The item under the label has no text, only the tooltip. Since the label lets mouse
        // events through, hovering over the name still reaches it.
        auto* nameItem = new QTableWidgetItem;
        nameItem->setToolTip(serials.isEmpty() ? name : name + QStringLiteral("\nSerial: ") + serials);
        table->setItem(i, 0, nameItem);
        // The label renders rich text, so the name and the serials are escaped; a name containing
        // "<" would otherwise be read as markup.
        QString html = QStringLiteral("<b style='color:#111827'>%1</b>").arg(name.toHtmlEscaped());
        if (!serials.isEmpty())
            html += QStringLiteral("<br><span style='color:#64748b; font-size:11px'>SN: %1</span>")
                        .arg(serials.toHtmlEscaped());
        auto* nameLabel = new QLabel(html);
        nameLabel->setTextFormat(Qt::RichText);
        nameLabel->setContentsMargins(8, 0, 8, 0);
        nameLabel->setStyleSheet(QStringLiteral("QLabel { background:transparent; border:none; font-size:12px; }"));
        // A click on the name selects the row, as a click on any other cell does.
        nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        table->setCellWidget(i, 0, nameLabel);

        // Shown per sale unit, stored per base unit: 1200 a unit at 12 pieces per unit appears as
        // 100. onCartPriceEdited multiplies it back.
        auto* price = instCartSpin(kInstCartPrice, 0, 1000000000, 2,
                                   line.value(QStringLiteral("unit_price")).toDouble() / rate, 104);
        UiStyle::applyMoneySpin(price);
        InstUi::groupMoney(price);
        table->setCellWidget(i, 1, instCartHost(price));

        auto* discount = instCartSpin(kInstCartDiscount, 0, 100, 2, line.value(QStringLiteral("discount_pct")).toDouble(), 76);
        discount->setSuffix(QStringLiteral(" %"));
        table->setCellWidget(i, 2, instCartHost(discount));

        // The stored base quantity goes back to sale units here: 0.5 at a rate of 12 shows as 6. A
        // tracked line shows whole numbers.
        auto* qty = instCartSpin(kInstCartQty, 0.01, 100000, tracked ? 0 : 3,
                                 line.value(QStringLiteral("qty")).toDouble() * rate, 62);
        QPushButton* minus = InstUi::stepButton(QStringLiteral("−"));
        minus->setObjectName(QStringLiteral("cartMinus"));
        QPushButton* plus = InstUi::stepButton(QStringLiteral("+"));
        plus->setObjectName(QStringLiteral("cartPlus"));
        // A tracked line's quantity must match its serials, so it cannot be typed or stepped. It
        // grows by adding serials and goes away with the line.
        for (QWidget* w : {static_cast<QWidget*>(qty), static_cast<QWidget*>(minus), static_cast<QWidget*>(plus)})
            w->setEnabled(!tracked);
        auto* unit = new QLabel(line.value(QStringLiteral("sale_unit_short")).toString());
        unit->setTextFormat(Qt::PlainText);
        unit->setStyleSheet(QStringLiteral("QLabel { color:#64748b; font-size:11px; background:transparent; }"));
        auto* qtyHost = new QWidget;
        auto* qtyRow = new QHBoxLayout(qtyHost);
        qtyRow->setContentsMargins(0, 0, 0, 0);
        qtyRow->setSpacing(2);
        qtyRow->addStretch(1);
        qtyRow->addWidget(minus);
        qtyRow->addWidget(qty);
        qtyRow->addWidget(unit);
        qtyRow->addWidget(plus);
        qtyRow->addStretch(1);
        table->setCellWidget(i, 3, qtyHost);

        auto* total = new QTableWidgetItem(UiStyle::money(line.value(QStringLiteral("line_total")).toDouble()));
        QFont bold = total->font();
        bold.setBold(true);
        total->setFont(bold);
        total->setTextAlignment(Qt::AlignCenter);
        table->setItem(i, 4, total);

        QPushButton* remove = InstUi::deleteIconButton();
        remove->setObjectName(QStringLiteral("cartDelete"));
        table->setCellWidget(i, 5, instCartHost(remove));

        // Only now, with every editor holding its value: filling the table fires nothing.
        connect(price, &QDoubleSpinBox::valueChanged, this, [this, i](double x) { onCartPriceEdited(i, x); });
        connect(discount, &QDoubleSpinBox::valueChanged, this, [this, i](double x) { onCartDiscountEdited(i, x); });
        connect(qty, &QDoubleSpinBox::valueChanged, this, [this, i](double x) { onCartQtyEdited(i, x); });
        // The step buttons only move the spin box, so a step takes the same path as a typed
        // figure, with its range and stock check. The spin box is the connection's context object,
        // so the handler cannot outlive it.
        connect(minus, &QPushButton::clicked, qty, [qty] { qty->setValue(qty->value() - 1); });
        connect(plus, &QPushButton::clicked, qty, [qty] { qty->setValue(qty->value() + 1); });
        connect(remove, &QPushButton::clicked, this, [this, i] { removeCartLineAt(i); });
    }
    // Called for an empty cart too, so that removing the last line brings the totals back to zero.
    recalculateCartTotal();
}

void InstallmentWidget::onCartPriceEdited(int row, double salePrice)
{
    if (row < 0 || row >= cartLines.size())
        return;
    QVariantMap& line = cartLines[row];
    const QVariant rate = line.value(QStringLiteral("conversion_rate"));
    // Back to the price of a base unit: 100 entered for a piece at 12 pieces per unit is stored as
    // 1200, which the cell again shows as 100.
    line.insert(QStringLiteral("unit_price"), salePrice * (rate.isValid() ? rate.toDouble() : 1.0));
    InstUi::recomputeLine(line);
    refreshCartRowTotal(row);
}

void InstallmentWidget::onCartDiscountEdited(int row, double percent)
{
    if (row < 0 || row >= cartLines.size())
        return;
    QVariantMap& line = cartLines[row];
    // A percentage is the same in either unit, so unlike the price and the quantity it is stored
    // without conversion.
    line.insert(QStringLiteral("discount_pct"), percent);
    InstUi::recomputeLine(line);
    refreshCartRowTotal(row);
}

// Accepts a new quantity only if the stock covers it together with the product's other lines. On
// refusal the line is not touched, the cell returns to the stored figure, and the refusal is
// counted for commitCartEditors.
void InstallmentWidget::onCartQtyEdited(int row, double saleQty)
{
    if (row < 0 || row >= cartLines.size())
        return;
    const double rate = instLineRate(cartLines.at(row));
    const double baseQty = saleQty / rate;
    const int itemId = cartLines.at(row).value(QStringLiteral("item_id")).toInt();
    // The stock as it is now: another till may have sold some since the line was added.
    const QVariantMap fresh = DatabaseManager::instance().getItem(itemId, false);
    // This row is left out because the new figure replaces its old one. With a stock of 10 and 4
    // on another line, 7 here makes 11 and is refused, while 6 passes.
    const double others = instReservedQty(cartLines, itemId, row);
    if (!instIsService(fresh) && baseQty + others > fresh.value(QStringLiteral("stock")).toDouble() + kInstCartQtyEps) {
        if (QWidget* host = productCartTable ? productCartTable->cellWidget(row, 3) : nullptr) {
            if (auto* spin = host->findChild<QDoubleSpinBox*>(kInstCartQty)) {
                // Signals are blocked while the old figure is put back; otherwise setValue would
                // call this handler again from within itself.
                const QSignalBlocker quiet(spin);
                spin->setValue(cartLines.at(row).value(QStringLiteral("qty")).toDouble() * rate);
            }
        }
        ++m_cartRefusals;
        Dialogs::warning(this, QStringLiteral("Stock"), QStringLiteral("Not enough stock available in the base unit."));
        return;
    }
    QVariantMap& line = cartLines[row];
    line.insert(QStringLiteral("qty"), baseQty);
    InstUi::recomputeLine(line);
    refreshCartRowTotal(row);
}

// Rewrites only the total cell and leaves the row's widgets alone. It runs inside a spin box's own
// signal, and a full rebuild here would drop the editor the user is working in.
void InstallmentWidget::refreshCartRowTotal(int row)
{
    if (productCartTable && row < cartLines.size()) {
        if (QTableWidgetItem* total = productCartTable->item(row, 4))
            total->setText(UiStyle::money(cartLines.at(row).value(QStringLiteral("line_total")).toDouble()));
    }
    recalculateCartTotal();
}

// Makes the cells hand over text that was typed but not yet entered, and returns false if the
// stock check refused any of it. A caller that saves must stop on false, because the cart then
// holds the old quantity and not the one the user typed. Without a table there is nothing pending,
// so the answer is true.
bool InstallmentWidget::commitCartEditors()
{
    if (!productCartTable)
        return true;
    // The terms' own boxes follow every keystroke; the cart's cells wait for Enter or for
    // the focus to leave, so a save reads what they show only after this.
    const int refusedBefore = m_cartRefusals;
    for (int row = 0; row < productCartTable->rowCount(); ++row) {
        for (int column : {1, 2, 3}) {
            QWidget* host = productCartTable->cellWidget(row, column);
            if (!host)
                continue;
            for (QDoubleSpinBox* spin : host->findChildren<QDoubleSpinBox*>()) {
                // interpretText emits valueChanged only if the typed text gives a different value,
                // and the edit handlers run before it returns. The cart and the refusal count are
                // therefore up to date when the loop ends. Locked quantities of tracked lines are
                // skipped.
                if (spin->isEnabled())
                    spin->interpretText();
            }
        }
    }
    return m_cartRefusals == refusedBefore;
}

// Adds up the stored line totals and passes the sum on to the rest of the form. Each widget is
// tested first, so the sum can be taken even when part of the form does not exist.
void InstallmentWidget::recalculateCartTotal()
{
    double total = 0;
    for (const QVariantMap& line : std::as_const(cartLines))
        total += line.value(QStringLiteral("line_total")).toDouble();
    total = qMax(0.0, total);
    if (saleTotalSpin)
        saleTotalSpin->setValue(total);
    if (cartSubtotalLabel)
        cartSubtotalLabel->setText(QStringLiteral("Total Amount:  %1").arg(UiStyle::money(total)));
    // Counts cart lines, not units: one product with a quantity of 5 is one item.
    if (lblItemsCount)
        lblItemsCount->setText(QStringLiteral("Total Items: %1").arg(cartLines.size()));
    if (lblSaleTotal)
        lblSaleTotal->setText(total > 0 ? UiStyle::money(total) : UiStyle::moneyOrZero(0, -1));
    // The down payment cannot exceed the sale. Lowering the maximum also lowers a larger value
    // already entered: with 5000 in the box, a total that falls to 3000 leaves 3000.
    if (downPaymentSpin)
        downPaymentSpin->setMaximum(total);
    // Comes last, when the sale total and the down payment limit already match the new cart.
    onEmiInputsChanged();
}
