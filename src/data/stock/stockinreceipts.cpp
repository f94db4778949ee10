#include "data/stock/stockinreceipts.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace StockInReceipts {

namespace {

QString column(const QString& a, const char* name)
{
    return a.isEmpty() ? QLatin1String(name) : a + QLatin1Char('.') + QLatin1String(name);
}

} // namespace

QString shapeCondition(const QString& a)
{
    // The notes the documents (and the size and colour matrix) write on their "IN" rows.
    static const char* const kDocumentNotes[] = {
        "%opening%",         "Transfer IN %",    "Transfer OUT %",   "SALE_UPDATE %",   "SALE_DELETE %",
        "PURCHASE_UPDATE %", "PURCHASE_DELETE %", "%_CONFLICT %",    "Sale Return %",   "Purchase Return %",
        "%Manufactur%",      "%MFG%",            "%Production%",     "% | Batch % | %", "%Expiry Exchange%",
        "% (reversed)",
    };
    const QString note = QStringLiteral("COALESCE(%1,'')").arg(column(a, "note"));
    QStringList notDocument;
    for (const char* pattern : kDocumentNotes)
        notDocument << QStringLiteral("%1 LIKE '%2'").arg(note, QLatin1String(pattern));
    notDocument << QStringLiteral("%1 IN ('Stock set', 'Size \u00D7 Colour stock')").arg(note);
    return QStringLiteral("UPPER(COALESCE(%1,'')) IN ('IN','') AND COALESCE(%2,0) > 0 AND NOT (%3)")
        .arg(column(a, "movement"), column(a, "qty"), notDocument.join(QStringLiteral(" OR ")));
}

QString condition(const QString& a)
{
    // A note that is a purchase's or a sale's number, or a purchase's deleted since (its
    // receipt stays, taken back by its deletion).
    return shapeCondition(a)
        + QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM sales ds WHERE ds.sale_id = %1.note) "
                         "AND NOT EXISTS (SELECT 1 FROM purchases dp WHERE dp.purchase_id = %1.note) "
                         "AND NOT EXISTS (SELECT 1 FROM stock_movements dm WHERE dm.note = 'PURCHASE_DELETE ' || %1.note)")
              .arg(a);
}

void ensureIndex(const QSqlDatabase& db)
{
    // Few of a shop's movements are taken in outside a document: the statements read those
    // off an index of their own, whatever the shop's size.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sm_taken_in ON stock_movements(branch_id, created_at) WHERE ")
                + shapeCondition(QString())))
        qWarning() << "stock taken in:" << q.lastError().text();
}

} // namespace StockInReceipts
