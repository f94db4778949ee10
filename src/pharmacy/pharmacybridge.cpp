// The pharmacy facade of the companion screens: its entry checks, the dashboard and
// medicine lookups, the documents, reports, invoice and sync, the catalogue, the medicine
// record and the settings. The batch inventory and the alerts are in
// pharmacybridge_stock.cpp.

#include "pharmacy/pharmacybridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/reports/backgroundread.h"
#include "data/settings/businessmode.h"
#include "pharmacy/pharmacybridge_p.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacycatalogimport.h"
#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyinvoice.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"

#include <QDate>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <functional>

namespace Pharmacy::BridgeDetail {

// Returns the reason an entry point must refuse, or an empty string when it may go on, so callers
// test isEmpty(). The order matters: preparation comes last, so neither an inactive mode nor a
// user without the right sets off initialize(). `doing` completes the sentence, as in "You do not
// have permission to view stock."
QString bridgeEntryRefusal(const QStringList& rights, const QString& doing, bool prepare)
{
    PharmacyService& service = PharmacyService::instance();
    if (!service.isActive())
        return QStringLiteral("Pharmacy mode is not active.");
    // One held right is enough. Starting from false means that an empty list of rights refuses
    // everybody.
    bool allowed = false;
    for (const QString& key : rights)
        allowed = allowed || RoleManager::instance().hasPermission(key);
    if (!allowed)
        return QStringLiteral("You do not have permission to %1.").arg(doing);
    // With `prepare` false the caller goes on without initialize() having been run here, so such a
    // caller must not count on this check for a prepared database.
    QString e;
    if (prepare && !service.initialize(&e))
        return e.isEmpty() ? QStringLiteral("The pharmacy could not be prepared.") : e;
    return {};
}

} // namespace Pharmacy::BridgeDetail

using Pharmacy::PharmacyService;
using Pharmacy::BridgeDetail::bridgeEntryRefusal;
using Pharmacy::BridgeDetail::bridgeFailure;
using Pharmacy::BridgeDetail::bridgeRows;
using Pharmacy::BridgeDetail::kWorkspaceRights;

namespace {

// Shorthand for the one service object that the functions below share. Database access in this
// file goes through its db(), except in the background dashboard read, which is handed its own
// connection.
PharmacyService& pharmacyService()
{
    return PharmacyService::instance();
}

QVariantMap bridgeSuccess(const QVariantMap& keys = {})
{
    // "ok" goes in last and so replaces any "ok" that was among the given keys; a caller cannot
    // turn a success into a failure by accident.
    QVariantMap out = keys;
    out.insert(QStringLiteral("ok"), true);
    return out;
}

// A screen's amount or quantity that no arithmetic can use.
bool unusableNumber(double v)
{
    // Catches NaN and both infinities. NaN makes every ordered comparison false, so a later test
    // such as v < 0 would let it through. Zero and negative numbers pass here and are left to the
    // service.
    return !std::isfinite(v);
}

// The four master lists a medicine form chooses from, by the names the screens use.
QString bridgeMasterTable(const QString& name)
{
    // Accepts both the short name and the table name, in any letter case: " Generics " gives
    // "medicine_generics". An unlisted name gives an empty string, which medicineMasters() takes
    // as the sign to stop.
    static const QHash<QString, QString> tables{
        {QStringLiteral("generics"), QStringLiteral("medicine_generics")},
        {QStringLiteral("medicine_generics"), QStringLiteral("medicine_generics")},
        {QStringLiteral("manufacturers"), QStringLiteral("medicine_manufacturers")},
        {QStringLiteral("medicine_manufacturers"), QStringLiteral("medicine_manufacturers")},
        {QStringLiteral("dosage_forms"), QStringLiteral("medicine_dosage_forms")},
        {QStringLiteral("medicine_dosage_forms"), QStringLiteral("medicine_dosage_forms")},
        {QStringLiteral("categories"), QStringLiteral("medicine_categories")},
        {QStringLiteral("medicine_categories"), QStringLiteral("medicine_categories")}};
    return tables.value(name.trimmed().toLower());
}

// One key of the medicine record, its column and its kind.
struct MedicineDetailField
{
    // key is the name the screens use, column the one in medicine_details. Columns are pasted into
    // SQL text, so they have to remain literals written here and never come from input.
    const char* key;
    const char* column;
    // The kind decides three conversions: how a stored value is shown, how a sent value is taken
    // in and how it is bound for writing. A new kind needs a case in medicineDetailValue() and
    // medicineDetailInput(), and one in medicineDetailColumnValue() if it is stored differently.
    enum Kind { Id, Text, Count, Flag, Amount } kind;
};

// This table drives the defaults, the SELECT and both write statements, so a field added here
// travels through all of them and its column must exist in medicine_details. The order can change
// freely, because columns and values are always walked in the same pass order.
const MedicineDetailField kMedicineDetailFields[] = {
    {"genericId", "generic_id", MedicineDetailField::Id},
    {"manufacturerId", "manufacturer_id", MedicineDetailField::Id},
    {"dosageFormId", "dosage_form_id", MedicineDetailField::Id},
    {"categoryId", "category_id", MedicineDetailField::Id},
    {"brandName", "brand_name", MedicineDetailField::Text},
    {"strength", "strength", MedicineDetailField::Text},
    {"packSizeLabel", "pack_size_label", MedicineDetailField::Text},
    {"stripsPerBox", "strips_per_box", MedicineDetailField::Count},
    {"unitsPerStrip", "units_per_strip", MedicineDetailField::Count},
    {"prescriptionRequired", "prescription_required", MedicineDetailField::Flag},
    {"isAntibiotic", "is_antibiotic", MedicineDetailField::Flag},
    {"isControlled", "is_controlled", MedicineDetailField::Flag},
    {"storageCondition", "storage_condition", MedicineDetailField::Text},
    {"mrp", "mrp", MedicineDetailField::Amount},
};

// The record as the screens see it, from a stored value or a default.
QVariant medicineDetailValue(const MedicineDetailField& f, const QVariant& stored)
{
    // A null value converts to 0, an empty string, 0.0 or false. medicineDetailDefaults() relies
    // on that, as do stored NULLs, so the screens get a typed value for each key.
    switch (f.kind) {
    case MedicineDetailField::Id:
        return stored.toInt();
    case MedicineDetailField::Text:
        return stored.toString();
    case MedicineDetailField::Count:
    case MedicineDetailField::Amount:
        return stored.toDouble();
    case MedicineDetailField::Flag:
        return stored.toInt() != 0;
    }
    return {};
}

QVariantMap medicineDetailDefaults()
{
    QVariantMap out;
    // Feeding a null through the normal conversion gives each default the same type as a stored
    // value. Three fields are then overridden, because 0 strips or units would be meaningless as a
    // pack size and the storage condition needs a word.
    for (const MedicineDetailField& f : kMedicineDetailFields)
        out.insert(QLatin1String(f.key), medicineDetailValue(f, QVariant()));
    out.insert(QStringLiteral("stripsPerBox"), 1.0);
    out.insert(QStringLiteral("unitsPerStrip"), 1.0);
    out.insert(QStringLiteral("storageCondition"), QStringLiteral("Normal"));
    return out;
}

// The stored record of the item; empty when it has none or the read failed.
QVariantMap storedMedicineDetail(QSqlDatabase db, int itemId)
{
    QStringList columns;
    // The columns are listed in table order, and the reading loop below takes them back by
    // position with i. Both loops must walk the same table without skipping an entry.
    for (const MedicineDetailField& f : kMedicineDetailFields)
        columns << QLatin1String(f.column);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM medicine_details WHERE item_id=?").arg(columns.join(QLatin1Char(','))));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap out;
    int i = 0;
    for (const MedicineDetailField& f : kMedicineDetailFields)
        out.insert(QLatin1String(f.key), medicineDetailValue(f, q.value(i++)));
    return out;
}

// The value a save writes for one key the screen sent.
QVariant medicineDetailInput(const MedicineDetailField& f, const QVariant& v)
{
    switch (f.kind) {
    case MedicineDetailField::Id:
        return v.toInt();
    // qstrcmp() returns 0 for equal strings, so the untrimmed branch applies to this one key.
    case MedicineDetailField::Text:
        // The storage condition is a chosen word, kept as it comes.
        return qstrcmp(f.key, "storageCondition") == 0 ? v.toString() : v.toString().trimmed();
    case MedicineDetailField::Count:
        // Keeps counts above zero: 0, -3 and text that is no number all become 0.01, while 12
        // stays 12. The order of the arguments matters too, since std::max returns its first one
        // when the comparison with NaN is false, so NaN also ends as 0.01.
        return std::max(0.01, v.toDouble());
    case MedicineDetailField::Amount:
        return v.toDouble();
    case MedicineDetailField::Flag:
        return v.toBool();
    }
    return {};
}

// The last conversion before binding, applied to the whole record and not just to the keys that
// were sent. Flags become the integers 1 and 0, which medicineDetailValue() reads back as bool.
QVariant medicineDetailColumnValue(const MedicineDetailField& f, const QVariant& v)
{
    if (f.kind == MedicineDetailField::Flag)
        return v.toBool() ? 1 : 0;
    // The lower limit is repeated because a count kept from the stored record never went through
    // medicineDetailInput(). A stored 0 is therefore written back as 0.01 even when the screen
    // sent only another field.
    if (f.kind == MedicineDetailField::Count)
        return std::max(0.01, v.toDouble());
    return v;
}

// The settings record as the screens name its fields.
struct ConfigFlag
{
    const char* key;
    // A pointer to member, used as c.*f.field, so one loop can read or write any bool setting
    // without a branch for each name.
    bool Pharmacy::Config::*field;
};
struct ConfigText
{
    const char* key;
    QString Pharmacy::Config::*field;
};

// pharmacyConfig() and savePharmacyConfig() both walk this table and the next, so one entry makes
// a setting readable and writable alike. The mode and the expiry warning days are in neither
// table, since they are numbers, and both functions handle them separately.
const ConfigFlag kConfigFlags[] = {
    {"pharmacyEnabled", &Pharmacy::Config::pharmacyEnabled},
    {"batchTracking", &Pharmacy::Config::batchTracking},
    {"expiryTracking", &Pharmacy::Config::expiryTracking},
    {"fefoSelling", &Pharmacy::Config::fefoSelling},
    {"blockExpired", &Pharmacy::Config::blockExpired},
    {"antibioticControl", &Pharmacy::Config::antibioticControl},
    {"controlledRules", &Pharmacy::Config::controlledRules},
    {"prescriptionConfirm", &Pharmacy::Config::prescriptionConfirm},
    {"manualBatchSelection", &Pharmacy::Config::manualBatchSelection},
    {"mrpEnforcement", &Pharmacy::Config::mrpEnforcement},
    {"showGenericOnInvoice", &Pharmacy::Config::showGenericOnInvoice},
    {"showBatchOnInvoice", &Pharmacy::Config::showBatchOnInvoice},
};
const ConfigText kConfigTexts[] = {
    {"pharmacyName", &Pharmacy::Config::pharmacyName},
    {"address", &Pharmacy::Config::address},
    {"phone", &Pharmacy::Config::phone},
    {"drugLicenseNo", &Pharmacy::Config::drugLicenseNo},
    {"drugLicenseHolder", &Pharmacy::Config::drugLicenseHolder},
    {"drugLicenseExpiry", &Pharmacy::Config::drugLicenseExpiry},
    {"defaultUnit", &Pharmacy::Config::defaultUnit},
    {"invoiceFooter", &Pharmacy::Config::invoiceFooter},
};

// The sale it belongs to is one the user may see in the current branch.
bool saleVisibleHere(const QString& saleId)
{
    // The statement compares the id alone, so any limit to the user's branch has to come from
    // MobileQuery::queryRows; a bare QSqlQuery here would apply none. The error text is not looked
    // at: a read that yields no rows counts as not visible.
    QString e;
    return !MobileQuery::queryRows(pharmacyService().db(), QStringLiteral("SELECT sale_id FROM sales WHERE sale_id=?"),
                                   {saleId}, &e)
                .isEmpty();
}

// The dashboard as the screens take it; built on whichever thread read it.
QVariantMap bridgeDashboard(const Pharmacy::Dashboard& d)
{
    // Works on its argument alone and touches neither the service nor the bridge object, which is
    // what allows requestDashboard() to call it from the background read.
    QVariantList cards;
    for (const Pharmacy::DashboardCard& c : d.cards)
        cards.append(QVariantMap{{QStringLiteral("key"), c.key},
                                 {QStringLiteral("label"), c.label},
                                 {QStringLiteral("value"), c.value},
                                 {QStringLiteral("money"), c.money},
                                 {QStringLiteral("drill"), int(c.drill)}});
    return bridgeSuccess({{QStringLiteral("cards"), cards},
                          {QStringLiteral("fast"), bridgeRows(d.fastMoving)},
                          {QStringLiteral("slow"), bridgeRows(d.slowMoving)}});
}

} // namespace

PharmacyBridge::PharmacyBridge(QObject* parent)
    : QObject(parent)
{
}

PharmacyBridge::~PharmacyBridge() = default;

// ---- Mode, dashboard and lookups ----------------------------------------------------------

int PharmacyBridge::businessMode() const
{
    // Asks for neither an active pharmacy mode nor a right, unlike the other entry points, so a
    // screen can query the mode first. A failed preparation is reported as 0.
    if (!pharmacyService().initialize())
        return 0;
    return int(Pharmacy::businessMode(pharmacyService().db()));
}

QVariantMap PharmacyBridge::dashboard() const
{
    // The direct variant: it reads on the calling thread and returns the finished map, so the
    // caller waits for the queries. requestDashboard() delivers a map of the same shape through a
    // signal.
    const QString refusal = bridgeEntryRefusal(kWorkspaceRights, QStringLiteral("view the pharmacy"));
    if (!refusal.isEmpty())
        return bridgeFailure(refusal);
    return bridgeDashboard(Pharmacy::pharmacyDashboard(pharmacyService().db(), QDate(), QDate(), QDate()));
}

// The answer always arrives through dashboardRead. On a refusal the signal is emitted before this
// function returns, so a directly connected slot runs first and the caller sees false afterwards.
// True means that the read was handed over, not that it succeeded.
bool PharmacyBridge::requestDashboard()
{
    const QString refusal = bridgeEntryRefusal(kWorkspaceRights, QStringLiteral("view the pharmacy"));
    if (!refusal.isEmpty()) {
        emit dashboardRead(bridgeFailure(refusal));
        return false;
    }
    // Made on the first permitted request and reused by later ones.
    if (!m_dashboardRead)
        m_dashboardRead = std::make_unique<BackgroundRead>(this);
    // The branches are the user's now, not whatever they are when the read runs.
    const Pharmacy::ReportBranches branches = Pharmacy::ReportBranches::current();
    // The reading lambda uses only the connection it is given and its copy of the branches. It
    // must not call pharmacyService().db(), because a Qt SQL connection may be used only on the
    // thread that created it. The second lambda merely unpacks the result and emits it.
    m_dashboardRead->run(
        [branches](const QSqlDatabase& db) {
            return QVariant(bridgeDashboard(
                Pharmacy::pharmacyDashboard(db, QDate(), QDate(), QDate(), Pharmacy::MoverLists::Include, branches)));
        },
        [this](const QVariant& result) { emit dashboardRead(result.toMap()); });
    return true;
}

QVariantList PharmacyBridge::searchMedicines(const QString& text) const
{
    // A refusal looks the same as a search without hits, because a plain list has no room for an
    // error text. The other functions here that return a list behave alike.
    if (!bridgeEntryRefusal(kWorkspaceRights, QStringLiteral("view medicines")).isEmpty())
        return {};
    const Pharmacy::MedicineCatalog catalog(pharmacyService().db());
    return bridgeRows(catalog.search(text, pharmacyService().mainWarehouse(), 60));
}

QVariantList PharmacyBridge::batches(int itemId) const
{
    if (!bridgeEntryRefusal(kWorkspaceRights, QStringLiteral("view batch stock")).isEmpty())
        return {};
    return bridgeRows(pharmacyService().makeEngine(true)->batchStock(itemId, pharmacyService().mainWarehouse(), false));
}

QVariantList PharmacyBridge::unbatchedStock() const
{
    if (!bridgeEntryRefusal({QStringLiteral("inventory.view")}, QStringLiteral("view stock")).isEmpty())
        return {};
    return bridgeRows(pharmacyService().unbatchedStock());
}

QVariantMap PharmacyBridge::convertUnbatched(int itemId, const QString& batchNo, const QString& expiryDate,
                                             const QString& mfgDate)
{
    const QString refusal = bridgeEntryRefusal({QStringLiteral("inventory.edit")}, QStringLiteral("edit batch stock"));
    if (!refusal.isEmpty())
        return bridgeFailure(refusal);
    QString e;
    // The error pointer stands between the two dates in this call, so the manufacturing date comes
    // after &e. All three texts are strings, and swapping them would still compile.
    if (!pharmacyService().convertUnbatchedStock(itemId, batchNo, expiryDate, &e, mfgDate, 0.0))
        return bridgeFailure(e.isEmpty() ? QStringLiteral("Could not convert opening stock to batch.") : e);
    emit changed();
    return bridgeSuccess();
}

// ---- Sale, purchase and return ----------------------------------------------------------------

QVariantMap PharmacyBridge::sale(const QVariantList& lines, double discount, double paid, const QString& method,
                                 const QString& customerId, const QStringList& confirmations, int accountId)
{
    // `e` carries the refusal first, then the branch error and finally the service's own message.
    // Each step returns as soon as it fails, so one variable serves them all.
    QString e = bridgeEntryRefusal({QStringLiteral("sales.create")}, QStringLiteral("create sales"));
    if (!e.isEmpty())
        return bridgeFailure(e);
    // Without a branch to book into, indicated by a result of 0 or less, nothing further is read.
    // The check comes before the lines are parsed, so the user learns of it ahead of any complaint
    // about quantities.
    if (MobileQuery::financialWriteBranch(&e) <= 0)
        return bridgeFailure(e);
    if (unusableNumber(discount) || unusableNumber(paid))
        return bridgeFailure(QStringLiteral("Enter a valid discount and payment."));
    Pharmacy::SaleIn in;
    in.customerId = customerId;
    in.paymentMethod = method;
    in.discount = discount;
    in.paid = paid;
    in.accountId = accountId;
    // The confirmations given for the sale as a whole are copied to every line below. The set
    // drops duplicates.
    const QSet<QString> confirmed(confirmations.cbegin(), confirmations.cend());
    for (const QVariant& v : lines) {
        const QVariantMap m = v.toMap();
        Pharmacy::SaleLineIn line;
        line.itemId = m.value(QStringLiteral("itemId")).toInt();
        line.qty = m.value(QStringLiteral("qty")).toDouble();
        line.unitPrice = m.value(QStringLiteral("unitPrice")).toDouble();
        // One unusable line refuses the entire sale. The service is called only after the loop, so
        // no earlier line has been booked by then.
        if (unusableNumber(line.qty) || unusableNumber(line.unitPrice))
            return bridgeFailure(QStringLiteral("Enter a valid quantity and price."));
        // A missing or unreadable batchId converts to 0 and adds no manual pick. With batchId 17
        // and qty 3 the line gets the single pick {17, 3}, so a chosen batch has to cover the full
        // quantity of its line.
        const qint64 batchId = m.value(QStringLiteral("batchId")).toLongLong();
        if (batchId > 0)
            line.manualPicks.append({batchId, line.qty});
        line.confirmations = confirmed;
        in.lines.append(line);
    }
    const QString id = pharmacyService().sale(in, &e);
    if (!id.isEmpty()) {
        emit changed();
        return bridgeSuccess({{QStringLiteral("id"), id}});
    }
    // An error with this prefix is a question to the user. "CONFIRM:a,b" gives ok false, the
    // unchanged text as error, and confirm as the list "a", "b", which lets a screen tell it from
    // a plain failure. The names must match exactly, so they are passed on without trimming.
    static const QString confirmTag = QStringLiteral("CONFIRM:");
    if (e.startsWith(confirmTag)) {
        return {{QStringLiteral("ok"), false},
                {QStringLiteral("error"), e},
                {QStringLiteral("confirm"), e.mid(confirmTag.size()).split(QLatin1Char(','), Qt::KeepEmptyParts)}};
    }
    return bridgeFailure(e);
}

QVariantMap PharmacyBridge::purchase(const QString& supplierId, const QString& invoiceNo, double paid,
                                     const QVariantList& lines, int accountId)
{
    QString e = bridgeEntryRefusal({QStringLiteral("purchase.create")}, QStringLiteral("create purchases"));
    if (!e.isEmpty())
        return bridgeFailure(e);
    if (MobileQuery::financialWriteBranch(&e) <= 0)
        return bridgeFailure(e);
    // The payment is tested here and the numbers of each line inside the loop, all before the
    // service is called, so a refused purchase has written nothing.
    if (unusableNumber(paid))
        return bridgeFailure(QStringLiteral("Enter a valid payment."));
    Pharmacy::PurchaseIn in;
    in.supplierId = supplierId;
    in.invoiceNo = invoiceNo;
    in.paid = paid;
    in.accountId = accountId;
    for (const QVariant& v : lines) {
        const QVariantMap m = v.toMap();
        Pharmacy::PurchaseLineIn line;
        line.itemId = m.value(QStringLiteral("itemId")).toInt();
        line.batchNo = m.value(QStringLiteral("batchNo")).toString();
        line.mfgDate = m.value(QStringLiteral("mfgDate")).toString();
        line.expiryDate = m.value(QStringLiteral("expiryDate")).toString();
        line.qty = m.value(QStringLiteral("qty")).toDouble();
        line.freeQty = m.value(QStringLiteral("freeQty")).toDouble();
        line.rate = m.value(QStringLiteral("rate")).toDouble();
        line.tradeDiscount = m.value(QStringLiteral("tradeDiscount")).toDouble();
        line.mrp = m.value(QStringLiteral("mrp")).toDouble();
        line.entryUnit = m.value(QStringLiteral("entryUnit"), QStringLiteral("Tablet")).toString();
        // A screen that sends no entry quantity gets the line's qty in its place, which is why qty
        // has to be read before this. For instance, qty 30 alone gives entryQty 30 with the entry
        // unit "Tablet".
        line.entryQty = m.value(QStringLiteral("entryQty"), line.qty).toDouble();
        // Each number read from the line is tested, including entryQty, which may have arrived by
        // itself. A numeric field added to the line belongs in this list as well.
        for (double n : {line.qty, line.freeQty, line.rate, line.tradeDiscount, line.mrp, line.entryQty}) {
            if (unusableNumber(n))
                return bridgeFailure(QStringLiteral("Enter valid quantities and prices."));
        }
        in.lines.append(line);
    }
    const QString id = pharmacyService().purchase(in, &e);
    if (id.isEmpty())
        return bridgeFailure(e);
    // Emitted only once the service has returned an id; the refusals above leave listeners
    // undisturbed.
    emit changed();
    return bridgeSuccess({{QStringLiteral("id"), id}});
}

QVariantMap PharmacyBridge::saleReturnLines(const QString& invoiceNo) const
{
    QString e = bridgeEntryRefusal({QStringLiteral("sales.view")}, QStringLiteral("view sales"));
    if (!e.isEmpty())
        return bridgeFailure(e);
    // The sale is joined so that only an invoice of the current branch shows its lines.
    const QVariantList rows = MobileQuery::queryRows(
        pharmacyService().db(),
        QStringLiteral("SELECT l.id, i.name, l.batch_no, l.expiry_date, l.qty, l.returned_qty "
                       "FROM sale_line_batches l JOIN items i ON i.id=l.item_id JOIN sales s ON s.sale_id=l.sale_id "
                       "WHERE l.sale_id=? ORDER BY l.id"),
        {invoiceNo.trimmed()}, &e);
    // Only the missing branch choice is turned into a failure, since the user can act on it. An
    // invoice number that matches nothing returns ok with an empty list of lines.
    if (rows.isEmpty() && e == MobileQuery::kSelectBranchFirst)
        return bridgeFailure(e);
    QVariantList lines;
    for (const QVariant& v : rows) {
        const QVariantMap r = v.toMap();
        // The keys are renamed from columns to what the screens expect. The price is not a column
        // of the query: paidUnitValue() is asked once per line with the id of the sold batch line,
        // so the cost grows with the length of the invoice.
        lines.append(QVariantMap{{QStringLiteral("id"), r.value(QStringLiteral("id"))},
                                 {QStringLiteral("name"), r.value(QStringLiteral("name"))},
                                 {QStringLiteral("batchNo"), r.value(QStringLiteral("batch_no"))},
                                 {QStringLiteral("expiry"), r.value(QStringLiteral("expiry_date"))},
                                 {QStringLiteral("sold"), r.value(QStringLiteral("qty"))},
                                 {QStringLiteral("returned"), r.value(QStringLiteral("returned_qty"))},
                                 {QStringLiteral("price"), pharmacyService().paidUnitValue(r.value(QStringLiteral("id")).toLongLong())}});
    }
    return bridgeSuccess({{QStringLiteral("lines"), lines}});
}

QVariantMap PharmacyBridge::saleReturn(const QString& invoiceNo, const QVariantList& lines, const QString& reason,
                                       int accountId)
{
    QString e = bridgeEntryRefusal({QStringLiteral("sales.create")}, QStringLiteral("create sale returns"));
    if (!e.isEmpty())
        return bridgeFailure(e);
    if (MobileQuery::financialWriteBranch(&e) <= 0)
        return bridgeFailure(e);
    // The number is trimmed as in saleReturnLines(), so a text that found the lines there names
    // the same sale here.
    Pharmacy::SaleReturnIn in;
    in.saleInvoice = invoiceNo.trimmed();
    in.reason = reason;
    in.accountId = accountId;
    for (const QVariant& v : lines) {
        const QVariantMap m = v.toMap();
        Pharmacy::SaleReturnLineIn line;
        line.saleLineBatchId = m.value(QStringLiteral("saleLineBatchId")).toLongLong();
        line.qty = m.value(QStringLiteral("qty")).toDouble();
        // A line without a condition counts as "Good". The reason is given once for the return and
        // repeated on each of its lines.
        line.condition = m.value(QStringLiteral("condition"), QStringLiteral("Good")).toString();
        line.reason = reason;
        in.lines.append(line);
    }
    // The goods are worth what the customer paid for them, as the sale stored it (a price sent
    // by the screen would let any amount be paid out), taken first off what the sale still
    // owes, as the Returns tab takes them.
    const Pharmacy::SaleReturnMoney money = pharmacyService().saleReturnMoney(in.saleInvoice, in.lines);
    in.refundAmount = money.refund;
    in.dueAdjust = money.dueAdjust;
    const QString id = pharmacyService().saleReturn(in, &e);
    if (id.isEmpty())
        return bridgeFailure(e);
    emit changed();
    return bridgeSuccess({{QStringLiteral("id"), id}});
}

// ---- Reports, invoice and sync --------------------------------------------------------------------

QVariantList PharmacyBridge::reportList() const
{
    // Passes false for `prepare`: the list is made of report ids and titles and reads no pharmacy
    // data, so it can be shown without initialize().
    if (!bridgeEntryRefusal({QStringLiteral("reports.view")}, QStringLiteral("view reports"), false).isEmpty())
        return {};
    QVariantList out;
    for (Pharmacy::ReportId id : Pharmacy::allReports())
        out.append(QVariantMap{{QStringLiteral("id"), int(id)}, {QStringLiteral("title"), Pharmacy::reportTitle(id)}});
    return out;
}

QVariantMap PharmacyBridge::report(int reportId, const QString& from, const QString& to, const QString& search,
                                   int page, int pageSize) const
{
    const QString refusal = bridgeEntryRefusal({QStringLiteral("reports.view")}, QStringLiteral("view reports"));
    if (!refusal.isEmpty())
        return bridgeFailure(refusal);
    // Text that is not an ISO date becomes a null QDate and not an error: "2024-02-30" and an
    // empty string are treated alike, and runReport() receives that end of the period as not
    // given.
    const auto dateOf = [](const QString& text) {
        const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
        return d.isValid() ? d : QDate();
    };
    Pharmacy::ReportFilter filter;
    filter.from = dateOf(from);
    filter.to = dateOf(to);
    // Pages count from 1, so 0 and negative numbers ask for the first page.
    filter.page = std::max(1, page);
    filter.pageSize = pageSize;
    filter.search = search;
    const Pharmacy::ReportResult r =
        Pharmacy::runReport(pharmacyService().db(), Pharmacy::ReportId(reportId), filter, QDate());
    if (!r.ok())
        return bridgeFailure(r.error);
    QVariantList columns;
    for (const Pharmacy::ReportColumn& c : r.columns)
        columns.append(QVariantMap{{QStringLiteral("key"), c.key},
                                   {QStringLiteral("label"), c.label},
                                   {QStringLiteral("total"), c.total}});
    // The page number is taken from the result and not from the argument, so a screen should show
    // this one: a request for page 0 was run as page 1.
    return bridgeSuccess({{QStringLiteral("title"), r.title},
                          {QStringLiteral("columns"), columns},
                          {QStringLiteral("rows"), bridgeRows(r.rows)},
                          {QStringLiteral("totals"), r.totals},
                          {QStringLiteral("page"), r.page},
                          {QStringLiteral("pageCount"), r.pageCount},
                          {QStringLiteral("totalRows"), r.totalRows}});
}

QString PharmacyBridge::invoiceHtml(const QString& saleId, const QString& paper) const
{
    if (!bridgeEntryRefusal({QStringLiteral("sales.print")}, QStringLiteral("print sales")).isEmpty())
        return {};
    // buildInvoiceHtml() is given just a database, an id and a paper size, so whether this user
    // may see the sale has to be settled before it is called. A sale that is not visible and a
    // missing print right both return an empty string.
    if (!saleVisibleHere(saleId))
        return {};
    return Pharmacy::buildInvoiceHtml(pharmacyService().db(), saleId, Pharmacy::paperFromString(paper));
}

QVariantMap PharmacyBridge::syncNow()
{
    const QString refusal = bridgeEntryRefusal(kWorkspaceRights, QStringLiteral("sync the pharmacy"));
    if (!refusal.isEmpty())
        return bridgeFailure(refusal);
    PharmacyService& service = pharmacyService();
    QString e;
    const bool ok = service.syncNow(&e);
    // Built by hand instead of with the success and failure helpers, because the two counts are
    // wanted in both cases: after a failed sync the screen still shows what is waiting. They are
    // read after syncNow() has returned, so they describe the state it left.
    return {{QStringLiteral("ok"), ok},
            {QStringLiteral("error"), ok ? QString() : e},
            {QStringLiteral("pending"), service.pendingSync()},
            {QStringLiteral("conflicts"), service.openStockConflicts()}};
}

// ---- Catalogue, medicine record and settings --------------------------------------------------

QVariantMap PharmacyBridge::catalogSearch(const QString& text, const QString& category, const QString& useFor,
                                          int offset, int limit) const
{
    QString e = bridgeEntryRefusal({QStringLiteral("inventory.view")}, QStringLiteral("view medicines"));
    if (!e.isEmpty())
        return bridgeFailure(e);
    QList<QVariantMap> entries;
    int total = 0;
    if (!pharmacyService().catalogSearch(text, category, useFor, offset, limit, &entries, &total, &e))
        return bridgeFailure(e);
    QVariantList items;
    // Each entry is copied on purpose, as it gets an extra key. as_const keeps the loop from
    // detaching the list.
    for (QVariantMap entry : std::as_const(entries)) {
        const QString cid = entry.value(QStringLiteral("cid")).toString();
        // Marks the entries the shop already has as an item. It makes one lookup per entry, so a
        // large `limit` makes the search slower in step.
        entry.insert(QStringLiteral("have"), Pharmacy::importedItemId(pharmacyService().db(), cid) > 0);
        items.append(entry);
    }
    return bridgeSuccess({{QStringLiteral("items"), items}, {QStringLiteral("total"), total}});
}

QVariantMap PharmacyBridge::catalogImport(const QStringList& cids)
{
    QString e = bridgeEntryRefusal({QStringLiteral("inventory.create")}, QStringLiteral("add medicines"), false);
    if (!e.isEmpty())
        return bridgeFailure(e);
    int added = 0;
    int already = 0;
    QStringList failed;
    // A true result is not a promise that every id was imported: the list in failed is returned
    // next to ok, so a screen has to look at it too. The changed signal follows any true result,
    // even with nothing added.
    if (!pharmacyService().catalogImport(cids, &added, &already, &failed, &e))
        return bridgeFailure(e);
    emit changed();
    return bridgeSuccess(
        {{QStringLiteral("added"), added}, {QStringLiteral("already"), already}, {QStringLiteral("failed"), failed}});
}

QVariantList PharmacyBridge::medicineMasters(const QString& table) const
{
    if (!bridgeEntryRefusal({QStringLiteral("inventory.view")}, QStringLiteral("view medicines")).isEmpty())
        return {};
    // Only the fixed names of the lookup reach the statement.
    const QString name = bridgeMasterTable(table);
    if (name.isEmpty())
        return {};
    QSqlQuery q(pharmacyService().db());
    // Inactive entries are left out, so an id stored with a medicine may be absent from the list.
    // The sort ignores letter case.
    if (!q.exec(QStringLiteral("SELECT id, name FROM %1 WHERE is_active=1 ORDER BY name COLLATE NOCASE").arg(name)))
        return {};
    QVariantList out;
    while (q.next())
        out.append(QVariantMap{{QStringLiteral("id"), q.value(0).toInt()}, {QStringLiteral("name"), q.value(1).toString()}});
    return out;
}

QVariantMap PharmacyBridge::medicineDetail(int itemId) const
{
    if (!bridgeEntryRefusal({QStringLiteral("inventory.view")}, QStringLiteral("view medicines")).isEmpty())
        return {};
    // An item without a record also gives an empty map. The defaults are not filled in here; they
    // come into play only when saveMedicineDetail() writes a first record.
    if (itemId <= 0)
        return {};
    return storedMedicineDetail(pharmacyService().db(), itemId);
}

QVariantMap PharmacyBridge::saveMedicineDetail(int itemId, const QVariantMap& data)
{
    const QString refusal = bridgeEntryRefusal({QStringLiteral("inventory.edit")}, QStringLiteral("edit medicines"));
    if (!refusal.isEmpty())
        return bridgeFailure(refusal);
    if (itemId <= 0)
        return bridgeFailure(QStringLiteral("Invalid item id"));
    QSqlDatabase db = pharmacyService().db();
    // A screen that edits one field sends that field alone: the others keep what is stored.
    const QVariantMap stored = storedMedicineDetail(db, itemId);
    // The starting point for the merge. Whether `stored` is empty also decides further down
    // between UPDATE and INSERT, so it is kept apart from `record`, which is never empty.
    QVariantMap record = stored.isEmpty() ? medicineDetailDefaults() : stored;
    // Presence of the key decides, not its value: sending an empty strength clears it, leaving
    // strength out keeps it. Sending only mrp 12.5 changes mrp and carries the other fields over.
    // Keys outside the table are ignored.
    for (const MedicineDetailField& f : kMedicineDetailFields) {
        const QString key = QLatin1String(f.key);
        if (data.contains(key))
            record.insert(key, medicineDetailInput(f, data.value(key)));
    }
    QStringList columns;
    QVariantList values;
    // Columns and values grow in the same pass, so the nth value belongs to the nth placeholder in
    // either statement.
    for (const MedicineDetailField& f : kMedicineDetailFields) {
        columns << QLatin1String(f.column);
        values << medicineDetailColumnValue(f, record.value(QLatin1String(f.key)));
    }
    QSqlQuery q(db);
    if (!stored.isEmpty()) {
        // The separator supplies "=?" after every column but the last, and the template supplies
        // that one: columns a and b give "a=?, b=?". The item id is the last placeholder and is
        // therefore appended after the values.
        q.prepare(QStringLiteral("UPDATE medicine_details SET %1=?, updated_at=datetime('now','localtime') "
                                 "WHERE item_id=?")
                      .arg(columns.join(QStringLiteral("=?, "))));
        values << itemId;
    } else {
        q.prepare(QStringLiteral("INSERT INTO medicine_details (uuid, item_id, %1, created_at, updated_at) VALUES "
                                 "(?, ?, %2, datetime('now','localtime'), datetime('now','localtime'))")
                      .arg(columns.join(QLatin1Char(',')), QStringList(columns.size(), QStringLiteral("?")).join(',')));
        // Prepended in reverse: the item id first, then the uuid in front of it, to match the
        // leading columns uuid, item_id. Swapping the two lines would bind each to the other's
        // column.
        values.prepend(itemId);
        values.prepend(Pharmacy::newUuid());
    }
    for (const QVariant& v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec())
        return bridgeFailure(q.lastError().text());
    emit changed();
    return bridgeSuccess();
}

QVariantMap PharmacyBridge::pharmacyConfig() const
{
    const QString refusal = bridgeEntryRefusal({QStringLiteral("settings.view")}, QStringLiteral("view settings"));
    if (!refusal.isEmpty())
        return bridgeFailure(refusal);
    QSqlDatabase db = pharmacyService().db();
    const Pharmacy::Config c = Pharmacy::loadConfig(db);
    // The mode is read separately because it is no part of the Config record. It is sent along for
    // display, and savePharmacyConfig() accepts it back only unchanged.
    QVariantMap out{{QStringLiteral("mode"), int(Pharmacy::businessMode(db))},
                    {QStringLiteral("expiryWarningDays"), c.expiryWarningDays}};
    for (const ConfigFlag& f : kConfigFlags)
        out.insert(QLatin1String(f.key), c.*f.field);
    for (const ConfigText& t : kConfigTexts)
        out.insert(QLatin1String(t.key), c.*t.field);
    return bridgeSuccess(out);
}

QVariantMap PharmacyBridge::savePharmacyConfig(const QVariantMap& data)
{
    QString e = bridgeEntryRefusal({QStringLiteral("settings.edit")}, QStringLiteral("change settings"));
    if (!e.isEmpty())
        return bridgeFailure(e);
    QSqlDatabase db = pharmacyService().db();
    // A screen may return the whole map it got from pharmacyConfig(), mode included, so the same
    // mode passes and only a different one is refused. The test comes before any setting is
    // applied.
    if (data.contains(QStringLiteral("mode"))
        && data.value(QStringLiteral("mode")).toInt() != int(Pharmacy::businessMode(db)))
        return bridgeFailure(QStringLiteral("Business mode is locked after setup and cannot be changed."));
    // Starts from the saved settings, so keys that were not sent keep their values when the full
    // record is written back.
    Pharmacy::Config c = Pharmacy::loadConfig(db);
    const auto applyFlag = [&data, &c](const ConfigFlag& f) {
        if (data.contains(QLatin1String(f.key)))
            c.*f.field = data.value(QLatin1String(f.key)).toBool();
    };
    // Texts are trimmed, so a field holding only blanks is saved as empty. As with the flags, a
    // key that is present but empty does overwrite the old value.
    const auto applyText = [&data, &c](const ConfigText& t) {
        if (data.contains(QLatin1String(t.key)))
            c.*t.field = data.value(QLatin1String(t.key)).toString().trimmed();
    };
    for (const ConfigFlag& f : kConfigFlags)
        applyFlag(f);
    for (const ConfigText& t : kConfigTexts)
        applyText(t);
    if (data.contains(QStringLiteral("expiryWarningDays")))
        c.expiryWarningDays = data.value(QStringLiteral("expiryWarningDays")).toInt();
    // All changes so far were made to the local copy, so the settings are written in this one
    // call, and listeners hear of them only if it succeeds.
    if (!Pharmacy::saveConfig(db, c, &e))
        return bridgeFailure(e);
    emit changed();
    return bridgeSuccess();
}
