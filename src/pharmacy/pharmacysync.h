#pragma once

#include "pharmacy/pharmacystockengine.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <memory>

// The local half of the pharmacy replication: the outbox of batch, movement, master and
// detail records waiting to be pushed, the deferred inbox of pulled records that cannot
// be applied yet, and the hook through which stock engines queue their writes.
namespace Pharmacy {

// How records reach the business API. Implemented by the pharmacy service.
class SyncTransport
{
public:
    virtual ~SyncTransport();
    // Sends one batch of records ({record_type, record_key, payload}); on success fills
    // `conflicts` with the stock shortfalls the server reports.
    virtual bool push(const QList<QVariantMap>& records, QList<QVariantMap>* conflicts, QString* err) = 0;
    // Fetches at most `limit` records changed after `cursor`.
    virtual bool pull(qint64 cursor, int limit, QList<QVariantMap>* records, qint64* nextCursor, bool* hasMore,
                      QString* err) = 0;
};

// Payloads are stored as compact UTF-8 JSON; an empty column travels as JSON null.
QByteArray toJson(const QVariantMap& map);
// The top-level object, or an empty map when the text is not a JSON object.
QVariantMap fromJson(const QByteArray& text);

class PharmacySync
{
public:
    // `transport` is not owned and may be null.
    PharmacySync(QSqlDatabase db, SyncTransport* transport);
    ~PharmacySync();

    // Creates the outbox and the deferred inbox when missing; safe to run again.
    static bool ensureTables(QSqlDatabase db, QString* err = nullptr);

    // The callback for stock engines. This object must outlive every engine holding it.
    StockEngine::SyncHook hook();

    // Queues one local change in its wire form on this object's connection, inside
    // whatever transaction the caller has open. A record already waiting under the same
    // type and key gets the new payload in place (keeping its place in the push order).
    // False with the reason in `err` when the row could not be written.
    bool enqueue(const QString& recordType, const QString& recordKey, const QVariantMap& record,
                 QString* err = nullptr);

    // The wire payload of a local record: local ids replaced by identity keys.
    QVariantMap toWire(const QString& recordType, const QVariantMap& record) const;
    // The batch as a movement carries it; empty when no local batch has this uuid.
    QVariantMap batchSnapshot(const QString& batchUuid) const;

    // ---- Pulled records ----
    // Applies one pulled record ({record_type, record_key, payload}); false with the reason
    // when it cannot be applied now (a missing item, batch or branch, say).
    bool applyOne(const QVariantMap& record, QString* why = nullptr);
    bool applyWire(const QString& recordType, const QVariantMap& payload, QString* why = nullptr);
    // The local item of a SKU (exact match), 0 when none.
    int itemIdBySku(const QString& sku) const;
    // The warehouse of `code` in `branchId`; with `create`, a code no warehouse has is
    // added to that branch. 0 for an empty code or a code of another branch.
    int warehouseIdByCode(const QString& code, int branchId, bool create);

    // ---- Master data ----
    // Queues the master rows and medicine details changed since the last scan.
    void queueChangedMasterData();
    // The medicine's details as a "medicine_detail" record carries them; empty when the item
    // is no medicine. They also travel with the medicine's product record.
    QVariantMap medicineDetailRecord(int itemId) const;

    // ---- The sync cycle ----
    // Push, then pull. One cycle at a time: a call while another waits on the network is
    // refused.
    bool syncNow(QString* err = nullptr);
    bool pushPending(QString* err, int batchSize = 100);
    // Pulls the pages after the stored cursor. The server's cursor is checked before a page
    // is applied: it must move on past a page of records and never goes back; one run reads
    // at most kMaxPullPages pages and the rest follows at the next sync.
    bool pullAll(QString* err, int pageSize = 200);
    // Tries the waiting records again (those with an id up to `deferredUpTo` when it is not
    // negative), each once; a record is kept until it applies, however often it failed.
    void retryDeferred(qint64 deferredUpTo = -1);
    static constexpr int kMaxPullPages = 500;

    int pendingCount() const;
    int deferredCount() const;
    int openConflicts() const;
    QString lastError() const { return m_err; }

private:
    // The detail records' select, for the rows `condition` (on medicine_details md) keeps.
    static QString medicineDetailSelect(const QString& condition);
    QVariantList unitPackages(const QString& sku) const;
    QString itemSku(const QVariant& itemId) const;
    QVariantList branchPrices(const QVariant& batchId) const;
    int count(const QString& sql) const;

    bool applyMaster(const QVariantMap& w, QString* why);
    bool applyDetail(const QVariantMap& w, QString* why);
    bool applyStock(const QString& recordType, const QVariantMap& w, QString* why);
    bool parkDeferred(const QString& type, const QString& key, const QVariantMap& payload, const QString& why);

    QSqlDatabase m_db;
    SyncTransport* m_t = nullptr;
    QString m_err;
    bool m_cycleRunning = false;
    // The engine pulled records are applied through: no hook, so nothing applied is
    // queued again. Kept, since building one probes the schema.
    std::unique_ptr<StockEngine> m_applyEngine;
};

} // namespace Pharmacy
