// The invoice form's lines: adding the picked product (serials, variants, units, models,
// stock checks) and the editable lines table.

#include "pages/sales/saleswidget.h"
#include "ui/languagemanager.h"
#include "pages/sales/saleswidget_form_p.h"
#include "pages/sales/serialpickdialog.h"
#include "pages/shared/itempickdialogs.h"
#include "pages/sales/salesstyle.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/stockshortage.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

// The size and colour picker is shared with the point-of-sale screen and lives with the
// shared dialogs; a build without it refuses variant products plainly.
#include "pages/shared/variantpickdialog.h"

using namespace SalesForm;
using namespace SalesStyle;

namespace {

// The stock texts in the language this machine shows.
QString invoiceStockRefusalText()
{
    // The pattern itself is looked up for translation, before the names and figures go in.
    // StockShortage::refusal takes the translated pattern as its last argument and fills it there.
    return LanguageManager::currentText(QString::fromLatin1(StockShortage::kRefusalPattern));
}

QString invoiceStockOfferText()
{
    return LanguageManager::currentText(QString::fromLatin1(StockShortage::kOfferPattern));
}

// Compared with an item's item_type. Lines of this type skip the stock checks when they are added,
// when their quantity changes and when their bonus changes.
const QString kService = QStringLiteral("Service");

// Sums what the form's lines take of one item, in base units. A variantId below 1 or a modelId of
// 0 switches that filter off, so passing 0 for both counts every line of the item whatever its
// size, colour or model.
double heldOnForm(const QList<SalesWidget::Line>& lines, int itemId, int variantId, int modelId)
{
    double held = 0;
    for (const SalesWidget::Line& l : lines) {
        if (l.itemId != itemId)
            continue;
        if (variantId >= 1 && l.variantId != variantId)
            continue;
        if (modelId > 0 && l.modelId != modelId)
            continue;
        // Bonus units are not charged but do leave stock, so they count as held. A line of 5 with
        // a bonus of 1 holds 6.
        held += l.qty + l.bonusQty;
    }
    return held;
}

} // namespace

// Runs the serial picker for one item and returns true only when it was accepted with at least one
// serial. On false, out is left untouched. The caller still has to put the serials on a line,
// because m_lines is only read here.
bool SalesWidget::pickSerialsForLine(int itemId, const QString& name, int excludeRow, const QStringList& preselected,
                                     int requiredCount, QStringList* out)
{
    // Serials already on other lines of the same item go to the dialog in upper case, so any
    // comparison against this set has to use upper case too. The row being edited is left out,
    // otherwise its own serials would count as taken. An excludeRow of -1 matches no row, which
    // suits a new line.
    QSet<QString> used;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (i == excludeRow || m_lines.at(i).itemId != itemId)
            continue;
        for (const QString& s : m_lines.at(i).serials)
            used.insert(s.toUpper());
    }
    SerialPickDialog dlg(itemId, name, used, this, originalSerialsFor(itemId), preselected, requiredCount);
    if (Dialogs::exec(&dlg) != QDialog::Accepted || dlg.selectedSerials().isEmpty())
        return false;
    if (out)
        *out = dlg.selectedSerials();
    return true;
}

// Decides how the picked product's quantity is asked for, then hands over to addLineFromItem. The
// order matters: serial tracking comes first, then variants, then a second unit, and a plain
// product takes the quantity box as it stands. The first branch that applies ends the method, so a
// serial-tracked product never reaches the variant or unit dialogs.
void SalesWidget::onAddLine()
{
    if (m_currentItem.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Select item"), QStringLiteral("Search and select a product first."));
        itemSearch->setFocus();
        return;
    }
    DatabaseManager& db = DatabaseManager::instance();
    const int itemId = m_currentItem.value(QStringLiteral("id")).toInt();
    const QString name = m_currentItem.value(QStringLiteral("name")).toString();

    if (db.isSerialTrackingEnabled() && m_currentItem.value(QStringLiteral("track_serial")).toInt() != 0) {
        QStringList picked;
        // Unit 0 and quantity 0 are placeholders: addLineFromItem turns the unit into the item's
        // own unit_id and takes the quantity from the number of serials.
        if (pickSerialsForLine(itemId, name, -1, QStringList(), 0, &picked))
            addLineFromItem(m_currentItem, picked, 0, 1.0, 0.0);
        return;
    }

    // Either source is enough: the variant service's answer or the flag carried in the picked
    // record.
    if (Variant::VariantService::instance().itemHasVariants(itemId)
        || m_currentItem.value(QStringLiteral("has_variants")).toInt() != 0) {
        VariantPickDialog dlg(itemId, name, spinQty ? spinQty->value() : 1.0, true, this, false);
        dlg.setConfirmText(QStringLiteral("Add to Sale"));
        if (Dialogs::exec(&dlg) != QDialog::Accepted)
            return;
        const QList<VariantPickDialog::Pick> picks = dlg.selections();
        if (picks.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Variant"),
                             QStringLiteral("No size/colour selected. Create the Size × Colour matrix on the product first."));
            return;
        }
        // Both copies are taken before the loop because a successful addLineFromItem clears
        // m_currentItem and sets the price box to 0. Without them the second pick would have no
        // product and no fallback price.
        const QVariantMap record = m_currentItem;
        const double price = spinPrice->value();
        for (const VariantPickDialog::Pick& pick : picks) {
            QVariantMap copy = record;
            copy.insert(QStringLiteral("_variant_id"), pick.variantId);
            copy.insert(QStringLiteral("_variant_size"), pick.size);
            copy.insert(QStringLiteral("_variant_color"), pick.color);
            const double variantPrice = pick.variant.value(QStringLiteral("sale_price")).toDouble();
            // addLineFromItem reads the price from this box, so each pick has to load its own
            // before the call. A variant without a sale price above 0 uses the price the box held
            // when the loop began.
            spinPrice->setValue(variantPrice > 0 ? variantPrice : price);
            spinQty->setValue(pick.qty);
            // A pick that is refused for stock does not stop the loop. The remaining picks are
            // still tried, each with its own price and quantity.
            addLineFromItem(copy, QStringList(), copy.value(QStringLiteral("unit_id")).toInt(), 1.0, pick.qty);
        }
        return;
    }

    const int baseUnitId = m_currentItem.value(QStringLiteral("unit_id")).toInt();
    const int secondaryUnitId = m_currentItem.value(QStringLiteral("secondary_unit_id")).toInt();
    const double configuredRate = m_currentItem.value(QStringLiteral("conversion_rate")).toDouble();
    // Both a second unit and a positive rate are needed before the unit dialog is offered. The
    // quantity it returns is in the chosen unit, and the rate it returns converts that quantity to
    // base units.
    if (secondaryUnitId > 0 && configuredRate > 0) {
        UnitQtyDialog dlg(m_currentItem, QStringLiteral("Select Sales Unit"), 3, this);
        dlg.setMinimumWidth(430);
        if (Dialogs::exec(&dlg) != QDialog::Accepted)
            return;
        addLineFromItem(m_currentItem, QStringList(), dlg.unitId(), dlg.rate(), dlg.quantity());
        return;
    }
    addLineFromItem(m_currentItem, QStringList(), baseUnitId, 1.0, spinQty->value());
}

// Checks one product against stock, then merges it into a matching line or appends a new one.
// saleQty is in the sale unit and conversionRate is the number of sale units in one base unit;
// lines store base quantities. Each refusal or cancelled dialog returns before m_lines changes and
// leaves the picked product in place, so the user can correct it and try again.
void SalesWidget::addLineFromItem(const QVariantMap& item, const QStringList& serials, int saleUnitId,
                                  double conversionRate, double saleQty)
{
    DatabaseManager& db = DatabaseManager::instance();
    const int itemId = item.value(QStringLiteral("id")).toInt();
    const QString itemName = item.value(QStringLiteral("name")).toString();
    int modelId = 0;
    QString modelName;
    double modelStock = 0, modelSalePrice = 0, modelWholesalePrice = 0, modelPurchasePrice = 0;
    // Base quantity per model, bonus included, that the stored sale being edited already holds. It
    // stays empty for a new sale.
    QHash<int, double> origModelQty;
    if (!m_editSaleId.isEmpty()) {
        for (const QVariantMap& sl : db.getSaleLines(m_editSaleId)) {
            const int mid = sl.value(QStringLiteral("model_id")).toInt();
            if (sl.value(QStringLiteral("item_id")).toInt() == itemId && mid > 0)
                origModelQty[mid] += sl.value(QStringLiteral("qty")).toDouble()
                    + qMax(0.0, sl.value(QStringLiteral("bonus_qty")).toDouble());
        }
    }

    if (db.itemHasModels(itemId)) {
        // What the invoice holds of each model, less what the stored sale being edited
        // gives back.
        QHash<int, double> reserved;
        for (const Line& l : std::as_const(m_lines)) {
            if (l.itemId == itemId && l.modelId > 0)
                reserved[l.modelId] += l.qty + l.bonusQty;
        }
        // If the stored sale has 2 of a model and the form still shows those 2, the reserved
        // figure is 2 - 2 = 0. It can go below zero when the form now holds fewer than the stored
        // sale.
        for (auto it = origModelQty.cbegin(); it != origModelQty.cend(); ++it)
            reserved[it.key()] -= it.value();
        ModelPickDialog dlg(itemName, db.getItemModels(itemId), reserved, this);
        if (Dialogs::exec(&dlg) != QDialog::Accepted)
            return;
        const QVariantMap m = dlg.chosenModel();
        if (m.isEmpty())
            return;
        modelId = m.value(QStringLiteral("model_id")).toInt();
        modelName = m.value(QStringLiteral("name")).toString();
        // The stored sale's share is added back, so 3 in stock and 2 on the edited sale allow 5.
        // The form's own lines are subtracted later, in the model stock check.
        modelStock = origModelQty.value(modelId, 0.0) + m.value(QStringLiteral("stock")).toDouble();
        modelSalePrice = m.value(QStringLiteral("sale_price")).toDouble();
        modelWholesalePrice = m.value(QStringLiteral("wholesale_price")).toDouble();
        modelPurchasePrice = m.value(QStringLiteral("purchase_price")).toDouble();
    }

    // For a model the price box is only the fallback. A wholesale customer gets the model's
    // wholesale price if it is above 0, anyone else its sale price if that is above 0; a wholesale
    // customer also gets the sale price when no wholesale price is set.
    double linePrice = spinPrice->value();
    if (modelId > 0) {
        const CustomerContext ctx = customerContext(comboCustomer);
        if (ctx.wholesale && modelWholesalePrice > 0)
            linePrice = modelWholesalePrice;
        else if (modelSalePrice > 0)
            linePrice = modelSalePrice;
    }
    const bool track = db.isSerialTrackingEnabled() && item.value(QStringLiteral("track_serial")).toInt() != 0;
    // Written as a negated comparison so that a NaN rate is replaced as well as zero and negative
    // ones. The rate is a divisor just below.
    if (!(conversionRate > 0))
        conversionRate = 1.0;
    if (saleUnitId < 1)
        saleUnitId = item.value(QStringLiteral("unit_id")).toInt();
    // For a tracked product the serials are the quantity, whatever was passed in. For the rest, a
    // quantity that is not positive falls back to the quantity box.
    if (track)
        saleQty = serials.size();
    else if (!(saleQty > 0))
        saleQty = spinQty->value();
    // With 10 strips to a box, a sale of 25 strips is 25 / 10 = 2.5 boxes. Stock, reserved
    // quantities and Line::qty are all compared in that base unit.
    double qty = saleQty / conversionRate;
    if (saleQty <= 0 || qty <= 0) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Quantity must be greater than 0."));
        return;
    }
    const int thisVariantId = item.value(QStringLiteral("_variant_id")).toInt();

    if (item.value(QStringLiteral("item_type")).toString() != kService) {
        // For a variant this counts only lines of the same variant, to match the variant's own
        // stock figure used below. Otherwise it counts all lines of the item.
        const double reserved = heldOnForm(m_lines, itemId, thisVariantId, 0);
        if (modelId > 0) {
            double reservedModel = 0;
            for (const Line& l : std::as_const(m_lines)) {
                if (l.itemId == itemId && l.modelId == modelId)
                    reservedModel += l.qty + l.bonusQty;
            }
            // The tolerance keeps a quantity that differs from the remaining stock only by
            // floating-point rounding from being refused. This check is on top of the item-wide
            // one that follows, and both have to pass.
            if (qty - kStockEps > modelStock - reservedModel) {
                Dialogs::warning(this, QStringLiteral("Stock"), QStringLiteral("Not enough stock for model %1.").arg(modelName));
                return;
            }
        }
        const double stock = item.value(QStringLiteral("stock")).toDouble();
        double available = stock + originalQtyFor(itemId);
        if (thisVariantId > 0)
            available = Variant::VariantService::instance().variantStock(thisVariantId, 0);
        // With 10 available and 4 already on the form, 6 can still be added and 7 leads to the
        // refusal or the offer below.
        if (qty > available - reserved) {
            // The refusal names the line as it will read (with its size and colour), the
            // store and the figures in the unit it is sold in; a part left (a dose under one
            // unit) is offered as it is.
            QString lineName = itemName;
            const QString size = item.value(QStringLiteral("_variant_size")).toString();
            const QString colour = item.value(QStringLiteral("_variant_color")).toString();
            if (thisVariantId > 0 && !(size.isEmpty() && colour.isEmpty()))
                lineName = QStringLiteral("%1 (%2 / %3)").arg(itemName, size, colour);
            const QString unit = saleUnitId == item.value(QStringLiteral("secondary_unit_id")).toInt()
                ? item.value(QStringLiteral("secondary_unit_short")).toString()
                : item.value(QStringLiteral("unit_short")).toString();
            const QString store = BranchContext::instance().branchName();
            const double left = StockShortage::leftInUnit(available, reserved, conversionRate);
            // A tracked line cannot be cut down to what is left, because its quantity has to equal
            // the serials picked, so it is refused outright. The same goes for a remainder too
            // small to sell.
            if (track || left < 0.0005) {
                Dialogs::warning(this, QStringLiteral("Stock"),
                                 StockShortage::refusal(lineName, store, left, saleQty, unit, invoiceStockRefusalText()));
                return;
            }
            if (Dialogs::question(this, QStringLiteral("Stock"), StockShortage::offer(lineName, store, left, unit, invoiceStockOfferText()),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                != QMessageBox::Yes)
                return;
            // The offered amount is in the sale unit, so the base quantity has to be worked out
            // again. The expiry check below then tests the reduced quantity.
            saleQty = left;
            qty = left / conversionRate;
        }
        const double expiredQty = db.expiredBatchQty(itemId, -1);
        if (expiredQty > kStockEps) {
            // With 20 in stock, 5 of them expired and 3 already on the form, 20 - 3 - 5 = 12 can
            // still be sold. The message shows 0 when this comes out negative.
            const double sellable = stock + originalQtyFor(itemId) - reserved - expiredQty;
            if (qty - kStockEps > sellable) {
                Dialogs::warning(this, QStringLiteral("Expired Product"),
                                 QStringLiteral("%1 has %2 expired unit(s) that cannot be sold.\nSellable (non-expired) stock: %3")
                                     .arg(itemName, QString::number(expiredQty, 'f', 2),
                                          QString::number(qMax(0.0, sellable), 'f', 2)));
                return;
            }
        }
    }

    const QString unitShort = saleUnitId == item.value(QStringLiteral("secondary_unit_id")).toInt()
        ? item.value(QStringLiteral("secondary_unit_short")).toString()
        : item.value(QStringLiteral("unit_short")).toString();
    // A product joins an existing line only when item, unit, variant and model all match. The same
    // product sold by the box and by the strip therefore stays on two lines, each with its own
    // rate and price.
    int target = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& l = m_lines.at(i);
        if (l.itemId == itemId && l.saleUnitId == saleUnitId && l.variantId == thisVariantId && l.modelId == modelId) {
            target = i;
            break;
        }
    }
    if (target >= 0) {
        Line& l = m_lines[target];
        l.qty += qty;
        for (const QString& s : serials) {
            bool held = false;
            // Serials are compared without regard to case, as in pickSerialsForLine, so the same
            // serial is not listed twice on a line.
            for (const QString& have : std::as_const(l.serials))
                held = held || have.compare(s, Qt::CaseInsensitive) == 0;
            if (!held)
                l.serials.append(s);
        }
        // The latest price applies to the whole merged line: 2 at 50 plus 1 at 45 becomes 3 at 45,
        // or 135 before discount. The discount and bonus already on the line are kept.
        l.unitPrice = linePrice;
        l.conversionRate = conversionRate;
        l.saleUnitShort = unitShort;
        l.lineTotal = l.qty * l.unitPrice * (1 - l.discountPct / 100.0);
    } else {
        Line l;
        l.itemId = itemId;
        l.saleUnitId = saleUnitId;
        l.conversionRate = conversionRate;
        l.saleUnitShort = unitShort;
        l.name = itemName;
        l.sku = item.value(QStringLiteral("sku")).toString();
        l.qty = qty;
        l.unitPrice = linePrice;
        l.lineTotal = qty * linePrice;
        // A model's own purchase price wins when it is above 0; otherwise the item's is used.
        l.purchasePrice = modelId > 0 && modelPurchasePrice > 0 ? modelPurchasePrice
                                                                 : item.value(QStringLiteral("purchase_price")).toDouble();
        l.serials = serials;
        l.warrantyId = item.value(QStringLiteral("warranty_id")).toInt();
        l.warrantyLabel = item.value(QStringLiteral("warranty_name")).toString();
        l.trackSerial = track;
        l.variantId = thisVariantId;
        l.variantSize = item.value(QStringLiteral("_variant_size")).toString();
        l.variantColor = item.value(QStringLiteral("_variant_color")).toString();
        l.modelId = modelId;
        l.modelName = modelName;
        if (modelId > 0)
            l.name += QStringLiteral(" (%1)").arg(modelName);
        // Goes after the model, so a line with both reads as "Shirt (Slim) (L / Red)". Later stock
        // messages for the line use this full name.
        if (l.variantId >= 1 && (!l.variantSize.isEmpty() || !l.variantColor.isEmpty()))
            l.name += QStringLiteral(" (%1 / %2)").arg(l.variantSize, l.variantColor);
        m_lines.append(l);
    }
    refreshLinesTable();
    recalculateTotals();

    // onAddLine passes m_currentItem by reference for products without variants, so this also
    // empties the item parameter. Nothing below may read item.
    m_currentItem.clear();
    selectedItemLabel->setText(QStringLiteral("No item selected"));
    lblPurchase->clear();
    lblStock->clear();
    lblWarranty->clear();
    spinQty->setValue(1);
    spinQty->setEnabled(true);
    spinPrice->setValue(0);
    btnAddLine->setEnabled(false);
    itemSearch->clear();
    itemSearch->setFocus();
}

// ---- Lines table ----------------------------------------------------------------------------

void SalesWidget::refreshLinesTable()
{
    // Rebuilds every row from m_lines, which holds the real values; the widgets are only editors
    // for it. Each row's handlers capture its index, so any change in the number or order of lines
    // has to be followed by a rebuild.
    if (!linesTable)
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const bool grocery = UiStyle::groceryBusinessMode();
    // One read of the switch per rebuild, not per row.
    const bool bonusOn = db.isBonusEnabled();
    // The column numbers are fixed across this code: 0 name, 1 price, 2 discount, 3 quantity, 4
    // total, 5 delete, 6 bonus. updateLineTotal and commitLineEdits rely on them as well.
    linesTable->setColumnHidden(6, !bonusOn);
    linesTable->setRowCount(int(m_lines.size()));
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& L = m_lines.at(i);
        const QString serialText = L.serials.join(QStringLiteral(", "));
        const double displayBonus = L.conversionRate * L.bonusQty;
        const bool showBonus = displayBonus > 1e-7;
        const bool showSerials = !serialText.isEmpty();
        const QString unitSuffix = L.saleUnitShort.isEmpty() ? QString() : QStringLiteral(" ") + L.saleUnitShort;

        QString tip = L.name;
        // The label shows rich text, so names, units and serials are escaped; a name containing
        // "<" would otherwise be read as markup. The tooltip is built separately without tags.
        QString html = QStringLiteral("<b style='color:#111827'>%1</b>").arg(L.name.toHtmlEscaped());
        if (showBonus) {
            tip += QStringLiteral("\nBonus: %1%2").arg(UiStyle::qty(displayBonus), unitSuffix);
            html += QStringLiteral("<br><span style='color:#7c3aed; font-size:11px'>Bonus: %1%2</span>")
                        .arg(UiStyle::qty(displayBonus), unitSuffix.toHtmlEscaped());
        }
        if (showSerials) {
            tip += QStringLiteral("\nSerial: ") + serialText;
            html += QStringLiteral("<br><span style='color:#64748b; font-size:11px'>SN: %1</span>").arg(serialText.toHtmlEscaped());
        }
        auto* nameItem = new QTableWidgetItem;
        nameItem->setToolTip(tip);
        linesTable->setItem(i, 0, nameItem);
        auto* nameLabel = new QLabel(html);
        nameLabel->setTextFormat(Qt::RichText);
        nameLabel->setContentsMargins(8, 0, 8, 0);
        nameLabel->setStyleSheet(QStringLiteral("background:transparent; border:none; font-size:12px;"));
        // Lets the mouse reach the table beneath, so a click on the name acts on the row and the
        // tooltip set on the table item is the one shown.
        nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        linesTable->setCellWidget(i, 0, nameLabel);
        linesTable->setRowHeight(i, showBonus || showSerials ? 56 : 44);

        // Centres an editor in its cell. The cell widget is then the holder and not the editor,
        // which is why lineEditor searches the cell's children by object name.
        auto wrap = [](QWidget* w) {
            auto* holder = new QWidget;
            auto* h = new QHBoxLayout(holder);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(w, 0, Qt::AlignCenter);
            return holder;
        };

        auto* price = new UiStyle::ZeroAwareDoubleSpinBox;
        price->setObjectName(QStringLiteral("linePrice"));
        price->setRange(0, 1000000000);
        price->setDecimals(2);
        UiStyle::applyMoneySpin(price);
        styleCellSpin(price, 104);
        // Line::unitPrice is per base unit while the box shows the price per sale unit: 100 a box
        // at 10 strips shows 10. The value is set before the handler is connected, so building a
        // row does not write back to the line.
        price->setValue(L.unitPrice / L.conversionRate);
        linesTable->setCellWidget(i, 1, wrap(price));

        auto* discount = new UiStyle::ZeroAwareDoubleSpinBox;
        discount->setObjectName(QStringLiteral("lineDiscount"));
        discount->setRange(0, 100);
        discount->setDecimals(2);
        discount->setSuffix(QStringLiteral(" %"));
        styleCellSpin(discount, 76);
        discount->setValue(L.discountPct);
        linesTable->setCellWidget(i, 2, wrap(discount));

        auto* qtyGroup = new QWidget;
        auto* qtyRow = new QHBoxLayout(qtyGroup);
        qtyRow->setContentsMargins(0, 0, 0, 0);
        qtyRow->setSpacing(2);
        QPushButton* minus = stepButton(QStringLiteral("−"));
        auto* qty = new UiStyle::ZeroAwareDoubleSpinBox;
        // These object names are the keys lineEditor searches for. Renaming one here without
        // changing its callers makes the lookup return null, and commitLineEdits then skips that
        // editor without a message.
        qty->setObjectName(QStringLiteral("lineQty"));
        qty->setRange(grocery ? 0.001 : 0.01, 100000);
        qty->setDecimals(L.trackSerial ? 0 : 3);
        qty->setSingleStep(grocery ? 0.001 : 1);
        styleCellSpin(qty, 62);
        qty->setValue(L.conversionRate * L.qty);
        // A tracked quantity can only change through the serial picker, so the box is read-only
        // and shows whole numbers.
        qty->setReadOnly(L.trackSerial);
        auto* unitLabel = new QLabel(L.saleUnitShort);
        unitLabel->setTextFormat(Qt::PlainText);
        unitLabel->setStyleSheet(QStringLiteral("font-size:11px; color:#64748b; background:transparent;"));
        QPushButton* plus = stepButton(QStringLiteral("+"));
        qtyRow->addStretch();
        qtyRow->addWidget(minus);
        qtyRow->addWidget(qty);
        qtyRow->addWidget(unitLabel);
        qtyRow->addWidget(plus);
        QPushButton* snBtn = nullptr;
        if (L.trackSerial) {
            snBtn = new QPushButton(QStringLiteral("SN"));
            snBtn->setObjectName(QStringLiteral("lineSerials"));
            snBtn->setToolTip(QStringLiteral("Change / add serials"));
            snBtn->setCursor(Qt::PointingHandCursor);
            snBtn->setFixedSize(28, 28);
            snBtn->setStyleSheet(QStringLiteral("QPushButton { background:#ECFDF5; color:#047857; border:1px solid #A7F3D0; "
                                                "border-radius:6px; font-size:10px; font-weight:700; padding:0; }"
                                                "QPushButton:hover { background:#D1FAE5; }"));
            qtyRow->addWidget(snBtn);
        }
        qtyRow->addStretch();
        linesTable->setCellWidget(i, 3, qtyGroup);

        auto* totalItem = new QTableWidgetItem(UiStyle::money(L.lineTotal));
        QFont bold = totalItem->font();
        bold.setBold(true);
        totalItem->setFont(bold);
        totalItem->setTextAlignment(Qt::AlignCenter);
        linesTable->setItem(i, 4, totalItem);

        UiStyle::ZeroAwareDoubleSpinBox* bq = nullptr;
        if (bonusOn) {
            bq = new UiStyle::ZeroAwareDoubleSpinBox;
            bq->setObjectName(QStringLiteral("lineBonus"));
            bq->setRange(0, 100000);
            bq->setDecimals(grocery ? 3 : 2);
            bq->setSingleStep(grocery ? 0.001 : 1);
            styleCellSpin(bq, 80);
            bq->setValue(L.conversionRate * L.bonusQty);
            bq->setToolTip(LanguageManager::currentText(QStringLiteral("Bonus Qty — not charged, taken from stock")));
            linesTable->setCellWidget(i, 6, wrap(bq));
        } else {
            // Rows are reused between rebuilds, so a bonus box left from when the switch was on
            // has to be taken out.
            linesTable->removeCellWidget(i, 6);
        }

        QPushButton* del = deleteIconButton();
        linesTable->setCellWidget(i, 5, wrap(del));

        // Row handlers: each holds the row index of this build and checks it still exists.
        connect(price, &QDoubleSpinBox::valueChanged, this, [this, i](double v) {
            if (i < 0 || i >= m_lines.size())
                return;
            // The inverse of the division used for display: 12 typed per strip at 10 strips to a
            // box is stored as 120 a box.
            m_lines[i].unitPrice = m_lines[i].conversionRate * v;
            updateLineTotal(i);
        });
        connect(discount, &QDoubleSpinBox::valueChanged, this, [this, i](double v) {
            if (i < 0 || i >= m_lines.size())
                return;
            m_lines[i].discountPct = v;
            updateLineTotal(i);
        });
        connect(qty, &QDoubleSpinBox::valueChanged, this, [this, i, qty](double v) {
            // A box being cleared reads as its smallest quantity; nothing is taken from it
            // until a quantity is typed.
            if (qty->cleanText().isEmpty())
                return;
            // The result can be ignored here, because a refusal shows its own message and puts the
            // old quantity back in the box.
            applyLineQuantity(i, v);
        });
        connect(qty, &QDoubleSpinBox::editingFinished, this, [this, i, qty] {
            // Left empty or unreadable: the box shows the line's quantity again.
            if (i >= 0 && i < m_lines.size() && !m_lines.at(i).trackSerial) {
                const double held = m_lines.at(i).conversionRate * m_lines.at(i).qty;
                if (std::fabs(qty->value() - held) > kStockEps) {
                    // Blocked because this only restores what the line already has. Otherwise the
                    // change would run through applyLineQuantity again.
                    const QSignalBlocker block(qty);
                    qty->setValue(held);
                }
            }
        });

        // Reopens the picker for a tracked line with its present serials preselected. A delta of
        // -1, +1 or 0 comes from the minus, plus and SN buttons. The line changes only after the
        // picker is accepted and the stock check passes.
        auto changeSerials = [this, i](int delta) {
            if (i < 0 || i >= m_lines.size() || !m_lines.at(i).trackSerial)
                return;
            // A copy, since the picker runs its own event loop and a reference into m_lines might
            // not outlast it. The row index is checked again after the dialog for the same reason.
            const Line cur = m_lines.at(i);
            // A line with 3 serials asks for 2, 4 or 3, depending on the button, and never for
            // fewer than 1.
            const int required = qMax(1, int(cur.serials.size()) + delta);
            if (delta == 0 && cur.serials.isEmpty())
                return;
            QStringList picked;
            if (!pickSerialsForLine(cur.itemId, cur.name, i, cur.serials, required, &picked))
                return;
            if (i >= m_lines.size())
                return;
            double other = 0;
            for (int j = 0; j < m_lines.size(); ++j) {
                if (j != i && m_lines.at(j).itemId == cur.itemId)
                    other += m_lines.at(j).qty;
            }
            const double stock = DatabaseManager::instance().getItem(cur.itemId, false).value(QStringLiteral("stock")).toDouble();
            if (picked.size() + other > originalQtyFor(cur.itemId) + stock + kStockEps) {
                Dialogs::warning(this, QStringLiteral("Stock"), QStringLiteral("Not enough stock available."));
                return;
            }
            Line& line = m_lines[i];
            line.serials = picked;
            // The serial count is in sale units and is converted to the base unit like any other
            // quantity. The small floor prevents a division by zero.
            line.qty = picked.size() / qMax(1e-6, line.conversionRate);
            line.lineTotal = line.qty * line.unitPrice * (1 - line.discountPct / 100.0);
            // Put off until the click handler has returned, because the rebuild replaces the very
            // button and box whose signal is being handled.
            QTimer::singleShot(0, this, [this] {
                refreshLinesTable();
                recalculateTotals();
            });
        };
        // The quantity box is the connection's context object, so the connection ends with the box
        // and the captured pointer cannot be used after it is gone.
        connect(minus, &QPushButton::clicked, qty, [this, i, qty, changeSerials] {
            if (i < 0 || i >= m_lines.size())
                return;
            if (m_lines.at(i).trackSerial) {
                if (m_lines.at(i).serials.size() > 1)
                    changeSerials(-1);
                else
                    Dialogs::information(this, QStringLiteral("Quantity"),
                                         QStringLiteral("Minimum quantity is 1. Use the delete button to remove the product."));
                return;
            }
            // Only the box is changed here. Its valueChanged handler does the stock check and
            // updates the line, so the step buttons and typing follow the same path.
            qty->setValue(qty->value() - 1);
        });
        connect(plus, &QPushButton::clicked, qty, [this, i, qty, changeSerials] {
            if (i < 0 || i >= m_lines.size())
                return;
            if (m_lines.at(i).trackSerial) {
                changeSerials(+1);
                return;
            }
            qty->setValue(qMin(100000.0, qty->value() + 1));
        });
        if (snBtn)
            connect(snBtn, &QPushButton::clicked, this, [changeSerials] { changeSerials(0); });
        connect(del, &QPushButton::clicked, this, [this, i] {
            if (i < 0 || i >= m_lines.size())
                return;
            m_lines.removeAt(i);
            // The rows below the deleted one move up, while their handlers still hold the old
            // indexes. The rebuild gives each row handlers with its new index.
            refreshLinesTable();
            recalculateTotals();
        });
        if (bq) {
            connect(bq, &QDoubleSpinBox::editingFinished, this, [this, i, bq] {
                if (i < 0 || i >= m_lines.size())
                    return;
                applyLineBonus(i, bq->value());
                // Rebuilds so that the bonus under the name and a bonus cut down to stock are
                // shown, and waits for the signal to finish because the rebuild replaces this box.
                // Totals are not recalculated, as a bonus is not charged.
                QTimer::singleShot(0, this, [this] { refreshLinesTable(); });
            });
        }
    }
}

// Recomputes one row's total in place, without a rebuild, so the box being typed in keeps its
// focus. The row must be valid, since it is not checked here. For example, 3 at 50 with 10 % off
// gives 3 * 50 * 0.9 = 135.
void SalesWidget::updateLineTotal(int row)
{
    Line& line = m_lines[row];
    line.lineTotal = line.qty * line.unitPrice * (1 - line.discountPct / 100.0);
    if (QTableWidgetItem* cell = linesTable->item(row, 4))
        cell->setText(UiStyle::money(line.lineTotal));
    recalculateTotals();
}

// Takes a quantity in the sale unit, checks it against the item's stock and stores it on the line.
// It returns false only when stock refuses it, in which case the line is unchanged. A missing row
// or a tracked line returns true with nothing done, so commitLineEdits does not stop on them.
bool SalesWidget::applyLineQuantity(int row, double saleQty)
{
    if (row < 0 || row >= m_lines.size())
        return true;
    Line& line = m_lines[row];
    if (line.trackSerial)
        return true;
    const double newBaseQty = saleQty / line.conversionRate;
    const QVariantMap product = DatabaseManager::instance().getItem(line.itemId, false);
    if (product.value(QStringLiteral("item_type")).toString() != kService) {
        // heldOnForm includes this line too, so its present quantity and bonus are taken off
        // again. What remains is what the other lines of the item hold.
        const double otherReserved = heldOnForm(m_lines, line.itemId, 0, 0) - line.qty - line.bonusQty;
        if (line.bonusQty + newBaseQty + otherReserved
            > product.value(QStringLiteral("stock")).toDouble() + originalQtyFor(line.itemId) + kStockEps) {
            if (QDoubleSpinBox* box = lineEditor(row, QStringLiteral("lineQty"))) {
                // The old quantity goes back before the message opens, and with signals blocked.
                // An unblocked setValue would call this method again from inside itself.
                const QSignalBlocker block(box);
                box->setValue(line.conversionRate * line.qty);
            }
            const double stock = product.value(QStringLiteral("stock")).toDouble() + originalQtyFor(line.itemId);
            Dialogs::warning(this, QStringLiteral("Stock"),
                             StockShortage::refusal(line.name, BranchContext::instance().branchName(),
                                                    StockShortage::leftInUnit(stock, otherReserved + line.bonusQty,
                                                                              line.conversionRate),
                                                    saleQty, line.saleUnitShort, invoiceStockRefusalText()));
            return false;
        }
    }
    line.qty = newBaseQty;
    updateLineTotal(row);
    return true;
}

// Stores a bonus given in the sale unit. Unlike applyLineQuantity it does not refuse: a bonus
// above what is left is cut down after a warning. The row must be valid, and the caller refreshes
// the table to show the stored value.
void SalesWidget::applyLineBonus(int row, double saleBonus)
{
    Line& line = m_lines[row];
    const double rate = line.conversionRate > 0 ? line.conversionRate : 1.0;
    double newBonus = saleBonus / rate;
    const QVariantMap product = DatabaseManager::instance().getItem(line.itemId, false);
    if (product.value(QStringLiteral("item_type")).toString() != kService) {
        const double others = heldOnForm(m_lines, line.itemId, 0, 0) - line.qty - line.bonusQty;
        // With 10 in stock, 2 on other lines and 5 charged on this one, 3 are left for the bonus;
        // asking for 4 warns and stores 3.
        const double avail =
            product.value(QStringLiteral("stock")).toDouble() + originalQtyFor(line.itemId) - others - line.qty;
        if (newBonus > avail + kStockEps) {
            Dialogs::warning(this, QStringLiteral("Stock"), QStringLiteral("Not enough stock available (including bonus qty)."));
            newBonus = qMax(0.0, avail);
        }
    }
    line.bonusQty = newBonus;
}

// Finds a row's editor by object name in whichever cell holds it, or returns null, as for the
// bonus box when bonuses are off. The search starts at column 1 because column 0 holds only the
// name label.
QDoubleSpinBox* SalesWidget::lineEditor(int row, const QString& name) const
{
    for (int column = 1; column < linesTable->columnCount(); ++column) {
        if (QWidget* cell = linesTable->cellWidget(row, column)) {
            if (auto* box = cell->findChild<QDoubleSpinBox*>(name))
                return box;
        }
    }
    return nullptr;
}

// Brings values still sitting in the editors into m_lines and returns false when a quantity is
// unusable or refused for stock. It stops at the first such row, and rows before it keep what they
// have already taken. A bonus that is too large does not fail; it is reduced by applyLineBonus.
bool SalesWidget::commitLineEdits()
{
    if (!linesTable)
        return true;
    bool bonusChanged = false;
    for (int i = 0; i < m_lines.size() && i < linesTable->rowCount(); ++i) {
        const double rate = m_lines.at(i).conversionRate;
        QDoubleSpinBox* qty = lineEditor(i, QStringLiteral("lineQty"));
        if (qty && !m_lines.at(i).trackSerial) {
            // validate takes its text by reference and may alter it, so it gets a local copy.
            QString typed = qty->text();
            int pos = 0;
            if (qty->cleanText().isEmpty() || qty->validate(typed, pos) != QValidator::Acceptable) {
                {
                    // The block covers only the reset, so the line's own quantity returns to the
                    // box without going through the stock check. Signals are on again before the
                    // warning opens.
                    const QSignalBlocker block(qty);
                    qty->setValue(rate * m_lines.at(i).qty);
                }
                Dialogs::warning(this, QStringLiteral("Quantity"),
                                 QStringLiteral("Type a quantity above 0 for %1.").arg(m_lines.at(i).name));
                return false;
            }
            // A quantity the line has not taken yet goes through the box's own check, which
            // refuses it with its stock message and puts the line's quantity back.
            if (std::fabs(qty->value() - rate * m_lines.at(i).qty) > kStockEps && !applyLineQuantity(i, qty->value()))
                return false;
        }
        // interpretText makes each box read its typed text. If that changes the value,
        // valueChanged fires and the row's own handler updates the line and its total.
        for (const QString& name : {QStringLiteral("linePrice"), QStringLiteral("lineDiscount")}) {
            if (QDoubleSpinBox* box = lineEditor(i, name))
                box->interpretText();
        }
        QDoubleSpinBox* bonus = lineEditor(i, QStringLiteral("lineBonus"));
        if (bonus && !linesTable->isColumnHidden(6)) {
            bonus->interpretText();
            const double wanted = bonus->value() / (rate > 0 ? rate : 1.0);
            // Compared in base units, so an unchanged bonus is not applied again and does not
            // cause a stock warning or a rebuild.
            if (std::fabs(wanted - m_lines.at(i).bonusQty) > kStockEps) {
                applyLineBonus(i, bonus->value());
                bonusChanged = true;
            }
        }
    }
    // The rebuild waits until all rows are done, since it replaces the editors the loop is
    // reading. It makes the boxes show any bonus that was cut down.
    if (bonusChanged)
        refreshLinesTable();
    return true;
}
