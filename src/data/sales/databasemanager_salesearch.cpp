#include "data/databasemanager.h"

#include "data/schema/trigramindex.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

// A trigram index over the three texts the sales list searches (invoice number, customer
// name, customer phone), so a search of three or more characters reads only the sales that
// contain it. Where SQLite lacks FTS5 or its trigram tokenizer the search scans.
// A search of one or two characters, which has no trigram, matches the texts' beginnings
// through an index of each text's first two characters.

bool DatabaseManager::ensureSalesSearchIndex()
{
    QSqlQuery q(m_db);
    for (const char* column : {"sale_id", "customer_name", "customer_phone"}) {
        if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sales_%1_start ON sales(%2)")
                        .arg(QLatin1String(column), salesSearchStart(QLatin1String(column)))))
            qWarning().noquote() << "Sales search start index unavailable:" << q.lastError().text();
    }
    q.finish();
    m_salesSearchIndexed =
        TrigramIndex::ensure(m_db, "sales_search", "sales", {"sale_id", "customer_name", "customer_phone"});
    return m_salesSearchIndexed;
}
