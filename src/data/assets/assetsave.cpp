/*
 * Stores a new or edited asset together with the account postings for what was paid, and reads
 * assets and suppliers for a caller that edits them. save() checks the input and the balance
 * before it opens its transaction. Inside, a new asset is inserted and its purchase posted, while
 * an edit updates the row, reverses the old payment and posts the new one. The sync record comes
 * last before the commit, because it copies the row as changed.
 */
#include "data/assets/assetsave.h"

#include "data/assets/assetbasics.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace {

// Amounts above this count as paid or due.
constexpr double kAssetCent = 0.009;

// focus tells the caller which input the refusal concerns; it stays None when the refusal is not
// about a single field.
AssetSave::Outcome refused(const QString& title, const QString& text, AssetSave::Field focus = AssetSave::Field::None)
{
    AssetSave::Outcome out;
    out.title = title;
    out.text = text;
    out.focus = focus;
    return out;
}

// The driver's text is blank when a statement ran but found no row, hence the fallback.
AssetSave::Outcome dbError(const QString& text)
{
    return refused(QStringLiteral("Error"), text.trimmed().isEmpty() ? QStringLiteral("Database error.") : text);
}

// Two fixed decimals without digit grouping: 1234.5 gives 1234.50.
QString takaAmount(double v)
{
    return QString::number(v, 'f', 2);
}

// Tests for empty without trimming, so the text has to come in trimmed, as supplierId does in
// save().
QVariant textOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(text);
}

} // namespace

namespace AssetSave {

// An assetId above 0 edits that asset, anything else creates one. Both share the checks, the
// purchase day and the closing steps; what lies between differs.
Outcome save(const Input& in)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branchId = AssetBasics::currentAssetBranch();
    if (branchId <= 0)
        return refused(QStringLiteral("Branch required"),
                       QStringLiteral("Select an authorized branch. Fixed asset changes are disabled in All Branches mode."));
    const bool editing = in.assetId > 0;

    const QString name = in.name.trimmed();
    if (name.isEmpty())
        return refused(QStringLiteral("Validation"), QStringLiteral("Please enter Asset Name."), Field::Name);
    if (!(in.price > 0.0))
        return refused(QStringLiteral("Validation"), QStringLiteral("Purchase Price must be greater than 0."),
                       Field::Price);
    const double price = in.price;
    // Keeps paid between 0 and the price, so paid and due add up to the price: a price of 1000
    // with 600 paid leaves 400 due, and a negative paid counts as 0.
    const double paid = std::min(price, std::max(0.0, in.paid));
    const double due = std::max(0.0, price - paid);
    const QString supplierId = in.supplierId.trimmed();
    // Has to test the raw input, since the capped value can never exceed the price. For a price of
    // 1000, a paid of 1000.005 passes and is stored as 1000, while 1200 is refused.
    if (in.paid > price + kAssetCent)
        return refused(QStringLiteral("Validation"), QStringLiteral("Paid amount cannot be more than the purchase price."),
                       Field::Paid);
    if (due > kAssetCent && supplierId.isEmpty())
        return refused(QStringLiteral("Supplier required"),
                       QStringLiteral("Choose the supplier to leave part of the cost due."), Field::Supplier);
    int accountId = in.accountId;
    if (paid > kAssetCent && accountId < 1)
        return refused(QStringLiteral("Validation"), QStringLiteral("Please select Paid From Account."), Field::Account);
    // With nothing paid, a chosen account is dropped, so the row names no account that gave no
    // money and a later edit finds nothing to reverse.
    if (paid <= kAssetCent)
        accountId = 0;

    // What the stored purchase took and from where. Both must be read before the update overwrites
    // the row; for a new asset they stay 0.
    int oldAccount = 0;
    double oldPaid = 0.0;
    QString storedCode;
    QSqlQuery q(db);
    if (editing) {
        q.prepare(QStringLiteral("SELECT account_id, purchase_price, COALESCE(initial_due,0), COALESCE(due_amount,0), "
                                 "COALESCE(asset_code,'') FROM assets WHERE id=? AND branch_id=?"));
        q.addBindValue(in.assetId);
        q.addBindValue(branchId);
        if (!q.exec())
            return dbError(q.lastError().text());
        if (!q.next())
            return refused(QStringLiteral("Error"), QStringLiteral("Asset not found in the current branch."));
        oldAccount = q.value(0).toInt();
        const double storedPrice = q.value(1).toDouble();
        const double initialDue = q.value(2).toDouble();
        const double dueNow = q.value(3).toDouble();
        storedCode = q.value(4).toString();
        q.finish();
        // Both dues are equal after a save, so a gap between them is money paid since: 400 at
        // first and 250 now means 150 paid. An edit writes one new value to both columns, which
        // would wipe out the trace of that payment.
        if (initialDue - dueNow > kAssetCent)
            return refused(QStringLiteral("Edit not allowed"),
                           QStringLiteral("Payments were already made against this asset's due. Open Actions > View "
                                          "payments and delete those payments first, then edit the asset."));
        // The amount paid at purchase has no column of its own; a price of 1000 with an initial
        // due of 400 means 600 was paid.
        oldPaid = std::max(0.0, storedPrice - initialDue);
    }
    if (paid > kAssetCent) {
        QString balanceError;
        // The edit returns the old payment to its account before taking the new one. Going from
        // 600 to 800 on the same account therefore needs only 200 more, and the 600 is passed as
        // credit. With another account the returned money does not help, so the credit is 0.
        const double credit = editing && oldAccount == accountId ? oldPaid : 0.0;
        if (!dm.hasSufficientBalance(accountId, paid, &balanceError, credit))
            return refused(QStringLiteral("Insufficient Balance"), balanceError, Field::Account);
    }

    // A day that does not parse becomes today, on an edit as well as on a new asset.
    QDate date = QDate::fromString(in.purchaseDate.trimmed(), Qt::ISODate);
    if (!date.isValid())
        date = QDate::currentDate();
    const QString pdate = date.toString(QStringLiteral("yyyy-MM-dd"));

    TransactionGuard tx(db);
    if (!tx.isActive())
        return dbError(tx.error());
    // The price paid leaves the account on the asset's purchase day, however late the asset
    // is entered or changed.
    const DocumentDay::Scope purchaseDay(pdate);

    // Title, code and text are filled in along the way, but ok is set only after the commit.
    Outcome out;
    QString postError;
    if (!editing) {
        // The code is proposed, not reserved, so the insert follows at once in the same
        // transaction; should the code be taken by then, the unique column makes the insert fail
        // and nothing is saved.
        const QString code = AssetBasics::nextAssetCode(db);
        q.prepare(QStringLiteral("INSERT INTO assets (asset_code, asset_name, category, brand, model, serial_number, "
                                 "purchase_date, purchase_price, account_id, supplier_id, location, status, image, note, "
                                 "due_amount, initial_due, branch_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
        // The order must match the column list. due is bound twice, as due_amount and initial_due:
        // the first is the open balance, the second keeps the starting figure that later edits
        // compare with.
        for (const QVariant& v : {QVariant(code), QVariant(name), QVariant(in.category), QVariant(in.brand.trimmed()),
                                  QVariant(in.model.trimmed()), QVariant(in.serial.trimmed()), QVariant(pdate),
                                  QVariant(price), QVariant(accountId), textOrNull(supplierId),
                                  QVariant(in.location), QVariant(QStringLiteral("In Use")),
                                  QVariant(in.image.trimmed()), QVariant(in.note.trimmed()), QVariant(due),
                                  QVariant(due), QVariant(branchId)})
            q.addBindValue(v);
        if (!q.exec())
            return dbError(q.lastError().text());
        out.code = code;
        out.text = QStringLiteral("Asset %1 saved successfully.").arg(code);
        if (paid > kAssetCent) {
            // A new asset's purchase is posted under its asset code, whereas an edit posts under a
            // reference made from the row id. The edit branch has to know both forms to find
            // earlier postings.
            if (!dm.linkPaymentToAccount(accountId, paid, false, QStringLiteral("Fixed Asset Purchase"),
                                         QStringLiteral("Fixed Asset Purchase — %1 (%2)").arg(name, code), in.method,
                                         code, code, &postError))
                return refused(QStringLiteral("Account"),
                               QStringLiteral("Asset was not saved because account posting failed:\n%1").arg(postError));
            out.text += QStringLiteral("\n৳ %1 has been deducted from the account.").arg(takaAmount(paid));
        }
        // The due gets no account posting, since no money moves; the row's due_amount and
        // supplier_id carry it.
        if (due > kAssetCent)
            out.text += QStringLiteral("\nDue ৳ %1 added to the supplier's payable.").arg(takaAmount(due));
        out.title = QStringLiteral("Saved");
    } else {
        // Asset code and status are not in the list, so an edit leaves both as they were.
        q.prepare(QStringLiteral("UPDATE assets SET asset_name=?, category=?, brand=?, model=?, serial_number=?, "
                                 "purchase_date=?, purchase_price=?, account_id=?, supplier_id=?, location=?, image=?, "
                                 "note=?, due_amount=?, initial_due=? WHERE id=? AND branch_id=?"));
        for (const QVariant& v : {QVariant(name), QVariant(in.category), QVariant(in.brand.trimmed()),
                                  QVariant(in.model.trimmed()), QVariant(in.serial.trimmed()), QVariant(pdate),
                                  QVariant(price), QVariant(accountId), QVariant(supplierId), QVariant(in.location),
                                  QVariant(in.image.trimmed()), QVariant(in.note.trimmed()), QVariant(due), QVariant(due),
                                  QVariant(in.assetId), QVariant(branchId)})
            q.addBindValue(v);
        // A row that is no longer there makes the update match nothing without an SQL error, so
        // the count is tested as well.
        if (!q.exec() || q.numRowsAffected() != 1) {
            const QString error = q.lastError().text();
            return dbError(error.trimmed().isEmpty() ? QStringLiteral("Asset not found in the current branch.") : error);
        }
        // Built from the row id, not the code: asset 42 gives AST-42 for its purchases and
        // AST-ED-REV-42 for its reversals. Repeated edits reuse both references.
        const QString assetRef = QStringLiteral("AST-%1").arg(in.assetId);
        const QString reversalRef = QStringLiteral("AST-ED-REV-%1").arg(in.assetId);
        // The earlier purchase stays in the ledger; its reversal and the new purchase follow
        // it, and deleting the asset later nets the three. All of them stand on the asset's
        // purchase day, the one it has now.
        if (QString moveError; !DocumentDay::moveRecords(dm, pdate, {}, {storedCode, assetRef, reversalRef}, branchId,
                                                         &moveError))
            return dbError(moveError);
        // The true argument puts money back, where the purchase postings pass false. The old
        // payment is returned in full, to the account that made it, even when the amount has not
        // changed: 600 comes back, then 800 goes out, a net 200.
        if (oldAccount > 0 && oldPaid > 0.0001
            && !dm.linkPaymentToAccount(oldAccount, oldPaid, true, QStringLiteral("Fixed Asset Reversal"),
                                        QStringLiteral("Asset edit reversal — %1").arg(name), QStringLiteral("System"),
                                        reversalRef, assetRef, &postError))
            return refused(QStringLiteral("Account"),
                           QStringLiteral("Asset was not changed because reversal failed:\n%1").arg(postError));
        if (paid > kAssetCent
            && !dm.linkPaymentToAccount(accountId, paid, false, QStringLiteral("Fixed Asset Purchase"),
                                        QStringLiteral("Fixed Asset Purchase — %1").arg(name), in.method, assetRef,
                                        assetRef, &postError))
            return refused(QStringLiteral("Account"),
                           QStringLiteral("Asset was not changed because account posting failed:\n%1").arg(postError));
        // Read back for the sync record and the caller. The branch needs no second test, as the
        // update above has matched this id within it.
        q.prepare(QStringLiteral("SELECT asset_code FROM assets WHERE id=?"));
        q.addBindValue(in.assetId);
        if (!q.exec() || !q.next())
            return dbError(q.lastError().text());
        out.code = q.value(0).toString();
        q.finish();
        out.title = QStringLiteral("Updated");
        out.text = QStringLiteral("Asset updated successfully. Account balance has been adjusted.");
    }

    // The sync record goes in with the change, so a rolled-back save leaves none behind
    // and a committed one always has its record.
    if (AssetBasics::queueAssetSync(db, out.code, QStringLiteral("upsert")).isEmpty())
        return refused(QStringLiteral("Error"),
                       QStringLiteral("The asset was not saved because its sync record could not be queued."));
    if (!tx.commit())
        return dbError(tx.error());
    out.ok = true;
    return out;
}

// Gives an empty map for a bad id, an asset outside the visible scope or a failed read alike. The
// scope is the one for reading, so in All Branches mode an admin-like role can load an asset that
// save() then refuses to change.
QVariantMap load(const QSqlDatabase& db, int assetId)
{
    QVariantMap row;
    if (assetId <= 0)
        return row;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT * FROM assets WHERE id=?") + AssetBasics::assetBranchFilter(QStringLiteral("branch_id")));
    q.addBindValue(assetId);
    if (!q.exec() || !q.next())
        return row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

QList<SupplierChoice> findSuppliers(const QSqlDatabase& db, const QString& search, int limit)
{
    QList<SupplierChoice> out;
    const QString term = search.trimmed();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT supplier_id, name FROM suppliers");
    // This test and the one that binds the pattern must agree, or placeholders and values no
    // longer match in number. Without a term the first suppliers by name are listed.
    if (!term.isEmpty())
        sql += QStringLiteral(" WHERE name LIKE ? ESCAPE '\\' OR supplier_id LIKE ? ESCAPE '\\' "
                              "OR phone LIKE ? ESCAPE '\\'");
    sql += QStringLiteral(" ORDER BY name COLLATE NOCASE LIMIT ?");
    q.prepare(sql);
    if (!term.isEmpty()) {
        // The SQL declares the backslash as escape character, so the pattern has to be built by a
        // helper that uses the same one.
        const QString pattern = StockSql::likeContains(term);
        for (int i = 0; i < 3; ++i)
            q.addBindValue(pattern);
    }
    q.addBindValue(std::max(1, limit));
    if (!q.exec())
        return out;
    while (q.next()) {
        const QString id = q.value(0).toString();
        // Both parts go into one arg() call, so a name that contains a placeholder sign is left as
        // it is. The label shows the name and then the id, such as Name (S-12).
        out.append({id, QStringLiteral("%1 (%2)").arg(q.value(1).toString(), id)});
    }
    return out;
}

// Builds the same label as findSuppliers(), so a stored supplier reads like a searched one. A
// blank id, an unknown supplier and a failed read each give an empty choice.
SupplierChoice supplierChoice(const QSqlDatabase& db, const QString& supplierId)
{
    if (supplierId.trimmed().isEmpty())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT supplier_id, name FROM suppliers WHERE supplier_id=?"));
    q.addBindValue(supplierId);
    if (!q.exec() || !q.next())
        return {};
    const QString id = q.value(0).toString();
    return {id, QStringLiteral("%1 (%2)").arg(q.value(1).toString(), id)};
}

} // namespace AssetSave
