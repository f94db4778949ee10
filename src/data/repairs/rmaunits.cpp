/*
 * Answers which state the repair cases give a single unit, and carries a case's units from one
 * device to another. The look-up reads case rows first and falls back to RMA stock movements. For
 * the transfer, unitsOf writes a case's rows out under their column names and keepPulled reads
 * them back by those names, so a name changed on one side must change on the other. keepPulled
 * replaces the case's rows, puts units it dropped back to their saved state, then settles the
 * register. It deletes before it inserts and opens no transaction, so after false the caller has
 * to roll back.
 */
#include "data/repairs/rmaunits.h"

#include "data/stock/movementunits.h"
#include "data/stock/stocksql.h"
#include "data/stock/unitstanding.h"

#include <QSet>
#include <QSqlQuery>

#include <map>

namespace RmaUnits {

namespace {

// Gives false every time, so a failing step can store its reason and leave in one statement; err
// may be null.
bool rmaUnitsFail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

// What a case's units are read as, one row each.
const char kRmaUnitColumns[] = "m.serial_no, m.net_qty, m.status, m.prior_status, m.prior_note, m.prior_sold_at, "
                               "m.inserted";

} // namespace

// The match is exact, letter case included. The sort in wordOn spells out the same four states in
// SQL, so a state added here has to be added there too.
bool holdsAway(const QString& status)
{
    static const QStringList away{QStringLiteral("RMA"), QStringLiteral("At Supplier"),
                                  QStringLiteral("Supplier Replaced"), QStringLiteral("Written Off")};
    return away.contains(status);
}

// Filters status text read from records: an empty or NULL status gives false, as does an unknown
// word.
bool isCaseState(const QString& status)
{
    return holdsAway(status) || status == QLatin1String("In Stock") || status == QLatin1String("Sold");
}

Word wordOn(const QSqlDatabase& db, int itemId, int branchId, const QString& serial)
{
    Word word;
    const QString sn = serial.trimmed();
    // No product or a blank serial counts as "not named" with readOk still true, which a caller
    // can tell from a failed read.
    if (itemId <= 0 || sn.isEmpty())
        return word;
    QSqlQuery q(db);
    // The IN test yields 1 for a unit held away and sorts first, so an older case with "At
    // Supplier" wins over a newer one with "Sold". The day and the number decide only between
    // cases equal on that.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT m.status, r.rma_no, COALESCE(r.sale_id,'') FROM rma_stock_moves m "
                                      "JOIN rma_records r ON r.id = m.rma_id WHERE m.item_id = ? AND "
                                      "m.serial_no = ? COLLATE NOCASE AND m.branch_id = ? ORDER BY (m.status IN ('RMA','At Supplier',"
                                      "'Supplier Replaced','Written Off')) DESC, COALESCE(r.rma_date,'') DESC, "
                                      "r.rma_no DESC LIMIT 1"),
                       {itemId, sn, branchId})) {
        word.readOk = false;
        word.error = StockSql::errorText(q, QStringLiteral("The RMA cases of serial %1 could not be read.").arg(sn));
        return word;
    }
    // Just the top row is looked at. If its status is no case state, the movements are asked, not
    // the next case.
    if (q.next() && isCaseState(q.value(0).toString())) {
        word.named = true;
        word.status = q.value(0).toString();
        // For case R-7 about sale S-12, a unit "Sold" gets the ref S-12, while one still in "RMA"
        // gets R-7. Without a sale, both get R-7.
        word.caseSale = q.value(2).toString().trimmed();
        // A unit handed over goes under the sale it was handed over for, as the case writes it.
        word.ref = word.status == QLatin1String("Sold") && !word.caseSale.isEmpty() ? word.caseSale
                                                                                   : q.value(1).toString();
        return word;
    }
    q.finish();
    // A device whose role is not sent the cases reads the units from the cases' movements.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT unit_status, COALESCE(note,''), serials_json FROM stock_movements "
                                      "WHERE item_id = ? AND unit_status IS NOT NULL AND movement = 'RMA' AND branch_id = ? AND "
                                      "serials_json LIKE ? ESCAPE '\\' "
                                      "ORDER BY COALESCE(created_at,'') DESC, id DESC"),
                       {itemId, branchId, StockSql::likeContains(sn)})) {
        word.readOk = false;
        word.error = StockSql::errorText(q, QStringLiteral("The RMA movements of serial %1 could not be read.").arg(sn));
        return word;
    }
    while (q.next()) {
        // The LIKE only narrows the rows: a search for SN1 also finds a movement of SN10. The
        // parsed list decides on the whole serial.
        if (!MovementUnits::fromValue(q.value(2)).contains(sn, Qt::CaseInsensitive))
            continue;
        // The newest movement naming the unit has the last word even when its state is unknown;
        // reading on would report an older state as the current one.
        if (!isCaseState(q.value(0).toString()))
            break;
        word.named = true;
        word.status = q.value(0).toString();
        // The movement's note begins with its case's number.
        word.ref = q.value(1).toString().section(QLatin1Char('|'), 0, 0).trimmed();
        break;
    }
    return word;
}

// Units go out by SKU because keepPulled looks the local item id up from it. The list is empty for
// a case without units and also when the read fails.
QVariantList unitsOf(const QSqlDatabase& db, int rmaId)
{
    QVariantList units;
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT COALESCE(i.sku,'') AS item_sku, %1 FROM rma_stock_moves m "
                                      "JOIN items i ON i.id = m.item_id WHERE m.rma_id = ? ORDER BY m.item_id, m.serial_no")
                           .arg(QLatin1String(kRmaUnitColumns)),
                       {rmaId}))
        return units;
    for (const QVariantMap& row : StockSql::allRows(q))
        units.append(row);
    return units;
}

bool keepPulled(const QSqlDatabase& db, int rmaId, int branchId, const QVariantList& units, QString* err)
{
    QSqlQuery q(db);
    // What the copy here held, to put back what the new copy no longer names.
    struct Held
    {
        int itemId = 0;
        QString serial;
        // Kept as QVariant so that a NULL goes back into the register as NULL, not as empty text
        // or a zero.
        QVariant priorStatus;
        QVariant priorNote;
        QVariant priorSoldAt;
        // True when the case itself put the unit on file: there is no earlier state to restore, so
        // undoing it means deleting the row.
        bool inserted = false;
    };
    QList<Held> before;
    // Has to come before the DELETE, which removes the prior states needed further down.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT m.item_id, %1 FROM rma_stock_moves m WHERE m.rma_id = ?")
                           .arg(QLatin1String(kRmaUnitColumns)),
                       {rmaId}))
        return rmaUnitsFail(err, StockSql::errorText(q, QStringLiteral("What the RMA case holds could not be read.")));
    // item_id takes position 0, so the shared columns start at 1: serial_no 1, prior_status 4,
    // inserted 7. A column added in the middle of kRmaUnitColumns shifts these numbers.
    while (q.next())
        before.append({q.value(0).toInt(), q.value(1).toString(), q.value(4), q.value(5), q.value(6),
                       q.value(7).toInt() != 0});
    q.finish();
    if (!StockSql::run(q, QStringLiteral("DELETE FROM rma_stock_moves WHERE rma_id = ?"), {rmaId}))
        return rmaUnitsFail(err, StockSql::errorText(q, QStringLiteral("What the RMA case holds could not be kept.")));

    // The case's faulty unit's cost, for a unit the supplier sent that is new here (as the
    // case gives it on its own device).
    QString faulty;
    QString rmaNo;
    // A case row that can't be read or is not there stops nothing; both texts just stay empty.
    if (StockSql::run(q, QStringLiteral("SELECT COALESCE(old_serial,''), COALESCE(rma_no,'') FROM rma_records WHERE id = ?"),
                      {rmaId})
        && q.next()) {
        faulty = q.value(0).toString().trimmed();
        rmaNo = q.value(1).toString();
    }
    q.finish();

    std::map<int, QStringList> toSettle;
    // Keys join item id and upper-case serial, so ab1 of item 12 becomes 12|AB1 and a serial that
    // only changed letter case is not taken for dropped.
    QSet<QString> named;
    for (const QVariant& value : units) {
        const QVariantMap unit = value.toMap();
        const QString sku = unit.value(QStringLiteral("item_sku")).toString().trimmed();
        const QString serial = unit.value(QStringLiteral("serial_no")).toString().trimmed();
        if (sku.isEmpty() || serial.isEmpty())
            continue;
        if (!StockSql::run(q, QStringLiteral("SELECT id FROM items WHERE sku = ? LIMIT 1"), {sku}))
            return rmaUnitsFail(err, StockSql::errorText(q, QStringLiteral("The RMA case's product could not be read.")));
        // A unit of a product not here yet is read once the product's own records bring it.
        const int itemId = q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (itemId <= 0)
            continue;
        // Decides whether the unit also gets a register row. That row is added only if the product
        // has none for the serial in any letter case, at the faulty unit's purchase cost: 80 if
        // that one cost 80, 0 if it is not on file.
        const bool inserted = unit.value(QStringLiteral("inserted")).toInt() != 0;
        // A serial listed twice for one product keeps its first entry. The prior values stored are
        // the received ones, so a later copy that drops the unit restores those.
        if (!StockSql::run(q,
                           QStringLiteral("INSERT INTO rma_stock_moves (rma_id, item_id, serial_no, branch_id, net_qty, "
                                          "status, prior_status, prior_note, prior_sold_at, inserted) "
                                          "VALUES (?,?,?,?,?,?,?,?,?,?) ON CONFLICT (rma_id, item_id, serial_no) DO NOTHING"),
                           {rmaId, itemId, serial, branchId, unit.value(QStringLiteral("net_qty")).toDouble(),
                            unit.value(QStringLiteral("status")), unit.value(QStringLiteral("prior_status")),
                            unit.value(QStringLiteral("prior_note")), unit.value(QStringLiteral("prior_sold_at")),
                            inserted ? 1 : 0}))
            return rmaUnitsFail(err, StockSql::errorText(q, QStringLiteral("What the RMA case holds could not be kept.")));
        // A unit the case put on file that is not here (the supplier's, handed straight on to
        // the customer, which no movement names) is put on file as the case did it.
        if (inserted && isCaseState(unit.value(QStringLiteral("status")).toString())
            && !StockSql::run(q,
                              QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_date, "
                                             "purchase_cost, ref_note, branch_id) SELECT ?, ?, ?, date('now','localtime'), "
                                             "COALESCE((SELECT purchase_cost FROM item_serials WHERE item_id=? AND "
                                             "serial_no=? COLLATE NOCASE),0), ?, ? WHERE NOT EXISTS (SELECT 1 FROM "
                                             "item_serials WHERE item_id=? AND serial_no=? COLLATE NOCASE)"),
                              {itemId, serial, unit.value(QStringLiteral("status")), itemId, faulty, rmaNo, branchId,
                               itemId, serial}))
            return rmaUnitsFail(err, StockSql::errorText(q, QStringLiteral("The supplier's unit could not be registered.")));
        named.insert(QString::number(itemId) + QLatin1Char('|') + serial.toUpper());
        toSettle[itemId] << serial;
    }

    // A unit the case no longer names goes back to where it was, as on the device that
    // changed the case: one it put on file leaves the register.
    for (const Held& held : std::as_const(before)) {
        // If the case held A1 and A2 and the copy names A2 and A3, only A1 passes this test and is
        // put back.
        if (named.contains(QString::number(held.itemId) + QLatin1Char('|') + held.serial.toUpper()))
            continue;
        const bool restored =
            held.inserted
                ? StockSql::run(q, QStringLiteral("DELETE FROM item_serials WHERE item_id=? AND serial_no=? AND branch_id=?"),
                                {held.itemId, held.serial, branchId})
                : StockSql::run(q,
                                QStringLiteral("UPDATE item_serials SET status=?, ref_note=?, sold_at=? WHERE item_id=? "
                                               "AND serial_no=? AND branch_id=?"),
                                {held.priorStatus, held.priorNote, held.priorSoldAt, held.itemId, held.serial, branchId});
        if (!restored)
            return rmaUnitsFail(err, StockSql::errorText(q, QStringLiteral("A serial could not be put back.")));
        // A deleted row leaves nothing to settle; a restored one is settled along with the named
        // units.
        if (!held.inserted)
            toSettle[held.itemId] << held.serial;
    }
    // Runs last, once the case's new rows and the restored states are both written, because
    // settling works from what is on file. Each product gets one call, and the first failure ends
    // the loop with the reason left in err.
    for (const auto& [itemId, serials] : toSettle) {
        if (!UnitStanding::settle(db, itemId, serials, {}, err))
            return false;
    }
    return true;
}

} // namespace RmaUnits
