#include "data/purchases/purchaselistreads.h"

#include "data/databasemanager.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

namespace PurchaseListReads {

QString searchSql(const QString& search, QVariantList* binds)
{
    const QString text = search.trimmed();
    if (text.isEmpty())
        return QString();
    const QString pattern = StockSql::likeContains(text);
    for (int i = 0; i < 4; ++i)
        *binds << pattern;
    *binds << text;
    // A serial is matched whole (any letter case) through its index, once per search:
    // a pattern inside every line's serial would read the whole line table per keystroke.
    return QStringLiteral(" AND (p.purchase_id LIKE ? ESCAPE '\\' OR p.supplier_name LIKE ? ESCAPE '\\' "
                          "OR p.invoice_no LIKE ? ESCAPE '\\' OR p.supplier_phone LIKE ? ESCAPE '\\' "
                          "OR p.purchase_id IN (SELECT pl.purchase_id FROM purchase_lines pl "
                          "WHERE pl.serial_no=? COLLATE NOCASE AND pl.serial_no<>''))");
}

CountRead countRead(const QString& search)
{
    DatabaseManager& dm = DatabaseManager::instance();
    CountRead read;
    // One step at a time: the bound values follow the order of the placeholders.
    read.sql = QStringLiteral("SELECT COUNT(*) FROM purchases p WHERE 1=1");
    read.sql += dm.invoiceBranchPredicate(QStringLiteral("p"), &read.binds, dm.remoteApplying());
    read.sql += searchSql(search, &read.binds);
    return read;
}

int runCount(const QSqlDatabase& db, const CountRead& read)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return StockSql::run(q, read.sql, read.binds) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace PurchaseListReads
