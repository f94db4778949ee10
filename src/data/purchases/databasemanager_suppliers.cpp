/*
 * Validates supplier data given as key-value maps and writes it to suppliers and
 * supplier_branch_balances, with one TransactionGuard per call. The single add and the pulled
 * batch build their rows through the same helper, so equal input is stored equally; the update
 * works field by field instead. Each DatabaseManager method here resolves the write branch before
 * it opens the transaction, and commit is its last database step. Add, update and delete queue a
 * sync record ahead of that commit, while the batch import queues none because its rows came from
 * a pull. Failure comes back as an empty id or false, with the reason passed through err.
 */
#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/parties/recordnumbers.h"
#include "data/postingreads.h"
#include "data/stock/stocksql.h"
#include "data/sync/pulledrows.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Adding, changing and deleting suppliers. The supplier row is business-wide; each branch
// keeps its own opening due in supplier_branch_balances. Every write commits with its
// outbox row.

using namespace StockSql;

namespace {

// Just under one cent, so a whole cent counts as a difference and floating-point residue does not:
// 100.01 against 100.00 is a change, 100.005 is not. The history check in deleteSupplier repeats
// the value as a literal in its SQL, so the two have to move together.
constexpr double kSupplierMoneyTolerance = 0.009;

// A missing key or unreadable text converts to 0. NaN and infinity are turned into 0 as well,
// since an infinite amount would pass the callers' lower clamp and be stored.
double supplierAmount(const QVariantMap& data, const char* key)
{
    const double v = data.value(QLatin1String(key)).toDouble();
    return std::isfinite(v) ? v : 0.0;
}

QString openingDateToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// Writes the branch's opening figures, replacing those it had.
bool upsertSupplierBranchBalance(const QSqlDatabase& db, const QString& supplierId, int branchId, double opening,
                                 double paid, const QString& date, QString* err)
{
    // The conflict clause makes this safe to repeat: the figures are replaced, not added, so
    // saving 500 and then 300 leaves 300. All three figures are overwritten each time, so a caller
    // changing one must pass the other two as they stand.
    QSqlQuery q(db);
    if (run(q,
            QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                           "opening_balance_paid, opening_balance_date) VALUES (?,?,?,?,?) "
                           "ON CONFLICT(supplier_id, branch_id) DO UPDATE SET "
                           "opening_balance=excluded.opening_balance, "
                           "opening_balance_paid=excluded.opening_balance_paid, "
                           "opening_balance_date=excluded.opening_balance_date, "
                           "updated_at=datetime('now','localtime')"),
            {supplierId, branchId, opening, paid, date}))
        return true;
    return fail(err, errorText(q, QStringLiteral("Could not save the supplier's opening balance.")));
}

// Each name serves both as a key in the caller's map and as a column name. The order must match
// the columns between name and is_active in the supplier INSERTs, because the values are bound by
// position. updateSupplier joins these names straight into its SQL, so the list must hold fixed
// column names only.
const char* const kSupplierTextFields[] = {"phone", "email", "address", "contact_person", "notes"};

// A new supplier's row as it is stored: the values of "INSERT INTO suppliers (supplier_id,
// name, phone, email, address, contact_person, notes, is_active, opening_balance,
// opening_balance_paid, opening_balance_date)", and its branch row's opening figures, the
// date kept as given.
struct NewSupplierValues
{
    QVariantList row;
    double opening = 0;
    double paid = 0;
    QString branchDate;
};

// Builds the values without touching the database. The caller passes today's date in, so a whole
// batch shares one date even if it runs past midnight.
NewSupplierValues newSupplierValues(const QVariantMap& data, const QString& supplierId, const QString& name,
                                    const QString& today)
{
    NewSupplierValues v;
    // The opening is settled first because it is the upper bound for the paid part; being at least
    // 0, it also keeps the bounds of qBound in order. An opening of 500 with 700 paid is stored as
    // 500 and 500; an opening of -50 becomes 0 and forces paid to 0.
    v.opening = qMax(0.0, supplierAmount(data, "opening_balance"));
    v.paid = qBound(0.0, supplierAmount(data, "opening_balance_paid"), v.opening);
    v.branchDate = data.value(QStringLiteral("opening_balance_date")).toString().trimmed();
    // An absent or null flag means active; only a value that converts to 0 creates the supplier
    // inactive.
    const QVariant active = data.value(QStringLiteral("is_active"));
    v.row = {supplierId, name};
    for (const char* key : kSupplierTextFields)
        v.row << data.value(QLatin1String(key)).toString();
    // Only the supplier row falls back to today when no date was given; branchDate stays empty for
    // the branch row.
    v.row << (active.isValid() && !active.isNull() ? active.toInt() : 1) << v.opening << v.paid
          << (v.branchDate.isEmpty() ? today : v.branchDate);
    return v;
}

} // namespace

// Returns the new supplier's id, or an empty string on failure. The name is checked before an id
// is generated, so a refused record does not ask for a number.
QString DatabaseManager::addSupplier(const QVariantMap& data, QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return {};
    const QString name = data.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) {
        fail(err, QStringLiteral("Supplier name is required."));
        return {};
    }
    // An id brought by the caller is kept, and one is generated only when it is blank. An empty
    // result from the generator is reported as a full number series.
    QString supplierId = data.value(QStringLiteral("supplier_id")).toString().trimmed();
    if (supplierId.isEmpty())
        supplierId = generateSupplierId();
    if (supplierId.isEmpty()) {
        fail(err, numberSeriesFullMessage());
        return {};
    }

    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        fail(err, tx.error());
        return {};
    }
    const NewSupplierValues values = newSupplierValues(data, supplierId, name, openingDateToday());
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone, email, address, contact_person, notes, "
                            "is_active, opening_balance, opening_balance_paid, opening_balance_date) "
                            "VALUES (?,?,?,?,?,?,?,?,?,?,?)"),
             values.row)) {
        fail(err, errorText(q, QStringLiteral("Could not save the supplier.")));
        return {};
    }
    // The branch row is written even without an opening due, and keeps an empty date
    // when none was given.
    if (!upsertSupplierBranchBalance(m_db, supplierId, branch, values.opening, values.paid, values.branchDate, err))
        return {};

    // The record carries the caller's map rather than the clamped figures, with supplier_id put in
    // so that a generated id travels with it.
    QVariantMap payload = data;
    payload.insert(QStringLiteral("supplier_id"), supplierId);
    queueLocalSyncRecord(QStringLiteral("supplier"), supplierId, QStringLiteral("create"), payload, QString());
    if (!tx.commit()) {
        fail(err, tx.error());
        return {};
    }
    return supplierId;
}

// Writes the new suppliers of a pull in one transaction. taken runs parallel to rows and tells the
// caller which ones were written here; true with some entries still false is a normal result,
// meaning those rows were skipped.
bool DatabaseManager::importPulledSuppliers(const QList<QVariantMap>& rows, QList<bool>* taken, QString* err)
{
    // Filled to full length before the first check, so on every return the caller can index it by
    // row and a failed batch reads as nothing taken.
    taken->clear();
    for (qsizetype i = 0; i < rows.size(); ++i)
        taken->append(false);
    if (!remoteApplying() || !isRemoteSyncInProgress())
        return fail(err, QStringLiteral("Pulled suppliers are written together only while a pull applies them."));
    // One branch is resolved for the whole batch, and every balance row below is written for it.
    int branch = 0;
    if (!isOpen() || !selectedBranchForWrite(&branch, err))
        return false;

    // Each row with the values addSupplier writes for it.
    QList<QVariantList> supplierRows;
    // supplierRows, balanceRows and written grow together: the same position in each belongs to
    // the same supplier.
    QList<QVariantList> balanceRows;
    QList<qsizetype> written;
    QSet<QString> seen;
    const QString today = openingDateToday();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap& data = rows.at(i);
        const QString supplierId = data.value(QStringLiteral("supplier_id")).toString().trimmed();
        const QString name = data.value(QStringLiteral("name")).toString().trimmed();
        // A supplier without a name is refused by addSupplier with its own message; a second
        // copy updates the first.
        if (supplierId.isEmpty() || name.isEmpty() || seen.contains(supplierId))
            continue;
        {
            // The statement is finished before the result is acted on, so the lookup is not left
            // open on suppliers when the next row is checked or the inserts begin.
            PostingReads::KeptStatement& q =
                PostingReads::query(m_db, QStringLiteral("SELECT 1 FROM suppliers WHERE supplier_id=? LIMIT 1"));
            q.addBindValue(supplierId);
            const bool here = q.exec() && q.next();
            q.finish();
            if (here)
                continue;
        }
        // With ids A, B, A and B already stored, only index 0 reaches written, and taken ends as
        // true, false, false.
        seen.insert(supplierId);
        const NewSupplierValues values = newSupplierValues(data, supplierId, name, today);
        supplierRows.append(values.row);
        balanceRows.append({supplierId, branch, values.opening, values.paid, values.branchDate});
        written.append(i);
    }
    // Nothing new is still a success, and no transaction is opened for it.
    if (written.isEmpty())
        return true;

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    // The numbers 11 and 5 are the values per row and must match the column lists. The second
    // insert runs only if the first succeeded. Supplier rows have no conflict clause, whereas a
    // balance row already there for the branch is replaced, as in upsertSupplierBranchBalance.
    const bool ok =
        PulledRows::insert(m_db,
                           QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone, email, address, "
                                          "contact_person, notes, is_active, opening_balance, opening_balance_paid, "
                                          "opening_balance_date) VALUES "),
                           11, QString(), supplierRows, {}, err)
        && PulledRows::insert(m_db,
                              QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, "
                                             "opening_balance, opening_balance_paid, opening_balance_date) VALUES "),
                              5,
                              QStringLiteral(" ON CONFLICT(supplier_id, branch_id) DO UPDATE SET "
                                             "opening_balance=excluded.opening_balance, "
                                             "opening_balance_paid=excluded.opening_balance_paid, "
                                             "opening_balance_date=excluded.opening_balance_date, "
                                             "updated_at=datetime('now','localtime')"),
                              balanceRows, {}, err);
    if (!ok)
        return false;
    if (!tx.commit())
        return fail(err, tx.error());
    // Marked only after the commit, so a row is never reported as taken when its transaction
    // failed.
    for (const qsizetype i : std::as_const(written))
        (*taken)[i] = true;
    return true;
}

// Collects assignments and their values in step, then runs a single UPDATE. Returns whether a
// supplier row was matched, not whether a value differs from before.
bool DatabaseManager::updateSupplier(const QString& supplierId, const QVariantMap& data, QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return false;
    const QVariantMap current = getSupplier(supplierId);
    if (current.isEmpty())
        return fail(err, QStringLiteral("Supplier not found."));

    // Only the fields the caller names change: a record that leaves a key out (a pulled
    // record of an older version, a screen that edits part of the supplier) keeps what
    // is stored, and never reactivates an inactive supplier.
    QStringList sets;
    QVariantList binds;
    // A name that is present but blank is refused, while an absent one is left alone.
    if (data.contains(QStringLiteral("name"))) {
        const QString name = data.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty())
            return fail(err, QStringLiteral("Supplier name is required."));
        sets << QStringLiteral("name=?");
        binds << name;
    }
    for (const char* key : kSupplierTextFields) {
        if (!data.contains(QLatin1String(key)))
            continue;
        sets << QLatin1String(key) + QStringLiteral("=?");
        binds << data.value(QLatin1String(key)).toString();
    }
    if (data.contains(QStringLiteral("is_active"))) {
        const QVariant active = data.value(QStringLiteral("is_active"));
        sets << QStringLiteral("is_active=?");
        binds << (active.isNull() ? 1 : active.toInt());
    }

    const double currentOpening = current.value(QStringLiteral("opening_balance")).toDouble();
    const double currentPaid = current.value(QStringLiteral("opening_balance_paid")).toDouble();
    // An invalid QVariant means the record did not give the figure, which keeps a given 0 distinct
    // from nothing given.
    QVariant newOpening;
    QVariant newPaid;
    QString newDate;
    if (data.contains(QStringLiteral("opening_balance"))) {
        const double opening = qMax(0.0, supplierAmount(data, "opening_balance"));
        // Compared with the stored paid amount, not with one given in the same record. With 300
        // paid, 299.995 passes because 300.004 is not below 300, while 299.98 is refused.
        if (opening + kSupplierMoneyTolerance < currentPaid)
            return fail(err, QStringLiteral("Opening balance cannot be lower than the amount already adjusted."));
        newOpening = opening;
        // Saving the same amount again keeps the old date; only a real change of the figure moves
        // it to today.
        if (std::fabs(opening - currentOpening) > kSupplierMoneyTolerance)
            newDate = openingDateToday();
    }
    // A given date wins over the one set above, and a blank one is ignored, so an update cannot
    // clear the stored date.
    const QString givenDate = data.value(QStringLiteral("opening_balance_date")).toString().trimmed();
    if (data.contains(QStringLiteral("opening_balance_date")) && !givenDate.isEmpty())
        newDate = givenDate;
    // The limit is the opening this record sets, or else the stored one: a new opening of 400 with
    // 450 paid stores 400 as paid. The inner qMax keeps the upper bound from falling below 0,
    // which qBound requires.
    if (data.contains(QStringLiteral("opening_balance_paid"))) {
        const double ceiling = newOpening.isValid() ? newOpening.toDouble() : currentOpening;
        newPaid = qBound(0.0, supplierAmount(data, "opening_balance_paid"), qMax(0.0, ceiling));
    }
    if (newOpening.isValid()) {
        sets << QStringLiteral("opening_balance=?");
        binds << newOpening;
    }
    if (newPaid.isValid()) {
        sets << QStringLiteral("opening_balance_paid=?");
        binds << newPaid;
    }
    if (!newDate.isEmpty()) {
        sets << QStringLiteral("opening_balance_date=?");
        binds << newDate;
    }

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    QSqlQuery q(m_db);
    // A record naming no field still counts as an update of the supplier that exists.
    if (sets.isEmpty())
        sets << QStringLiteral("supplier_id=supplier_id");
    // Bound last because the WHERE placeholder follows all those of the SET list.
    binds << supplierId;
    if (!run(q, QStringLiteral("UPDATE suppliers SET ") + sets.join(QStringLiteral(", "))
                    + QStringLiteral(" WHERE supplier_id=?"),
             binds))
        return fail(err, errorText(q, QStringLiteral("Could not save the supplier.")));
    // SQLite counts matched rows even when their values stay the same, so the no-op assignment
    // above still yields 1 for an existing supplier.
    const bool changed = q.numRowsAffected() > 0;

    const bool openingGiven =
        data.contains(QStringLiteral("opening_balance")) || data.contains(QStringLiteral("opening_balance_paid"));
    // With all branches selected there is no single branch whose figures could be replaced, so
    // only the supplier row takes the new opening.
    if (openingGiven && !BranchContext::instance().isAllBranches()) {
        // The upsert overwrites all three figures, so those the record left out are filled from
        // the current ones. A record giving only 200 as paid, on an opening of 500, writes 500,
        // 200 and the date already held.
        const QString date = newDate.isEmpty() ? current.value(QStringLiteral("opening_balance_date")).toString()
                                               : newDate;
        if (!upsertSupplierBranchBalance(m_db, supplierId, branch,
                                         newOpening.isValid() ? newOpening.toDouble() : currentOpening,
                                         newPaid.isValid() ? newPaid.toDouble() : currentPaid, date, err))
            return false;
    }
    // Only the keys the caller gave are sent, plus the id, so the record does not claim values for
    // fields this update left alone.
    if (changed) {
        QVariantMap payload = data;
        payload.insert(QStringLiteral("supplier_id"), supplierId);
        queueLocalSyncRecord(QStringLiteral("supplier"), supplierId, QStringLiteral("update"), payload, QString());
    }
    if (!tx.commit())
        return fail(err, tx.error());
    return changed;
}

// Refuses while any listed record still names the supplier, in whichever branch it lies. An id
// that matches no row returns false with no error text set.
bool DatabaseManager::deleteSupplier(const QString& supplierId, QString* err)
{
    // Only the permission to write matters here; the branch itself is not needed, hence the null
    // pointer.
    if (!selectedBranchForWrite(nullptr, err))
        return false;

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    // Everything that names the supplier and would lose its party with the row: purchases
    // and returns, an opening due in any branch (or on the row's own copy), due payments,
    // assets and asset costs bought from it, RMA cases sent to it.
    QSqlQuery q(m_db);
    const QString id = supplierId;
    // Run inside the transaction that also deletes, so check and delete stand or fall together.
    // The query yields one row holding 0 or 1. Its eight placeholders all take the same id, so
    // adding another table means raising the count in the bind list too.
    if (!run(q,
             QStringLiteral(
                 "SELECT EXISTS(SELECT 1 FROM purchases WHERE supplier_id=?) "
                 "OR EXISTS(SELECT 1 FROM purchase_returns WHERE supplier_id=?) "
                 "OR EXISTS(SELECT 1 FROM suppliers WHERE supplier_id=? AND opening_balance>0.009) "
                 "OR EXISTS(SELECT 1 FROM supplier_branch_balances WHERE supplier_id=? AND opening_balance>0.009) "
                 "OR EXISTS(SELECT 1 FROM partner_due_payments WHERE partner_type='supplier' AND partner_id=?) "
                 "OR EXISTS(SELECT 1 FROM assets WHERE supplier_id=?) "
                 "OR EXISTS(SELECT 1 FROM asset_additional_costs WHERE supplier_id=?) "
                 "OR EXISTS(SELECT 1 FROM rma_records WHERE supplier_id=?)"),
             QVariantList(8, QVariant(id)))
        || !q.next())
        return fail(err, errorText(q, QStringLiteral("Could not check the supplier's records.")));
    if (q.value(0).toInt() != 0)
        return fail(err, QStringLiteral("Supplier has purchase or opening-balance history — cannot delete."));

    if (!run(q, QStringLiteral("DELETE FROM suppliers WHERE supplier_id=?"), {id}))
        return fail(err, errorText(q, QStringLiteral("Could not delete the supplier.")));
    const bool deleted = q.numRowsAffected() > 0;
    // The id stays given: the other devices may still hold the supplier under it.
    if (deleted && !RecordNumbers::retire(m_db, id))
        return fail(err, QStringLiteral("The deleted supplier's id could not be kept."));
    // Queued only when a row really went, so deleting an unknown id sends nothing to the other
    // devices.
    if (deleted) {
        const QString now = QDateTime::currentDateTime().toString(Qt::ISODate);
        queueLocalSyncRecord(QStringLiteral("supplier"), id, QStringLiteral("delete"),
                             {{QStringLiteral("supplier_id"), id}, {QStringLiteral("deleted_at"), now}}, QString());
    }
    if (!tx.commit())
        return fail(err, tx.error());
    return deleted;
}
