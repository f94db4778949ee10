/*
 * Turns a supplier's credit for a unit into a purchase return, takes it back, and tells which case
 * and which return belong together. The link is one column on the supplier track,
 * credit_return_invoice: book writes it once the return exists, takeBack clears it before deleting
 * the return, and the two look-ups read it from either side. Neither writer opens a transaction;
 * they rely on the caller's, so that the return and the link are kept or dropped together. In a
 * save, takeBack runs before RmaStock::apply and book after it.
 */
#include "data/repairs/rmacredit.h"

#include "data/databasemanager.h"
#include "data/stock/serialregister.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

namespace RmaCredit {

namespace {

// Answers false so that a failing step can return it directly or place it behind ||. `err` may be
// null.
bool rmaCreditFail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

// Empty stands for three cases alike: no supplier track, no return booked, or a failed read. The
// query is borrowed from the caller and finished after a hit, ready for the next statement.
QString bookedReturnOf(QSqlQuery& q, int rmaId)
{
    if (!StockSql::run(q, QStringLiteral("SELECT COALESCE(credit_return_invoice,'') FROM rma_supplier_returns WHERE rma_id=?"),
                       {rmaId})
        || !q.next())
        return QString();
    const QString number = q.value(0).toString().trimmed();
    q.finish();
    return number;
}

// The track can name a return that is not in purchase_returns, so the name alone proves nothing;
// book and takeBack both ask here. A failed read counts as not existing.
bool returnExists(QSqlQuery& q, const QString& returnInvoice)
{
    const bool found = StockSql::run(q, QStringLiteral("SELECT 1 FROM purchase_returns WHERE return_invoice=?"),
                                     {returnInvoice})
        && q.next();
    q.finish();
    return found;
}

// The purchase of the branch that bought the unit: the one named when it holds the unit,
// else the newest that does.
QString purchaseHolding(QSqlQuery& q, int itemId, int branchId, const QString& serial, const QString& named)
{
    // NOCASE lets "sn1" find "SN1", and the last condition keeps an empty serial from matching the
    // lines that carry none. The branch is the purchase's own, so another branch's purchase is not
    // used.
    const QString holding = QStringLiteral("SELECT l.purchase_id FROM purchase_lines l JOIN purchases p "
                                           "ON p.purchase_id = l.purchase_id WHERE l.item_id = ? AND p.branch_id = ? "
                                           "AND l.serial_no = ? COLLATE NOCASE AND l.serial_no <> ''");
    if (!named.trimmed().isEmpty()
        && StockSql::run(q, holding + QStringLiteral(" AND l.purchase_id = ? LIMIT 1"),
                         {itemId, branchId, serial, named.trimmed()})
        && q.next()) {
        const QString id = q.value(0).toString();
        q.finish();
        return id;
    }
    q.finish();
    QString id;
    // Newest means the highest line id, not the latest purchase date.
    if (StockSql::run(q, holding + QStringLiteral(" ORDER BY l.id DESC LIMIT 1"), {itemId, branchId, serial}) && q.next())
        id = q.value(0).toString();
    q.finish();
    return id;
}

} // namespace

// Runs again on each save of a credited case. The early true is what keeps the unit from being
// sent back twice; a track naming a return that is gone does not count as booked, and a new return
// is made.
bool book(const RmaStock::CaseState& s, const QString& purchaseId, const QString& creditNoteNo, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    const QString booked = bookedReturnOf(q, s.rmaId);
    if (!booked.isEmpty() && returnExists(q, booked))
        return true;

    // The register's spelling is preferred to the typed one, and the purchase search, the cost,
    // the warehouse and the return line then all use that same spelling.
    const SerialRegister::Entry unit = SerialRegister::find(dm.database(), s.itemId, s.oldSerial);
    const QString serial = unit.found ? unit.serial : s.oldSerial.trimmed();
    const QString purchase = purchaseHolding(q, s.itemId, s.branchId, serial, purchaseId);
    if (purchase.isEmpty())
        return rmaCreditFail(err, QStringLiteral("A credit note sends the unit back against the purchase it was bought "
                                                 "on, and no purchase here holds serial %1.")
                                      .arg(serial));
    // The supplier is read from the purchase and not from the case, so the credit goes to whoever
    // the unit was bought from.
    const QVariantMap bought = dm.getPurchase(purchase);
    // One figure fills the header's total, the line's unit cost and the line's amount, which agree
    // because the quantity is 1. A cost of 40 gives a line of 1 at 40, a total of 40 and a refund
    // of 0, so the whole 40 stays as credit.
    const double cost = RmaStock::unitCost(s.itemId, s.branchId, serial);
    const QString note = creditNoteNo.trimmed().isEmpty()
                             ? QStringLiteral("Credit note of %1").arg(s.rmaNo)
                             : QStringLiteral("Credit note %1 of %2").arg(creditNoteNo.trimmed(), s.rmaNo);
    const QVariantMap header{{QStringLiteral("purchase_invoice"), purchase},
                             {QStringLiteral("supplier_id"), bought.value(QStringLiteral("supplier_id"))},
                             {QStringLiteral("supplier_name"), bought.value(QStringLiteral("supplier_name"))},
                             {QStringLiteral("supplier_phone"), bought.value(QStringLiteral("supplier_phone"))},
                             {QStringLiteral("reason"), QStringLiteral("RMA credit note")},
                             {QStringLiteral("notes"), note},
                             {QStringLiteral("refund_amount"), 0.0},
                             {QStringLiteral("total_amount"), cost},
                             {QStringLiteral("account_id"), 0}};
    const QVariantMap line{{QStringLiteral("item_id"), s.itemId},
                           {QStringLiteral("item_name"), dm.getItem(s.itemId, false).value(QStringLiteral("name"))},
                           {QStringLiteral("serial_no"), serial},
                           {QStringLiteral("qty"), 1.0},
                           {QStringLiteral("unit_cost"), cost},
                           {QStringLiteral("return_amount"), cost},
                           {QStringLiteral("reason"), QStringLiteral("RMA credit note")},
                           {QStringLiteral("warehouse_id"), RmaStock::unitWarehouse(s.itemId, s.branchId, serial)},
                           {QStringLiteral("batch_id"), qint64(0)}};
    QString why;
    // The number is known only once the return exists, so the track is updated afterwards. If that
    // update fails, false makes saveCase leave before its commit, and the return is not kept
    // without its link.
    const QString returnNo = dm.createPurchaseReturn(header, {line}, &why);
    if (returnNo.isEmpty())
        return rmaCreditFail(err, QStringLiteral("The credit note could not be booked: %1").arg(why));
    return StockSql::run(q, QStringLiteral("UPDATE rma_supplier_returns SET credit_return_invoice=? WHERE rma_id=?"),
                         {returnNo, s.rmaId})
        || rmaCreditFail(err, StockSql::errorText(q, QStringLiteral("The credit note could not be kept on the case.")));
}

// Called on each save of a case that is not credited, so the first exit, with no return booked, is
// the ordinary one and has to succeed.
bool takeBack(int rmaId, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    const QString booked = bookedReturnOf(q, rmaId);
    if (booked.isEmpty())
        return true;
    // The case lets go of its return first: a return a case still names is the case's to
    // take back, never the return page's.
    if (!StockSql::run(q, QStringLiteral("UPDATE rma_supplier_returns SET credit_return_invoice=NULL WHERE rma_id=?"),
                       {rmaId}))
        return rmaCreditFail(err, StockSql::errorText(q, QStringLiteral("The credit note could not be taken back.")));
    // With the return already gone, clearing the link was all there was to do.
    if (!returnExists(q, booked))
        return true;
    QString why;
    if (!dm.deletePurchaseReturn(booked, &why))
        return rmaCreditFail(err, QStringLiteral("The credit note could not be taken back: %1").arg(why));
    return true;
}

QString returnOf(int rmaId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return bookedReturnOf(q, rmaId);
}

// Goes the opposite way to returnOf, through the same column. The empty check comes before the
// query, so an empty number cannot match a track that stores an empty text.
QString caseOfReturn(const QString& returnInvoice)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (returnInvoice.trimmed().isEmpty()
        || !StockSql::run(q,
                          QStringLiteral("SELECT r.rma_no FROM rma_supplier_returns t JOIN rma_records r ON r.id = t.rma_id "
                                         "WHERE t.credit_return_invoice = ? LIMIT 1"),
                          {returnInvoice.trimmed()})
        || !q.next())
        return QString();
    return q.value(0).toString();
}

} // namespace RmaCredit
