/*
 * Serves the asset code with categories, branch limits for queries, additional-cost sums, new
 * codes and the queueing of assets for sync. The cost sums append the condition from
 * assetBranchFilter(), which follows the current branch held in BranchContext and DatabaseManager,
 * so the same asset id can give another sum after a branch switch. Failed reads fall back to the
 * built-in categories or to 0.0, while addCategory() and queueAssetSync() tell their caller the
 * outcome.
 */
#include "data/assets/assetbasics.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace {

const QString& assetOthersCategory()
{
    static const QString others = QStringLiteral("Others");
    return others;
}

bool isPlaceholderAssetBusiness(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("default") || id == QLatin1String("default_business");
}

// The SQL must hold exactly one placeholder, for the asset id. A failed query gives 0.0 just as an
// empty result does, so callers cannot tell them apart.
double assetScalar(const QSqlDatabase& db, const QString& sql, int assetId)
{
    if (assetId <= 0)
        return 0.0;
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(assetId);
    if (!q.exec() || !q.next())
        return 0.0;
    return q.value(0).toDouble();
}

} // namespace

namespace AssetBasics {

QStringList builtinCategories()
{
    return {QStringLiteral("Laptop"),    QStringLiteral("Desktop"),         QStringLiteral("Printer"),
            QStringLiteral("Scanner"),   QStringLiteral("Furniture"),       QStringLiteral("Air Conditioner"),
            QStringLiteral("CCTV Camera"), QStringLiteral("UPS"),           QStringLiteral("Generator"),
            assetOthersCategory()};
}

QStringList allAssetCategories(const QSqlDatabase& db)
{
    QStringList list = builtinCategories();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM asset_categories ORDER BY name COLLATE NOCASE")))
        return list;
    while (q.next()) {
        const QString name = q.value(0).toString().trimmed();
        // The check runs against the growing list, so a stored "laptop" is dropped beside the
        // built-in "Laptop", and so is a second stored name differing only in case.
        if (name.isEmpty() || list.contains(name, Qt::CaseInsensitive))
            continue;
        // Each name goes in just before "Others", which keeps that entry last and the stored names
        // in their sorted order: Generator, Bike, Van, Others.
        const int at = list.indexOf(assetOthersCategory());
        if (at >= 0)
            list.insert(at, name);
        else
            list.append(name);
    }
    return list;
}

CategoryAdd addCategory(QSqlDatabase db, const QString& typed)
{
    CategoryAdd out;
    const QString name = typed.trimmed();
    if (name.isEmpty()) {
        out.error = QStringLiteral("Category name is required.");
        return out;
    }
    // A known category is a success with nothing stored, and the caller gets the listed spelling:
    // " laptop " comes back as "Laptop".
    for (const QString& known : allAssetCategories(db)) {
        if (known.compare(name, Qt::CaseInsensitive) == 0) {
            out.ok = true;
            out.name = known;
            return out;
        }
    }
    QSqlQuery q(db);
    // OR IGNORE makes a uniqueness conflict a silent no-op instead of an error, so that case ends
    // in ok too.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO asset_categories (name) VALUES (?)"));
    q.addBindValue(name);
    if (!q.exec()) {
        out.error = q.lastError().text();
        return out;
    }
    out.ok = true;
    out.stored = true;
    out.name = name;
    return out;
}

// Gives 0 unless one specific branch is selected and open to the user; assetBranchFilter() turns
// that 0 into a condition no row meets.
int currentAssetBranch()
{
    const int id = DatabaseManager::instance().currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (id <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(id))
        return 0;
    return id;
}

// The text begins with AND, so it must follow an existing WHERE condition. The column name is
// pasted in unquoted and must come from code, never from input. For branch 3 and "c.branch_id" the
// result is " AND c.branch_id=3".
QString assetBranchFilter(const QString& column)
{
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches()) {
        // Other branches' assets are for roles that see the whole business only.
        if (ctx.isAdminLike())
            return QStringLiteral(" AND %1 IN (SELECT id FROM branches)").arg(column);
        return QStringLiteral(" AND 0=1");
    }
    const int branch = currentAssetBranch();
    if (branch > 0)
        return QStringLiteral(" AND %1=%2").arg(column).arg(branch);
    return QStringLiteral(" AND 0=1");
}

// The join also requires the cost's branch to equal its asset's, so a cost row filed under another
// branch is left out.
double additionalCostTotal(const QSqlDatabase& db, int assetId)
{
    return assetScalar(db,
                       QStringLiteral("SELECT COALESCE(SUM(COALESCE(c.amount,0)),0) FROM asset_additional_costs c "
                                      "JOIN assets a ON a.id=c.asset_id AND a.branch_id=c.branch_id WHERE c.asset_id=?")
                           + assetBranchFilter(QStringLiteral("c.branch_id")),
                       assetId);
}

// Negative dues count as zero rather than offsetting others: dues of 50 and -20 give 50.
double additionalCostDue(const QSqlDatabase& db, int assetId)
{
    return assetScalar(db,
                       QStringLiteral("SELECT COALESCE(SUM(CASE WHEN COALESCE(due_amount,0) > 0 THEN due_amount ELSE 0 "
                                      "END),0) FROM asset_additional_costs WHERE asset_id=?")
                           + assetBranchFilter(QStringLiteral("branch_id")),
                       assetId);
}

QString nextAssetCode(const QSqlDatabase& db)
{
    const QString prefix = DatabaseManager::instance().branchNumberingPrefix()
        + DatabaseManager::numberingDeviceTag() + QStringLiteral("-AST-");
    const QString code = DatabaseManager::nextUniqueSeqId(db, QStringLiteral("assets"), QStringLiteral("asset_code"),
                                                          prefix, 6);
    if (!code.isEmpty())
        return code;
    // With no sequential code to be had, a random UUID still gives the asset a distinct code.
    return QStringLiteral("AST-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The payload is built in layers and later ones win: the asset's row, its code, its maintenance,
// then `extra`, and last the business id, which `extra` therefore cannot change. When no row is
// found, the record is still queued with the code and whatever `extra` holds.
QString queueAssetSync(const QSqlDatabase& db, const QString& assetCode, const QString& operation,
                       const QVariantMap& extra)
{
    if (assetCode.trimmed().isEmpty())
        return QString();
    QVariantMap payload;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT * FROM assets WHERE asset_code=?"));
    q.addBindValue(assetCode);
    if (q.exec() && q.next()) {
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            payload.insert(rec.fieldName(i), q.value(i));
    }
    q.finish();
    payload.insert(QStringLiteral("asset_code"), assetCode);
    // The maintenance entries travel inside their asset (their ids are this device's own);
    // the account is named by its sync identity.
    const qint64 assetId = payload.value(QStringLiteral("id")).toLongLong();
    // The id is 0 when no row was read, and the maintenance key is then left out altogether rather
    // than sent as an empty list.
    if (assetId > 0) {
        QVariantList maintenance;
        // The LEFT JOIN keeps entries whose account is missing; they travel with an empty account
        // identity.
        q.prepare(QStringLiteral("SELECT m.date, m.cost, COALESCE(m.description,''), COALESCE(a.firestore_id,'') "
                                 "FROM asset_maintenance m LEFT JOIN accounts a ON a.id=m.account_id "
                                 "WHERE m.asset_id=? ORDER BY m.id"));
        q.addBindValue(assetId);
        if (q.exec()) {
            while (q.next())
                maintenance.append(QVariantMap{{QStringLiteral("date"), q.value(0)},
                                               {QStringLiteral("cost"), q.value(1)},
                                               {QStringLiteral("description"), q.value(2)},
                                               {QStringLiteral("account_firestore_id"), q.value(3)}});
        }
        q.finish();
        payload.insert(QStringLiteral("maintenance"), maintenance);
    }
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        payload.insert(it.key(), it.value());
    QString business = SessionInfo::current().businessId.trimmed();
    // Placeholder ids are sent as an empty business, both in the payload and to the outbox.
    if (isPlaceholderAssetBusiness(business))
        business.clear();
    payload.insert(QStringLiteral("business_id"), business);
    const QString outboxId =
        SyncOutbox::queueRecord(QStringLiteral("assets"), assetCode, operation, business, payload, QString());
    if (outboxId.isEmpty())
        qWarning().noquote() << "[ASSET SYNC] queue failed" << operation << "code=" + assetCode;
    else
        qInfo().noquote() << "[ASSET SYNC] queued" << operation << "code=" + assetCode
                          << "business=" + business << "outbox=" + outboxId;
    return outboxId;
}

} // namespace AssetBasics
