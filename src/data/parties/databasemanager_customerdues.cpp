// What a customer owes, the advances not yet used, and due collections against one
// invoice or against the customer as a whole.

#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/documents/duesettlements.h"
#include "data/parties/duehelpers.h"
#include "data/parties/partyadvances.h"
#include "data/postingreads.h"
#include "data/transactionguard.h"
#include "core/documentdue.h"

#include <QDate>
#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

using Dues::cents;
using Dues::fail;
using Dues::kCent;
using Dues::kNoAmount;
using Dues::usableBranch;

namespace {

// The open amount of an invoice row (alias-free): a due discount lowers it without money.
const QString kOpen = QStringLiteral("(COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0))");

// The advance one customer in one branch can still spend (her credit), floored at 0. Only
// the rows that carry an advance are read, through the partial indexes on them: each sum
// names the index's condition (rows without an advance add nothing), so that a customer
// with a thousand sales costs the few that used an advance. An open quotation's or order's
// advance is kept for its own sale and is not in it.
const QString kUnappliedSql = QStringLiteral("SELECT MAX(0, %1)")
                                  .arg(PartyAdvances::customerCreditSql(QStringLiteral("?1"), QStringLiteral("?2")));

// A sale that carries an installment contract's goods: what is left of it is the contract's
// outstanding, owed through its installments, and is collected there alone.
const QString kInstallmentSale = QStringLiteral(
    "EXISTS (SELECT 1 FROM installment_contracts ic WHERE ic.sale_id = sales.sale_id "
    "AND ic.deleted_at IS NULL AND COALESCE(ic.status,'') <> 'Draft')");
const QString kCollectOnInstallmentPage =
    QStringLiteral("This invoice belongs to an installment contract. Collect it from the installment page.");

} // namespace

// Open invoices plus the unpaid opening balance, less the advance not yet used. With invoices open
// at 300 and -50, 100 of opening balance, and advances of 80 of which 30 are applied, the due is
// 300 + 0 + 100 - 50 = 350. Advances on open quotations and orders lower this figure too, although
// reconcileCustomerAdvances does not spend them.
double DatabaseManager::getCustomerDue(const QString& customerId)
{
    // 0 is returned for nothing owed, but also for a blank id, a closed database, a branch out of
    // reach or a failed query, so the figure alone does not tell these apart.
    if (customerId.trimmed().isEmpty() || !isOpen())
        return 0.0;
    const BranchContext& ctx = BranchContext::instance();
    QSqlQuery q(m_db);
    if (ctx.isAllBranches()) {
        // The figure over all branches is for admin-like users; anyone else reads 0 in this mode.
        if (!ctx.isAdminLike())
            return 0.0;
        // Rows whose branch is not in the branches table stay out of the sum.
        const QString in = QStringLiteral("branch_id IN (SELECT id FROM branches)");
        // MAX with two arguments works row by row, so an invoice paid beyond its total does not
        // hide what is open on another. The advance is netted once over all branches: 100 owed in
        // one branch and 40 unused in another read as 60 here, while the first branch by itself
        // reads 100.
        Dues::prepareNumbered(q, QStringLiteral(
                      "SELECT "
                      "COALESCE((SELECT SUM(MAX(0, %2)) FROM sales WHERE customer_id=?1 AND %1),0) "
                      "+ COALESCE((SELECT SUM(MAX(0, opening_balance-opening_balance_paid)) "
                      "FROM customer_branch_balances WHERE customer_id=?1 AND %1),0) "
                      "- MAX(0, %3 "
                      "+ COALESCE((SELECT SUM(MAX(0, advance_amount)) FROM quotations WHERE customer_id=?1 AND %1),0) "
                      "+ COALESCE((SELECT SUM(MAX(0, advance_amount)) FROM sale_orders WHERE customer_id=?1 AND %1),0) "
                      "- COALESCE((SELECT SUM(MAX(0, advance_applied)) FROM sales WHERE customer_id=?1 AND %1),0) "
                      "- COALESCE((SELECT SUM(MAX(0, advance_applied)) FROM customer_branch_balances "
                      "WHERE customer_id=?1 AND %1),0))")
                      .arg(in, kOpen,
                           DueSettlements::returnedAdvanceSql(DocumentFigures::Kind::Sale, QStringLiteral("?1"),
                                                              QStringLiteral("rp.branch_id"))),
                      {customerId});
        if (!q.exec() || !q.next()) {
            qWarning().noquote() << "Could not calculate customer due across branches:" << q.lastError().text();
            return 0.0;
        }
        // An advance larger than the debt reads as 0, not as a negative due.
        return qMax(0.0, q.value(0).toDouble());
    }
    const int branchId = currentBranchId();
    if (branchId < 1 || !ctx.canAccessBranch(branchId))
        return 0.0;
    // The same terms for one branch. The opening balance is read as a single row for the customer
    // and branch, so it needs no SUM, and COALESCE covers a customer without one. getCustomerDues
    // repeats these terms in its own statement; a change here has to be made there as well.
    Dues::prepareNumbered(q, QStringLiteral(
                  "SELECT "
                  "COALESCE((SELECT SUM(MAX(0, %1)) FROM sales WHERE customer_id=?1 AND branch_id=?2),0) "
                  "+ COALESCE((SELECT MAX(0, opening_balance-opening_balance_paid) FROM customer_branch_balances "
                  "WHERE customer_id=?1 AND branch_id=?2),0) "
                  "- MAX(0, %2 "
                  "+ COALESCE((SELECT SUM(advance_amount) FROM quotations WHERE customer_id=?1 AND branch_id=?2),0) "
                  "+ COALESCE((SELECT SUM(advance_amount) FROM sale_orders WHERE customer_id=?1 AND branch_id=?2),0) "
                  "- COALESCE((SELECT SUM(advance_applied) FROM sales WHERE customer_id=?1 AND branch_id=?2),0) "
                  "- COALESCE((SELECT advance_applied FROM customer_branch_balances "
                  "WHERE customer_id=?1 AND branch_id=?2),0))")
                  .arg(kOpen, DueSettlements::returnedAdvanceSql(DocumentFigures::Kind::Sale, QStringLiteral("?1"),
                                                                 QStringLiteral("?2"))),
                  {customerId, branchId});
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "Could not calculate customer due:" << q.lastError().text();
        return 0.0;
    }
    return qMax(0.0, q.value(0).toDouble());
}

// Gives the figures of getCustomerDue for a list of customers with a few grouped statements
// instead of one statement per customer.
QHash<QString, double> DatabaseManager::getCustomerDues(const QStringList& customerIds)
{
    QHash<QString, double> dues;
    // Each id asked for gets an entry at once, so an early return, a failed chunk or a customer
    // without records leaves 0 and not a missing key.
    for (const QString& id : customerIds)
        dues.insert(id, 0.0);
    if (dues.isEmpty() || !isOpen())
        return dues;
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches()) {
        // The cross-branch figure is an owner's view, asked for rarely and a screenful at a time.
        for (auto it = dues.begin(); it != dues.end(); ++it)
            it.value() = getCustomerDue(it.key());
        return dues;
    }
    const int branchId = currentBranchId();
    if (branchId < 1 || !ctx.canAccessBranch(branchId))
        return dues;
    QStringList ids;
    for (const QString& id : customerIds) {
        // Blank ids keep the 0 set above, and a repeated id is bound once.
        if (!id.trimmed().isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    // SQLite limits how many values one statement may bind. The ids are bound again for each of
    // the five parts of the union, so a full chunk binds 5 x (1 + 400) = 2005 values, and 900 ids
    // run as chunks of 400, 400 and 100.
    constexpr int kChunk = 400;
    for (int start = 0; start < ids.size(); start += kChunk) {
        const QStringList chunk = ids.mid(start, kChunk);
        QString marks = QStringLiteral("?");
        // A chunk holds at least one id, so the repeat count is not negative; three ids give
        // "?,?,?".
        marks += QStringLiteral(",?").repeated(chunk.size() - 1);
        // The branch mark stands before the id marks, and the binding loop below depends on that
        // order.
        const QString where = QStringLiteral("branch_id=? AND customer_id IN (%1)").arg(marks);
        // The terms of getCustomerDue, one row per source row, summed per customer.
        const QString sql = QStringLiteral(
            "SELECT cid, SUM(owed), SUM(advance) FROM ("
            "SELECT customer_id AS cid, MAX(0, %1) AS owed, -COALESCE(advance_applied,0) AS advance "
            "FROM sales WHERE %2 "
            "UNION ALL SELECT customer_id, MAX(0, COALESCE(opening_balance,0)-COALESCE(opening_balance_paid,0)), "
            "-COALESCE(advance_applied,0) FROM customer_branch_balances WHERE %2 "
            "UNION ALL SELECT customer_id, 0, COALESCE(advance_amount,0) FROM quotations WHERE %2 "
            "UNION ALL SELECT customer_id, 0, COALESCE(advance_amount,0) FROM sale_orders WHERE %2"
            // What her payments had put on invoices deleted since.
            " UNION ALL SELECT rp.partner_id, 0, -rs.paid_part FROM partner_due_payments rp CROSS JOIN due_settlements rs "
            "ON rs.partner_due_uid=rp.sync_uid AND rs.source='reversal' AND rs.document_type='sale' "
            "AND substr(rs.sync_uid,1,4) IN ('rev-','reb-') WHERE rp.partner_type='customer' AND rp.branch_id=? "
            "AND rp.partner_id IN (%3)"
            ") GROUP BY cid").arg(kOpen, where, marks);
        QSqlQuery q(m_db);
        q.prepare(sql);
        // One round for each SELECT of the union, in the order of the marks: the branch, then the
        // ids. The reversal part has its own condition but keeps the same order. Another part in
        // the union needs another round here.
        for (int part = 0; part < 5; ++part) {
            q.addBindValue(branchId);
            for (const QString& id : chunk)
                q.addBindValue(id);
        }
        if (!q.exec()) {
            qWarning().noquote() << "Could not calculate customer dues:" << q.lastError().text();
            // The customers of a failed chunk stay at 0; the chunks after it are still read.
            continue;
        }
        // The advance is floored before it is taken off, so more applied than received does not
        // raise the due: 200 owed with an advance of -30 stays 200, and with an advance of 250 it
        // becomes 0.
        while (q.next())
            dues[q.value(0).toString()] = qMax(0.0, q.value(1).toDouble() - qMax(0.0, q.value(2).toDouble()));
    }
    return dues;
}

// Reads what reconcileCustomerAdvances may still spend for one customer in the current branch. A
// failed read gives 0, which makes the reconciliation pass the customer over.
double DatabaseManager::getCustomerUnappliedAdvance(const QString& customerId)
{
    const int branchId = currentBranchId();
    if (customerId.trimmed().isEmpty() || !isOpen() || !usableBranch(branchId))
        return 0.0;
    // Every sale asks this after its commit: the numbered marks are turned into plain
    // ones once and the statement is kept.
    static const auto positional = [] {
        // Rewrites ?1 and ?2 as plain marks and notes which value each place wants. A text with
        // "?1 ... ?2 ... ?1" becomes "? ... ? ... ?" with the order 0, 1, 0.
        static const QRegularExpression marker(QStringLiteral("\\?(\\d+)"));
        QString plain;
        QList<int> order;
        qsizetype last = 0;
        for (auto it = marker.globalMatch(kUnappliedSql); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            plain += kUnappliedSql.mid(last, m.capturedStart() - last) + QLatin1Char('?');
            // Marks count from 1 and the value list from 0.
            order.append(m.captured(1).toInt() - 1);
            last = m.capturedEnd();
        }
        // The text behind the last mark is still to be copied.
        plain += kUnappliedSql.mid(last);
        return std::pair<QString, QList<int>>{plain, order};
    }();
    // The order is fixed by kUnappliedSql: ?1 is the customer and ?2 the branch.
    const QVariantList values{customerId, branchId};
    // The statement outlives this call, so each way out below calls finish(); a cursor left open
    // would go on holding its read of the database.
    PostingReads::KeptStatement& q = PostingReads::query(m_db, positional.first);
    for (int index : positional.second)
        q.addBindValue(values.value(index));
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "Could not calculate unapplied customer advances:" << q.lastError().text();
        q.finish();
        return 0.0;
    }
    const double unapplied = q.value(0).toDouble();
    q.finish();
    return unapplied;
}

// Spends unused advances in the current branch, on the opening balance first and then on the
// oldest invoices, for one customer or, with a blank id, for all who have some left. An advance of
// 150 against 40 of opening due and invoices open at 60 and 100 puts 40, 60 and 50 on them. What
// is spent is added to advance_applied, so a second run finds nothing more to spend.
bool DatabaseManager::reconcileCustomerAdvances(QString* err, const QString& customerId)
{
    const int branchId = currentBranchId();
    // Having no branch to work in is not an error: true lets a caller such as collectSaleDueInto
    // carry on.
    if (!isOpen() || !usableBranch(branchId))
        return true;
    // Nothing is spent while a sync is in progress. The flag is looked at again before each
    // customer in the loop below.
    if (m_remoteSyncInProgress)
        return true;

    // Only a customer with advance money left over can change. Those are found in one
    // grouped pass over the rows that carry an advance (a handful of quotations and orders
    // and the sales that used them), not by asking every customer of the branch.
    QStringList customers;
    if (!customerId.trimmed().isEmpty()) {
        // The customer of one sale, asked after every sale.
        PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("SELECT customer_id FROM customers WHERE customer_id=?"));
        q.addBindValue(customerId);
        if (!q.exec()) {
            const QString text = q.lastError().text();
            q.finish();
            qWarning().noquote() << "Could not load customers for advance reconciliation:" << text;
            return fail(err, text);
        }
        // An id with no customer row leaves the list empty, and the call then ends as a success
        // without doing anything.
        while (q.next())
            customers.append(q.value(0).toString());
        q.finish();
    } else {
        QSqlQuery q(m_db);
        // Advances count as plus and what was applied as minus, so an advance of 500 with 350 and
        // 150 applied sums to 0 and drops out at HAVING. This pass merely picks candidates; the
        // amount to spend is asked again per customer below. CROSS JOIN makes SQLite start from
        // the payments and look up their settlements. The last join drops ids without a customer
        // row.
        Dues::prepareNumbered(q, QStringLiteral(
            "SELECT u.customer_id FROM (SELECT customer_id, SUM(v) AS adv FROM ("
            "SELECT customer_id, advance_amount AS v FROM quotations WHERE branch_id=?1 AND advance_amount <> 0 "
            "AND NOT (%1) "
            "UNION ALL SELECT customer_id, advance_amount FROM sale_orders WHERE branch_id=?1 "
            "AND advance_amount <> 0 AND NOT (%1) "
            "UNION ALL SELECT customer_id, -advance_applied FROM sales WHERE branch_id=?1 AND advance_applied <> 0 "
            "UNION ALL SELECT customer_id, -advance_applied FROM customer_branch_balances WHERE branch_id=?1 "
            "AND advance_applied <> 0 "
            "UNION ALL SELECT rp.partner_id, -rs.paid_part FROM partner_due_payments rp CROSS JOIN due_settlements rs "
            "ON rs.partner_due_uid=rp.sync_uid AND rs.source='reversal' AND rs.document_type='sale' "
            "AND substr(rs.sync_uid,1,4) IN ('rev-','reb-') WHERE rp.partner_type='customer' AND rp.branch_id=?1) "
            "WHERE COALESCE(customer_id,'') <> '' GROUP BY customer_id HAVING SUM(v) > 0.009) u "
            "JOIN customers c ON c.customer_id = u.customer_id").arg(QLatin1String(PartyAdvances::kOpenDocument)),
            {branchId});
        if (!q.exec()) {
            const QString text = q.lastError().text();
            qWarning().noquote() << "Could not load customers for advance reconciliation:" << text;
            return fail(err, text);
        }
        while (q.next())
            customers.append(q.value(0).toString());
    }

    for (const QString& customer : std::as_const(customers)) {
        if (m_remoteSyncInProgress)
            continue;
        const double unapplied = getCustomerUnappliedAdvance(customer);
        if (!(unapplied > kCent))
            continue;

        // Shared way out for the failures below: log, fill err and return before commit(), so the
        // customer's changes are not committed half done.
        auto stop = [&](const char* label, const QString& text) {
            qWarning().noquote() << label << text;
            return fail(err, text);
        };
        // One transaction per customer holds the balance, the invoices, their settlement records
        // and the sync entries together. Customers finished before a failure keep their result.
        TransactionGuard tx(m_db);
        if (!tx.isActive())
            return stop("Could not start customer advance reconciliation:", tx.error());

        QSqlQuery q(m_db);
        // Starting from customers with a LEFT JOIN gives a row of zero due when the customer has
        // no balance row in this branch, and then the update below is skipped.
        q.prepare(QStringLiteral("SELECT COALESCE(b.opening_balance,0) - COALESCE(b.opening_balance_paid,0) "
                                 "FROM customers c LEFT JOIN customer_branch_balances b "
                                 "ON b.customer_id = c.customer_id AND b.branch_id=? WHERE c.customer_id=?"));
        q.addBindValue(branchId);
        q.addBindValue(customer);
        if (!q.exec())
            return stop("Could not load opening due for customer advance reconciliation:", q.lastError().text());
        const double openingDue = q.next() ? qMax(0.0, q.value(0).toDouble()) : 0.0;
        const double openingPart = qMin(unapplied, openingDue);
        if (openingPart > kCent) {
            // The two columns go up together: opening_balance_paid lowers what is owed and
            // advance_applied lowers the advance left. Without the second the same money would be
            // spent again on the next run. MIN keeps the paid part from passing the opening
            // balance.
            q.prepare(QStringLiteral("UPDATE customer_branch_balances SET "
                                     "opening_balance_paid = MIN(opening_balance, opening_balance_paid + ?), "
                                     "advance_applied = advance_applied + ?, updated_at = datetime('now','localtime') "
                                     "WHERE customer_id=? AND branch_id=?"));
            q.addBindValue(openingPart);
            q.addBindValue(openingPart);
            q.addBindValue(customer);
            q.addBindValue(branchId);
            if (!q.exec())
                return stop("Could not apply advance to customer opening due:", q.lastError().text());
        }

        // What the opening balance did not take goes on to the invoices.
        double remaining = unapplied - qMax(0.0, openingPart);
        QStringList touched;
        QList<DueSettlements::Share> settled;
        if (remaining > kCent) {
            struct Open
            {
                QString saleId;
                double open;
            };
            QList<Open> open;
            // An advance is not spent on an installment contract's sale: the contract's
            // installments still ask for that money.
            q.prepare(QStringLiteral("SELECT sale_id, %1 FROM sales WHERE customer_id=? AND branch_id=? AND %1 > 0.009 "
                                     "AND NOT %2 ORDER BY sale_date, id")
                          .arg(kOpen, kInstallmentSale));
            q.addBindValue(customer);
            q.addBindValue(branchId);
            if (!q.exec())
                return stop("Could not load invoices for customer advance reconciliation:", q.lastError().text());
            // The invoices are read into a list first, so the updates do not change the sales
            // table under a cursor that is still reading it.
            while (q.next())
                open.append({q.value(0).toString(), q.value(1).toDouble()});
            QSqlQuery up(m_db);
            // The open amount is tested again in the update itself. An invoice with nothing open
            // any more is not touched, and its share then stays in remaining for the next one.
            up.prepare(QStringLiteral("UPDATE sales SET paid = COALESCE(paid,0) + ?, "
                                      "advance_applied = COALESCE(advance_applied,0) + ? "
                                      "WHERE sale_id=? AND branch_id=? AND %1 > 0.009")
                           .arg(kOpen));
            for (const Open& inv : std::as_const(open)) {
                if (!(remaining > kCent))
                    break;
                // The oldest invoice is filled before the next gets anything; the last one reached
                // may be paid in part.
                const double applied = qMin(remaining, inv.open);
                if (!(applied > kCent))
                    continue;
                up.addBindValue(applied);
                up.addBindValue(applied);
                up.addBindValue(inv.saleId);
                up.addBindValue(branchId);
                if (!up.exec())
                    return stop("Could not update invoice during customer advance reconciliation:",
                                up.lastError().text());
                // Money counts as spent, and the invoice as touched, when a row was really
                // changed.
                if (up.numRowsAffected() > 0) {
                    remaining -= applied;
                    touched.append(inv.saleId);
                    // The applied sum is the invoice's paid part and is given once more as the
                    // advance part, which the collections below leave at 0. The uid is made from
                    // the branch, customer and invoice.
                    settled.append({inv.saleId, applied, 0.0, applied,
                                    DueSettlements::advanceUid(m_db, branchId, customer, inv.saleId)});
                }
            }
        }
        // Each invoice's share of the advance is a record of its own, so every device adds
        // the same shares to the same invoices.
        QString recordError;
        if (!DueSettlements::record(m_db, DocumentFigures::Kind::Sale, settled, DueSettlements::kAdvance, QString(),
                                    QString(), branchId, &recordError))
            return stop("Could not update invoice during customer advance reconciliation:", recordError);

        // The sync records go out with the change they describe.
        if (openingPart > kCent) {
            // Read after the balance update and inside the transaction, so the queued copy holds
            // the new opening figures. It is needed just when the opening balance moved; invoices
            // are queued one by one below.
            const QVariantMap record = getCustomer(customer);
            if (!record.isEmpty())
                queueLocalSyncRecord(QStringLiteral("customer"), customer, QStringLiteral("update"), record, QString());
        }
        for (const QString& saleId : std::as_const(touched))
            queueSaleDueSync(saleId);
        if (!tx.commit())
            return stop("Could not commit customer advance reconciliation:", tx.error());
    }
    return true;
}

// Collects with today's date and a standard text for the account posting; the work and the checks
// are in collectSaleDueInto.
bool DatabaseManager::collectSaleDue(const QString& saleId, double amount, const QString& paymentMethod,
                                     QString* err, double discount, int accountId)
{
    return collectSaleDueInto(saleId, amount, paymentMethod, err, discount, accountId,
                              QStringLiteral("Sale due collection — %1").arg(saleId),
                              QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
}

// Takes money and discount against one invoice. Unused advances are settled first, then the
// invoice is read and checked, and its update, settlement record, account posting and sync entry
// go through in one transaction. When a remote change is being applied, the write check on the
// current branch, the installment check and the settlement record are left out.
bool DatabaseManager::collectSaleDueInto(const QString& saleId, double amount, const QString& paymentMethod,
                                         QString* err, double discount, int accountId, const QString& description,
                                         const QString& paymentDate)
{
    const bool remote = remoteApplying();
    if (!remote && !requireCurrentBranchWrite(err))
        return false;
    // A negative discount counts as none, so it cannot raise the due.
    discount = qMax(0.0, discount);

    // The first read serves to find the customer. Her advance may pay part of this very invoice,
    // so it has to be settled before the due is checked. That settlement commits by itself and
    // stays even if the collection is refused afterwards.
    const QString customer = getSale(saleId).value(QStringLiteral("customer_id")).toString();
    if (!customer.trimmed().isEmpty() && !reconcileCustomerAdvances(err, customer))
        return false;

    // Read again, because the reconciliation may have raised paid. Using the earlier copy would
    // let the update below write over that share.
    const QVariantMap sale = getSale(saleId);
    if (sale.isEmpty())
        return fail(err, QStringLiteral("Invoice not found."));
    // Collected here it would be asked for again through the contract's installments.
    if (!remote) {
        QSqlQuery linked(m_db);
        // kInstallmentSale names sales.sale_id, so the table must be used here without an alias.
        linked.prepare(QStringLiteral("SELECT 1 FROM sales WHERE sale_id=? AND ") + kInstallmentSale);
        linked.addBindValue(saleId);
        if (!linked.exec())
            return fail(err, linked.lastError().text());
        if (linked.next())
            return fail(err, kCollectOnInstallmentPage);
    }
    const double paid = sale.value(QStringLiteral("paid")).toDouble();
    const double due = DocumentDue::of(sale);
    // With 500 due, 450 plus a discount of 50 passes and 460 plus 50 is refused. A discount alone
    // is accepted, while 0 and 0 together are not. kCent allows for rounding at the upper end.
    if (amount < 0 || !(amount + discount > kNoAmount) || amount + discount > due + kCent)
        return fail(err, QStringLiteral("Collection + discount must be between 0 and %1.").arg(Dues::money(due)));

    TransactionGuard tx(m_db, QStringLiteral("collect_sale_due"));
    if (!tx.isActive())
        return fail(err, tx.error());
    // The values follow the marks of the update: the new paid total, the discount to add, the
    // amount for the CASE test, the method and the invoice. paid is written as a finished total,
    // which is why the invoice had to be read after the reconciliation.
    QVariantList binds{paid + amount, discount, amount, paymentMethod, saleId};
    // Gets the list to add values of its own, so it is called before the binding loop, and its
    // text goes at the very end of the statement to match.
    const QString predicate = invoiceBranchPredicate(QString(), &binds, remote);
    QSqlQuery q(m_db);
    // A collection that is discount alone leaves the payment method of the invoice as it was.
    q.prepare(QStringLiteral("UPDATE sales SET paid=?, due_discount=COALESCE(due_discount,0)+?, "
                             "payment_method=CASE WHEN ? > 0.0001 THEN ? ELSE payment_method END WHERE sale_id=?")
              + predicate);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // An update that matches no row is not an SQL error, so an invoice outside the branch
    // condition has to be caught here.
    if (q.numRowsAffected() < 1)
        return fail(err, QStringLiteral("Invoice not found."));
    // The discount has no posting to carry it: it is a record of its own, which travels and
    // is counted on every device; so is money taken into no account.
    QString recordError;
    // Keeps the money from being recorded twice. For 450 with a discount of 50, an account given
    // means the record carries 0 and 50, since the posting carries the 450; without an account it
    // carries 450 and 50.
    const double unposted = accountId > 0 && amount > kCent ? 0.0 : amount;
    if (!remote
        && !DueSettlements::record(m_db, DocumentFigures::Kind::Sale, {{saleId, unposted, discount, 0.0}},
                                DueSettlements::kCollection, QString(), paymentDate,
                                sale.value(QStringLiteral("branch_id")).toInt(), &recordError))
        return fail(err, recordError);

    // The amount is posted without the discount, as no money came in for that. A failed posting
    // returns before the commit, so the invoice is not left paid without its posting.
    if (accountId > 0 && amount > kCent) {
        QString postError;
        if (!linkPaymentToAccount(accountId, amount, true, QStringLiteral("Sell"), description, paymentMethod,
                                  saleId + QStringLiteral("-DUE"), saleId, &postError, paymentDate))
            return fail(err, postError.isEmpty() ? QStringLiteral("Account posting failed.") : postError);
    }
    // Last: its copy states the figures of every record above.
    queueSaleDueSync(saleId);
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}

// Spreads one payment over the opening balance and then the invoices from the oldest, with the
// discount shared in proportion. Take 270 plus a discount of 30 against 100 of opening due and
// invoices open at 120 and 200: the opening takes 100, the first invoice 120 (108 paid, 12
// discount) and the second 80 (72 paid, 8 discount).
bool DatabaseManager::collectCustomerDue(const QString& customerId, double amount, const QString& paymentMethod,
                                         QString* err, double discount, const QString& paymentDate, int accountId)
{
    if (!requireCurrentBranchWrite(err))
        return false;
    const int branchId = currentBranchId();
    discount = qMax(0.0, discount);
    // The debt settled is money and discount together, and the spreading below works on this sum.
    // It is above 0 past the next check, so the divisions by settle are sound.
    const double settle = amount + discount;
    if (customerId.trimmed().isEmpty() || amount < 0 || !(settle > kNoAmount))
        return fail(err, QStringLiteral("Invalid customer or amount."));
    QString date = paymentDate.trimmed();
    if (date.isEmpty())
        date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // A blank date has become today's by now; any other text has to be an exact ISO date, since it
    // is stored with the payment and its settlement records.
    if (!Dues::isExactIsoDate(date))
        return fail(err, QStringLiteral("Enter a valid payment date."));

    // getCustomerDue is net of advances while the invoices are read at their full open amount.
    // Spending the advance first brings the two together before the money is spread. It has its
    // own transactions, which stay committed if this collection fails.
    if (!reconcileCustomerAdvances(err, customerId))
        return false;

    TransactionGuard tx(m_db, QStringLiteral("collect_customer_due"));
    if (!tx.isActive())
        return fail(err, tx.error());

    // This total includes invoices of installment contracts, which the spreading passes over, so a
    // payment can pass here and still be refused after the loop.
    const double totalDue = getCustomerDue(customerId);
    if (settle > totalDue + kCent)
        return fail(err, QStringLiteral("Amount exceeds total due (%1).").arg(Dues::money(totalDue)));

    QSqlQuery q(m_db);
    // A customer without a balance row reads as 0 and 0; no row at all means there is no such
    // customer. In that case the error text is blank, and the message is chosen by that.
    q.prepare(QStringLiteral("SELECT COALESCE(b.opening_balance,0), COALESCE(b.opening_balance_paid,0) "
                             "FROM customers c LEFT JOIN customer_branch_balances b "
                             "ON b.customer_id = c.customer_id AND b.branch_id=? WHERE c.customer_id=?"));
    q.addBindValue(branchId);
    q.addBindValue(customerId);
    if (!q.exec() || !q.next()) {
        const QString text = q.lastError().text();
        return fail(err, text.trimmed().isEmpty() ? QStringLiteral("Customer not found.") : text);
    }
    // The opening balance comes before any invoice, up to what is left of it.
    const double openingPart = qMin(settle, qMax(0.0, q.value(0).toDouble() - q.value(1).toDouble()));
    if (openingPart > kNoAmount) {
        // The part includes its share of the discount, so the balance closes by the full sum. How
        // much of the payment went here is kept in opening_applied of the payment row.
        q.prepare(QStringLiteral("UPDATE customer_branch_balances SET "
                                 "opening_balance_paid = MIN(opening_balance, opening_balance_paid + ?), "
                                 "updated_at = datetime('now','localtime') WHERE customer_id=? AND branch_id=?"));
        q.addBindValue(openingPart);
        q.addBindValue(customerId);
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    // An invoice still to be paid, copied out before the updates start.
    struct Open
    {
        QString saleId;
        double paid;
        double open;
    };
    QList<Open> open;
    bool installmentPassed = false;
    // Oldest first, with id deciding between invoices of the same date, so the spread does not
    // depend on the order in which rows happen to be found.
    q.prepare(QStringLiteral("SELECT sale_id, COALESCE(paid,0), %1, %2 FROM sales WHERE customer_id=? AND branch_id=? "
                             "AND %1 > 0.009 ORDER BY sale_date, id")
                  .arg(kOpen, kInstallmentSale));
    q.addBindValue(customerId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    while (q.next()) {
        // The contract's installments collect these; a customer payment passes them over.
        if (q.value(3).toInt() != 0) {
            // Remembered to choose the message if money is left over at the end.
            installmentPassed = true;
            continue;
        }
        open.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble()});
    }

    double remaining = settle - qMax(0.0, openingPart);
    // The opening balance uses up its share of the discount first. In the example 30 x 100 / 300 =
    // 10 is taken, and 20 is left for the invoices.
    double discountLeft = qMax(0.0, discount - cents(discount * qMax(0.0, openingPart) / settle));
    QStringList touched;
    QList<DueSettlements::Share> shares;
    QSqlQuery up(m_db);
    up.prepare(QStringLiteral("UPDATE sales SET paid = COALESCE(paid,0) + ?, due_discount = COALESCE(due_discount,0) + ?, "
                              "payment_method = ? WHERE sale_id=? AND branch_id=?"));
    for (const Open& inv : std::as_const(open)) {
        if (!(remaining > kNoAmount))
            break;
        if (!(inv.open > kNoAmount))
            continue;
        const double apply = qMin(remaining, inv.open);
        // True for the invoice on which the payment runs out. It may take all the discount still
        // left, so that differences from rounding the earlier shares end up here.
        const bool last = !(remaining > inv.open + kNoAmount);
        const double target = last ? apply : qMin(apply, cents(discount * apply / settle));
        // Capped by the discount left and by the part applied to this invoice, so the money part
        // bound next does not fall below 0.
        const double discountShare = qMax(0.0, qMin(discountLeft, target));
        up.addBindValue(apply - discountShare);
        up.addBindValue(discountShare);
        up.addBindValue(paymentMethod);
        up.addBindValue(inv.saleId);
        up.addBindValue(branchId);
        if (!up.exec())
            return fail(err, up.lastError().text());
        discountLeft -= discountShare;
        remaining -= apply;
        touched.append(inv.saleId);
        // The same split as written to the invoice, kept for the settlement records; the two have
        // to agree.
        shares.append({inv.saleId, apply - discountShare, discountShare, 0.0});
    }
    // Discount can be left when the last invoice took less than was still to be given. It is moved
    // from paid to due_discount on the last invoice touched, so the invoice's open amount stays
    // the same.
    if (discountLeft > kNoAmount && !touched.isEmpty()) {
        q.prepare(QStringLiteral("UPDATE sales SET paid = MAX(0, COALESCE(paid,0) - ?), "
                                 "due_discount = COALESCE(due_discount,0) + ? WHERE sale_id=? AND branch_id=?"));
        q.addBindValue(discountLeft);
        q.addBindValue(discountLeft);
        q.addBindValue(touched.constLast());
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
        // The settlement record gets the same move as the invoice row.
        shares.last().paid -= discountLeft;
        shares.last().discount += discountLeft;
    }
    // Money that found no place is not accepted: returning before the commit drops the balance and
    // invoice updates made above.
    if (remaining > kCent)
        return fail(err, installmentPassed
                             ? QStringLiteral("Part of this due is owed on an installment contract. Collect that part "
                                              "from the installment page.")
                             : QStringLiteral("The payment could not be fully allocated to the customer's due."));

    // amount is the money alone and discount stands beside it. Together they equal opening_applied
    // plus the invoice shares; in the example 270 + 30 = 100 + 120 + 80.
    q.prepare(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                             "opening_applied, payment_date, payment_method, reference, branch_id) "
                             "VALUES ('customer',?,?,?,?,?,?,?,?)"));
    q.addBindValue(customerId);
    q.addBindValue(amount);
    q.addBindValue(discount);
    q.addBindValue(qMax(0.0, openingPart));
    q.addBindValue(date);
    q.addBindValue(paymentMethod);
    q.addBindValue(customerId + QStringLiteral("-DUE"));
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // The payment's spread over the invoices travels as one record per invoice, named by the
    // payment, so every device puts the same share on the same invoice.
    {
        // sync_uid is not among the values inserted, so it is read back from the stored row. A
        // second query object is used, and q must not run anything in between, because
        // lastInsertId() belongs to its last insert.
        QSqlQuery uid(m_db);
        uid.prepare(QStringLiteral("SELECT COALESCE(sync_uid,'') FROM partner_due_payments WHERE id=?"));
        uid.addBindValue(q.lastInsertId());
        const QString paymentUid = uid.exec() && uid.next() ? uid.value(0).toString() : QString();
        QString recordError;
        if (!DueSettlements::record(m_db, DocumentFigures::Kind::Sale, shares, DueSettlements::kPartnerCollection,
                                    paymentUid, date, branchId, &recordError))
            return fail(err, recordError);
    }

    // A payment that is discount alone has nothing to post. When there is money, the discount
    // appears in the text and not in the amount.
    if (accountId > 0 && amount > kCent) {
        const QString name = getCustomer(customerId).value(QStringLiteral("name")).toString();
        QString description = QStringLiteral("Customer due collection — %1").arg(name);
        if (discount > kCent)
            description += QStringLiteral(" (discount %1)").arg(Dues::money(discount));
        QString postError;
        if (!linkPaymentToAccount(accountId, amount, true, QStringLiteral("Sell"), description, paymentMethod,
                                  customerId + QStringLiteral("-DUE"), customerId, &postError, date))
            return fail(err, postError.isEmpty() ? QStringLiteral("Account posting failed.") : postError);
    }

    // Queued after the settlement records and the posting are written, for the same reason as in
    // collectSaleDueInto.
    for (const QString& saleId : std::as_const(touched))
        queueSaleDueSync(saleId);
    // The opening balance travels with the customer's record, so that is sent again when the
    // balance moved. getCustomer is asked here, after the update, to get the new figures.
    if (openingPart > kNoAmount) {
        const QVariantMap record = getCustomer(customerId);
        if (!record.isEmpty())
            queueLocalSyncRecord(QStringLiteral("customer"), customerId, QStringLiteral("update"), record, QString());
    }
    // Up to here nothing of the payment is final; a failed commit is reported as a failed
    // collection.
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}
