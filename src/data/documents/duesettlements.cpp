#include "data/documents/duesettlements.h"

#include <QCryptographicHash>
#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace DueSettlements {

QString typeOf(DocumentFigures::Kind kind)
{
    return kind == DocumentFigures::Kind::Sale ? QStringLiteral("sale") : QStringLiteral("purchase");
}

bool record(QSqlDatabase db, DocumentFigures::Kind kind, const QList<Share>& shares, const char* source,
            const QString& partnerDueUid, const QString& settledOn, int branchId, QString* error)
{
    const auto cents = [](double v) { return std::round(v * 100.0) / 100.0; };
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT INTO due_settlements (sync_uid, document_type, document_id, paid_part, "
                                  "discount_part, advance_part, source, partner_due_uid, settled_on, branch_id) "
                                  "VALUES (COALESCE(?, lower(hex(randomblob(16)))),?,?,?,?,?,?,?,?,?)"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    QSqlQuery there(db);
    there.prepare(QStringLiteral("SELECT 1 FROM due_settlements WHERE sync_uid=?"));
    const QString day = settledOn.isEmpty() ? QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) : settledOn;
    for (const Share& share : shares) {
        const double paid = cents(share.paid);
        const double discount = cents(share.discount);
        const double advance = cents(share.advance);
        if (share.documentId.isEmpty()
            || (std::fabs(paid) < 0.005 && std::fabs(discount) < 0.005 && std::fabs(advance) < 0.005))
            continue;
        // A record of a fixed identity that is here already (written before, or pulled) stays one.
        if (!share.uid.isEmpty()) {
            there.addBindValue(share.uid);
            const bool known = there.exec() && there.next();
            there.finish();
            if (known)
                continue;
        }
        q.addBindValue(share.uid.isEmpty() ? QVariant() : QVariant(share.uid));
        q.addBindValue(typeOf(kind));
        q.addBindValue(share.documentId);
        q.addBindValue(paid);
        q.addBindValue(discount);
        q.addBindValue(advance);
        q.addBindValue(QLatin1String(source));
        q.addBindValue(partnerDueUid.isEmpty() ? QVariant() : QVariant(partnerDueUid));
        q.addBindValue(day);
        q.addBindValue(branchId);
        if (!q.exec()) {
            if (error)
                *error = q.lastError().text();
            return false;
        }
    }
    return true;
}

double unpostedPart(const QSqlDatabase& db, DocumentFigures::Kind kind, const QString& documentId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(paid_part),0) FROM due_settlements WHERE document_id=? "
                             "AND document_type=? AND source IN (?,?)"));
    q.addBindValue(documentId);
    q.addBindValue(typeOf(kind));
    q.addBindValue(QLatin1String(kUnposted));
    q.addBindValue(QLatin1String(kCollection));
    if (!q.exec() || !q.next())
        return 0.0;
    return std::round(q.value(0).toDouble() * 100.0) / 100.0;
}

QString fixedUid(const char* source, const QString& documentId, const QString& fact)
{
    // Readable by SQL too: the open writes the same identities for many documents at once
    // ('unp-' || lower(hex(document_id || '|' || fact))).
    return QLatin1String(source).left(3) + QLatin1Char('-')
        + QString::fromLatin1((documentId + QLatin1Char('|') + fact).toUtf8().toHex());
}

QString advanceUid(QSqlDatabase db, int branchId, const QString& customerId, const QString& saleId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE document_id=? AND document_type='sale' "
                             "AND source=?"));
    q.addBindValue(saleId);
    q.addBindValue(QLatin1String(kAdvance));
    const int before = q.exec() && q.next() ? q.value(0).toInt() : 0;
    const QByteArray key = QStringLiteral("%1|%2|%3|%4").arg(branchId).arg(customerId, saleId).arg(before).toUtf8();
    return QStringLiteral("adv") + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

} // namespace DueSettlements
