#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/itemlistcounts.h"
#include "data/postingreads.h"
#include "data/stock/stocksql.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

// Reads of the point-of-sale screen. Each costs what the screen shows: one page of the
// product list, one code or serial look-up, the prices of the cards on screen, and a
// counter instead of a count of every sale.

namespace {

const char* const kPosItemColumns[] = {
    "id", "item_code", "name", "sku", "barcode", "model", "item_type", "category_id", "brand_id", "unit_id",
    "secondary_unit_id", "warranty_id", "conversion_rate", "unit_conversion_id", "track_serial", "supplier_id",
    "purchase_price", "sale_price", "wholesale_price", "min_stock", "stock", "location", "description",
    "image_path", "is_active", "has_variants", "gender", "size_system", "collection",
};
const char* const kPosDerived[] = {"category_name", "brand_name", "unit_short", "secondary_unit_short"};
const char* const kPosPriceKeys[] = {"purchase_price", "sale_price", "wholesale_price"};

// The sale counter: one row per branch id, kept by triggers on `sales`.
const char* const kCounterTriggers[] = {"trg_pos_sale_count_ins", "trg_pos_sale_count_del",
                                        "trg_pos_sale_count_upd"};

// Code and serial look-ups compare in any letter case; these indexes answer them.
const char* const kPosIndexes[][2] = {
    {"idx_items_barcode_nocase", "CREATE INDEX IF NOT EXISTS idx_items_barcode_nocase ON items(barcode COLLATE NOCASE)"},
    {"idx_items_sku_nocase", "CREATE INDEX IF NOT EXISTS idx_items_sku_nocase ON items(sku COLLATE NOCASE)"},
    {"idx_items_code_nocase", "CREATE INDEX IF NOT EXISTS idx_items_code_nocase ON items(item_code COLLATE NOCASE)"},
    {"idx_items_pos_list", "CREATE INDEX IF NOT EXISTS idx_items_pos_list ON items(name COLLATE NOCASE, is_active, "
                           "category_id, sku, barcode, item_code)"},
    {"idx_serials_no_nocase",
     "CREATE INDEX IF NOT EXISTS idx_serials_no_nocase ON item_serials(serial_no COLLATE NOCASE)"},
};

struct ItemScope
{
    bool ok = false;
    QString from; // select list tail, joins and the scope condition
    QVariantList binds;
};

// The select of the screen's product records with the branch scope of getAllItems.
ItemScope itemScope(int branch, bool consolidated, const char* itemsIndex = nullptr)
{
    ItemScope s;
    QStringList cols;
    for (const char* c : kPosItemColumns)
        cols << QStringLiteral("i.") + QLatin1String(c);
    s.from = cols.join(QStringLiteral(", "))
           + QStringLiteral(", COALESCE(c.name,'') AS category_name, COALESCE(b.name,'') AS brand_name, "
                            "COALESCE(NULLIF(TRIM(u.short_name),''), u.name, '') AS unit_short, "
                            "COALESCE(NULLIF(TRIM(u2.short_name),''), u2.name, '') AS secondary_unit_short");
    const QString joins = QStringLiteral(" FROM items i") + (itemsIndex ? QStringLiteral(" INDEXED BY ") + QLatin1String(itemsIndex) : QString())
                        + QStringLiteral(" LEFT JOIN categories c ON c.id=i.category_id"
                                         " LEFT JOIN brands b ON b.id=i.brand_id"
                                         " LEFT JOIN units u ON u.id=i.unit_id"
                                         " LEFT JOIN units u2 ON u2.id=i.secondary_unit_id");
    if (consolidated) {
        s.from += QStringLiteral(", COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id=i.id "
                                 "AND bs.branch_id IN (SELECT id FROM branches)),0), NULL, NULL, NULL")
                + joins
                + QStringLiteral(" WHERE i.is_active=1 AND EXISTS (SELECT 1 FROM item_branches ibs WHERE "
                                 "ibs.item_id=i.id AND ibs.branch_id IN (SELECT id FROM branches))");
    } else {
        s.from += QStringLiteral(", COALESCE(bst.qty,0), ibp.purchase_price, ibp.sale_price, ibp.wholesale_price")
                + joins
                + QStringLiteral(" LEFT JOIN item_branch_stock bst ON bst.item_id=i.id AND bst.branch_id=?"
                                 " LEFT JOIN item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=?"
                                 " WHERE +i.is_active=1 AND ibp.id IS NOT NULL");
        s.binds << branch << branch;
    }
    s.ok = true;
    return s;
}

QVariantMap itemRow(const QSqlQuery& q)
{
    QVariantMap row;
    int col = 0;
    for (const char* key : kPosItemColumns)
        row.insert(QLatin1String(key), q.value(col++));
    for (const char* key : kPosDerived)
        row.insert(QLatin1String(key), q.value(col++));
    const double qty = q.value(col++).toDouble();
    row.insert(QStringLiteral("stock"), qty);
    row.insert(QStringLiteral("stock_total"), qty);
    for (const char* key : kPosPriceKeys) {
        const QVariant price = q.value(col++);
        if (!price.isNull())
            row.insert(QLatin1String(key), price.toDouble());
    }
    return row;
}

} // namespace

namespace {

// Checked once per open file, not per keystroke or scan.
bool ensurePosIndexes(QSqlDatabase& db)
{
    static const QString kMade = QStringLiteral("pos-indexes");
    if (PostingReads::connectionKnows(kMade))
        return true;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN "
                               "('idx_items_barcode_nocase','idx_items_sku_nocase','idx_items_code_nocase',"
                               "'idx_serials_no_nocase','idx_items_pos_list')"))
        || !q.next())
        return false;
    if (q.value(0).toInt() != int(std::size(kPosIndexes))) {
        q.finish();
        for (const auto& index : kPosIndexes) {
            if (!q.exec(QLatin1String(index[1]))) {
                qWarning() << "Point-of-sale index" << index[0] << "could not be made:" << q.lastError().text();
                return false;
            }
        }
    }
    PostingReads::connectionLearn(kMade);
    return true;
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
    const bool listIndex = ensurePosIndexes(m_db);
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
            rows.append(itemRow(q));
        return rows;
    }

    const QString like = StockSql::likeContains(term);
    sql += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\' OR i.barcode LIKE ? "
                          "ESCAPE '\\' OR i.item_code LIKE ? ESCAPE '\\')");
    binds << like << like << like << like;
    auto run = [&](const QString& statement, const QVariantList& all, QList<QVariantMap>* out) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!StockSql::run(q, statement, all)) {
            qWarning() << "posItemsPage:" << q.lastError().text();
            return false;
        }
        while (q.next())
            out->append(itemRow(q));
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

QHash<int, int> DatabaseManager::posCategoryCounts()
{
    QHash<int, int> counts;
    int branch = 0;
    bool consolidated = false;
    if (!isOpen() || !resolveItemListScope(&branch, &consolidated))
        return counts;
    QString sql;
    QVariantList binds;
    if (consolidated) {
        sql = QStringLiteral("SELECT COALESCE(i.category_id,0), COUNT(*) FROM items i WHERE i.is_active=1 AND EXISTS "
                             "(SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id AND ibs.branch_id IN "
                             "(SELECT id FROM branches)) GROUP BY 1");
    } else {
        sql = QStringLiteral("SELECT COALESCE(i.category_id,0), COUNT(*) FROM item_branches ibp JOIN items i ON "
                             "i.id=ibp.item_id WHERE ibp.branch_id=? AND i.is_active=1 GROUP BY 1");
        binds << branch;
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds))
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
    return counts;
}

QVariantMap DatabaseManager::posItemByCode(const QString& code)
{
    int branch = 0;
    bool consolidated = false;
    if (!isOpen() || code.isEmpty() || !resolveItemListScope(&branch, &consolidated))
        return {};
    ensurePosIndexes(m_db);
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
    return itemRow(q);
}

QVariantMap DatabaseManager::posItemBySerial(const QString& serial, QString* serialNo)
{
    int branch = 0;
    bool consolidated = false;
    if (!isOpen() || serial.isEmpty() || !resolveItemListScope(&branch, &consolidated) || consolidated)
        return {};
    ensurePosIndexes(m_db);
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
    const QVariantMap item = itemRow(q);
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
    if (!isOpen())
        return 0;
    const BranchContext& ctx = BranchContext::instance();
    const bool all = ctx.isAllBranches() && ctx.isAdminLike();
    const int branch = currentBranchId();
    if (!all && (branch <= 0 || !ctx.canAccessBranch(branch)))
        return 0;

    QSqlQuery q(m_db);
    // The counter and its triggers are made on first use; a file whose triggers went
    // missing (the table rebuilt) counts its sales once more. Checked once per open file.
    static const QString kCounterMade = QStringLiteral("pos-sale-counter");
    bool ready = PostingReads::connectionKnows(kCounterMade);
    if (!ready) {
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name IN "
                                   "('trg_pos_sale_count_ins','trg_pos_sale_count_del','trg_pos_sale_count_upd')"))
            || !q.next())
            return 0;
        ready = q.value(0).toInt() == int(std::size(kCounterTriggers));
        q.finish();
    }
    if (!ready) {
        const QStringList setup = {
            QStringLiteral("CREATE TABLE IF NOT EXISTS pos_sale_counts (branch_id INTEGER PRIMARY KEY, "
                           "n INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("DROP TRIGGER IF EXISTS trg_pos_sale_count_ins"),
            QStringLiteral("DROP TRIGGER IF EXISTS trg_pos_sale_count_del"),
            QStringLiteral("DROP TRIGGER IF EXISTS trg_pos_sale_count_upd"),
            QStringLiteral("DELETE FROM pos_sale_counts"),
            QStringLiteral("INSERT INTO pos_sale_counts (branch_id, n) SELECT COALESCE(branch_id,0), COUNT(*) "
                           "FROM sales GROUP BY 1"),
            QStringLiteral("CREATE TRIGGER trg_pos_sale_count_ins AFTER INSERT ON sales BEGIN "
                           "INSERT OR IGNORE INTO pos_sale_counts (branch_id, n) VALUES (COALESCE(NEW.branch_id,0), 0); "
                           "UPDATE pos_sale_counts SET n=n+1 WHERE branch_id=COALESCE(NEW.branch_id,0); END"),
            QStringLiteral("CREATE TRIGGER trg_pos_sale_count_del AFTER DELETE ON sales BEGIN "
                           "UPDATE pos_sale_counts SET n=n-1 WHERE branch_id=COALESCE(OLD.branch_id,0); END"),
            QStringLiteral("CREATE TRIGGER trg_pos_sale_count_upd AFTER UPDATE OF branch_id ON sales "
                           "WHEN COALESCE(OLD.branch_id,0)<>COALESCE(NEW.branch_id,0) BEGIN "
                           "UPDATE pos_sale_counts SET n=n-1 WHERE branch_id=COALESCE(OLD.branch_id,0); "
                           "INSERT OR IGNORE INTO pos_sale_counts (branch_id, n) VALUES (COALESCE(NEW.branch_id,0), 0); "
                           "UPDATE pos_sale_counts SET n=n+1 WHERE branch_id=COALESCE(NEW.branch_id,0); END"),
        };
        const bool own = m_db.transaction();
        bool ok = true;
        for (const QString& sql : setup) {
            if (!q.exec(sql)) {
                qWarning() << "Sale counter could not be set up:" << q.lastError().text();
                ok = false;
                break;
            }
        }
        if (own) {
            if (ok)
                ok = m_db.commit();
            if (!ok)
                m_db.rollback();
        }
        if (!ok)
            return countSales(QString());
        // Made inside a caller's transaction, the counter may yet be rolled back.
        ready = own;
    }
    if (ready)
        PostingReads::connectionLearn(kCounterMade);
    const bool read = all ? q.exec(QStringLiteral("SELECT COALESCE(SUM(n),0) FROM pos_sale_counts"))
                          : StockSql::run(q, QStringLiteral("SELECT COALESCE(SUM(n),0) FROM pos_sale_counts WHERE "
                                                            "branch_id=?"),
                                          {branch});
    return read && q.next() ? q.value(0).toInt() : 0;
}

QString DatabaseManager::posCatalogueStamp()
{
    if (!isOpen())
        return QString();
    // The versions the catalogue's triggers keep: a sale, a payment or a new customer
    // leaves them as they are; a product, an assignment or a category changes them.
    const std::optional<qint64> items = ItemListCounts::version(m_db, "item_list");
    const std::optional<qint64> categories = ItemListCounts::version(m_db, "categories");
    if (!items || !categories)
        return QString();
    return QStringLiteral("%1|%2|%3").arg(m_db.databaseName()).arg(*items).arg(*categories);
}
