#pragma once

#include <QString>
#include <QVariantMap>

#include <functional>

class QSqlDatabase;

// Storage side of the sync outbox: the single way a record enters `sync_outbox`. It
// writes on the data layer's main connection, so a caller's open transaction covers the
// outbox row too: a rolled-back write leaves no row, a committed one always has its row.
// The sync engine above registers a callback to schedule its push.
namespace SyncOutbox {

// Writes or rewrites the waiting row of one record and returns its outbox id, or an
// empty string when the record was refused (wrong branch, branch conflict with the
// waiting row) or the row could not be written. The operation is stored as passed.
QString queueRecord(const QString& recordType, const QString& recordId, const QString& operation,
                    const QString& businessId, const QVariantMap& payload, const QString& deviceId);

// The same with the keys of `overlay` laid over the payload (an overlay value replaces the
// payload's), so a caller adding a key or two need not copy a large payload.
QString queueRecord(const QString& recordType, const QString& recordId, const QString& operation,
                    const QString& businessId, const QVariantMap& payload, const QVariantMap& overlay,
                    const QString& deviceId);

// The record was made just now under a fresh random id, so no row of it can be waiting:
// its next queueing skips the look-up for one. Only that one queueing uses the hint.
void expectNewRecord(const QString& recordType, const QString& recordId);

// The payload's text written elsewhere (the upload's reader writes a product's on its own
// thread as it reads it), with the overlay it was written with. A queueing of that record
// type uses it if it is handed that very payload (the same shared map: a copy changed since
// is not) and lays an equal overlay over it, and writes the text itself otherwise; the text
// is used at most once, and the hint is cleared by clearPayloadText(). Interface thread only.
void expectPayloadText(const QString& recordType, const QVariantMap& payload, const QVariantMap& overlay,
                       QByteArray text);
void clearPayloadText();

// Called once a row was stored: at once when no transaction is open on the main
// connection, otherwise posted to the event loop so that it runs after the writer's
// commit. Several rows queued in one transaction give one call.
void setRecordQueuedCallback(std::function<void()> callback);

// Held while the sync hands the outbox records made before (what a push's passes find changed
// since the last one: a module's records, a movement that never got its row; what pulled
// records moved here: an account's balance a pulled posting moved): each goes out as it was
// made, in its own branch, whatever branch the window shows when the push goes. As while pulled
// records are applied, a record of any branch the user may reach is queued whatever branch the
// device works in, All Branches too. Scopes nest.
class AsMadeScope
{
public:
    AsMadeScope();
    ~AsMadeScope();
    AsMadeScope(const AsMadeScope&) = delete;
    AsMadeScope& operator=(const AsMadeScope&) = delete;

    static bool active();
};

// 32 lower-case hexadecimal digits, fresh for every stored or rewritten row.
QString newOutboxId();

// Records of these types belong to the whole business and carry no branch; the test
// trims and lower-cases the type.
bool isBusinessWideType(const QString& recordType);

// The look-up of a record's waiting row runs on every queued change; this partial index
// keeps it from scanning every waiting row. Safe to run again. On a file without them whose
// outbox the check below calls large, nothing is made here (the check's owner makes them
// elsewhere) and true is returned.
bool ensureIndexes(QSqlDatabase db);
// Set by the sync layer, which then makes these indexes with its own on such a file.
void setLargeOutboxCheck(std::function<bool(QSqlDatabase)> check);
// The same, once per database file.
void prepare(QSqlDatabase db);

} // namespace SyncOutbox
