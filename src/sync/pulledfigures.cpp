#include "sync/pulledfigures.h"

#include "data/databasemanager.h"
#include "data/documents/documentfigures.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>

#include <cmath>

namespace PulledFigures {

namespace {

struct Stated
{
    double total = 0.0;
    double paid = 0.0;
    bool known = false; // a copy was pulled in this pass
};

// The sales touched by the pull since the last queueMerged(), with the figures the last
// pulled copy stated.
QHash<QString, Stated>& touched()
{
    static QHash<QString, Stated> sales;
    return sales;
}

int& queuedCount()
{
    static int count = 0;
    return count;
}

void bumpSale(const QString& saleId, double total, double paid, double tax)
{
    if (saleId.isEmpty() || (std::fabs(total) < 0.005 && std::fabs(paid) < 0.005 && std::fabs(tax) < 0.005))
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("UPDATE sales SET total=ROUND(COALESCE(total,0)+?,2), paid=ROUND(COALESCE(paid,0)+?,2), "
                             "tax=ROUND(COALESCE(tax,0)+?,2) WHERE sale_id=?"));
    q.addBindValue(total);
    q.addBindValue(paid);
    q.addBindValue(tax);
    q.addBindValue(saleId);
    if (!q.exec())
        qWarning() << "[SYNC PULL] could not move the figures of sale" << saleId;
    touched()[saleId];
}

} // namespace

void deriveSaleCopy(QVariantMap& header, const QString& saleId)
{
    DocumentFigures::SaleSums sent;
    if (saleId.isEmpty() || !DocumentFigures::readSaleSums(header, &sent))
        return;
    const DocumentFigures::SaleSums own = DocumentFigures::saleSums(DatabaseManager::instance().database(), saleId);
    const DocumentFigures::Figures figures = DocumentFigures::derivedFromCopy(header, sent, own);
    Stated& stated = touched()[saleId];
    stated.total = header.value(QStringLiteral("total")).toDouble();
    stated.paid = header.value(QStringLiteral("paid")).toDouble();
    stated.known = true;
    header.insert(QStringLiteral("total"), figures.total);
    header.insert(QStringLiteral("paid"), figures.paid);
    if (header.contains(QStringLiteral("tax")))
        header.insert(QStringLiteral("tax"), figures.tax);
}

void postingWritten(const QString& oldReference, const QString& oldType, double oldNet, bool existed,
                    const QString& newReference, const QString& newType, double newNet)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    const QString before = existed ? DocumentFigures::saleOfPosting(db, oldReference, oldType) : QString();
    const QString after = DocumentFigures::saleOfPosting(db, newReference, newType);
    if (before == after) {
        bumpSale(after, 0.0, newNet - oldNet, 0.0);
        return;
    }
    bumpSale(before, 0.0, -oldNet, 0.0);
    bumpSale(after, 0.0, newNet, 0.0);
}

void returnTookOff(const QString& saleId, double total, double paid, double tax)
{
    bumpSale(saleId, -total, -paid, -tax);
}

int queueMerged()
{
    QHash<QString, Stated> sales;
    sales.swap(touched());
    DatabaseManager& dm = DatabaseManager::instance();
    if (dm.isRemoteSyncInProgress())
        return 0;
    int queued = 0;
    for (auto it = sales.cbegin(); it != sales.cend(); ++it) {
        const QVariantMap stored = dm.getSale(it.key());
        if (stored.isEmpty())
            continue;
        const Stated& stated = it.value();
        // A sale moved only by a posting or a return is sent again too: the server's copy
        // was written before that record was counted into it.
        if (stated.known && std::fabs(stored.value(QStringLiteral("total")).toDouble() - stated.total) < 0.005
            && std::fabs(stored.value(QStringLiteral("paid")).toDouble() - stated.paid) < 0.005)
            continue;
        if (dm.queueSaleDueSync(it.key()))
            ++queued;
    }
    queuedCount() += queued;
    return queued;
}

int takeQueuedCount()
{
    const int count = queuedCount();
    queuedCount() = 0;
    return count;
}

} // namespace PulledFigures
