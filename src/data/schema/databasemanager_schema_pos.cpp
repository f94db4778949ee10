// The point of sale's schema: the indexes its code and serial look-ups and its product
// list read, and the per-branch sale counter its invoice number preview reads. Made in the
// open's schema sequence, so the screen's reads never look at the schema themselves.

#include "data/databasemanager.h"
#include "data/schema/openschema.h"
#include "data/schema/triggermarks.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <iterator>

namespace {

// Code and serial look-ups compare in any letter case; these indexes answer them. The list
// index holds, in name order, every column the product list's filter reads.
const char* const kPosIndexes[][2] = {
    {"idx_items_barcode_nocase", "CREATE INDEX IF NOT EXISTS idx_items_barcode_nocase ON items(barcode COLLATE NOCASE)"},
    {"idx_items_sku_nocase", "CREATE INDEX IF NOT EXISTS idx_items_sku_nocase ON items(sku COLLATE NOCASE)"},
    {"idx_items_code_nocase", "CREATE INDEX IF NOT EXISTS idx_items_code_nocase ON items(item_code COLLATE NOCASE)"},
    {"idx_items_pos_list", "CREATE INDEX IF NOT EXISTS idx_items_pos_list ON items(name COLLATE NOCASE, is_active, "
                           "category_id, sku, barcode, item_code)"},
    {"idx_serials_no_nocase",
     "CREATE INDEX IF NOT EXISTS idx_serials_no_nocase ON item_serials(serial_no COLLATE NOCASE)"},
};

// The sale counter: one row per branch id, kept by triggers on `sales`.
const char* const kCounterTriggers[] = {"trg_pos_sale_count_ins", "trg_pos_sale_count_del",
                                        "trg_pos_sale_count_upd"};

const char* const kCounterSetup[] = {
    "DROP TRIGGER IF EXISTS trg_pos_sale_count_ins",
    "DROP TRIGGER IF EXISTS trg_pos_sale_count_del",
    "DROP TRIGGER IF EXISTS trg_pos_sale_count_upd",
    "DELETE FROM pos_sale_counts",
    "INSERT INTO pos_sale_counts (branch_id, n) SELECT COALESCE(branch_id,0), COUNT(*) FROM sales GROUP BY 1",
    "CREATE TRIGGER trg_pos_sale_count_ins AFTER INSERT ON sales BEGIN "
    "INSERT INTO pos_sale_counts (branch_id, n) VALUES (COALESCE(NEW.branch_id,0), 1) "
    "ON CONFLICT(branch_id) DO UPDATE SET n=n+1; END",
    "CREATE TRIGGER trg_pos_sale_count_del AFTER DELETE ON sales BEGIN "
    "UPDATE pos_sale_counts SET n=n-1 WHERE branch_id=COALESCE(OLD.branch_id,0); END",
    "CREATE TRIGGER trg_pos_sale_count_upd AFTER UPDATE OF branch_id ON sales "
    "WHEN COALESCE(OLD.branch_id,0)<>COALESCE(NEW.branch_id,0) BEGIN "
    "UPDATE pos_sale_counts SET n=n-1 WHERE branch_id=COALESCE(OLD.branch_id,0); "
    "INSERT INTO pos_sale_counts (branch_id, n) VALUES (COALESCE(NEW.branch_id,0), 1) "
    "ON CONFLICT(branch_id) DO UPDATE SET n=n+1; END",
};

QStringList counterSetupStatements()
{
    QStringList statements;
    for (const char* sql : kCounterSetup)
        statements << QLatin1String(sql);
    return statements;
}

} // namespace

void DatabaseManager::ensurePointOfSaleSchema()
{
    m_posIndexed = true;
    m_posSaleCounterReady = false;
    QSqlQuery q(m_db);
    for (const auto& index : kPosIndexes) {
        if (!q.exec(QLatin1String(index[1]))) {
            qWarning() << "Point-of-sale index" << index[0] << "could not be made:" << q.lastError().text();
            m_posIndexed = false;
        }
    }

    // The counts are taken once, when the triggers are made; a file whose triggers went
    // missing (the table rebuilt) counts its sales once more, in one transaction with them.
    // Triggers of an older version, whose insert failed under an upsert of a sale, are
    // written again over the counts they kept.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pos_sale_counts (branch_id INTEGER PRIMARY KEY, "
                               "n INTEGER NOT NULL DEFAULT 0)"))) {
        qWarning() << "Sale counter could not be checked:" << q.lastError().text();
        return;
    }
    {
        QStringList stale;
        TransactionGuard tx(m_db, QStringLiteral("pos_sale_counter_triggers"));
        if (!tx.isActive() || !TriggerMarks::dropStale(m_db, QStringLiteral("trg_pos_sale_count_*"), &stale)
            || !TriggerMarks::recreate(m_db, stale, counterSetupStatements()) || !tx.commit()) {
            qWarning() << "Sale counter triggers could not be written again.";
            return;
        }
    }
    const std::optional<int> present = OpenSchema::countOf(
        m_db, "trigger",
        {QStringLiteral("trg_pos_sale_count_ins"), QStringLiteral("trg_pos_sale_count_del"),
         QStringLiteral("trg_pos_sale_count_upd")});
    if (!present) {
        qWarning() << "Sale counter could not be checked:" << m_db.lastError().text();
        return;
    }
    const bool ready = *present == int(std::size(kCounterTriggers));
    if (!ready) {
        if (!m_db.transaction())
            return;
        bool ok = true;
        for (const char* sql : kCounterSetup) {
            if (!q.exec(QLatin1String(sql))) {
                qWarning() << "Sale counter could not be set up:" << q.lastError().text();
                ok = false;
                break;
            }
        }
        if (!ok || !m_db.commit()) {
            m_db.rollback();
            return;
        }
    }
    m_posSaleCounterReady = true;
}
