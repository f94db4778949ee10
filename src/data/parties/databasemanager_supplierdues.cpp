// Payments and settlement discounts against what the shop owes its suppliers: one
// purchase, or the supplier as a whole spread over opening balance, purchases, assets,
// asset costs and posted material purchases.

#include "data/databasemanager.h"

#include "data/documents/duesettlements.h"
#include "data/parties/duehelpers.h"
#include "data/parties/partyadvances.h"
#include "data/parties/mfgpurchasedue.h"
#include "data/purchases/purchasedues.h"
#include "data/purchases/purchasefigures.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

using Dues::cents;
using Dues::fail;
using Dues::kCent;
using Dues::kNoAmount;

// Settles the one purchase named, with none of the spreading that collectSupplierDue does. The
// callee takes discount and account ahead of the method's own order, so the arguments are
// rearranged here.
bool DatabaseManager::collectPurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod,
                                         QString* err, double discount, int accountId)
{
    return PurchaseDues::settlePurchaseDue(purchaseId, amount, paymentMethod, discount, accountId, QString(),
                                           QString(), err);
}

// Money and discount together form one sum that is used up in a fixed order: opening balance,
// purchases, assets, asset costs, material purchases. The spreading, the payment record and the
// account posting share one transaction, and a failure at any of these steps returns before the
// commit. Only the current branch is settled.
bool DatabaseManager::collectSupplierDue(const QString& supplierId, double amount, const QString& paymentMethod,
                                         QString* err, double discount, const QString& paymentDate, int accountId)
{
    if (!requireCurrentBranchWrite(err))
        return false;
    const int branchId = currentBranchId();
    // A negative discount counts as none. An amount of zero is accepted as long as the discount
    // alone makes up a sum; the negated comparison below also turns away a sum that is not a
    // number.
    discount = qMax(0.0, discount);
    const double settle = amount + discount;
    if (supplierId.trimmed().isEmpty() || amount < 0 || !(settle > kNoAmount))
        return fail(err, QStringLiteral("Invalid supplier or amount."));
    QString date = paymentDate.trimmed();
    if (date.isEmpty())
        date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (!Dues::isExactIsoDate(date))
        return fail(err, QStringLiteral("Enter a valid payment date."));

    // What he holds of ours as an advance is on his purchases before a payment is weighed.
    if (!PartyAdvances::applySupplierAdvance(supplierId, branchId, err))
        return false;

    TransactionGuard tx(m_db, QStringLiteral("collect_supplier_due"));
    if (!tx.isActive())
        return fail(err, tx.error());

    // The due is read inside the transaction, after the advance was applied, so it is weighed
    // against the same rows that are spread over below. A due that could not be read comes back as
    // 0 and so blocks the payment.
    const double totalDue = getSupplierDue(supplierId);
    if (settle > totalDue + kCent)
        return fail(err, QStringLiteral("Amount exceeds total due (%1).").arg(Dues::money(totalDue)));

    QSqlQuery q(m_db);
    // The left join gives a row of zeros for a supplier with no balance in this branch. No row at
    // all therefore means that the supplier does not exist, and a blank error text tells that case
    // from a failed query.
    q.prepare(QStringLiteral("SELECT COALESCE(b.opening_balance,0), COALESCE(b.opening_balance_paid,0) "
                             "FROM suppliers s LEFT JOIN supplier_branch_balances b "
                             "ON b.supplier_id = s.supplier_id AND b.branch_id=? WHERE s.supplier_id=?"));
    q.addBindValue(branchId);
    q.addBindValue(supplierId);
    if (!q.exec() || !q.next()) {
        const QString text = q.lastError().text();
        return fail(err, text.trimmed().isEmpty() ? QStringLiteral("Supplier not found.") : text);
    }
    // With 100 to settle and an opening balance of 80 of which 30 is paid, 50 goes here and 50 is
    // left for the purchases.
    const double openingApplied = qMin(settle, qMax(0.0, q.value(0).toDouble() - q.value(1).toDouble()));
    if (openingApplied > kNoAmount) {
        q.prepare(QStringLiteral("UPDATE supplier_branch_balances SET opening_balance_paid = "
                                 "MIN(COALESCE(opening_balance,0), COALESCE(opening_balance_paid,0) + ?) "
                                 "WHERE supplier_id=? AND branch_id=?"));
        q.addBindValue(openingApplied);
        q.addBindValue(supplierId);
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    struct Open
    {
        QString id;
        double due;
    };
    // The rows are read into a list first, so that no read of purchases is open while they are
    // updated. The order is oldest first, with the id deciding between equal dates.
    QList<Open> purchases;
    // Each purchase takes what it still owes after its returns, as its row shows it.
    q.prepare(QStringLiteral("SELECT p.purchase_id, %1 FROM purchases p WHERE p.supplier_id=? AND p.branch_id=? "
                             "AND COALESCE(p.total,0)-COALESCE(p.paid,0)-COALESCE(p.due_discount,0) > 0.009 "
                             "AND %1 > 0.009 ORDER BY p.purchase_date, p.id")
                  .arg(PurchaseFigures::openTerm(QStringLiteral("p"))));
    q.addBindValue(supplierId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    while (q.next())
        purchases.append({q.value(0).toString(), q.value(1).toDouble()});

    double remaining = settle - qMax(0.0, openingApplied);
    // The opening balance uses up its proportional part of the discount, which is not stored apart
    // in the balance row. With 90 paid, 10 discount and 50 applied to the opening balance, 10 * 50
    // / 100 = 5 is used there and 5 is left for purchases.
    double discountLeft = qMax(0.0, discount - cents(discount * qMax(0.0, openingApplied) / settle));
    QStringList touched;
    QList<DueSettlements::Share> shares;
    double lastPaidShare = 0.0;
    QSqlQuery up(m_db);
    up.prepare(QStringLiteral("UPDATE purchases SET paid = COALESCE(paid,0) + ?, "
                              "due_discount = COALESCE(due_discount,0) + ?, payment_method = ? "
                              "WHERE purchase_id=? AND branch_id=?"));
    for (const Open& p : std::as_const(purchases)) {
        if (!(remaining > kNoAmount))
            break;
        if (!(p.due > kNoAmount))
            continue;
        const double apply = qMin(remaining, p.due);
        // The purchase where the sum runs out takes all the discount still left, so rounding in
        // the earlier shares does not lose any. With 90 paid, 10 discount and purchases owing 60
        // and 70, the first takes 60 as 54 money and 6 discount, the second takes 40 as 36 and 4.
        const bool last = !(remaining > p.due + kNoAmount);
        const double discShare = qMax(0.0, last ? qMin(discountLeft, apply)
                                                : qMin(discountLeft, qMin(apply, cents(discount * apply / settle))));
        const double paidShare = apply - discShare;
        // Each exec starts positional binding afresh, so all five values are added again in the
        // order of the statement.
        up.addBindValue(paidShare);
        up.addBindValue(discShare);
        up.addBindValue(paymentMethod);
        up.addBindValue(p.id);
        up.addBindValue(branchId);
        if (!up.exec())
            return fail(err, up.lastError().text());
        discountLeft -= discShare;
        remaining -= apply;
        lastPaidShare = paidShare;
        touched.append(p.id);
        shares.append({p.id, paidShare, discShare, 0.0});
    }
    // The discount left over after the last purchase reached turns part of what this
    // payment put on that purchase into discount; never more than that part, so money the
    // purchase had before, and what assets or material purchases took, stays money.
    if (discountLeft > kNoAmount && !touched.isEmpty()) {
        // With 80 paid, 20 discount, one purchase owing 50 and assets owing 50, the purchase first
        // gets 40 money and 10 discount. The other 10 of discount is then moved, leaving it 30 and
        // 20, and the assets take 50 in money.
        const double moved = qMin(discountLeft, lastPaidShare);
        if (moved > kNoAmount) {
            q.prepare(QStringLiteral("UPDATE purchases SET paid = MAX(0, COALESCE(paid,0) - ?), "
                                     "due_discount = COALESCE(due_discount,0) + ? WHERE purchase_id=? AND branch_id=?"));
            q.addBindValue(moved);
            q.addBindValue(moved);
            q.addBindValue(touched.constLast());
            q.addBindValue(branchId);
            if (!q.exec())
                return fail(err, q.lastError().text());
            discountLeft -= moved;
            // The share has to follow the row, because the shares are what DueSettlements records
            // further down.
            shares.last().paid -= moved;
            shares.last().discount += moved;
        }
    }

    // Assets and asset costs bought on credit take the rest whole; a failed read offers no dues.
    for (const char* table : {"assets", "asset_additional_costs"}) {
        if (!(remaining > kNoAmount))
            break;
        const bool isAsset = qstrcmp(table, "assets") == 0;
        QList<QPair<int, double>> dues;
        QSqlQuery read(m_db);
        // A table name cannot be bound as a value, so it is put in as text from the fixed list
        // above. Assets go by purchase date, their additional costs by id.
        read.prepare(QStringLiteral("SELECT id, due_amount FROM %1 WHERE supplier_id=? AND due_amount > 0.009 "
                                    "AND branch_id=? ORDER BY %2")
                         .arg(QLatin1String(table), isAsset ? QStringLiteral("purchase_date, id") : QStringLiteral("id")));
        read.addBindValue(supplierId);
        read.addBindValue(branchId);
        if (read.exec()) {
            while (read.next())
                dues.append({read.value(0).toInt(), read.value(1).toDouble()});
        }
        for (const auto& [id, due] : std::as_const(dues)) {
            if (!(remaining > kNoAmount))
                break;
            const double apply = qMin(remaining, due);
            // These tables keep only what is still owed, so the due is lowered directly and no
            // discount is split off.
            q.prepare(QStringLiteral("UPDATE %1 SET due_amount = MAX(0, due_amount - ?) WHERE id=? AND branch_id=?")
                          .arg(QLatin1String(table)));
            q.addBindValue(apply);
            q.addBindValue(id);
            q.addBindValue(branchId);
            if (!q.exec())
                return fail(err, q.lastError().text());
            remaining -= apply;
        }
    }

    // The same reference goes on the material payments, the payment row and the account posting,
    // which ties them together.
    const QString payRef = supplierId + QStringLiteral("-DUE");
    const QString supplierName = Dues::mfgSupplierNameById(m_db, supplierId);
    // This uses the same name match and Posted status as getSupplierDues, so what was counted in
    // the total can be found again here. A blank name is left out for the same reason as there.
    if (remaining > kNoAmount && !supplierName.isEmpty()) {
        struct MfgDue
        {
            QString no;
            double due;
        };
        QList<MfgDue> mfg;
        QSqlQuery read(m_db);
        read.prepare(QStringLiteral("SELECT m.purchase_no, m.due_amount FROM mfg_purchases m WHERE m.status='Posted' "
                                    "AND m.due_amount > 0.009 AND LOWER(TRIM(m.supplier)) = LOWER(TRIM(?))")
                     + branchFilterSql(QStringLiteral("m")) + QStringLiteral(" ORDER BY m.purchase_date, m.id"));
        read.addBindValue(supplierName);
        if (read.exec()) {
            while (read.next())
                mfg.append({read.value(0).toString(), read.value(1).toDouble()});
        }
        for (const MfgDue& m : std::as_const(mfg)) {
            if (!(remaining > kNoAmount))
                break;
            const double apply = qMin(remaining, m.due);
            q.prepare(QStringLiteral("UPDATE mfg_purchases SET paid_amount = COALESCE(paid_amount,0) + ?, "
                                     "due_amount = MAX(0, due_amount - ?), payment_method = ? "
                                     "WHERE purchase_no=? AND branch_id=?"));
            q.addBindValue(apply);
            q.addBindValue(apply);
            q.addBindValue(paymentMethod);
            q.addBindValue(m.no);
            q.addBindValue(branchId);
            if (!q.exec())
                return fail(err, q.lastError().text());
            // Each material purchase gets a payment entry of its own, for just the part applied to
            // it.
            if (!MfgPurchaseDue::recordPayment(m.no, date, apply, paymentMethod, 0, payRef, branchId, err))
                return false;
            remaining -= apply;
        }
    }

    // The total can exceed what the rows took, for instance when a read of assets or material
    // purchases failed. More than kCent left over then refuses the whole payment instead of
    // recording money that settled nothing.
    if (remaining > kCent)
        return fail(err, QStringLiteral("The payment could not be fully allocated to the supplier's due."));

    // The amount is the money alone, while the opening part still includes its portion of the
    // discount.
    q.prepare(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                             "opening_applied, payment_date, payment_method, reference, branch_id) "
                             "VALUES ('supplier',?,?,?,?,?,?,?,?)"));
    q.addBindValue(supplierId);
    q.addBindValue(amount);
    q.addBindValue(discount);
    q.addBindValue(qMax(0.0, openingApplied));
    q.addBindValue(date);
    q.addBindValue(paymentMethod);
    q.addBindValue(payRef);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // The payment's spread over the purchases travels as one record per purchase.
    {
        // The insert names no sync_uid, so it is read back by row id; if there is none, a blank
        // one is passed on. This needs q still to hold the insert just made.
        QSqlQuery uid(m_db);
        uid.prepare(QStringLiteral("SELECT COALESCE(sync_uid,'') FROM partner_due_payments WHERE id=?"));
        uid.addBindValue(q.lastInsertId());
        const QString paymentUid = uid.exec() && uid.next() ? uid.value(0).toString() : QString();
        QString recordError;
        if (!DueSettlements::record(m_db, DocumentFigures::Kind::Purchase, shares, DueSettlements::kPartnerCollection,
                                    paymentUid, date, branchId, &recordError))
            return fail(err, recordError);
    }

    // Only money moves through an account. The discount is merely mentioned in the description,
    // and a settlement by discount alone posts nothing.
    if (accountId > 0 && amount > kCent) {
        QString description = QStringLiteral("Supplier due payment — %1").arg(supplierName);
        if (discount > kCent)
            description += QStringLiteral(" (discount %1)").arg(Dues::money(discount));
        QString postError;
        if (!linkPaymentToAccount(accountId, amount, false, QStringLiteral("Purchase"), description, paymentMethod,
                                  payRef, supplierId, &postError, date))
            return fail(err, postError.isEmpty() ? QStringLiteral("Account posting failed.") : postError);
    }

    // Queued only now, when each purchase has its final split between money and discount.
    for (const QString& id : std::as_const(touched))
        queuePurchaseDueSync(id);
    if (openingApplied > kNoAmount) {
        // Read back within the transaction, so the record carries the opening_balance_paid just
        // written.
        const QVariantMap record = getSupplier(supplierId);
        if (!record.isEmpty())
            queueLocalSyncRecord(QStringLiteral("supplier"), supplierId, QStringLiteral("update"), record, QString());
    }
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}
