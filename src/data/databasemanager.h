#pragma once

#include <QList>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The process-wide data layer: it owns the SQLite connections and every domain
// operation on them. Declarations are grouped by domain; each group's bodies live in
// databasemanager_<domain>.cpp.
class DatabaseManager : public QObject
{
    Q_OBJECT

public:
    static DatabaseManager& instance();
    ~DatabaseManager() override;

    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    // ---- Connections (databasemanager.cpp) -------------------------------------------
    bool open();
    void close();
    void closeSessionDatabase();
    bool isOpen() const;
    bool switchToBusinessDatabase(const QString& businessId);
    QSqlDatabase database() const;
    QSqlDatabase sessionDatabase();
    QString databasePath() const { return m_dbPath; }
    QString lastError() const { return m_lastError; }
    void setLastError(const QString& message) { m_lastError = message; }

    bool isRemoteSyncInProgress() const { return m_remoteSyncInProgress; }
    void setRemoteSyncInProgress(bool enabled) { m_remoteSyncInProgress = enabled; }
    void beginRemoteApply() { ++m_remoteApplyDepth; }
    void endRemoteApply()
    {
        if (m_remoteApplyDepth > 0)
            --m_remoteApplyDepth;
    }
    bool remoteApplying() const { return m_remoteApplyDepth > 0; }

    class RemoteApplyGuard
    {
    public:
        RemoteApplyGuard() { DatabaseManager::instance().beginRemoteApply(); }
        ~RemoteApplyGuard() { DatabaseManager::instance().endRemoteApply(); }
        RemoteApplyGuard(const RemoteApplyGuard&) = delete;
        RemoteApplyGuard& operator=(const RemoteApplyGuard&) = delete;
    };

    // The safe file key of a business id ("Acme Co. 7" -> "AcmeCo7"); empty when nothing
    // usable is left. Every file name built from a business id goes through it.
    static QString safeBusinessKey(const QString& businessId);

    // Test fixture only: closes both connections and forgets paths and flags, as if the
    // program had just started.
    void resetForTesting();

    // ---- Query helpers and column migration (databasemanager.cpp) ----------------------
    bool execute(const QString& sql);
    QSqlQuery query(const QString& sql);
    bool hasColumn(const QString& tableName, const QString& columnName);
    bool addColumnIfMissing(const QString& tableName, const QString& columnName,
                            const QString& columnDefinition);
    bool tableExists(const QString& tableName);

    // ---- Core schema (databasemanager_schema*.cpp) ----------------------------------
    bool ensureSyncTables();
    bool ensureItemBatchSchema();
    bool ensureInstallmentTables();
    bool ensurePurchaseSchema();

    // ---- Stock valuation (databasemanager_stock.cpp) --------------------------------
    int backfillSaleLineCosts();

    // ---- Local sync queuing (databasemanager_syncqueue.cpp) --------------------------
    static QString newAccountFirestoreId();
    // Hands one committed record to the sync outbox (nothing while the remote-sync flag
    // is up). Called by every writer after its change, inside or right after its
    // transaction.
    void queueLocalSyncRecord(const QString& recordType, const QString& recordId,
                              const QString& operation, const QVariantMap& payload,
                              const QString& businessId);

    // ---- Branch migration and schema phases (databasemanager_branchmigration*.cpp) -----
    bool ensureBranchSupport();
    bool ensurePhase45BranchSchema();
    bool ensurePhase6BranchSchema();
    bool ensurePhase3FinancialSchema();
    bool ensurePhase2InventoryCompletion();
    void ensureBranchDefaultTriggers();
    void adoptOrphanRowsIfSingleBranch();

    // ---- Accounts (databasemanager_accounts.cpp) --------------------------------------
    void recalculateAccountBalances();
    static QStringList standardPaymentMethods();
    static QString normalizePaymentMethod(const QString& method);

signals:
    void databaseError(const QString& message);
    void currencyChanged(const QString& symbol);

private:
    explicit DatabaseManager(QObject* parent = nullptr);

    bool resolveDatabasePath();
    bool createTables();

    // Core schema steps (databasemanager_schema*.cpp).
    // (declared by the schema files as they land)

    QSqlDatabase m_db;
    int m_remoteApplyDepth = 0;
    QSqlDatabase m_sessionDb;
    QString m_baseDbPath;
    QString m_dbPath;
    QString m_lastError;
    bool m_remoteSyncInProgress = false;
};
