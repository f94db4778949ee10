#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <functional>

// Decides between a pulled and a local version of one record, by a policy per record type,
// and keeps the pairs it will not decide (money and branch configuration) as open rows of
// `sync_conflicts` until a user picks a version on the settings page.
class ConflictManager : public QObject
{
    Q_OBJECT

public:
    enum Policy { UpdatedAtWins = 0, PreferRemote = 1, PreferLocal = 2, Manual = 3 };
    Q_ENUM(Policy)
    enum Resolution { UseLocal = 0, UseRemote = 1, KeepBothManual = 2, Identical = 3, NoConflict = 4 };
    Q_ENUM(Resolution)

    static ConflictManager& instance();

    void setDefaultPolicy(Policy policy) { m_defaultPolicy = policy; }
    Policy policyForType(const QString& recordType) const;

    Resolution evaluate(const QString& recordType, const QString& recordId, const QString& businessId,
                        const QVariantMap& localData, const QVariantMap& remoteData,
                        QVariantMap* winningPayloadOut = nullptr,
                        const QString& localDeviceId = QString(),
                        const QString& remoteDeviceId = QString());

    // Writes the chosen version to the session's cloud, then, in one local transaction,
    // applies it here (a chosen cloud version goes through the installed applier), settles
    // the record's parked outbox row and marks the conflict resolved. Any failure leaves
    // the conflict open with the reason in lastError().
    bool resolveConflict(const QString& conflictId, Resolution choice);
    QString lastError() const { return m_lastError; }

    // The pull engine, which owns the writers of pulled records, installs the routine that
    // writes a chosen cloud version into the local tables (false with a reason on failure).
    // Without one, a cloud version cannot be chosen.
    using LocalApplier = std::function<bool(const QString& recordType, const QString& recordId,
                                            const QVariantMap& data, QString* error)>;
    void setLocalApplier(LocalApplier applier) { m_applier = std::move(applier); }
    bool hasLocalApplier() const { return bool(m_applier); }
    // True while the installed applier writes a version the user chose from the cloud:
    // the pull's writers then take the pulled copy instead of weighing it again.
    bool applyingChosenVersion() const { return m_applyingChosen; }

    QList<QVariantMap> openConflicts(int limit = 0) const;
    int openConflictCount() const;

    static QDateTime parseTimestamp(const QVariantMap& row);
    static bool payloadsEqual(const QVariantMap& a, const QVariantMap& b);
    // What Settings > Sync says of an entry that is not a document's meeting (an oversold
    // medicine batch, say), its words passed through `words` (the page's language); else
    // its type and record.
    static QString summaryOf(const QVariantMap& row, const std::function<QString(const char*)>& words = {});

    // A module's own entries (an oversold medicine batch): the owner's choice on one is the
    // module's to carry out on this device, in the entry's transaction; nothing is written
    // to the cloud. One resolver a record type.
    using OwnResolver = std::function<bool(const QString& conflictId, Resolution choice, QString* error)>;
    void setOwnResolver(const QString& recordType, OwnResolver resolver);
    bool hasOwnResolver(const QString& recordType) const;
    // The document-store collection a resolved record is written to.
    static QString resolutionCollection(const QString& recordType);

signals:
    void conflictRecorded(const QString& conflictId, const QString& recordType, const QString& recordId);
    void conflictResolved(const QString& conflictId, ConflictManager::Resolution choice);

private:
    ConflictManager();
    void resetForTesting();
    bool writeChosenToCloud(const QString& recordType, const QString& recordId,
                            const QString& businessId, const QVariantMap& chosen);

    Policy m_defaultPolicy = UpdatedAtWins;
    LocalApplier m_applier;
    QList<QPair<QString, OwnResolver>> m_ownResolvers;
    QString m_lastError;
    bool m_applyingChosen = false;
};
