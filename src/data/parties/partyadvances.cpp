/*
 * Builds the SQL that measures a party's advance, and spends a supplier's advance on his open
 * purchases. The two SQL builders return bare expressions, with the party and branch given as SQL
 * text, so the same reading fits a bound query or a column of a larger one. supplierHeld runs the
 * supplier's expression and gives a floored, rounded amount; applySupplierAdvance starts from that
 * amount, hands it out purchase by purchase, records a settlement for each share and queues the
 * touched purchases before it commits.
 */
#include "data/parties/partyadvances.h"

#include "data/databasemanager.h"
#include "data/documents/duesettlements.h"
#include "data/parties/duehelpers.h"
#include "data/purchases/purchasefigures.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace PartyAdvances {

// Each sum is wrapped in COALESCE because a SUM over no rows is NULL and would turn the whole
// expression NULL. With closed quotations of 300, closed orders of 200, 50 returned, 120 applied
// to sales and 30 to the opening due, the credit is 400. The result can be negative, so flooring
// is left to the reader.
QString customerCreditSql(const QString& party, const QString& branch)
{
    // Each sum names the partial index's condition on the rows that carry an advance.
    return QStringLiteral(
               "(COALESCE((SELECT SUM(advance_amount) FROM quotations WHERE customer_id=%1 AND branch_id=%2 "
               "AND advance_amount <> 0 AND NOT (%3)),0) "
               "+ COALESCE((SELECT SUM(advance_amount) FROM sale_orders WHERE customer_id=%1 AND branch_id=%2 "
               "AND advance_amount <> 0 AND NOT (%3)),0) + %4 "
               "- COALESCE((SELECT SUM(advance_applied) FROM sales WHERE customer_id=%1 AND branch_id=%2 "
               "AND advance_applied <> 0),0) "
               "- COALESCE((SELECT advance_applied FROM customer_branch_balances WHERE customer_id=%1 AND branch_id=%2),0))")
        .arg(party, branch, QLatin1String(kOpenDocument),
             DueSettlements::returnedAdvanceSql(DocumentFigures::Kind::Sale, party, branch));
}

QString supplierHeldSql(const QString& party, const QString& branch)
{
    // An empty branch means all branches: the applied half then counts purchases whose branch is
    // in the branches table, and the returned half is given a column in place of a branch value.
    const bool every = branch.isEmpty();
    // Applied: the advance part of every settlement on his purchases that still stand (an
    // advance applied to a purchase deleted since is his again, as its row is gone).
    return QStringLiteral("(%1 - COALESCE((SELECT SUM(ads.advance_part) FROM purchases ap "
                          "JOIN due_settlements ads ON ads.document_id = ap.purchase_id AND ads.document_type = 'purchase' "
                          "AND ads.branch_id = ap.branch_id WHERE ap.supplier_id=%2 AND %3 "
                          "AND ads.advance_part <> 0),0))")
        .arg(DueSettlements::returnedAdvanceSql(DocumentFigures::Kind::Purchase, party,
                                                every ? QStringLiteral("rp.branch_id") : branch),
             party,
             every ? QStringLiteral("ap.branch_id IN (SELECT id FROM branches)") : QStringLiteral("ap.branch_id=") + branch);
}

double supplierHeld(const QSqlDatabase& db, const QString& supplierId, int branchId)
{
    if (supplierId.trimmed().isEmpty() || branchId <= 0)
        return 0.0;
    QSqlQuery q(db);
    // The party and branch stand in the expression more than once, so numbered markers are used
    // and prepareNumbered repeats their values in order of appearance.
    if (!Dues::prepareNumbered(q, QStringLiteral("SELECT ") + supplierHeldSql(QStringLiteral("?1"), QStringLiteral("?2")),
                               {supplierId, branchId})
        || !q.exec() || !q.next()) {
        qWarning().noquote() << "Could not read the supplier's advance:" << q.lastError().text();
        // A failed read also reports 0, so an advance that cannot be read is never spent; the log
        // is the one place where the two cases differ.
        return 0.0;
    }
    return qMax(0.0, Dues::cents(q.value(0).toDouble()));
}

bool applySupplierAdvance(const QString& supplierId, int branchId, QString* error)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // These cases count as success, since nothing was due to be done; false is kept for a failure.
    if (supplierId.trimmed().isEmpty() || !dm.isOpen() || dm.isRemoteSyncInProgress() || dm.remoteApplying()
        || !Dues::usableBranch(branchId))
        return true;
    QSqlDatabase db = dm.database();
    double remaining = supplierHeld(db, supplierId, branchId);
    if (!(remaining > Dues::kCent))
        return true;

    const auto stop = [error](const QString& text) {
        qWarning().noquote() << "Could not apply the supplier's advance:" << text;
        return Dues::fail(error, text);
    };
    TransactionGuard tx(db, QStringLiteral("apply_supplier_advance"));
    if (!tx.isActive())
        return stop(tx.error());
    struct Open
    {
        QString id;
        double open;
    };
    QList<Open> open;
    QSqlQuery q(db);
    // Oldest purchase first, with the id settling equal dates, so the order of spending is fixed.
    // Both conditions leave out purchases with a cent or less of rounding residue still open.
    q.prepare(QStringLiteral("SELECT p.purchase_id, %1 FROM purchases p WHERE p.supplier_id=? AND p.branch_id=? "
                             "AND COALESCE(p.total,0)-COALESCE(p.paid,0)-COALESCE(p.due_discount,0) > 0.009 "
                             "AND %1 > 0.009 ORDER BY p.purchase_date, p.id")
                  .arg(PurchaseFigures::openTerm(QStringLiteral("p"))));
    q.addBindValue(supplierId);
    q.addBindValue(branchId);
    if (!q.exec())
        return stop(q.lastError().text());
    while (q.next())
        open.append({q.value(0).toString(), q.value(1).toDouble()});
    // Nothing has been written yet, so leaving without a commit loses nothing.
    if (open.isEmpty())
        return true;

    QSqlQuery up(db);
    up.prepare(QStringLiteral("UPDATE purchases SET paid = COALESCE(paid,0) + ? WHERE purchase_id=? AND branch_id=?"));
    QStringList touched;
    for (const Open& p : std::as_const(open)) {
        if (!(remaining > Dues::kCent))
            break;
        // With 100 held and purchases open for 60, 70 and 20, the first gets 60, the second 40,
        // and the loop stops before the third.
        const double applied = Dues::cents(qMin(remaining, p.open));
        if (!(applied > Dues::kCent))
            continue;
        up.addBindValue(applied);
        up.addBindValue(p.id);
        up.addBindValue(branchId);
        if (!up.exec())
            return stop(up.lastError().text());
        // Its share is a record of its own, named from the records both devices hold, so
        // two devices that apply the same advance keep one record.
        QString recordError;
        const DueSettlements::Share share{
            p.id, applied, 0.0, applied,
            DueSettlements::advanceUid(db, DocumentFigures::Kind::Purchase, branchId, supplierId, p.id)};
        if (!DueSettlements::record(db, DocumentFigures::Kind::Purchase, {share}, DueSettlements::kAdvance, QString(),
                                    QString(), branchId, &recordError))
            return stop(recordError);
        remaining -= applied;
        touched.append(p.id);
    }
    // Last: each copy states the figures its records make.
    for (const QString& id : std::as_const(touched))
        if (!dm.queuePurchaseDueSync(id))
            return stop(QStringLiteral("The purchase %1 could not be queued for sync.").arg(id));
    if (!tx.commit())
        return stop(tx.error());
    return true;
}

} // namespace PartyAdvances
