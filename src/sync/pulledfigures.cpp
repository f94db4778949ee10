#include "sync/pulledfigures.h"

#include "data/databasemanager.h"
#include "data/documents/documentfigures.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>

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
};

using FiguresKey = std::pair<int, QString>; // the kind, the document's number

// The documents touched by the pull since the last queueMerged(), with the figures the
// last pulled copy stated.
QHash<FiguresKey, StatedFigures>& touchedDocuments()
{
    static QHash<FiguresKey, StatedFigures> documents;
    return documents;
}

int& figuresQueuedCount()
{
    static int count = 0;
    return count;
}

void moveFigures(Kind kind, const QString& id, double total, double paid, double tax, double discount = 0.0,
                 double advance = 0.0)
{
    if (id.isEmpty()
        || (std::fabs(total) < 0.005 && std::fabs(paid) < 0.005 && std::fabs(tax) < 0.005
            && std::fabs(discount) < 0.005 && std::fabs(advance) < 0.005))
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    if (kind == Kind::Sale) {
        q.prepare(QStringLiteral("UPDATE sales SET total=ROUND(COALESCE(total,0)+?,2), paid=ROUND(COALESCE(paid,0)+?,2), "
                                 "tax=ROUND(COALESCE(tax,0)+?,2), due_discount=ROUND(COALESCE(due_discount,0)+?,2), "
                                 "advance_applied=ROUND(COALESCE(advance_applied,0)+?,2) WHERE sale_id=?"));
        q.addBindValue(total);
        q.addBindValue(paid);
        q.addBindValue(tax);
        q.addBindValue(discount);
        q.addBindValue(advance);
    } else {
        q.prepare(QStringLiteral("UPDATE purchases SET paid=ROUND(COALESCE(paid,0)+?,2), "
                                 "due_discount=ROUND(COALESCE(due_discount,0)+?,2) WHERE purchase_id=?"));
        q.addBindValue(paid);
        q.addBindValue(discount);
    }
    q.addBindValue(id);
    if (!q.exec())
        qWarning() << "[SYNC PULL] could not move the figures of" << id;
    touchedDocuments()[FiguresKey(int(kind), id)];
}

// The document a posting pays, and what it adds to that document's paid amount.
FiguresKey paidDocumentOf(const QString& reference, const QString& type)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    const QString sale = DocumentFigures::documentOfPosting(db, Kind::Sale, reference, type);
    if (!sale.isEmpty())
        return FiguresKey(int(Kind::Sale), sale);
    return FiguresKey(int(Kind::Purchase), DocumentFigures::documentOfPosting(db, Kind::Purchase, reference, type));
}

} // namespace

void deriveCopy(DocumentFigures::Kind kind, QVariantMap& header, const QString& id)
{
    DocumentFigures::SaleSums sent;
    if (id.isEmpty() || !DocumentFigures::readSaleSums(header, &sent))
        return;
    const DocumentFigures::SaleSums own =
        DocumentFigures::documentSums(DatabaseManager::instance().database(), kind, id);
    const DocumentFigures::Figures figures = DocumentFigures::derivedFromCopy(header, sent, own);
    StatedFigures& stated = touchedDocuments()[FiguresKey(int(kind), id)];
    stated.total = header.value(QStringLiteral("total")).toDouble();
    stated.paid = header.value(QStringLiteral("paid")).toDouble();
    stated.records = sent.records;
    stated.known = true;
    header.insert(QStringLiteral("total"), figures.total);
    header.insert(QStringLiteral("paid"), figures.paid);
    if (header.contains(QStringLiteral("tax")))
        header.insert(QStringLiteral("tax"), figures.tax);
    if (header.contains(QStringLiteral("due_discount")))
        header.insert(QStringLiteral("due_discount"), figures.dueDiscount);
    if (kind == Kind::Sale && header.contains(QStringLiteral("advance_applied")))
        header.insert(QStringLiteral("advance_applied"), figures.advanceApplied);
}

void deriveSaleCopy(QVariantMap& header, const QString& saleId)
{
    deriveCopy(Kind::Sale, header, saleId);
}

void postingWritten(const QString& oldReference, const QString& oldType, double oldNet, bool existed,
                    const QString& newReference, const QString& newType, double newNet)
{
    const FiguresKey before = existed ? paidDocumentOf(oldReference, oldType) : FiguresKey(int(Kind::Sale), QString());
    const FiguresKey after = paidDocumentOf(newReference, newType);
    // A sale is paid by money coming in, a purchase by money going out.
    const auto paidBy = [](const FiguresKey& doc, double net) { return doc.first == int(Kind::Sale) ? net : -net; };
    if (before == after) {
        moveFigures(Kind(after.first), after.second, 0.0, paidBy(after, newNet) - paidBy(after, oldNet), 0.0);
        return;
    }
    moveFigures(Kind(before.first), before.second, 0.0, -paidBy(before, oldNet), 0.0);
    moveFigures(Kind(after.first), after.second, 0.0, paidBy(after, newNet), 0.0);
}

void returnTookOff(const QString& saleId, double total, double paid, double tax)
{
    moveFigures(Kind::Sale, saleId, -total, -paid, -tax);
}

void purchaseReturnTookOff(const QString& purchaseId, double paid)
{
    moveFigures(Kind::Purchase, purchaseId, 0.0, -paid, 0.0);
}

void settlementWritten(const Settlement& before, const Settlement& after)
{
    const auto kindOf = [](const Settlement& s) { return s.purchase ? Kind::Purchase : Kind::Sale; };
    moveFigures(kindOf(before), before.documentId, 0.0, -before.paid, 0.0, -before.discount, -before.advance);
    moveFigures(kindOf(after), after.documentId, 0.0, after.paid, 0.0, after.discount, after.advance);
}

int queueMerged()
{
    QHash<FiguresKey, StatedFigures> documents;
    documents.swap(touchedDocuments());
    DatabaseManager& dm = DatabaseManager::instance();
    if (dm.isRemoteSyncInProgress())
        return 0;
    int queued = 0;
    for (auto it = documents.cbegin(); it != documents.cend(); ++it) {
        const bool sale = it.key().first == int(Kind::Sale);
        const QString& id = it.key().second;
        const QVariantMap stored = sale ? dm.getSale(id) : dm.getPurchase(id);
        if (stored.isEmpty())
            continue;
        const StatedFigures& stated = it.value();
        // A document moved only by a posting or a return is sent again too: the server's
        // copy was written before that record was counted into it. One whose pulled copy
        // states other figures is sent again only when this device counts more of its
        // records than that copy did: a device still short of a record (one it waits for,
        // or may not see) never sends its figures back over those of one that has it.
        if (stated.known
            && ((std::fabs(stored.value(QStringLiteral("total")).toDouble() - stated.total) < 0.005
                 && std::fabs(stored.value(QStringLiteral("paid")).toDouble() - stated.paid) < 0.005)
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
