#include "data/documents/documentfigures.h"

#include <QSqlQuery>
#include <QStringList>

#include <cmath>

namespace DocumentFigures {

namespace {

const char* const kFiguresPosted = "figures_posted";
const char* const kFiguresReturnedTotal = "figures_returned_total";
const char* const kFiguresReturnedPaid = "figures_returned_paid";
const char* const kFiguresReturnedTax = "figures_returned_tax";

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
    QSqlQuery q(db);
    // The reference's own index finds the document's number and the numbers under it.
    q.prepare(QStringLiteral("SELECT reference, COALESCE(type,''), COALESCE(credit,0)-COALESCE(debit,0) "
                             "FROM account_transactions WHERE reference=? OR (reference>=? AND reference<?)"));
    q.addBindValue(documentId);
    q.addBindValue(documentId + QLatin1Char('-'));
    q.addBindValue(documentId + QChar(QLatin1Char('-').unicode() + 1));
    if (q.exec()) {
        while (q.next()) {
            const QString reference = q.value(0).toString();
            const QString type = q.value(1).toString();
            if (type.contains(QLatin1String("Return"), Qt::CaseInsensitive))
                continue;
            // A longer number under this one owns its own postings.
            if (reference != documentId && documentOfPosting(db, kind, reference, type) != documentId)
                continue;
            sums.posted += sale ? q.value(2).toDouble() : -q.value(2).toDouble();
        }
    }
    q.prepare(sale ? QStringLiteral("SELECT COALESCE(SUM(sale_total_lowered),0), COALESCE(SUM(sale_paid_lowered),0), "
                                    "COALESCE(SUM(sale_tax_lowered),0) FROM sale_returns WHERE sale_invoice=?")
                   : QStringLiteral("SELECT 0, COALESCE(SUM(purchase_paid_lowered),0), 0 FROM purchase_returns "
                                    "WHERE purchase_invoice=?"));
    q.addBindValue(documentId);
    if (q.exec() && q.next()) {
        sums.returnedTotal = q.value(0).toDouble();
        sums.returnedPaid = q.value(1).toDouble();
        sums.returnedTax = q.value(2).toDouble();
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
    QSqlQuery q(db);
    q.prepare(kind == Kind::Sale ? QStringLiteral("SELECT 1 FROM sales WHERE sale_id=?")
                                 : QStringLiteral("SELECT 1 FROM purchases WHERE purchase_id=?"));
    for (const QString& candidate : std::as_const(candidates)) {
        q.addBindValue(candidate);
        if (q.exec() && q.next())
            return candidate;
        q.finish();
    }
    return QString();
}

void writeSaleSums(QVariantMap& payload, const SaleSums& sums)
{
    payload.insert(QLatin1String(kFiguresPosted), figureCents(sums.posted));
    payload.insert(QLatin1String(kFiguresReturnedTotal), figureCents(sums.returnedTotal));
    payload.insert(QLatin1String(kFiguresReturnedPaid), figureCents(sums.returnedPaid));
    payload.insert(QLatin1String(kFiguresReturnedTax), figureCents(sums.returnedTax));
}

bool readSaleSums(const QVariantMap& row, SaleSums* sums)
{
    if (!row.contains(QLatin1String(kFiguresPosted)))
        return false;
    sums->posted = row.value(QLatin1String(kFiguresPosted)).toDouble();
    sums->returnedTotal = row.value(QLatin1String(kFiguresReturnedTotal)).toDouble();
    sums->returnedPaid = row.value(QLatin1String(kFiguresReturnedPaid)).toDouble();
    sums->returnedTax = row.value(QLatin1String(kFiguresReturnedTax)).toDouble();
    return true;
}

Figures derivedFromCopy(const QVariantMap& copy, const SaleSums& sent, const SaleSums& own)
{
    Figures f;
    f.total = figureCents(copy.value(QStringLiteral("total")).toDouble() + sent.returnedTotal - own.returnedTotal);
    f.paid = figureCents(copy.value(QStringLiteral("paid")).toDouble() - sent.posted + sent.returnedPaid + own.posted
                   - own.returnedPaid);
    f.tax = figureCents(copy.value(QStringLiteral("tax")).toDouble() + sent.returnedTax - own.returnedTax);
    return f;
}

} // namespace DocumentFigures
