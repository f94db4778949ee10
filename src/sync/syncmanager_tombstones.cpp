#include "sync/syncmanager.h"

#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/repairs/rmacases.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/unitstanding.h"
#include "data/stock/warehouserecords.h"
#include "data/sync/deletedpostings.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"
#include "sync/branchsync.h"
#include "sync/deletionputback.h"
#include "sync/extrassync.h"
#include "sync/mfgsync.h"
#include "sync/pullapply.h"
#include "sync/pulledbalances.h"
#include "sync/pulledfigures.h"
#include "data/hr/hrsyncid.h"
#include "sync/hrtombstones.h"
#include "sync/pullchecks.h"
#include "sync/pullquarantine.h"
#include "sync/remotesyncscope.h"
#include "sync/syncpassstate.h"
#include "sync/synctime.h"

#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <cmath>
#include <functional>
#include <map>
#include <optional>

// A deletion pushed to the document store leaves a tombstone in the business's
// `sync_deletions` collection, because a pulling device only lists documents that exist.
// Every document-store pull applies all tombstones again (the business API pull hands its
// deleted records to the same routine), so applying is written to be harmless when
// repeated.

namespace {

const QString kDeletions = QStringLiteral("sync_deletions");

// ---- HR identities -------------------------------------------------------------------
// Collections and table names below are constants of this file; a collection from the
// cloud selects one of them by exact comparison and never becomes SQL text itself.

struct HrIdentity
{
    const char* table;
    const char* keyCondition; // every ? is the record id
    int keyBinds;
};

const HrIdentity kHrIdentities[] = {
    {"hr_attendance", "(firestore_id=? OR (employee_id || '_' || substr(attendance_date,1,10))=?)", 2},
    {"hr_payroll", "(firestore_id=? OR (employee_id || '_' || month)=?)", 2},
    {"hr_salary_history", "(firestore_id=? OR (employee_id || '_' || month)=?)", 2},
    {"hr_payroll_items", "(firestore_id=?)", 1},
    {"hr_leaves", "(firestore_id=? OR (employee_id || '_' || from_date || '_' || to_date)=?)", 2},
    // Only the stored identity: a marker may carry another device's bare local id ("17"),
    // which must never select this device's row 17.
    {"hr_salary_components", "(firestore_id=? AND firestore_id<>'')", 1},
    {"hr_salary_advances", "(firestore_id=? AND firestore_id<>'')", 1},
};

const HrIdentity* hrIdentity(const QString& collection)
{
    for (const HrIdentity& id : kHrIdentities) {
        if (collection == QLatin1String(id.table))
            return &id;
    }
    return nullptr;
}

// One HR statement: prepared, bound and run; a failure is logged and reported.
bool runHr(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << "[HR TOMBSTONE] failed:" << sql << q.lastError().text();
        return false;
    }
    return true;
}

// ---- Generic tables ------------------------------------------------------------------

struct GenericTable
{
    const char* collection;
    const char* table;
    const char* key;
    const char* children[6]; // every ? is the key
};

const GenericTable kGenericTables[] = {
    {"customers", "customers", "customer_id", {}},
    {"suppliers", "suppliers", "supplier_id", {}},
    {"products", "items", "item_code", {}},
    // The dated batches are each device's own figures, made by the purchases and drawn by the
    // sales it holds: a document deleted elsewhere takes its batches, or its draws, with it.
    // Its stock is what its movements add up to, which travel on their own.
    {"purchases", "purchases", "purchase_id",
     {"DELETE FROM purchase_lines WHERE purchase_id=?",
      "DELETE FROM item_serials WHERE ref_note=? AND status='In Stock'",
      "DELETE FROM item_batches WHERE source_type='purchase' AND source_ref=?",
      "DELETE FROM synced_purchase_imports WHERE purchase_id=?"}},
    {"sales", "sales", "sale_id",
     {// Its serial units are settled once it is gone (tombstoneUnits).
      "UPDATE item_batches SET qty_remaining=qty_remaining+(SELECT SUM(d.qty) FROM item_batch_sales d "
      "WHERE d.sale_id=? AND d.batch_id=item_batches.id AND d.branch_id=item_batches.branch_id) "
      "WHERE id IN (SELECT batch_id FROM item_batch_sales WHERE sale_id=?)",
      "DELETE FROM item_batch_sales WHERE sale_id=?",
      "DELETE FROM sale_lines WHERE sale_id=?", "DELETE FROM synced_sale_imports WHERE sale_id=?"}},
    {"jobsheets", "jobsheets", "job_id", {}},
    {"devices", "devices", "device_id", {}},
    {"technicians", "technicians", "employee_id", {}},
    // Masters by their sync identity only: a bare number is another device's own row.
    {"categories", "categories", "firestore_id", {}},
    {"brands", "brands", "firestore_id", {}},
    {"units", "units", "firestore_id", {}},
    {"warranties", "warranties", "firestore_id", {}},
    {"accounts", "accounts", "firestore_id", {}},
    // The link a posting's own device wrote for it goes with it, wherever it was deleted.
    {"account_transactions", "account_transactions", "firestore_id",
     {"DELETE FROM payment_links WHERE transaction_id IN (SELECT id FROM account_transactions WHERE firestore_id=?)"}},
    {"expenses", "expenses", "firestore_id", {}},
    {"assets", "assets", "asset_code",
     {"DELETE FROM asset_additional_cost_payments WHERE cost_id IN (SELECT id FROM asset_additional_costs "
      "WHERE asset_id=(SELECT id FROM assets WHERE asset_code=?))",
      "DELETE FROM asset_additional_costs WHERE asset_id=(SELECT id FROM assets WHERE asset_code=?)",
      "DELETE FROM asset_maintenance WHERE asset_id=(SELECT id FROM assets WHERE asset_code=?)"}},
    {"quotations", "quotations", "quotation_id", {"DELETE FROM quotation_lines WHERE quotation_id=?"}},
    {"sale_orders", "sale_orders", "order_id", {"DELETE FROM sale_order_lines WHERE order_id=?"}},
    {"purchase_orders", "purchase_orders", "order_id", {"DELETE FROM purchase_order_lines WHERE order_id=?"}},
    {"rma_records", "rma_records", "rma_no", {}},
    {"sale_returns", "sale_returns", "return_invoice", {"DELETE FROM sale_return_items WHERE return_invoice=?"}},
    {"purchase_returns", "purchase_returns", "return_invoice",
     {"DELETE FROM purchase_return_items WHERE return_invoice=?"}},
    {"stock_movements", "stock_movements", "firestore_id", {}},
    {"stock_adjustments", "stock_adjustments", "adjustment_no",
     {"DELETE FROM stock_adjustment_lines WHERE adjustment_id=(SELECT id FROM stock_adjustments WHERE adjustment_no=?)"}},
};

const GenericTable* genericTable(const QString& collection)
{
    for (const GenericTable& t : kGenericTables) {
        if (collection == QLatin1String(t.collection))
            return &t;
    }
    return nullptr;
}

// What putting right the document a record of `table` names takes once the record is gone
// (null when it names none).
std::function<void()> namedDocumentOf(QSqlDatabase db, const QString& table, const QVariant& key)
{
    const bool posting = table == QLatin1String("account_transactions");
    const bool saleReturn = table == QLatin1String("sale_returns");
    if (!posting && !saleReturn && table != QLatin1String("purchase_returns"))
        return {};
    QSqlQuery q(db);
    q.prepare(posting      ? QStringLiteral("SELECT COALESCE(reference,''), COALESCE(type,''), account_id "
                                            "FROM account_transactions WHERE firestore_id=?")
              : saleReturn ? QStringLiteral("SELECT sale_invoice, '' FROM sale_returns WHERE return_invoice=?")
                           : QStringLiteral("SELECT purchase_invoice, '' FROM purchase_returns WHERE return_invoice=?"));
    q.addBindValue(key);
    if (!q.exec() || !q.next())
        return {};
    const QString named = q.value(0).toString();
    const QString type = q.value(1).toString();
    if (posting) {
        // So does the account's balance, which goes out again from a device whose figures
        // the server keeps.
        PulledBalances::postingMoving(q.value(2).toInt());
        return [named, type] { PulledFigures::postingRemoved(named, type); };
    }
    if (saleReturn)
        return [named] { PulledFigures::returnWritten(named); };
    return [named] { PulledFigures::purchaseReturnWritten(named); };
}

// The serial units a sale or a sale return names (and those the register has as sold to the
// sale), with the sale: once the record is gone, each is settled from the records left.
struct TombstoneUnits
{
    QString sale;
    std::map<int, QStringList> units; // by item
};

std::optional<TombstoneUnits> tombstoneUnits(QSqlDatabase db, const QString& table, const QVariant& key)
{
    TombstoneUnits found;
    QSqlQuery q(db);
    if (table == QLatin1String("sales")) {
        found.sale = key.toString();
        q.prepare(QStringLiteral("SELECT item_id, COALESCE(serial_no,'') FROM sale_lines WHERE sale_id=? "
                                 "AND REPLACE(COALESCE(serial_no,''),' ','') <> '' "
                                 "UNION ALL SELECT item_id, serial_no FROM item_serials WHERE status='Sold' AND ref_note=?"));
        q.addBindValue(key);
        q.addBindValue(key);
    } else if (table == QLatin1String("sale_returns")) {
        q.prepare(QStringLiteral("SELECT sale_invoice FROM sale_returns WHERE return_invoice=?"));
        q.addBindValue(key);
        if (!q.exec())
            return std::nullopt;
        if (!q.next())
            return found;
        found.sale = q.value(0).toString();
        q.finish();
        q.prepare(QStringLiteral("SELECT item_id, COALESCE(serial_no,'') FROM sale_return_items WHERE return_invoice=? "
                                 "AND REPLACE(COALESCE(serial_no,''),' ','') <> ''"));
        q.addBindValue(key);
    } else {
        return found;
    }
    if (!q.exec())
        return std::nullopt;
    while (q.next()) {
        QStringList& units = found.units[q.value(0).toInt()];
        for (const QString& unit : UnitStanding::unitsNamed(q.value(1).toString())) {
            if (!units.contains(unit, Qt::CaseInsensitive))
                units << unit;
        }
    }
    return found;
}

bool applyGenericDelete(QSqlDatabase db, const GenericTable& t, const QString& recordId,
                        const QString& deletedAt)
{
    RemoteSyncScope scope;
    const QString table = QLatin1String(t.table);
    const QString keyColumn = QLatin1String(t.key);
    const QVariant key = keyColumn == QLatin1String("id") ? QVariant(recordId.toLongLong())
                                                          : QVariant(recordId);

    QString localTime;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT updated_at FROM %1 WHERE %2=? LIMIT 1").arg(table, keyColumn));
        q.addBindValue(key);
        if (q.exec() && q.next())
            localTime = q.value(0).toString();
    }
    // Local stamps are local time and the tombstone's is UTC; both are compared as instants.
    const QDateTime deleted = SyncTime::parse(deletedAt);
    const QDateTime edited = SyncTime::parse(localTime);
    if (deleted.isValid() && edited.isValid() && edited > deleted)
        return true;

    // All of it or none: a batch given back twice by a deletion applied again would be stock
    // that never came back.
    TransactionGuard tx(db, QStringLiteral("pulled_generic_delete"));
    if (!tx.isActive())
        return false;
    // A posting or a return taken away moves the figures of the document it named, with it.
    const std::function<void()> figuresMoved = namedDocumentOf(db, table, key);
    const std::optional<TombstoneUnits> units = tombstoneUnits(db, table, key);
    if (!units) {
        qWarning() << "[SYNC TOMBSTONE] the serial units of" << t.collection << recordId << "could not be read";
        return false;
    }
    bool ok = true;
    for (const char* child : t.children) {
        if (!child)
            break;
        const QString sql = QLatin1String(child);
        QSqlQuery q(db);
        q.prepare(sql);
        for (qsizetype i = sql.count(QLatin1Char('?')); i > 0; --i)
            q.addBindValue(key);
        if (!q.exec()) {
            qWarning() << "[SYNC TOMBSTONE] child delete failed:" << q.lastError().text();
            ok = false;
        }
    }
    if (!ok)
        return false;
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM %1 WHERE %2=?").arg(table, keyColumn));
    del.addBindValue(key);
    if (!del.exec()) {
        qWarning() << "[SYNC TOMBSTONE] local delete failed:" << t.collection << recordId
                   << del.lastError().text();
        return false;
    }
    const bool removed = del.numRowsAffected() > 0;
    del.finish();
    for (const auto& [itemId, serials] : units->units) {
        QString err;
        if (!UnitStanding::settle(db, itemId, serials, {units->sale}, &err)) {
            qWarning() << "[SYNC TOMBSTONE] serial units of" << t.collection << recordId << "not settled:" << err;
            return false;
        }
    }
    if (removed && figuresMoved)
        figuresMoved();
    if (!tx.commit())
        return false;
    if (removed)
        qInfo() << "[SYNC TOMBSTONE] applied remote delete:" << t.collection << recordId;
    return true;
}

// ---- Deletions that carry money and stock -----------------------------------------------
// The device that deletes a paid sale or purchase removes its postings and writes its stock
// back; those changes travel as records of their own and may arrive after the deletion (or
// never, from a faulty server). Until they are here the document stays with its money and
// stock, and its deletion waits: removing it first would leave the Till holding money for
// a sale that no longer exists.

// What a sale's or purchase's stock movements still add up to, through the note index.
std::optional<double> netDocumentStock(QSqlDatabase db, const QString& documentId, const char* updateNote,
                                      const char* deleteNote)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN UPPER(COALESCE(movement,''))='OUT' THEN -ABS(qty) "
                             "WHEN UPPER(COALESCE(movement,''))='IN' THEN ABS(qty) ELSE qty END),0) "
                             "FROM stock_movements WHERE note IN (?,?,?)"));
    q.addBindValue(documentId);
    q.addBindValue(QLatin1String(updateNote) + QLatin1Char(' ') + documentId);
    q.addBindValue(QLatin1String(deleteNote) + QLatin1Char(' ') + documentId);
    if (q.exec() && q.next())
        return q.value(0).toDouble();
    return std::nullopt;
}

// What the postings that name a document (its exact reference and that reference followed
// by "-", through the reference index, and those its payment links name) still add up to.
std::optional<double> netDocumentPostings(QSqlDatabase db, const QString& documentId)
{
    const QString byReference = QStringLiteral("reference=? OR (reference>=? AND reference<?)");
    for (const bool withLinks : {true, false}) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(COALESCE(credit,0)-COALESCE(debit,0)),0) "
                                 "FROM account_transactions WHERE ")
                  + byReference
                  + (withLinks ? QStringLiteral(" OR id IN (SELECT transaction_id FROM payment_links "
                                                "WHERE invoice_ref=? AND transaction_id IS NOT NULL)")
                               : QString()));
        q.addBindValue(documentId);
        q.addBindValue(documentId + QLatin1Char('-'));
        q.addBindValue(documentId + QLatin1Char('.'));
        if (withLinks)
            q.addBindValue(documentId);
        // A file without payment links is read by reference alone.
        if (q.exec() && q.next())
            return q.value(0).toDouble();
    }
    return std::nullopt;
}

bool tombstoneRowExists(QSqlDatabase db, const QString& sql, const QVariantList& binds, QVariantMap* row = nullptr)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return false;
    if (row) {
        for (int i = 0; i < q.record().count(); ++i)
            row->insert(q.record().fieldName(i), q.value(i));
    }
    return true;
}

// Whether a change of the sale or purchase made here still waits to be sent (an edit, a return
// of it, its money: a collection, a link, a settlement): a deletion pulled meanwhile, and what
// it took out, meet that change on the server first. A copy that only restates the figures
// other devices' records made is no change.
bool documentChangeWaits(QSqlDatabase db, const QString& type, const QString& id)
{
    const EditBases::Base base = EditBases::base(db, type, id);
    if (base.valid && base.kind == QLatin1String("edit"))
        return true;
    const bool purchase = type == QLatin1String("purchase");
    return tombstoneRowExists(
        db,
        QStringLiteral("SELECT 1 FROM sync_outbox WHERE status IN ('pending','failed') AND operation<>'delete' AND ("
                       "(record_type IN (?,?) AND json_extract(payload, ?)=?) "
                       "OR (record_type IN ('account_transactions','account_transaction') "
                       "AND (json_extract(payload, '$.reference')=? "
                       "OR substr(json_extract(payload, '$.reference'), 1, ?) IN (?, ?))) "
                       "OR (record_type='due_settlements' AND json_extract(payload, '$.document_id')=?)) LIMIT 1"),
        {purchase ? QStringLiteral("purchase_return") : QStringLiteral("sale_return"),
         purchase ? QStringLiteral("purchase_returns") : QStringLiteral("sale_returns"),
         purchase ? QStringLiteral("$.purchase_invoice") : QStringLiteral("$.sale_invoice"), id, id,
         int(id.size()) + 1, id + QLatin1Char('-'), id + QLatin1Char('.'), id});
}

// Why a pulled deletion of `collection` `recordId` must wait; empty when it may be applied.
QString pulledDeletionWaits(QSqlDatabase db, const QString& collection, const QString& recordId)
{
    constexpr double kMoneySlack = 0.005;
    constexpr double kStockSlack = 1e-7;
    const bool sale = collection == QLatin1String("sales");
    if (sale || collection == QLatin1String("purchases")) {
        const QString label = sale ? QStringLiteral("sale") : QStringLiteral("purchase");
        if (!tombstoneRowExists(db, sale ? QStringLiteral("SELECT 1 FROM sales WHERE sale_id=?")
                                : QStringLiteral("SELECT 1 FROM purchases WHERE purchase_id=?"),
                       {recordId}))
            return QString();
        if (documentChangeWaits(db, label, recordId))
            return QStringLiteral("Deletion of %1 %2 waits: a change of it made on this device is still to be sent; it "
                                  "is applied once the server's answer to that change arrives.")
                .arg(label, recordId);
        const std::optional<double> money = netDocumentPostings(db, recordId);
        const std::optional<double> stock = sale ? netDocumentStock(db, recordId, "SALE_UPDATE", "SALE_DELETE")
                                                 : netDocumentStock(db, recordId, "PURCHASE_UPDATE", "PURCHASE_DELETE");
        if (!money || !stock)
            return QStringLiteral("Deletion of %1 %2 waits: its payments and stock could not be read.").arg(label, recordId);
        if (std::fabs(*money) > kMoneySlack)
            return QStringLiteral("Deletion of %1 %2 waits: its payments (%3) are still in the accounts; it is applied "
                                  "once their removal arrives.")
                .arg(label, recordId, QString::number(*money, 'f', 2));
        // The deleting device gives the stock back with movements of its own, whoever made the
        // document, and queues them before the deletion. Once they are here the deletion goes,
        // also where the document's older movements do not add up to its lines: nothing more
        // is coming, and the stock is what every device's movements make it.
        const QString giveBack = (sale ? QStringLiteral("SALE_DELETE ") : QStringLiteral("PURCHASE_DELETE ")) + recordId;
        if (std::fabs(*stock) > kStockSlack
            && !tombstoneRowExists(db, QStringLiteral("SELECT 1 FROM stock_movements WHERE note=? LIMIT 1"), {giveBack}))
            return QStringLiteral("Deletion of %1 %2 waits: its stock (%3) has not been given back yet; it is applied "
                                  "once that movement arrives.")
                .arg(label, recordId, QString::number(*stock, 'g', 12));
        return QString();
    }
    if (collection == QLatin1String("expenses")) {
        QVariantMap expense;
        if (!tombstoneRowExists(db,
                       QStringLiteral("SELECT COALESCE(title,'') AS title, COALESCE(amount,0) AS amount, "
                                      "COALESCE(account_id,0) AS account_id FROM expenses WHERE firestore_id=? LIMIT 1"),
                       {recordId}, &expense))
            return QString();
        const double amount = expense.value(QStringLiteral("amount")).toDouble();
        const int account = expense.value(QStringLiteral("account_id")).toInt();
        if (account < 1 || amount <= kMoneySlack)
            return QString();
        // The deleting device gives the amount back with an "Expense Reversal" posting of its
        // own, which travels to this one.
        if (tombstoneRowExists(db,
                      QStringLiteral("SELECT 1 FROM account_transactions WHERE account_id=? AND type='Expense Reversal' "
                                     "AND description=? AND ABS(COALESCE(credit,0)-?)<0.005 "
                                     "AND COALESCE(firestore_id,'')<>'' LIMIT 1"),
                      {account, QStringLiteral("Expense deleted — %1").arg(expense.value(QStringLiteral("title")).toString()),
                       amount}))
            return QString();
        return QStringLiteral("Deletion of expense %1 waits: its payment of %2 has not been given back to its account "
                              "yet; it is applied once that reversal arrives.")
            .arg(recordId, QString::number(amount, 'f', 2));
    }
    if (collection == QLatin1String("accounts")) {
        if (tombstoneRowExists(db,
                      QStringLiteral("SELECT 1 FROM account_transactions WHERE account_id IN "
                                     "(SELECT id FROM accounts WHERE firestore_id=?) LIMIT 1"),
                      {recordId}))
            return QStringLiteral("Deletion of account %1 refused: postings still name it, so it is kept with its "
                                  "balance.")
                .arg(recordId);
    }
    return QString();
}

// An account a pulled deletion could not remove is shown to the user as a conflict.
void reportKeptAccount(QSqlDatabase db, const QString& recordId, const QVariantMap& tombstone,
                                    const QString& businessId, const QString& reason)
{
    // One open conflict an account, however often the deletion is pulled again.
    if (tombstoneRowExists(db,
                  QStringLiteral("SELECT 1 FROM sync_conflicts WHERE record_type='accounts' AND record_id=? "
                                 "AND business_id=? AND status='open' LIMIT 1"),
                  {recordId, businessId}))
        return;
    QVariantMap local;
    tombstoneRowExists(db,
              QStringLiteral("SELECT id, name, account_type, account_number, balance, branch_id, firestore_id "
                             "FROM accounts WHERE firestore_id=? LIMIT 1"),
              {recordId}, &local);
    QVariantMap remote = tombstone;
    remote.insert(QStringLiteral("deleted"), true);
    remote.insert(QStringLiteral("reason"), reason);
    SyncManager::instance().saveConflict(QStringLiteral("accounts"), recordId, businessId, local, remote, SessionInfo::current().deviceId,
                 tombstone.value(QStringLiteral("device_id")).toString());
}

// ---- Installment records ---------------------------------------------------------------

bool countIsZero(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec() && q.next() && q.value(0).toLongLong() == 0;
}

// Runs the statements in one transaction; commits only when all ran and the last deleted
// exactly one row.
bool deleteOneInTransaction(QSqlDatabase db, const QStringList& statements, const QVariantList& binds)
{
    // A savepoint when the pull applies a page in one transaction.
    TransactionGuard tx(db, QStringLiteral("pulled_delete"));
    if (!tx.isActive())
        return false;
    bool ok = true;
    int lastAffected = 0;
    for (const QString& sql : statements) {
        QSqlQuery q(db);
        q.prepare(sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        ok = ok && q.exec();
        lastAffected = q.numRowsAffected();
    }
    return ok && lastAffected == 1 && tx.commit();
}

bool applyInstallmentDelete(QSqlDatabase db, const QString& collection, const QString& recordId, int branch)
{
    if (branch <= 0) {
        qWarning() << "[INSTALLMENT TOMBSTONE] branch ownership missing; preserving" << collection << recordId;
        return false;
    }
    static const QStringList payments = {
        QStringLiteral("installment_payments"), QStringLiteral("installment_payment"),
        QStringLiteral("installment_payment_allocations"), QStringLiteral("installment_payment_allocation")};
    if (payments.contains(collection)) {
        qWarning() << "[INSTALLMENT TOMBSTONE] payment/allocation deletion rejected; reversal is required.";
        return false;
    }
    if (collection == QLatin1String("installment_contracts") || collection == QLatin1String("installment_contract")) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT status,down_payment,down_payment_posted FROM installment_contracts "
                                 "WHERE contract_id=? AND branch_id=?"));
        q.addBindValue(recordId);
        q.addBindValue(branch);
        if (!q.exec())
            return false;
        if (!q.next())
            return true;
        if (q.value(0).toString() != QLatin1String("Draft") || q.value(1).toDouble() > 0.009
            || q.value(2).toInt() != 0) {
            qWarning() << "[INSTALLMENT TOMBSTONE] active or paid contract deletion rejected.";
            return false;
        }
        q.finish();
        if (!countIsZero(db,
                         QStringLiteral("SELECT (SELECT COUNT(*) FROM installment_payments WHERE contract_id=? AND branch_id=?)"
                                        " + (SELECT COUNT(*) FROM installment_agreements WHERE contract_id=? AND branch_id=?)"),
                         {recordId, branch, recordId, branch}))
            return false;
        if (!countIsZero(db,
                         QStringLiteral("SELECT (SELECT COUNT(*) FROM installment_schedule WHERE contract_id=? AND branch_id<>?)"
                                        " + (SELECT COUNT(*) FROM installment_payments WHERE contract_id=? AND branch_id<>?)"
                                        " + (SELECT COUNT(*) FROM installment_agreements WHERE contract_id=? AND branch_id<>?)"),
                         {recordId, branch, recordId, branch, recordId, branch}))
            return false;
        return deleteOneInTransaction(
            db,
            {QStringLiteral("DELETE FROM installment_schedule WHERE contract_id=? AND branch_id=?"),
             QStringLiteral("DELETE FROM installment_contracts WHERE contract_id=? AND branch_id=? "
                            "AND status='Draft' AND down_payment_posted=0")},
            {recordId, branch});
    }
    if (collection == QLatin1String("installment_schedule")) {
        if (!countIsZero(db, QStringLiteral("SELECT COUNT(*) FROM installment_payment_allocations "
                                            "WHERE schedule_id=? AND branch_id=?"),
                         {recordId, branch}))
            return false;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM installment_schedule WHERE schedule_id=? AND branch_id=?"));
        q.addBindValue(recordId);
        q.addBindValue(branch);
        return q.exec();
    }
    if (collection == QLatin1String("installment_agreements") || collection == QLatin1String("installment_agreement")) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM installment_agreements WHERE agreement_id=? AND branch_id=?"));
        q.addBindValue(recordId);
        q.addBindValue(branch);
        if (!q.exec())
            return false;
        if (!q.next())
            return true;
        q.finish();
        return deleteOneInTransaction(
            db,
            {QStringLiteral("DELETE FROM installment_agreement_guarantors WHERE agreement_id=? AND branch_id=?"),
             QStringLiteral("DELETE FROM installment_agreements WHERE agreement_id=? AND branch_id=?")},
            {recordId, branch});
    }
    if (collection == QLatin1String("installment_agreement_guarantors")
        || collection == QLatin1String("installment_agreement_guarantor")) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM installment_agreement_guarantors WHERE guarantor_id=? AND branch_id=?"));
        q.addBindValue(recordId);
        q.addBindValue(branch);
        return q.exec();
    }
    return false;
}

bool applyBranchSettingsDelete(QSqlDatabase db, const QString& recordId)
{
    const int colon = recordId.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    bool numeric = false;
    const int branch = recordId.left(colon).toInt(&numeric);
    const QString key = recordId.mid(colon + 1);
    if (!numeric || branch <= 0 || key.isEmpty())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM branch_settings WHERE branch_id=? AND setting_key=?"));
    q.addBindValue(branch);
    q.addBindValue(key);
    return q.exec();
}

bool applyBranchRoleDelete(QSqlDatabase db, const QString& recordId, int tombstoneBranch)
{
    int branch = tombstoneBranch;
    if (branch <= 0 && recordId.startsWith(QLatin1String("br_"))) {
        const int end = recordId.indexOf(QLatin1Char('_'), 3);
        const QString number = end > 3 ? recordId.mid(3, end - 3) : QString();
        if (!number.isEmpty())
            branch = number.toInt();
    }
    if (branch < 1 || !recordId.startsWith(QStringLiteral("br_%1_").arg(branch)))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM branch_roles WHERE role_id=? AND branch_id=?"));
    q.addBindValue(recordId);
    q.addBindValue(branch);
    return q.exec();
}

} // namespace

namespace HrTombstones {

QString safe(const QString& value)
{
    return HrSync::safe(value);
}

QString key(const QString& collection, const QString& recordId)
{
    return collection + QLatin1Char('|') + recordId;
}

QSet<QString>& set()
{
    static QSet<QString> keys;
    return keys;
}

void ensureTable(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS hr_sync_deleted (key TEXT PRIMARY KEY, deleted_at TEXT)"));
}

namespace {

QHash<QString, QString>& hrUndoneMarks()
{
    static QHash<QString, QString> marks;
    return marks;
}

// The marks of the makings deletions took away, kept with the file: a copy of one pulled after
// a restart is passed over as before it.
void ensureUndoneMarks(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS hr_sync_undone_marks (key TEXT PRIMARY KEY, made_uid TEXT NOT NULL)"));
}

} // namespace

void noteUndone(const QString& key, const QString& made)
{
    const QString mark = made.trimmed();
    hrUndoneMarks().insert(key, mark);
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen())
        return;
    ensureUndoneMarks(dbm.database());
    QSqlQuery q(dbm.database());
    q.prepare(mark.isEmpty() ? QStringLiteral("DELETE FROM hr_sync_undone_marks WHERE key=?")
                             : QStringLiteral("INSERT OR REPLACE INTO hr_sync_undone_marks (key, made_uid) VALUES (?,?)"));
    q.addBindValue(key);
    if (!mark.isEmpty())
        q.addBindValue(mark);
    if (!q.exec())
        qWarning() << "[HR TOMBSTONE] the mark of a deletion could not be kept:" << q.lastError().text();
}

void loadUndoneMarks(QSqlDatabase db)
{
    hrUndoneMarks().clear();
    ensureUndoneMarks(db);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT key, made_uid FROM hr_sync_undone_marks")))
        return;
    while (q.next())
        hrUndoneMarks().insert(q.value(0).toString(), q.value(1).toString());
}



namespace {

// The marks as the file keeps them, read once a run before the first that needs them.
const QHash<QString, QString>& hrUndoneMarksRead()
{
    static bool read = false;
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!read && dbm.isOpen()) {
        read = true;
        const QHash<QString, QString> noted = hrUndoneMarks();
        loadUndoneMarks(dbm.database());
        for (auto it = noted.cbegin(); it != noted.cend(); ++it)
            hrUndoneMarks().insert(it.key(), it.value());
    }
    return hrUndoneMarks();
}

} // namespace

bool namesAnotherMaking(const QString& key, const QString& made)
{
    const QString mark = hrUndoneMarksRead().value(key);
    return !mark.isEmpty() && mark != made.trimmed();
}

bool swallows(const QString& key, const QString& made)
{
    const QString mark = made.trimmed();
    return mark.isEmpty() || mark == hrUndoneMarksRead().value(key);
}

void forget(QSqlDatabase db, const QString& key)
{
    set().remove(key);
    hrUndoneMarks().remove(key);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM hr_sync_deleted WHERE key=?"));
    q.addBindValue(key);
    q.exec();
    q.prepare(QStringLiteral("UPDATE sync_tombstone_log SET hr_key=NULL WHERE hr_key=?"));
    q.addBindValue(key);
    q.exec();
    ensureUndoneMarks(db);
    q.prepare(QStringLiteral("DELETE FROM hr_sync_undone_marks WHERE key=?"));
    q.addBindValue(key);
    q.exec();
}

int owningBranch(QSqlDatabase db, const QString& collection, const QString& recordId)
{
    const HrIdentity* id = hrIdentity(collection);
    if (!id)
        return -1;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT DISTINCT COALESCE(branch_id,0) FROM %1 WHERE %2")
                  .arg(QLatin1String(id->table), QLatin1String(id->keyCondition)));
    for (int i = 0; i < id->keyBinds; ++i)
        q.addBindValue(recordId);
    if (!q.exec())
        return -1;
    QList<int> branches;
    while (q.next())
        branches << q.value(0).toInt();
    if (branches.isEmpty())
        return 0;
    if (branches.size() == 1 && branches.first() > 0)
        return branches.first();
    return -1;
}

bool applyLocalDelete(QSqlDatabase db, const QString& collection, const QString& recordId, int branchId,
                      const QString& made)
{
    if (collection == QLatin1String("hr_employees")) {
        qWarning() << "[HR TOMBSTONE] employee deletion rejected until employee ownership is branch-scoped.";
        return false;
    }
    if (collection == QLatin1String("hr_holidays")) {
        TransactionGuard tx(db, QStringLiteral("pulled_hr_delete"));
        if (!tx.isActive())
            return false;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM hr_holidays WHERE firestore_id=? OR holiday_date=?"));
        q.addBindValue(recordId);
        q.addBindValue(recordId);
        return q.exec() && tx.commit();
    }
    if (branchId < 1) {
        qWarning() << "[HR TOMBSTONE] branch ownership is missing; preserving" << collection << recordId;
        return false;
    }
    TransactionGuard tx(db, QStringLiteral("pulled_hr_delete"));
    if (!tx.isActive()) {
        qWarning() << "[HR TOMBSTONE] could not start transaction:" << tx.error();
        return false;
    }
    bool ok = true;
    const HrIdentity* id = hrIdentity(collection);
    // A deletion that names the making it took away takes only that one: the record made
    // again here under the same key stands.
    const QString making = made.trimmed();
    const bool named = !making.isEmpty() && (collection == QLatin1String("hr_payroll") || collection == QLatin1String("hr_payroll_items")
                                             || collection == QLatin1String("hr_salary_history")
                                             || collection == QLatin1String("hr_leaves"));
    const QString ofMaking = named ? QStringLiteral(" AND (TRIM(COALESCE(made_uid,''))='' OR made_uid=?)") : QString();
    if (id && collection == QLatin1String("hr_payroll")) {
        const QString cond = QLatin1String(id->keyCondition) + ofMaking;
        QSqlQuery status(db);
        status.prepare(QStringLiteral("SELECT payment_status FROM hr_payroll WHERE branch_id=? AND ") + cond
                       + QStringLiteral(" LIMIT 1"));
        status.addBindValue(branchId);
        status.addBindValue(recordId);
        status.addBindValue(recordId);
        if (named)
            status.addBindValue(making);
        if (!status.exec()) {
            qWarning() << "[HR TOMBSTONE] failed:" << status.lastError().text();
            ok = false;
        } else if (status.next()
                   && status.value(0).toString().compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0) {
            qWarning() << "[HR TOMBSTONE] paid payroll deletion rejected pending account reversal.";
            ok = false;
        }
        status.finish();
        if (ok) {
            const QString inPayroll =
                QStringLiteral(" WHERE branch_id=? AND payroll_id IN (SELECT id FROM hr_payroll WHERE branch_id=? AND ")
                + cond + QLatin1Char(')');
            QVariantList inBinds{branchId, branchId, recordId, recordId};
            QVariantList slipBinds{branchId, recordId, recordId};
            if (named) {
                inBinds << making;
                slipBinds << making;
            }
            ok = runHr(db, QStringLiteral("DELETE FROM hr_payroll_items") + inPayroll, inBinds) && ok;
            ok = runHr(db, QStringLiteral("DELETE FROM hr_salary_history") + inPayroll, inBinds) && ok;
            ok = runHr(db, QStringLiteral("DELETE FROM hr_payroll WHERE branch_id=? AND ") + cond, slipBinds) && ok;
        }
    } else if (id && collection == QLatin1String("hr_payroll_items")) {
        QVariantList binds{recordId, branchId};
        if (named)
            binds << making;
        ok = runHr(db, QStringLiteral("DELETE FROM hr_payroll_items WHERE firestore_id=? AND branch_id=?") + ofMaking, binds);
    } else if (id) {
        QVariantList binds{branchId};
        for (int i = 0; i < id->keyBinds; ++i)
            binds << recordId;
        if (named)
            binds << making;
        ok = runHr(db,
                   QStringLiteral("DELETE FROM %1 WHERE branch_id=? AND %2%3")
                       .arg(QLatin1String(id->table), QLatin1String(id->keyCondition), ofMaking),
                   binds);
    }
    return ok && tx.commit();
}

} // namespace HrTombstones

bool SyncManager::publishDeletionTombstone(const QString& collection, const QString& recordId,
                                           const QString& businessId, const QString& deviceId,
                                           int branchId, const QString& made)
{
    if (collection.trimmed().isEmpty() || recordId.trimmed().isEmpty() || businessId.trimmed().isEmpty())
        return false;
    const QString deletedAt = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
    const bool hr = collection.startsWith(QLatin1String("hr_"));
    const QString tombstoneId =
        hr ? HrTombstones::safe(collection + QLatin1Char('_') + recordId)
           : QStringLiteral("%1_%2_%3").arg(collection, recordId, QUuid::createUuid().toString(QUuid::WithoutBraces));

    if (hr) {
        const QString key = HrTombstones::key(collection, recordId);
        HrTombstones::set().insert(key);
        // This device passes over a copy of the making it took away, as the others do.
        HrTombstones::noteUndone(key, made);
        DatabaseManager& dbm = DatabaseManager::instance();
        if (dbm.isOpen()) {
            HrTombstones::ensureTable(dbm.database());
            QSqlQuery q(dbm.database());
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO hr_sync_deleted(key, deleted_at) VALUES(?, datetime('now'))"));
            q.addBindValue(key);
            q.exec();
        }
    }

    QVariantMap tombstone{{QStringLiteral("tombstone_id"), tombstoneId},
                          {QStringLiteral("collection"), collection},
                          {QStringLiteral("record_id"), recordId},
                          {QStringLiteral("business_id"), businessId},
                          {QStringLiteral("device_id"), deviceId.isEmpty() ? QStringLiteral("desktop") : deviceId},
                          {QStringLiteral("deleted_at"), deletedAt},
                          {QStringLiteral("version"), 1}};
    // Branch-owned records (HR, installments) are deleted on other devices only inside
    // their own branch, so the tombstone says which one.
    if (branchId > 0)
        tombstone.insert(QStringLiteral("branch_id"), branchId);
    // A record made again under the same key is another making, which the deletion leaves.
    if (hr && !made.trimmed().isEmpty())
        tombstone.insert(QStringLiteral("made_uid"), made.trimmed());
    return FirebaseClient::instance().createOrUpdateDocument(kDeletions, tombstoneId, tombstone, businessId);
}

namespace {

// How far before the newest tombstone read a later read starts again: a deletion is
// stamped by its device's clock, and a device whose clock runs behind publishes tombstones
// that sort before others already read.
constexpr qint64 kTombstoneOverlapSecs = 24 * 3600;

const QString kStampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");

// The tombstones applied or refused on this database, by business: applied ones are not
// applied again while a read still reaches them, refused ones are tried again at every
// read (they keep the pull failing, as they did when every tombstone was read), and HR
// deletions applied from other devices are remembered here for the HR key set.
bool ensureTombstoneLog(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_tombstone_log (business_id TEXT NOT NULL, "
                                 "tombstone_id TEXT NOT NULL, deleted_at TEXT NOT NULL DEFAULT '', "
                                 "state TEXT NOT NULL, hr_key TEXT, payload TEXT, "
                                 "PRIMARY KEY (business_id, tombstone_id)) WITHOUT ROWID"))
        && q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sync_tombstone_log_state ON "
                                 "sync_tombstone_log (business_id, state, deleted_at)"));
}

QString tombstoneIdOf(const QVariantMap& tombstone)
{
    QString id = tombstone.value(QStringLiteral("tombstone_id")).toString().trimmed();
    if (id.isEmpty())
        id = tombstone.value(QStringLiteral("firestore_id")).toString().trimmed();
    if (id.isEmpty())
        id = tombstone.value(QStringLiteral("collection")).toString().trimmed() + QLatin1Char('|')
            + tombstone.value(QStringLiteral("record_id")).toString().trimmed() + QLatin1Char('|')
            + tombstone.value(QStringLiteral("deleted_at")).toString();
    return id;
}

// The stamps applied already, for tombstones of the business still within reach.
QHash<QString, QString> appliedStamps(QSqlDatabase db, const QString& businessId)
{
    QHash<QString, QString> applied;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT tombstone_id, deleted_at FROM sync_tombstone_log WHERE business_id=? AND state='applied'"));
    q.addBindValue(businessId);
    if (q.exec()) {
        while (q.next())
            applied.insert(q.value(0).toString(), q.value(1).toString());
    }
    return applied;
}

void logTombstone(QSqlDatabase db, const QString& businessId, const QVariantMap& tombstone, bool applied)
{
    const QString collection = tombstone.value(QStringLiteral("collection")).toString().trimmed().toLower();
    const QString recordId = tombstone.value(QStringLiteral("record_id")).toString().trimmed();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO sync_tombstone_log (business_id, tombstone_id, deleted_at, state, "
                             "hr_key, payload) VALUES (?,?,?,?,?,?)"));
    q.addBindValue(businessId);
    q.addBindValue(tombstoneIdOf(tombstone));
    q.addBindValue(tombstone.value(QStringLiteral("deleted_at")).toString());
    q.addBindValue(applied ? QStringLiteral("applied") : QStringLiteral("retry"));
    q.addBindValue(applied && collection.startsWith(QLatin1String("hr_")) && !recordId.isEmpty()
                       ? QVariant(HrTombstones::key(collection, recordId))
                       : QVariant());
    q.addBindValue(applied ? QVariant() : QVariant(QString::fromUtf8(
                                              QJsonDocument(QJsonObject::fromVariantMap(tombstone)).toJson(QJsonDocument::Compact))));
    if (!q.exec())
        qWarning() << "[SYNC TOMBSTONE] could not record a tombstone:" << q.lastError().text();
}

} // namespace

bool SyncManager::pullDeletionTombstones(const QString& businessId, TombstoneRead read)
{
    DatabaseManager& dbm = DatabaseManager::instance();
    const bool open = dbm.isOpen();
    QSqlDatabase db = dbm.database();
    const bool logged = open && ensureTombstoneLog(db);
    const QString readTo = logged ? SyncPassState::value(db, businessId, SyncPassState::kTombstonesFrom) : QString();
    const QDateTime readToTime = QDateTime::fromString(readTo, Qt::ISODateWithMs);
    // Without a point reached, or for the repair path, every tombstone is read and applied.
    const bool everything = read == TombstoneRead::All || !readToTime.isValid();
    QString from;
    if (!everything)
        from = readToTime.toUTC().addSecs(-kTombstoneOverlapSecs).toString(kStampFormat);

    FirebaseClient& firebase = FirebaseClient::instance();
    const QList<QVariantMap> tombstones = everything
        ? firebase.fetchCollection(kDeletions, businessId, 500)
        : firebase.fetchCollectionFrom(kDeletions, QStringLiteral("deleted_at"), from, businessId, 500);
    m_tombstoneReadFailed = tombstones.isEmpty() && !firebase.lastError().isEmpty();
    if (m_tombstoneReadFailed)
        return false;

    HrTombstones::set().clear();
    if (open) {
        HrTombstones::ensureTable(db);
        HrTombstones::loadUndoneMarks(db);
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT key FROM hr_sync_deleted"))) {
            while (q.next())
                HrTombstones::set().insert(q.value(0).toString());
        }
        // HR deletions applied from other devices at earlier reads.
        q.prepare(QStringLiteral("SELECT hr_key FROM sync_tombstone_log WHERE business_id=? AND hr_key IS NOT NULL"));
        q.addBindValue(businessId);
        if (logged && q.exec()) {
            while (q.next())
                HrTombstones::set().insert(q.value(0).toString());
        }
    }

    const QHash<QString, QString> applied = logged && !everything ? appliedStamps(db, businessId) : QHash<QString, QString>();
    bool allApplied = true;
    QDateTime newest = readToTime;
    for (const QVariantMap& tombstone : tombstones) {
        const QString id = tombstoneIdOf(tombstone);
        const QString stamp = tombstone.value(QStringLiteral("deleted_at")).toString();
        const QDateTime stampTime = QDateTime::fromString(stamp, Qt::ISODateWithMs);
        if (stampTime.isValid() && (!newest.isValid() || stampTime > newest))
            newest = stampTime;
        const auto done = applied.constFind(id);
        if (done != applied.cend() && done.value() == stamp)
            continue; // applied at an earlier read
        const bool ok = applyDeletionTombstone(tombstone, businessId);
        allApplied = ok && allApplied;
        if (logged)
            logTombstone(db, businessId, tombstone, ok);
    }
    if (logged) {
        // Refused tombstones are tried again all the same, those of this read among them: a
        // paid sale's deletion may have come before the deletion of its payment.
        allApplied = retryWaitingTombstones(businessId);
        QSqlQuery q(db);
        // Reached even when this read found nothing, so the next read starts here.
        // A device whose clock runs ahead must not move the read point past the tombstones
        // every other device is still stamping now.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime reached = newest.isValid() ? qMin(newest.toUTC(), now) : now;
        SyncPassState::setValue(db, businessId, SyncPassState::kTombstonesFrom, reached.toUTC().toString(kStampFormat));
        // What no later read reaches needs no record, except an HR deletion's key.
        {
            q.prepare(QStringLiteral("DELETE FROM sync_tombstone_log WHERE business_id=? AND state='applied' "
                                     "AND hr_key IS NULL AND deleted_at < ?"));
            q.addBindValue(businessId);
            q.addBindValue(reached.toUTC().addSecs(-kTombstoneOverlapSecs).toString(kStampFormat));
            q.exec();
        }
    }
    return allApplied;
}

bool SyncManager::retryWaitingTombstones(const QString& businessId)
{
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen())
        return true;
    QSqlDatabase db = dbm.database();
    if (!ensureTombstoneLog(db))
        return false;
    QList<QVariantMap> retries;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT payload FROM sync_tombstone_log WHERE business_id=? AND state='retry'"));
        q.addBindValue(businessId);
        if (!q.exec())
            return false;
        while (q.next())
            retries << QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object().toVariantMap();
    }
    bool allApplied = true;
    for (const QVariantMap& tombstone : std::as_const(retries)) {
        const bool ok = applyDeletionTombstone(tombstone, businessId);
        allApplied = ok && allApplied;
        logTombstone(db, businessId, tombstone, ok);
    }
    return allApplied;
}

bool SyncManager::applyDeletionTombstone(const QVariantMap& tombstone, const QString& businessId)
{
    const QString tombstoneBusiness = tombstone.value(QStringLiteral("business_id")).toString().trimmed();
    if (!tombstoneBusiness.isEmpty() && tombstoneBusiness != businessId)
        return true;
    const QString collection = tombstone.value(QStringLiteral("collection")).toString().trimmed().toLower();
    const QString recordId = tombstone.value(QStringLiteral("record_id")).toString().trimmed();
    if (collection.isEmpty() || recordId.isEmpty())
        return true;
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen())
        return false;
    QSqlDatabase db = dbm.database();
    const int branch = tombstone.value(QStringLiteral("branch_id")).toInt();

    if (collection == QLatin1String("branch_settings"))
        return applyBranchSettingsDelete(db, recordId);
    if (collection == QLatin1String("branch_roles"))
        return applyBranchRoleDelete(db, recordId, branch);
    if (collection.startsWith(QLatin1String("installment_")))
        return applyInstallmentDelete(db, collection, recordId, branch);
    if (collection.startsWith(QLatin1String("hr_"))) {
        bool deleted = false;
        {
            const RemoteSyncScope remote;
            deleted = HrTombstones::applyLocalDelete(db, collection, recordId, branch,
                                                     tombstone.value(QStringLiteral("made_uid")).toString());
        }
        if (deleted) {
            const QString key = HrTombstones::key(collection, recordId);
            HrTombstones::set().insert(key);
            HrTombstones::noteUndone(key, tombstone.value(QStringLiteral("made_uid")).toString());
        }
        return deleted;
    }
    // An RMA case is named by its branch and number; a bare number could be any device's.
    if (collection == QLatin1String("rma_records") && recordId.contains(QLatin1Char('|'))) {
        bool branchKnown = false;
        if (RmaCases::deleteRemoteCase(recordId, &branchKnown))
            return true;
        if (branchKnown)
            return false;
        return parkDeletion(businessId, collection, recordId, tombstone,
                            QStringLiteral("Deletion of %1 %2 is waiting for its branch to arrive; will retry.")
                                .arg(collection, recordId));
    }
    // The module adapters take their own deletions. Those not part of this build yet
    // (manufacturing, the restaurant, the extras) fall through to the generic map, which
    // does not list them: such a deletion is kept with its reason rather than counted as
    // done, and the adapter that takes the collection applies it later.
    if (BranchSync::isBranchSyncType(collection))
        return BranchSync::applyRemoteDelete(collection, recordId);
    if (collection == QLatin1String(WarehouseRecords::kRecordType)) {
        const RemoteSyncScope remote;
        QString reason;
        if (PullApply::applyWarehouseDeletion(recordId, &reason))
            return true;
        return parkDeletion(businessId, collection, recordId, tombstone, reason);
    }
    if (ExtrasSync::isExtrasType(collection)) {
        QString reason;
        if (ExtrasSync::applyRemoteDelete(collection, recordId, &reason))
            return true;
        return parkDeletion(businessId, collection, recordId, tombstone, reason);
    }
    if (MfgSync::isMfgType(collection)) {
        QString reason;
        if (MfgSync::applyRemoteDelete(collection, recordId, &reason))
            return true;
        return parkDeletion(businessId, collection, recordId, tombstone, reason);
    }
    // A movement is taken back by a movement of its document's, never deleted: its
    // deletion would move the stock no document moved.
    if (collection == QLatin1String("stock_movements"))
        return parkDeletion(businessId, collection, recordId, tombstone,
                            PullChecks::recordRefusal(collection, recordId,
                                                      QStringLiteral("a stock movement is not deleted; its document takes "
                                                                     "its stock back with a movement of its own")));
    const GenericTable* table = genericTable(collection);
    if (!table) {
        return parkDeletion(businessId, collection, recordId, tombstone,
                            QStringLiteral("Deletions of \"%1\" are not applied by this version yet; kept for a newer "
                                           "app version.")
                                .arg(collection));
    }
    if (collection == QLatin1String("products")) {
        bool numeric = false;
        recordId.toLongLong(&numeric, 10);
        if (numeric)
            return true;
    }
    if (const QString waits = pulledDeletionWaits(db, collection, recordId); !waits.isEmpty()) {
        qInfo() << "[SYNC TOMBSTONE]" << waits;
        m_lastSyncError = waits;
        if (collection == QLatin1String("accounts"))
            reportKeptAccount(db, recordId, tombstone, businessId, waits);
        return false;
    }
    // A posting taken out by a document's deletion that a change made here met is kept as it
    // stood here: the document, which stands, gets it back (deletionputback.h).
    const QString deletedWith = tombstone.value(QLatin1String(DeletedPostings::kDocumentField)).toString().trimmed();
    const QString deletedType = tombstone.value(QLatin1String(DeletedPostings::kTypeField)).toString();
    // It goes with its document's deletion: while a change of the document made here waits to
    // meet that deletion, so does the posting.
    if (collection == QLatin1String("account_transactions") && !deletedWith.isEmpty()
        && (deletedType == QLatin1String("sale") || deletedType == QLatin1String("purchase"))
        && documentChangeWaits(db, deletedType, deletedWith)) {
        m_lastSyncError = QStringLiteral("Deletion of posting %1 waits with the deletion of %2 %3: a change of it made "
                                         "on this device is still to be sent; it is applied once the server's answer to "
                                         "that change arrives.")
                              .arg(recordId, deletedType, deletedWith);
        qInfo() << "[SYNC TOMBSTONE]" << m_lastSyncError;
        return false;
    }
    if (collection == QLatin1String("account_transactions") && !deletedWith.isEmpty()
        && (deletedType == QLatin1String("sale") || deletedType == QLatin1String("purchase"))
        && DeletionPutBack::keepsWhatIsTakenOut(deletedType, deletedWith)) {
        QString keepError;
        if (!DeletedPostings::keepHeld(db, deletedType, deletedWith, recordId, &keepError))
            qWarning() << "[SYNC TOMBSTONE] the posting" << recordId << "taken out with" << deletedType << deletedWith
                       << "could not be kept:" << keepError;
    }
    return applyGenericDelete(db, *table, recordId, tombstone.value(QStringLiteral("deleted_at")).toString());
}

bool SyncManager::parkDeletion(const QString& businessId, const QString& collection, const QString& recordId,
                               const QVariantMap& tombstone, const QString& reason)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    m_tombstoneParked = true;
    if (m_deletionsFailInsteadOfParking) {
        m_lastSyncError = reason;
        return false;
    }
    // Kept with its reason rather than counted as done; the pull's retry pass applies it
    // once it can.
    const bool parked = PullQuarantine::park(db, businessId, PullQuarantine::deletionRecord(collection, recordId, tombstone),
                                             reason, parkedVersionMark(reason));
    if (parked)
        qInfo() << "[SYNC TOMBSTONE] parked remote delete:" << collection << recordId;
    return parked;
}
