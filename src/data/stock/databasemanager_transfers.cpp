/*
 * Posts transfers between warehouses, reads them back within the branches the user may see, and
 * fills in source movements that older rows lack. Posting writes the header, then for each line
 * the two stock changes, the serials' warehouse, the line row and the movements, all under one
 * transaction. The reading methods share one join and one scope condition, so a list, a single
 * transfer and its lines obey the same visibility rule. The movement note is shared state too:
 * posting writes it and the repair parses the source warehouse out of it.
 */
#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/documents/documentday.h"
#include "data/stock/stocksql.h"
#include "data/stock/stockshortage.h"
#include "data/stock/variantstockhooks.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Stock transfers between two warehouses of the current branch, posted complete in one
// transaction. Branch stock does not change: the two bin writes cancel in it. Each line
// records both legs as "TRANSFER" movements, out of the source and into the destination,
// so the movements of a warehouse add up to what it holds and those of the branch to the
// branch's stock; cost replays leave such movements out. A size and colour line moves its
// variant's stock through the variant module, which writes both legs itself.

using namespace StockSql;

namespace {

// The aliases t, fw and tw are relied on by transferScopeSql and by the filters below. The left
// joins keep a transfer in the results even when one of its warehouses has no row.
const QString kTransferFrom = QStringLiteral(
    "stock_transfers t LEFT JOIN warehouses fw ON fw.id=t.from_warehouse_id "
    "LEFT JOIN warehouses tw ON tw.id=t.to_warehouse_id");
const QString kTransferColumns =
    QStringLiteral("t.*, fw.name AS from_name, tw.name AS to_name FROM ") + kTransferFrom;

// The source's refusal in words the user can act on: the product, the warehouse and what
// it holds against what the line moves. A refusal of another kind is passed on as it came.
QString transferShortage(QSqlDatabase db, const QString& stockErr, int itemId, int variantId, int warehouseId,
                         const QString& lineName, double qty)
{
    // Only the two shortage texts, or no text at all, are reworded below.
    if (!stockErr.isEmpty() && stockErr != QLatin1String("Insufficient stock.")
        && stockErr != QLatin1String("Insufficient variant stock."))
        return stockErr;
    QSqlQuery q(db);
    // The name on the line wins; the item's own name fills in only when the line has none. The
    // unit comes from the item in either case.
    QString product = lineName.trimmed();
    QString unit;
    q.prepare(QStringLiteral("SELECT i.name, COALESCE(u.short_name,'') FROM items i "
                             "LEFT JOIN units u ON u.id=i.unit_id WHERE i.id=?"));
    q.addBindValue(itemId);
    if (q.exec() && q.next()) {
        if (product.isEmpty())
            product = q.value(0).toString();
        unit = q.value(1).toString();
    }
    QString store;
    q.prepare(QStringLiteral("SELECT name FROM warehouses WHERE id=?"));
    q.addBindValue(warehouseId);
    if (q.exec() && q.next())
        store = q.value(0).toString();
    // A product or variant with no row in the warehouse reads as 0 held, so the message still has
    // a figure. A variant is counted by its own stock, not by the item's total.
    double held = 0;
    if (variantId > 0)
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(quantity),0) FROM item_variant_stock WHERE variant_id=? "
                                 "AND warehouse_id=?"));
    else
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_warehouse_stock WHERE item_id=? "
                                 "AND warehouse_id=?"));
    q.addBindValue(variantId > 0 ? variantId : itemId);
    q.addBindValue(warehouseId);
    if (q.exec() && q.next())
        held = q.value(0).toDouble();
    return StockShortage::refusal(product, store, held, qty, unit);
}

} // namespace

// A transfer is visible where one of its ends lies: a warehouse of, or a branch id
// naming, a branch the user may read. Both warehouse and branch-to-branch transfers keep
// their ends in these columns.
QString DatabaseManager::transferScopeSql(QVariantList* binds) const
{
    // The result starts with " AND", so it must follow a WHERE, and its four values are appended
    // to binds. Call it at the point where its text joins the statement, or the positional values
    // shift. An admin in All Branches mode gets no condition and no values; a caller without a
    // readable branch gets a condition that matches nothing.
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return ctx.isAdminLike() ? QString() : QStringLiteral(" AND 0=1");
    const int branch = currentBranchId();
    if (branch <= 0 || !ctx.canAccessBranch(branch))
        return QStringLiteral(" AND 0=1");
    *binds << branch << branch << branch << branch;
    return QStringLiteral(" AND (fw.branch_id=? OR tw.branch_id=? OR COALESCE(t.from_branch_id,0)=? "
                          "OR COALESCE(t.to_branch_id,0)=?)");
}

// Returns the transfer number, or an empty string with the reason in err. Any refusal inside the
// loop returns before the commit, so a bad third line also undoes the first two.
QString DatabaseManager::createStockTransfer(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    if (!isWarehouseEnabled()) {
        fail(err, QStringLiteral("Warehouse Management is disabled."));
        return {};
    }
    const int from = header.value(QStringLiteral("from_warehouse_id")).toInt();
    const int to = header.value(QStringLiteral("to_warehouse_id")).toInt();
    if (from < 1 || to < 1 || from == to) {
        fail(err, QStringLiteral("Select different source and destination warehouses."));
        return {};
    }
    if (lines.isEmpty()) {
        fail(err, QStringLiteral("Add at least one product."));
        return {};
    }

    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        fail(err, QStringLiteral("Transaction failed."));
        return {};
    }
    // A number given by the caller is used as it is, trimmed. One is generated only when it is
    // blank, and if that yields nothing either, the number series is reported as full.
    QString number = header.value(QStringLiteral("transfer_no")).toString().trimmed();
    if (number.isEmpty())
        number = generateTransferNo();
    if (number.isEmpty()) {
        fail(err, numberSeriesFullMessage());
        return {};
    }
    QString date = header.value(QStringLiteral("transfer_date")).toString();
    if (date.isEmpty())
        date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("INSERT INTO stock_transfers(transfer_no,from_warehouse_id,to_warehouse_id,transfer_date,"
                            "notes,status,created_by) VALUES(?,?,?,?,?,'Completed',?)"),
             {number, from, to, date, header.value(QStringLiteral("notes")).toString(),
              header.contains(QStringLiteral("created_by")) ? header.value(QStringLiteral("created_by")).toString()
                                                            : QStringLiteral("Admin")})) {
        fail(err, errorText(q, QStringLiteral("Could not save the transfer.")));
        return {};
    }
    // Read before q is used again for the lines, which need it as their transfer_id.
    const int transferId = q.lastInsertId().toInt();
    const int branch = currentBranchId();
    // The goods move between the warehouses on the transfer's day.
    const DocumentDay::Scope transferDay(date);
    // addMissingTransferLegs parses this exact form and matches the two legs of a transfer by
    // equal notes, so a change of wording here must be made in its pattern too. Number T-7 from
    // warehouse 2 to 5 gives "Transfer T-7: WH2 → WH5".
    const QString note = QStringLiteral("Transfer %1: WH%2 \u2192 WH%3").arg(number).arg(from).arg(to);

    for (const QVariantMap& line : lines) {
        bool qtyOk = false;
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double qty = line.value(QStringLiteral("qty")).toDouble(&qtyOk);
        // qtyOk tells text that is not a number from a real 0; both are refused. The finite check
        // is still needed, since infinity and NaN both pass qty <= 0.
        if (itemId < 1 || !qtyOk || !std::isfinite(qty) || qty <= 0) {
            fail(err, QStringLiteral("Invalid product or quantity in transfer line."));
            return {};
        }
        const int variantId = qMax(0, line.value(QStringLiteral("variant_id")).toInt());
        // An item whose stock is kept by variant cannot move as a whole: without a variant on the
        // line there is no telling which size and colour leaves.
        if (variantId < 1 && VariantStockHooks::keptByVariant(m_db, itemId)) {
            fail(err, VariantStockHooks::refusalFor(line.value(QStringLiteral("item_name")).toString()));
            return {};
        }
        QString stockErr;
        if (variantId > 0) {
            // The source is reduced first, so a shortage is found before the destination receives
            // anything. Its error goes to stockErr to be reworded with product, warehouse and
            // quantities; the destination's error goes to err unchanged.
            if (!adjustSaleVariantStock(variantId, -qty, from, note, 0.0, &stockErr, QStringLiteral("TRANSFER"))) {
                fail(err, transferShortage(m_db, stockErr, itemId, variantId, from,
                                           line.value(QStringLiteral("item_name")).toString(), qty));
                return {};
            }
            if (!adjustSaleVariantStock(variantId, qty, to, note, 0.0, err, QStringLiteral("TRANSFER")))
                return {};
        } else {
            // The plain-item path changes only the bins here; its two movements are written at the
            // end of the loop.
            if (!adjustWarehouseStock(itemId, from, -qty, &stockErr)) {
                fail(err, transferShortage(m_db, stockErr, itemId, 0, from,
                                           line.value(QStringLiteral("item_name")).toString(), qty));
                return {};
            }
            if (!adjustWarehouseStock(itemId, to, qty, err))
                return {};
        }

        // Only a serial of this item that lies in the source warehouse of this branch moves.
        const QStringList serials = line.value(QStringLiteral("serials")).toStringList();
        for (const QString& serial : serials) {
            if (!run(q,
                     QStringLiteral("UPDATE item_serials SET warehouse_id=? WHERE item_id=? AND serial_no=? "
                                    "AND status='In Stock' AND branch_id=? AND warehouse_id=?"),
                     {to, itemId, serial, branch, from})) {
                fail(err, errorText(q, QStringLiteral("Could not move serial %1.").arg(serial)));
                return {};
            }
        }
        // No serials are stored as NULL rather than as "[]"; two serials become ["A1","A2"] in
        // compact form.
        const QVariant serialsJson = serials.isEmpty()
            ? QVariant(QMetaType(QMetaType::QString))
            : QVariant(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(serials)).toJson(QJsonDocument::Compact)));
        if (!run(q,
                 QStringLiteral("INSERT INTO stock_transfer_lines(transfer_id,item_id,item_name,sku,qty,serials_json,"
                                "variant_id,variant_size,variant_color) VALUES(?,?,?,?,?,?,?,?,?)"),
                 {transferId, itemId, line.value(QStringLiteral("item_name")).toString(),
                  line.value(QStringLiteral("sku")).toString(), qty, serialsJson, variantId,
                  line.value(QStringLiteral("variant_size")).toString(),
                  line.value(QStringLiteral("variant_color")).toString()})) {
            fail(err, errorText(q, QStringLiteral("Could not save the transfer line.")));
            return {};
        }
        // adjustSaleVariantStock has already written both movements for a variant line; going on
        // would record them twice.
        if (variantId > 0)
            continue;
        // Moving 5 from warehouse 2 to 5 writes -5 at 2 and +5 at 5: each warehouse's movements
        // follow its bin, while the branch total changes by 0. Both rows carry the same note.
        for (const auto& [legQty, legWarehouse] : {std::pair<double, int>{-qty, from}, std::pair<double, int>{qty, to}}) {
            if (!run(q,
                     QStringLiteral("INSERT INTO stock_movements(item_id,branch_id,qty,unit_cost,movement,note,"
                                    "warehouse_id,movement_date) VALUES(?,?,?,0,'TRANSFER',?,?,?)"),
                     {itemId, branch, legQty, note, legWarehouse, DocumentDay::movementDate()})) {
                fail(err, errorText(q, QStringLiteral("Could not save the transfer movement.")));
                return {};
            }
        }
    }
    if (!tx.commit()) {
        fail(err, QStringLiteral("Commit failed."));
        return {};
    }
    return number;
}

// Newest first. Each filter adds its text and its values together, because the placeholders are
// positional: the scope comes first, then dates, search and paging.
QList<QVariantMap> DatabaseManager::getStockTransfers(const QString& search, const QString& dateFrom,
                                                      const QString& dateTo, int limit, int offset)
{
    QVariantList binds;
    // Moves between warehouses only: a transfer to another branch is listed with the
    // branch transfers, where both branches are named.
    QString sql = QStringLiteral("SELECT ") + kTransferColumns
        + QStringLiteral(" WHERE COALESCE(t.transfer_type,'')<>'InterBranch' "
                         "AND COALESCE(t.from_branch_id,0)=COALESCE(t.to_branch_id,0)");
    sql += transferScopeSql(&binds);
    // Both ends are included. date() drops a time of day, so a transfer late on the last day still
    // falls within the range.
    if (!dateFrom.isEmpty()) {
        sql += QStringLiteral(" AND date(t.transfer_date)>=date(?)");
        binds << dateFrom;
    }
    if (!dateTo.isEmpty()) {
        sql += QStringLiteral(" AND date(t.transfer_date)<=date(?)");
        binds << dateTo;
    }
    if (!search.isEmpty()) {
        // ESCAPE lets a backslash turn % and _ into ordinary characters in the pattern. One
        // pattern serves all four columns, hence four equal binds.
        sql += QStringLiteral(" AND (t.transfer_no LIKE ? ESCAPE '\\' OR t.notes LIKE ? ESCAPE '\\' "
                              "OR fw.name LIKE ? ESCAPE '\\' OR tw.name LIKE ? ESCAPE '\\')");
        const QString pattern = likeContains(search);
        binds << pattern << pattern << pattern << pattern;
    }
    sql += QStringLiteral(" ORDER BY t.id DESC");
    // Without a positive limit the whole list is returned and the offset is ignored.
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q(m_db);
    if (!run(q, sql, binds))
        return {};
    return allRows(q);
}

QVariantMap DatabaseManager::getStockTransfer(const QString& transferNo)
{
    // The number is bound first because its placeholder stands before those of the scope. Should a
    // number occur more than once, the lowest id wins. A transfer outside the user's scope gives
    // the same empty map as one that does not exist.
    QVariantList binds{transferNo};
    const QString sql = QStringLiteral("SELECT ") + kTransferColumns + QStringLiteral(" WHERE t.transfer_no=?")
        + transferScopeSql(&binds) + QStringLiteral(" ORDER BY t.id LIMIT 1");
    QSqlQuery q(m_db);
    if (!run(q, sql, binds) || !q.next())
        return {};
    return rowMap(q);
}

QList<QVariantMap> DatabaseManager::getStockTransferLines(int transferId)
{
    if (transferId <= 0)
        return {};
    QVariantList binds{transferId};
    // The line rows carry no branch of their own in this read, so the header is tested against the
    // scope first; an id the user may not see yields no lines.
    const QString visible = QStringLiteral("SELECT 1 FROM ") + kTransferFrom
        + QStringLiteral(" WHERE t.id=?") + transferScopeSql(&binds);
    QSqlQuery q(m_db);
    if (!run(q, visible, binds) || !q.next())
        return {};
    if (!run(q, QStringLiteral("SELECT * FROM stock_transfer_lines WHERE transfer_id=? ORDER BY id"), {transferId}))
        return {};
    return allRows(q);
}

// Adds the outgoing movement to warehouse transfers that have only the incoming one. An incoming
// +5 noted "Transfer T-7: WH2 → WH5" gets a -5 at warehouse 2. The settings key marks the work as
// done, so later calls return at once.
void DatabaseManager::addMissingTransferLegs()
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT 1 FROM settings WHERE key='transfer_source_legs_v1'")) && q.next())
        return;
    // The note names both warehouses: "Transfer <number>: WH<from> → WH<to>".
    static const QRegularExpression kLegs(QStringLiteral("^Transfer (.+): WH(\\d+) \u2192 WH(\\d+)$"));
    struct Leg
    {
        int item;
        int branch;
        double qty;
        QString note;
        int from;
        QVariant created;
    };
    // Collected in full before anything is inserted: the same query object does the inserts, and
    // new rows cannot disturb the read.
    QList<Leg> missing;
    // An incoming row counts as unmatched when no outgoing row has the same item and note. Variant
    // movements are left out.
    if (!q.exec(QStringLiteral("SELECT m.item_id, m.branch_id, m.qty, m.note, COALESCE(m.created_at, datetime('now','localtime')) "
                               "FROM stock_movements m "
                               "WHERE m.movement='TRANSFER' AND m.qty>0 AND COALESCE(m.variant_id,0)=0 "
                               "AND NOT EXISTS (SELECT 1 FROM stock_movements o WHERE o.movement='TRANSFER' "
                               "AND o.item_id=m.item_id AND o.note=m.note AND o.qty<0)"))) {
        qWarning().noquote() << "Transfer movements could not be read:" << q.lastError().text();
        return;
    }
    while (q.next()) {
        // A note in any other form names no source warehouse, so its row is passed over. The
        // second capture is the source, the third the destination.
        const QRegularExpressionMatch match = kLegs.match(q.value(3).toString());
        if (match.hasMatch())
            missing.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toDouble(), q.value(3).toString(),
                            match.captured(2).toInt(), q.value(4)});
    }
    // Closes the read, so no open statement is left on the connection when the transaction starts.
    q.finish();
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return;
    for (const Leg& leg : std::as_const(missing)) {
        // The new row takes the creation time of the incoming one, so both legs stand at the same
        // moment in the history.
        if (!run(q,
                 QStringLiteral("INSERT INTO stock_movements(item_id,branch_id,qty,unit_cost,movement,note,warehouse_id,"
                                "created_at) VALUES(?,?,?,0,'TRANSFER',?,?,?)"),
                 {leg.item, leg.branch, -leg.qty, leg.note, leg.from, leg.created})) {
            qWarning().noquote() << "A transfer's source leg could not be recorded:" << q.lastError().text();
            return;
        }
    }
    // Set in the same transaction as the legs: if anything fails, neither is kept and the next
    // call tries again. It is written even when nothing was missing, which spares later calls the
    // search.
    if (!run(q, QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('transfer_source_legs_v1','1')"), {}))
        return;
    if (!tx.commit())
        qWarning().noquote() << "Transfer source legs could not be saved:" << tx.error();
    else if (!missing.isEmpty())
        qInfo() << "Recorded the source leg of" << missing.size() << "warehouse transfer movement(s)";
}
