// Turning a chosen product card into cart lines: brand model, serial numbers, sizes and
// colours, unit and quantity, and the medicine batch, asking only what the item needs.
#include "pages/pos/poswidget.h"

#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "pages/pos/posselectiondialogs.h"
#include "pages/shared/itempickdialogs.h"
#include "pages/shared/variantpickdialog.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacystockengine.h"
#include "pharmacy/pharmacysync.h"
#include "ui/dialogs.h"
#include "variant/variantservice.h"

#include <QSet>
#include <QSqlQuery>

// The serial picker belongs to the sales screen and may not be part of this build yet.
#include "pages/sales/serialpickdialog.h"

namespace {

// The pharmacy's replication tables, which its batch writes need, are made on first use;
// false with the reason when they cannot be.
bool pharmacyReady(QString* err)
{
    // The sale path also comes through here before any batch is read, so a failure stops the pick
    // with the reason in err.
    return Pharmacy::PharmacySync::ensureTables(DatabaseManager::instance().database(), err);
}

} // namespace

// The rows already on the grid are tried first, which saves a query and keeps the stock figure
// that fetchShownItems may have replaced with the sellable amount. An item outside the current
// list, such as one found by its barcode, is read from the database. An empty map means no such
// item.
QVariantMap PosWidget::cardItem(int itemId) const
{
    for (const QVariantMap& item : m_shownItems) {
        if (item.value(QStringLiteral("id")).toInt() == itemId)
            return item;
    }
    return DatabaseManager::instance().getItem(itemId, false);
}

// Questions come in a fixed order: model, then serials or variants or unit, then medicine batch.
// Nothing is written to the cart until all are answered, so cancelling any dialog leaves the cart
// as it was.
void PosWidget::onProductCardClicked(int itemId)
{
    const QVariantMap item = cardItem(itemId);
    if (item.isEmpty())
        return;
    const QString itemName = item.value(QStringLiteral("name")).toString();
    m_pendingModelId = 0;
    m_pendingModelName.clear();
    // Whatever way the selection ends, no model stays pending for a later item.
    struct ClearPending
    {
        PosWidget* w;
        ~ClearPending()
        {
            w->m_pendingModelId = 0;
            w->m_pendingModelName.clear();
            // Here -1 means no medicine is pending, while 0 stands for a medicine whose batch is
            // left to automatic selection.
            w->m_pendingBatchId = -1;
        }
    } clearPending{this};

    DatabaseManager& db = DatabaseManager::instance();
    if (db.itemHasModels(itemId)) {
        QHash<int, double> reserved;
        for (const CartLine& line : std::as_const(m_cart)) {
            // Quantities are brought to one unit before they are summed, since lines of one model
            // may use different units: 24 at a rate of 12 plus 1 at a rate of 1 reserves 3. The
            // lower bound keeps a zero rate from dividing by zero.
            if (line.itemId == itemId && line.modelId > 0)
                reserved[line.modelId] += line.qty / qMax(1e-6, line.conversionRate);
        }
        ModelPickDialog picker(itemName, db.getItemModels(itemId), reserved, this);
        if (Dialogs::exec(&picker) != QDialog::Accepted)
            return;
        const QVariantMap model = picker.chosenModel();
        if (model.isEmpty())
            return;
        m_pendingModelId = model.value(QStringLiteral("model_id")).toInt();
        m_pendingModelName = model.value(QStringLiteral("name")).toString();
        m_pendingModelStock = model.value(QStringLiteral("stock")).toDouble();
        m_pendingModelSale = model.value(QStringLiteral("sale_price")).toDouble();
        m_pendingModelWholesale = model.value(QStringLiteral("wholesale_price")).toDouble();
    }

    const QVariant trackSerial = item.value(QStringLiteral("track_serial"));
    // Both the shop's switch and the item's own flag must be on. With the switch off, a flagged
    // item falls through to the variant and unit questions below.
    const bool serialItem = db.isSerialTrackingEnabled() && (trackSerial.toBool() || trackSerial.toInt() == 1);
    QStringList serials;
    // These defaults stand when no dialog changes them: one of the item's own unit at a rate of 1.
    int unitId = item.value(QStringLiteral("unit_id")).toInt();
    double rate = 1.0;
    QString unitShort = item.value(QStringLiteral("unit_short")).toString();
    double qty = 1.0;

    if (serialItem) {
        // A line holds its serials as one comma-separated text, so "A1, A2" gives the entries A1
        // and A2. The picker needs them to know what the cart already holds.
        QSet<QString> inCart;
        for (const CartLine& line : std::as_const(m_cart)) {
            if (line.itemId != itemId || line.serialNo.isEmpty())
                continue;
            for (const QString& part : line.serialNo.split(QLatin1Char(','), Qt::SkipEmptyParts))
                inCart.insert(part.trimmed());
        }
        SerialPickDialog picker(itemId, itemName, inCart, this, QStringList(), QStringList(), 0);
        if (Dialogs::exec(&picker) != QDialog::Accepted)
            return;
        serials = picker.selectedSerials();
        if (serials.isEmpty())
            return;
        // Serial lines carry no unit, and rate and quantity stay at 1, the same arguments
        // onProductSearch passes for a scanned serial.
        unitId = 0;
        unitShort.clear();
    } else if (itemHasVariants(itemId)) {
        // Variants build their own cart lines, so this path ends here without addToCart or the
        // batch question.
        addVariantLines(item);
        return;
    } else if (item.value(QStringLiteral("secondary_unit_id")).toInt() > 0
               && item.value(QStringLiteral("conversion_rate")).toDouble() > 0) {
        UnitQtyDialog dialog(item, tr("Select Unit and Quantity"), UiStyle::groceryBusinessMode() ? 3 : 2, this);
        if (Dialogs::exec(&dialog) != QDialog::Accepted)
            return;
        unitId = dialog.unitId();
        rate = dialog.rate();
        unitShort = dialog.unitShort();
        qty = dialog.quantity();
    }

    const bool med = itemIsMedicine(itemId);
    // Stays 0 for a medicine outside pharmacy mode, where no batch is asked for.
    qint64 batchId = 0;
    QString batchNo;
    QString expiry;
    if (med && pharmacyModeActive() && !pickMedicineBatch(itemId, itemName, &batchId, &batchNo, &expiry))
        return;
    // A second pick of a medicine already in the cart keeps its batch: it joins the line of
    // that batch, or becomes a line of its own.
    m_pendingBatchId = med ? batchId : -1;
    addToCart(item, serials, unitId, rate, unitShort, qty);
    if (med && !m_cart.isEmpty()) {
        // The search runs from the end to reach the newest line of this item not yet marked as
        // medicine. If the quantity joined a line already marked and no other is unmarked, nothing
        // is changed and that line keeps its batch.
        for (int i = int(m_cart.size()) - 1; i >= 0; --i) {
            CartLine& line = m_cart[i];
            if (line.itemId == itemId && !line.isMedicine) {
                line.isMedicine = true;
                line.batchId = batchId;
                line.batchNo = batchNo;
                line.expiryDate = expiry;
                break;
            }
        }
        refreshCartTable();
    }
}

void PosWidget::addVariantLines(const QVariantMap& item)
{
    const int itemId = item.value(QStringLiteral("id")).toInt();
    const QString itemName = item.value(QStringLiteral("name")).toString();
    VariantPickDialog picker(itemId, itemName, 1.0, true, this, false);
    picker.setConfirmText(tr("Add to Cart"));
    if (Dialogs::exec(&picker) != QDialog::Accepted)
        return;
    for (const VariantPickDialog::Pick& pick : picker.selections()) {
        bool merged = false;
        for (CartLine& line : m_cart) {
            // Only real variant ids merge; without the test, lines sharing an id of 0 would be
            // joined. A merged line keeps its existing price and name and gains only quantity.
            if (pick.variantId > 0 && line.variantId == pick.variantId) {
                line.qty += pick.qty;
                merged = true;
                break;
            }
        }
        if (merged)
            continue;
        CartLine line;
        line.itemId = itemId;
        line.name = itemName;
        // One known value is enough for the suffix, so a size without a colour gives "Shirt (M /
        // )".
        if (!pick.size.isEmpty() || !pick.color.isEmpty())
            line.name += QStringLiteral(" (%1 / %2)").arg(pick.size, pick.color);
        line.category = item.value(QStringLiteral("category_name")).toString();
        // A variant price of zero or none falls back to the item's: 0 with an item price of 50
        // sells at 50.
        const double variantPrice = pick.variant.value(QStringLiteral("sale_price")).toDouble();
        line.unitPrice = variantPrice > 0 ? variantPrice : item.value(QStringLiteral("sale_price")).toDouble();
        line.qty = pick.qty;
        line.unitId = item.value(QStringLiteral("unit_id")).toInt();
        line.conversionRate = 1.0;
        line.unitShort = item.value(QStringLiteral("unit_short")).toString();
        line.variantId = pick.variantId;
        line.variantSize = pick.size;
        line.variantColor = pick.color;
        m_cart.append(line);
    }
    refreshCartTable();
    recalcTotals();
}

bool PosWidget::itemHasVariants(int itemId) const
{
    return itemId > 0 && Variant::VariantService::instance().itemHasVariants(itemId);
}

// True for every mode that has pharmacy features, whereas purePharmacyMode accepts a single mode
// only.
bool PosWidget::pharmacyModeActive() const
{
    return Pharmacy::hasPharmacyFeatures(Pharmacy::businessMode(DatabaseManager::instance().database()));
}

bool PosWidget::purePharmacyMode() const
{
    return Pharmacy::businessMode(DatabaseManager::instance().database()) == Pharmacy::Pharmacy;
}

// The existence of a details row decides, not the item's category or name. A failed query answers
// false, like a missing row.
bool PosWidget::itemIsMedicine(int itemId) const
{
    if (itemId <= 0)
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT 1 FROM medicine_details WHERE item_id=?"));
    q.addBindValue(itemId);
    return q.exec() && q.next();
}

// False means the item must not be added: the setup failed, nothing is sellable or the dialog was
// cancelled. True with a batch id of 0 means automatic selection. Each output may be null, and all
// are reset first so no early return leaves old values.
bool PosWidget::pickMedicineBatch(int itemId, const QString& itemName, qint64* batchId, QString* batchNo,
                                  QString* expiry)
{
    if (batchId)
        *batchId = 0;
    if (batchNo)
        batchNo->clear();
    if (expiry)
        expiry->clear();
    QString error;
    if (!pharmacyReady(&error)) {
        Dialogs::warning(this, tr("Pharmacy"), error);
        return false;
    }
    DatabaseManager& db = DatabaseManager::instance();
    Pharmacy::StockEngine engine(db.database());
    const QList<QVariantMap> sellable =
        PosSelection::sellableBatches(engine.batchStock(itemId, db.getMainWarehouseId(), false));
    // Checked before the selection setting is read, so automatic selection also refuses a medicine
    // with nothing sellable.
    if (sellable.isEmpty()) {
        Dialogs::warning(this, tr("No batch"),
                         tr("No sellable batch found for \"%1\".\nReceive stock with batch & expiry first.")
                             .arg(itemName));
        return false;
    }
    QVariantMap chosen;
    if (Pharmacy::loadConfig(db.database()).manualBatchSelection) {
        PosBatchPickDialog dialog(itemName, sellable, this);
        if (Dialogs::exec(&dialog) != QDialog::Accepted)
            return false;
        // The id is matched against the list the dialog was given, so number and expiry come from
        // the same row. No match leaves chosen empty, which then counts as automatic selection.
        const qint64 id = dialog.batchId();
        for (const QVariantMap& b : sellable) {
            if (id > 0 && b.value(QStringLiteral("batch_id")).toLongLong() == id)
                chosen = b;
        }
    }
    // Automatic selection names no batch: the sale takes the line earliest expiry first and
    // spreads it over as many batches as it needs, as the cart shows.
    if (!chosen.isEmpty()) {
        // A positive id later becomes a manual pick in completePharmacySale; 0 adds none.
        if (batchId)
            *batchId = chosen.value(QStringLiteral("batch_id")).toLongLong();
        if (batchNo)
            *batchNo = chosen.value(QStringLiteral("batch_no")).toString();
        if (expiry)
            *expiry = chosen.value(QStringLiteral("expiry_date")).toString();
    }
    return true;
}
