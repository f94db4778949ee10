/*
 * Turns a module name into a key, and the key picks both the list to read and the save or delete
 * to run. Reading tries the bridge's own list methods first, then fixed statements for expenses,
 * assets and RMA cases, the three kinds that can also be written. A save checks branch, module,
 * id, given fields and rights in that order, then lays the given fields over the stored record, so
 * a partial edit keeps what it leaves out. The merged record goes to saveExpense, saveFixedAsset
 * or RmaEntry::saveCase. Refusals made here leave their reason through setError and return false.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/assets/assetsave.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/repairs/rmacases.h"
#include "data/repairs/rmaentry.h"

#include <functional>

// The generic module screen: lists of the modules that have no screen of their own, and
// edits of expenses, fixed assets and RMA cases. The screen names a module, never a table
// or a statement: every list is a fixed query with bound values, and every write goes
// through the module's own operation with its rights, postings and sync record.

namespace {

// How many rows the generic lists read at most.
constexpr int kMostModuleRows = 500;

// Given by both the save and the delete when moduleWriteBranch refuses, so the two say the same.
const QString kModuleReadOnlyBranch = QStringLiteral("Select a current branch. All Branches mode is read-only.");

// The kinds of record the generic screen may change. None stands for any other name: a save or
// delete that meets it is refused, and moduleRows falls through to an empty list.
enum class WritableModule { None, Expenses, Assets, Rma };

// Names come as the screen writes them, so case and outer spaces go before any comparison: " Fixed
// Assets " becomes "fixed assets". Inner spaces stay, so "sale orders" and "saleorders" need an
// entry each.
QString moduleKey(const QString& module)
{
    return module.trimmed().toLower();
}

// Expects a key that went through moduleKey, since the comparisons are case-sensitive: "RMA" as
// typed would give None. Listing, saving and deleting share this mapping, so an alias added here
// works in all three.
WritableModule writableModule(const QString& key)
{
    if (key == QLatin1String("expenses"))
        return WritableModule::Expenses;
    if (key == QLatin1String("assets") || key == QLatin1String("fixed assets"))
        return WritableModule::Assets;
    if (key == QLatin1String("rma") || key == QLatin1String("rma replace"))
        return WritableModule::Rma;
    return WritableModule::None;
}

// A write needs one definite branch to belong to. Both tests count: the view must not be the
// all-branches one, and the current branch id must be at least 1, so an id of 0 refuses the write
// too.
bool moduleWriteBranch()
{
    return !BranchContext::instance().isAllBranches() && DatabaseManager::instance().currentBranchId() >= 1;
}

// The screen's record over the stored one: only the keys it gives change.
QVariantMap overlaid(QVariantMap stored, const QVariantMap& given, const QStringList& keys)
{
    // The loop walks the allowed keys, not the given ones, so a key outside the list is dropped
    // silently. Presence decides, not the value: stored notes "abc" with notes sent empty become
    // empty, while a record without notes keeps "abc".
    for (const QString& key : keys) {
        if (given.contains(key))
            stored.insert(key, given.value(key));
    }
    return stored;
}

// What a generic record may change in an expense. saveModuleRecord uses the list twice: to see
// whether the record gives anything to save, and to pick what is laid over the stored expense. The
// id is left out because it is set separately, from the checked number.
const QStringList& expenseModuleColumns()
{
    static const QStringList columns{QStringLiteral("title"),          QStringLiteral("category"),
                                     QStringLiteral("amount"),         QStringLiteral("expense_date"),
                                     QStringLiteral("payment_method"), QStringLiteral("notes"),
                                     QStringLiteral("account_id")};
    return columns;
}

// What an asset's save takes from a generic record. The code is never among them (the data
// layer gives it once, and it is the asset's sync identity), nor the status (maintenance
// sets it); the paid part and its method are the save's own inputs.
const QStringList& assetModuleColumns()
{
    // For a stored asset, saveModuleRecord works out paid_amount and looks up payment_method
    // before the overlay, so an edit that leaves these two out does not reset them.
    static const QStringList columns{
        QStringLiteral("asset_name"),    QStringLiteral("category"),     QStringLiteral("brand"),
        QStringLiteral("model"),         QStringLiteral("serial_number"), QStringLiteral("purchase_date"),
        QStringLiteral("purchase_price"), QStringLiteral("account_id"),  QStringLiteral("supplier_id"),
        QStringLiteral("location"),      QStringLiteral("image"),        QStringLiteral("note"),
        QStringLiteral("paid_amount"),   QStringLiteral("payment_method")};
    return columns;
}

// The case's own columns a generic record may carry; the case number is drawn by the data
// layer for a new case and kept for an existing one.
const QStringList& rmaCaseColumns()
{
    // Each name here is copied into the case row on a save, whether or not the screen sent it. A
    // column added to the list therefore reaches RmaEntry::saveCase even when neither the stored
    // case nor the screen has a value for it.
    static const QStringList columns{
        QStringLiteral("rma_date"),        QStringLiteral("old_serial"),     QStringLiteral("new_serial"),
        QStringLiteral("item_id"),         QStringLiteral("item_name"),      QStringLiteral("brand"),
        QStringLiteral("model"),           QStringLiteral("sku"),            QStringLiteral("customer"),
        QStringLiteral("customer_phone"),  QStringLiteral("sale_id"),        QStringLiteral("sale_date"),
        QStringLiteral("warranty_until"),  QStringLiteral("purchase_price"), QStringLiteral("selling_price"),
        QStringLiteral("reason_category"), QStringLiteral("reason"),         QStringLiteral("customer_status"),
        QStringLiteral("status"),          QStringLiteral("supplier_name"),  QStringLiteral("supplier_phone"),
        QStringLiteral("purchase_id"),     QStringLiteral("purchase_invoice"), QStringLiteral("purchase_date"),
        QStringLiteral("supplier_status"), QStringLiteral("customer_replacement_date"),
        QStringLiteral("delivered_by"),    QStringLiteral("customer_received_by")};
    return columns;
}

// The supplier track's columns under the names a case record shows them by (the track's
// "decision" and "remarks" read as supplier_decision and supplier_remarks).
const QList<std::pair<QString, QString>>& rmaTrackColumns()
{
    // The track's own column comes first in each pair, the record's key second. The record key
    // received_date stands in two pairs, so one value from the screen fills both
    // actual_return_date and received_date of the track.
    static const QList<std::pair<QString, QString>> columns{
        {QStringLiteral("supplier_id"), QStringLiteral("supplier_id")},
        {QStringLiteral("supplier_name"), QStringLiteral("supplier_name")},
        {QStringLiteral("supplier_phone"), QStringLiteral("supplier_phone")},
        {QStringLiteral("purchase_id"), QStringLiteral("purchase_id")},
        {QStringLiteral("purchase_invoice"), QStringLiteral("purchase_invoice")},
        {QStringLiteral("purchase_date"), QStringLiteral("purchase_date")},
        {QStringLiteral("purchase_price"), QStringLiteral("purchase_price")},
        {QStringLiteral("supplier_warranty_until"), QStringLiteral("supplier_warranty_until")},
        {QStringLiteral("supplier_rma_no"), QStringLiteral("supplier_rma_no")},
        {QStringLiteral("sent_date"), QStringLiteral("sent_date")},
        {QStringLiteral("sent_by"), QStringLiteral("sent_by")},
        {QStringLiteral("courier"), QStringLiteral("courier")},
        {QStringLiteral("tracking_no"), QStringLiteral("tracking_no")},
        {QStringLiteral("expected_return_date"), QStringLiteral("expected_return_date")},
        {QStringLiteral("actual_return_date"), QStringLiteral("received_date")},
        {QStringLiteral("supplier_status"), QStringLiteral("supplier_status")},
        {QStringLiteral("decision"), QStringLiteral("supplier_decision")},
        {QStringLiteral("remarks"), QStringLiteral("supplier_remarks")},
        {QStringLiteral("received_date"), QStringLiteral("received_date")},
        {QStringLiteral("received_by"), QStringLiteral("received_by")},
        {QStringLiteral("received_condition"), QStringLiteral("received_condition")},
        {QStringLiteral("replacement_serial"), QStringLiteral("replacement_serial")},
        {QStringLiteral("supplier_invoice_no"), QStringLiteral("supplier_invoice_no")},
        {QStringLiteral("credit_note_no"), QStringLiteral("credit_note_no")}};
    return columns;
}

// The keys an RMA record is read by: the case's columns plus the record names of the supplier
// track, each once. Names that both lists hold, such as supplier_name, and the repeated
// received_date are not added again.
QStringList rmaRecordKeys()
{
    QStringList keys = rmaCaseColumns();
    for (const auto& column : rmaTrackColumns()) {
        if (!keys.contains(column.second))
            keys.append(column.second);
    }
    return keys;
}

// Presence alone counts, so a record that sends a field as empty text, to clear it, still has
// something to save.
bool givesAnyOf(const QVariantMap& record, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (record.contains(key))
            return true;
    }
    return false;
}

// A missing key reads as an invalid QVariant, whose text is empty, so absent, empty and all-blank
// values count alike as not given.
bool textGiven(const QVariantMap& record, const QString& key)
{
    return !record.value(key).toString().trimmed().isEmpty();
}

// One of the generic screen's own lists: a fixed statement confined to the branch, the
// search wrapped in '%' and bound once per field.
QVariantList ownModuleRows(const QString& select, const QStringList& fields, const QString& tail,
                           const QString& search, int limit)
{
    // With the fields title and notes the condition becomes (? = '' OR title LIKE ? OR notes LIKE
    // ?). The select, the field names and the tail enter the statement as text, so callers must
    // pass literals for them; what the screen typed is bound.
    QStringList matches;
    // The values must follow the order of the question marks: the bare search for the first test,
    // one pattern per field, then the limit. Three fields, as for expenses, make five values.
    QVariantList binds{search};
    const QString pattern = QLatin1Char('%') + search + QLatin1Char('%');
    for (const QString& field : fields) {
        matches.append(field + QStringLiteral(" LIKE ?"));
        binds.append(pattern);
    }
    // Brings the limit into 1 to 500: a limit of 0 or below reads one row, 2000 reads 500. Without
    // the lower bound a negative limit would mean no limit at all in SQLite.
    binds.append(qBound(1, limit, kMostModuleRows));
    DatabaseManager& dm = DatabaseManager::instance();
    // A closed database gives the same empty list as a search without matches, and no error is
    // set.
    if (!dm.isOpen())
        return {};
    QString error;
    // The parentheses hold the ORs together as one condition, so a tail that began with AND would
    // narrow all of it and not just the last comparison.
    return MobileQuery::queryRows(dm.database(),
                                  select + QStringLiteral(" WHERE (? = '' OR ") + matches.join(QStringLiteral(" OR "))
                                      + QStringLiteral(") ") + tail + QStringLiteral(" LIMIT ?"),
                                  binds, &error);
}

} // namespace

// Tries the sources in turn: the delegated lists, products, accounts, the master lists, and last
// the statements of the writable modules. The first that knows the key answers. A name none of
// them knows gives an empty list without an error, so the screen simply shows no rows.
QVariantList MobileBridge::moduleRows(const QString& module, const QString& search, int limit)
{
    const QString key = moduleKey(module);
    using Lister = std::function<QVariantList(MobileBridge&, const QString&, int)>;
    // The table is built once and shared by later calls, so the functions take the bridge as a
    // parameter; capturing this would tie them to the bridge that made the first call. The names
    // must be in lower case, since they are compared with a key from moduleKey.
    static const QList<std::pair<QStringList, Lister>> delegated{
        {{QStringLiteral("customers")},
         [](MobileBridge& b, const QString& s, int n) { return b.customers(s, n, 0); }},
        {{QStringLiteral("suppliers")}, [](MobileBridge& b, const QString& s, int n) { return b.suppliers(s, n); }},
        {{QStringLiteral("sales"), QStringLiteral("pos / sales")},
         [](MobileBridge& b, const QString& s, int n) { return b.sales(s, n); }},
        {{QStringLiteral("purchases")}, [](MobileBridge& b, const QString& s, int n) { return b.purchases(s, n); }},
        {{QStringLiteral("jobsheets")},
         [](MobileBridge& b, const QString& s, int n) { return b.jobs(s, QString(), n, 0); }},
        {{QStringLiteral("technicians")},
         [](MobileBridge& b, const QString& s, int n) { return b.technicians(s, n); }},
        {{QStringLiteral("devices")}, [](MobileBridge& b, const QString& s, int n) { return b.devices(s, n, 0); }},
        {{QStringLiteral("quotations"), QStringLiteral("quotation")},
         [](MobileBridge& b, const QString& s, int n) { return b.quotations(s, n); }},
        {{QStringLiteral("sale orders"), QStringLiteral("orders"), QStringLiteral("saleorders")},
         [](MobileBridge& b, const QString& s, int n) { return b.saleOrders(s, n); }},
        {{QStringLiteral("purchase orders"), QStringLiteral("purchaseorders")},
         [](MobileBridge& b, const QString& s, int n) { return b.purchaseOrders(s, n); }},
        {{QStringLiteral("sale returns"), QStringLiteral("returns"), QStringLiteral("salereturns")},
         [](MobileBridge& b, const QString& s, int n) { return b.saleReturns(s, n); }},
        {{QStringLiteral("purchase returns"), QStringLiteral("purchasereturns")},
         [](MobileBridge& b, const QString& s, int n) { return b.purchaseReturns(s, n); }},
    };
    // The limit goes on as the screen gave it. The bound of kMostModuleRows belongs to
    // ownModuleRows and does not apply to these lists.
    for (const auto& [names, lister] : delegated) {
        if (names.contains(key))
            return lister(*this, search, limit);
    }
    if (key == QLatin1String("products") || key == QLatin1String("inventory"))
        return products(search, limit);
    // The chart of accounts is short: the generic screen always gets all of it, whatever it
    // typed.
    if (key == QLatin1String("accounts"))
        return accounts(QString(), 1000);
    // The key itself tells masterList which list to read, so these four names must stay the ones
    // it knows. Neither the search nor the limit is passed on.
    if (key == QLatin1String("categories") || key == QLatin1String("brands") || key == QLatin1String("units")
        || key == QLatin1String("warranties"))
        return masterList(key);

    // The cases name each value of the enum and there is no default, so a compiler that warns
    // about unhandled enum values points here when a new writable module is added.
    switch (writableModule(key)) {
    // Expenses of one day are ordered by id as well, so their order is the same on each read and
    // the limit cuts at a steady place.
    case WritableModule::Expenses:
        return ownModuleRows(QStringLiteral("SELECT id,title,category,amount,expense_date,payment_method,notes,account_id "
                                            "FROM expenses"),
                             {QStringLiteral("title"), QStringLiteral("category"), QStringLiteral("notes")},
                             QStringLiteral("ORDER BY expense_date DESC,id DESC"), search, limit);
    case WritableModule::Assets:
        return ownModuleRows(QStringLiteral("SELECT id,asset_code,asset_name,category,brand,model,serial_number,"
                                            "purchase_date,purchase_price,location,status,supplier_id,note FROM assets"),
                             {QStringLiteral("asset_name"), QStringLiteral("asset_code"),
                              QStringLiteral("serial_number"), QStringLiteral("brand")},
                             QStringLiteral("ORDER BY id DESC"), search, limit);
    case WritableModule::Rma:
        return ownModuleRows(QStringLiteral("SELECT * FROM rma_records"),
                             {QStringLiteral("rma_no"), QStringLiteral("item_name"), QStringLiteral("old_serial"),
                              QStringLiteral("customer"), QStringLiteral("supplier_name"),
                              QStringLiteral("tracking_no")},
                             QStringLiteral("ORDER BY id DESC"), search, limit);
    case WritableModule::None:
        break;
    }
    return {};
}

// Creates a record when the id is missing, empty or "0", and edits the stored one otherwise. The
// cheap checks come first and nothing is written until they have passed. An edit reads the stored
// record and lays the given fields over it; a new record starts from an empty map and holds just
// what the screen sent.
bool MobileBridge::saveModuleRecord(const QString& module, const QVariantMap& data)
{
    if (!moduleWriteBranch()) {
        setError(kModuleReadOnlyBranch);
        return false;
    }
    const WritableModule target = writableModule(moduleKey(module));
    if (target == WritableModule::None) {
        setError(QStringLiteral("This module does not support generic editing."));
        return false;
    }
    // The id is read as text because a screen may send a number or a string; 7 and " 7 " both give
    // 7.
    const QString idText = data.value(QStringLiteral("id")).toString().trimmed();
    const bool isNew = idText.isEmpty() || idText == QLatin1String("0");
    bool idOk = isNew;
    // toInt sets idOk to false for text that is no number or does not fit an int. So "abc" is
    // refused by the flag and "-3" by the sign, while a new record skips the parse and takes 0.
    const int id = isNew ? 0 : idText.toInt(&idOk);
    if (!idOk || id < 0) {
        setError(QStringLiteral("The record id is not valid."));
        return false;
    }
    // For RMA the list covers the case and its supplier track together, and the same list is used
    // for the overlay further down.
    const QStringList keys = target == WritableModule::Expenses ? expenseModuleColumns()
        : target == WritableModule::Assets                      ? assetModuleColumns()
                                                                : rmaRecordKeys();
    // Keys outside the module's list do not count. An asset record of just id 7 and a status is
    // refused here, because status is not among the asset columns.
    if (!givesAnyOf(data, keys)) {
        setError(QStringLiteral("No fields to save."));
        return false;
    }
    // The module's right before any stored record is read, so a refusal tells nothing of it.
    if (target != WritableModule::Rma) {
        // The right's name is put together from module and action: a new expense asks for
        // expenses.create, an edited asset for fixed_assets.edit. The same action word goes into
        // the refusal text.
        const bool expenses = target == WritableModule::Expenses;
        const QString action = isNew ? QStringLiteral("create") : QStringLiteral("edit");
        if (!RoleManager::instance().hasPermission((expenses ? QStringLiteral("expenses.") : QStringLiteral("fixed_assets."))
                                                   + action)) {
            setError(QStringLiteral("You do not have permission to %1 %2.")
                         .arg(action, expenses ? QStringLiteral("expenses") : QStringLiteral("fixed assets")));
            return false;
        }
    }
    DatabaseManager& dm = DatabaseManager::instance();

    if (target == WritableModule::Expenses) {
        QVariantMap stored;
        if (!isNew) {
            // The expense is looked up with the current branch's id. An empty answer must stop the
            // save here, or the few fields given would go on as if they were the whole expense.
            stored = dm.getExpense(id, dm.currentBranchId());
            if (stored.isEmpty()) {
                setError(QStringLiteral("Expense not found."));
                return false;
            }
        }
        QVariantMap record = overlaid(stored, data, expenseModuleColumns());
        // Set after the overlay, so the checked number replaces whatever id the stored map holds;
        // a new expense gets 0.
        record.insert(QStringLiteral("id"), id);
        return saveExpense(record);
    }

    if (target == WritableModule::Assets) {
        QVariantMap stored;
        if (!isNew) {
            // The whole asset is loaded first, because the save takes a full record while the
            // screen may send a single field.
            stored = AssetSave::load(dm.database(), id);
            if (stored.isEmpty()) {
                setError(QStringLiteral("Asset not found."));
                return false;
            }
            // What was paid at purchase stays paid, by the method it was paid with, unless the
            // record says otherwise.
            stored.insert(QStringLiteral("paid_amount"),
                          qMax(0.0, stored.value(QStringLiteral("purchase_price")).toDouble()
                                        - stored.value(QStringLiteral("initial_due")).toDouble()));
            QString error;
            // Finds the latest purchase posting of this asset on its account. The reference may be
            // the asset's code or AST- with its id, so for id 12 both the stored code and AST-12
            // are tried.
            const QVariantList paidBy = MobileQuery::queryRows(
                dm.database(),
                QStringLiteral("SELECT payment_method FROM account_transactions WHERE type='Fixed Asset Purchase' "
                               "AND account_id=? AND (reference=? OR reference=?) ORDER BY id DESC LIMIT 1"),
                {stored.value(QStringLiteral("account_id")), stored.value(QStringLiteral("asset_code")),
                 QStringLiteral("AST-%1").arg(id)},
                &error);
            // constFirst needs a list with at least one row. When no posting is found,
            // payment_method stays as the load left it, unless the screen gives one.
            if (!paidBy.isEmpty())
                stored.insert(QStringLiteral("payment_method"),
                              paidBy.constFirst().toMap().value(QStringLiteral("payment_method")));
        }
        // Must come after the paid part and the method are filled in, so that values from the
        // screen win over them. For a price of 1000 with 300 initially due the stored paid part is
        // 700; a paid_amount of 800 from the screen replaces it.
        QVariantMap record = overlaid(stored, data, assetModuleColumns());
        record.insert(QStringLiteral("id"), id);
        return saveFixedAsset(record);
    }

    // An RMA case: its customer and supplier tracks, serial states, timeline and sync
    // record in one save, behind the repair rights.
    if (!RoleManager::instance().hasPermission(isNew ? QStringLiteral("repair.create") : QStringLiteral("repair.edit"))) {
        setError(QStringLiteral("You do not have permission to %1 RMA records.")
                     .arg(isNew ? QStringLiteral("create") : QStringLiteral("edit")));
        return false;
    }
    QVariantMap stored;
    if (!isNew) {
        stored = RmaEntry::loadCase(id);
        if (stored.isEmpty()) {
            setError(QStringLiteral("RMA record not found."));
            return false;
        }
    }
    // The serial test below looks at the merged record, so an edit may leave old_serial out when
    // the stored case has one. An edit that sends it blank is refused.
    const QVariantMap record = overlaid(stored, data, keys);
    if (!textGiven(record, QStringLiteral("old_serial"))) {
        setError(QStringLiteral("Old serial is required."));
        return false;
    }
    RmaEntry::CaseInput input;
    input.editId = id;
    // Takes the values from the merged record and not from the screen's data; otherwise a field
    // left out of an edit would reach the save as empty.
    for (const QString& column : rmaCaseColumns())
        input.caseRow.insert(column, record.value(column));
    // The number is not among the overlay keys, so it comes from the stored case alone: one sent
    // by the screen is ignored, and a new case carries an empty value here.
    input.caseRow.insert(QStringLiteral("rma_no"), record.value(QStringLiteral("rma_no")));
    // Here the record's names turn back into the track's: supplier_remarks is stored as remarks,
    // supplier_decision as decision.
    for (const auto& [trackColumn, recordKey] : rmaTrackColumns())
        input.track.insert(trackColumn, record.value(recordKey));
    input.itemId = record.value(QStringLiteral("item_id")).toInt();
    input.saleId = record.value(QStringLiteral("sale_id")).toString().trimmed();
    input.oldSerial = record.value(QStringLiteral("old_serial")).toString().trimmed();
    const QString newSerial = record.value(QStringLiteral("new_serial")).toString().trimmed();
    // The new serial wins; the supplier's replacement serial is used when it is blank. With
    // new_serial empty and replacement_serial "SN2" the result is "SN2", and with both blank it is
    // empty.
    input.effectiveNew = newSerial.isEmpty() ? record.value(QStringLiteral("replacement_serial")).toString().trimmed()
                                             : newSerial;
    // The three stages are read from their dates in the merged record. A case already sent stays
    // sent when an edit leaves sent_date out, and clearing the date takes the flag back.
    input.sent = textGiven(record, QStringLiteral("sent_date"));
    input.received = textGiven(record, QStringLiteral("received_date"));
    input.delivered = textGiven(record, QStringLiteral("customer_replacement_date"));
    RmaEntry::SaveResult result;
    // The reason is read from the data layer straight after the failed save, before another call
    // could replace it. Blank text gives way to a general message, so the screen does not show an
    // empty error.
    if (!RmaEntry::saveCase(input, &result)) {
        const QString error = dm.lastError().trimmed();
        setError(error.isEmpty() ? QStringLiteral("The RMA record could not be saved.") : error);
        return false;
    }
    return true;
}

// Refuses unknown modules, then a view without a definite branch, then a bad id, before it hands
// over to the module's own delete.
bool MobileBridge::deleteModuleRecord(const QString& module, const QString& id)
{
    const WritableModule target = writableModule(moduleKey(module));
    if (target == WritableModule::None) {
        setError(QStringLiteral("Delete is not supported for this module."));
        return false;
    }
    if (!moduleWriteBranch()) {
        setError(kModuleReadOnlyBranch);
        return false;
    }
    // Stricter than the save: 0 means a new record there, but there is nothing to delete under it,
    // so ids start at 1 here. Text such as "12a" fails the parse.
    bool idOk = false;
    const int recordId = id.trimmed().toInt(&idOk);
    if (!idOk || recordId < 1) {
        setError(QStringLiteral("The record id is not valid."));
        return false;
    }
    // The result of the module's own delete is returned as it is, with no message added here.
    if (target == WritableModule::Expenses)
        return deleteExpense(recordId);
    if (target == WritableModule::Assets)
        return deleteFixedAsset(recordId);
    // Reached for RMA alone, since the other two writable modules have returned above.
    if (!RoleManager::instance().hasPermission(QStringLiteral("repair.delete"))) {
        setError(QStringLiteral("You do not have permission to delete RMA records."));
        return false;
    }
    if (!RmaCases::deleteCase(recordId)) {
        const QString error = DatabaseManager::instance().lastError().trimmed();
        setError(error.isEmpty() ? QStringLiteral("The RMA record could not be deleted.") : error);
        return false;
    }
    return true;
}
