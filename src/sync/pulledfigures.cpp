#include "sync/pulledfigures.h"

#include "data/returns/returnlowered.h"

#include "data/databasemanager.h"
#include "data/documents/documentfigures.h"
#include "data/postingreads.h"
#include "data/sync/syncoutbox.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>

#include <cmath>

namespace PulledFigures {

namespace {

using DocumentFigures::Kind;

struct StatedFigures
{
    double total = 0.0;
    double paid = 0.0;
    int records = 0;    // how many records the copy's sums held
    bool known = false; // a copy was pulled since the last queueMerged()
    bool changed = false; // the figures here moved since the last queueMerged()
    bool agreed = false;  // the copy stated the figures its records here made when it was read
};

using FiguresKey = std::pair<int, QString>; // the kind, the document's number

// The documents touched by the pull since the last queueMerged(), with the figures the
// last pulled copy stated.
QHash<FiguresKey, StatedFigures>& touchedDocuments()
{
    static QHash<FiguresKey, StatedFigures> documents;
    return documents;
}

// What the last copy read of a document leaves as its older copy's part, until settle().
struct CopyPart
{
    double paid = 0.0;
    double discount = 0.0;
    double advance = 0.0;
    // A document not stored yet: its write takes every figure read here.
    bool fresh = false;
};
QHash<FiguresKey, CopyPart>& copyParts()
{
    static QHash<FiguresKey, CopyPart> parts;
    return parts;
}

int& figuresQueuedCount()
{
    static int count = 0;
    return count;
}

double cents(double v)
{
    return std::round(v * 100.0) / 100.0;
}

QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

void putRight(Kind kind, const QString& id)
{
    if (id.isEmpty())
        return;
    bool changed = false;
    QString error;
    if (!DocumentFigures::recompute(db(), kind, id, nullptr, &changed, &error)) {
        if (error != QLatin1String("Invoice not found."))
            qWarning() << "[SYNC PULL] could not put right the figures of" << id << error;
        return;
    }
    StatedFigures& noted = touchedDocuments()[FiguresKey(int(kind), id)];
    noted.changed = noted.changed || changed;
}

// The document a posting pays.
FiguresKey paidDocumentOf(const QString& reference, const QString& type)
{
    const QSqlDatabase conn = db();
    const QString sale = DocumentFigures::documentOfPosting(conn, Kind::Sale, reference, type);
    if (!sale.isEmpty())
        return FiguresKey(int(Kind::Sale), sale);
    return FiguresKey(int(Kind::Purchase), DocumentFigures::documentOfPosting(conn, Kind::Purchase, reference, type));
}

} // namespace

void readCopy(DocumentFigures::Kind kind, QVariantMap& header, const QString& id)
{
    if (id.isEmpty())
        return;
    const QSqlDatabase conn = db();
    bool stored = false;
    {
        PostingReads::KeptStatement& q =
            PostingReads::query(conn, kind == Kind::Sale ? QStringLiteral("SELECT 1 FROM sales WHERE sale_id=?")
                                                         : QStringLiteral("SELECT 1 FROM purchases WHERE purchase_id=?"));
        q.addBindValue(id);
        stored = q.exec() && q.next();
        q.finish();
    }
    const DocumentFigures::SaleSums own = DocumentFigures::documentSums(
        conn, kind, id, stored, stored ? QString() : DocumentFigures::madeAt(header.value(QStringLiteral("created_at"))));
    DocumentFigures::SaleSums sent;
    DocumentFigures::readSaleSums(header, &sent);
    const bool counted = DocumentFigures::fromRecordsDevice(header);
    const FiguresKey key(int(kind), id);
    StatedFigures& stated = touchedDocuments()[key];
    stated.total = header.value(QStringLiteral("total")).toDouble();
    stated.paid = header.value(QStringLiteral("paid")).toDouble();
    stated.records = sent.records;
    stated.known = true;

    const bool sale = kind == Kind::Sale;
    double baseTotal = header.value(QStringLiteral("total")).toDouble();
    double baseTax = 0.0;
    if (sale)
        DocumentFigures::readBase(header, own.returnedTotal, own.returnedTax, &baseTotal, &baseTax);
    // What the records here pay; a device that sent no sums stated figures of its own, and
    // what they hold beyond the records here stays theirs (as that device reads copies).
    const double recordsPaid = own.posted + own.settledPaid - own.returnedPaid;
    CopyPart part;
    if (!counted) {
        part.paid = cents(header.value(QStringLiteral("paid")).toDouble() - recordsPaid);
        part.discount = cents(header.value(QStringLiteral("due_discount")).toDouble() - own.settledDiscount);
        part.advance = sale ? cents(header.value(QStringLiteral("advance_applied")).toDouble() - own.settledAdvance)
                            : 0.0;
    }
    part.fresh = !stored;
    copyParts().insert(key, part);
    DocumentFigures::Figures f;
    f.baseTotal = cents(baseTotal);
    f.baseTax = cents(baseTax);
    f.total = sale ? cents(baseTotal - own.returnedTotal) : cents(baseTotal);
    f.tax = sale ? cents(baseTax - own.returnedTax) : 0.0;
    f.paid = cents(recordsPaid + part.paid);
    f.dueDiscount = cents(own.settledDiscount + part.discount);
    f.advanceApplied = cents(own.settledAdvance + part.advance);
    stated.agreed = std::fabs(f.total - stated.total) < 0.005 && std::fabs(f.paid - stated.paid) < 0.005;
    stated.changed = false;
    const bool saysTax = header.contains(QStringLiteral("tax")) || header.contains(QLatin1String(DocumentFigures::kBaseTax));
    DocumentFigures::writeFigures(header, kind, f);
    // A new document is written with them (a stored one gets them in settle()).
    header.insert(QStringLiteral("older_copy_paid"), part.paid);
    header.insert(QStringLiteral("older_copy_discount"), part.discount);
    if (sale)
        header.insert(QStringLiteral("older_copy_advance"), part.advance);
    // A copy from a device that keeps no tax says nothing about it.
    if (sale && !saysTax)
        header.remove(QStringLiteral("tax"));
}

void settle(DocumentFigures::Kind kind, const QString& id)
{
    if (id.isEmpty())
        return;
    const CopyPart part = copyParts().take(FiguresKey(int(kind), id));
    const bool sale = kind == Kind::Sale;
    // Written with the figures read: createSale, importPulledSales and createPurchase take them
    // from a pulled header.
    if (part.fresh)
        return;
    PostingReads::KeptStatement& q = PostingReads::query(
        db(), sale ? QStringLiteral("UPDATE sales SET older_copy_paid=?, older_copy_discount=?, older_copy_advance=? "
                                    "WHERE sale_id=? AND (COALESCE(older_copy_paid,0)<>? OR "
                                    "COALESCE(older_copy_discount,0)<>? OR COALESCE(older_copy_advance,0)<>?)")
                   : QStringLiteral("UPDATE purchases SET older_copy_paid=?, older_copy_discount=? WHERE purchase_id=? "
                                    "AND (COALESCE(older_copy_paid,0)<>? OR COALESCE(older_copy_discount,0)<>?)"));
    const QVariantList binds = sale ? QVariantList{part.paid, part.discount, part.advance, id, part.paid, part.discount,
                                                   part.advance}
                                    : QVariantList{part.paid, part.discount, id, part.paid, part.discount};
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        qWarning() << "[SYNC PULL] could not keep the older copy's figures of" << id << q.lastError().text();
    q.finish();
    putRight(kind, id);
}

namespace {

// A refund posted under a return's number is what that return takes off its document's paid.
void refundMoved(const QString& reference, const QString& type)
{
    const ReturnLowered::RefundOf refund = ReturnLowered::refundOf(db(), reference, type);
    if (refund.returnNo.isEmpty())
        return;
    const bool purchase = refund.kind == QLatin1String("purchase");
    QString err;
    const bool lowered = purchase ? ReturnLowered::putRightPurchaseReturn(db(), refund.returnNo, &err)
                                  : ReturnLowered::putRightSaleReturn(db(), refund.returnNo, &err);
    if (!lowered)
        qWarning().noquote() << "[SYNC PULL] the refund of return" << refund.returnNo << "could not be counted:" << err;
    putRight(purchase ? Kind::Purchase : Kind::Sale, refund.document);
}

} // namespace

void postingWritten(const QString& oldReference, const QString& oldType, bool existed, const QString& newReference,
                    const QString& newType)
{
    if (existed)
        refundMoved(oldReference, oldType);
    refundMoved(newReference, newType);
    const FiguresKey after = paidDocumentOf(newReference, newType);
    if (existed) {
        const FiguresKey before = paidDocumentOf(oldReference, oldType);
        if (before != after)
            putRight(Kind(before.first), before.second);
    }
    putRight(Kind(after.first), after.second);
}

void postingRemoved(const QString& reference, const QString& type)
{
    refundMoved(reference, type);
    const FiguresKey paid = paidDocumentOf(reference, type);
    putRight(Kind(paid.first), paid.second);
}

void returnWritten(const QString& saleId)
{
    putRight(Kind::Sale, saleId);
}

void purchaseReturnWritten(const QString& purchaseId)
{
    putRight(Kind::Purchase, purchaseId);
}

void settlementWritten(const Settlement& before, const Settlement& after)
{
    const auto kindOf = [](const Settlement& s) { return s.purchase ? Kind::Purchase : Kind::Sale; };
    if (before.documentId != after.documentId || before.purchase != after.purchase)
        putRight(kindOf(before), before.documentId);
    putRight(kindOf(after), after.documentId);
}

int queueMerged()
{
    QHash<FiguresKey, StatedFigures> documents;
    documents.swap(touchedDocuments());
    copyParts().clear();
    DatabaseManager& dm = DatabaseManager::instance();
    if (dm.isRemoteSyncInProgress())
        return 0;
    int queued = 0;
    // A document goes again as made, in its own branch, whatever branch the window shows.
    const SyncOutbox::AsMadeScope asMade;
    for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
        const bool sale = it.key().first == int(Kind::Sale);
        const QString& id = it.key().second;
        const StatedFigures& stated = it.value();
        // Nothing to read where the copy stated what the records here make and no record
        // moved the document since.
        if (!stated.changed && (!stated.known || stated.agreed))
            continue;
        DocumentFigures::Figures here;
        if (!DocumentFigures::ofRecords(dm.database(), sale ? Kind::Sale : Kind::Purchase, id, &here))
            continue;
        // A document moved only by a posting or a return is sent again: the server's copy
        // was written before that record was counted into it. One whose pulled copy states
        // other figures is sent again only when this device counts more of its records than
        // that copy did: a device still short of a record (one it waits for, or may not see)
        // never sends its figures back over those of one that has it.
        if (stated.known
            && ((std::fabs(here.total - stated.total) < 0.005 && std::fabs(here.paid - stated.paid) < 0.005)
                || DocumentFigures::documentSums(dm.database(), sale ? Kind::Sale : Kind::Purchase, id).records
                       <= stated.records))
            continue;
        if (sale ? dm.queueSaleDueSync(id) : dm.queuePurchaseDueSync(id))
            ++queued;
    }
    figuresQueuedCount() += queued;
    return queued;
}

int takeQueuedCount()
{
    const int count = figuresQueuedCount();
    figuresQueuedCount() = 0;
    return count;
}

} // namespace PulledFigures
