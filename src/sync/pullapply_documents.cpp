#include "sync/pullapply_documents.h"

#include "data/databasemanager.h"
#include "sync/pullapply_support.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace PullApply {

namespace {

QString quoted(const QString& name)
{
    QString escaped = name;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Only the table's own columns, in table order.
QStringList knownColumns(const QString& table, const QVariantMap& values)
{
    QStringList out;
    for (const QString& c : tableColumns(table)) {
        if (values.contains(c))
            out << c;
    }
    return out;
}

} // namespace

QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

QStringList tableColumns(const QString& table)
{
    QStringList columns;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table))))
        return columns;
    while (q.next())
        columns << q.value(1).toString();
    return columns;
}

bool run(const QString& sql, const QVariantList& binds, QString* error)
{
    QSqlQuery q(db());
    if (!q.prepare(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

QVariant scalar(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db());
    if (!q.prepare(sql))
        return {};
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return {};
    return q.value(0);
}

bool insertRow(const QString& table, const QVariantMap& values, QString* error)
{
    const QStringList columns = knownColumns(table, values);
    if (columns.isEmpty()) {
        if (error)
            *error = QStringLiteral("nothing of the pulled row fits table %1").arg(table);
        return false;
    }
    QStringList names;
    QStringList marks;
    QVariantList binds;
    for (const QString& c : columns) {
        names << quoted(c);
        marks << QStringLiteral("?");
        binds << values.value(c);
    }
    return run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                   .arg(quoted(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
               binds, error);
}

bool updateRow(const QString& table, const QVariantMap& values, const QString& keyColumn, const QVariant& keyValue,
               QString* error)
{
    QStringList sets;
    QVariantList binds;
    for (const QString& c : knownColumns(table, values)) {
        if (c == keyColumn)
            continue;
        sets << quoted(c) + QStringLiteral("=?");
        binds << values.value(c);
    }
    if (sets.isEmpty())
        return true;
    binds << keyValue;
    return run(QStringLiteral("UPDATE %1 SET %2 WHERE %3=?").arg(quoted(table), sets.join(QLatin1Char(',')), quoted(keyColumn)),
               binds, error);
}

bool upsert(const QString& table, const QString& identityColumn, const QString& identity, const QVariantMap& row,
            QString* error)
{
    PullFrame::setWritableColumns(table, tableColumns(table));
    return PullFrame::upsertBranchScopedRow(table, identityColumn, identity, row, error);
}

QString text(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString().trimmed();
}

QList<QVariantMap> lineRecords(const QVariantMap& row, const char* key, bool* complete)
{
    QList<QVariantMap> lines;
    bool all = true;
    const QVariant value = row.value(QLatin1String(key));
    const QVariantList list = value.toList();
    for (const QVariant& element : list) {
        if (element.typeId() != QMetaType::QVariantMap) {
            all = false;
            continue;
        }
        lines << element.toMap();
    }
    if (complete)
        *complete = all && !lines.isEmpty();
    return lines;
}

int findItemBySku(const QString& sku)
{
    if (sku.isEmpty())
        return 0;
    return std::max(scalar(QStringLiteral("SELECT id FROM items WHERE sku=? COLLATE NOCASE LIMIT 1"), {sku}).toInt(), 0);
}

int findLocalItem(const QVariantMap& line)
{
    const QString sku = text(line, "sku");
    if (sku.isEmpty())
        return 0;
    // Both columns are indexed without regard to case.
    int id = findItemBySku(sku);
    if (id < 1)
        id = scalar(QStringLiteral("SELECT id FROM items WHERE item_code=? COLLATE NOCASE LIMIT 1"), {sku}).toInt();
    return std::max(id, 0);
}

QString placeholderSku(const char* kind, const QString& documentId, const QVariantMap& line)
{
    const QString name = text(line, "item_name");
    if (name.isEmpty() || documentId.trimmed().isEmpty())
        return QString();
    const QByteArray digest = QCryptographicHash::hash(name.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("%1-%2-%3")
        .arg(QLatin1String(kind), documentId.trimmed(), QString::fromLatin1(digest.left(8)).toUpper());
}

int findLineItem(const QVariantMap& line, const QString& placeholder)
{
    if (!text(line, "sku").isEmpty())
        return findLocalItem(line);
    return findItemBySku(placeholder);
}

int resolveOrCreateLineItem(const QVariantMap& line, const QString& placeholder)
{
    int id = findLineItem(line, placeholder);
    if (id > 0)
        return id;
    QString sku = text(line, "sku");
    if (sku.isEmpty())
        sku = placeholder;
    const QString name = text(line, "item_name");
    if (name.isEmpty() || sku.isEmpty())
        return 0;
    const QVariantMap product{{QStringLiteral("name"), name},
                              {QStringLiteral("sku"), sku},
                              {QStringLiteral("item_type"), QStringLiteral("Product")},
                              {QStringLiteral("track_serial"), 0},
                              {QStringLiteral("opening_qty"), 0},
                              {QStringLiteral("sale_price"), line.value(QStringLiteral("unit_price")).toDouble()},
                              {QStringLiteral("purchase_price"), line.value(QStringLiteral("unit_cost")).toDouble()}};
    QString err;
    id = DatabaseManager::instance().addItem(product, {}, &err);
    if (id >= 1)
        qWarning() << "[SYNC PULL] Created placeholder product for missing item" << sku << name;
    else
        qWarning() << "[SYNC PULL] Could not create placeholder product" << sku << err;
    return std::max(id, 0);
}

QString saleLinesSignature(const QList<QVariantMap>& lines)
{
    QStringList parts;
    parts.reserve(lines.size());
    for (const QVariantMap& line : lines) {
        const QStringList serials =
            line.value(QStringLiteral("serial_no")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        parts << QStringLiteral("%1|%2|%3|%4|%5")
                     .arg(line.value(QStringLiteral("item_id")).toInt())
                     .arg(line.value(QStringLiteral("qty")).toDouble(), 0, 'f', 3)
                     .arg(line.value(QStringLiteral("line_total")).toDouble(), 0, 'f', 2)
                     .arg(line.value(QStringLiteral("unit_price")).toDouble(), 0, 'f', 2)
                     .arg(serials.join(QLatin1Char(',')));
    }
    std::sort(parts.begin(), parts.end());
    return parts.join(QLatin1Char(';'));
}

namespace {

QString resolveParty(const char* table, const char* idColumn, const QString& id, const QString& phone)
{
    if (!id.isEmpty()
        && scalar(QStringLiteral("SELECT 1 FROM %1 WHERE %2=? LIMIT 1").arg(QLatin1String(table), QLatin1String(idColumn)),
                  {id})
               .isValid())
        return id;
    if (phone.trimmed().isEmpty())
        return QString();
    return scalar(QStringLiteral("SELECT %2 FROM %1 WHERE phone=? AND phone<>'' LIMIT 1")
                      .arg(QLatin1String(table), QLatin1String(idColumn)),
                  {phone.trimmed()})
        .toString();
}

} // namespace

QString resolveCustomerId(const QString& customerId, const QString& phone)
{
    return resolveParty("customers", "customer_id", customerId.trimmed(), phone);
}

QString resolveSupplierId(const QString& supplierId, const QString& phone)
{
    return resolveParty("suppliers", "supplier_id", supplierId.trimmed(), phone);
}

} // namespace PullApply

void installPullAppliersDocuments()
{
    using PullFrame::Applier;
    using namespace PullApply;
    const struct
    {
        Applier group;
        PullFrame::RowResult (*fn)(PullFrame::RowContext&);
    } table[] = {
        {Applier::Quotations, &applyQuotation},
        {Applier::SaleOrders, &applySaleOrder},
        {Applier::PurchaseOrders, &applyPurchaseOrder},
        {Applier::Purchases, &applyPurchase},
        {Applier::Sales, &applySale},
        {Applier::SaleReturns, &applySaleReturn},
        {Applier::PurchaseReturns, &applyPurchaseReturn},
        {Applier::StockAdjustments, &applyStockAdjustment},
        {Applier::Accounts, &applyAccount},
        {Applier::AccountTransactions, &applyAccountTransaction},
        {Applier::Hr, &applyHr},
        {Applier::Installments, &applyInstallment},
        {Applier::Expenses, &applyExpense},
        {Applier::Assets, &applyAsset},
        {Applier::Rma, &applyRma},
        {Applier::ExpiryExchanges, &applyExpiryExchange},
        {Applier::Jobs, &applyJob},
        {Applier::Devices, &applyDevice},
        {Applier::Technicians, &applyTechnician},
    };
    for (const auto& entry : table)
        PullFrame::setApplier(entry.group, entry.fn);
}
