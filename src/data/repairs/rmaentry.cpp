/*
 * Saves an RMA case in one transaction, traces a serial to its sale, purchase and product, and
 * reads cases back for editing, the list, the dashboard and the export. saveCase checks the
 * branch, the serials and the product first, then writes the case row, the supplier track, the
 * stock with its credit note and the timeline, and queues the case last; that order matters,
 * because later steps read what earlier ones wrote. Supplier fields exist on the track and as an
 * older copy on the case row, and readers ask the track first. Reads of cases apply
 * BranchContext's filter, while lookupSerial searches across all branches.
 */
#include "data/repairs/rmaentry.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/repairs/heldunits.h"
#include "data/repairs/rmacases.h"
#include "data/repairs/rmacredit.h"
#include "data/repairs/rmastock.h"
#include "data/stock/serialregister.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>

namespace RmaEntry {

namespace {

// The columns a save may write; the page's maps are read through these lists only.
const char* const kCaseColumns[] = {
    "rma_date",       "old_serial",     "new_serial",      "item_id",        "item_name",
    "brand",          "model",          "sku",             "customer",       "customer_phone",
    "sale_id",        "sale_date",      "warranty_until",  "purchase_price", "selling_price",
    "reason_category", "reason",        "customer_status", "status",         "supplier_name",
    "supplier_phone", "purchase_id",    "purchase_invoice", "purchase_date", "supplier_status",
    "customer_replacement_date", "delivered_by", "customer_received_by"};

// These names go into the SQL text as columns, the values as binds. A field missing from the
// page's map is written as no value, over a stored one as well, so the map has to carry whatever
// is to be kept. rma_id and branch_id are added by saveCase and never read from the map.
const char* const kTrackColumns[] = {
    "supplier_id",        "supplier_name",   "supplier_phone",       "purchase_id",  "purchase_invoice",
    "purchase_date",      "purchase_price",  "supplier_warranty_until", "supplier_rma_no", "sent_date",
    "sent_by",            "courier",         "tracking_no",          "expected_return_date", "actual_return_date",
    "supplier_status",    "decision",        "remarks",              "received_date", "received_by",
    "received_condition", "replacement_serial", "supplier_invoice_no", "credit_note_no"};

// Supplier fields read from the track first and from the case row's older copy after.
const std::pair<const char*, const char*> kTrackFallbacks[] = {
    {"supplier_id", "supplier_id"},
    {"supplier_name", "supplier_name"},
    {"supplier_phone", "supplier_phone"},
    {"purchase_id", "purchase_id"},
    {"purchase_invoice", "purchase_invoice"},
    {"purchase_date", "purchase_date"},
    {"purchase_price", "purchase_price"},
    {"supplier_warranty_until", "supplier_warranty_until"},
    {"supplier_rma_no", "supplier_rma_no"},
    {"sent_date", "sent_date"},
    {"sent_by", "sent_by"},
    {"courier", "courier"},
    {"tracking_no", "tracking_no"},
    {"expected_return_date", "expected_return_date"},
    {"supplier_status", "supplier_status"},
    {"decision", "supplier_decision"},
    {"remarks", "supplier_remarks"},
    {"received_date", "received_date"},
    {"received_by", "received_by"},
    {"received_condition", "received_condition"},
    {"replacement_serial", "replacement_serial"},
    {"supplier_invoice_no", "supplier_invoice_no"},
    {"credit_note_no", "credit_note_no"},
};

// Decides whether stock treats the unit as handed over, whether a completion day is kept and
// whether the notice is shown again. "Refunded" is not among them, though the dashboard's
// completed counter includes it.
bool isDone(const QString& status)
{
    return status == QLatin1String("Completed") || status == QLatin1String("Replaced");
}

// Supplier statuses that say the unit has not left the shop, and those that say it is away.
bool saysNotSent(const QString& status)
{
    return status.isEmpty() || status == QLatin1String("Not Sent") || status == QLatin1String("Ready to Send");
}

// Compared letter for letter. A status found in neither helper, such as "Rejected" or "Credit
// Note", is an outcome that supplierStatusFor leaves as chosen.
bool saysAway(const QString& status)
{
    static const QStringList away{QStringLiteral("Sent to Supplier"),     QStringLiteral("Supplier Received"),
                                  QStringLiteral("Under Inspection"),     QStringLiteral("Approved"),
                                  QStringLiteral("Repairing"),            QStringLiteral("Replacement Approved"),
                                  QStringLiteral("Replacement Sent")};
    return away.contains(status);
}

// Empty for no row and for a failed query alike. Callers can chain value() on the result without a
// check: a missing key gives an invalid value, which reads as 0 or as an empty text.
QVariantMap firstRow(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q, sql, binds) || !q.next())
        return {};
    return StockSql::rowMap(q);
}

// Takes the error from the query itself, so call it before that query runs another statement.
// Answers false so that the caller can return it directly.
bool fail(QSqlQuery& q, const QString& fallback)
{
    DatabaseManager::instance().setLastError(StockSql::errorText(q, fallback));
    return false;
}

// The list's join and its first-non-empty supplier fields.
const char kListFrom[] = " FROM rma_records r LEFT JOIN rma_supplier_returns s ON s.rma_id = r.id ";

// Builds the condition and its binds side by side: each placeholder added to the text adds its
// bind at once, and the two orders must match. WHERE 1=1 lets each later part start with AND.
// *binds is replaced and not added to, so callers append their own binds after the call.
QString listWhere(const ListFilter& f, QVariantList* binds)
{
    BranchContext& ctx = BranchContext::instance();
    QString where = QStringLiteral("WHERE 1=1") + ctx.branchFilterSql(QStringLiteral("r.branch_id"));
    *binds = ctx.branchFilterBindValues();
    const QString search = f.search.trimmed();
    if (!search.isEmpty()) {
        // The search text is bound once for each of the eight fields, and a hit in one is enough.
        // The brackets around the OR chain keep the branch filter binding on all of them. ESCAPE
        // names the backslash, so likeContains must mark a literal % or _ with the same sign.
        const char* const fields[] = {"r.rma_no", "r.old_serial", "r.new_serial", "r.item_name", "r.customer",
                                      "COALESCE(s.supplier_name, r.supplier_name)",
                                      "COALESCE(s.supplier_rma_no, r.supplier_rma_no)", "r.sku"};
        QStringList likes;
        for (const char* field : fields) {
            likes << QStringLiteral("%1 LIKE ? ESCAPE '\\'").arg(QLatin1String(field));
            *binds << StockSql::likeContains(search);
        }
        where += QStringLiteral(" AND (") + likes.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    if (!f.customerStatus.isEmpty() && f.customerStatus != QLatin1String("All")) {
        where += QStringLiteral(" AND r.customer_status = ?");
        *binds << f.customerStatus;
    }
    // A case with no status in either table counts as "Not Sent", so choosing that also finds
    // cases without a supplier track.
    if (!f.supplierStatus.isEmpty() && f.supplierStatus != QLatin1String("All")) {
        where += QStringLiteral(" AND COALESCE(s.supplier_status, r.supplier_status, 'Not Sent') = ?");
        *binds << f.supplierStatus;
    }
    return where;
}

} // namespace

// Moves a status forward when it lags behind the two flags, and leaves outcomes alone. "Not Sent"
// with sent set becomes "Sent to Supplier"; "Repairing" with received set becomes "Returned to
// Us"; "Credit Note" stays in both cases. Received is tested first because a received unit will
// usually have its sent flag set too.
QString supplierStatusFor(const QString& chosen, bool sent, bool received)
{
    if (received && (saysNotSent(chosen) || saysAway(chosen)))
        return QStringLiteral("Returned to Us");
    if (sent && saysNotSent(chosen))
        return QStringLiteral("Sent to Supplier");
    return chosen;
}

// Either the decision or the status is enough, but a received unit is never a credited one, since
// it has come back. saveCase books or takes back the credit note by this answer, so marking a
// credited case as received removes its purchase return.
bool creditsTheUnit(const QString& decision, const QString& supplierStatus, bool received)
{
    return !received && (decision == QLatin1String("Credit Note") || supplierStatus == QLatin1String("Credit Note"));
}

// The product is taken from the sale line, then the purchase line, then the serial register, the
// first with an id of 1 or more winning. h.serial is filled only when neither a sale nor a
// purchase was found.
SerialHistory lookupSerial(const QString& serial)
{
    SerialHistory h;
    const QString sn = serial.trimmed();
    if (sn.isEmpty())
        return h;
    // A serial is the same serial in any letter case: the NOCASE partial indexes find the
    // lines, the spelling typed exactly coming first.
    h.sale = firstRow(QStringLiteral("SELECT l.id, l.item_id, l.item_name, l.sku, l.warranty_end, l.unit_price, "
                                     "s.sale_id, s.customer_name, s.customer_phone, s.sale_date "
                                     "FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id "
                                     "WHERE l.serial_no = ? COLLATE NOCASE AND l.serial_no<>'' "
                                     "ORDER BY (l.serial_no = ?) DESC, l.id DESC LIMIT 1"),
                      {sn, sn});
    h.purchase = firstRow(QStringLiteral("SELECT l.id, l.item_id, l.purchase_id, l.unit_cost, l.item_name, l.sku, "
                                         "p.supplier_id, p.supplier_name, p.supplier_phone, p.purchase_date, p.invoice_no "
                                         "FROM purchase_lines l JOIN purchases p ON p.purchase_id = l.purchase_id "
                                         "WHERE l.serial_no = ? COLLATE NOCASE AND l.serial_no<>'' "
                                         "ORDER BY (l.serial_no = ?) DESC, l.id DESC LIMIT 1"),
                          {sn, sn});
    if (h.sale.isEmpty()) {
        // A unit an earlier case handed over carries the sale it was handed over for.
        const HeldUnits::Origin origin = HeldUnits::originOf(sn);
        // The item id is bound twice: as 0 it lets any line of that sale match, otherwise only
        // lines of that product do. If several match, the last line is taken.
        if (!origin.saleId.isEmpty())
            h.sale = firstRow(QStringLiteral("SELECT l.id, l.item_id, l.item_name, l.sku, l.warranty_end, l.unit_price, "
                                             "s.sale_id, s.customer_name, s.customer_phone, s.sale_date "
                                             "FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id "
                                             "WHERE l.sale_id = ? AND (? = 0 OR l.item_id = ?) ORDER BY l.id DESC LIMIT 1"),
                              {origin.saleId, origin.itemId, origin.itemId});
    }
    // Kept as a lambda because two places below may need it; when a sale or purchase line already
    // gives the product, the register is not read.
    const auto registerRow = [&sn] {
        return firstRow(QStringLiteral("SELECT item_id, status, purchase_cost, purchase_date FROM item_serials "
                                       "WHERE serial_no = ? COLLATE NOCASE ORDER BY (serial_no = ?) DESC LIMIT 1"),
                        {sn, sn});
    };
    if (h.sale.isEmpty() && h.purchase.isEmpty())
        h.serial = registerRow();
    h.itemId = h.sale.value(QStringLiteral("item_id")).toInt();
    if (h.itemId < 1)
        h.itemId = h.purchase.value(QStringLiteral("item_id")).toInt();
    // A sale or purchase row without a product id leads here with h.serial still empty. The
    // register then supplies the product id alone, and its row is not passed on to the caller.
    if (h.itemId < 1)
        h.itemId = (h.serial.isEmpty() ? registerRow() : h.serial).value(QStringLiteral("item_id")).toInt();
    return h;
}

// An id of 0 or less means no brand and skips the query; an unknown id gives an empty name too.
QString brandName(int brandId)
{
    if (brandId <= 0)
        return QString();
    return firstRow(QStringLiteral("SELECT name FROM brands WHERE id = ?"), {brandId}).value(QStringLiteral("name")).toString();
}

// A case outside the current branch view comes back as an empty map, the same as one that does not
// exist. The id is bound before the filter's values because its placeholder comes first.
QVariantMap loadCase(int rmaId)
{
    BranchContext& ctx = BranchContext::instance();
    QString trackCols;
    // The columns are generated from the same table that the loop below uses to take them out
    // again, so a pair added to kTrackFallbacks is both read and merged. The t_ prefix keeps them
    // apart from the columns of the same name in r.*.
    for (const auto& [track, legacy] : kTrackFallbacks) {
        Q_UNUSED(legacy);
        trackCols += QStringLiteral(", s.%1 AS t_%1").arg(QLatin1String(track));
    }
    QVariantList binds{rmaId};
    binds += ctx.branchFilterBindValues();
    QVariantMap d = firstRow(QStringLiteral("SELECT r.*, s.id AS t_row") + trackCols
                                 + QStringLiteral(" FROM rma_records r LEFT JOIN rma_supplier_returns s ON s.rma_id = r.id "
                                                  "WHERE r.id = ?")
                                 + ctx.branchFilterSql(QStringLiteral("r.branch_id")),
                             binds);
    if (d.isEmpty())
        return d;
    // A value on the track replaces the case row's copy; null, as when there is no track row,
    // leaves the copy in place. Where the names differ the case row's name is used, so the track's
    // decision ends up under supplier_decision.
    for (const auto& [track, legacy] : kTrackFallbacks) {
        const QVariant value = d.take(QStringLiteral("t_") + QLatin1String(track));
        if (!value.isNull())
            d.insert(QLatin1String(legacy), value);
    }
    d.remove(QStringLiteral("t_row"));
    // A case saved without its product (the look-up of a unit from the shop's own stock
    // once set none) gets it from its serial, so that its next save moves the unit.
    if (d.value(QStringLiteral("item_id")).toInt() < 1) {
        // Fills the map only; the stored case gets its product when saveCase writes it.
        if (const int item = lookupSerial(d.value(QStringLiteral("old_serial")).toString()).itemId; item > 0)
            d.insert(QStringLiteral("item_id"), item);
    }
    return d;
}

// An editId above 0 updates that case, otherwise a new one is made. From the TransactionGuard to
// the commit all writes belong together: a step that fails returns before the commit, so a case is
// not saved without its stock movements or its timeline.
bool saveCase(const CaseInput& in, SaveResult* result)
{
    DatabaseManager& dm = DatabaseManager::instance();
    int branchId = 0;
    QString err;
    if (!dm.selectedBranchForWrite(&branchId, &err)) {
        dm.setLastError(err);
        return false;
    }
    // The unit the customer receives and the one the supplier sends back are registered (or
    // looked up) by their numbers as one unit each: one holding a list separator would be
    // stored as a unit no sale, return or repair can name, as every other way in refuses it.
    for (const QString& serial :
         {in.effectiveNew, in.supplierSerial, in.caseRow.value(QStringLiteral("new_serial")).toString(),
          in.track.value(QStringLiteral("replacement_serial")).toString()}) {
        if (const QString refusal = SerialRegister::separatorRefusal(serial); !refusal.isEmpty()) {
            dm.setLastError(refusal);
            return false;
        }
    }
    // The product the faulty unit is a unit of: as given, else found from its serial. A case
    // without one would be stored as saved while no unit moves.
    int itemId = in.itemId;
    if (itemId < 1)
        itemId = lookupSerial(in.oldSerial).itemId;
    if (itemId < 1) {
        dm.setLastError(QStringLiteral("Serial %1 is not a unit of any product here: look it up from a sale or a "
                                       "purchase, or add it to the product's stock, before saving the RMA.")
                            .arg(in.oldSerial.trimmed()));
        return false;
    }
    QSqlDatabase db = dm.database();
    // Opened only after the checks above, which read and refuse but change nothing. The case
    // numbers are drawn after this point, inside the transaction.
    TransactionGuard tx(db, QStringLiteral("save_rma_case"));
    if (!tx.isActive()) {
        dm.setLastError(tx.error());
        return false;
    }
    QSqlQuery q(db);
    const QString custStatus = in.caseRow.value(QStringLiteral("customer_status")).toString();
    // Worked out once and then used for the case row, the track, the stock state and the timeline,
    // so that these four agree. What the page chose is an input to it and is not stored as it
    // came.
    const QString supStatus =
        supplierStatusFor(in.track.value(QStringLiteral("supplier_status")).toString(), in.sent, in.received);

    // What the stored case held, so that events and the completion day are written once.
    QString oldStatus, oldCompleted, oldSent, oldReceived, oldDelivered;
    if (in.editId > 0) {
        // The dates come from the track first and the case row second, as in loadCase; otherwise a
        // case whose dates stand only on the case row would have its sending logged again at the
        // next save. For a new case these values stay empty, so whatever dates it brings count as
        // new.
        if (!StockSql::run(q,
                           QStringLiteral("SELECT r.customer_status, r.completed_date, r.customer_replacement_date, "
                                          "COALESCE(s.sent_date, r.sent_date), COALESCE(s.received_date, r.received_date) "
                                          "FROM rma_records r LEFT JOIN rma_supplier_returns s ON s.rma_id = r.id "
                                          "WHERE r.id = ? AND r.branch_id = ?"),
                           {in.editId, branchId}))
            return fail(q, QStringLiteral("The RMA case could not be read."));
        if (!q.next()) {
            dm.setLastError(QStringLiteral("This RMA case is not in the selected branch (or was deleted), so it was not "
                                           "updated."));
            return false;
        }
        oldStatus = q.value(0).toString();
        oldCompleted = q.value(1).toString();
        oldDelivered = q.value(2).toString();
        oldSent = q.value(3).toString();
        oldReceived = q.value(4).toString();
        q.finish();
    }

    QString rmaNo = in.caseRow.value(QStringLiteral("rma_no")).toString().trimmed();
    // A new case draws its number here even if the page carries one, since that one could have
    // been given out meanwhile. An edited case keeps its number: the sync record is named by it,
    // and a changed number would travel as a different record.
    if (in.editId <= 0 || rmaNo.isEmpty())
        rmaNo = RmaCases::nextRmaNo();
    if (rmaNo.isEmpty()) {
        dm.setLastError(QStringLiteral("No RMA number could be drawn."));
        return false;
    }
    QString supRmaNo = in.track.value(QStringLiteral("supplier_rma_no")).toString().trimmed();
    // Drawn when the unit is first marked as sent. Later saves keep it because the page hands it
    // back in the track map; an empty field on a sent case draws a new one.
    if (supRmaNo.isEmpty() && in.sent)
        supRmaNo = RmaCases::nextSupplierRmaNo();

    // The completion day is the day the case became completed, not the day of a later edit.
    QVariant completed;
    // Going from "Completed" to "Replaced" keeps the first day, because both count as done. Going
    // back to "Pending" clears it, and the next completion takes the day on which it is saved.
    if (isDone(custStatus))
        completed = isDone(oldStatus) && !oldCompleted.isEmpty()
                        ? QVariant(oldCompleted)
                        : QVariant(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    else
        completed = QVariant(QMetaType::fromType<QString>());

    QStringList cols{QStringLiteral("rma_no")};
    QVariantList values{rmaNo};
    // Columns and values grow in step, and only their position pairs them. Two fields do not come
    // from the page's map: the status derived above and the product, which may have been found
    // from the serial.
    for (const char* c : kCaseColumns) {
        cols << QLatin1String(c);
        values << (qstrcmp(c, "supplier_status") == 0 ? QVariant(supStatus)
                   : qstrcmp(c, "item_id") == 0       ? QVariant(itemId)
                                                      : in.caseRow.value(QLatin1String(c)));
    }
    cols << QStringLiteral("completed_date") << QStringLiteral("branch_id");
    values << completed << branchId;

    int rmaId = in.editId;
    if (in.editId > 0) {
        QStringList sets;
        for (const QString& c : cols)
            sets << c + QStringLiteral("=?");
        if (!StockSql::run(q,
                           QStringLiteral("UPDATE rma_records SET %1 WHERE id=? AND branch_id=?").arg(sets.join(u',')),
                           values + QVariantList{in.editId, branchId}))
            return fail(q, QStringLiteral("The RMA case could not be saved."));
        // SQLite counts a matched row as changed even when the values are the same, so saving
        // without an edit still gives 1. Anything else means that the id and the branch did not
        // match a row.
        if (q.numRowsAffected() != 1) {
            dm.setLastError(QStringLiteral("This RMA case is not in the selected branch, so it was not updated."));
            return false;
        }
    } else {
        if (!StockSql::run(q,
                           QStringLiteral("INSERT INTO rma_records (%1) VALUES (%2)")
                               .arg(cols.join(u','), QStringList(cols.size(), QStringLiteral("?")).join(u',')),
                           values))
            return fail(q, QStringLiteral("The RMA case could not be saved."));
        // Read before the query object is used again; the track, the stock state, the timeline and
        // the queue all need this id.
        rmaId = q.lastInsertId().toInt();
    }
    q.finish();

    QStringList tcols{QStringLiteral("rma_id")};
    QVariantList tvalues{rmaId};
    QStringList updates;
    for (const char* c : kTrackColumns) {
        const QString col = QLatin1String(c);
        tcols << col;
        tvalues << (col == QLatin1String("supplier_rma_no")   ? QVariant(supRmaNo)
                    : col == QLatin1String("supplier_status") ? QVariant(supStatus)
                                                              : in.track.value(col));
        updates << QStringLiteral("%1=excluded.%1").arg(col);
    }
    tcols << QStringLiteral("branch_id");
    tvalues << branchId;
    updates << QStringLiteral("branch_id=excluded.branch_id");
    // One statement covers the first save and later ones: when the case already has a track, the
    // conflict on rma_id turns the insert into an update. The row then keeps the columns that are
    // not listed, among them credit_return_invoice, by which RmaCredit knows the return already
    // booked. Replacing the whole row would lose that link.
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO rma_supplier_returns (%1) VALUES (%2) ON CONFLICT(rma_id) DO UPDATE SET %3")
                           .arg(tcols.join(u','), QStringList(tcols.size(), QStringLiteral("?")).join(u','),
                                updates.join(u',')),
                       tvalues))
        return fail(q, QStringLiteral("The supplier track could not be saved."));
    q.finish();

    // The units the case names move through the stock engine; only units of this branch
    // change hands.
    QString notice;
    {
        // Describes where the case stands after this save, not what changed in it. It is filled
        // from the input and the values derived above, and the same object serves both apply and
        // book.
        RmaStock::CaseState state;
        state.rmaId = rmaId;
        state.rmaNo = rmaNo;
        state.itemId = itemId;
        state.branchId = branchId;
        state.saleId = in.saleId;
        state.oldSerial = in.oldSerial;
        state.customerSerial = in.effectiveNew;
        state.supplierSerial = in.supplierSerial;
        state.handedOver = isDone(custStatus);
        state.claimRefused = custStatus == QLatin1String("Rejected");
        // The flag or the status is enough: a unit whose status is "Repairing" counts as sent even
        // when the sent flag is off.
        state.sent = in.sent || saysAway(supStatus);
        state.received = in.received;
        const QString decision = in.track.value(QStringLiteral("decision")).toString();
        state.supplierRefused = decision == QLatin1String("Rejected") || supStatus == QLatin1String("Rejected");
        state.credited = creditsTheUnit(decision, supStatus, in.received);
        state.caseDate = in.caseRow.value(QStringLiteral("rma_date")).toString();
        state.receivedDate = in.track.value(QStringLiteral("received_date")).toString();
        state.handedOverDate = in.caseRow.value(QStringLiteral("customer_replacement_date")).toString();
        QString why;
        // A credit the case no longer holds gives the unit back to where it left from before
        // the unit moves on; one it holds sends the unit back to the supplier once it is
        // the shop's stock again.
        if ((!state.credited && !RmaCredit::takeBack(rmaId, &why)) || !RmaStock::apply(state, &notice, &why)
            || (state.credited
                && !RmaCredit::book(state, in.track.value(QStringLiteral("purchase_id")).toString(),
                                    in.track.value(QStringLiteral("credit_note_no")).toString(), &why))) {
            dm.setLastError(why.isEmpty() ? QStringLiteral("The RMA's stock could not be changed.") : why);
            return false;
        }
        // The missing replacement is told once, when the case first hands it over.
        if (isDone(oldStatus) && in.editId > 0)
            notice.clear();
    }

    // Sets the error and answers false when a row cannot be written, which ends the save: the
    // timeline counts as part of the case and not as an extra.
    auto history = [&](const QString& status, const QString& text) {
        if (RmaCases::appendHistory(rmaId, status, text))
            return true;
        dm.setLastError(QStringLiteral("The RMA timeline could not be written."));
        return false;
    };
    const QString sentDate = in.track.value(QStringLiteral("sent_date")).toString();
    const QString receivedDate = in.track.value(QStringLiteral("received_date")).toString();
    const QString deliveredDate = in.caseRow.value(QStringLiteral("customer_replacement_date")).toString();
    if (in.editId <= 0
        && !history(QStringLiteral("Created"), QStringLiteral("RMA %1 created — serial %2").arg(rmaNo, in.oldSerial)))
        return false;
    // Logged when the date differs from the stored one. Saving again with the same date adds
    // nothing, while a corrected date adds a second row. The receipt and the delivery below follow
    // the same rule with their own flags and dates.
    if (in.sent && sentDate != oldSent
        && !history(supStatus, QStringLiteral("Sent to supplier %1")
                                   .arg(in.track.value(QStringLiteral("supplier_name")).toString())))
        return false;
    if (in.received && receivedDate != oldReceived
        && !history(QStringLiteral("Returned to Us"),
                    QStringLiteral("Received — %1").arg(in.track.value(QStringLiteral("received_condition")).toString())))
        return false;
    if (in.delivered && deliveredDate != oldDelivered
        && !history(custStatus, QStringLiteral("Delivered to customer — %1").arg(in.effectiveNew)))
        return false;
    // Each later save leaves this row, whether or not a field changed; a first save has its
    // "Created" row instead.
    if (in.editId > 0
        && !history(custStatus, QStringLiteral("Updated — C:%1 S:%2").arg(custStatus, supStatus)))
        return false;

    // Queued inside the transaction and after the timeline rows, so the record carries them and
    // belongs to a save that is about to be committed.
    if (!RmaCases::queueCase(rmaId))
        return false;
    if (!tx.commit()) {
        dm.setLastError(tx.error());
        return false;
    }
    // Filled only after the commit, so the caller gets no id or number for a case that was not
    // stored. `result` may be null.
    if (result) {
        result->rmaId = rmaId;
        result->rmaNo = rmaNo;
        result->notice = notice;
    }
    return true;
}

// Shares listWhere with casesPage, so the count and the pages follow the same filters. A failed
// query gives 0, the same as no match.
int countCases(const ListFilter& filter)
{
    QVariantList binds;
    const QString where = listWhere(filter, &binds);
    // Without a search or supplier filter the supplier track has no say in the count, and
    // the branch index alone answers it.
    const bool needsTrack = !filter.search.trimmed().isEmpty()
                            || (!filter.supplierStatus.isEmpty() && filter.supplierStatus != QLatin1String("All"));
    // A case has at most one track row, so leaving the join out does not change the count. A new
    // condition in listWhere that names the alias s must also be reflected in needsTrack, or the
    // query without the join would fail on it.
    const QString from = needsTrack ? QLatin1String(kListFrom) : QStringLiteral(" FROM rma_records r ");
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q, QStringLiteral("SELECT COUNT(*)") + from + where, binds) || !q.next())
        return 0;
    return q.value(0).toInt();
}

QList<QVariantMap> casesPage(const ListFilter& filter, int offset, int limit)
{
    QVariantList binds;
    const QString where = listWhere(filter, &binds);
    // listWhere has just replaced the list, so these go in after its values, limit before offset
    // as in the statement. With 50 rows to a page, the third page has the offset 100.
    binds << limit << offset;
    QSqlQuery q(DatabaseManager::instance().database());
    // NULLIF turns an empty text into null, so COALESCE moves on to the case row: an empty status
    // on the track and "Repairing" on the case shows "Repairing". Ordering by the unique id gives
    // the pages a fixed order, so neighbouring pages do not share a row while the data stays the
    // same.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT r.id AS rid, r.rma_no, r.old_serial, r.item_name, r.customer, "
                                      "r.customer_status, "
                                      "COALESCE(NULLIF(s.supplier_name,''), NULLIF(r.supplier_name,''), '') AS sup_name, "
                                      "COALESCE(NULLIF(s.sent_date,''), NULLIF(r.sent_date,''), '') AS sent_dt, "
                                      "COALESCE(NULLIF(s.supplier_status,''), NULLIF(r.supplier_status,''), 'Not Sent') "
                                      "AS sup_status, "
                                      "COALESCE(NULLIF(s.expected_return_date,''), NULLIF(r.expected_return_date,''), '') "
                                      "AS exp_ret")
                           + QLatin1String(kListFrom) + where + QStringLiteral(" ORDER BY r.id DESC LIMIT ? OFFSET ?"),
                       binds)) {
        DatabaseManager::instance().setLastError(StockSql::errorText(q, QStringLiteral("The RMA list could not be read.")));
        return {};
    }
    return StockSql::allRows(q);
}

// Runs three reads over the current branch view: the counters, the suppliers holding units, and
// the latest cases. One that fails leaves its part at zero or empty, and the others are still
// returned.
QVariantMap dashboard()
{
    BranchContext& ctx = BranchContext::instance();
    const QString filter = ctx.branchFilterSql(QStringLiteral("r.branch_id"));
    const QVariantList binds = ctx.branchFilterBindValues();
    QSqlQuery q(DatabaseManager::instance().database());
    QVariantMap d;
    // The order must match the six columns of the SELECT below, since they are paired by index.
    // The groups overlap and do not add up to the total: a case under "Repairing" and past its
    // expected date counts in both inspect and overdue. A case without an expected date is never
    // overdue, because the comparison with null is not true.
    const char* const keys[] = {"total", "pending", "sent", "inspect", "overdue", "completed"};
    for (const char* k : keys)
        d.insert(QLatin1String(k), 0);
    // One pass over the branch's cases gives every counter.
    if (StockSql::run(q,
                      QStringLiteral("SELECT COUNT(*), "
                                     "SUM(CASE WHEN COALESCE(r.customer_status, r.status, 'Pending') IN "
                                     "('Pending','Received','Under Inspection') THEN 1 ELSE 0 END), "
                                     "SUM(CASE WHEN COALESCE(s.supplier_status, r.supplier_status, 'Not Sent') IN "
                                     "('Sent to Supplier','Ready to Send') THEN 1 ELSE 0 END), "
                                     "SUM(CASE WHEN COALESCE(s.supplier_status, r.supplier_status, '') IN "
                                     "('Supplier Received','Under Inspection','Repairing') THEN 1 ELSE 0 END), "
                                     "SUM(CASE WHEN date(COALESCE(s.expected_return_date, r.expected_return_date)) "
                                     "< date('now','localtime') AND COALESCE(s.supplier_status, r.supplier_status, "
                                     "'Not Sent') NOT IN ('Not Sent','Returned to Us','Completed','Rejected') "
                                     "THEN 1 ELSE 0 END), "
                                     "SUM(CASE WHEN COALESCE(r.customer_status, r.status, '') IN "
                                     "('Completed','Replaced','Refunded') THEN 1 ELSE 0 END)")
                          + QLatin1String(kListFrom) + QStringLiteral("WHERE 1=1") + filter,
                      binds)
        && q.next()) {
        // Over no cases at all SUM gives null, not 0; toInt turns that into 0.
        for (int i = 0; i < 6; ++i)
            d.insert(QLatin1String(keys[i]), q.value(i).toInt());
    }
    q.finish();
    // The eight suppliers with the most open cases, equal counts in order of name. Cases without a
    // supplier name on the track or the case row are gathered under "(Unknown)". The statuses left
    // out are those where the unit has not gone out, has come back or the matter is closed.
    QVariantList suppliers;
    if (StockSql::run(q,
                      QStringLiteral("SELECT COALESCE(NULLIF(s.supplier_name,''), NULLIF(r.supplier_name,''), '(Unknown)') "
                                     "AS sup, COUNT(*) AS n")
                          + QLatin1String(kListFrom) + QStringLiteral("WHERE 1=1") + filter
                          + QStringLiteral(" AND COALESCE(s.supplier_status, r.supplier_status, 'Not Sent') NOT IN "
                                           "('Completed','Returned to Us','Not Sent','Rejected') "
                                           "GROUP BY sup ORDER BY n DESC, sup LIMIT 8"),
                      binds)) {
        while (q.next())
            suppliers << QVariantMap{{QStringLiteral("name"), q.value(0)}, {QStringLiteral("count"), q.value(1)}};
    }
    q.finish();
    d.insert(QStringLiteral("suppliers"), suppliers);
    // The ten newest cases by id. Everything shown stands on the case row, so the supplier track
    // is not joined.
    QVariantList recent;
    if (StockSql::run(q,
                      QStringLiteral("SELECT r.id, r.rma_no, r.old_serial, r.item_name, r.customer, "
                                     "COALESCE(r.customer_status, r.status, 'Pending') AS status FROM rma_records r "
                                     "WHERE 1=1")
                          + filter + QStringLiteral(" ORDER BY r.id DESC LIMIT 10"),
                      binds)) {
        for (const QVariantMap& row : StockSql::allRows(q))
            recent << row;
    }
    d.insert(QStringLiteral("recent"), recent);
    return d;
}

// Gives all cases of the current branch view, newest first, without the list's filters or pages.
// The aliases supplier and supplier_status become the keys of the row maps, so whoever reads the
// rows depends on them. A failed read returns an empty list, just as a view without cases does.
QList<QVariantMap> exportRows()
{
    BranchContext& ctx = BranchContext::instance();
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q,
                       QStringLiteral("SELECT r.rma_no, r.rma_date, r.old_serial, r.new_serial, r.item_name, r.customer, "
                                      "COALESCE(s.supplier_name, r.supplier_name) AS supplier, r.customer_status, "
                                      "COALESCE(s.supplier_status, r.supplier_status) AS supplier_status, r.reason")
                           + QLatin1String(kListFrom) + QStringLiteral("WHERE 1=1")
                           + ctx.branchFilterSql(QStringLiteral("r.branch_id")) + QStringLiteral(" ORDER BY r.id DESC"),
                       ctx.branchFilterBindValues()))
        return {};
    return StockSql::allRows(q);
}

} // namespace RmaEntry
