#include "data/databasemanager.h"

#include "data/schema/trigramindex.h"

// A trigram index over the three texts the sales list searches (invoice number, customer
// name, customer phone), so a search of three or more characters reads only the sales that
// contain it. Where SQLite lacks FTS5 or its trigram tokenizer the search scans.

bool DatabaseManager::ensureSalesSearchIndex()
{
    m_salesSearchIndexed =
        TrigramIndex::ensure(m_db, "sales_search", "sales", {"sale_id", "customer_name", "customer_phone"});
    return m_salesSearchIndexed;
}
