#include "data/documents/documentfigures.h"

#include "data/postingreads.h"

#include <QList>
#include <QStringList>

#include <cmath>

namespace DocumentFigures {

namespace {

const char* const kFiguresPosted = "figures_posted";
const char* const kFiguresReturnedTotal = "figures_returned_total";
const char* const kFiguresReturnedPaid = "figures_returned_paid";
const char* const kFiguresReturnedTax = "figures_returned_tax";
const char* const kFiguresRecords = "figures_records";
const char* const kFiguresSettledPaid = "figures_settled_paid";
const char* const kFiguresSettledDiscount = "figures_settled_discount";
const char* const kFiguresSettledAdvance = "figures_settled_advance";

double figureCents(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

SaleSums saleSums(const QSqlDatabase& db, const QString& saleId)
{
    return documentSums(db, Kind::Sale, saleId);
}

SaleSums documentSums(const QSqlDatabase& db, Kind kind, const QString& documentId)
{
    SaleSums sums;
    if (documentId.trimmed().isEmpty())
        return sums;
    const bool sale = kind == Kind::Sale;
    // Asked for every sale or purchase queued: the statements stay prepared.
    struct Posting
    {
        QString reference;
        QString type;
        double net;
    };
    QList<Posting> postings;
    {
        // The reference's own index finds the document's number and the numbers under it.
        PostingReads::KeptStatement& q = PostingReads::query(
            db, QStringLiteral("SELECT reference, COALESCE(type,''), COALESCE(credit,0)-COALESCE(debit,0) "
                               "FROM account_transactions WHERE reference=? OR (reference>=? AND reference<?)"));
        q.addBindValue(documentId);
        q.addBindValue(documentId + QLatin1Char('-'));
        q.addBindValue(documentId + QChar(QLatin1Char('-').unicode() + 1));
        if (q.exec()) {
            while (q.next())
                postings.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble()});
        }
        q.finish();
    }
    for (const Posting& p : std::as_const(postings)) {
        if (p.type.contains(QLatin1String("Return"), Qt::CaseInsensitive))
            continue;
        // A longer number under this one owns its own postings.
        if (p.reference != documentId && documentOfPosting(db, kind, p.reference, p.type) != documentId)
            continue;
        sums.posted += sale ? p.net : -p.net;
        ++sums.records;
    }
    PostingReads::KeptStatement& q = PostingReads::query(
        db, sale ? QStringLiteral("SELECT COALESCE(SUM(sale_total_lowered),0), COALESCE(SUM(sale_paid_lowered),0), "
                                  "COALESCE(SUM(sale_tax_lowered),0), COUNT(*) FROM sale_returns WHERE sale_invoice=?")
                 : QStringLiteral("SELECT 0, COALESCE(SUM(purchase_paid_lowered),0), 0, COUNT(*) FROM purchase_returns "
                                  "WHERE purchase_invoice=?"));
    q.addBindValue(documentId);
    if (q.exec() && q.next()) {
        sums.returnedTotal = q.value(0).toDouble();
        sums.returnedPaid = q.value(1).toDouble();
        sums.returnedTax = q.value(2).toDouble();
        sums.records += q.value(3).toInt();
    }
    q.finish();
    {
        PostingReads::KeptStatement& settled = PostingReads::query(
            db, QStringLiteral("SELECT COALESCE(SUM(paid_part),0), COALESCE(SUM(discount_part),0), "
                               "COALESCE(SUM(advance_part),0), COUNT(*) FROM due_settlements "
                               "WHERE document_id=? AND document_type=?"));
        settled.addBindValue(documentId);
        settled.addBindValue(sale ? QStringLiteral("sale") : QStringLiteral("purchase"));
        if (settled.exec() && settled.next()) {
            sums.settledPaid = figureCents(settled.value(0).toDouble());
            sums.settledDiscount = figureCents(settled.value(1).toDouble());
            sums.settledAdvance = figureCents(settled.value(2).toDouble());
            sums.records += settled.value(3).toInt();
        }
        settled.finish();
    }
    sums.posted = figureCents(sums.posted);
    return sums;
}

QString saleOfPosting(const QSqlDatabase& db, const QString& reference, const QString& type)
{
    return documentOfPosting(db, Kind::Sale, reference, type);
}

QString documentOfPosting(const QSqlDatabase& db, Kind kind, const QString& reference, const QString& type)
{
    const QString ref = reference.trimmed();
    if (ref.isEmpty() || type.contains(QLatin1String("Return"), Qt::CaseInsensitive))
        return QString();
    QStringList candidates{ref};
    for (int i = ref.lastIndexOf(QLatin1Char('-')); i > 0; i = ref.lastIndexOf(QLatin1Char('-'), i - 1))
        candidates.append(ref.left(i));
    PostingReads::KeptStatement& q =
        PostingReads::query(db, kind == Kind::Sale ? QStringLiteral("SELECT 1 FROM sales WHERE sale_id=?")
                                                   : QStringLiteral("SELECT 1 FROM purchases WHERE purchase_id=?"));
    for (const QString& candidate : std::as_const(candidates)) {
        q.addBindValue(candidate);
        const bool found = q.exec() && q.next();
        q.finish();
        if (found)
            return candidate;
    }
    return QString();
}

void writeSaleSums(QVariantMap& payload, const SaleSums& sums)
{
    payload.insert(QLatin1String(kFiguresPosted), figureCents(sums.posted));
    payload.insert(QLatin1String(kFiguresReturnedTotal), figureCents(sums.returnedTotal));
    payload.insert(QLatin1String(kFiguresReturnedPaid), figureCents(sums.returnedPaid));
    payload.insert(QLatin1String(kFiguresReturnedTax), figureCents(sums.returnedTax));
    payload.insert(QLatin1String(kFiguresRecords), sums.records);
    payload.insert(QLatin1String(kFiguresSettledPaid), figureCents(sums.settledPaid));
    payload.insert(QLatin1String(kFiguresSettledDiscount), figureCents(sums.settledDiscount));
    payload.insert(QLatin1String(kFiguresSettledAdvance), figureCents(sums.settledAdvance));
}

bool readSaleSums(const QVariantMap& row, SaleSums* sums)
{
    if (!row.contains(QLatin1String(kFiguresPosted)))
        return false;
    sums->posted = row.value(QLatin1String(kFiguresPosted)).toDouble();
    sums->returnedTotal = row.value(QLatin1String(kFiguresReturnedTotal)).toDouble();
    sums->returnedPaid = row.value(QLatin1String(kFiguresReturnedPaid)).toDouble();
    sums->returnedTax = row.value(QLatin1String(kFiguresReturnedTax)).toDouble();
    sums->records = row.value(QLatin1String(kFiguresRecords)).toInt();
    // A device that keeps no settlements sends none: its figures hold them as their own part.
    sums->settledPaid = row.value(QLatin1String(kFiguresSettledPaid)).toDouble();
    sums->settledDiscount = row.value(QLatin1String(kFiguresSettledDiscount)).toDouble();
    sums->settledAdvance = row.value(QLatin1String(kFiguresSettledAdvance)).toDouble();
    return true;
}

Figures derivedFromCopy(const QVariantMap& copy, const SaleSums& sent, const SaleSums& own)
{
    Figures f;
    f.total = figureCents(copy.value(QStringLiteral("total")).toDouble() + sent.returnedTotal - own.returnedTotal);
    f.paid = figureCents(copy.value(QStringLiteral("paid")).toDouble() - sent.posted - sent.settledPaid
                         + sent.returnedPaid + own.posted + own.settledPaid - own.returnedPaid);
    f.tax = figureCents(copy.value(QStringLiteral("tax")).toDouble() + sent.returnedTax - own.returnedTax);
    f.dueDiscount = figureCents(copy.value(QStringLiteral("due_discount")).toDouble() - sent.settledDiscount
                                + own.settledDiscount);
    f.advanceApplied = figureCents(copy.value(QStringLiteral("advance_applied")).toDouble() - sent.settledAdvance
                                   + own.settledAdvance);
    return f;
}

} // namespace DocumentFigures
