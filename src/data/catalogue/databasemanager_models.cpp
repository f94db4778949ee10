/*
 * Reads and edits the models of a brand, and keeps the stock and prices that an item holds per
 * model. Stock changes by a delta run through applyModelStock: applyModelLines feeds it document
 * lines, and reverseModelMovements feeds it negated movements. setItemModels is the other way in
 * and writes stock as an absolute figure. The document line tables are consulted to refuse the
 * deletion of a used model and to find which model a line was for. The functions that write
 * several rows stop at the first reported error and leave earlier rows written, so undoing them is
 * up to the caller's transaction.
 */
#include "data/databasemanager.h"

#include "data/dataerrors.h"
#include "data/postingreads.h"
#include "data/stock/stockvalue.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Models of a brand and the per-model stock of items. Model stock is one business-wide
// figure per item and model beside the item's own stock; the document postings move it
// inside their own transactions, so nothing here opens one or queues for sync.

namespace {

// Quantities are doubles, so sums leave residues: 0.1 + 0.2 - 0.3 gives about 5.6e-17, not 0.
// Stock this close to zero counts as none when a model is deleted or detached, and a withdrawal
// may overshoot by this much.
constexpr double kModelEpsilon = 0.0001;

using DataErrors::fail;

} // namespace

// The query gives one row per pair of model and item, folded into one record per model. Costs are
// worked out after the read, so that stock values are fetched once for all items together. A
// failed query gives an empty list, the same as a brand without models.
QList<QVariantMap> DatabaseManager::getBrandModels(int brandId)
{
    QList<QVariantMap> rows;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "SELECT bm.id, bm.name, COALESCE(bm.short_code,''), im.item_id, COALESCE(im.stock,0), "
        "COALESCE(i.purchase_price,0) FROM brand_models bm LEFT JOIN item_models im ON im.model_id=bm.id "
        "LEFT JOIN items i ON i.id=im.item_id WHERE bm.brand_id=? "
        "ORDER BY bm.name COLLATE NOCASE, bm.id"));
    q.addBindValue(brandId);
    if (!q.exec())
        return rows;
    // Each model with its products' stock of it; each product's catalogue price.
    QList<QPair<QVariantMap, QList<QPair<int, double>>>> models;
    QHash<int, double> price;
    while (q.next()) {
        const int id = q.value(0).toInt();
        // Comparing with the last model is enough because the ORDER BY ends in bm.id, which keeps
        // a model's rows together even when two models share a name.
        if (models.isEmpty() || models.last().first.value(QStringLiteral("id")).toInt() != id)
            models.append({QVariantMap{{QStringLiteral("id"), q.value(0)},
                                       {QStringLiteral("name"), q.value(1)},
                                       {QStringLiteral("short_code"), q.value(2)}},
                           {}});
        // A null item comes from the LEFT JOIN, for a model that no item carries. The model is
        // already in the list and ends with zero stock, value and products.
        if (q.value(3).isNull())
            continue;
        const int item = q.value(3).toInt();
        models.last().second.append({item, q.value(4).toDouble()});
        // An item may appear under several models of the brand. The hash holds it once, so its
        // unit cost is worked out once and shared by those models.
        price.insert(item, q.value(5).toDouble());
    }
    // A model's stock is part of its product's: worth what the sheet holds the product's
    // stock at in the branch view (its catalogue price while none is held there), whatever
    // the model cost.
    const QHash<int, QHash<int, StockValue::Held>> held = StockValue::byBranch(m_db, price.keys());
    QHash<int, double> unitCost;
    for (auto it = price.cbegin(); it != price.cend(); ++it)
        unitCost.insert(it.key(), StockValue::unitCost(StockValue::inView(held.value(it.key())), it.value()));
    for (auto& [model, stocks] : models) {
        double stock = 0, value = 0;
        QSet<int> products;
        for (const auto& [item, qty] : std::as_const(stocks)) {
            stock += qty;
            // With 3 pieces of an item at 100 and 2 of another at 50, the model gets stock 5,
            // stock_value 400 and products 2.
            value += qty * unitCost.value(item);
            products.insert(item);
        }
        model.insert(QStringLiteral("stock"), stock);
        model.insert(QStringLiteral("stock_value"), value);
        model.insert(QStringLiteral("products"), int(products.size()));
        rows.append(model);
    }
    return rows;
}

// Returns the new row's id, or 0 with the reason in err. Names are compared within the brand
// without regard to letter case, so "X10" and "x10" clash there, while another brand may use the
// same name.
int DatabaseManager::addBrandModel(int brandId, const QString& name, const QString& shortCode, QString* err)
{
    const QString trimmed = name.trimmed();
    if (brandId <= 0 || trimmed.isEmpty()) {
        fail(err, QStringLiteral("Brand and Model name are required."));
        return 0;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM brand_models WHERE brand_id=? AND LOWER(name)=LOWER(?) LIMIT 1"));
    q.addBindValue(brandId);
    q.addBindValue(trimmed);
    if (q.exec() && q.next()) {
        fail(err, QStringLiteral("This model already exists for the brand."));
        return 0;
    }
    q.prepare(QStringLiteral("INSERT INTO brand_models (brand_id, name, short_code) VALUES (?, ?, ?)"));
    q.addBindValue(brandId);
    q.addBindValue(trimmed);
    q.addBindValue(shortCode.trimmed());
    if (!q.exec()) {
        fail(err, q.lastError().text());
        return 0;
    }
    return q.lastInsertId().toInt();
}

// The brand is not passed in: the duplicate check finds it through the model's own row. After the
// rename, the new name is copied to the sale and purchase lines.
bool DatabaseManager::updateBrandModel(int id, const QString& name, const QString& shortCode, QString* err)
{
    const QString trimmed = name.trimmed();
    if (id <= 0 || trimmed.isEmpty())
        return fail(err, QStringLiteral("Model name is required."));
    QSqlQuery q(m_db);
    // The id is bound twice, first to find the brand and then to leave the model itself out.
    // Without the second, changing just the letter case of a name would be refused as a duplicate.
    q.prepare(QStringLiteral("SELECT 1 FROM brand_models WHERE brand_id=(SELECT brand_id FROM brand_models "
                             "WHERE id=?) AND id<>? AND LOWER(name)=LOWER(?) LIMIT 1"));
    q.addBindValue(id);
    q.addBindValue(id);
    q.addBindValue(trimmed);
    if (q.exec() && q.next())
        return fail(err, QStringLiteral("This model already exists for the brand."));
    q.prepare(QStringLiteral("UPDATE brand_models SET name=?, short_code=? WHERE id=?"));
    q.addBindValue(trimmed);
    q.addBindValue(shortCode.trimmed());
    q.addBindValue(id);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // These lines hold their own copy of the model name, which would otherwise go on showing the
    // old one. Table names cannot be bound as values, so they come from this literal list.
    for (const char* table : {"sale_lines", "purchase_lines"}) {
        q.prepare(QStringLiteral("UPDATE %1 SET model_name=? WHERE model_id=?").arg(QLatin1String(table)));
        q.addBindValue(trimmed);
        q.addBindValue(id);
        q.exec();
    }
    return true;
}

// Two checks come before the deletion: the model must have no stock in any item, and no sale or
// purchase line may refer to it. Their order decides which message the user sees when both apply.
bool DatabaseManager::deleteBrandModel(int id, QString* err)
{
    QSqlQuery q(m_db);
    // ABS is taken per row so that opposite stocks cannot cancel out: +5 in one item and -5 in
    // another sum to 0, but count as 10 here and block the deletion.
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(ABS(stock)),0) FROM item_models WHERE model_id=?"));
    q.addBindValue(id);
    if (q.exec() && q.next() && q.value(0).toDouble() > kModelEpsilon)
        return fail(err, QStringLiteral("This model still has stock. Adjust its stock to zero first."));
    q.prepare(QStringLiteral("SELECT (SELECT COUNT(*) FROM sale_lines WHERE model_id=?) + "
                             "(SELECT COUNT(*) FROM purchase_lines WHERE model_id=?)"));
    q.addBindValue(id);
    q.addBindValue(id);
    if (q.exec() && q.next() && q.value(0).toInt() > 0)
        return fail(err, QStringLiteral("This model is used in purchases/sales and cannot be deleted."));
    // The item rows go before the model itself, so that none is left pointing at a deleted model.
    // Past the first check, what they hold adds up to no more than kModelEpsilon.
    q.prepare(QStringLiteral("DELETE FROM item_models WHERE model_id=?"));
    q.addBindValue(id);
    q.exec();
    q.prepare(QStringLiteral("DELETE FROM brand_models WHERE id=?"));
    q.addBindValue(id);
    if (!q.exec())
        return fail(err, q.lastError().text());
    return true;
}

// Item rows whose model no longer exists fall out through the inner join. Null stock and prices
// come back as 0. The keys are the ones setItemModels reads, so these records can be edited and
// passed back to it.
QList<QVariantMap> DatabaseManager::getItemModels(int itemId)
{
    QList<QVariantMap> rows;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "SELECT im.model_id, bm.name, COALESCE(bm.short_code,''), im.stock, im.purchase_price, im.sale_price, "
        "im.wholesale_price, bm.brand_id FROM item_models im JOIN brand_models bm ON bm.id=im.model_id "
        "WHERE im.item_id=? ORDER BY bm.name COLLATE NOCASE"));
    q.addBindValue(itemId);
    if (!q.exec())
        return rows;
    while (q.next()) {
        rows.append(QVariantMap{{QStringLiteral("model_id"), q.value(0)},
                                {QStringLiteral("name"), q.value(1)},
                                {QStringLiteral("short_code"), q.value(2)},
                                {QStringLiteral("stock"), q.value(3).toDouble()},
                                {QStringLiteral("purchase_price"), q.value(4).toDouble()},
                                {QStringLiteral("sale_price"), q.value(5).toDouble()},
                                {QStringLiteral("wholesale_price"), q.value(6).toDouble()},
                                {QStringLiteral("brand_id"), q.value(7)}});
    }
    return rows;
}

// An attached model counts even when its stock is zero.
bool DatabaseManager::itemHasModels(int itemId)
{
    if (itemId <= 0)
        return false;
    PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("SELECT 1 FROM item_models WHERE item_id=? LIMIT 1"));
    q.addBindValue(itemId);
    const bool found = q.exec() && q.next();
    // The statement is held by reference and outlives this call, so its result set is ended here.
    // A local QSqlQuery would do that when destroyed.
    q.finish();
    return found;
}

// Makes the given rows the item's models in three steps: attach the new ones, write the prices,
// detach those left out. With withStock the given stock replaces the stored figure, it is not
// added to it; without it, stored stock is left alone.
bool DatabaseManager::setItemModels(int itemId, const QList<QVariantMap>& rows, bool withStock, QString* err)
{
    if (itemId < 1)
        return fail(err, QStringLiteral("Invalid product."));
    QSet<int> kept;
    QSqlQuery attach(m_db);
    // A model that is already attached is ignored here and keeps its stock. A new one starts at 0,
    // so that the update below finds a row in both cases.
    attach.prepare(QStringLiteral("INSERT OR IGNORE INTO item_models (item_id, model_id, stock) VALUES (?, ?, 0)"));
    QSqlQuery update(m_db);
    // Both statements are prepared once and bound again for each row. Binding is by position, so
    // the loop must add the values in this order, with stock first when it is included.
    update.prepare(withStock
                       ? QStringLiteral("UPDATE item_models SET stock=?, purchase_price=?, sale_price=?, "
                                        "wholesale_price=? WHERE item_id=? AND model_id=?")
                       : QStringLiteral("UPDATE item_models SET purchase_price=?, sale_price=?, wholesale_price=? "
                                        "WHERE item_id=? AND model_id=?"));
    for (const QVariantMap& row : rows) {
        const int modelId = row.value(QStringLiteral("model_id")).toInt();
        if (modelId <= 0)
            continue;
        kept.insert(modelId);
        attach.addBindValue(itemId);
        attach.addBindValue(modelId);
        attach.exec();
        if (withStock)
            update.addBindValue(row.value(QStringLiteral("stock")).toDouble());
        update.addBindValue(row.value(QStringLiteral("purchase_price")).toDouble());
        update.addBindValue(row.value(QStringLiteral("sale_price")).toDouble());
        update.addBindValue(row.value(QStringLiteral("wholesale_price")).toDouble());
        update.addBindValue(itemId);
        update.addBindValue(modelId);
        if (!update.exec())
            return fail(err, update.lastError().text());
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT model_id, COALESCE(stock,0) FROM item_models WHERE item_id=?"));
    q.addBindValue(itemId);
    // The ids are collected first, because the same query object then runs the deletes and the
    // table should not change while it is being read.
    QList<int> dropped;
    if (q.exec()) {
        while (q.next()) {
            // A model left out of the rows is detached only when it has no stock. One that still
            // holds 2 pieces stays attached, so its stock is not lost. An empty list of rows
            // therefore detaches just the models without stock.
            if (!kept.contains(q.value(0).toInt()) && std::fabs(q.value(1).toDouble()) < kModelEpsilon)
                dropped.append(q.value(0).toInt());
        }
    }
    q.prepare(QStringLiteral("DELETE FROM item_models WHERE item_id=? AND model_id=?"));
    for (int modelId : std::as_const(dropped)) {
        q.addBindValue(itemId);
        q.addBindValue(modelId);
        q.exec();
    }
    return true;
}

// Adds delta, which may be negative, to the model's stock. unitCost matters only when stock comes
// in, and a movementId above 0 ties that movement to the model. A missing item or model is a
// success with nothing done, so lines without a model can pass through.
bool DatabaseManager::applyModelStock(int itemId, int modelId, double delta, double unitCost, int movementId,
                                      QString* err)
{
    if (itemId <= 0 || modelId <= 0)
        return true;
    QSqlQuery q(m_db);
    // Attaches the model on its first movement, so that the read and the update below have a row
    // to work on.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO item_models (item_id, model_id, stock) VALUES (?, ?, 0)"));
    q.addBindValue(itemId);
    q.addBindValue(modelId);
    q.exec();
    // The join to brand_models is what turns an unknown model id into "Model not found", and it
    // supplies the name for the stock message.
    q.prepare(QStringLiteral("SELECT COALESCE(im.stock,0), COALESCE(im.purchase_price,0), bm.name "
                             "FROM item_models im JOIN brand_models bm ON bm.id=im.model_id "
                             "WHERE im.item_id=? AND im.model_id=?"));
    q.addBindValue(itemId);
    q.addBindValue(modelId);
    if (!q.exec() || !q.next())
        return fail(err, QStringLiteral("Model not found."));
    const double stock = q.value(0).toDouble();
    const double price = q.value(1).toDouble();
    const QString name = q.value(2).toString();
    // Only withdrawals are checked, so goods can come in while stock is below zero. With 3 in
    // stock, a delta of -3 passes and -3.5 is refused.
    if (delta < 0 && stock + delta < -kModelEpsilon)
        return fail(err, QStringLiteral("Insufficient stock for model %1 (available %2).")
                             .arg(name, QString::number(stock, 'f', 2)));
    double newPrice = price;
    // Weighted average cost: 10 in stock at 50 plus 5 received at 80 give (5*80 + 10*50) / 15 =
    // 60. Negative stock counts as zero, so the price then becomes the incoming cost. Without a
    // cost the old price stays. The divisor is above zero because delta is.
    if (delta > 0 && unitCost > 0) {
        const double base = std::max(0.0, stock);
        newPrice = (delta * unitCost + base * price) / (base + delta);
    }
    q.prepare(QStringLiteral("UPDATE item_models SET stock=COALESCE(stock,0)+?, purchase_price=? "
                             "WHERE item_id=? AND model_id=?"));
    q.addBindValue(delta);
    q.addBindValue(newPrice);
    q.addBindValue(itemId);
    q.addBindValue(modelId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // reverseModelMovements reads the model from this column, so a movement left without it would
    // not be reversed.
    if (movementId > 0) {
        q.prepare(QStringLiteral("UPDATE stock_movements SET model_id=? WHERE id=?"));
        q.addBindValue(modelId);
        q.addBindValue(movementId);
        q.exec();
    }
    return true;
}

// Undoes the model side of the movements whose note matches a LIKE pattern, in which % and _ are
// wildcards. The movement rows stay as they are, so a second call finds and reverses them again
// while they exist. Cost is passed as 0, so stock goes back but the average price does not.
bool DatabaseManager::reverseModelMovements(const QString& notePattern, QString* err)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT item_id, model_id, qty FROM stock_movements WHERE note LIKE ? "
                             "AND COALESCE(model_id,0)>0"));
    q.addBindValue(notePattern);
    if (!q.exec())
        return fail(err, q.lastError().text());
    struct Move
    {
        int item;
        int model;
        double qty;
    };
    // Read in full before stock is touched, so the cursor is done with when the writes begin.
    QList<Move> moves;
    while (q.next())
        moves.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDouble()});
    for (const Move& m : std::as_const(moves)) {
        // A movement of +5 is undone with -5, which fails when fewer than 5 of the model are left.
        // A movement of -2 gives 2 back.
        if (!applyModelStock(m.item, m.model, -m.qty, 0, 0, err))
            return false;
    }
    return true;
}

// The caller's sign sets the direction: 1 brings the lines' quantities in, -1 takes them out.
// Lines without a model are skipped, and no cost is passed, so model prices do not change.
bool DatabaseManager::applyModelLines(const QList<QVariantMap>& lines, double sign, QString* err)
{
    for (const QVariantMap& line : lines) {
        const int modelId = line.value(QStringLiteral("model_id")).toInt();
        if (modelId <= 0)
            continue;
        // Bonus pieces move stock as well: qty 10 with bonus_qty 2 and sign -1 takes out 12. A
        // negative bonus counts as none.
        const double qty = line.value(QStringLiteral("qty")).toDouble()
                         + std::max(0.0, line.value(QStringLiteral("bonus_qty")).toDouble());
        if (!applyModelStock(line.value(QStringLiteral("item_id")).toInt(), modelId, sign * qty, 0, 0, err))
            return false;
    }
    return true;
}

bool DatabaseManager::documentHasModels(const QString& table, const QString& idCol, const QString& id)
{
    // Only the line tables that carry models, with their document columns.
    static const QList<QPair<QString, QString>> allowed = {
        {QStringLiteral("sale_lines"), QStringLiteral("sale_id")},
        {QStringLiteral("purchase_lines"), QStringLiteral("purchase_id")},
        {QStringLiteral("stock_adjustment_lines"), QStringLiteral("adjustment_id")},
        {QStringLiteral("sale_return_items"), QStringLiteral("return_invoice")},
        {QStringLiteral("purchase_return_items"), QStringLiteral("return_invoice")},
    };
    // Both names are put into the SQL as text, so they must match as a pair: sale_lines with
    // purchase_id is refused although each name is in the list.
    if (!allowed.contains({table, idCol}))
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2=? AND COALESCE(model_id,0)>0 LIMIT 1").arg(table, idCol));
    q.addBindValue(id);
    return q.exec() && q.next();
}

namespace {

// Gives the model only when the item's lines in the document agree on one. Lines with models 7 and
// 7 give 7, and so do 7 and no model, while 7 and 9 give 0 because the choice would be a guess. A
// failed query also gives 0.
int singleLineModel(const QSqlDatabase& db, const QString& table, const QString& idCol, const QString& docId,
                    int itemId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT DISTINCT model_id FROM %1 WHERE %2=? AND item_id=? AND COALESCE(model_id,0)<>0")
                  .arg(table, idCol));
    q.addBindValue(docId);
    q.addBindValue(itemId);
    if (!q.exec())
        return 0;
    QList<int> models;
    while (q.next())
        models.append(q.value(0).toInt());
    return models.size() == 1 ? models.first() : 0;
}

} // namespace

// A result of 0 covers both no model and several, so it must not be taken to mean that the item
// was sold without one.
int DatabaseManager::resolveSaleLineModel(const QString& saleId, int itemId)
{
    return singleLineModel(m_db, QStringLiteral("sale_lines"), QStringLiteral("sale_id"), saleId, itemId);
}

int DatabaseManager::resolvePurchaseLineModel(const QString& purchaseId, int itemId)
{
    return singleLineModel(m_db, QStringLiteral("purchase_lines"), QStringLiteral("purchase_id"), purchaseId,
                           itemId);
}
