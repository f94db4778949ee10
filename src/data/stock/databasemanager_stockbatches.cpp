/*
 * Tracks batch quantities per item and branch in item_batches, and in item_batch_sales which
 * document drew how much from which batch. Purchases fill batches through addItemBatch, and
 * rebuildPurchaseBatches makes them again after an edit. A sale runs from applySaleBatches into
 * BatchDraws::draw, which picks the batches, and on to writeDraws, which lowers them and notes
 * each draw. The restore methods read those notes to put units back, so quantity and note have to
 * move by the same amount. No method here opens a transaction: a draw that fails halfway is undone
 * only if its caller holds one.
 */
#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/postingreads.h"
#include "data/stock/batchdraws.h"

#include <QDate>
#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// At or below this a batch quantity is nothing.
constexpr double kBatchEpsilon = 0.000001;

// The expiry day itself still counts as good: on 2024-05-10 a batch dated 2024-05-10 is not
// expired, one dated 2024-05-09 is. Text that is no date makes date() return NULL, so it does not
// count as expired.
constexpr char kExpired[] = "COALESCE(expiry_date,'')<>'' AND date(expiry_date) < date('now','localtime')";

// Cuts the text to its date part, so "2025-03-31T00:00:00" becomes "2025-03-31", and turns
// anything that is no real date, such as "2025-02-30", into empty text. The result is never a null
// string, for the reason given at nonNull.
QString normalisedExpiry(const QString& raw)
{
    const QString expiry = raw.trimmed().left(10);
    if (!expiry.isEmpty() && !QDate::fromString(expiry, QStringLiteral("yyyy-MM-dd")).isValid())
        return QString(QLatin1String(""));
    return expiry.isNull() ? QString(QLatin1String("")) : expiry;
}

// A null QString is bound as SQL NULL, and a comparison with = never matches NULL. The lookup for
// an existing batch would then miss it and a second row would be inserted.
QString nonNull(const QString& text)
{
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Gives keys such as "7|A12|2025-03-31". Branch and source are left out because the caller works
// within one purchase. Number and expiry go in through a single arg() call, so a batch number that
// itself contains "%3" is not filled in by the expiry.
QString batchKey(int itemId, const QString& batchNo, const QString& expiry)
{
    return QStringLiteral("%1|%2|%3").arg(itemId).arg(batchNo, expiry);
}

// The branch of a sale or purchase by its number; 0 when it is missing or has none.
int documentBranch(const QSqlDatabase& db, const QString& table, const QString& keyColumn, const QString& key)
{
    // Table and column names cannot be bound, so they are formatted into the SQL; the callers pass
    // fixed literals for them. The document number is bound.
    PostingReads::KeptStatement& q = PostingReads::query(db, QStringLiteral("SELECT branch_id FROM %1 WHERE %2=?").arg(table, keyColumn));
    q.addBindValue(key);
    const int branch = q.exec() && q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return branch;
}

// A posting draws batches for each of its lines from one sale whose branch it does not
// change: the branch is read once while its reads are kept.
int saleBranch(const QSqlDatabase& db, const QString& saleId)
{
    const QString kept = PostingReads::active() ? PostingReads::saleBranchKey(saleId) : QString();
    if (const QVariant* known = PostingReads::find(kept))
        return known->toInt();
    const int branch = documentBranch(db, QStringLiteral("sales"), QStringLiteral("sale_id"), saleId);
    // Only a branch that was found is kept, so a sale that is missing now is looked up again next
    // time.
    if (branch > 0)
        PostingReads::keep(kept, branch);
    return branch;
}

int purchaseBranch(const QSqlDatabase& db, const QString& purchaseId)
{
    return documentBranch(db, QStringLiteral("purchases"), QStringLiteral("purchase_id"), purchaseId);
}

// The id of the batch with this merge key of a purchase; 0 when there is none.
qlonglong purchaseBatchId(const QSqlDatabase& db, int itemId, const QString& batchNo, const QString& expiry,
                          int branch, const QString& purchaseId)
{
    QSqlQuery q(db);
    // COALESCE makes a NULL expiry and an empty one the same, as both mean no date. Should several
    // rows match, the oldest id is taken.
    q.prepare(QStringLiteral("SELECT id FROM item_batches WHERE item_id=? AND batch_no=? AND COALESCE(expiry_date,'')=? "
                             "AND branch_id=? AND source_type='purchase' AND source_ref=? ORDER BY id LIMIT 1"));
    q.addBindValue(itemId);
    q.addBindValue(batchNo);
    q.addBindValue(expiry);
    q.addBindValue(branch);
    q.addBindValue(purchaseId);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

} // namespace

// Merges the quantity into the batch with the same item, branch, number, expiry and source, or
// inserts a new one. True also covers cases with nothing to store: no quantity, or neither a
// number nor a valid expiry. False means the batch was refused or the write failed.
bool DatabaseManager::addItemBatch(int itemId, const QString& batchNoIn, const QString& expiryIn, double qty,
                                   const QString& sourceType, const QString& sourceRef, int branchIdOverride)
{
    QString batchNo = batchNoIn.trimmed();
    const QString expiry = normalisedExpiry(expiryIn);
    if (itemId < 1 || !(qty > kBatchEpsilon))
        return true;
    if (batchNo.isEmpty() && expiry.isEmpty())
        return true;
    // A batch known only by its expiry takes the document number as its batch number.
    // rebuildPurchaseBatches repeats this rule to find the batch again, so both must change
    // together.
    if (batchNo.isEmpty())
        batchNo = sourceRef;

    int branch = branchIdOverride >= 1 ? branchIdOverride : currentBranchId();
    const bool purchase = sourceType.compare(QLatin1String("purchase"), Qt::CaseInsensitive) == 0;
    const bool sale = sourceType.compare(QLatin1String("sale"), Qt::CaseInsensitive) == 0;
    // For a purchase or sale the branch stored on the document replaces both the override and the
    // current branch, so a batch cannot land in another branch than its document. An unknown
    // document, or one without a branch, is refused.
    if (purchase || sale) {
        const int owner = purchase ? purchaseBranch(m_db, sourceRef) : saleBranch(m_db, sourceRef);
        if (owner < 1)
            return false;
        branch = owner;
    }
    if (branch < 1)
        return false;
    // Local work may write only to the branch currently open, and not from the view of all
    // branches. Changes being applied from a sync skip this check, so they can reach other
    // branches.
    if (!isRemoteSyncInProgress() && !remoteApplying()) {
        const BranchContext& ctx = BranchContext::instance();
        if (ctx.isAllBranches() || branch != currentBranchId() || !ctx.canAccessBranch(branch))
            return false;
    }
    if (!isItemAssignedToBranch(itemId, branch))
        return false;

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM medicine_details WHERE item_id=? LIMIT 1"));
    q.addBindValue(itemId);
    if (q.exec() && q.next())
        return true; // medicines keep their batches in the pharmacy stock engine

    q.prepare(QStringLiteral("SELECT id FROM item_batches WHERE item_id=? AND branch_id=? AND batch_no=? "
                             "AND COALESCE(expiry_date,'')=? AND source_type=? AND source_ref=? LIMIT 1"));
    q.addBindValue(itemId);
    q.addBindValue(branch);
    q.addBindValue(nonNull(batchNo));
    q.addBindValue(expiry);
    q.addBindValue(nonNull(sourceType));
    q.addBindValue(nonNull(sourceRef));
    if (q.exec() && q.next()) {
        const qlonglong id = q.value(0).toLongLong();
        // Both quantities rise together, so their difference, the amount already drawn, stays the
        // same. A batch of 10 with 4 left that gets 5 more becomes 15 with 9 left: still 6 drawn.
        q.prepare(QStringLiteral("UPDATE item_batches SET qty_in=qty_in+?, qty_remaining=qty_remaining+? "
                                 "WHERE id=? AND branch_id=?"));
        q.addBindValue(qty);
        q.addBindValue(qty);
        q.addBindValue(id);
        q.addBindValue(branch);
        return q.exec();
    }

    q.prepare(QStringLiteral("INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, "
                             "qty_remaining, source_type, source_ref) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(itemId);
    q.addBindValue(branch);
    q.addBindValue(nonNull(batchNo));
    q.addBindValue(expiry);
    q.addBindValue(qty);
    q.addBindValue(qty);
    q.addBindValue(nonNull(sourceType));
    q.addBindValue(nonNull(sourceRef));
    if (!q.exec()) {
        qWarning() << "addItemBatch failed:" << q.lastError().text();
        return false;
    }
    return true;
}

// Returns nothing when it refuses, so the batches may still be there afterwards.
// rebuildPurchaseBatches therefore checks whether the old ids are really gone before it moves any
// draw record.
void DatabaseManager::removeItemBatchesByRef(const QString& sourceType, const QString& sourceRef,
                                             int branchIdOverride)
{
    int branch = branchIdOverride >= 1 ? branchIdOverride : currentBranchId();
    // The purchase's own branch wins over the override, which is why the rebuild can pass 0. If
    // the purchase is not found, nothing is deleted.
    if (sourceType.compare(QLatin1String("purchase"), Qt::CaseInsensitive) == 0) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT branch_id FROM purchases WHERE purchase_id=?"));
        q.addBindValue(sourceRef);
        if (!q.exec() || !q.next())
            return;
        branch = q.value(0).toInt();
    }
    if (branch < 1)
        return;
    if (!isRemoteSyncInProgress() && !remoteApplying()) {
        const BranchContext& ctx = BranchContext::instance();
        if (ctx.isAllBranches() || branch != currentBranchId() || !ctx.canAccessBranch(branch))
            return;
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM item_batches WHERE source_type=? AND source_ref=? AND branch_id=?"));
    q.addBindValue(nonNull(sourceType));
    q.addBindValue(nonNull(sourceRef));
    q.addBindValue(branch);
    q.exec();
}

// A purchase edit makes its batches again. What the old batches had already given to
// sales stays given: the rebuilt batch of the same item, number and expiry starts that
// much lower, and the sales' draw records follow it, so giving a sale back later refills
// the batch that now holds those units.
void DatabaseManager::rebuildPurchaseBatches(const QString& purchaseId, const QList<QVariantMap>& lines)
{
    const int branch = purchaseBranch(m_db, purchaseId);
    if (branch < 1)
        return;
    bool hasBatchData = false;
    for (const QVariantMap& line : lines) {
        if (!line.value(QStringLiteral("batch_no")).toString().trimmed().isEmpty()
            || !line.value(QStringLiteral("expiry_date")).toString().trimmed().isEmpty()) {
            hasBatchData = true;
            break;
        }
    }
    // With batch tracking off and no batch data on the lines, the existing batches of the purchase
    // are left as they are. Batch data on a single line is enough to rebuild them all.
    if (!hasBatchData && !isBatchExpiryEnabled())
        return;

    // Old rows with the same item, number and expiry are grouped, because addItemBatch merges such
    // lines into one row. Several old ids can thus lead to one new id.
    struct OldBatches
    {
        int itemId = 0;
        QString batchNo;
        QString expiry;
        QList<qlonglong> ids;
    };
    // Per batch key, the units already drawn from the old rows. A batch with 10 in and 3 remaining
    // adds 7.
    QHash<QString, double> consumed;
    QHash<QString, OldBatches> oldBatches;
    {
        // This has to be read before the delete below, which removes both the quantities and the
        // ids that the draw records point to.
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT id, item_id, batch_no, COALESCE(expiry_date,''), qty_in - qty_remaining "
                                 "FROM item_batches WHERE source_type='purchase' AND source_ref=? AND branch_id=?"));
        q.addBindValue(purchaseId);
        q.addBindValue(branch);
        if (q.exec()) {
            while (q.next()) {
                const int itemId = q.value(1).toInt();
                const QString batchNo = q.value(2).toString();
                const QString expiry = q.value(3).toString();
                const QString key = batchKey(itemId, batchNo, expiry);
                consumed[key] += q.value(4).toDouble();
                OldBatches& old = oldBatches[key];
                old.itemId = itemId;
                old.batchNo = batchNo;
                old.expiry = expiry;
                old.ids << q.value(0).toLongLong();
            }
        }
    }

    removeItemBatchesByRef(QStringLiteral("purchase"), purchaseId, 0);

    QSqlQuery lower(m_db);
    // MAX stops at zero when the edit cuts a purchase below what was already drawn: with 7 drawn
    // and a new quantity of 5, the batch is left with 0, not -2.
    lower.prepare(QStringLiteral("UPDATE item_batches SET qty_remaining=MAX(0,qty_remaining-?) WHERE item_id=? "
                                 "AND batch_no=? AND COALESCE(expiry_date,'')=? AND branch_id=? "
                                 "AND source_type='purchase' AND source_ref=?"));
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        QString batchNo = line.value(QStringLiteral("batch_no")).toString().trimmed();
        const QString expiry = line.value(QStringLiteral("expiry_date")).toString().trimmed().left(10);
        if (batchNo.isEmpty() && expiry.isEmpty())
            continue;
        // The same fallback as in addItemBatch, needed here so that the key and the update below
        // name the batch as it was stored.
        if (batchNo.isEmpty())
            batchNo = purchaseId;
        addItemBatch(itemId, batchNo, expiry, qty, QStringLiteral("purchase"), purchaseId, 0);
        // The batch as stored: an expiry that is no date was stored as none.
        const QString key = batchKey(itemId, batchNo, normalisedExpiry(expiry));
        const double taken = consumed.value(key);
        if (taken > kBatchEpsilon) {
            lower.addBindValue(taken);
            lower.addBindValue(itemId);
            lower.addBindValue(batchNo);
            lower.addBindValue(normalisedExpiry(expiry));
            lower.addBindValue(branch);
            lower.addBindValue(purchaseId);
            lower.exec();
            // The drawn amount is charged once per key. A second line with the same key is merged
            // into the batch already lowered, and charging it again would subtract the same draws
            // twice.
            consumed[key] = 0;
        }
    }

    QSqlQuery exists(m_db);
    exists.prepare(QStringLiteral("SELECT 1 FROM item_batches WHERE id=?"));
    QSqlQuery remap(m_db);
    remap.prepare(QStringLiteral("UPDATE item_batch_sales SET batch_id=? WHERE batch_id=? AND branch_id=?"));
    for (const OldBatches& old : std::as_const(oldBatches)) {
        // A batch that the edit dropped or renamed has no successor under its old key, so its draw
        // records are not moved.
        const qlonglong newId = purchaseBatchId(m_db, old.itemId, old.batchNo, old.expiry, branch, purchaseId);
        if (newId <= 0)
            continue;
        for (qlonglong oldId : old.ids) {
            exists.addBindValue(oldId);
            // A failed check is treated like a row that still exists, so draw records leave an old
            // id only when it is known to be gone.
            if (oldId == newId || !exists.exec() || exists.next())
                continue; // the old batch is still there (the rebuild was refused)
            remap.addBindValue(newId);
            remap.addBindValue(oldId);
            remap.addBindValue(branch);
            remap.exec();
        }
    }
}

// Zero is also the answer in the view of all branches, without access to the branch and when the
// query fails, so it does not prove that nothing has expired.
double DatabaseManager::expiredBatchQty(int itemId, int branchId)
{
    const int branch = branchId >= 1 ? branchId : currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (branch < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return 0.0;
    // The 0.000001 repeats kBatchEpsilon, as it does in the other queries here. If one changes,
    // all must, or a batch could be open for the SQL and empty for the code.
    static const QString sql = QStringLiteral("SELECT COALESCE(SUM(qty_remaining),0) FROM item_batches WHERE "
                                              "item_id=? AND branch_id=? AND qty_remaining>0.000001 AND ")
        + QLatin1String(kExpired);
    PostingReads::KeptStatement& q = PostingReads::query(m_db, sql);
    q.addBindValue(itemId);
    q.addBindValue(branch);
    const double expired = q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
    q.finish();
    return expired;
}

// Lists open batches that have expired or will within warnDays, earliest expiry first and at most
// `limit` of them. An empty list can also mean that the user may not see the branch or that the
// query failed.
QList<QVariantMap> DatabaseManager::expiryAlertBatches(int warnDays, int limit)
{
    QList<QVariantMap> rows;
    const BranchContext& ctx = BranchContext::instance();
    QString scope;
    QVariantList binds;
    // The view of all branches is open to admin-like users only. Others get the current branch,
    // whose number is bound before warnDays and limit because its placeholder comes first in the
    // SQL.
    if (ctx.isAllBranches()) {
        if (!ctx.isAdminLike())
            return rows;
        scope = QStringLiteral("b.branch_id IN (SELECT id FROM branches)");
    } else {
        const int branch = currentBranchId();
        if (branch < 1 || !ctx.canAccessBranch(branch))
            return rows;
        scope = QStringLiteral("b.branch_id=?");
        binds << branch;
    }
    QSqlQuery q(m_db);
    // On 2024-05-10 with warnDays 30, batches up to 2024-06-09 are listed. One that expires that
    // same day has 0 days left and is "Near Expiry"; one from the day before has -1 and is
    // "Expired".
    q.prepare(QStringLiteral(
                  "SELECT i.name, b.batch_no, b.qty_remaining, b.expiry_date, "
                  "CASE WHEN date(b.expiry_date) < date('now','localtime') THEN 'Expired' ELSE 'Near Expiry' END, "
                  "CAST(julianday(b.expiry_date) - julianday(date('now','localtime')) AS INTEGER), b.branch_id, "
                  "COALESCE(br.name,'') FROM item_batches b JOIN items i ON i.id=b.item_id "
                  "LEFT JOIN branches br ON br.id=b.branch_id WHERE ")
              + scope
              + QStringLiteral(" AND b.qty_remaining>0.000001 AND COALESCE(b.expiry_date,'')<>'' "
                               "AND date(b.expiry_date) <= date('now','localtime','+' || ? || ' days') "
                               "ORDER BY b.expiry_date ASC, b.id ASC LIMIT ?"));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    q.addBindValue(warnDays);
    q.addBindValue(limit);
    if (!q.exec())
        return rows;
    while (q.next()) {
        rows << QVariantMap{{QStringLiteral("name"), q.value(0)},
                            {QStringLiteral("batch_no"), q.value(1)},
                            {QStringLiteral("qty"), q.value(2).toDouble()},
                            {QStringLiteral("expiry_date"), q.value(3)},
                            {QStringLiteral("status"), q.value(4)},
                            {QStringLiteral("days_left"), q.value(5).toInt()},
                            {QStringLiteral("branch_id"), q.value(6).toInt()},
                            {QStringLiteral("branch_name"), q.value(7).toString()}};
    }
    return rows;
}

namespace BatchDraws {

namespace {

// A batch to draw from with the quantity it held when read. The update in writeDraws checks that
// quantity again.
struct Candidate
{
    qlonglong id;
    double remaining;
};

// Takes `qty` from the batches in their order, each draw noted against the document so it
// can be given back; what the batches do not hold is left in `left`. A batch lowered by
// someone else since it was read is refused, not taken below zero.
bool writeDraws(const QSqlDatabase& db, const QString& documentId, int branchId, int itemId,
                const std::vector<Candidate>& batches, double qty, double* left, QString* err)
{
    PostingReads::KeptStatement& lower = PostingReads::query(db, QStringLiteral("UPDATE item_batches SET qty_remaining=qty_remaining-? "
                                                                "WHERE id=? AND branch_id=? AND qty_remaining>=?"));
    PostingReads::KeptStatement& record = PostingReads::query(db, QStringLiteral("INSERT INTO item_batch_sales (sale_id, item_id, "
                                                                 "batch_id, qty, branch_id) VALUES (?, ?, ?, ?, ?)"));
    *left = qty;
    for (const Candidate& batch : batches) {
        if (*left <= kBatchEpsilon)
            break;
        // Drawing 8 from batches of 5 and 10 takes 5, then 3, and writes two draw records; the
        // second batch keeps 7.
        const double take = std::min(*left, batch.remaining);
        lower.addBindValue(take);
        lower.addBindValue(batch.id);
        lower.addBindValue(branchId);
        lower.addBindValue(take);
        // An update whose quantity condition matches no row still runs without an SQL error, so
        // the row count has to be checked as well.
        const bool lowered = lower.exec() && lower.numRowsAffected() == 1;
        const QString lowerError = lowered ? QString() : lower.lastError().text();
        lower.finish();
        if (!lowered) {
            if (err)
                *err = lowerError;
            return false;
        }
        record.addBindValue(documentId);
        record.addBindValue(itemId);
        record.addBindValue(batch.id);
        record.addBindValue(take);
        record.addBindValue(branchId);
        const bool recorded = record.exec();
        const QString recordError = recorded ? QString() : record.lastError().text();
        record.finish();
        if (!recorded) {
            if (err)
                *err = recordError;
            return false;
        }
        *left -= take;
    }
    return true;
}

} // namespace

// Dated batches that are still sellable come in index order (expiry, then age), the
// undated ones after them; only the batches the quantity reaches are read.
bool draw(const QSqlDatabase& db, const QString& documentId, int branchId, int itemId, const QString& itemName,
          double qty, QString* err, bool batchesKnown, double stockBefore)
{
    auto failWith = [err](const QString& message) {
        if (err)
            *err = message;
        return false;
    };
    if (itemId < 1 || !(qty > kBatchEpsilon))
        return true;
    if (branchId < 1 || documentId.isEmpty())
        return failWith(QStringLiteral("Batch allocation requires an owned sale invoice."));
    // applySaleBatches has made this check already and passes batchesKnown as true. Other callers
    // get it here, because an item without open batches needs no draw and must not fail as a
    // shortage.
    if (!batchesKnown) {
        // A sale line's item read tells this already.
        bool batches = false;
        if (const QVariant* known = PostingReads::find(PostingReads::itemBatchesKey(itemId, branchId))) {
            batches = known->toBool();
        } else {
            PostingReads::KeptStatement& q = PostingReads::query(db, QStringLiteral("SELECT 1 FROM item_batches WHERE item_id=? "
                                                                  "AND branch_id=? AND qty_remaining>0.000001 LIMIT 1"));
            q.addBindValue(itemId);
            q.addBindValue(branchId);
            batches = q.exec() && q.next();
            q.finish();
        }
        if (!batches)
            return true; // not batch-tracked in this branch
    }

    // Dates written as yyyy-MM-dd sort as text in calendar order, so the query can compare
    // expiry_date directly. A batch that expires today may still be sold.
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    std::vector<Candidate> candidates;
    double covered = 0;
    // The first query needs the date() test because text such as "unknown" would sort after today
    // and pass the comparison. Such a batch fits neither query, so it is never sold from.
    const QString sql[] = {
        QStringLiteral("SELECT id, qty_remaining FROM item_batches WHERE branch_id=? AND item_id=? AND expiry_date>=? "
                       "AND date(expiry_date) IS NOT NULL AND qty_remaining>0.000001 ORDER BY expiry_date, id"),
        QStringLiteral("SELECT id, qty_remaining FROM item_batches WHERE branch_id=? AND item_id=? "
                       "AND (expiry_date IS NULL OR expiry_date='') AND qty_remaining>0.000001 "
                       "ORDER BY expiry_date, id"),
    };
    for (int part = 0; part < 2 && covered < qty - kBatchEpsilon; ++part) {
        PostingReads::KeptStatement& c = PostingReads::query(db, sql[part]);
        c.addBindValue(branchId);
        c.addBindValue(itemId);
        // Only the query for dated batches has a third placeholder.
        if (part == 0)
            c.addBindValue(today);
        if (!c.exec())
            return failWith(c.lastError().text());
        // For a quantity of 8 and batches of 5, 10 and 4, reading stops after the second, with 15
        // covered. The epsilon keeps a rounding remainder from pulling in another batch.
        while (covered < qty - kBatchEpsilon && c.next()) {
            candidates.push_back({c.value(0).toLongLong(), c.value(1).toDouble()});
            covered += candidates.back().remaining;
        }
        c.finish();
    }

    // Only where the sellable batches fall short is the stock outside them counted: every
    // batch of the product in the branch, expired ones too, is not outside.
    double outside = 0;
    // Take a stock of 20 and batches holding 12, of which 4 have expired: 8 units lie outside. A
    // sale of 15 draws the 8 sellable ones and its other 7 fit outside. A sale of 17 leaves 9 and
    // fails. With no stockBefore, outside stays 0 and the batches must cover everything.
    if (covered < qty - kBatchEpsilon && stockBefore > kBatchEpsilon) {
        PostingReads::KeptStatement& held = PostingReads::query(
            db, QStringLiteral("SELECT COALESCE(SUM(qty_remaining),0) FROM item_batches WHERE branch_id=? AND item_id=? "
                               "AND qty_remaining>0.000001"));
        held.addBindValue(branchId);
        held.addBindValue(itemId);
        if (!held.exec() || !held.next())
            return failWith(held.lastError().text());
        // The sum has to be read before writeDraws lowers the batches, since stockBefore also
        // describes the stock ahead of the draw.
        outside = std::max(0.0, stockBefore - held.value(0).toDouble());
        held.finish();
    }

    double left = 0;
    if (!writeDraws(db, documentId, branchId, itemId, candidates, qty, &left, err))
        return false;
    if (left > outside + kBatchEpsilon)
        return failWith(QStringLiteral("Branch batch stock is insufficient for %1.").arg(itemName));
    return true;
}

// Takes units out without the rules of a sale: expired batches are drawn too, and a shortage is no
// error. The draws are recorded under the document, so giveBack can reverse them in the same way.
bool takeOut(const QSqlDatabase& db, const QString& documentId, int branchId, int itemId, double qty, QString* err)
{
    if (itemId < 1 || branchId < 1 || documentId.isEmpty() || !(qty > kBatchEpsilon))
        return true;
    std::vector<Candidate> held;
    QSqlQuery q(db);
    // The IS NULL test sorts valid dates first, by expiry, and puts undated batches and unreadable
    // dates last.
    q.prepare(QStringLiteral("SELECT id, qty_remaining FROM item_batches WHERE branch_id=? AND item_id=? "
                             "AND qty_remaining>0.000001 ORDER BY (date(expiry_date) IS NULL), expiry_date, id"));
    q.addBindValue(branchId);
    q.addBindValue(itemId);
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    double covered = 0;
    while (covered < qty - kBatchEpsilon && q.next()) {
        held.push_back({q.value(0).toLongLong(), q.value(1).toDouble()});
        covered += held.back().remaining;
    }
    q.finish();
    // What the batches do not hold stays with the stock kept outside them.
    double left = 0;
    return writeDraws(db, documentId, branchId, itemId, held, qty, &left, err);
}

// Puts a document's draws back into their batches and then deletes the records, so that a second
// call finds nothing left to give back.
void giveBack(const QSqlDatabase& db, const QString& documentId, int branchId, QString* err)
{
    if (branchId < 1 || documentId.isEmpty())
        return;
    // One statement gives every draw back, several draws of one batch summed.
    QSqlQuery q(db);
    // The IN condition is essential: for a batch without draws by this document SUM is NULL, and
    // adding NULL would wipe out its quantity. The values below follow the placeholders: document,
    // branch, branch, document, branch.
    q.prepare(QStringLiteral("UPDATE item_batches SET qty_remaining=qty_remaining+(SELECT SUM(d.qty) "
                             "FROM item_batch_sales d WHERE d.sale_id=? AND d.branch_id=? AND d.batch_id=item_batches.id) "
                             "WHERE branch_id=? AND id IN (SELECT batch_id FROM item_batch_sales WHERE sale_id=? "
                             "AND branch_id=?)"));
    q.addBindValue(documentId);
    q.addBindValue(branchId);
    q.addBindValue(branchId);
    q.addBindValue(documentId);
    q.addBindValue(branchId);
    const bool raised = q.exec();
    if (!raised && err)
        *err = q.lastError().text();
    q.prepare(QStringLiteral("DELETE FROM item_batch_sales WHERE sale_id=? AND branch_id=?"));
    q.addBindValue(documentId);
    q.addBindValue(branchId);
    // If both statements fail, err keeps the message of the first.
    if (!q.exec() && raised && err)
        *err = q.lastError().text();
}

} // namespace BatchDraws

// Draws a sale line from the item's batches of the sale's branch, earliest expiry first,
// and records each draw so that a delete, edit or return can put the units back.
bool DatabaseManager::applySaleBatches(const QString& saleId, int itemId, const QString& itemName, double qty,
                                       double stockBeforeSale, bool enforce, QString* err)
{
    auto failWith = [err](const QString& message) {
        if (err)
            *err = message;
        return false;
    };
    if (itemId < 1 || !(qty > kBatchEpsilon))
        return true;
    const int branch = saleBranch(m_db, saleId);
    if (branch < 1)
        return failWith(QStringLiteral("Batch allocation requires an owned sale invoice."));

    {
        // A sale line's item read tells this already.
        bool batches = false;
        if (const QVariant* known = PostingReads::find(PostingReads::itemBatchesKey(itemId, branch))) {
            batches = known->toBool();
        } else {
            PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("SELECT 1 FROM item_batches WHERE item_id=? "
                                                                    "AND branch_id=? AND qty_remaining>0.000001 LIMIT 1"));
            q.addBindValue(itemId);
            q.addBindValue(branch);
            batches = q.exec() && q.next();
            q.finish();
        }
        if (!batches)
            return true; // not batch-tracked in this branch
    }

    // With a stock of 10 and 4 units expired, 6 can be sold: a quantity of 6 passes and 7 is
    // refused. Checking before the draw gives a message that names the expired units. Without
    // enforce the draw still leaves expired batches alone.
    if (enforce) {
        const double expired = expiredBatchQty(itemId, branch);
        if (expired > kBatchEpsilon && qty > stockBeforeSale - expired + kBatchEpsilon) {
            return failWith(QStringLiteral("Expired product cannot be sold: %1 has %2 expired unit(s). Sellable "
                                           "(non-expired) stock is %3, you need %4.")
                                .arg(itemName, QString::number(expired, 'f', 2),
                                     QString::number(std::max(0.0, stockBeforeSale - expired), 'f', 2),
                                     QString::number(qty, 'f', 2)));
        }
    }

    return BatchDraws::draw(m_db, saleId, branch, itemId, itemName, qty, err, true, stockBeforeSale);
}

void DatabaseManager::restoreSaleBatches(const QString& saleId)
{
    // The branch comes from the sale itself, so batches have to be restored while the sale is
    // still stored. Errors while giving back are not reported, as no err is passed.
    const int branch = saleBranch(m_db, saleId);
    if (branch < 1)
        return;
    BatchDraws::giveBack(m_db, saleId, branch, nullptr);
}

// Gives a returned quantity back to the batches it came from, the latest draw first.
void DatabaseManager::restoreSaleReturnBatches(const QString& saleId, int itemId, double qty)
{
    if (saleId.isEmpty() || itemId <= 0 || !(qty > kBatchEpsilon))
        return;
    const int branch = saleBranch(m_db, saleId);
    if (branch < 1)
        return;
    // One recorded draw: its own id, the batch it came from and the quantity still out.
    struct Draw
    {
        qlonglong id;
        qlonglong batch;
        double qty;
    };
    std::vector<Draw> draws;
    QSqlQuery q(m_db);
    // Draws that earlier returns have brought down to nothing are left out, so repeated returns
    // work through what remains.
    q.prepare(QStringLiteral("SELECT id, batch_id, qty FROM item_batch_sales WHERE sale_id=? AND item_id=? "
                             "AND branch_id=? AND qty>0.000001 ORDER BY id DESC"));
    q.addBindValue(saleId);
    q.addBindValue(itemId);
    q.addBindValue(branch);
    if (!q.exec())
        return;
    // All draws are read before the first update, because the loop below changes the same table.
    while (q.next())
        draws.push_back({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toDouble()});

    QSqlQuery raise(m_db);
    raise.prepare(QStringLiteral("UPDATE item_batches SET qty_remaining=qty_remaining+? WHERE id=? AND branch_id=?"));
    QSqlQuery shrink(m_db);
    shrink.prepare(QStringLiteral("UPDATE item_batch_sales SET qty=qty-? WHERE id=? AND branch_id=?"));
    double left = qty;
    for (const Draw& draw : draws) {
        if (left <= kBatchEpsilon)
            break;
        // With draws of 5 and then 3, a return of 4 takes the later one first: it gives 3 and
        // falls to 0, then the earlier gives 1 and falls to 4.
        const double give = std::min(left, draw.qty);
        raise.addBindValue(give);
        raise.addBindValue(draw.batch);
        raise.addBindValue(branch);
        raise.exec();
        // The record shrinks by what the batch got back. In the example above, deleting the sale
        // later returns just the remaining 4, which makes 8 in total and not 12.
        shrink.addBindValue(give);
        shrink.addBindValue(draw.id);
        shrink.addBindValue(branch);
        shrink.exec();
        // Whatever is left after the last draw was not sold from a batch, so it is not added to
        // one.
        left -= give;
    }
}
