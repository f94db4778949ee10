#include "data/assets/assetlist.h"

#include "data/assets/assetbasics.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString assetListCondition(const AssetList::Filter& f, QVariantList* binds)
{
    QString where = QStringLiteral(" WHERE 1=1") + AssetBasics::branchFilter(QStringLiteral("assets.branch_id"));
    const QString text = f.search.trimmed();
    if (!text.isEmpty()) {
        where += QStringLiteral(" AND (asset_name LIKE ? OR serial_number LIKE ? OR asset_code LIKE ?)");
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        for (int i = 0; i < 3; ++i)
            binds->append(pattern);
    }
    if (!f.category.isEmpty()) {
        where += QStringLiteral(" AND category=?");
        binds->append(f.category);
    }
    if (!f.location.isEmpty()) {
        where += QStringLiteral(" AND location=?");
        binds->append(f.location);
    }
    if (!f.status.isEmpty()) {
        where += QStringLiteral(" AND status=?");
        binds->append(f.status);
    }
    return where;
}

} // namespace

namespace AssetList {

Summary summary(const QSqlDatabase& db, const Filter& filter)
{
    Summary out;
    QVariantList binds;
    const QString where = assetListCondition(filter, &binds);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(purchase_price), 0) FROM assets") + where);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return out;
    out.ok = true;
    out.count = q.value(0).toInt();
    out.total = q.value(1).toDouble();
    return out;
}

QList<QVariantMap> page(const QSqlDatabase& db, const Filter& filter, int limit, int offset)
{
    QList<QVariantMap> rows;
    QVariantList binds;
    const QString where = assetListCondition(filter, &binds);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT * FROM assets") + where + QStringLiteral(" ORDER BY id DESC LIMIT ? OFFSET ?"));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    q.addBindValue(qMax(1, limit));
    q.addBindValue(qMax(0, offset));
    if (!q.exec())
        return rows;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        rows.append(row);
    }
    return rows;
}

} // namespace AssetList
