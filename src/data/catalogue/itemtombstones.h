#pragma once

#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/transactionguard.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

// Keys under which a deleted product, or a product removed from a branch, is remembered
// so that the next sync pull does not bring it back. Local tables, never synchronised.
namespace ItemTombstones {

inline void ensureTables(QSqlDatabase db)
{
    // Once made they stay: asked for per product, they are made once per open file.
    static const QString kMade = QStringLiteral("item-tombstone-tables");
    const bool mainConnection = db.connectionName() == DatabaseManager::instance().database().connectionName();
    if (mainConnection && PostingReads::connectionKnows(kMade))
        return;
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_deleted_products ("
                          "item_key TEXT PRIMARY KEY, deleted_at TEXT)"));
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_removed_item_branches ("
                          "item_key TEXT NOT NULL, branch_id INTEGER NOT NULL, removed_at TEXT, "
                          "PRIMARY KEY(item_key, branch_id))"));
    if (mainConnection && TransactionGuard::depth(db) == 0)
        PostingReads::connectionLearn(kMade);
}

// The item's SKU, then its item code, trimmed; empty and repeated keys dropped.
inline QStringList keysOf(const QString& sku, const QString& itemCode)
{
    QStringList keys;
    for (const QString& raw : {sku, itemCode}) {
        const QString key = raw.trimmed();
        if (!key.isEmpty() && !keys.contains(key))
            keys.append(key);
    }
    return keys;
}

inline QStringList itemKeys(QSqlDatabase db, int itemId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(sku,''), COALESCE(item_code,'') FROM items WHERE id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return {};
    return keysOf(q.value(0).toString(), q.value(1).toString());
}

} // namespace ItemTombstones
