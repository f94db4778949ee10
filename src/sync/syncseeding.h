#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QSqlDatabase;

// Puts whole local data sets into the outbox as upserts, so that every local record of a
// kind reaches the cloud whether or not it was queued when it was written. Used by Sync
// Now (the first upload of a business and the one-time repair passes) and by the cloud
// repair. Nothing here pushes.
//
// Two rules hold for every pass:
// - Only what this device may queue is read: records owned by a branch are taken from the
//   current branch only (the outbox refuses the others), so a multi-branch business
//   seeds its current branch and the pass still succeeds.
// - Every record leaves with an identity that no other device can also give out. Rows
//   whose only key is their local autoincrement id get a prefixed UUID stored on the row
//   the first time they are sent, and keep it.
class SyncSeeder
{
public:
    explicit SyncSeeder(QString businessId);

    // Records the outbox accepted since construction (or the last reset).
    int queued() const { return m_queued; }
    // Records the pass could not queue: the change journal keeps them for the next cycle.
    int failed() const { return m_failed; }
    // Source tables whose branch records the pass left out because the All Branches view
    // owns no branch: their changes are still to be queued from a branch.
    const QSet<QString>& skippedTables() const { return m_skipped; }
    void resetCount() { m_queued = 0; }

    // ---- Catalogue -----------------------------------------------------------------------
    int queueMasters();
    int queueCustomers();
    int queueSuppliers();
    // Items assigned to the current branch, each with its masters, branches and serials;
    // returns the number of items handed over (the item writer decides what it sends).
    int queueItems();
    void queueCatalog();

    // ---- Account ledger ------------------------------------------------------------------
    // Every account and transaction of this device's scope, each with its sync identity;
    // false when a read or an identity write failed, or the outbox refused a record.
    bool queueAccountLedger();

    // ---- Documents -----------------------------------------------------------------------
    // "sale", "purchase", "quotation", "sale_order", "purchase_order", "sale_returns",
    // "purchase_returns": every live document with its lines under "lines".
    int queueDocuments(const QString& recordType);
    // Sale and purchase orders that have lines, sent again with them.
    int queueOrderLines();
    int queueStockAdjustments();
    int queueJobs();
    int queueDevices();
    int queueTechnicians();

    // ---- Direct tables -------------------------------------------------------------------
    static const QStringList& hrTables();
    static const QStringList& installmentTables();
    int queueHrTable(const QString& table);
    // `liveOnly` leaves out rows with a deletion time.
    int queueInstallmentTable(const QString& table, bool liveOnly);
    int queueExpenses();
    int queueAssets();
    int queueRmaRecords();

    // ---- Whole passes --------------------------------------------------------------------
    // Everything above; true when at least one record was accepted.
    bool queueFullUpload();
    void queueInstallmentRepair();
    void queueMissingModulesRepair();

    // Fresh identities: prefix "_" UUID without braces.
    static QString newIdentity(const QString& prefix);

    // ---- Documents read apart from their queueing ---------------------------------------
    // The upload job reads a slice of documents on a connection of its own, on its own
    // thread, and queues them here afterwards. The branch and deletion conditions a pass
    // applies are taken on this thread (they follow the view in use), the rows are read with
    // them anywhere.
    struct ReadFilter
    {
        QStringList conditions;
        QVariantList binds;
        // The All Branches view queues none of the table's records.
        bool skipped = false;
    };
    // False when recordType names no document kind.
    bool documentFilter(const QString& recordType, ReadFilter* filter) const;
    static bool isDocumentTable(const QString& table, QString* recordType = nullptr, QString* lineTable = nullptr);
    // The documents of `keys` (every one when `keys` is null) with their lines under
    // "lines", newest first, as queueDocuments sends them; reads on `db` and nothing else.
    static QList<QVariantMap> readDocuments(QSqlDatabase db, const QString& recordType, const ReadFilter& filter,
                                            const QStringList* keys, bool* ok);
    // Queues documents read by readDocuments; the number accepted.
    int queueDocumentRows(const QString& recordType, const ReadFilter& filter, QList<QVariantMap> rows);

    // From now on every pass reads only these records: source table -> record keys, as the
    // change journal names them (data/sync/changejournal.h). Nullptr reads everything again.
    void restrictTo(const QHash<QString, QSet<QString>>* keys) { m_only = keys; }

private:
    // The keys of `table` the passes are restricted to; nullptr when they are not.
    const QSet<QString>* onlyKeys(const QString& table) const;
    bool isAllowed(const QString& table, const QVariant& key) const;
    bool queue(const QString& recordType, const QString& recordId, const QVariantMap& payload);
    QList<QVariantMap> read(const QString& table, const QString& recordType, const QString& where,
                            const QString& order, bool* ok = nullptr);
    ReadFilter filterFor(const QString& table, const QString& recordType, const QString& where) const;
    QList<QVariantMap> readWhere(const QString& table, const QString& recordType, const QString& where,
                                 const QVariantList& whereBinds, const QString& order, bool* ok,
                                 const QString& keyColumn = QString(), const QVariantList& keys = {}) const;
    QVariantList linesOf(const QString& lineTable, const QString& key, const QVariant& value);
    // The row's stored identity, trimmed; when empty a new one is made and stored. Empty
    // when it could not be stored.
    QString identityOf(const QString& table, const QVariantMap& row, const QString& prefix);

    QString m_business;
    int m_queued = 0;
    int m_failed = 0;
    mutable QSet<QString> m_skipped;
    const QHash<QString, QSet<QString>>* m_only = nullptr;
};
