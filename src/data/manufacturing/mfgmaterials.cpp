/*
 * Reads, saves and deletes raw materials, keeping the shared master row and one branch's "Opening"
 * ledger rows in step. The two are tied by the material's code, which is why an edit takes the
 * code from the database. save() and remove() first obtain a writable branch, then run their
 * checks, and only then open a transaction; each failure after that returns before commit().
 * read() takes the opening quantity from the ledger and not from the master row, since the ledger
 * holds it per branch.
 */
#include "data/manufacturing/mfgmaterials.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/manufacturing/mfgscope.h"
#include "data/parties/recordnumbers.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// A quantity this small is no opening stock.
constexpr double kMfgNoOpening = 0.0000001;

// Executes a query that is already prepared and bound; on failure the database's own message goes
// into *err.
bool mfgMaterialRun(QSqlQuery& q, QString* err)
{
    if (q.exec())
        return true;
    return DataErrors::fail(err, q.lastError().text());
}

// The ids of the material's opening rows in the branch, oldest first.
bool mfgOpeningRows(const QSqlDatabase& db, const QString& code, int branchId, QList<qlonglong>* ids, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM mfg_stock_ledger WHERE transaction_type='Opening' AND material_code=? "
                             "AND branch_id=? ORDER BY id"));
    q.addBindValue(code);
    q.addBindValue(branchId);
    if (!mfgMaterialRun(q, err))
        return false;
    while (q.next())
        ids->append(q.value(0).toLongLong());
    return true;
}

// Makes the branch's opening rows match one quantity: none for no quantity, otherwise a single
// row. It opens no transaction of its own and may run several statements, so it relies on the one
// save() holds to keep a failure halfway from leaving part of the rows changed.
bool mfgWriteOpening(const QSqlDatabase& db, const QString& code, double qty, double price, int branchId, QString* err)
{
    QList<qlonglong> rows;
    if (!mfgOpeningRows(db, code, branchId, &rows, err))
        return false;
    QSqlQuery q(db);
    // Written as a negated "greater than" so that a negative quantity and a NaN also count as no
    // opening stock.
    if (!(qty > kMfgNoOpening)) {
        if (rows.isEmpty())
            return true;
        q.prepare(QStringLiteral("DELETE FROM mfg_stock_ledger WHERE transaction_type='Opening' AND material_code=? "
                                 "AND branch_id=?"));
        q.addBindValue(code);
        q.addBindValue(branchId);
        return mfgMaterialRun(q, err);
    }
    const QString reference = QStringLiteral("OPEN-") + code;
    if (rows.isEmpty()) {
        q.prepare(QStringLiteral("INSERT INTO mfg_stock_ledger(transaction_date,material_code,transaction_type,"
                                 "reference_no,qty_in,qty_out,balance_qty,unit_cost,total_value,notes,branch_id) "
                                 "VALUES(?,?,'Opening',?,?,0,?,?,?,'Opening Stock',?)"));
        q.addBindValue(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        q.addBindValue(code);
        q.addBindValue(reference);
        q.addBindValue(qty);
        q.addBindValue(qty);
        q.addBindValue(price);
        // The row is valued at the purchase price: 12 units at 2.5 give a total of 30. Nothing has
        // gone out of an opening row, so its balance equals its quantity in.
        q.addBindValue(qty * price);
        q.addBindValue(branchId);
        return mfgMaterialRun(q, err);
    }
    // The dialog showed the sum of every opening row; what is saved is that one figure, so
    // the oldest row takes it and the others go.
    q.prepare(QStringLiteral("UPDATE mfg_stock_ledger SET qty_in=?,qty_out=0,balance_qty=?,unit_cost=?,total_value=?,"
                             "reference_no=?,notes='Opening Stock' WHERE id=? AND branch_id=?"));
    // The date is not among the updated columns, so the row keeps the day it was first written.
    q.addBindValue(qty);
    q.addBindValue(qty);
    q.addBindValue(price);
    q.addBindValue(qty * price);
    q.addBindValue(reference);
    q.addBindValue(rows.first());
    q.addBindValue(branchId);
    if (!mfgMaterialRun(q, err))
        return false;
    // Starts at 1 because row 0 was just updated: with ids 4, 9 and 15, row 4 holds the new figure
    // and 9 and 15 are deleted. If they stayed, read() would add them to it.
    for (int i = 1; i < rows.size(); ++i) {
        q.prepare(QStringLiteral("DELETE FROM mfg_stock_ledger WHERE id=? AND branch_id=?"));
        q.addBindValue(rows.at(i));
        q.addBindValue(branchId);
        if (!mfgMaterialRun(q, err))
            return false;
    }
    return true;
}

} // namespace

namespace MfgMaterials {

const QStringList& units()
{
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid.
    static const QStringList list{QStringLiteral("KG"),   QStringLiteral("Liter"), QStringLiteral("Piece"),
                                  QStringLiteral("Meter"), QStringLiteral("Gram"),  QStringLiteral("ML"),
                                  QStringLiteral("Box"),   QStringLiteral("Pack")};
    return list;
}

QString unitOf(const QString& stored)
{
    const QString text = stored.trimmed();
    // The listed spelling is returned, not the stored one: " kg " gives "KG", while an unlisted
    // "Dozen" stays "Dozen".
    for (const QString& unit : units()) {
        if (unit.compare(text, Qt::CaseInsensitive) == 0)
            return unit;
    }
    return text.isEmpty() ? QStringLiteral("KG") : text;
}

bool read(int id, int branchId, Material* material)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT code,name,category,base_unit,purchase_price,min_stock,active FROM mfg_raw_materials "
                             "WHERE id=?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return false;
    // Filled here first, so the caller's material is left untouched when the row is not found.
    Material m;
    m.code = q.value(0).toString();
    m.name = q.value(1).toString();
    m.category = q.value(2).toString();
    m.unit = unitOf(q.value(3).toString());
    m.purchasePrice = q.value(4).toDouble();
    m.minStock = q.value(5).toDouble();
    // Whatever is not some spelling of "no", a null flag included, reads as "Yes", in line with
    // the lists, where a null flag counts as active.
    m.active = q.value(6).toString().trimmed().compare(QLatin1String("No"), Qt::CaseInsensitive) == 0
                   ? QStringLiteral("No")
                   : QStringLiteral("Yes");
    // SUM over no rows is NULL, so COALESCE turns a branch without an opening row into 0.
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(qty_in),0) FROM mfg_stock_ledger WHERE transaction_type='Opening' "
                             "AND material_code=? AND branch_id=?"));
    q.addBindValue(m.code);
    q.addBindValue(branchId);
    if (q.exec() && q.next())
        m.openingQty = q.value(0).toDouble();
    *material = m;
    return true;
}

bool save(int id, const Material& material, int* savedId, QString* err)
{
    const bool isNew = id < 1;
    // Comes before the other checks, so without a writable branch nothing is looked up. The branch
    // found here is also the one whose opening stock is set below.
    const int branchId = MfgScope::writeBranch(isNew ? QStringLiteral("create") : QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    const QString name = material.name.trimmed();
    if (name.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Name is required."));
    const QString unit = unitOf(material.unit);
    // Stores exactly "No" or "Yes" whatever the case passed in, because the lists compare the
    // column with 'No' to the letter.
    const QString active = material.active.compare(QLatin1String("No"), Qt::CaseInsensitive) == 0
                               ? QStringLiteral("No")
                               : QStringLiteral("Yes");
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    QString code = material.code.trimmed();
    if (isNew) {
        if (code.isEmpty())
            return DataErrors::fail(err, QStringLiteral("Code is required."));
        q.prepare(QStringLiteral("SELECT 1 FROM mfg_raw_materials WHERE code=?"));
        q.addBindValue(code);
        if (q.exec() && q.next())
            return DataErrors::fail(err, QStringLiteral("The code %1 is already used by another raw material.").arg(code));
    } else {
        // The stored code counts, not what a field holds.
        q.prepare(QStringLiteral("SELECT code FROM mfg_raw_materials WHERE id=?"));
        q.addBindValue(id);
        if (!q.exec() || !q.next())
            return DataErrors::fail(err, QStringLiteral("Raw material not found."));
        // Used below to find the ledger rows. A code changed in the dialog would miss the existing
        // opening rows and write a second one under a code no material has.
        code = q.value(0).toString();
    }
    // Ends the SELECT so that its cursor is not left open when the transaction begins.
    q.finish();

    TransactionGuard tx(db);
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    if (isNew) {
        // The purchase price is bound twice: it is also the starting average_cost of a new
        // material.
        q.prepare(QStringLiteral("INSERT INTO mfg_raw_materials(code,name,category,base_unit,purchase_price,average_cost,"
                                 "min_stock,active,opening_qty) VALUES(?,?,?,?,?,?,?,?,?)"));
        q.addBindValue(code);
        q.addBindValue(name);
        q.addBindValue(material.category.trimmed());
        q.addBindValue(unit);
        q.addBindValue(material.purchasePrice);
        q.addBindValue(material.purchasePrice);
        q.addBindValue(material.minStock);
        q.addBindValue(active);
        q.addBindValue(material.openingQty);
        if (!mfgMaterialRun(q, err))
            return false;
        // Has to be read before q is used for another statement; *savedId gets it after the
        // commit.
        id = q.lastInsertId().toInt();
    } else {
        // Neither code nor average_cost is among the updated columns, so an edit leaves both as
        // they are.
        q.prepare(QStringLiteral("UPDATE mfg_raw_materials SET name=?,category=?,base_unit=?,purchase_price=?,min_stock=?,"
                                 "active=?,opening_qty=? WHERE id=?"));
        q.addBindValue(name);
        q.addBindValue(material.category.trimmed());
        q.addBindValue(unit);
        q.addBindValue(material.purchasePrice);
        q.addBindValue(material.minStock);
        q.addBindValue(active);
        q.addBindValue(material.openingQty);
        q.addBindValue(id);
        if (!mfgMaterialRun(q, err))
            return false;
    }
    // Inside the same transaction as the master row, so a material is never saved without its
    // opening stock. A changed purchase price also revalues this branch's opening row.
    if (!mfgWriteOpening(db, code, material.openingQty, material.purchasePrice, branchId, err))
        return false;
    if (!tx.commit())
        return DataErrors::fail(err, tx.error());
    if (savedId)
        *savedId = id;
    return true;
}

bool remove(int id, QString* err)
{
    // Only this branch's opening rows may go with the material. An opening row of another branch
    // counts as a use below and stops the deletion.
    const int branchId = MfgScope::writeBranch(QStringLiteral("delete"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT code FROM mfg_raw_materials WHERE id=?"));
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return DataErrors::fail(err, QStringLiteral("Raw material not found."));
    // Kept because the ledger, the other tables and the retired numbers are all addressed by code,
    // and the row holding it is about to go.
    const QString code = q.value(0).toString();
    q.finish();

    // Every place a material's code is kept, each found through its own index; the
    // branch's own opening rows are the one use the deletion takes with it.
    q.prepare(QStringLiteral(
        "SELECT EXISTS(SELECT 1 FROM mfg_stock_ledger WHERE material_code=? AND NOT (branch_id=? AND "
        "transaction_type='Opening')) OR EXISTS(SELECT 1 FROM mfg_purchase_items WHERE material_code=?) "
        "OR EXISTS(SELECT 1 FROM mfg_purchase_return_items WHERE material_code=?) "
        "OR EXISTS(SELECT 1 FROM mfg_recipe_items WHERE material_code=?) "
        "OR EXISTS(SELECT 1 FROM mfg_production_materials WHERE material_code=?)"));
    // The first EXISTS takes the code and the branch; the loop then binds the code for the four
    // that follow.
    q.addBindValue(code);
    q.addBindValue(branchId);
    for (int i = 0; i < 4; ++i)
        q.addBindValue(code);
    if (!mfgMaterialRun(q, err))
        return false;
    // A missing result row is treated like a use, so the deletion goes on only after a clear "not
    // used".
    if (!q.next() || q.value(0).toBool())
        return DataErrors::fail(err, QStringLiteral("%1 has stock movements, purchases, returns, recipes or productions "
                                                   "and cannot be deleted. Set Active to No to hide it.")
                                        .arg(code));
    q.finish();

    TransactionGuard tx(db);
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    q.prepare(QStringLiteral("DELETE FROM mfg_stock_ledger WHERE transaction_type='Opening' AND material_code=? "
                             "AND branch_id=?"));
    q.addBindValue(code);
    q.addBindValue(branchId);
    if (!mfgMaterialRun(q, err))
        return false;
    q.prepare(QStringLiteral("DELETE FROM mfg_raw_materials WHERE id=?"));
    q.addBindValue(id);
    if (!mfgMaterialRun(q, err))
        return false;
    // Before the commit, so the deletion and the record of the used code take effect together; if
    // the code cannot be retired, the material stays.
    if (!RecordNumbers::retire(db, code))
        return DataErrors::fail(err, QStringLiteral("The deleted code could not be kept from being drawn again."));
    if (!tx.commit())
        return DataErrors::fail(err, tx.error());
    return true;
}

} // namespace MfgMaterials
