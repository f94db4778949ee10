#include "data/stock/stockinreceipts.h"

#include <QStringList>

namespace StockInReceipts {

QString condition(const QString& a)
{
    // The notes the documents (and the size and colour matrix) write on their "IN" rows.
    static const char* const kDocumentNotes[] = {
        "%opening%",         "Transfer IN %",    "Transfer OUT %",   "SALE_UPDATE %",   "SALE_DELETE %",
        "PURCHASE_UPDATE %", "PURCHASE_DELETE %", "%_CONFLICT %",    "Sale Return %",   "Purchase Return %",
        "%Manufactur%",      "%MFG%",            "%Production%",     "% | Batch % | %", "%Expiry Exchange%",
        "% (reversed)",
    };
    QStringList notDocument;
    for (const char* pattern : kDocumentNotes)
        notDocument << QStringLiteral("%1 LIKE '%2'").arg(QStringLiteral("COALESCE(%1.note,'')").arg(a),
                                                          QLatin1String(pattern));
    notDocument << QStringLiteral("COALESCE(%1.note,'') IN ('Stock set', 'Size \u00D7 Colour stock')").arg(a)
                << QStringLiteral("EXISTS (SELECT 1 FROM sales ds WHERE ds.sale_id = %1.note)").arg(a)
                << QStringLiteral("EXISTS (SELECT 1 FROM purchases dp WHERE dp.purchase_id = %1.note)").arg(a)
                // A purchase deleted since: its receipt stays, taken back by its deletion.
                << QStringLiteral("EXISTS (SELECT 1 FROM stock_movements dm WHERE dm.note = 'PURCHASE_DELETE ' || %1.note)")
                       .arg(a);
    return QStringLiteral("UPPER(COALESCE(%1.movement,'')) IN ('IN','') AND COALESCE(%1.qty,0) > 0 AND NOT (%2)")
        .arg(a, notDocument.join(QStringLiteral(" OR ")));
}

} // namespace StockInReceipts
