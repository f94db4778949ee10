#include "sync/pullapply.h"

#include "data/databasemanager.h"
#include "sync/conflictmanager.h"
#include "sync/pullapply_support.h"

#include <QDebug>

#include <functional>

// Pulled customers and suppliers, written through the parties' own data operations (the
// pull's guards keep them from being queued again). Both are matched by their identity
// only (the id, or the sync id when the id is empty): two parties that merely share a
// name or a phone number stay two parties. A pulled deletion is applied.

namespace PullApply {

namespace {

using PullFrame::RowContext;
using PullFrame::RowResult;

QString partyIdentity(const QVariantMap& row, const QString& idKey)
{
    const QString id = row.value(idKey).toString().trimmed();
    return id.isEmpty() ? row.value(QStringLiteral("firestore_id")).toString().trimmed() : id;
}

bool carriesDeletion(const QVariantMap& row)
{
    return !row.value(QStringLiteral("deleted_at")).toString().trimmed().isEmpty();
}

using PartiesImport = std::function<bool(const QList<QVariantMap>&, QList<bool>*, QString*)>;

// The rows a data-layer import may take (their identity in place, no deletion), handed to
// it; the rest, and all of them when its write fails, go to the party's own applier.
QList<bool> partiesTogether(const QList<QVariantMap>& rows, const QString& idKey, const QString& label,
                            const PartiesImport& import)
{
    QList<bool> applied(rows.size(), false);
    QList<QVariantMap> fresh;
    QList<qsizetype> at;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString id = partyIdentity(rows.at(i), idKey);
        if (id.isEmpty() || carriesDeletion(rows.at(i)))
            continue;
        QVariantMap copy = rows.at(i);
        copy.insert(idKey, id);
        fresh << copy;
        at << i;
    }
    if (fresh.isEmpty())
        return applied;
    QList<bool> taken;
    QString err;
    if (!import(fresh, &taken, &err)) {
        qWarning().noquote() << "[SYNC PULL] pulled" << label
                             << "could not be written together; applying them one by one:" << err;
        return applied;
    }
    for (qsizetype k = 0; k < at.size(); ++k)
        applied[at.at(k)] = taken.value(k);
    return applied;
}

bool localCustomerChangeWaits(const QString& id)
{
    return scalar(QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_type IN ('customer','customers') "
                                 "AND record_id=? AND status IN ('pending','failed') LIMIT 1"),
                  {id})
        .isValid();
}

} // namespace

RowResult applyCustomer(RowContext& ctx)
{
    ctx.rowError.clear();
    const QString id = partyIdentity(ctx.row, QStringLiteral("customer_id"));
    if (id.isEmpty())
        return RowResult::PassedOver;
    QVariantMap copy = ctx.row;
    copy.insert(QStringLiteral("customer_id"), id);
    DatabaseManager& data = DatabaseManager::instance();

    if (carriesDeletion(copy)) {
        // Soft deletion: nothing to do when the customer is not here or already deleted.
        data.deleteCustomer(id);
        return RowResult::PassedOver;
    }
    // Most pulled customers are new here: a kept look-up says so before the whole record
    // is read.
    const bool here = scalar(QStringLiteral("SELECT 1 FROM customers WHERE customer_id=? LIMIT 1"), {id}).isValid();
    const QVariantMap local = here ? data.getCustomer(id) : QVariantMap();
    if (local.isEmpty()) {
        if (!data.addCustomer(copy).isEmpty())
            return RowResult::Applied;
        ctx.rowError = QStringLiteral("Customer %1 could not be stored locally: %2").arg(id, data.lastError());
        return RowResult::NotApplied;
    }
    QVariantMap payload;
    // The server keeps one order of every version it took. Unless a change made here still
    // waits to go out, the pulled copy is the newest the server holds and is taken as it
    // is: a change of this device that the server already has, or refused, is behind it,
    // whatever the clocks of the two devices said.
    if (localCustomerChangeWaits(id)) {
        const ConflictManager::Resolution decision = ConflictManager::instance().evaluate(
            QStringLiteral("customer"), id, ctx.businessId, local, copy, &payload, QString(), QString());
        if (decision == ConflictManager::KeepBothManual || decision == ConflictManager::UseLocal)
            return RowResult::Applied;
    } else if (ConflictManager::payloadsEqual(local, copy)) {
        return RowResult::Applied;
    }
    if (payload.isEmpty())
        payload = copy;
    if (data.updateCustomer(id, payload))
        return RowResult::Applied;
    ctx.rowError = QStringLiteral("Customer %1 could not be updated locally: %2").arg(id, data.lastError());
    return RowResult::NotApplied;
}

QList<bool> applyCustomersTogether(QList<QVariantMap>& rows, const QString&)
{
    return partiesTogether(rows, QStringLiteral("customer_id"), QStringLiteral("customers"),
                           [](const QList<QVariantMap>& fresh, QList<bool>* taken, QString* err) {
                               return DatabaseManager::instance().importPulledCustomers(fresh, taken, err);
                           });
}

QList<bool> applySuppliersTogether(QList<QVariantMap>& rows, const QString&)
{
    return partiesTogether(rows, QStringLiteral("supplier_id"), QStringLiteral("suppliers"),
                           [](const QList<QVariantMap>& fresh, QList<bool>* taken, QString* err) {
                               return DatabaseManager::instance().importPulledSuppliers(fresh, taken, err);
                           });
}

RowResult applySupplier(RowContext& ctx)
{
    ctx.rowError.clear();
    const QString id = partyIdentity(ctx.row, QStringLiteral("supplier_id"));
    if (id.isEmpty())
        return RowResult::PassedOver;
    QVariantMap copy = ctx.row;
    copy.insert(QStringLiteral("supplier_id"), id);
    DatabaseManager& data = DatabaseManager::instance();
    const bool exists = !data.getSupplier(id).isEmpty();
    QString err;

    if (carriesDeletion(copy)) {
        if (!exists)
            return RowResult::PassedOver;
        if (data.deleteSupplier(id, &err))
            return RowResult::PassedOver;
        // A supplier that purchases or dues still name cannot go; it is retired instead, as
        // its own page would leave it.
        QString retireError;
        if (data.updateSupplier(id, {{QStringLiteral("is_active"), 0}}, &retireError))
            return RowResult::PassedOver;
        ctx.syncError = QStringLiteral("Supplier %1 delete failed: %2").arg(id, retireError.isEmpty() ? err : retireError);
        return RowResult::NotApplied;
    }
    if (exists) {
        if (data.updateSupplier(id, copy, &err))
            return RowResult::Applied;
        ctx.syncError = QStringLiteral("Supplier %1 update failed: %2").arg(id, err);
        return RowResult::NotApplied;
    }
    if (!data.addSupplier(copy, &err).isEmpty())
        return RowResult::Applied;
    ctx.syncError = QStringLiteral("Supplier %1 insert failed: %2").arg(id, err);
    return RowResult::NotApplied;
}

} // namespace PullApply
