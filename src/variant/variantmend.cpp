/*
 * Folds products that were made of a variant's SKU back into that variant. mendShadowProducts
 * first rules out databases it does not apply to or has already handled, then reads the full list
 * of such products and opens a savepoint. Inside it, foldShadow moves the lines, movements and
 * stock of one product at a time, sending its statements through mendExec. A false from any fold
 * travels back up and undoes the folds before it. The warehouse switch and the done mark are
 * written under the same savepoint, so they stand or fall with the moved rows.
 */
#include "variant/variantmend.h"

#include "variant/variantschema.h"

#include <QHash>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace Variant {

namespace {

// One product to fold and where it goes. The list is filled by brace initialisation straight from
// the SELECT's columns, so the field order here and the column order there must stay the same.
struct Shadow
{
    int product = 0; // the product made of a variant's SKU
    int variant = 0;
    int owner = 0;   // the variant's own product
    QString size;
    QString color;
};

// The document line tables, whose lines name their product and variant.
const char* const kShadowLineTables[] = {"sale_lines",         "purchase_lines",       "quotation_lines",
                                         "sale_order_lines",   "purchase_order_lines", "sale_return_items",
                                         "purchase_return_items", "stock_adjustment_lines", "stock_transfer_lines"};
// Further rows that name a product by id and go with it.
const char* const kShadowItemTables[] = {"item_serials", "item_batches", "item_batch_sales"};

// Runs one statement with its values bound by position: binds must follow the order of the
// question marks. The query object is reused from call to call, so a caller has to read out a
// SELECT's rows before the next call replaces them.
bool mendExec(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* err)
{
    if (!q.prepare(sql)) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (q.exec())
        return true;
    if (err)
        *err = q.lastError().text();
    return false;
}

// Moves everything of one product to s.variant and s.owner, then deletes the product. It returns
// at the first failure with the earlier steps already written, and relies on the caller's
// savepoint to take them back.
bool foldShadow(QSqlDatabase db, const Shadow& s, bool warehouses, QString* err)
{
    QSqlQuery q(db);
    for (const char* table : kShadowLineTables) {
        const QString t = QLatin1String(table);
        // A line table that is absent or has no variant_id is passed over rather than failing the
        // fold.
        if (!tableExists(db, t) || !columnExists(db, t, QStringLiteral("variant_id")))
            continue;
        const bool named = columnExists(db, t, QStringLiteral("variant_size"));
        // Text already on a line is kept and only a NULL or empty one is filled in. For a variant
        // L / Red, a line holding size 'XL' and no colour keeps 'XL' and receives 'Red'.
        const QString sql = named
            ? QStringLiteral("UPDATE %1 SET item_id=?, variant_id=?, "
                             "variant_size=CASE WHEN COALESCE(variant_size,'')='' THEN ? ELSE variant_size END, "
                             "variant_color=CASE WHEN COALESCE(variant_color,'')='' THEN ? ELSE variant_color END "
                             "WHERE item_id=?")
                  .arg(t)
            : QStringLiteral("UPDATE %1 SET item_id=?, variant_id=? WHERE item_id=?").arg(t);
        // The product's id comes last because the WHERE clause is the final question mark; the two
        // name values are present only when the longer statement is used.
        const QVariantList binds = named ? QVariantList{s.owner, s.variant, s.size, s.color, s.product}
                                         : QVariantList{s.owner, s.variant, s.product};
        if (!mendExec(q, sql, binds, err))
            return false;
    }
    if (!mendExec(q, QStringLiteral("UPDATE stock_movements SET item_id=?, variant_id=? WHERE item_id=?"),
                  {s.owner, s.variant, s.product}, err))
        return false;
    // These rows carry only the product's id over; the variant is not written to them.
    for (const char* table : kShadowItemTables) {
        const QString t = QLatin1String(table);
        if (tableExists(db, t) && columnExists(db, t, QStringLiteral("item_id"))
            && !mendExec(q, QStringLiteral("UPDATE %1 SET item_id=? WHERE item_id=?").arg(t), {s.owner, s.product}, err))
            return false;
    }

    // The product's stock, branch by branch (and bin by bin while warehouses are kept),
    // becomes the variant's and is added to its own product's.
    QHash<int, double> branchQty;
    // The quantities are copied into memory here because the rows themselves are deleted at the
    // end of the fold.
    if (!mendExec(q, QStringLiteral("SELECT branch_id, COALESCE(qty,0) FROM item_branch_stock WHERE item_id=?"),
                  {s.product}, err))
        return false;
    while (q.next())
        branchQty[q.value(0).toInt()] += q.value(1).toDouble();
    struct Bin
    {
        int warehouse;
        int branch;
        double qty;
    };
    QList<Bin> bins;
    // With warehouses off the list stays empty, and the whole of each branch's quantity goes to
    // the variant's warehouse 0 row further down.
    if (warehouses) {
        // The branch comes from the warehouse record. A bin whose warehouse no longer exists drops
        // out of the join, so its quantity is not subtracted below and remains in the branch's
        // unbinned part.
        if (!mendExec(q,
                      QStringLiteral("SELECT ws.warehouse_id, w.branch_id, COALESCE(ws.qty,0) FROM item_warehouse_stock ws "
                                     "JOIN warehouses w ON w.id=ws.warehouse_id WHERE ws.item_id=?"),
                      {s.product}, err))
            return false;
        while (q.next())
            bins.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDouble()});
    }
    // Adds to a row that already exists instead of replacing it: a variant holding 3 that receives
    // 2 ends at 5. The conflict clause needs a unique key over exactly these three columns.
    const QString addVariant = QStringLiteral(
        "INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity) VALUES (?,?,?,?) "
        "ON CONFLICT(variant_id, branch_id, warehouse_id) DO UPDATE SET quantity=quantity+excluded.quantity, "
        "updated_at=datetime('now','localtime')");
    // Starts as the full branch quantity and loses each bin's share. A branch with 10, and bins of
    // 4 and 3, leaves 3 that lie in no bin.
    QHash<int, double> unbinned = branchQty;
    for (const Bin& bin : std::as_const(bins)) {
        if (qAbs(bin.qty) <= 1e-9)
            continue;
        unbinned[bin.branch] -= bin.qty;
        // The same amount goes to the variant's bin and to its own product's bin, which keeps the
        // product's figure equal to the sum of its variants.
        if (!mendExec(q, addVariant, {s.variant, bin.branch, bin.warehouse, bin.qty}, err)
            || !mendExec(q,
                         QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty, updated_at) "
                                        "VALUES (?,?,?,?,datetime('now','localtime')) ON CONFLICT(item_id, warehouse_id) "
                                        "DO UPDATE SET qty=qty+excluded.qty, updated_at=excluded.updated_at"),
                         {s.owner, bin.warehouse, bin.branch, bin.qty}, err))
            return false;
    }
    // The owning product's branch row rises by the whole quantity, while the variant gets only the
    // rest here, its bins having been written above. With 10 in the branch and 7 in bins, the
    // product gains 10 and the variant 7 + 3.
    for (auto it = branchQty.cbegin(); it != branchQty.cend(); ++it) {
        const double rest = unbinned.value(it.key());
        if (qAbs(it.value()) > 1e-9
            && !mendExec(q,
                         QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty, updated_at) VALUES "
                                        "(?,?,?,datetime('now','localtime')) ON CONFLICT(item_id, branch_id) DO UPDATE "
                                        "SET qty=qty+excluded.qty, updated_at=excluded.updated_at"),
                         {s.owner, it.key(), it.value()}, err))
            return false;
        // The rest is negative when the bins hold more than the branch row: 10 against bins of 12
        // writes -2 to warehouse 0, and the variant's total still comes to 10.
        if (qAbs(rest) > 1e-9 && !mendExec(q, addVariant, {s.variant, it.key(), 0, rest}, err))
            return false;
        // The branch holds the product now, if it did not already.
        if (!mendExec(q, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?,?)"),
                      {s.owner, it.key()}, err))
            return false;
    }

    // The stock was read and added elsewhere before this point. The product's own row goes last,
    // after the rows that refer to it.
    for (const char* sql : {"DELETE FROM item_warehouse_stock WHERE item_id=?", "DELETE FROM item_branch_stock WHERE item_id=?",
                            "DELETE FROM item_branches WHERE item_id=?", "DELETE FROM items WHERE id=?"}) {
        const QString text = QLatin1String(sql);
        // The caller does not require item_warehouse_stock, so a database may be without it and
        // its DELETE would then fail the fold.
        if (text.contains(QLatin1String("item_warehouse_stock")) && !tableExists(db, QStringLiteral("item_warehouse_stock")))
            continue;
        if (!mendExec(q, text, {s.product}, err))
            return false;
    }
    return true;
}

} // namespace

// True also covers having nothing to do. When the database is closed, or a needed table or column
// is absent, the done mark is not written, so a later open tries again.
bool mendShadowProducts(QSqlDatabase db, int* mended, QString* err)
{
    if (mended)
        *mended = 0;
    if (!db.isOpen())
        return true;
    for (const char* table : {"items", "item_variants", "item_variant_stock", "item_branch_stock", "stock_movements"}) {
        if (!tableExists(db, QLatin1String(table)))
            return true;
    }
    // The upserts in foldShadow name branch_id, a column the table does not have when ensureSchema
    // first creates it; the branch migration has to run before this.
    if (!columnExists(db, QStringLiteral("item_variant_stock"), QStringLiteral("branch_id")))
        return true;
    // Once per file: this version makes no such product any more (a pulled line, movement or
    // product record that names a variant's SKU is that variant's).
    {
        QSqlQuery done(db);
        // A lookup that fails counts as not done and the work goes on. The surrounding block ends
        // the query before anything is written.
        if (done.exec(QStringLiteral("SELECT 1 FROM settings WHERE key='variant_shadow_products_mended_v1'")) && done.next())
            return true;
    }
    const auto markDone = [&db] {
        QSqlQuery mark(db);
        return mark.exec(QStringLiteral(
            "INSERT OR REPLACE INTO settings(key, value) VALUES('variant_shadow_products_mended_v1', '1')"));
    };

    QList<Shadow> shadows;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // A match is a product with the variant's SKU in any letter case that is not the variant's
        // own product. It must have neither the variant flag nor variants of its own, and the
        // variant's product must still exist, since it receives the stock.
        if (!q.exec(QStringLiteral(
                "SELECT i.id, v.id, v.item_id, COALESCE(v.size,''), COALESCE(v.color,'') FROM item_variants v "
                "JOIN items i ON i.sku = v.sku COLLATE NOCASE WHERE i.id <> v.item_id AND COALESCE(i.has_variants,0)=0 "
                "AND NOT EXISTS (SELECT 1 FROM item_variants o WHERE o.item_id = i.id) "
                "AND EXISTS (SELECT 1 FROM items p WHERE p.id = v.item_id) ORDER BY i.id"))) {
            if (err)
                *err = q.lastError().text();
            return false;
        }
        // All rows are read before the first fold, because the folds delete from items, the table
        // this SELECT walks.
        while (q.next())
            shadows.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toString(),
                            q.value(4).toString()});
    }
    // The mark is written even when nothing matched, so later opens stop at the settings lookup
    // and do not repeat the join.
    if (shadows.isEmpty())
        return markDone();

    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SAVEPOINT variant_shadow_mend"))) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    // ROLLBACK TO undoes the changes but leaves the savepoint open, hence the RELEASE after it.
    // Both run on q and replace its last error, so the message must be copied to err before undo
    // is called.
    const auto undo = [&q] {
        q.exec(QStringLiteral("ROLLBACK TO variant_shadow_mend"));
        q.exec(QStringLiteral("RELEASE variant_shadow_mend"));
        return false;
    };
    // The bins are written as they are, so their triggers must not carry them into branch
    // stock a second time: the switch reads off while the rows move, as when warehouses are
    // first seeded, and reads as it was before the release.
    bool warehouses = false;
    if (q.exec(QStringLiteral("SELECT value FROM settings WHERE key='warehouse_enabled'")) && q.next())
        warehouses = q.value(0).toString() == QLatin1String("1");
    // Ends the SELECT so that no read stays open on this query while the rows are moved.
    q.finish();
    if (warehouses && !q.exec(QStringLiteral("UPDATE settings SET value='0' WHERE key='warehouse_enabled'"))) {
        if (err)
            *err = q.lastError().text();
        return undo();
    }
    for (const Shadow& s : std::as_const(shadows)) {
        if (!foldShadow(db, s, warehouses, err))
            return undo();
    }
    // The switch must be back on before the release, or the stored setting would be left off for
    // good.
    if (warehouses && !q.exec(QStringLiteral("UPDATE settings SET value='1' WHERE key='warehouse_enabled'"))) {
        if (err)
            *err = q.lastError().text();
        return undo();
    }
    // Written under the savepoint: the mark cannot be kept without the folds, nor the folds
    // without the mark.
    if (!markDone()) {
        if (err)
            *err = q.lastError().text();
        return undo();
    }
    // When no outer transaction is open, releasing the savepoint is the commit and can fail like
    // one.
    if (!q.exec(QStringLiteral("RELEASE variant_shadow_mend"))) {
        if (err)
            *err = q.lastError().text();
        return undo();
    }
    // Set only after the release, so a run that was undone still reports 0.
    if (mended)
        *mended = int(shadows.size());
    return true;
}

} // namespace Variant
