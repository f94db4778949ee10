/*
 * Writes an additional cost, a payment on a cost's due, or a maintenance, each with its posting to
 * the paying account. The three writers share one path: the writable branch, the input, the
 * balance and the stored asset or cost are checked first, then one transaction covers the rows,
 * the posting and the asset's sync record. finish() is the one place that commits, so an earlier
 * return reports a refusal and leaves the transaction uncommitted. Dates pass through costDate()
 * once, so a row and its posting carry the same day.
 */
#include "data/assets/assetcosts.h"

#include "data/assets/assetbasics.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Absorbs rounding in double amounts: 0.009 or less counts as nothing, while 0.01 passes. A due of
// 0.004 left over by a subtraction therefore asks for no supplier.
constexpr double kCostCent = 0.009;

// ok keeps its default of false. An error text can arrive blank, and the fallback keeps a refusal
// from reaching the user without a reason.
AssetCosts::Outcome costRefused(const QString& title, const QString& text)
{
    AssetCosts::Outcome out;
    out.title = title;
    out.text = text.trimmed().isEmpty() ? QStringLiteral("Database error.") : text;
    return out;
}

// The text must be a real ISO day: 2024-02-30 does not parse, nor does an empty string, and both
// become today instead of refusing the write.
QString costDate(const QString& text)
{
    const QDate d = QDate::fromString(text.trimmed(), Qt::ISODate);
    return (d.isValid() ? d : QDate::currentDate()).toString(QStringLiteral("yyyy-MM-dd"));
}

// Blank text becomes a typed null, which Qt binds as SQL NULL, so a cost without supplier or
// attachment holds NULL and not an empty string.
QVariant costTextOrNull(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(t);
}

// Code and name feed the posting texts and the sync record; they mean something only when found is
// true.
struct AssetRef
{
    bool found = false;
    QString code;
    QString name;
};

// The branch is part of the lookup, so an asset of another branch reads as not found. A failed
// query gives the same result, and the callers refuse both with one message.
AssetRef readAsset(QSqlDatabase db, int assetId, int branchId)
{
    AssetRef a;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT asset_code, asset_name FROM assets WHERE id=? AND branch_id=?"));
    q.addBindValue(assetId);
    q.addBindValue(branchId);
    if (q.exec() && q.next()) {
        a.found = true;
        a.code = q.value(0).toString();
        a.name = q.value(1).toString();
    }
    return a;
}

// Shared by the three writers for a branch of 0, before they look at any input.
AssetCosts::Outcome noBranch()
{
    return costRefused(QStringLiteral("Branch required"),
                       QStringLiteral("Select an authorized branch. Fixed asset changes are disabled in All Branches mode."));
}

// Commits, with the asset's sync record written inside the same transaction when `code` is
// given.
AssetCosts::Outcome finish(QSqlDatabase db, TransactionGuard& tx, const QString& code, int id)
{
    // queueAssetSync() answers with the outbox id, so an empty string counts as failure, and
    // returning here keeps the change from being committed without its record. The record copies
    // the asset's row, so callers must have made their changes to that row by now.
    if (!code.isEmpty() && AssetBasics::queueAssetSync(db, code, QStringLiteral("upsert")).isEmpty())
        return costRefused(QStringLiteral("Error"), QStringLiteral("The asset's sync record could not be queued."));
    if (!tx.commit())
        return costRefused(QStringLiteral("Error"), tx.error());
    AssetCosts::Outcome out;
    out.ok = true;
    out.id = id;
    return out;
}

} // namespace

namespace AssetCosts {

// Asset 7, day 2024-03-05 and row 12 give AM-7-2024-03-05-12. The row id exists only after the
// insert, so the reference cannot be built earlier, and the date should be the normalised one
// stored in the row.
QString maintenanceReference(int assetId, const QString& date, int maintenanceId)
{
    return QStringLiteral("AM-%1-%2-%3").arg(assetId).arg(date).arg(maintenanceId);
}

// Splits the amount into a part paid now and a due. The cost row goes in first because its id
// links the payment row and names the account posting. With nothing paid, only the cost row and
// the sync record are written.
Outcome addCost(const CostInput& in)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branchId = AssetBasics::currentAssetBranch();
    if (branchId <= 0)
        return noBranch();
    // The negated comparison also refuses NaN. Past this line the amount is positive, which the
    // clamp below needs, as its lower bound may not exceed its upper one.
    if (!(in.amount > kCostCent))
        return costRefused(QStringLiteral("Validation"), QStringLiteral("Amount must be greater than zero."));
    // For an amount of 500, a paid of 600 becomes 500 with no due, a paid of -20 becomes 0 with
    // 500 due, and a paid of 200 leaves 300 due, which needs a supplier.
    const double paid = std::clamp(in.paid, 0.0, in.amount);
    const double due = std::max(0.0, in.amount - paid);
    const QString supplierId = in.supplierId.trimmed();
    // An account is required only when money leaves now; a cost left fully due may come without
    // one and is then stored with account 0.
    if (paid > kCostCent && in.accountId < 1)
        return costRefused(QStringLiteral("Validation"), QStringLiteral("Select the account the payment is made from."));
    if (due > kCostCent && supplierId.isEmpty())
        return costRefused(QStringLiteral("Validation"), QStringLiteral("Select a supplier when there is a due amount."));
    QString message;
    if (paid > kCostCent && !dm.hasSufficientBalance(in.accountId, paid, &message, 0.0))
        return costRefused(QStringLiteral("Insufficient Balance"), message);
    const AssetRef asset = readAsset(db, in.assetId, branchId);
    if (!asset.found)
        return costRefused(QStringLiteral("Error"), QStringLiteral("Asset not found in the current branch."));
    const QString date = costDate(in.date);

    TransactionGuard tx(db);
    if (!tx.isActive())
        return costRefused(QStringLiteral("Error"), QStringLiteral("Could not start transaction."));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO asset_additional_costs (asset_id, expense_date, expense_type, amount, paid, "
                             "due_amount, payment_method, account_id, supplier_id, note, attachment, created_by, "
                             "branch_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // Values bind by position, so this list must keep the order of the column list above.
    for (const QVariant& v : {QVariant(in.assetId), QVariant(date), QVariant(in.type), QVariant(in.amount),
                              QVariant(paid), QVariant(due), QVariant(in.method), QVariant(std::max(0, in.accountId)),
                              costTextOrNull(supplierId), QVariant(in.note.trimmed()), costTextOrNull(in.attachment),
                              QVariant(QStringLiteral("User")), QVariant(branchId)})
        q.addBindValue(v);
    if (!q.exec())
        return costRefused(QStringLiteral("Error"), q.lastError().text());
    // Read before q is prepared again, because the id belongs to the insert just run.
    const int costId = q.lastInsertId().toInt();
    // The payment made at entry gets its own row, as later ones do in payCostDue(), so a cost's
    // payment rows account for its paid column from the start.
    if (paid > kCostCent) {
        q.prepare(QStringLiteral("INSERT INTO asset_additional_cost_payments (cost_id, pay_date, amount, account_id, "
                                 "payment_method, note, branch_id) VALUES (?,?,?,?,?,?,?)"));
        for (const QVariant& v : {QVariant(costId), QVariant(date), QVariant(paid), QVariant(in.accountId),
                                  QVariant(in.method), QVariant(QStringLiteral("Initial payment on entry")),
                                  QVariant(branchId)})
            q.addBindValue(v);
        if (!q.exec())
            return costRefused(QStringLiteral("Error"), q.lastError().text());
        // The first reference carries the cost row's id, the second the asset's code. Name, code
        // and type are filled in by a single arg() call, so a percent sign followed by a digit in
        // an asset name is not taken for a placeholder.
        if (!dm.linkPaymentToAccount(in.accountId, paid, false, QStringLiteral("Asset Additional Cost"),
                                     QStringLiteral("Asset capital cost — %1 (%2) / %3").arg(asset.name, asset.code, in.type),
                                     in.method, QStringLiteral("AAC-%1").arg(costId),
                                     QStringLiteral("AST-%1").arg(asset.code), &message, date))
            return costRefused(QStringLiteral("Account"), QStringLiteral("Could not update account:\n%1").arg(message));
    }
    return finish(db, tx, asset.code, costId);
}

// Reads the due to bound the amount, then lowers it in one transaction with a payment row and an
// account posting. The id returned is the payment's, not the cost's.
Outcome payCostDue(int costId, double amount, int accountId, const QString& method, const QString& date)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branchId = AssetBasics::currentAssetBranch();
    if (branchId <= 0)
        return noBranch();
    if (accountId <= 0)
        return costRefused(QStringLiteral("Validation"), QStringLiteral("Select an account."));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT a.asset_code, a.asset_name, COALESCE(c.due_amount,0) FROM asset_additional_costs c "
                             "JOIN assets a ON a.id=c.asset_id AND a.branch_id=c.branch_id WHERE c.id=? AND c.branch_id=?"));
    q.addBindValue(costId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return costRefused(QStringLiteral("Error"), QStringLiteral("Additional cost not found in the current branch."));
    const QString code = q.value(0).toString();
    const QString name = q.value(1).toString();
    const double due = q.value(2).toDouble();
    // The values are copied out by now; this ends the read before the transaction starts and q is
    // reused for the writes.
    q.finish();
    // For a due of 300.00, an amount of 300.005 still passes, so rounding does not block a full
    // payment, while 300.01 is refused.
    if (!(amount > kCostCent) || amount > due + kCostCent)
        return costRefused(QStringLiteral("Validation"),
                           QStringLiteral("Enter an amount above zero and not above the due (%1).")
                               .arg(QString::number(due, 'f', 2)));
    QString message;
    if (!dm.hasSufficientBalance(accountId, amount, &message, 0.0))
        return costRefused(QStringLiteral("Insufficient Balance"), message);
    const QString day = costDate(date);

    TransactionGuard tx(db);
    if (!tx.isActive())
        return costRefused(QStringLiteral("Error"), QStringLiteral("Could not start transaction."));
    // Works on the stored values rather than on the due read above: paying 120 on a cost with 200
    // paid and 300 due gives 320 and 180. MAX holds the due at 0 when the amount exceeds it by the
    // tolerated fraction.
    q.prepare(QStringLiteral("UPDATE asset_additional_costs SET paid = COALESCE(paid,0)+?, "
                             "due_amount = MAX(0, COALESCE(due_amount,0)-?) WHERE id=? AND branch_id=?"));
    for (const QVariant& v : {QVariant(amount), QVariant(amount), QVariant(costId), QVariant(branchId)})
        q.addBindValue(v);
    // An update that matches no row is no SQL error, so the row count is tested too; the driver's
    // text is then blank and gets replaced.
    if (!q.exec() || q.numRowsAffected() != 1) {
        const QString error = q.lastError().text();
        return costRefused(QStringLiteral("Error"),
                           error.trimmed().isEmpty() ? QStringLiteral("Additional cost not found in the current branch.")
                                                     : error);
    }
    q.prepare(QStringLiteral("INSERT INTO asset_additional_cost_payments (cost_id, pay_date, amount, account_id, "
                             "payment_method, note, branch_id) VALUES (?,?,?,?,?,?,?)"));
    for (const QVariant& v : {QVariant(costId), QVariant(day), QVariant(amount), QVariant(accountId), QVariant(method),
                              QVariant(QStringLiteral("Due payment")), QVariant(branchId)})
        q.addBindValue(v);
    if (!q.exec())
        return costRefused(QStringLiteral("Error"), q.lastError().text());
    const int paymentId = q.lastInsertId().toInt();
    // The reference comes from the payment row's id, so several payments on one cost stay apart.
    if (!dm.linkPaymentToAccount(accountId, amount, false, QStringLiteral("Asset Additional Cost Payment"),
                                 QStringLiteral("Additional cost due paid — %1 (%2)").arg(name, code), method,
                                 QStringLiteral("AACP-%1").arg(paymentId), QStringLiteral("AST-%1").arg(code), &message,
                                 day))
        return costRefused(QStringLiteral("Account"), message);
    return finish(db, tx, code, paymentId);
}

// A maintenance is paid in full at entry, with no due and no supplier, so an account is required
// every time. The row, the status change and the posting are committed together or not at all.
Outcome addMaintenance(const MaintenanceInput& in)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branchId = AssetBasics::currentAssetBranch();
    if (branchId <= 0)
        return noBranch();
    if (in.assetId <= 0)
        return costRefused(QStringLiteral("Validation"), QStringLiteral("Please select an Asset."));
    if (!(in.cost > 0.0))
        return costRefused(QStringLiteral("Validation"), QStringLiteral("Cost must be greater than 0."));
    if (in.accountId <= 0)
        return costRefused(QStringLiteral("Validation"), QStringLiteral("Please select an Account."));
    QString message;
    if (!dm.hasSufficientBalance(in.accountId, in.cost, &message, 0.0))
        return costRefused(QStringLiteral("Insufficient Balance"), message);
    const AssetRef asset = readAsset(db, in.assetId, branchId);
    if (!asset.found)
        return costRefused(QStringLiteral("Error"), QStringLiteral("Asset not found in the current branch."));
    const QString date = costDate(in.date);

    TransactionGuard tx(db);
    if (!tx.isActive())
        return costRefused(QStringLiteral("Error"), tx.error());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO asset_maintenance (asset_id, date, cost, account_id, description, branch_id) "
                             "VALUES (?,?,?,?,?,?)"));
    for (const QVariant& v : {QVariant(in.assetId), QVariant(date), QVariant(in.cost), QVariant(in.accountId),
                              QVariant(in.description.trimmed()), QVariant(branchId)})
        q.addBindValue(v);
    if (!q.exec())
        return costRefused(QStringLiteral("Error"), q.lastError().text());
    const int maintenanceId = q.lastInsertId().toInt();
    // Replaces whatever status the asset had. It has to come before finish(), whose sync record
    // copies the asset's row, status included.
    q.prepare(QStringLiteral("UPDATE assets SET status='Maintenance' WHERE id=? AND branch_id=?"));
    q.addBindValue(in.assetId);
    q.addBindValue(branchId);
    if (!q.exec() || q.numRowsAffected() != 1) {
        const QString error = q.lastError().text();
        return costRefused(QStringLiteral("Error"),
                           error.trimmed().isEmpty() ? QStringLiteral("Asset not found in the current branch.") : error);
    }
    // The maintenance is paid on its own day, however late it is entered.
    const DocumentDay::Scope maintenanceDay(date);
    // No day is passed to this posting, unlike the one in addCost(); maintenanceDay supplies it
    // and must be alive during the call.
    if (!dm.linkPaymentToAccount(in.accountId, in.cost, false, QStringLiteral("Asset Maintenance Expense"),
                                 QStringLiteral("Asset Maintenance — %1 — %2").arg(asset.code, asset.name), in.method,
                                 maintenanceReference(in.assetId, date, maintenanceId),
                                 QStringLiteral("AST-ID-%1").arg(in.assetId), &message))
        return costRefused(QStringLiteral("Account"),
                           QStringLiteral("Maintenance was not saved because account posting failed:\n%1").arg(message));
    // The asset goes out again with its maintenance and status, in this transaction; the
    // posting syncs on its own.
    return finish(db, tx, asset.code, maintenanceId);
}

} // namespace AssetCosts
