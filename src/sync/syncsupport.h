#pragma once

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/stockshortfall.h"
#include "sync/pulledstockrebuild.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariantMap>

// Small helpers several source files of the sync engine share. Internal to src/sync.
namespace SyncSupport {

// True when the database is open, opening it first when it is not.
inline bool databaseReady()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    return dbm.isOpen() || dbm.open();
}

// The JSON object in `json` as a map, or an empty map; *isObject (when given) says
// whether the text held an object at all.
inline QVariantMap objectMap(const QString& json, bool* isObject = nullptr)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (isObject)
        *isObject = doc.isObject();
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

// Works in a document's branch for the length of the scope: the postings and the person's
// changes a conflict's choice makes on this device are made in the current branch.
class InBranch
{
public:
    explicit InBranch(int branchId)
    {
        BranchContext& ctx = BranchContext::instance();
        m_before = ctx.branchId();
        m_all = ctx.isAllBranches();
        if (branchId > 0 && (branchId != m_before || m_all))
            m_switched = ctx.setCurrentBranch(branchId);
    }
    ~InBranch()
    {
        if (!m_switched)
            return;
        BranchContext& ctx = BranchContext::instance();
        if (m_all)
            ctx.setAllBranchesMode(true);
        else
            ctx.setCurrentBranch(m_before);
    }
    InBranch(const InBranch&) = delete;
    InBranch& operator=(const InBranch&) = delete;

private:
    int m_before = 0;
    bool m_all = false;
    bool m_switched = false;
};

// The stock a take-back left short in bins made again from the movements it wrote (see
// data/stock/stockshortfall.h), in the caller's transaction.
inline bool recountShortStock(const StockShortfall::Scope& scope, QString* err)
{
    const QList<QPair<int, int>> pairs = scope.recounts();
    if (pairs.isEmpty())
        return true;
    QSqlDatabase db = DatabaseManager::instance().database();
    for (const auto& [item, branch] : pairs) {
        if (!PulledStockRebuild::mark(db, item, branch)) {
            if (err)
                *err = QStringLiteral("The stock taken back could not be counted again from its movements.");
            return false;
        }
    }
    if (PulledStockRebuild::rebuildAllNow(db))
        return true;
    if (err)
        *err = QStringLiteral("The stock taken back could not be counted again from its movements.");
    return false;
}

} // namespace SyncSupport
