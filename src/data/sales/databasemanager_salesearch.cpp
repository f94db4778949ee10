#include "data/databasemanager.h"

#include <QSqlError>
#include <QSqlQuery>

// A trigram index over the three texts the sales list searches (invoice number, customer
// name, customer phone), so a search of three or more characters reads only the sales that
// contain it. Triggers keep it in step with every insert, update and delete of a sale,
// whoever makes it. Where SQLite lacks FTS5 or its trigram tokenizer the search scans.
// A search of one or two characters, which has no trigram, matches the texts' beginnings
// through an index of each text's first two characters.

bool DatabaseManager::ensureSalesSearchIndex()
{
    m_salesSearchIndexed = false;
    QSqlQuery q(m_db);
    for (const char* column : {"sale_id", "customer_name", "customer_phone"}) {
        if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_%1_start ON sales(%2)")
                        .arg(QLatin1String(column), salesSearchStart(QLatin1String(column)))))
            qWarning().noquote() << "Sales search start index unavailable:" << q.lastError().text();
    }
    if (!q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='sales_search'")))
        return false;
    const bool existed = q.next();
    q.finish();
    const char* steps[] = {
        "CREATE VIRTUAL TABLE IF NOT EXISTS sales_search USING fts5(sale_id, customer_name, customer_phone, "
        "content='sales', content_rowid='id', tokenize='trigram')",
        "CREATE TRIGGER IF NOT EXISTS sales_search_ai AFTER INSERT ON sales BEGIN "
        "INSERT INTO sales_search(rowid, sale_id, customer_name, customer_phone) "
        "VALUES (new.id, new.sale_id, new.customer_name, new.customer_phone); END",
        "CREATE TRIGGER IF NOT EXISTS sales_search_ad AFTER DELETE ON sales BEGIN "
        "INSERT INTO sales_search(sales_search, rowid, sale_id, customer_name, customer_phone) "
        "VALUES ('delete', old.id, old.sale_id, old.customer_name, old.customer_phone); END",
        "CREATE TRIGGER IF NOT EXISTS sales_search_au AFTER UPDATE OF id, sale_id, customer_name, customer_phone "
        "ON sales BEGIN "
        "INSERT INTO sales_search(sales_search, rowid, sale_id, customer_name, customer_phone) "
        "VALUES ('delete', old.id, old.sale_id, old.customer_name, old.customer_phone); "
        "INSERT INTO sales_search(rowid, sale_id, customer_name, customer_phone) "
        "VALUES (new.id, new.sale_id, new.customer_name, new.customer_phone); END",
    };
    if (!m_db.transaction())
        return false;
    for (const char* sql : steps) {
        if (!q.exec(QLatin1String(sql))) {
            qWarning().noquote() << "Sales search index unavailable:" << q.lastError().text();
            m_db.rollback();
            return false;
        }
    }
    // Sales written before the index existed.
    if (!existed && !q.exec(QStringLiteral("INSERT INTO sales_search(sales_search) VALUES('rebuild')"))) {
        qWarning().noquote() << "Sales search index not built:" << q.lastError().text();
        m_db.rollback();
        return false;
    }
    if (!m_db.commit())
        return false;
    m_salesSearchIndexed = true;
    return true;
}
