// The cart: adding products with their stock checks, the cart table and its row editors.
#include "pages/pos/poswidget.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/stockshortage.h"
#include "pages/pos/posstyles.h"
#include "pharmacy/pharmacystockengine.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The stock texts in the language this machine shows.
QString posStockRefusalText()
{
    return LanguageManager::currentText(QString::fromLatin1(StockShortage::kRefusalPattern));
}

QString posStockOfferText()
{
    return LanguageManager::currentText(QString::fromLatin1(StockShortage::kOfferPattern));
}

// Serves two purposes: slack when sums of fractional quantities are compared with stock, and the
// floor for a conversion rate used as a divisor, so a rate of 0 never divides by zero.
constexpr double kTolerance = 0.000001;

bool truthy(const QVariant& v)
{
    // Whatever QVariant converts to true counts: a non-zero number, or text other than empty, "0"
    // and "false". A missing key gives an invalid value, which reads as false.
    return v.toBool() || v.toInt() == 1;
}

// Brings a line's quantity to base units, the unit in which stock is compared, so lines of one
// item sold in different units can be added up. With 10 strips to the box, a line of 5 strips
// counts as 0.5 box.
double baseQty(const PosWidget::CartLine& line)
{
    return line.qty / std::max(kTolerance, line.conversionRate);
}

// The number a cashier typed into a row editor: blanks trimmed, "," dropped.
double typedNumber(const QString& text, bool* ok)
{
    // Commas are taken as thousands separators, so "1,250.5" reads as 1250.5. Empty or non-numeric
    // text sets ok to false and returns 0, so callers have to look at ok before using the value.
    QString t = text.trimmed();
    t.remove(QLatin1Char(','));
    return t.toDouble(ok);
}

// A line's total as the totals show money: the currency's decimals, thousands grouped.
QString lineTotalText(double total)
{
    return UiStyle::moneyGrouped(total);
}

const char kStepCss[] = "QPushButton { background: #eef2f7; color: #334155; border: none; border-radius: 6px;  "
                        "font-size: 15px; font-weight: 700; }QPushButton:hover { background: #dbeafe; "
                        "}QPushButton:disabled { background: #f1f5f9; color: #cbd5e1; }";

} // namespace

// Prices the item for the current customer, checks model stock, total stock and expired stock in
// that order, then merges into a matching line or appends a new one. Each refusal returns before
// m_cart gets the addition. `qty` is in the line's unit, while the stock figures and prices are
// per base unit.
void PosWidget::addToCart(const QVariantMap& item, const QStringList& serials, int unitId, double conversionRate,
                          const QString& unitShort, double qty)
{
    // The table is rebuilt below: what is typed into its rows goes in first.
    commitCartEdits();
    DatabaseManager& db = DatabaseManager::instance();
    const int itemId = item.value(QStringLiteral("id")).toInt();
    // A model choice arrives through the m_pending members. It is copied here and its id and name
    // are cleared at once, before any check can return, so the next product added does not inherit
    // the model. The stock and price figures may stay behind, because they are used only with a
    // model id above 0.
    const int modelId = m_pendingModelId;
    const QString modelName = m_pendingModelName;
    const double modelStock = m_pendingModelStock;
    const double modelSale = m_pendingModelSale;
    const double modelWholesale = m_pendingModelWholesale;
    m_pendingModelId = 0;
    m_pendingModelName.clear();

    // Both the shop's setting and the item's own flag must be on. With the setting off, a flagged
    // item is sold by quantity like the others and goes through the stock checks below.
    const bool trackSerial = db.isSerialTrackingEnabled() && truthy(item.value(QStringLiteral("track_serial")));

    const QString cid = currentCustomerId();
    // A walk-in sale has an empty customer id and is therefore never priced as wholesale.
    const bool wholesale = !cid.isEmpty() && PosStyles::isWholesaleCustomerType(db.posCustomerType(cid));
    // The customer's own price is read once: it sets the price and keeps a model's price off.
    std::optional<double> own;
    if (!cid.isEmpty()) {
        const double ownPrice = db.getCustomerProductPrice(cid, itemId);
        // A negative result means that the customer has no price of their own for the item. Zero
        // is a real price and is kept.
        if (ownPrice >= 0)
            own = ownPrice;
    }
    double price = CustomerPricing::unitPrice(item, wholesale, own);
    // A model's price replaces the item's only if the customer has no price of their own and the
    // model's figure for that kind of customer is above 0. A wholesale customer buying a model
    // with a wholesale price of 0 therefore pays the item's price, not the model's retail one.
    if (modelId >= 1 && !own) {
        if (wholesale && modelWholesale > 0)
            price = modelWholesale;
        else if (!wholesale && modelSale > 0)
            price = modelSale;
    }

    const QString itemName = item.value(QStringLiteral("name")).toString();
    const QString name = modelId >= 1 ? QStringLiteral("%1 (%2)").arg(itemName, modelName) : itemName;
    const QString cat = item.value(QStringLiteral("category_name")).toString();

    if (modelId > 0 && !trackSerial) {
        // Lines of the same model already in the cart count against the model's stock. With 3 in
        // stock and 2 in the cart, adding 2 makes 4 and is refused outright; the smaller remainder
        // is offered only by the item check further down.
        double reservedModel = 0.0;
        for (const CartLine& l : std::as_const(m_cart))
            if (l.itemId == itemId && l.modelId == modelId)
                reservedModel += baseQty(l);
        if (qty / std::max(kTolerance, conversionRate) + reservedModel > modelStock + kTolerance) {
            Dialogs::warning(this, QStringLiteral("Stock"), QStringLiteral("Not enough stock for model %1.").arg(modelName));
            return;
        }
    }

    // Services hold no stock, and serial-tracked items are counted by their serial numbers, so
    // both skip the stock and expiry checks.
    if (!trackSerial && item.value(QStringLiteral("item_type")).toString() != QLatin1String("Service")) {
        // A rate of 0 or less is treated as one line unit per base unit. The corrected rate is
        // also the one a new line stores below.
        if (conversionRate <= 0)
            conversionRate = 1.0;
        // Every line of the item counts here, whatever its unit, model or batch, because they all
        // draw on the same stock.
        double reservedBaseQty = 0.0;
        for (const CartLine& l : std::as_const(m_cart))
            if (l.itemId == itemId)
                reservedBaseQty += baseQty(l);
        // With 10 strips to the box, a stock of 2 boxes and 1.5 boxes in the cart, asking for 8
        // strips requests 0.8 box. The sum of 2.3 exceeds 2, so the remainder is offered instead.
        double requestedBaseQty = qty / conversionRate;
        const double stock = item.value(QStringLiteral("stock")).toDouble();
        if (requestedBaseQty <= 0 || reservedBaseQty + requestedBaseQty > stock + kTolerance) {
            // A dose under the quantity asked (0.335 of a bottle) is offered as it is; with
            // nothing left the refusal says what the store holds.
            const QString unit = unitShort.isEmpty() ? item.value(QStringLiteral("unit_short")).toString() : unitShort;
            const QString store = BranchContext::instance().branchName();
            const double left = StockShortage::leftInUnit(stock, reservedBaseQty, conversionRate);
            // `left` is in the line's unit. Under half of 0.001, the finest step the cart's
            // quantity editor takes, there is nothing worth offering, and the sale of the item is
            // refused.
            if (requestedBaseQty <= 0 || left < 0.0005) {
                Dialogs::warning(this, QStringLiteral("Stock"),
                                 StockShortage::refusal(name, store, left, std::max(0.0, qty), unit, posStockRefusalText()));
                return;
            }
            if (Dialogs::question(this, QStringLiteral("Stock"), StockShortage::offer(name, store, left, unit, posStockOfferText()),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
                != QMessageBox::Yes)
                return;
            // Both figures have to change together: the line stores `qty`, while the expiry check
            // below works with the base quantity. In the example of 8 strips asked and 5 left,
            // they become 5 and 0.5.
            qty = left;
            requestedBaseQty = left / conversionRate;
        }
        // Expired batches are still part of the stock figure, so passing the check above is not
        // enough. With a stock of 10, 4 of them expired and 3 in the cart, 3 can be sold: a
        // request for 4 fits the stock but is refused here. An accepted offer goes through this
        // check too.
        const double expiredQty = db.expiredBatchQty(itemId, -1);
        if (expiredQty > kTolerance) {
            const double sellable = stock - expiredQty - reservedBaseQty;
            if (sellable < requestedBaseQty - kTolerance) {
                Dialogs::warning(this, QStringLiteral("Expired Product"),
                                 QStringLiteral("%1 has %2 expired unit(s) that cannot be sold.\nSellable "
                                                "(non-expired) stock: %3")
                                     .arg(name, QString::number(expiredQty, 'f', 2),
                                          QString::number(std::max(0.0, sellable), 'f', 2)));
                return;
            }
        }
    }

    if (trackSerial && !serials.isEmpty()) {
        // Serials of one item and model gather in a single line. For "A1" and "A2" on an empty
        // cart, the first pass appends a line holding "A1" and the second finds that line and
        // turns it into "A1,A2" with quantity 2.
        for (const QString& ser : serials) {
            auto found = std::find_if(m_cart.begin(), m_cart.end(), [&](const CartLine& l) {
                return l.itemId == itemId && l.trackSerial && l.modelId == modelId;
            });
            if (found != m_cart.end()) {
                QStringList list = found->serialNo.split(QLatin1Char(','), Qt::SkipEmptyParts);
                // A serial already in the line is ignored, so picking it twice neither repeats it
                // nor raises the quantity. The quantity is set from the list's length rather than
                // incremented, which keeps the two in step.
                if (!list.contains(ser)) {
                    list << ser;
                    found->serialNo = list.join(QLatin1Char(','));
                    found->qty = list.size();
                }
                continue;
            }
            // Unit and conversion rate keep their defaults, so one serial number is one base unit.
            CartLine line;
            line.itemId = itemId;
            line.name = name;
            line.category = cat;
            line.unitPrice = price;
            line.qty = 1;
            line.serialNo = ser;
            line.trackSerial = true;
            line.modelId = modelId;
            line.modelName = modelName;
            m_cart.append(line);
        }
    } else {
        // The batch choice is taken and reset to -1 in one step, so it applies to this addition
        // only.
        const qint64 pendingBatch = std::exchange(m_pendingBatchId, -1);
        // A line is reused only for the same item, unit and model. During a medicine selection the
        // batch must match as well: a choice of batch 7 does not join a medicine line left on
        // automatic (batch 0), but starts a line of its own.
        auto found = std::find_if(m_cart.begin(), m_cart.end(), [&](const CartLine& l) {
            return l.itemId == itemId && !l.trackSerial && l.unitId == unitId && l.modelId == modelId
                && (pendingBatch < 0 || !l.isMedicine || l.batchId == pendingBatch);
        });
        if (found != m_cart.end()) {
            // Only the quantity grows. The units match by the search above, so the two figures add
            // directly, and the line keeps the price it already has, including one typed by the
            // cashier.
            found->qty += qty;
        } else {
            // The medicine, batch, expiry and variant fields stay at their defaults here, and the
            // key stays 0 until refreshCartTable hands one out.
            CartLine line;
            line.itemId = itemId;
            line.name = name;
            line.category = cat;
            line.unitPrice = price;
            line.qty = qty;
            line.trackSerial = false;
            line.unitId = unitId;
            line.conversionRate = conversionRate;
            line.unitShort = unitShort;
            line.modelId = modelId;
            line.modelName = modelName;
            m_cart.append(line);
        }
    }
    refreshCartTable();
    recalcTotals();
}

// Rebuilds the whole table from m_cart, which is the source of truth. Text typed into the old
// editors and not yet applied is lost, so code that changes the set of lines calls commitCartEdits
// first. onQtyChanged uses the same effect on purpose, to put a refused quantity back.
void PosWidget::refreshCartTable()
{
    const UiStyle::Colors c = UiStyle::colors();
    const QString editStyle = QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                                             "border-radius: 5px;  padding: 0 2px; font-size: 11px; font-weight: "
                                             "600; }QLineEdit:focus { border-color: #2563eb; background: #ffffff; "
                                             "color: #0f172a; }QLineEdit:read-only { background: transparent; "
                                             "border-color: transparent; }")
                                  .arg(c.surface2, c.text, c.border);
    // Going through zero rows discards the previous items and cell widgets, so no editor or button
    // of an earlier build stays in a cell.
    cartTable->setRowCount(0);
    cartTable->setRowCount(int(m_cart.size()));
    for (int i = 0; i < m_cart.size(); ++i) {
        // Keys count up from 1 and 0 means none. A line that has a key keeps it through rebuilds,
        // which lets quantity edits and batch splits find it after rows have moved.
        if (m_cart.at(i).key == 0)
            m_cart[i].key = ++m_lastLineKey;
        const CartLine& line = m_cart.at(i);
        const int key = line.key;

        auto* nameItem = new QTableWidgetItem(line.name);
        nameItem->setForeground(QColor(c.text));
        nameItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QString tip = line.name;
        if (!line.category.isEmpty())
            tip += QStringLiteral("\n(%1)").arg(line.category);
        if (!line.serialNo.isEmpty())
            tip += QStringLiteral("\nS/N: %1").arg(line.serialNo.split(QLatin1Char(',')).join(QStringLiteral(", ")));
        // A medicine line without a batch number is marked as automatic. For lines with a batch
        // split, updateCartProductTexts later replaces this tip with the batches and their expiry
        // dates.
        if (line.isMedicine) {
            tip += QStringLiteral("\nBatch: %1").arg(line.batchNo.isEmpty() ? QStringLiteral("FEFO auto") : line.batchNo);
            if (!line.expiryDate.isEmpty())
                tip += QStringLiteral("\nExp: %1").arg(line.expiryDate);
        }
        nameItem->setToolTip(tip);
        cartTable->setItem(i, 0, nameItem);

        auto* qtyW = new QWidget;
        auto* qtyL = new QHBoxLayout(qtyW);
        qtyL->setContentsMargins(4, 0, 4, 0);
        qtyL->setSpacing(2);
        auto* btnMinus = new QPushButton(QString(QChar(0x2212)), qtyW);
        auto* btnPlus = new QPushButton(QStringLiteral("+"), qtyW);
        for (QPushButton* b : {btnMinus, btnPlus}) {
            b->setFixedSize(22, 26);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QLatin1String(kStepCss));
            // A serial line's quantity is its number of serials, so the step buttons are off and
            // the editor below is read-only. onQtyChanged ignores such lines as well.
            b->setEnabled(!line.trackSerial);
        }
        auto* qtyEdit = new QLineEdit(PosStyles::cartQuantityText(line.qty, QString()), qtyW);
        qtyEdit->setAlignment(Qt::AlignCenter);
        qtyEdit->setFixedHeight(26);
        qtyEdit->setMinimumWidth(34);
        qtyEdit->setStyleSheet(editStyle);
        const QString unit = line.unitShort.trimmed();
        qtyEdit->setToolTip(unit.isEmpty() ? QStringLiteral("Type quantity and press Enter")
                                           : QStringLiteral("Quantity (%1) - type and press Enter").arg(unit));
        // The C locale makes "." the decimal mark whatever the system's settings, matching how
        // typedNumber reads the text. Text the validator does not accept, such as an empty box,
        // may never raise editingFinished, which is why commitCartEdits checks the text itself.
        auto* qtyVal = new QDoubleValidator(0.001, 999999999, 3, qtyEdit);
        qtyVal->setNotation(QDoubleValidator::StandardNotation);
        qtyVal->setLocale(QLocale::c());
        qtyEdit->setValidator(qtyVal);
        qtyEdit->setReadOnly(line.trackSerial);
        qtyL->addWidget(btnMinus);
        qtyL->addWidget(qtyEdit, 1);
        if (!unit.isEmpty()) {
            auto* unitLbl = new QLabel(unit, qtyW);
            unitLbl->setTextFormat(Qt::PlainText);
            unitLbl->setStyleSheet(QStringLiteral("font-size: 9px; background: transparent; color: %1;").arg(c.textMuted));
            qtyL->addWidget(unitLbl);
        }
        qtyL->addWidget(btnPlus);
        cartTable->setCellWidget(i, 1, qtyW);

        cartTable->setItem(i, 2, new QTableWidgetItem);
        auto* priceW = new QWidget;
        auto* priceL = new QHBoxLayout(priceW);
        priceL->setContentsMargins(2, 0, 2, 0);
        // Prices are stored per base unit but shown and typed per line unit: 100 a box with 10
        // strips to the box appears as 10.
        const double rate = std::max(kTolerance, line.conversionRate);
        auto* priceEdit = new QLineEdit(PosStyles::trimmedNumber(line.unitPrice / rate, 2), priceW);
        priceEdit->setAlignment(Qt::AlignCenter);
        priceEdit->setFixedHeight(26);
        priceEdit->setStyleSheet(editStyle);
        priceEdit->setToolTip(QStringLiteral("Unit price - type and press Enter"));
        auto* priceVal = new QDoubleValidator(0, 999999999, UiStyle::moneyDecimals(), priceEdit);
        priceVal->setNotation(QDoubleValidator::StandardNotation);
        priceVal->setLocale(QLocale::c());
        priceEdit->setValidator(priceVal);
        priceL->addWidget(priceEdit);
        cartTable->setCellWidget(i, 2, priceW);

        auto* totalItem = new QTableWidgetItem(lineTotalText(line.lineTotal()));
        totalItem->setTextAlignment(Qt::AlignCenter);
        totalItem->setForeground(QColor(c.text));
        QFont bold = totalItem->font();
        bold.setBold(true);
        totalItem->setFont(bold);
        cartTable->setItem(i, 3, totalItem);

        auto* delW = new QWidget;
        auto* delL = new QHBoxLayout(delW);
        delL->setContentsMargins(2, 0, 2, 0);
        auto* delBtn = new QPushButton(QString(QChar(0x2715)), delW);
        delBtn->setFixedSize(24, 24);
        delBtn->setToolTip(QStringLiteral("Remove"));
        delBtn->setCursor(Qt::PointingHandCursor);
        delBtn->setStyleSheet(QStringLiteral("QPushButton { color: #dc2626; background: #fef2f2; font-size: 12px; "
                                             "font-weight: 700;  border: none; border-radius: 12px; "
                                             "}QPushButton:hover { background: #fecaca; }"));
        delL->addWidget(delBtn);
        cartTable->setCellWidget(i, 4, delW);

        // A line with serials, a variant or batches has further text under its name and needs the
        // taller row.
        const bool twoLines = !line.serialNo.isEmpty() || !cartVariantText(line).isEmpty() || line.isMedicine;
        cartTable->setRowHeight(i, twoLines ? 54 : 42);

        // The buttons hold a row number, not a key. That works because onRemoveCartLine rebuilds
        // the table after removing a line, giving the buttons new numbers.
        connect(btnMinus, &QPushButton::clicked, this, [this, i] {
            if (i >= m_cart.size())
                return;
            // Minus works only above 1, so it never reaches zero: 1.5 becomes 0.5, and 1 or less
            // stays as it is. Taking the line out is left to the remove button.
            if (m_cart.at(i).qty > 1)
                onQtyChanged(i, m_cart.at(i).qty - 1);
            showCartQuantity(i);
        });
        connect(btnPlus, &QPushButton::clicked, this, [this, i] {
            if (i >= m_cart.size())
                return;
            onQtyChanged(i, m_cart.at(i).qty + 1);
            showCartQuantity(i);
        });
        // The editors name their line by key, not by row: an editor of an earlier build that
        // finishes while the table is rebuilt after a removal still reaches its own line.
        connect(qtyEdit, &QLineEdit::editingFinished, this, [this, key, qtyEdit] {
            // The line may have been removed since this editor was built; its key then finds no
            // row and the text is dropped.
            const int row = cartRowOfKey(key);
            if (row < 0 || m_cart.at(row).trackSerial)
                return;
            const double current = m_cart.at(row).qty;
            bool ok = false;
            const double value = typedNumber(qtyEdit->text(), &ok);
            // qFuzzyCompare is unreliable close to zero, so 1 is added to both sides. Unusable or
            // unchanged input just puts the line's own quantity back in the box.
            if (!ok || value <= 0 || qFuzzyCompare(value + 1, current + 1)) {
                qtyEdit->setText(PosStyles::cartQuantityText(current, QString()));
                return;
            }
            // The change waits for the next turn of the event loop because a refusal opens a
            // dialog and rebuilds the table, which would discard this editor while it is still
            // sending its signal. A later value for the same line replaces the earlier one.
            m_pendingQty.insert(key, value);
            QTimer::singleShot(0, this, [this] { applyPendingQuantities(); });
        });
        connect(priceEdit, &QLineEdit::editingFinished, this, [this, key, priceEdit] {
            const int row = cartRowOfKey(key);
            if (row < 0)
                return;
            CartLine& l = m_cart[row];
            const double r = std::max(kTolerance, l.conversionRate);
            const double shown = l.unitPrice / r;
            bool ok = false;
            const double value = typedNumber(priceEdit->text(), &ok);
            if (!ok || value < 0) {
                priceEdit->setText(PosStyles::cartQuantityText(shown, QString()));
                return;
            }
            if (std::abs(value - shown) < 0.0001)
                return;
            // The typed price is per line unit and goes back to base units: 12 a strip with 10
            // strips to the box is stored as 120. Only the total cell is rewritten, so the editor
            // sending this signal stays in place.
            l.unitPrice = value * r;
            if (QTableWidgetItem* t = cartTable->item(row, 3))
                t->setText(lineTotalText(l.lineTotal()));
            recalcTotals();
        });
        connect(delBtn, &QPushButton::clicked, this, [this, i] { onRemoveCartLine(i); });
    }
    // Has to run after the loop: splits are stored by line key, and the texts it writes at its end
    // need the name items to exist.
    updateBatchSplits();
    fitCartFigures();
    cartTable->scrollToBottom();
    // The buttons are new after each rebuild, so this is repeated every time. A click on one
    // leaves the keyboard focus, and any half-typed text, where it was.
    for (QAbstractButton* b : cartTable->findChildren<QAbstractButton*>())
        b->setFocusPolicy(Qt::NoFocus);
    updateEnterHint();
}

void PosWidget::fitCartFigures()
{
    if (!cartTable)
        return;
    constexpr int kPosPriceColumn = 2;
    constexpr int kPosTotalColumn = 3;
    constexpr int kPosPriceStart = 68;
    constexpr int kPosTotalStart = 58;
    // Measuring starts from the minimum widths rather than the current ones, so the columns also
    // shrink again when figures get shorter. A total 70 pixels wide gives 84 with its margin,
    // while one of 40 gives 54 and stays at the minimum of 58.
    int price = kPosPriceStart;
    int total = kPosTotalStart;
    for (int r = 0; r < cartTable->rowCount(); ++r) {
        if (const QTableWidgetItem* t = cartTable->item(r, kPosTotalColumn))
            total = std::max(total, QFontMetrics(t->font()).horizontalAdvance(t->text()) + 14);
        // The price is held by the line edit inside the cell widget, not by the table item, so its
        // text is measured there, with a wider margin for the editor's frame.
        if (QWidget* holder = cartTable->cellWidget(r, kPosPriceColumn)) {
            if (const auto* edit = holder->findChild<QLineEdit*>())
                price = std::max(price, edit->fontMetrics().horizontalAdvance(edit->text()) + 24);
        }
    }
    if (cartTable->columnWidth(kPosTotalColumn) != total)
        cartTable->setColumnWidth(kPosTotalColumn, total);
    if (cartTable->columnWidth(kPosPriceColumn) != price)
        cartTable->setColumnWidth(kPosPriceColumn, price);
}

QString PosWidget::cartVariantText(const CartLine& line)
{
    if (line.variantId <= 0 || (line.variantSize.isEmpty() && line.variantColor.isEmpty()))
        return {};
    // One of the two is empty here, so joining them yields the other alone, without a slash: "L"
    // and "" give "L".
    if (line.variantSize.isEmpty() || line.variantColor.isEmpty())
        return line.variantSize + line.variantColor;
    return QStringLiteral("%1 / %2").arg(line.variantSize, line.variantColor);
}

// Writes the name cell of each row, cut to the column's width: the name first, then variant,
// serials and batch split on lines of their own where present. It reads m_batchSplits, so
// updateBatchSplits fills that first and then calls this.
void PosWidget::updateCartProductTexts()
{
    int w = cartTable->columnWidth(0) - 16;
    // The 16 pixels are the cell's margin. A column narrower than 76 pixels leaves less than 60,
    // and 140 is then used so that the names are not cut to almost nothing.
    if (w < 60)
        w = 140;
    QFont f = cartTable->font();
    f.setPixelSize(12);
    const QFontMetrics fm(f);
    const int rows = std::min(int(m_cart.size()), cartTable->rowCount());
    for (int i = 0; i < rows; ++i) {
        QTableWidgetItem* it = cartTable->item(i, 0);
        if (!it)
            continue;
        const CartLine& line = m_cart.at(i);
        // A size and colour shows on a line of its own, so a narrow cart never cuts it off.
        const QString variant = cartVariantText(line);
        QString name = line.name;
        // A name may already end in its variant, as in "Shirt (L / Red)". The ending is cut off
        // only on an exact match, so the variant is not shown twice and other brackets in a name
        // stay.
        const QString suffix = QStringLiteral(" (%1 / %2)").arg(line.variantSize, line.variantColor);
        if (!variant.isEmpty() && name.endsWith(suffix))
            name.chop(suffix.size());
        QString text = fm.elidedText(name, Qt::ElideRight, w);
        if (!variant.isEmpty())
            text += QLatin1Char('\n') + fm.elidedText(variant, Qt::ElideRight, w);
        if (!line.serialNo.isEmpty())
            text += QLatin1Char('\n')
                  + fm.elidedText(QStringLiteral("S/N: ")
                                      + line.serialNo.split(QLatin1Char(',')).join(QStringLiteral(", ")),
                                  Qt::ElideRight, w);
        const QString split = m_batchSplits.value(line.key);
        if (!split.isEmpty()) {
            text += QLatin1Char('\n') + fm.elidedText(split, Qt::ElideRight, w);
            it->setToolTip(line.name + QLatin1Char('\n') + m_batchSplitTips.value(line.key));
        }
        it->setText(text);
    }
}

// Works out a preview only; neither m_cart nor the quantities change. The texts are rewritten at
// the end even without medicines, because refreshCartTable relies on this call to lay out the name
// cells.
void PosWidget::updateBatchSplits()
{
    m_batchSplits.clear();
    m_batchSplitTips.clear();
    bool anyMedicine = false;
    for (const CartLine& line : std::as_const(m_cart))
        anyMedicine = anyMedicine || line.isMedicine;
    if (anyMedicine && pharmacyModeActive()) {
        DatabaseManager& db = DatabaseManager::instance();
        const int wh = db.getMainWarehouseId();
        const Pharmacy::StockEngine engine(db.database());
        // What the lines above take is not there for the lines below, as in the sale.
        QHash<qint64, double> held;
        for (const CartLine& line : std::as_const(m_cart)) {
            if (!line.isMedicine)
                continue;
            // Allocation is done in base units, so the shares shown under the name are base units
            // too, even when the line is sold in a smaller unit.
            const double qty = baseQty(line);
            QList<Pharmacy::Allocation> allocs;
            // A chosen batch has to supply the whole quantity by itself; batch 0 leaves the split
            // to the engine.
            const bool ok = line.batchId > 0
                ? engine.allocateManual(line.itemId, wh, {Pharmacy::ManualPick(line.batchId, qty)}, &allocs, held)
                : engine.allocate(line.itemId, wh, qty, &allocs, held);
            // A line that cannot be covered shows a short note, with the engine's reason in the
            // tip. It adds nothing to `held`, so the lines below are worked out as if it took no
            // stock.
            if (!ok) {
                m_batchSplits.insert(line.key, tr("Not in the batches"));
                m_batchSplitTips.insert(line.key, engine.lastError());
                continue;
            }
            // The cart's narrow column gets the batches and their shares; the tip their expiry.
            QStringList parts;
            QStringList tips;
            for (const Pharmacy::Allocation& a : std::as_const(allocs)) {
                // With 10 in the batch that expires first, a line taking 8 leaves 2 of it for the
                // next line, whose remaining need comes from the following batch.
                held[a.batchId] += a.qty;
                const QString share = PosStyles::cartQuantityText(a.qty, QString());
                parts << QStringLiteral("%1 %2").arg(a.batchNo, share);
                tips << tr("%1: %2 (exp %3)").arg(a.batchNo, share, a.expiryDate);
            }
            m_batchSplits.insert(line.key, parts.join(QStringLiteral(" · ")));
            m_batchSplitTips.insert(line.key, tips.join(QLatin1Char('\n')));
        }
    }
    updateCartProductTexts();
}

// Sets one line's quantity, in the line's unit, if stock allows. Nothing is returned: after a
// refusal the line keeps its old quantity and the table has been rebuilt, so callers compare the
// line's quantity with the one they wanted.
void PosWidget::onQtyChanged(int row, double qty)
{
    if (row < 0 || row >= m_cart.size() || m_cart.at(row).trackSerial)
        return;
    // Keeps the quantity above zero: 0.0004 becomes 0.001. applyPendingQuantities applies the same
    // floor when it checks the outcome.
    qty = std::max(0.001, qty);
    DatabaseManager& db = DatabaseManager::instance();
    CartLine& line = m_cart[row];
    // The item is read again from the database, so the check uses its present stock rather than
    // the figure from when it was added.
    const QVariantMap product = db.getItem(line.itemId);
    if (product.value(QStringLiteral("item_type")).toString() != QLatin1String("Service")) {
        double otherReserved = 0.0;
        double modelOther = 0.0;
        for (int i = 0; i < m_cart.size(); ++i) {
            // The row's own old quantity is left out because the new one replaces it. With a stock
            // of 10 and 4 on another line, raising this line from 3 to 6 is checked as 4 + 6 and
            // fits.
            if (i == row || m_cart.at(i).itemId != line.itemId)
                continue;
            otherReserved += baseQty(m_cart.at(i));
            if (m_cart.at(i).modelId == line.modelId)
                modelOther += baseQty(m_cart.at(i));
        }
        const double requestedBaseQty = qty / std::max(kTolerance, line.conversionRate);
        if (line.modelId > 0) {
            // Stays 0 if the model is no longer in the item's list, and the change is then
            // refused.
            double modelStock = 0.0;
            for (const QVariantMap& m : db.getItemModels(line.itemId)) {
                if (m.value(QStringLiteral("model_id")).toInt() == line.modelId) {
                    modelStock = m.value(QStringLiteral("stock")).toDouble();
                    break;
                }
            }
            if (modelOther + requestedBaseQty > modelStock + kTolerance) {
                Dialogs::warning(this, QStringLiteral("Stock"), QStringLiteral("Not enough stock for this model."));
                refreshCartTable();
                return;
            }
        }
        const double stock = product.value(QStringLiteral("stock")).toDouble();
        if (otherReserved + requestedBaseQty > stock + kTolerance) {
            const QString unit =
                line.unitShort.isEmpty() ? product.value(QStringLiteral("unit_short")).toString() : line.unitShort;
            Dialogs::warning(this, QStringLiteral("Stock"),
                             StockShortage::refusal(line.name, BranchContext::instance().branchName(),
                                                    StockShortage::leftInUnit(stock, otherReserved, line.conversionRate),
                                                    qty, unit, posStockRefusalText()));
            refreshCartTable();
            return;
        }
    }
    line.qty = qty;
    if (QTableWidgetItem* t = cartTable->item(row, 3))
        t->setText(lineTotalText(line.lineTotal()));
    // A new quantity can shift the batches of the medicine lines below as well, so all splits are
    // worked out again.
    if (line.isMedicine)
        updateBatchSplits();
    recalcTotals();
}

int PosWidget::cartRowOfKey(int key) const
{
    // Rows shift when a line is removed, so the position is searched for afresh each time. The
    // result of -1 tells the caller that the line has gone.
    for (int row = 0; row < m_cart.size(); ++row) {
        if (m_cart.at(row).key == key)
            return row;
    }
    return -1;
}

void PosWidget::showCartQuantity(int row)
{
    if (row < 0 || row >= m_cart.size() || row >= cartTable->rowCount())
        return;
    // Setting text from code does not raise editingFinished, so this cannot queue another quantity
    // change.
    if (QWidget* w = cartTable->cellWidget(row, 1))
        if (auto* e = w->findChild<QLineEdit*>())
            e->setText(PosStyles::cartQuantityText(m_cart.at(row).qty, QString()));
}

bool PosWidget::applyPendingQuantities()
{
    // The waiting edits are taken out before any is applied. A refusal's dialog runs its own event
    // loop, and a second timer firing there finds the list empty instead of applying the same
    // edits twice.
    const QHash<int, double> pending = std::exchange(m_pendingQty, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const int row = cartRowOfKey(it.key());
        if (row < 0)
            continue;
        const double wanted = it.value();
        if (!qFuzzyCompare(m_cart.at(row).qty + 1, wanted + 1))
            onQtyChanged(row, wanted);
        showCartQuantity(row);
        // A refused change rebuilt the table with the line's old quantity.
        if (!qFuzzyCompare(m_cart.at(row).qty + 1, std::max(0.001, wanted) + 1))
            return false;
    }
    return true;
}

bool PosWidget::commitCartEdits(int skipRow)
{
    // Finished edits come first, so the rows read below already show their result. If one is
    // refused, its message has been shown and the commit stops here.
    if (!applyPendingQuantities())
        return false;
    for (int row = 0; row < m_cart.size() && row < cartTable->rowCount(); ++row) {
        if (row == skipRow)
            continue;
        const QWidget* qtyCell = cartTable->cellWidget(row, 1);
        const QWidget* priceCell = cartTable->cellWidget(row, 2);
        QLineEdit* qtyEdit = qtyCell ? qtyCell->findChild<QLineEdit*>() : nullptr;
        QLineEdit* priceEdit = priceCell ? priceCell->findChild<QLineEdit*>() : nullptr;
        CartLine& line = m_cart[row];
        if (qtyEdit && !line.trackSerial) {
            bool ok = false;
            const double typed = typedNumber(qtyEdit->text(), &ok);
            // Unlike leaving the editor, which quietly restores the old figure, this also shows a
            // message and stops the caller, so a completion does not go ahead with a quantity the
            // cashier did not mean.
            if (!ok || typed <= 0) {
                qtyEdit->setText(PosStyles::cartQuantityText(line.qty, QString()));
                Dialogs::warning(this, QStringLiteral("Quantity"),
                                 QStringLiteral("Type a quantity above 0 for %1.").arg(line.name));
                return false;
            }
            // The cell shows the quantity rounded: left as shown, the line keeps its own
            // (a dose of 0.3345 is not cut to what the cell can show).
            const bool asShown = qtyEdit->text().trimmed() == PosStyles::cartQuantityText(line.qty, QString());
            if (!asShown && !qFuzzyCompare(typed + 1, line.qty + 1)) {
                onQtyChanged(row, typed);
                // An unchanged quantity is the sign that onQtyChanged refused. The table has been
                // rebuilt by then, so the editors fetched above belong to the old build and are
                // not touched again.
                if (!qFuzzyCompare(m_cart.at(row).qty + 1, typed + 1))
                    return false; // refused with the cell's stock message, the old quantity shown again
                showCartQuantity(row);
            }
        }
        if (priceEdit) {
            const double rate = std::max(kTolerance, m_cart.at(row).conversionRate);
            const double shown = m_cart.at(row).unitPrice / rate;
            bool ok = false;
            const double typed = typedNumber(priceEdit->text(), &ok);
            if (!ok || typed < 0) {
                priceEdit->setText(PosStyles::cartQuantityText(shown, QString()));
                Dialogs::warning(this, QStringLiteral("Price"),
                                 QStringLiteral("Type a price of 0 or more for %1.").arg(m_cart.at(row).name));
                return false;
            }
            // Differences below 0.0001 count as no change, which keeps conversion between base and
            // line units from altering a stored price through rounding.
            if (std::abs(typed - shown) >= 0.0001) {
                m_cart[row].unitPrice = typed * rate;
                if (QTableWidgetItem* t = cartTable->item(row, 3))
                    t->setText(lineTotalText(m_cart.at(row).lineTotal()));
                recalcTotals();
            }
        }
    }
    return true;
}

void PosWidget::onRemoveCartLine(int row)
{
    if (row < 0 || row >= m_cart.size())
        return;
    // Typed into another row and not yet taken: it goes in before the rows move up (the
    // remove button takes no focus, so nothing else ends the typing).
    commitCartEdits(row);
    // The order matters: commitCartEdits pairs editors with lines by row, so it has to run while
    // both still match. The rebuild follows the removal at once because the row buttons hold row
    // numbers. The line goes even if another row's typed value was refused.
    m_cart.removeAt(row);
    refreshCartTable();
    recalcTotals();
}
