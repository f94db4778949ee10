// The purchase form's line entry: the item search and selection, adding a line (serials,
// sizes and colours, models, medicine batches), the lines table and the totals.

#include "pages/purchases/purchasewidget.h"

#include "pages/shared/namecolumnroom.h"
#include "pages/shared/salesdockit.h"

#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"
#include "pages/inventory/productdialog.h"
#include "pages/sales/salesstyle.h"
#include "pages/shared/serialentrydialog.h"
#include "pages/shared/variantpickdialog.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Turns a searched product into purchase lines and keeps the table and totals in step with them. A
// search fills the result list, activating a row loads the item into the entry fields, and adding
// it asks for whatever that item needs before a line is merged or appended. The list m_lines is
// the shared state: table cells write into it by row index, and the totals are summed from it.
// Code that changes the number or order of lines must therefore rebuild the table and then
// recalculate, or the cell handlers would point at the wrong lines.
constexpr double kPurchaseLineEps = 0.009;

// A missing key gives an empty string, because QVariantMap::value returns an invalid QVariant for
// it. Callers can therefore read optional fields such as the second unit's short name without
// checking first.
QString purchaseItemText(const QVariantMap& item, const char* key)
{
    return item.value(QLatin1String(key)).toString();
}

// Both the global setting and the item's own flag must be on. A record without the flag counts as
// untracked, since a missing value converts to 0.
bool purchaseItemTracked(const QVariantMap& item)
{
    return DatabaseManager::instance().isSerialTrackingEnabled() && item.value(QStringLiteral("track_serial")).toInt() != 0;
}

// Halves go upwards: 2.5 becomes floor(3.0) = 3 and 2.4 becomes floor(2.9) = 2. It turns a
// fractional quantity into a count of serials.
double purchaseRoundHalfUp(double v)
{
    return std::floor(v + 0.5);
}

// The first ten characters hold the ISO date, so a time part behind it is ignored. An empty label,
// not the stored text, decides whether the button shows the Select prompt.
QString purchaseExpiryText(const QString& iso)
{
    const QString label = Pharmacy::expiryDateLabelFromDate(QDate::fromString(iso.left(10), Qt::ISODate));
    return label.isEmpty() ? QStringLiteral("📅  Select") : QStringLiteral("📅  %1").arg(label);
}

// The cost is per purchase unit but the MRP is per base unit, so the cost is divided by the rate
// first. A pack costing 100 with rate 10 costs 10 per base unit; at an MRP of 12 the margin is 2,
// shown as 20%. The percentage is taken on cost, not on the selling price, and stays 0 when the
// cost is practically zero.
void showPurchaseMargin(QLabel* label, double unitCost, double rate, double mrp)
{
    if (!label)
        return;
    // The lower bound keeps a zero or missing rate from dividing by zero.
    const double perBase = unitCost / std::max(1e-6, rate);
    const double margin = mrp - perBase;
    const double percent = perBase > 1e-6 ? 100.0 * margin / perBase : 0.0;
    label->setText(QStringLiteral("%1 (%2%)").arg(UiStyle::money(margin), QString::number(percent, 'f', 0)));
    label->setToolTip(QStringLiteral("Margin: %1 (%2%)").arg(UiStyle::money(margin), QString::number(percent, 'f', 1)));
}

// Wraps a control in a plain widget with margins, because a cell widget set directly would be
// stretched over the whole cell. The layout takes the control as a child, so it goes away together
// with the cell.
QWidget* purchaseMarginCell(QWidget* content, int left, int top, int right, int bottom)
{
    auto* cell = new QWidget;
    auto* h = new QHBoxLayout(cell);
    h->setContentsMargins(left, top, right, bottom);
    h->setSpacing(0);
    h->addWidget(content);
    return cell;
}

} // namespace

// ---- Item search and selection ------------------------------------------------------------------

void PurchaseWidget::onSearchItem()
{
    searchAndShowItems(itemSearch->text().trimmed());
}

// Fills the result list with purchasable products and marks the row whose SKU equals the query.
// Inactive items and services are skipped, so the row index has to come from addResultRow and not
// from the position in the found items.
void PurchaseWidget::searchAndShowItems(const QString& query)
{
    const QList<QVariantMap> items = SalesDocKit::findProducts(itemResults, query);
    const bool tracking = DatabaseManager::instance().isSerialTrackingEnabled();
    int skuRow = -1;
    for (const QVariantMap& it : items) {
        if (it.value(QStringLiteral("is_active")).toInt() == 0
            || purchaseItemText(it, "item_type") == QLatin1String("Service"))
            continue;
        const double price = it.value(QStringLiteral("purchase_price")).toDouble();
        const int row = SalesDocKit::addResultRow(itemResults, it, purchaseItemText(it, "name"), price, tracking);
        itemResults->item(row, 0)->setToolTip(QStringLiteral("Purchase cost: %1").arg(UiStyle::money(price)));
        // The first exact SKU match wins, ignoring case; later rows with the same SKU do not
        // replace it.
        if (skuRow < 0 && purchaseItemText(it, "sku").compare(query, Qt::CaseInsensitive) == 0)
            skuRow = row;
    }
    const int rows = itemResults->rowCount();
    itemResults->setVisible(rows > 0);
    if (rows > 0)
        positionItemResults();
    // A purchase adds a scanned SKU on Return, not at once: its row is only made current.
    itemResults->setCurrentCell(-1, -1);
    // Current cell and selection are separate in Qt, so both are cleared. Otherwise a row from the
    // previous search could remain highlighted and look like the match for this one.
    itemResults->clearSelection();
    if (skuRow >= 0) {
        itemResults->setCurrentCell(skuRow, 0);
        itemResults->selectRow(skuRow);
    }
}

void PurchaseWidget::positionItemResults()
{
    SalesDocKit::placeResultsBelow(itemResults, itemSearch, productCard);
}

// Bundles the search field, the result list and three callbacks for the shared search code: run
// the search, activate a row, add the line. It passes the address of m_currentItem, so the shared
// code works with the live selection and not with a copy.
SalesDocKit::ItemSearch PurchaseWidget::itemSearchBox()
{
    return SalesDocKit::itemSearch(
        itemSearch, itemResults, productCard, &m_currentItem, [this] { onSearchItem(); },
        [this](int row) { onItemActivated(row, 0); }, [this] { onAddLine(); });
}

void PurchaseWidget::onSearchReturn()
{
    SalesDocKit::returnPressed(itemSearchBox(), m_itemSearchTimer, 2);
}

// The row carries just the item's id, so the record is read again from the database before it is
// selected. If no record comes back, the current selection stays as it was.
void PurchaseWidget::onItemActivated(int row, int)
{
    if (row < 0 || !itemResults->item(row, 0))
        return;
    const int id = itemResults->item(row, 0)->data(Qt::UserRole).toInt();
    const QVariantMap record = DatabaseManager::instance().getItem(id, false);
    if (!record.isEmpty())
        selectItem(record);
}

// Makes an item the current one and loads its stock, cost, units and quantity rules into the entry
// fields. The pharmacy lookups come first: if one fails, the method returns before any member or
// field has changed, so the previous selection remains usable.
void PurchaseWidget::selectItem(const QVariantMap& item)
{
    const int itemId = item.value(QStringLiteral("id")).toInt();
    const bool medicine = pharmacyModeActive() && itemIsMedicine(itemId);
    Pharmacy::BatchInput batch;
    if (medicine) {
        Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
        QString err;
        if (!service.initialize(&err)) {
            Dialogs::warning(this, QStringLiteral("Purchase"), err);
            return;
        }
        QSqlQuery q(service.db());
        q.prepare(QStringLiteral("SELECT mrp FROM medicine_details WHERE item_id=?"));
        q.addBindValue(itemId);
        if (!q.exec()) {
            Dialogs::warning(this, QStringLiteral("Purchase"), q.lastError().text());
            return;
        }
        // A medicine without a details row is still accepted; its batch simply starts with the
        // default MRP of a new BatchInput.
        if (q.next())
            batch.mrp = q.value(0).toDouble();
    }
    m_currentItem = item;
    // Replacing the batch input along with the item keeps a batch number or expiry typed for the
    // previous product from being offered for this one.
    m_batchInput = batch;

    selectedItemLabel->setText(QStringLiteral("%1   [%2]").arg(purchaseItemText(item, "name"), purchaseItemText(item, "sku")));
    lblStock->setText(QStringLiteral("Current stock: %1")
                          .arg(UiStyle::stockQty(item.value(QStringLiteral("stock")).toDouble(),
                                                 purchaseItemText(item, "unit_short"),
                                                 item.value(QStringLiteral("conversion_rate")).toDouble(),
                                                 purchaseItemText(item, "secondary_unit_short"))));
    // For a tracked item the unit selector is disabled, which leaves it on the item's own unit,
    // the first entry. One serial then stands for one such unit.
    const bool tracked = purchaseItemTracked(item);
    comboPurchaseUnit->setEnabled(!tracked);
    lblSerialHint->setText(tracked ? QStringLiteral("Serial tracking ON — serials required on add") : QString());
    spinCost->setValue(item.value(QStringLiteral("purchase_price")).toDouble());

    {
        // Clearing and refilling the selector changes its current index, which would run
        // onPurchaseUnitChanged and overwrite the cost just set. The blocker lasts to the end of
        // this block.
        const QSignalBlocker block(comboPurchaseUnit);
        comboPurchaseUnit->clear();
        // Each entry carries the unit's id, rate and short name as its data, which onAddLine
        // copies to the line. The item's own unit comes first with rate 1, so index 0 matches the
        // unconverted purchase price set above.
        comboPurchaseUnit->addItem(purchaseItemText(item, "unit_short"),
                                   QVariantMap{{QStringLiteral("id"), item.value(QStringLiteral("unit_id")).toInt()},
                                               {QStringLiteral("rate"), 1.0},
                                               {QStringLiteral("short"), purchaseItemText(item, "unit_short")}});
        const int secondId = item.value(QStringLiteral("secondary_unit_id")).toInt();
        const double rate = item.value(QStringLiteral("conversion_rate")).toDouble();
        // A second unit needs both an id and a positive rate; without a rate its cost could not be
        // worked out. When either is missing, the selector has one entry and is hidden.
        const bool second = secondId > 0 && rate > 0;
        if (second)
            comboPurchaseUnit->addItem(purchaseItemText(item, "secondary_unit_short"),
                                       QVariantMap{{QStringLiteral("id"), secondId},
                                                   {QStringLiteral("rate"), rate},
                                                   {QStringLiteral("short"), purchaseItemText(item, "secondary_unit_short")}});
        comboPurchaseUnit->setCurrentIndex(0);
        comboPurchaseUnit->setVisible(second);
    }
    // This method runs for every picked item, and connecting each time would add another call per
    // unit change. The property on the selector records that the connection exists.
    if (!comboPurchaseUnit->property("costConnectionInstalled").toBool()) {
        connect(comboPurchaseUnit, qOverload<int>(&QComboBox::currentIndexChanged), this,
                &PurchaseWidget::onPurchaseUnitChanged);
        comboPurchaseUnit->setProperty("costConnectionInstalled", true);
    }

    const bool grocery = UiStyle::groceryBusinessMode();
    // Groceries are entered in steps of 0.001 with three decimals, other goods in steps of 1 with
    // two. Tracked items and medicines take whole numbers in either mode.
    spinQty->setRange(grocery ? 0.001 : 0.01, 100000);
    spinQty->setSingleStep(grocery ? 0.001 : 1);
    spinQty->setDecimals(tracked || medicine ? 0 : (grocery ? 3 : 2));
    spinQty->setValue(1);
    // Free units of a medicine belong to its batch and are entered in the batch dialog, so the
    // general bonus box is hidden for it. onAddLine reads a hidden box as 0.
    spinBonus->setVisible(DatabaseManager::instance().isBonusEnabled() && !medicine);

    btnAddLine->setEnabled(true);
    btnAddLine->show();
    selectionBox->show();
    itemResults->hide();
    // The search text stays but is selected, so the next typed or scanned code replaces it.
    itemSearch->selectAll();
}

// Sets the unit cost again from the item's stored purchase price when another unit is chosen. It
// starts from that price and not from the value in the box, so switching back and forth does not
// compound the conversion; a cost typed by hand is replaced.
void PurchaseWidget::onPurchaseUnitChanged()
{
    if (m_currentItem.isEmpty())
        return;
    // Unit data without a rate counts as rate 1, and the lower bound keeps the division below from
    // meeting a zero.
    const QVariantMap unit = comboPurchaseUnit->currentData().toMap();
    const double rate = std::max(0.000001, unit.contains(QStringLiteral("rate")) ? unit.value(QStringLiteral("rate")).toDouble()
                                                                                   : 1.0);
    const double price = m_currentItem.value(QStringLiteral("purchase_price")).toDouble();
    // The second unit is the smaller one (the stock shows rate second units in one of the
    // item's own) and the save turns an ordinary line back into the item's unit with that
    // rate, so one second unit costs the price divided by it. The pharmacy posting counts
    // medicine packs the other way round.
    const bool medicine = pharmacyModeActive() && itemIsMedicine(m_currentItem.value(QStringLiteral("id")).toInt());
    // With a price of 120 and a rate of 12, the second unit of an ordinary item costs 120 / 12 =
    // 10. For a medicine priced at 10 with the same rate, the pack costs 10 * 12 = 120.
    spinCost->setValue(medicine ? price * rate : price / rate);
}

// Returns the entry area to its idle state and puts the cursor back in the search field for the
// next product. An empty m_currentItem is what onAddLine, promptBatchDialog and
// onPurchaseUnitChanged take as "nothing selected". The lines already added are not touched.
void PurchaseWidget::resetSelection()
{
    m_currentItem.clear();
    selectedItemLabel->setText(QStringLiteral("No item selected"));
    lblStock->clear();
    lblSerialHint->clear();
    spinQty->setValue(1);
    spinCost->setValue(0);
    btnAddLine->setEnabled(false);
    btnAddLine->hide();
    selectionBox->hide();
    itemSearch->clear();
    itemSearch->setFocus();
}

// ---- Adding a line ------------------------------------------------------------------------------

bool PurchaseWidget::promptBatchDialog()
{
    if (m_currentItem.isEmpty())
        return false;
    // Starting from the stored batch means that a second attempt for the same item opens with the
    // values accepted before.
    Pharmacy::BatchInput input = m_batchInput;
    if (!Pharmacy::BatchEntryDialog::prompt(purchaseItemText(m_currentItem, "name"), &input, true,
                                            QStringLiteral("Batch Details"), this, comboPurchaseUnit->currentText(), true))
        return false;
    m_batchInput = input;
    return true;
}

// Adds the current item to m_lines, asking in turn for serials, sizes and colours, a model and a
// medicine batch as the item requires. Lines are changed after the last question of the path
// taken, so cancelling a dialog leaves m_lines alone and the item selected for another try. Items
// with variants finish in their own branch; the others go on to the merge at the end.
void PurchaseWidget::onAddLine()
{
    if (m_currentItem.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Select item"), QStringLiteral("Search and select a product first."));
        return;
    }
    const int itemId = m_currentItem.value(QStringLiteral("id")).toInt();
    const QString name = purchaseItemText(m_currentItem, "name");
    const bool tracked = purchaseItemTracked(m_currentItem);

    // 1. Serials.
    QStringList serials;
    double qty = spinQty->value();
    if (tracked) {
        // The typed quantity, at least 1, tells the dialog how many serials to expect. Afterwards
        // the number of serials returned becomes the quantity, so the two agree even if the user
        // entered more or fewer.
        SerialEntryDialog dialog(name, std::max(1, int(spinQty->value())), this);
        if (Dialogs::exec(&dialog) != QDialog::Accepted)
            return;
        serials = dialog.serials();
        qty = double(serials.size());
        spinQty->setValue(qty);
    } else if (qty <= 0) {
        // The box's lower limit is not enough here: with zero decimals Qt rounds a minimum of 0.01
        // down to 0, so a medicine could reach this point with no quantity.
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Quantity must be > 0."));
        return;
    }

    // Id, rate and short name are taken from the selector together, so the line's unit and its
    // conversion rate belong to the same entry. A missing rate means 1, the item's own unit.
    const QVariantMap unit = comboPurchaseUnit->currentData().toMap();
    const int unitId = unit.value(QStringLiteral("id")).toInt();
    const double rate = unit.contains(QStringLiteral("rate")) ? unit.value(QStringLiteral("rate")).toDouble() : 1.0;
    const QString unitShort = unit.value(QStringLiteral("short")).toString();

    // 2. Sizes and colours: one line per pick.
    if (Variant::VariantService::instance().itemHasVariants(itemId)) {
        VariantPickDialog dialog(itemId, name, qty, true, this, true);
        dialog.setConfirmText(QStringLiteral("Add to Purchase"));
        dialog.setPricedAtCost(spinCost->value());
        if (Dialogs::exec(&dialog) != QDialog::Accepted)
            return;
        const QList<VariantPickDialog::Pick> picks = dialog.selections();
        if (picks.isEmpty())
            return;
        // The serials typed for a tracked item go with the picks, in order: the picked
        // quantities must account for every serial, one unit each.
        if (tracked) {
            double picked = 0;
            for (const VariantPickDialog::Pick& pick : picks)
                picked += pick.qty;
            // The total alone does not suffice: with 3 serials, picks of 1.5 and 1.5 add up to 3
            // but cannot be split into serials, so fractional picks are refused too. The small
            // tolerance absorbs floating-point error in the sum.
            if (std::fabs(picked - double(serials.size())) > 1e-6 || [&] {
                    for (const VariantPickDialog::Pick& pick : picks)
                        if (std::fabs(pick.qty - std::round(pick.qty)) > 1e-6)
                            return true;
                    return false;
                }()) {
                Dialogs::warning(this, QStringLiteral("Serial"),
                                 QStringLiteral("%1 serial(s) were entered, so pick %1 whole unit(s) in sizes and colours "
                                                "(picked %2).")
                                     .arg(serials.size())
                                     .arg(UiStyle::qty(picked)));
                return;
            }
        }
        // Walks through the serial list as the picks consume it. With serials A, B, C and picks of
        // 2 and 1, the first pick takes A and B, the index moves to 2, and the second takes C. The
        // check above ensures that none is left over.
        int nextSerial = 0;
        for (const VariantPickDialog::Pick& pick : picks) {
            const double variantCost = pick.variant.value(QStringLiteral("purchase_price")).toDouble();
            // A variant's own purchase price takes precedence over the cost in the form; zero or a
            // missing price falls back to the form.
            const double cost = variantCost > 0 ? variantCost : spinCost->value();
            QStringList pickSerials;
            if (tracked) {
                const int n = int(std::round(pick.qty));
                pickSerials = serials.mid(nextSerial, n);
                nextSerial += n;
            }
            Line* match = nullptr;
            for (Line& l : m_lines) {
                // The unit is part of the match because a line holds a single conversion rate; the
                // same variant bought in another unit gets its own line. The search runs afresh
                // for each pick, so it also finds lines appended earlier in this loop.
                if (l.itemId == itemId && l.variantId == pick.variantId && l.unitId == unitId) {
                    match = &l;
                    break;
                }
            }
            if (match) {
                // A tracked line grows by the serials that are new to it, compared without case.
                // If it holds S1 and S2 and the pick brings S2 and S3, just S3 is added and the
                // quantity rises by 1, which keeps the count of serials and the quantity in step.
                double grown = pick.qty;
                if (tracked) {
                    grown = 0;
                    for (const QString& s : std::as_const(pickSerials)) {
                        if (!match->serials.contains(s, Qt::CaseInsensitive)) {
                            match->serials.append(s);
                            grown += 1;
                        }
                    }
                }
                match->qty += grown;
                // The latest cost applies to the whole merged line. Adding 2 at 12 to a line of 3
                // at 10 gives 5 at 12, a total of 60, and not an average.
                match->unitCost = cost;
                match->lineTotal = match->unitCost * match->qty;
                continue;
            }
            Line line;
            line.itemId = itemId;
            line.name = name;
            if (!pick.size.isEmpty() || !pick.color.isEmpty())
                line.name += QStringLiteral(" (%1 / %2)").arg(pick.size, pick.color);
            const QString variantSku = pick.variant.value(QStringLiteral("sku")).toString();
            // The variant's own SKU is preferred; the item's SKU stands in when the variant has
            // none.
            line.sku = variantSku.isEmpty() ? purchaseItemText(m_currentItem, "sku") : variantSku;
            line.qty = pick.qty;
            line.unitCost = cost;
            line.lineTotal = cost * pick.qty;
            line.unitId = unitId;
            line.conversionRate = rate;
            line.unitShort = unitShort;
            line.serials = pickSerials;
            line.trackSerial = tracked;
            line.variantId = pick.variantId;
            line.variantSize = pick.size;
            line.variantColor = pick.color;
            m_lines.append(line);
        }
        // The variant branch ends here, so the model and batch steps below do not run for such an
        // item.
        refreshLinesTable();
        recalculateTotals();
        resetSelection();
        return;
    }

    // 3. Brand model.
    int modelId = 0;
    // Id 0 and an empty name mean "no model". The merge below compares the id, so a plain line and
    // a line for a model of the same item stay apart.
    QString modelName;
    DatabaseManager& db = DatabaseManager::instance();
    if (db.itemHasModels(itemId)) {
        const QList<QVariantMap> models = db.getItemModels(itemId);
        QDialog picker(this);
        picker.setObjectName(QStringLiteral("purchaseModelPicker"));
        picker.setWindowTitle(QStringLiteral("Select Model"));
        auto* v = new QVBoxLayout(&picker);
        v->setContentsMargins(16, 16, 16, 14);
        v->setSpacing(8);
        auto* title = new QLabel(QStringLiteral("%1 — select model").arg(name), &picker);
        title->setTextFormat(Qt::PlainText);
        auto* list = new QListWidget(&picker);
        for (const QVariantMap& m : models) {
            auto* entry = new QListWidgetItem(QStringLiteral("%1  –  Stock: %2")
                                                  .arg(m.value(QStringLiteral("name")).toString(),
                                                       QString::number(m.value(QStringLiteral("stock")).toDouble(), 'f', 0)));
            // The id, plain name and price are stored beside the display text, so the choice is
            // read back from data and not parsed out of a label that also shows the stock.
            entry->setData(Qt::UserRole, m.value(QStringLiteral("model_id")).toInt());
            entry->setData(Qt::UserRole + 1, m.value(QStringLiteral("name")).toString());
            entry->setData(Qt::UserRole + 2, m.value(QStringLiteral("purchase_price")).toDouble());
            list->addItem(entry);
        }
        // Preselecting the first model lets OK work at once. With no models in the list there is
        // no current item, and accepting the dialog then adds nothing.
        if (list->count() > 0)
            list->setCurrentRow(0);
        auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &picker);
        v->addWidget(title);
        v->addWidget(list, 1);
        v->addWidget(box);
        connect(box, &QDialogButtonBox::accepted, &picker, &QDialog::accept);
        connect(box, &QDialogButtonBox::rejected, &picker, &QDialog::reject);
        connect(list, &QListWidget::itemDoubleClicked, &picker, &QDialog::accept);
        UiStyle::styleModelPicker(&picker, title, list, box);
        if (Dialogs::exec(&picker) != QDialog::Accepted || !list->currentItem())
            return;
        modelId = list->currentItem()->data(Qt::UserRole).toInt();
        modelName = list->currentItem()->data(Qt::UserRole + 1).toString();
        const double modelPrice = list->currentItem()->data(Qt::UserRole + 2).toDouble();
        // A model's price fills in a cost that is still zero; a cost already in the box is kept.
        if (modelPrice > 0 && spinCost->value() <= 0)
            spinCost->setValue(modelPrice);
    }

    // 4. Medicine batch.
    const bool needBatch = pharmacyModeActive() && itemIsMedicine(itemId);
    if (needBatch) {
        if (!promptBatchDialog())
            return;
        // One batch number should stand for one expiry date, so the number is checked before it is
        // used. Database errors end the attempt here, with m_lines unchanged and the typed batch
        // still in m_batchInput for the next try.
        Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
        QString err;
        if (!service.initialize(&err)) {
            Dialogs::warning(this, QStringLiteral("Purchase"), err);
            return;
        }
        const QString batchNo = m_batchInput.batchNo.trimmed();
        QSqlQuery q(service.db());
        // Finds an existing batch of this item with the same number, ignoring case, but another
        // expiry date. A batch with the same date is no conflict and is filtered out by the query.
        q.prepare(QStringLiteral("SELECT expiry_date FROM medicine_batches WHERE item_id=? AND lower(batch_no)=lower(?) "
                                 "AND expiry_date<>? LIMIT 1"));
        q.addBindValue(itemId);
        q.addBindValue(batchNo);
        q.addBindValue(m_batchInput.expiryDate);
        if (!q.exec()) {
            Dialogs::warning(this, QStringLiteral("Purchase"), q.lastError().text());
            return;
        }
        QString conflict = q.next() ? q.value(0).toString() : QString();
        if (conflict.isEmpty()) {
            // Lines on the form are not covered by the query above, so they are searched for the
            // same kind of conflict.
            for (const Line& l : std::as_const(m_lines)) {
                if (l.itemId == itemId && l.batchNo.trimmed().compare(batchNo, Qt::CaseInsensitive) == 0
                    && l.expiryDate != m_batchInput.expiryDate) {
                    conflict = l.expiryDate;
                    break;
                }
            }
        }
        if (!conflict.isEmpty()) {
            const QString was = Pharmacy::expiryDateLabelFromDate(QDate::fromString(conflict.left(10), Qt::ISODate));
            const QString now =
                Pharmacy::expiryDateLabelFromDate(QDate::fromString(m_batchInput.expiryDate.left(10), Qt::ISODate));
            // A different expiry is allowed on confirmation. No is the default button, and
            // declining returns before a line changes.
            if (Dialogs::warning(this, QStringLiteral("Batch expiry mismatch"),
                                 QStringLiteral("This batch number is already recorded with expiry %1. The new expiry is "
                                                "%2. Continue with the different expiry?")
                                     .arg(was, now),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                != QMessageBox::Yes)
                return;
        }
    }

    // 5. Merge into a matching line or append.
    const double bonus = spinBonus && !spinBonus->isHidden() ? spinBonus->value() : 0.0;
    // Looks for a line this entry can join. Item, model and unit must agree, and variant lines are
    // excluded. For a medicine the batch number and expiry must agree as well, since the line
    // stores one of each; the same medicine from two batches therefore takes two lines.
    Line* match = nullptr;
    for (Line& l : m_lines) {
        if (l.itemId == itemId && l.variantId == 0 && l.modelId == modelId && l.unitId == unitId
            && (!needBatch || (l.batchNo == m_batchInput.batchNo && l.expiryDate == m_batchInput.expiryDate))) {
            match = &l;
            break;
        }
    }
    if (!match) {
        // A new medicine line cannot be stored without both batch number and expiry. Returning
        // here keeps the selection, so the user can press add again and complete them.
        if (needBatch && (m_batchInput.batchNo.isEmpty() || m_batchInput.expiryDate.isEmpty())) {
            Dialogs::warning(this, QStringLiteral("Batch required"),
                             QStringLiteral("Medicine purchase requires Batch No and Expiry Date."));
            return;
        }
        Line line;
        line.itemId = itemId;
        line.name = modelName.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, modelName);
        line.sku = purchaseItemText(m_currentItem, "sku");
        line.qty = qty;
        line.unitCost = spinCost->value();
        line.lineTotal = line.unitCost * qty;
        line.unitId = unitId;
        line.conversionRate = rate;
        line.unitShort = unitShort;
        line.serials = serials;
        line.trackSerial = tracked;
        // The bonus is kept apart from the quantity and has no part in lineTotal, so free units do
        // not raise the bill.
        line.bonusQty = bonus;
        line.isMedicine = itemIsMedicine(itemId);
        line.modelId = modelId;
        line.modelName = modelName;
        if (needBatch) {
            line.batchNo = m_batchInput.batchNo;
            line.mfgDate = m_batchInput.mfgDate;
            line.expiryDate = m_batchInput.expiryDate;
            // The dialog counts free units in the chosen purchase unit, while the line stores them
            // multiplied by the rate: 2 free packs at rate 10 are stored as 20. The table divides
            // by the rate again to show 2.
            line.freeQty = rate * m_batchInput.freeQty;
            line.mrp = m_batchInput.mrp;
        }
        m_lines.append(line);
    } else {
        // As with variants, a serial the line already holds is skipped and does not add to the
        // quantity. An untracked item grows by the quantity entered.
        double grown = qty;
        if (tracked) {
            grown = 0;
            for (const QString& s : std::as_const(serials)) {
                if (!match->serials.contains(s, Qt::CaseInsensitive)) {
                    match->serials.append(s);
                    grown += 1;
                }
            }
        }
        match->qty += grown;
        // The merged line takes the newest cost for its full quantity, so units added earlier are
        // repriced too.
        match->unitCost = spinCost->value();
        match->lineTotal = match->unitCost * match->qty;
        match->bonusQty += bonus;
        if (needBatch) {
            match->freeQty += match->conversionRate * m_batchInput.freeQty;
            // The MRP and manufacturing date replace the line's values when they were filled in;
            // leaving them empty on a second entry does not erase what the first one recorded.
            // Free units, in contrast, add up.
            if (m_batchInput.mrp > 0)
                match->mrp = m_batchInput.mrp;
            if (!m_batchInput.mfgDate.isEmpty())
                match->mfgDate = m_batchInput.mfgDate;
        }
    }
    // The batch belongs to the line now, so it is cleared and not offered for the next product.
    m_batchInput = Pharmacy::BatchInput();

    refreshLinesTable();
    recalculateTotals();
    resetSelection();
}

// ---- Lines table --------------------------------------------------------------------------------

bool PurchaseWidget::isMedicineLine(const Line& line, bool pharmacy) const
{
    return pharmacy && line.isMedicine;
}

// Rebuilds the whole table from m_lines, with new cell widgets and handlers for every row. It has
// to run after lines are added, removed or changed outside the cells, because the handlers are
// bound to row indices. It does not update the totals; callers do that separately.
void PurchaseWidget::refreshLinesTable()
{
    if (!linesTable)
        return;
    QString ignored;
    Pharmacy::PharmacyService::instance().initialize(&ignored);
    DatabaseManager& db = DatabaseManager::instance();
    const bool bonusOn = db.isBonusEnabled();
    const bool batchOn = db.isBatchExpiryEnabled();
    const bool pharmacy = pharmacyModeActive();
    const bool grocery = UiStyle::groceryBusinessMode();
    bool hasSerialTrackedLine = false;
    bool hasMedicineLine = false;
    // One pass over the lines comes first, because the column widths and visibility depend on the
    // whole list: a single medicine line shows the batch, expiry, bonus and MRP columns for the
    // table.
    for (const Line& l : std::as_const(m_lines)) {
        hasSerialTrackedLine = hasSerialTrackedLine || l.trackSerial;
        hasMedicineLine = hasMedicineLine || isMedicineLine(l, pharmacy);
    }
    // The quantity column gets 34 more pixels when a line is tracked, which makes room for the
    // 30-pixel SN button and its spacing.
    linesTable->setColumnWidth(2, hasSerialTrackedLine ? 156 : 122);
    linesTable->setColumnWidth(4, 120);
    linesTable->setColumnWidth(5, 112);
    linesTable->setColumnHidden(4, !(batchOn || hasMedicineLine));
    linesTable->setColumnHidden(5, !(batchOn || hasMedicineLine));
    linesTable->setColumnHidden(7, !hasMedicineLine);
    linesTable->setColumnHidden(6, !(bonusOn || hasMedicineLine));
    NameColumnRoom::refit(linesTable);

    // Going down to zero rows first discards the old cell widgets along with their handlers.
    // Setting just the new count would leave widgets from the previous build in rows that are not
    // given a new one.
    linesTable->setRowCount(0);
    linesTable->setRowCount(int(m_lines.size()));
    for (int i = 0; i < m_lines.size(); ++i) {
        const Line& L = m_lines.at(i);
        const bool medicine = isMedicineLine(L, pharmacy);
        linesTable->setRowHeight(i, 48);
        linesTable->setColumnHidden(6, !(bonusOn || hasMedicineLine));

        // Product and serials.
        auto* nameCell = new QWidget;
        auto* nameLayout = new QVBoxLayout(nameCell);
        nameLayout->setContentsMargins(8, 3, 4, 3);
        nameLayout->setSpacing(1);
        auto* nameLabel = new QLabel(L.unitShort.isEmpty() ? L.name : QStringLiteral("%1 (%2)").arg(L.name, L.unitShort));
        // Plain text makes a product name containing angle brackets appear as typed, where QLabel
        // might otherwise take it for rich text.
        nameLabel->setTextFormat(Qt::PlainText);
        nameLabel->setToolTip(nameLabel->text());
        nameLabel->setStyleSheet(QStringLiteral("font-size:12px; font-weight:700; color:#0f172a;"));
        nameLayout->addWidget(nameLabel);
        const QString joined = L.serials.join(QStringLiteral(", "));
        if (!L.serials.isEmpty()) {
            auto* sn = new QLabel(QStringLiteral("SN: ") + joined);
            sn->setTextFormat(Qt::PlainText);
            sn->setToolTip(joined);
            sn->setStyleSheet(QStringLiteral("font-size:10px; color:#64748b;"));
            nameLayout->addWidget(sn);
        }
        linesTable->setCellWidget(i, 0, nameCell);

        // Unit cost.
        auto* costItem = new QTableWidgetItem(L.serials.isEmpty() ? QStringLiteral("—") : joined);
        costItem->setToolTip(costItem->text());
        linesTable->setItem(i, 1, costItem);
        auto* cost = new UiStyle::ZeroAwareDoubleSpinBox;
        cost->setObjectName(QStringLiteral("lineCost"));
        // Range and decimals are set before the value, because the spin box clamps and rounds a
        // value as it is set. The change handler is connected further down, after the value, so
        // building the row does not write back into the line.
        cost->setRange(0, 1e8);
        cost->setDecimals(2);
        UiStyle::applyMoneySpin(cost);
        SalesStyle::styleCellSpin(cost, 102);
        cost->setValue(L.unitCost);
        linesTable->setCellWidget(i, 1, cost);

        // Quantity stepper.
        auto* stepper = new QWidget;
        auto* stepLayout = new QHBoxLayout(stepper);
        stepLayout->setContentsMargins(0, 0, 0, 0);
        stepLayout->setSpacing(2);
        QPushButton* minus = SalesStyle::stepButton(QStringLiteral("−"));
        minus->setObjectName(QStringLiteral("lineMinus"));
        QPushButton* plus = SalesStyle::stepButton(QStringLiteral("+"));
        plus->setObjectName(QStringLiteral("linePlus"));
        minus->setFixedSize(24, 30);
        plus->setFixedSize(24, 30);
        auto* qtyBox = new UiStyle::ZeroAwareDoubleSpinBox;
        qtyBox->setObjectName(QStringLiteral("lineQty"));
        qtyBox->setRange(grocery ? 0.001 : 0.01, 100000);
        // The same precision rules as in the entry box apply: whole numbers for tracked and
        // medicine lines, three decimals for groceries, two otherwise.
        qtyBox->setDecimals(L.trackSerial || medicine ? 0 : (grocery ? 3 : 2));
        qtyBox->setSingleStep(grocery ? 0.001 : 1);
        SalesStyle::styleCellSpin(qtyBox, 52);
        qtyBox->setValue(L.qty);
        // A tracked line's quantity is its number of serials, so it cannot be typed. The plus,
        // minus and SN buttons go through changeLineSerials instead.
        qtyBox->setReadOnly(L.trackSerial);
        stepLayout->addWidget(minus);
        stepLayout->addWidget(qtyBox);
        stepLayout->addWidget(plus);
        QPushButton* snButton = nullptr;
        if (L.trackSerial) {
            snButton = new QPushButton(QStringLiteral("SN"));
            snButton->setObjectName(QStringLiteral("lineSerials"));
            snButton->setFixedSize(30, 30);
            snButton->setStyleSheet(QStringLiteral(
                "QPushButton { background:#EEF2FF; color:#4338CA; border:1px solid #C7D2FE; border-radius:6px; "
                "font-size:11px; font-weight:700; padding:0; min-height:28px; max-height:28px; }"));
            snButton->setCursor(Qt::PointingHandCursor);
            snButton->setToolTip(QStringLiteral("Change / add serials"));
            stepLayout->addWidget(snButton);
        }
        linesTable->setCellWidget(i, 2, stepper);

        auto* totalItem = new QTableWidgetItem(UiStyle::money(L.lineTotal));
        QFont bold = totalItem->font();
        bold.setBold(true);
        totalItem->setFont(bold);
        linesTable->setItem(i, 3, totalItem);

        // Decided per row: a medicine gets these cells even when the batch setting is off, and an
        // ordinary line in the same table then leaves them empty.
        if (batchOn || medicine) {
            auto* batch = new QLineEdit(L.batchNo);
            batch->setObjectName(QStringLiteral("lineBatch"));
            batch->setFixedHeight(30);
            batch->setStyleSheet(QStringLiteral("QLineEdit { background:#fff; border:1px solid #D1D5DB; border-radius:6px; "
                                                "padding:0 6px; font-size:12px; min-height:28px; max-height:28px; }"));
            batch->setPlaceholderText(medicine ? QStringLiteral("Batch No") : QStringLiteral("Optional"));
            linesTable->setCellWidget(i, 4, purchaseMarginCell(batch, 6, 0, 6, 0));
            // Each keystroke goes straight into the line without rebuilding the table, so the
            // field keeps its focus and cursor while the user types.
            connect(batch, &QLineEdit::textChanged, this, [this, i](const QString& t) {
                if (i < m_lines.size())
                    m_lines[i].batchNo = t.trimmed();
            });
            auto* expiry = new QPushButton(purchaseExpiryText(L.expiryDate));
            expiry->setObjectName(QStringLiteral("lineExpiry"));
            expiry->setFixedHeight(30);
            expiry->setMinimumWidth(92);
            expiry->setToolTip(QStringLiteral("Select expiry day, month and year"));
            expiry->setStyleSheet(QStringLiteral("QPushButton { background:#fff; border:1px solid #D1D5DB; border-radius:6px; "
                                                 "font-size:11px; padding:0 4px; min-height:28px; max-height:28px; }"));
            linesTable->setCellWidget(i, 5, purchaseMarginCell(expiry, 6, 0, 6, 0));
            connect(expiry, &QPushButton::clicked, this, [this, i, expiry] {
                if (i >= m_lines.size())
                    return;
                // Text that does not parse gives an invalid date, which the picker receives as its
                // starting value. If the picker is accepted with an invalid date, the stored
                // expiry is emptied and the button returns to its prompt.
                QDate date = QDate::fromString(m_lines.at(i).expiryDate.left(10), Qt::ISODate);
                if (!Pharmacy::FullDatePickerDialog::pick(&date, this))
                    return;
                m_lines[i].expiryDate = date.isValid() ? date.toString(Qt::ISODate) : QString();
                expiry->setText(purchaseExpiryText(m_lines.at(i).expiryDate));
            });
        }

        if (bonusOn || medicine) {
            auto* bonusBox = new UiStyle::ZeroAwareDoubleSpinBox;
            bonusBox->setObjectName(QStringLiteral("lineBonus"));
            bonusBox->setRange(0, 100000);
            bonusBox->setDecimals(medicine ? 0 : (grocery ? 3 : 2));
            bonusBox->setSingleStep(grocery ? 0.001 : 1);
            SalesStyle::styleCellSpin(bonusBox, 84);
            bonusBox->setToolTip(QStringLiteral("Free/bonus quantity — added to stock without increasing the bill"));
            bonusBox->setStyleSheet(bonusBox->styleSheet() + QStringLiteral("QDoubleSpinBox { color:#7c3aed; }"));
            // For a medicine the box shows free packs, converted from the stored base units: 20
            // stored at rate 10 appears as 2. Ordinary lines show bonusQty unchanged.
            bonusBox->setValue(medicine ? L.freeQty / std::max(1e-6, L.conversionRate) : L.bonusQty);
            auto* bonusCell = new QWidget;
            auto* bonusLayout = new QHBoxLayout(bonusCell);
            bonusLayout->setContentsMargins(0, 0, 0, 0);
            bonusLayout->addWidget(bonusBox, 0, Qt::AlignCenter);
            linesTable->setCellWidget(i, 6, bonusCell);
            connect(bonusBox, &QDoubleSpinBox::valueChanged, this, [this, i, medicine](double v) {
                if (i >= m_lines.size())
                    return;
                // Reverses the conversion used for display, so 3 typed at rate 10 is stored as 30.
                // The totals are left alone because free units have no cost.
                if (medicine)
                    m_lines[i].freeQty = m_lines.at(i).conversionRate * v;
                else
                    m_lines[i].bonusQty = v;
            });
            // The rebuild waits for the event loop, since it discards the very spin box that is
            // sending this signal.
            connect(bonusBox, &QAbstractSpinBox::editingFinished, this,
                    [this] { QTimer::singleShot(0, this, [this] { refreshLinesTable(); }); });
        }

        // Stays null for ordinary lines; the cost handler below captures it and tests it before
        // updating the margin.
        QLabel* marginLabel = nullptr;
        if (medicine) {
            auto* mrpCell = new QWidget;
            auto* mrpLayout = new QVBoxLayout(mrpCell);
            mrpLayout->setContentsMargins(2, 1, 2, 1);
            mrpLayout->setSpacing(0);
            auto* mrp = new UiStyle::ZeroAwareDoubleSpinBox;
            mrp->setObjectName(QStringLiteral("lineMrp"));
            mrp->setRange(0, 1e8);
            mrp->setDecimals(2);
            UiStyle::applyMoneySpin(mrp);
            SalesStyle::styleCellSpin(mrp, 130);
            mrp->setFixedHeight(28);
            mrp->setToolTip(QStringLiteral("Selling price (MRP) per base unit for this batch"));
            mrp->setValue(L.mrp);
            marginLabel = new QLabel;
            marginLabel->setObjectName(QStringLiteral("mrpMarginLabel"));
            marginLabel->setAlignment(Qt::AlignCenter);
            marginLabel->setFixedHeight(13);
            marginLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            marginLabel->setStyleSheet(QStringLiteral("color:#16a34a; font-size:9px;"));
            showPurchaseMargin(marginLabel, L.unitCost, L.conversionRate, L.mrp);
            mrpLayout->addWidget(mrp);
            mrpLayout->addWidget(marginLabel);
            linesTable->setCellWidget(i, 7, mrpCell);
            // The margin is computed again from the line's current cost and rate, so a cost edited
            // after the table was built is taken into account.
            connect(mrp, &QDoubleSpinBox::valueChanged, this, [this, i, marginLabel](double v) {
                if (i >= m_lines.size())
                    return;
                m_lines[i].mrp = v;
                showPurchaseMargin(marginLabel, m_lines.at(i).unitCost, m_lines.at(i).conversionRate, v);
            });
        }

        auto* actions = new QWidget;
        auto* actLayout = new QHBoxLayout(actions);
        actLayout->setContentsMargins(4, 0, 4, 0);
        actLayout->setSpacing(4);
        auto* edit = new QPushButton(QStringLiteral("✏"));
        edit->setObjectName(QStringLiteral("lineEditItem"));
        edit->setFixedSize(28, 28);
        edit->setStyleSheet(QStringLiteral("QPushButton { background:#EFF6FF; color:#2563EB; border:1px solid #BFDBFE; "
                                           "border-radius:6px; padding:0; min-height:26px; max-height:26px; }"
                                           "QPushButton:disabled { background:#F1F5F9; color:#CBD5E1; }"));
        edit->setCursor(Qt::PointingHandCursor);
        edit->setFocusPolicy(Qt::NoFocus);
        // A line without a stored item has no product to open, so its edit button is disabled;
        // editLineItem makes the same check.
        edit->setEnabled(L.itemId > 0);
        edit->setToolTip(QStringLiteral("Edit this product (serial, price, unit...) — the purchase stays open"));
        auto* remove = new QPushButton(QStringLiteral("×"));
        remove->setObjectName(QStringLiteral("lineRemove"));
        remove->setFixedSize(28, 28);
        remove->setStyleSheet(QStringLiteral("QPushButton { background:#FFF1F2; color:#dc2626; border:1px solid #FECACA; "
                                             "border-radius:6px; padding:0; font-weight:700; min-height:26px; "
                                             "max-height:26px; }"));
        remove->setToolTip(QStringLiteral("Remove this purchase line"));
        actLayout->addWidget(edit);
        actLayout->addWidget(remove);
        linesTable->setCellWidget(i, 8, actions);

        // Handlers keep only the row index; the line is looked up again each time.
        auto showTotal = [this, i] {
            // The callers check the index against m_lines before calling this, so reading the line
            // needs no further test here.
            if (QTableWidgetItem* t = linesTable->item(i, 3))
                t->setText(UiStyle::money(m_lines.at(i).lineTotal));
        };
        // The line is updated first, because the total cell, the margin and the form totals are
        // all read from it. Editing in place avoids a rebuild, which would take the focus away
        // from the box.
        connect(cost, &QDoubleSpinBox::valueChanged, this, [this, i, showTotal, marginLabel](double v) {
            if (i >= m_lines.size())
                return;
            m_lines[i].unitCost = v;
            m_lines[i].lineTotal = m_lines.at(i).qty * v;
            showTotal();
            if (marginLabel)
                showPurchaseMargin(marginLabel, v, m_lines.at(i).conversionRate, m_lines.at(i).mrp);
            recalculateTotals();
        });
        // Tracked lines are left out, so nothing but the serial dialog can change their quantity
        // and it keeps matching the serial count.
        connect(qtyBox, &QDoubleSpinBox::valueChanged, this, [this, i, showTotal](double v) {
            if (i >= m_lines.size() || m_lines.at(i).trackSerial)
                return;
            m_lines[i].qty = v;
            m_lines[i].lineTotal = m_lines.at(i).unitCost * v;
            showTotal();
            recalculateTotals();
        });
        // For an untracked line the button just steps the box; the box's own change handler then
        // updates the line and the totals. A tracked line needs to know which serial goes, so the
        // dialog is opened for one fewer.
        connect(minus, &QPushButton::clicked, this, [this, i, qtyBox] {
            if (i >= m_lines.size())
                return;
            if (m_lines.at(i).trackSerial)
                changeLineSerials(i, -1);
            else
                qtyBox->stepDown();
        });
        connect(plus, &QPushButton::clicked, this, [this, i, qtyBox] {
            if (i >= m_lines.size())
                return;
            if (m_lines.at(i).trackSerial)
                changeLineSerials(i, +1);
            else
                qtyBox->stepUp();
        });
        if (snButton)
            connect(snButton, &QPushButton::clicked, this, [this, i] { changeLineSerials(i, 0); });
        // The call is put off until the click has been handled, because editing the product ends
        // in a rebuild that discards this button.
        connect(edit, &QPushButton::clicked, this, [this, i] { QTimer::singleShot(0, this, [this, i] { editLineItem(i); }); });
        connect(remove, &QPushButton::clicked, this, [this, i] {
            if (i >= m_lines.size())
                return;
            // The lines below move up by one, so the rebuild is needed to give their handlers the
            // new indices.
            m_lines.removeAt(i);
            refreshLinesTable();
            recalculateTotals();
        });
    }
}

// Opens the serial dialog for one line and takes quantity and total from the serials entered. The
// delta is -1 or +1 from the step buttons and 0 from the SN button or after a product edit. All
// changes are made on a copy that is stored at the end, so cancelling or a duplicate serial leaves
// the line as it was.
void PurchaseWidget::changeLineSerials(int row, int qtyDelta)
{
    if (row < 0 || row >= m_lines.size() || !m_lines.at(row).trackSerial)
        return;
    Line line = m_lines.at(row);
    // A line whose product has just become tracked has a quantity but no serials yet, so its
    // quantity serves as the count. A pending line of 3 asks for 3 with delta 0 and for 2 with
    // delta -1; otherwise the serials themselves are counted.
    const int baseCount = line.serialPending && line.serials.isEmpty() ? std::max(1, int(purchaseRoundHalfUp(line.qty)))
                                                                        : int(line.serials.size());
    const int required = std::max(1, baseCount + qtyDelta);
    if (qtyDelta < 0 && baseCount <= 1) {
        Dialogs::information(this, QStringLiteral("Quantity"),
                             QStringLiteral("Minimum quantity is 1. Use Remove to delete the product."));
        return;
    }
    SerialEntryDialog dialog(line.name, required, this, line.serials, required);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    const QStringList entered = dialog.serials();
    // The same item can stand on several rows, by variant, model or unit, and a serial may appear
    // on one of them. Other products are skipped, so two different items can share a serial. The
    // comparison ignores case.
    for (int j = 0; j < m_lines.size(); ++j) {
        if (j == row || m_lines.at(j).itemId != line.itemId)
            continue;
        for (const QString& s : entered) {
            if (m_lines.at(j).serials.contains(s, Qt::CaseInsensitive)) {
                Dialogs::warning(this, QStringLiteral("Serial"), QStringLiteral("Serial %1 is already on another row.").arg(s));
                return;
            }
        }
    }
    line.serials = entered;
    // With serials entered, the line is no longer waiting for them, and later calls count the
    // serials instead of the quantity.
    line.serialPending = false;
    line.qty = double(entered.size());
    line.lineTotal = line.qty * line.unitCost;
    m_lines[row] = line;
    // This can be reached from a button inside the table, so the rebuild waits until that button's
    // click has been handled.
    QTimer::singleShot(0, this, [this] {
        refreshLinesTable();
        recalculateTotals();
    });
}

// Opens the product form and brings every line of that item into agreement with the saved record:
// name, SKU, unit and serial tracking. Costs already on the lines are kept, even if the product's
// purchase price was changed. The record is read again afterwards; if it cannot be found, the
// lines stay as they are.
void PurchaseWidget::editLineItem(int row)
{
    if (row < 0 || row >= m_lines.size() || m_lines.at(row).itemId <= 0)
        return;
    const int itemId = m_lines.at(row).itemId;
    if (!ProductDialog::edit(this, itemId))
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap item = db.getItem(itemId, false);
    if (item.isEmpty())
        return;
    const bool serialOn = db.isSerialTrackingEnabled() && item.value(QStringLiteral("track_serial")).toInt() != 0;
    int remembered = -1;
    for (int i = 0; i < m_lines.size(); ++i) {
        Line& l = m_lines[i];
        if (l.itemId != itemId)
            continue;
        // Variant and model lines carry a name that was extended with the size, colour or model,
        // and a variant may have its own SKU. Copying the product's values over them would lose
        // that.
        if (l.variantId == 0 && l.modelId == 0) {
            l.name = purchaseItemText(item, "name");
            l.sku = purchaseItemText(item, "sku");
        }
        // A rate of about 1 marks a line in the item's own unit, which follows the product's unit
        // if it was changed. Lines with a larger rate keep the unit they were entered in. The
        // small margin allows for floating-point error.
        if (l.conversionRate <= 1.000001 && item.value(QStringLiteral("unit_id")).toInt() > 0) {
            l.unitId = item.value(QStringLiteral("unit_id")).toInt();
            l.unitShort = purchaseItemText(item, "unit_short");
        }
        // When tracking was switched off, the serials are dropped but the quantity remains, and it
        // can be typed again after the rebuild.
        if (l.trackSerial && !serialOn) {
            l.trackSerial = false;
            l.serialPending = false;
            l.serials.clear();
        } else if (!l.trackSerial && serialOn) {
            l.trackSerial = true;
            // Serials need whole units, at least one: 2.5 becomes 3 and 0.3 becomes 1. The total
            // is worked out again because the quantity may have changed.
            l.qty = std::max(1.0, purchaseRoundHalfUp(l.qty));
            l.lineTotal = l.unitCost * l.qty;
            l.serials.clear();
            l.serialPending = true;
            // Remembers the first line that now needs serials. The dialog below opens for that
            // line; others of the same item stay marked as pending until their SN button is used.
            if (remembered < 0)
                remembered = i;
        }
    }
    refreshLinesTable();
    recalculateTotals();
    // The dialog comes after the rebuild, so the table behind it already shows the tracked layout.
    // If it is cancelled, the line stays pending with its rounded quantity.
    if (remembered >= 0) {
        Dialogs::information(this, QStringLiteral("Serial tracking ON"),
                             QStringLiteral("Serial tracking is now ON for this product.\nEnter one serial per unit for the "
                                            "purchase line (use the SN button)."));
        changeLineSerials(remembered, 0);
    }
}

// Removes the table's current row. With no current row Qt reports -1, and nothing happens.
void PurchaseWidget::onRemoveLine()
{
    const int row = linesTable->currentRow();
    if (row < 0 || row >= m_lines.size())
        return;
    m_lines.removeAt(row);
    refreshLinesTable();
    recalculateTotals();
}

// ---- Totals -------------------------------------------------------------------------------------

double PurchaseWidget::formTotal() const
{
    double sub = 0;
    for (const Line& l : m_lines)
        sub += l.lineTotal;
    return std::max(0.0, sub - (spinDiscount ? spinDiscount->value() : 0.0));
}

// Brings the amounts on the form into line with m_lines and the discount, and suggests a paid
// amount for a new purchase. A purchase being edited keeps its paid amount, and so does one whose
// paid box is marked forceDue. Saving is possible once there is at least one line.
void PurchaseWidget::recalculateTotals()
{
    double sub = 0;
    for (const Line& l : std::as_const(m_lines))
        sub += l.lineTotal;
    const double total = formTotal();
    lblSubtotal->setText(UiStyle::money(sub));
    lblTotal->setText(UiStyle::money(total));
    btnSave->setEnabled(!m_lines.isEmpty());
    if (m_editingPurchaseId.isEmpty() && !spinPaid->property("forceDue").toBool()) {
        // The paid amount follows the total when the total changes. A recalculation that
        // leaves it as it was (the serial dialog given the same serials, a line's product
        // form saved unchanged, a table rebuilt) keeps what the user typed: written from the
        // account's balance again, a typed 0 would become the whole till.
        const QVariant followed = spinPaid->property(kPaidFollowedTotal);
        // The property holds the total the paid amount was last filled for and is invalid until
        // the first time. With a total of 500 and a typed 0, another call at 500 keeps the 0; a
        // total of 600 fills the box again. Comparing with the last followed total lets several
        // tiny changes add up until they count.
        if (!followed.isValid() || std::fabs(followed.toDouble() - total) > kPurchaseLineEps) {
            // The total is recorded before the box changes, so a handler reacting to the new paid
            // value already finds the matching total.
            spinPaid->setProperty(kPaidFollowedTotal, total);
            spinPaid->setValue(paidToPrefill(total));
        }
    }
    updatePaymentCardVisibility();
    updateRemainingDue();
}

// Suggests paying the whole total, but no more than the chosen account holds. A total of 500
// against a balance of 300 gives 300, and a negative balance gives 0. Without an account the full
// total is returned.
double PurchaseWidget::paidToPrefill(double total) const
{
    const int accountId = comboAccount ? comboAccount->currentData().toInt() : 0;
    // A balance this user's device cannot add up whole sets no bound: the whole total, as
    // without an account.
    if (accountId <= 0 || !LedgerReach::readsEveryPosting())
        return total;
    const double held = std::max(0.0, DatabaseManager::instance().getAccountBalance(accountId));
    return std::min(total, held);
}

// Shows what is left after the paid amount: red while something is due, amber with a note when too
// much was paid, green when settled.
void PurchaseWidget::updateRemainingDue()
{
    if (!lblRemaining)
        return;
    const double remaining = formTotal() - (spinPaid ? spinPaid->value() : 0.0);
    QString colour = QStringLiteral("#16a34a");
    // The tolerance lies just under one hundredth, so floating-point remains such as 0.001 count
    // as settled while a real difference of 0.01 still shows.
    if (remaining > kPurchaseLineEps) {
        lblRemaining->setText(UiStyle::money(remaining));
        colour = QStringLiteral("#dc2626");
    } else if (remaining < -kPurchaseLineEps) {
        lblRemaining->setText(UiStyle::money(-remaining) + QStringLiteral("  (Overpaid)"));
        colour = QStringLiteral("#d97706");
    } else {
        lblRemaining->setText(UiStyle::money(0));
    }
    lblRemaining->setStyleSheet(
        QStringLiteral("color:%1; font-size:15px; font-weight:800; background:transparent;").arg(colour));
}

// The discount affects the total and through it the suggested paid amount and the remaining due,
// so the full recalculation runs; the lines themselves do not change and the table needs no
// rebuild.
void PurchaseWidget::onDiscountChanged()
{
    recalculateTotals();
}
