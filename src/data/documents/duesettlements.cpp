#include "data/documents/duesettlements.h"
#include "core/exchangerecords.h"
#include "core/money.h"
#include "data/schema/openschema.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace DueSettlements {

QString typeOf(DocumentFigures::Kind kind)
{
    return kind == DocumentFigures::Kind::Sale ? QStringLiteral("sale") : QStringLiteral("purchase");
}

namespace {

// `keepEmpty`: a share of a fixed identity that moves nothing is written too, as the mark that
// its fact was weighed (a put-back that found nothing to bring back is made once, as one that
// brought something back is).
bool writeShares(QSqlDatabase db, DocumentFigures::Kind kind, const QList<Share>& shares, const char* source,
                 const QString& partnerDueUid, const QString& settledOn, int branchId, QString* error, bool keepEmpty)
{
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
        const double paid = Money::cents(share.paid);
        const double discount = Money::cents(share.discount);
        const double advance = Money::cents(share.advance);
        const bool movesNothing = std::fabs(paid) < 0.005 && std::fabs(discount) < 0.005 && std::fabs(advance) < 0.005;
        if (share.documentId.isEmpty() || (movesNothing && !(keepEmpty && !share.uid.isEmpty())))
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

} // namespace

bool record(QSqlDatabase db, DocumentFigures::Kind kind, const QList<Share>& shares, const char* source,
            const QString& partnerDueUid, const QString& settledOn, int branchId, QString* error)
{
    return writeShares(db, kind, shares, source, partnerDueUid, settledOn, branchId, error, false);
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
    return Money::cents(q.value(0).toDouble());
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
    return advanceUid(db, DocumentFigures::Kind::Sale, branchId, customerId, saleId);
}

QString advanceUid(QSqlDatabase db, DocumentFigures::Kind kind, int branchId, const QString& partyId,
                   const QString& documentId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE document_id=? AND document_type=? "
                             "AND source=?"));
    q.addBindValue(documentId);
    q.addBindValue(typeOf(kind));
    q.addBindValue(QLatin1String(kAdvance));
    const int before = q.exec() && q.next() ? q.value(0).toInt() : 0;
    // A sale's key stays as it always was, so files that applied an advance before hold the
    // same identities; a purchase's names its kind.
    const QString prefix = kind == DocumentFigures::Kind::Sale ? QString() : QStringLiteral("purchase|");
    const QByteArray key =
        (prefix + QStringLiteral("%1|%2|%3|%4").arg(branchId).arg(partyId, documentId).arg(before)).toUtf8();
    return QStringLiteral("adv") + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex());
}

namespace {

// The identities of a deletion's records ("rev-") and of a put-back's ("reb-"): the same on
// every device that writes them from the same records, and short enough for the server.
QString takenBackUid(const char* kind, const QString& documentId, const QString& fact)
{
    const QByteArray key = (documentId + QLatin1Char('|') + fact).toUtf8();
    return QLatin1String(kind) + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(32));
}

// What an exchange carried onto the sale it made and has since given back to its old invoice
// (the exchange was taken back: its record on the old invoice says so, on every device): that
// value paid the sale no longer, and does not come back with it; the sale then owes for its
// goods, as a sale whose exchange return was deleted does.
double exchangeValueGivenBack(QSqlDatabase db, const QString& saleId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(notes,'') FROM sales WHERE sale_id=?"));
    q.addBindValue(saleId);
    QString oldSale, returnNo;
    const bool made = q.exec() && q.next() && ExchangeRecords::madeBy(q.value(0).toString(), &oldSale, &returnNo);
    q.finish();
    if (!made)
        return 0.0;
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(paid_part),0) FROM due_settlements WHERE sync_uid=?"));
    q.addBindValue(ExchangeRecords::takenBack(oldSale, returnNo));
    const double givenBack = q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
    q.finish();
    if (givenBack < 0.005)
        return 0.0;
    // What the exchange put on the sale (the records it carried off the sale since are the
    // sale's own exchanges', named apart).
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(paid_part),0) FROM due_settlements WHERE document_id=? "
                             "AND document_type='sale' AND source=? AND substr(sync_uid,1,4)<>'exc-'"));
    q.addBindValue(saleId);
    q.addBindValue(QLatin1String(kExchange));
    const double put = q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
    return std::max(0.0, std::min(put, givenBack));
}

} // namespace

bool takeBackForDeletion(QSqlDatabase db, DocumentFigures::Kind kind, const QString& documentId, int branchId,
                         QString* error)
{
    struct Group
    {
        QString payment;
        double paid, discount, advance;
    };
    QList<Group> groups;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(partner_due_uid,''), COALESCE(SUM(paid_part),0), "
                             "COALESCE(SUM(discount_part),0), COALESCE(SUM(advance_part),0) FROM due_settlements "
                             "WHERE document_id=? AND document_type=? GROUP BY 1 ORDER BY 1"));
    q.addBindValue(documentId);
    q.addBindValue(typeOf(kind));
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next())
        groups.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()});
    q.finish();
    QSqlQuery earlier(db);
    earlier.prepare(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE document_id=? AND document_type=? "
                                   "AND source=? AND substr(sync_uid,1,4)='rev-' AND COALESCE(partner_due_uid,'')=?"));
    for (const Group& g : std::as_const(groups)) {
        // A document deleted again after it came back takes back what came back: the
        // records of each deletion are told apart by how many came before.
        earlier.addBindValue(documentId);
        earlier.addBindValue(typeOf(kind));
        earlier.addBindValue(QLatin1String(kReversal));
        earlier.addBindValue(g.payment);
        const int before = earlier.exec() && earlier.next() ? earlier.value(0).toInt() : 0;
        earlier.finish();
        const Share back{documentId, -g.paid, -g.discount, -g.advance,
                         takenBackUid("rev-", documentId, QStringLiteral("deleted|%1|%2").arg(g.payment).arg(before))};
        if (!record(db, kind, {back}, kReversal, g.payment, QString(), branchId, error))
            return false;
    }
    return true;
}

bool putBackAfterDeletion(QSqlDatabase db, DocumentFigures::Kind kind, const QString& documentId, int branchId,
                          QString* error, double advanceLeft)
{
    struct Taken
    {
        QString uid, payment;
        double paid, discount, advance;
    };
    QList<Taken> taken;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sync_uid, COALESCE(partner_due_uid,''), paid_part, discount_part, advance_part "
                             "FROM due_settlements WHERE document_id=? AND document_type=? AND source=? "
                             "AND substr(sync_uid,1,4)='rev-' ORDER BY id"));
    q.addBindValue(documentId);
    q.addBindValue(typeOf(kind));
    q.addBindValue(QLatin1String(kReversal));
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next())
        taken.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(), q.value(3).toDouble(),
                      q.value(4).toDouble()});
    q.finish();
    double exchangeGone = kind == DocumentFigures::Kind::Sale ? exchangeValueGivenBack(db, documentId) : 0.0;
    QSqlQuery there(db);
    there.prepare(QStringLiteral("SELECT 1 FROM due_settlements WHERE sync_uid=?"));
    for (const Taken& t : std::as_const(taken)) {
        const QString uid = takenBackUid("reb-", documentId, QStringLiteral("back|") + t.uid);
        there.addBindValue(uid);
        const bool known = there.exec() && there.next();
        there.finish();
        if (known)
            continue;
        // What the deletion made the customer's advance again (her payment's share, an advance
        // it had applied) comes back as far as her advance still holds it; the rest is paid
        // from that advance elsewhere (or here again) by now.
        double paid = -t.paid;
        double advance = -t.advance;
        if (kind == DocumentFigures::Kind::Sale) {
            const double freed = t.payment.isEmpty() ? advance : paid;
            const double back = qMax(0.0, qMin(freed, advanceLeft));
            advanceLeft -= back;
            paid -= freed - back;
            if (t.payment.isEmpty())
                advance = back;
            // The rest of the document's own paid value: less what its exchange carried onto
            // it and has given back to the old invoice since.
            if (t.payment.isEmpty() && exchangeGone > 0.005 && paid > 0.005) {
                const double gone = std::min(paid, exchangeGone);
                paid -= gone;
                exchangeGone -= gone;
            }
        }
        // Written even when it brings nothing back (her advance spent elsewhere): a later pass,
        // once her advance holds money again, must not pay the document with it then.
        const Share again{documentId, paid, -t.discount, advance, uid};
        if (!writeShares(db, kind, {again}, kReversal, t.payment, QString(), branchId, error, true))
            return false;
    }
    return true;
}

double advanceFreedNotBack(QSqlDatabase db, const QString& saleId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sync_uid, COALESCE(partner_due_uid,''), paid_part, advance_part FROM due_settlements "
                             "WHERE document_id=? AND document_type=? AND source=? AND substr(sync_uid,1,4)='rev-'"));
    q.addBindValue(saleId);
    q.addBindValue(typeOf(DocumentFigures::Kind::Sale));
    q.addBindValue(QLatin1String(kReversal));
    if (!q.exec())
        return 0.0;
    QList<QPair<QString, double>> freed;
    while (q.next())
        freed.append({q.value(0).toString(), q.value(1).toString().isEmpty() ? -q.value(3).toDouble() : -q.value(2).toDouble()});
    q.finish();
    double total = 0.0;
    QSqlQuery there(db);
    there.prepare(QStringLiteral("SELECT 1 FROM due_settlements WHERE sync_uid=?"));
    for (const auto& [uid, amount] : std::as_const(freed)) {
        there.addBindValue(takenBackUid("reb-", saleId, QStringLiteral("back|") + uid));
        const bool back = there.exec() && there.next();
        there.finish();
        if (!back)
            total += std::max(0.0, amount);
    }
    return Money::cents(total);
}

bool takeBackAdvanceApplied(QSqlDatabase db, const QString& saleId, const QString& customerId, int branchId,
                            double needed, double* taken, QStringList* changed, QString* error)
{
    *taken = 0.0;
    if (needed < 0.005 || customerId.trimmed().isEmpty())
        return true;
    struct Applied
    {
        QString uid, invoice;
        double advance;
    };
    QList<Applied> applied;
    // What each invoice holds of advances now (taken back since by another record too), and
    // no more than it is paid after its returns (a refund of its goods may have paid the
    // advance out already): no more than that comes off it, so it never reads paid below zero.
    QHash<QString, double> holds;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT s.sync_uid, s.document_id, s.advance_part, "
                             "MAX(0, MIN(COALESCE(x.advance_applied,0), COALESCE(x.paid,0))) FROM due_settlements s "
                             "JOIN sales x ON x.sale_id=s.document_id AND x.branch_id=s.branch_id "
                             "WHERE s.document_type=? AND s.source=? AND s.branch_id=? AND x.customer_id=? "
                             "AND s.document_id<>? AND s.advance_part > 0.005 AND substr(s.sync_uid,1,4)<>'rea-' "
                             "ORDER BY s.id DESC"));
    q.addBindValue(typeOf(DocumentFigures::Kind::Sale));
    q.addBindValue(QLatin1String(kAdvance));
    q.addBindValue(branchId);
    q.addBindValue(customerId);
    q.addBindValue(saleId);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        applied.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble()});
        holds.insert(q.value(1).toString(), q.value(3).toDouble());
    }
    q.finish();
    QSqlQuery there(db);
    there.prepare(QStringLiteral("SELECT 1 FROM due_settlements WHERE sync_uid=?"));
    double left = needed;
    for (const Applied& a : std::as_const(applied)) {
        if (left < 0.005)
            break;
        const QString uid = takenBackUid("rea-", a.invoice, QStringLiteral("for|%1|%2").arg(saleId, a.uid));
        there.addBindValue(uid);
        const bool known = there.exec() && there.next();
        there.finish();
        if (known)
            continue;
        const double back = Money::cents(std::min({a.advance, left, holds.value(a.invoice)}));
        if (back < 0.005)
            continue;
        holds[a.invoice] -= back;
        if (!record(db, DocumentFigures::Kind::Sale, {{a.invoice, -back, 0.0, -back, uid}}, kAdvance, QString(), QString(),
                    branchId, error))
            return false;
        left -= back;
        *taken += back;
        if (!changed->contains(a.invoice))
            changed->append(a.invoice);
    }
    return true;
}

double partyPaymentsOn(QSqlDatabase db, DocumentFigures::Kind kind, const QString& documentId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(s.paid_part),0) FROM due_settlements s JOIN partner_due_payments p "
                             "ON p.sync_uid=s.partner_due_uid WHERE s.document_id=? AND s.document_type=? "
                             "AND p.partner_type=?"));
    q.addBindValue(documentId);
    q.addBindValue(typeOf(kind));
    q.addBindValue(kind == DocumentFigures::Kind::Sale ? QStringLiteral("customer") : QStringLiteral("supplier"));
    if (!q.exec() || !q.next())
        return 0.0;
    return Money::cents(q.value(0).toDouble());
}

QString returnedAdvanceSql(DocumentFigures::Kind kind, const QString& party, const QString& branch)
{
    const bool sale = kind == DocumentFigures::Kind::Sale;
    // A deletion's records (and their put-backs) are the only records of a taken-back kind
    // that name a payment still standing: a payment taken back goes with its row. Random
    // identities are hexadecimal, so never begin so.
    return QStringLiteral("COALESCE((SELECT -SUM(rs.paid_part) FROM partner_due_payments rp CROSS JOIN due_settlements rs "
                          "ON rs.partner_due_uid=rp.sync_uid AND rs.source='reversal' AND rs.document_type='%1' "
                          "AND substr(rs.sync_uid,1,4) IN ('rev-','reb-') WHERE rp.partner_type='%2' AND rp.partner_id=%3 "
                          "AND +rp.branch_id=%4),0)")
        .arg(sale ? QStringLiteral("sale") : QStringLiteral("purchase"),
             sale ? QStringLiteral("customer") : QStringLiteral("supplier"), party, branch);
}

void prepare(QSqlDatabase db)
{
    QString error;
    if (!OpenSchema::exec(db,
                          QStringLiteral("CREATE INDEX IF NOT EXISTS idx_due_settlements_taken_back ON "
                                         "due_settlements(partner_due_uid) WHERE source='reversal'"),
                          &error))
        qWarning().noquote() << "The index of the settlements taken back could not be made:" << error;
    // A party's payment taken back reads the shares it spread, by the payment.
    if (!OpenSchema::exec(db,
                          QStringLiteral("CREATE INDEX IF NOT EXISTS idx_due_settlements_spread ON "
                                         "due_settlements(partner_due_uid) WHERE source='%1'")
                              .arg(QLatin1String(kPartnerCollection)),
                          &error))
        qWarning().noquote() << "The index of the payments' spreads could not be made:" << error;
    // The few records that apply an advance (or take one back), found by kind and branch.
    if (!OpenSchema::exec(db,
                          QStringLiteral("CREATE INDEX IF NOT EXISTS idx_due_settlements_advance ON "
                                         "due_settlements(document_type, branch_id) WHERE advance_part <> 0"),
                          &error))
        qWarning().noquote() << "The index of the advances applied could not be made:" << error;
}

} // namespace DueSettlements
