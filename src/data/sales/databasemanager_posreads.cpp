#include "data/databasemanager.h"
#include "data/catalogue/searchfolds.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/itemlistcounts.h"
#include "data/catalogue/itemlistsql.h"
#include "data/postingreads.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

// Reads of the point-of-sale screen. Each costs what the screen shows: one page of the
// product list, one code or serial look-up, the prices of the cards on screen, and a
// counter instead of a count of every sale.

namespace {


struct ItemScope
{
    QString from; // select list tail, joins and the scope condition
    QVariantList binds;
};

// The select of the screen's product records, the product list's own record, with the
// branch scope of getAllItems.
ItemScope itemScope(int branch, bool consolidated, const char* itemsIndex = nullptr)
{
    ItemScope s;
    const ItemRecordSql record = itemRecordSql(itemsIndex);
    s.from = record.columns;
    if (consolidated) {
        s.from += QStringLiteral(", COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id=i.id "
                                 "AND bs.branch_id IN (SELECT id FROM branches)),0), NULL, NULL, NULL")
                + record.joins
                + QStringLiteral(" WHERE i.is_active=1 AND EXISTS (SELECT 1 FROM item_branches ibs WHERE "
                                 "ibs.item_id=i.id AND ibs.branch_id IN (SELECT id FROM branches))");
    } else {
        s.from += QStringLiteral(", COALESCE(bst.qty,0), ibp.purchase_price, ibp.sale_price, ibp.wholesale_price")
                + record.joins
                + QStringLiteral(" LEFT JOIN item_branch_stock bst ON bst.item_id=i.id AND bst.branch_id=?"
                                 " LEFT JOIN item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=?"
                                 " WHERE +i.is_active=1 AND ibp.id IS NOT NULL");
        s.binds << branch << branch;
    }
    return s;
}

} // namespace

QList<QVariantMap> DatabaseManager::posItemsPage(int categoryId, const QString& text, int limit, int offset)
{
    QList<QVariantMap> rows;
    int branch = 0;
    bool consolidated = false;
    if (!isOpen() || limit <= 0 || !resolveItemListScope(&branch, &consolidated))
        return rows;
    // The list index holds, in name order, every column the filter reads: a search walks
    // it without reading a catalogue row that does not match, and stops at the page's end.
    const bool listIndex = m_posIndexed;
    ItemScope s = itemScope(branch, consolidated, listIndex ? "idx_items_pos_list" : nullptr);
    QString sql = QStringLiteral("SELECT ") + s.from;
    QVariantList binds = s.binds;
    if (categoryId > 0) {
        sql += QStringLiteral(" AND i.category_id=?");
        binds << categoryId;
    }
    const QString term = text.trimmed();
    if (term.isEmpty()) {
        // The name index gives the page in order and stops at its last row.
        sql += QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id LIMIT ? OFFSET ?");
        binds << limit << std::max(0, offset);
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!StockSql::run(q, sql, binds)) {
            qWarning() << "posItemsPage:" << q.lastError().text();
            return rows;
        }
        while (q.next())
            rows.append(itemListRow(q));
        return rows;
    }

    const QString like = StockSql::likeContains(term);
    sql += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\' OR i.barcode LIKE ? "
                          "ESCAPE '\\' OR i.item_code LIKE ? ESCAPE '\\'");
    binds << like << like << like << like;
    // A name with letters outside ASCII in another case ("ÉBÈNE" for "Ébène").
    sql += SearchFolds::orFoldedName(m_db, SearchFolds::Kind::Items, QStringLiteral("i"), term, &binds)
        + QLatin1Char(')');
    auto run = [&](const QString& statement, const QVariantList& all, QList<QVariantMap>* out) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!StockSql::run(q, statement, all)) {
            qWarning() << "posItemsPage:" << q.lastError().text();
            return false;
        }
        while (q.next())
            out->append(itemListRow(q));
        return true;
    };
    // Without the list index: a text that many names hold fills the first page from the
    // first rows of the name index; those rows are looked at first, and when they hold the whole page it is the
    // page. A rarer text is matched in one pass over the catalogue and only its matches
    // are sorted; walking the whole name index instead would visit every row out of order.
    if (listIndex) {
        binds << limit << std::max(0, offset);
        run(sql + QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id LIMIT ? OFFSET ?"), binds, &rows);
        return rows;
    }
    constexpr int kProbeRows = 2000;
    if (offset <= 0 && limit < kProbeRows) {
        QList<QVariantMap> probe;
        QVariantList probeBinds = binds;
        probeBinds << kProbeRows << limit;
        if (!run(sql
                     + QStringLiteral(" AND i.id IN (SELECT id FROM items ORDER BY name COLLATE NOCASE, id LIMIT ?)"
                                      " ORDER BY i.name COLLATE NOCASE, i.id LIMIT ?"),
                 probeBinds, &probe))
            return rows;
        if (probe.size() >= limit)
            return probe;
    }
    binds << limit << std::max(0, offset);
    run(sql + QStringLiteral(" ORDER BY +i.name COLLATE NOCASE, i.id LIMIT ? OFFSET ?"), binds, &rows);
    return rows;
}

DatabaseManager::PosCategoryCountRead DatabaseManager::posCategoryCountRead()
{
    PosCategoryCountRead read;
    int branch = 0;
    bool consolidated = false;
    if (!isOpen() || !resolveItemListScope(&branch, &consolidated))
        return read;
    read.valid = true;
    // Kept while the listing and the category list stand, so the point of sale's first show
    // reads them instead of counting every product.
    const std::optional<qint64> items = ItemListCounts::version(m_db, ItemListCounts::List::Items);
    const std::optional<qint64> categories = ItemListCounts::version(m_db, ItemListCounts::List::Categories);
    if (items && categories) {
        read.keeps = true;
        read.version = *items ^ (*categories * 1000003);
        read.key = QStringLiteral("pos-categories|%1|%2").arg(consolidated ? 0 : branch).arg(int(consolidated));
        if (const std::optional<QString> kept = ItemListCounts::lookupKeptText(m_db, read.key, read.version)) {
            QHash<int, int> counts;
            for (const QString& pair : kept->split(QLatin1Char(','), Qt::SkipEmptyParts))
                counts.insert(pair.section(QLatin1Char(':'), 0, 0).toInt(), pair.section(QLatin1Char(':'), 1).toInt());
            read.counts = counts;
            return read;
        }
    }
    if (consolidated) {
        read.sql = QStringLiteral("SELECT COALESCE(i.category_id,0), COUNT(*) FROM items i WHERE i.is_active=1 AND "
                                  "EXISTS (SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id AND ibs.branch_id IN "
                                  "(SELECT id FROM branches)) GROUP BY 1");
    } else {
        read.sql = QStringLiteral("SELECT COALESCE(i.category_id,0), COUNT(*) FROM item_branches ibp JOIN items i ON "
                                  "i.id=ibp.item_id WHERE ibp.branch_id=? AND i.is_active=1 GROUP BY 1");
        read.binds << branch;
    }
    return read;
}

QHash<int, int> DatabaseManager::runPosCategoryCount(const QSqlDatabase& db, const PosCategoryCountRead& read)
{
    if (read.counts)
        return *read.counts;
    QHash<int, int> counts;
    if (!read.valid || read.sql.isEmpty())
        return counts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!StockSql::run(q, read.sql, read.binds))
        return counts;
    int all = 0;
    while (q.next()) {
        const int id = q.value(0).toInt();
        const int n = q.value(1).toInt();
        all += n;
        if (id > 0)
            counts[id] += n;
    }
    counts.insert(0, all);
    q.finish();
    return counts;
}

namespace {

QString posCategoryCountsText(const QHash<int, int>& counts)
{
    QStringList text;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        text << QStringLiteral("%1:%2").arg(it.key()).arg(it.value());
    return text.join(QLatin1Char(','));
}

} // namespace

void DatabaseManager::keepPosCategoryCounts(const PosCategoryCountRead& read, const QHash<int, int>& counts)
{
    // Kept under the version read before the count: a change meanwhile gave the lists a new
    // version, under which these counts are never looked up. Only for the session: the
    // screen no longer waits on the count, and a write of the file here would hold the
    // interface thread on the disk.
    if (read.keeps && !read.counts)
        ItemListCounts::storeValue(read.key, read.version, posCategoryCountsText(counts));
}

QHash<int, int> DatabaseManager::posCategoryCounts()
{
    const PosCategoryCountRead read = posCategoryCountRead();
    if (read.counts)
        return *read.counts;
    const QHash<int, int> counts = runPosCategoryCount(m_db, read);
    if (read.keeps && read.valid)
        ItemListCounts::storeKeptText(m_db, read.key, read.version, posCategoryCountsText(counts));
    return counts;
}

QVariantMap DatabaseManager::posItemByCode(const QString& code)
{
    int branch = 0;
    bool consolidated = false;
    if (!isOpen() || code.isEmpty() || !resolveItemListScope(&branch, &consolidated))
        return {};
    ItemScope s = itemScope(branch, consolidated);
    // Each code column is looked up through its own index; the union keeps the first in
    // name order.
    const QString sql = QStringLiteral("SELECT ") + s.from
                      + QStringLiteral(" AND i.id IN (SELECT id FROM items WHERE barcode=? COLLATE NOCASE UNION "
                                       "SELECT id FROM items WHERE sku=? COLLATE NOCASE UNION SELECT id FROM items "
                                       "WHERE item_code=? COLLATE NOCASE) ORDER BY i.name COLLATE NOCASE, i.id LIMIT 1");
    QVariantList binds = s.binds;
    binds << code << code << code;
    QSqlQuery q(m_db);
    if (!StockSql::run(q, sql, binds) || !q.next())
        return {};
    return itemListRow(q);
}

QVariantMap DatabaseManager::posItemBySerial(const QString& serial, QString* serialNo)
{
    int branch = 0;
    bool consolidated = false;
    if (!isOpen() || serial.isEmpty() || !resolveItemListScope(&branch, &consolidated) || consolidated)
        return {};
    ItemScope s = itemScope(branch, consolidated);
    // The serial's row, then its item within the screen's list; the first item in name
    // order wins, and within it the first serial row.
    const QString full = QStringLiteral("SELECT ") + s.from
                       + QStringLiteral(" AND i.track_serial=1 AND i.id IN (SELECT sr.item_id FROM item_serials sr "
                                        "WHERE sr.serial_no=? COLLATE NOCASE AND sr.branch_id=? AND "
                                        "sr.status='In Stock') ORDER BY i.name COLLATE NOCASE, i.id LIMIT 1");
    QVariantList binds = s.binds;
    binds << serial << branch;
    QSqlQuery q(m_db);
    if (!StockSql::run(q, full, binds) || !q.next())
        return {};
    const QVariantMap item = itemListRow(q);
    QSqlQuery sq(m_db);
    if (!StockSql::run(sq,
                       QStringLiteral("SELECT serial_no FROM item_serials WHERE serial_no=? COLLATE NOCASE AND "
                                      "item_id=? AND branch_id=? AND status='In Stock' ORDER BY id LIMIT 1"),
                       {serial, item.value(QStringLiteral("id")), branch})
        || !sq.next())
        return {};
    if (serialNo)
        *serialNo = sq.value(0).toString();
    return item;
}

QString DatabaseManager::posCustomerType(const QString& customerId)
{
    if (!isOpen() || customerId.isEmpty())
        return {};
    QSqlQuery q(m_db);
    if (!StockSql::run(q, QStringLiteral("SELECT customer_type FROM customers WHERE customer_id=?"), {customerId})
        || !q.next())
        return {};
    return normalizeCustomerType(q.value(0).toString());
}

int DatabaseManager::posSaleCount()
{
    // The sales list's own count: the kept per-branch counter under the list's branch scope.
    return isOpen() ? countSales(QString()) : 0;
}

QString DatabaseManager::posCatalogueStamp()
{
    if (!isOpen())
        return QString();
    // The versions the catalogue's triggers keep: a sale, a payment or a new customer
    // leaves them as they are; a product, an assignment or a category changes them.
    const std::optional<qint64> items = ItemListCounts::version(m_db, ItemListCounts::List::Items);
    const std::optional<qint64> categories = ItemListCounts::version(m_db, ItemListCounts::List::Categories);
    if (!items || !categories)
        return QString();
    return QStringLiteral("%1|%2|%3").arg(m_db.databaseName()).arg(*items).arg(*categories);
}
