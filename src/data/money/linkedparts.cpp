/*
 * Undoes and remakes the postings that link a paid part of a sale or purchase to an account. A
 * posting arrives as a map, from which documentOf, amountOf and recordOf read the document, the
 * sum and the record's identity. dropRefused and takeBack delete the local posting, makeAgain
 * posts one anew, and all three end in settleLink, which records the part with a sign (positive
 * returns it to no account, negative takes it into one) and recomputes the document. No
 * transaction is begun here, so undoing a half-done change after a false return is left to the
 * caller.
 */
#include "data/money/linkedparts.h"

#include "data/databasemanager.h"
#include "data/documents/duesettlements.h"
#include "data/money/accountchart.h"
#include "data/money/ledgerreach.h"

#include "core/linkplaces.h"

#include <QCryptographicHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace LinkedParts {

namespace {

// Returns false in every case, so a caller can set the message and fail in one statement; err may
// be null.
bool linkRefuse(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

// The identities of a link's place and of its records: the same from the same facts on
// every device, and short enough for the server whatever the document's number.
QString linkIdentity(const char* kind, const QString& facts)
{
    // SHA-1 gives 40 hex characters, of which 32 are kept; with the prefix "lnt-" the identity is
    // 36 characters long, however long the facts are.
    return QLatin1String(kind)
        + QString::fromLatin1(QCryptographicHash::hash(facts.toUtf8(), QCryptographicHash::Sha1).toHex().left(32));
}

QString linkCents(double amount)
{
    return LinkPlaces::cents(amount);
}

// Anything but "purchase" counts as a sale, even an empty kind, so callers turn away an empty kind
// before they get here.
DocumentFigures::Kind linkKind(const QString& kind)
{
    return kind == QLatin1String("purchase") ? DocumentFigures::Kind::Purchase : DocumentFigures::Kind::Sale;
}

int linkDocumentBranch(const QSqlDatabase& db, const LinkedDocument& doc)
{
    QSqlQuery q(db);
    q.prepare(doc.kind == QLatin1String("purchase") ? QStringLiteral("SELECT branch_id FROM purchases WHERE purchase_id=?")
                                                    : QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"));
    q.addBindValue(doc.documentId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

struct HeldPosting
{
    bool found = false;
    qlonglong id = 0;
    int accountId = 0;
};

// found stays false both when no posting has this sync id and when the query fails.
HeldPosting heldPosting(const QSqlDatabase& db, const QString& syncId)
{
    HeldPosting p;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, account_id FROM account_transactions WHERE firestore_id=?"));
    q.addBindValue(syncId);
    if (q.exec() && q.next()) {
        p.found = true;
        p.id = q.value(0).toLongLong();
        p.accountId = q.value(1).toInt();
    }
    return p;
}

// Deletes the posting's payment links before the posting itself, and only in the local database.
// Nothing is queued for the server here: takeBack queues the deletion itself, while dropRefused
// leaves it out.
bool removePosting(const QSqlDatabase& db, qlonglong id, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM payment_links WHERE transaction_id=?"));
    q.addBindValue(id);
    if (!q.exec())
        return linkRefuse(err, q.lastError().text());
    q.prepare(QStringLiteral("DELETE FROM account_transactions WHERE id=?"));
    q.addBindValue(id);
    if (!q.exec())
        return linkRefuse(err, q.lastError().text());
    return true;
}

// The part's record written, and the document's figures (and the account's copy, where this
// device's figures are the server's) put right after a link came or went.
bool settleLink(const QSqlDatabase& db, const LinkedDocument& doc, double partBack, const QString& uid, int accountId,
                QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const DocumentFigures::Kind kind = linkKind(doc.kind);
    // Less than half a cent counts as no part, and dropRefused passes 0.0 to skip the record on
    // purpose. Otherwise the sign carries the direction: taking back a link of 250 records +250,
    // making it again records -250.
    if (std::fabs(partBack) >= 0.005) {
        QString recordError;
        if (!DueSettlements::record(db, kind, {{doc.documentId, partBack, 0.0, 0.0, uid}}, DueSettlements::kUnposted,
                                    QString(), QString(), linkDocumentBranch(db, doc), &recordError))
            return linkRefuse(err, recordError);
    }
    // Runs even when no record was written, because the posting itself has come or gone. It
    // follows the record, so the figures are worked out with both changes in place.
    if (!DocumentFigures::recompute(db, kind, doc.documentId, nullptr, nullptr, err))
        return false;
    if (std::fabs(partBack) >= 0.005
        && !(kind == DocumentFigures::Kind::Sale ? dm.queueSaleDueSync(doc.documentId)
                                                 : dm.queuePurchaseDueSync(doc.documentId)))
        return linkRefuse(err, QStringLiteral("The %1 could not be queued for sync.").arg(doc.kind));
    // An accountId of 0 leaves the account out, as makeAgain does.
    if (accountId > 0 && LedgerReach::setsServerBalance())
        AccountChart::queueAccountRecord(accountId);
    return true;
}

} // namespace

QString nextPlace(const QSqlDatabase& db, DocumentFigures::Kind kind, const QString& documentId)
{
    // Named by the links made before it, so two devices that link the same part apart name
    // the same place.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE document_id=? AND document_type=? AND source=? "
                             "AND paid_part < 0"));
    q.addBindValue(documentId);
    q.addBindValue(DueSettlements::typeOf(kind));
    q.addBindValue(QLatin1String(DueSettlements::kUnposted));
    // Only negative parts, the links made, are counted. A part taken back adds a positive record
    // and leaves the count alone, so after one link made and taken back the next place is built
    // with 1, and the first place is not named again.
    const int before = q.exec() && q.next() ? q.value(0).toInt() : 0;
    return LinkPlaces::place(DueSettlements::typeOf(kind), documentId, before);
}

QString takeBackUid(const QString& place, double amount)
{
    return LinkPlaces::takeBackRecord(place, amount);
}

// The row is updated before it is queued, so the place is already on the posting when its upsert
// is asked for.
bool notePlace(const QSqlDatabase& db, qlonglong transactionId, const QString& place, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE account_transactions SET link_of=? WHERE id=?"));
    q.addBindValue(place);
    q.addBindValue(transactionId);
    if (!q.exec())
        return linkRefuse(err, q.lastError().text());
    if (!DatabaseManager::instance().queueAccountTransactionUpsert(int(transactionId)))
        return linkRefuse(err, QStringLiteral("The payment could not be queued for sync."));
    return true;
}

// An empty kind means the posting is no link of a document, and callers test for just that. It
// takes a place in link_of, a reference, which serves as the document's id, and the type "Sell" or
// "Purchase".
LinkedDocument documentOf(const QVariantMap& postingCopy)
{
    if (postingCopy.value(QLatin1String(kLinkOf)).toString().trimmed().isEmpty())
        return {};
    const QString type = postingCopy.value(QStringLiteral("type")).toString();
    const QString reference = postingCopy.value(QStringLiteral("reference")).toString().trimmed();
    if (reference.isEmpty())
        return {};
    if (type == QLatin1String("Sell"))
        return {QStringLiteral("sale"), reference};
    if (type == QLatin1String("Purchase"))
        return {QStringLiteral("purchase"), reference};
    return {};
}

// The direction is dropped: a sale's credit of 120.50 and a purchase's debit of 120.50 both give
// 120.50. The result is rounded to cents, and a sum that is not finite becomes 0, which makeAgain
// then refuses.
double amountOf(const QVariantMap& postingCopy)
{
    const double net = postingCopy.value(QStringLiteral("credit")).toDouble() - postingCopy.value(QStringLiteral("debit")).toDouble();
    return std::isfinite(net) ? std::round(std::fabs(net) * 100.0) / 100.0 : 0.0;
}

// A record named on the posting wins; without one the identity is derived from the place and the
// amount.
QString recordOf(const QVariantMap& postingCopy)
{
    const QString named = postingCopy.value(QLatin1String(LinkPlaces::kLinkRecord)).toString().trimmed();
    return named.isEmpty()
        ? LinkPlaces::takeBackRecord(postingCopy.value(QLatin1String(kLinkOf)).toString().trimmed(), amountOf(postingCopy))
        : named;
}

QList<QVariantMap> piecesOf(const QVariantMap& side)
{
    QList<QVariantMap> out;
    for (const QVariant& v : side.value(QStringLiteral("postings")).toList()) {
        const QVariantMap piece = v.toMap();
        if (!documentOf(piece).kind.isEmpty())
            out.append(piece);
    }
    // The single copy is used only when the list yields no link. It is added without the
    // documentOf test, so a piece returned this way may still name no document.
    if (out.isEmpty() && !side.value(QStringLiteral("copy")).toMap().isEmpty())
        out.append(side.value(QStringLiteral("copy")).toMap());
    return out;
}

bool dropRefused(const QString& postingSyncId, const QVariantList& heldPieces, QString* err)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const HeldPosting mine = heldPosting(db, postingSyncId);
    // With no such posting here there is nothing to undo, so a second call for the same posting
    // succeeds without recording the part twice.
    if (!mine.found)
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(credit,0), COALESCE(debit,0), COALESCE(link_of,''), COALESCE(type,''), "
                             "COALESCE(reference,'') FROM account_transactions WHERE id=?"));
    q.addBindValue(mine.id);
    if (!q.exec() || !q.next())
        return linkRefuse(err, q.lastError().text());
    // Takes the same keys as a synced posting copy, so documentOf and amountOf can read it. The
    // values must be fetched before removePosting, which deletes the row they come from.
    const QVariantMap copy{{QStringLiteral("credit"), q.value(0)},
                           {QStringLiteral("debit"), q.value(1)},
                           {QLatin1String(kLinkOf), q.value(2)},
                           {QStringLiteral("type"), q.value(3)},
                           {QStringLiteral("reference"), q.value(4)}};
    q.finish();
    const LinkedDocument doc = documentOf(copy);
    if (doc.kind.isEmpty())
        return linkRefuse(err, QStringLiteral("The payment %1 is no link of a part paid into no account.").arg(postingSyncId));
    if (!removePosting(db, mine.id, err))
        return false;
    // The link in force at its place wrote the very record this one did (the same amount, by a
    // device that names its records as this one does): it stays. Any other comes back.
    const double amount = amountOf(copy);
    const QString place = copy.value(QLatin1String(kLinkOf)).toString();
    bool sameRecord = false;
    // Only pieces at this same place are compared. If the refused link was 250 and the piece held
    // there resolves to the same record, 0.0 goes back; if it resolves to another, say for 200,
    // the full 250 is recorded back under an identity of its own.
    for (const QVariant& v : heldPieces) {
        const QVariantMap held = v.toMap();
        if (held.value(QLatin1String(kLinkOf)).toString().trimmed() == place)
            sameRecord = sameRecord || recordOf(held) == LinkPlaces::takeBackRecord(place, amount);
    }
    return settleLink(db, doc, sameRecord ? 0.0 : amount, LinkPlaces::refusedRecord(place, amount), mine.accountId, err);
}

bool takeBack(const QVariantMap& postingCopy, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const LinkedDocument doc = documentOf(postingCopy);
    const QString syncId = postingCopy.value(QStringLiteral("firestore_id")).toString().trimmed();
    if (doc.kind.isEmpty() || syncId.isEmpty())
        return linkRefuse(err, QStringLiteral("The link in force names no payment of a document."));
    const HeldPosting held = heldPosting(db, syncId);
    // Unlike in dropRefused, a missing posting is an error here: the link is in force, so its
    // removal has to be carried out and queued, not assumed.
    if (!held.found)
        return linkRefuse(err, QStringLiteral("The link in force of %1 is not on this device yet. Sync, then choose again.")
                                   .arg(doc.documentId));
    if (!removePosting(db, held.id, err) || !dm.queueAccountTransactionDelete(syncId, err))
        return false;
    // The identity is built from the place and the posting's sync id, so devices that take back
    // the same link name the same record.
    return settleLink(db, doc, amountOf(postingCopy),
                      linkIdentity("lnt-", postingCopy.value(QLatin1String(kLinkOf)).toString() + QStringLiteral("|back|")
                                               + syncId),
                      held.accountId, err);
}

bool makeAgain(const QVariantMap& postingCopy, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const LinkedDocument doc = documentOf(postingCopy);
    const double wanted = amountOf(postingCopy);
    if (doc.kind.isEmpty() || wanted < 0.005)
        return linkRefuse(err, QStringLiteral("The link set aside names no payment of a document."));
    const QString accountSyncId = postingCopy.value(QStringLiteral("account_firestore_id")).toString().trimmed();
    // Never beyond what the document still holds in no account.
    const double open = DueSettlements::unpostedPart(db, linkKind(doc.kind), doc.documentId);
    // Nothing left outside an account means there is nothing to link, which counts as success and
    // writes nothing.
    if (open < 0.005)
        return true;
    // A link of 300 set aside, when only 180 is still open, is made again for 180, and the same
    // 180 is what settleLink records below.
    const double amount = std::min(wanted, open);
    QSqlQuery q(db);
    // The account is found by its sync id, and must be open and belong to the document's own
    // branch.
    q.prepare(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? AND branch_id=? AND COALESCE(is_closed,0)=0"));
    q.addBindValue(accountSyncId);
    q.addBindValue(linkDocumentBranch(db, doc));
    if (!q.exec() || !q.next())
        return linkRefuse(err, QStringLiteral("The account %1 the link set aside went into is not open on this device.")
                                   .arg(postingCopy.value(QStringLiteral("account_name")).toString()));
    const int accountId = q.value(0).toInt();
    q.finish();
    const bool sale = doc.kind == QLatin1String("sale");
    QString method = postingCopy.value(QStringLiteral("payment_method")).toString().trimmed();
    if (method.isEmpty())
        method = QStringLiteral("Bank Transfer");
    if (!dm.linkPaymentToAccount(accountId, amount, sale, sale ? QStringLiteral("Sell") : QStringLiteral("Purchase"),
                                 postingCopy.value(QStringLiteral("description")).toString(), method, doc.documentId,
                                 doc.documentId, err))
        return false;
    // The call above hands back no id, so the new posting is taken to be the highest id for this
    // document and account. This has to stay right behind that call, before another posting for
    // the pair can be added.
    q.prepare(QStringLiteral("SELECT MAX(id) FROM account_transactions WHERE reference=? AND account_id=?"));
    q.addBindValue(doc.documentId);
    q.addBindValue(accountId);
    if (!q.exec() || !q.next())
        return linkRefuse(err, q.lastError().text());
    const qlonglong made = q.value(0).toLongLong();
    q.finish();
    const QString place = postingCopy.value(QLatin1String(kLinkOf)).toString();
    // The "again" in the facts keeps this record apart from the "back" one that takeBack would
    // write for the same place and posting. If the place cannot be noted, && stops before any part
    // is recorded.
    return notePlace(db, made, place, err)
        && settleLink(db, doc, -amount,
                      linkIdentity("lnt-", place + QStringLiteral("|again|")
                                               + postingCopy.value(QStringLiteral("firestore_id")).toString()),
                      0, err);
}

} // namespace LinkedParts
