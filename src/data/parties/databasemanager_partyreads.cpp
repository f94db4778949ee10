// Reads of one customer or supplier with their opening balances, and what the shop owes a
// supplier.

#include "data/databasemanager.h"

#include "data/parties/partyadvances.h"

#include "data/branches/branchcontext.h"
#include "data/parties/duehelpers.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

// An empty map stands for a closed database, a failed read and an unknown id alike. The customer's
// own columns are read first, then the opening figures, summed over the branch rows that
// branchFilterSql lets through.
QVariantMap DatabaseManager::getCustomer(const QString& customerId)
{
    if (!isOpen())
        return {};
    QSqlQuery q(m_db);
    // The photo's length, not its bytes: a customer is read on every pick.
    q.prepare(QStringLiteral("SELECT id, customer_id, name, phone, email, address, notes, created_at, updated_at, "
                             "customer_type, (COALESCE(length(photo),0)>0) AS has_photo, deleted_at, "
                             "sync_version FROM customers WHERE customer_id=?"));
    q.addBindValue(customerId);
    if (!q.exec() || !q.next())
        return {};
    const QSqlRecord rec = q.record();
    QVariantMap row;
    for (const char* key : {"id", "customer_id", "name", "phone", "email", "address", "notes", "created_at",
                            "updated_at"})
        row.insert(QLatin1String(key), rec.value(QLatin1String(key)));
    row.insert(QStringLiteral("customer_type"), normalizeCustomerType(rec.value(QStringLiteral("customer_type")).toString()));
    row.insert(QStringLiteral("has_photo"), rec.value(QStringLiteral("has_photo")).toInt() == 1);
    // These two keys are in the map only when the column holds a value, so a caller tests for the
    // key, not for null.
    for (const char* key : {"deleted_at", "sync_version"}) {
        const int i = rec.indexOf(QLatin1String(key));
        if (i >= 0 && !rec.value(i).isNull())
            row.insert(QLatin1String(key), rec.value(i));
    }

    // These defaults stand if the second read fails, so a customer who was found carries the four
    // opening keys either way.
    double opening = 0.0;
    double paid = 0.0;
    double advance = 0.0;
    QString date;
    // A sum without GROUP BY gives one row even when no branch row matches, so a customer without
    // balances gets zeros and a blank date. Only the id is bound, so the filter has to carry its
    // values in its own text.
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(opening_balance),0), COALESCE(SUM(opening_balance_paid),0), "
                             "COALESCE(SUM(advance_applied),0), COALESCE(MAX(opening_balance_date),'') "
                             "FROM customer_branch_balances WHERE customer_id=?")
              + branchFilterSql(QStringLiteral("customer_branch_balances")));
    q.addBindValue(customerId);
    if (q.exec() && q.next()) {
        opening = q.value(0).toDouble();
        paid = q.value(1).toDouble();
        advance = q.value(2).toDouble();
        date = q.value(3).toString();
    }
    row.insert(QStringLiteral("opening_balance"), opening);
    row.insert(QStringLiteral("opening_balance_paid"), paid);
    row.insert(QStringLiteral("opening_balance_advance_applied"), advance);
    row.insert(QStringLiteral("opening_balance_date"), date);
    return row;
}

QVariantMap DatabaseManager::getSupplier(const QString& supplierId)
{
    if (!isOpen())
        return {};
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, supplier_id, name, phone, email, address, contact_person, notes, is_active, "
                             "created_at, updated_at FROM suppliers WHERE supplier_id=?"));
    q.addBindValue(supplierId);
    if (!q.exec() || !q.next())
        return {};
    const QSqlRecord rec = q.record();
    QVariantMap row;
    // Each column goes in under its own name, nulls included, and so also reaches the sync record
    // that collectSupplierDue builds from this map. The copy has to be done before q is prepared
    // again for the balances.
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));

    double opening = 0.0;
    double paid = 0.0;
    QString date;
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(opening_balance),0), COALESCE(SUM(opening_balance_paid),0), "
                             "COALESCE(MAX(opening_balance_date),'') FROM supplier_branch_balances WHERE supplier_id=?")
              + branchFilterSql(QStringLiteral("supplier_branch_balances")));
    q.addBindValue(supplierId);
    if (q.exec() && q.next()) {
        opening = q.value(0).toDouble();
        paid = q.value(1).toDouble();
        date = q.value(2).toString();
    }
    row.insert(QStringLiteral("opening_balance"), opening);
    row.insert(QStringLiteral("opening_balance_paid"), paid);
    row.insert(QStringLiteral("opening_balance_date"), date);
    return row;
}

// Zero also comes back where getSupplierDues left the id out: a blank id, a closed database or no
// access to the branch. collectSupplierDue then refuses whatever exceeds kCent.
double DatabaseManager::getSupplierDue(const QString& supplierId)
{
    return getSupplierDues({supplierId}).value(supplierId, 0.0);
}

// Refusals are silent: without access the hash is empty, and blank ids get no entry, so a reader
// has to tell a missing key from a due of zero.
QHash<QString, double> DatabaseManager::getSupplierDues(const QStringList& supplierIds)
{
    QHash<QString, double> dues;
    if (supplierIds.isEmpty() || !isOpen())
        return dues;
    const BranchContext& ctx = BranchContext::instance();
    const bool everyBranch = ctx.isAllBranches();
    // The sum over all branches is for admin-like users only; others need a current branch that
    // they may access.
    if (everyBranch && !ctx.isAdminLike())
        return dues;
    const int branchId = currentBranchId();
    if (!everyBranch && (branchId <= 0 || !ctx.canAccessBranch(branchId)))
        return dues;

    // Every term takes the same scope: one branch bound as a value, or every branch row.
    const QString scope = everyBranch ? QStringLiteral("branch_id IN (SELECT id FROM branches)")
                                      : QStringLiteral("branch_id=?");
    const QString pscope = everyBranch ? QStringLiteral("p.branch_id IN (SELECT id FROM branches)")
                                       : QStringLiteral("p.branch_id=?");
    const QString rscope = everyBranch ? QStringLiteral("r.branch_id IN (SELECT id FROM branches)")
                                       : QStringLiteral("r.branch_id=?");
    // A purchase paid beyond its total counts as 0 and does not lower the others. A return counts
    // only while its purchase still exists for the same supplier and branch, matched by id or
    // invoice number. For example, a purchase of 100 with 30 paid gives 70, a return of 20 leaves
    // 50, and an opening balance of 40 with 10 paid brings it to 80.
    const QString sql = QStringLiteral(
        "SELECT "
        "COALESCE((SELECT SUM(MAX(0, COALESCE(p.total,0)-COALESCE(p.paid,0)-COALESCE(p.due_discount,0))) "
        "FROM purchases p WHERE p.supplier_id=? AND %2),0) "
        "- COALESCE((SELECT SUM(COALESCE(r.total_amount,0)) FROM purchase_returns r WHERE r.supplier_id=? AND %3 "
        "AND EXISTS (SELECT 1 FROM purchases p WHERE (p.purchase_id=r.purchase_invoice OR p.invoice_no=r.purchase_invoice) "
        "AND p.supplier_id=r.supplier_id AND p.branch_id=r.branch_id)),0) "
        "+ COALESCE((SELECT SUM(MAX(0, opening_balance-opening_balance_paid)) FROM supplier_branch_balances "
        "WHERE supplier_id=? AND %1),0) "
        "+ COALESCE((SELECT SUM(due_amount) FROM assets WHERE supplier_id=? AND %1 AND due_amount>0),0) "
        "+ COALESCE((SELECT SUM(due_amount) FROM asset_additional_costs WHERE supplier_id=? AND %1 "
        "AND due_amount>0),0) "
        // What his payments had put on purchases deleted since is his again, as far as it
        // was not applied to his purchases since.
        "- %4")
                            .arg(scope, pscope, rscope,
                                 PartyAdvances::supplierHeldSql(QStringLiteral("?"),
                                                                everyBranch ? QString() : QStringLiteral("?")));
    // A list page asks for its rows' dues at once: each statement is prepared once for all.
    QSqlQuery q(m_db);
    q.prepare(sql);
    QSqlQuery name(m_db);
    name.prepare(QStringLiteral("SELECT name FROM suppliers WHERE supplier_id=?"));
    QSqlQuery mfg(m_db);
    mfg.prepare(QStringLiteral("SELECT COALESCE(SUM(p.due_amount),0) FROM mfg_purchases p WHERE p.status='Posted' "
                               "AND LOWER(TRIM(p.supplier))=LOWER(TRIM(?))")
                + branchFilterSql(QStringLiteral("p")));
    for (const QString& supplierId : supplierIds) {
        if (supplierId.trimmed().isEmpty() || dues.contains(supplierId))
            continue;
        // Placeholders are bound by position: supplier and branch in pairs (0 and 1, 2 and 3, and
        // so on), or the supplier alone when all branches are read. The text above holds five such
        // terms and supplierHeldSql has to supply the other two, so a term added or dropped there
        // changes this count.
        for (int term = 0; term < 7; ++term) {
            q.bindValue(term * (everyBranch ? 1 : 2), supplierId);
            if (!everyBranch)
                q.bindValue(term * 2 + 1, branchId);
        }
        double purchasePart = 0.0;
        if (q.exec() && q.next()) {
            // Returns and held advances can outweigh the dues. The clamp comes before material
            // purchases are added, so that surplus does not lower them: 50 owed less 80 gives 0,
            // and 25 of material still makes 25.
            purchasePart = qMax(0.0, q.value(0).toDouble());
        } else {
            qWarning().noquote() << "Could not calculate supplier due:" << q.lastError().text();
            if (everyBranch) {
                dues.insert(supplierId, 0.0);
                continue;
            }
        }
        // The read is closed before the other statements run and before the next supplier is
        // bound.
        q.finish();
        double mfgPart = 0.0;
        name.bindValue(0, supplierId);
        // Material purchases know their supplier by name, not by id, so the name is looked up
        // first. A blank name is skipped, as it would match purchases with no supplier written on
        // them.
        const QString supplierName = name.exec() && name.next() ? name.value(0).toString().trimmed() : QString();
        name.finish();
        if (!supplierName.isEmpty()) {
            mfg.bindValue(0, supplierName);
            if (mfg.exec() && mfg.next())
                mfgPart = qMax(0.0, mfg.value(0).toDouble());
            mfg.finish();
        }
        dues.insert(supplierId, purchasePart + mfgPart);
    }
    return dues;
}
