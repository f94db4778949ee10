#include "sync/recordmeetings.h"

#include "core/documentcontent.h"
#include "core/exchangerecords.h"
#include "data/databasemanager.h"
#include "data/documents/documentfigures.h"
#include "data/money/linkedparts.h"
#include "data/returns/returnswithsale.h"
#include "data/returns/sizeexchange.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"
#include "sync/conflictentries.h"
#include "sync/conflictmanager.h"
#include "sync/docconflicts.h"
#include "sync/pullapply_support.h"
#include "sync/syncmanager.h"
#include "sync/syncrecordsupport.h"
#include "sync/syncsupport.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>

#include <cmath>

namespace RecordMeetings {

namespace {

constexpr double kMeetingMoneyTolerance = 0.005;
constexpr char kReturned[] = "returned";
constexpr char kSerial[] = "serial";
constexpr char kLinked[] = "linked";
// The server's version of the record in force when this device listed the meeting, kept on its
// side of the entry.
constexpr char kServerVersion[] = "server_version";

QSqlDatabase meetingDb()
{
    return DatabaseManager::instance().database();
}

int saleBranchHere(const QString& saleId)
{
    QSqlQuery q(meetingDb());
    q.prepare(QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"));
    q.addBindValue(saleId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// The postings of a return (its refund) or of a sale (its payments and collections, under its
// number or its number and a hyphen), with the account each went into by the account's sync
// identity, which every device knows it by.
QVariantList postingsOf(const QString& reference, bool withSuffixes)
{
    QVariantList out;
    QSqlQuery q(meetingDb());
    q.prepare(QStringLiteral("SELECT COALESCE(a.firestore_id,''), COALESCE(t.credit,0), COALESCE(t.debit,0), "
                             "COALESCE(t.type,''), COALESCE(t.description,''), COALESCE(t.payment_method,''), "
                             "COALESCE(t.transaction_time,'') FROM account_transactions t LEFT JOIN accounts a "
                             "ON a.id=t.account_id WHERE t.reference=?%1 ORDER BY t.id")
                  .arg(withSuffixes ? QStringLiteral(" OR (t.reference>=? AND t.reference<?)") : QString()));
    q.addBindValue(reference);
    if (withSuffixes) {
        q.addBindValue(reference + QLatin1Char('-'));
        q.addBindValue(reference + QLatin1Char('.'));
    }
    if (!q.exec())
        return out;
    while (q.next())
        out.append(QVariantMap{{QStringLiteral("account"), q.value(0).toString()},
                               {QStringLiteral("credit"), q.value(1).toDouble()},
                               {QStringLiteral("debit"), q.value(2).toDouble()},
                               {QStringLiteral("type"), q.value(3).toString()},
                               {QStringLiteral("description"), q.value(4).toString()},
                               {QStringLiteral("payment_method"), q.value(5).toString()},
                               {QStringLiteral("transaction_time"), q.value(6).toString()}});
    return out;
}

// An account of the branch by the sync identity every device knows it by; 0 when this device
// holds no such live account there.
int branchAccount(const QString& syncId, int branchId)
{
    if (syncId.trimmed().isEmpty() || branchId <= 0)
        return 0;
    QSqlQuery q(meetingDb());
    q.prepare(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? AND branch_id=? AND COALESCE(deleted_at,'')='' "
                             "LIMIT 1"));
    q.addBindValue(syncId.trimmed());
    q.addBindValue(branchId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// The account a posting of the side went into, as this device holds it in the record's
// branch; else the account the branch maps the payment method to.
int accountOf(const QVariantList& postings, bool incoming, const QString& method, int branchId)
{
    for (const QVariant& v : postings) {
        const QVariantMap p = v.toMap();
        const double amount = p.value(QStringLiteral("credit")).toDouble() - p.value(QStringLiteral("debit")).toDouble();
        if ((incoming ? amount : -amount) <= kMeetingMoneyTolerance)
            continue;
        if (const int id = branchAccount(p.value(QStringLiteral("account")).toString(), branchId))
            return id;
    }
    return DatabaseManager::instance().mappedAccountForPayment(method.isEmpty() ? QStringLiteral("Cash") : method);
}

// The branch a side's record belongs to here: the one its copy names, else `fallback`.
int sideBranch(const QVariantMap& copy, int fallback)
{
    const int named = SyncRecordSupport::branchIdForUuid(copy.value(QStringLiteral("branch_uuid")).toString());
    return named > 0 ? named : fallback;
}

// A pending row of the outbox that would tell the server of a deletion of a record it never
// took: nothing to send.
bool dropUnsentDeletion(const QString& id, const QStringList& types, QString* err)
{
    QSqlQuery q(meetingDb());
    q.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE record_id=? AND record_type IN (?,?) AND operation='delete' "
                             "AND status IN ('pending','failed')"));
    q.addBindValue(id);
    q.addBindValue(types.value(0));
    q.addBindValue(types.value(1));
    if (q.exec())
        return true;
    if (err)
        *err = q.lastError().text();
    return false;
}

bool runMeetingSql(const QString& sql, const QVariantList& values, QString* err)
{
    QSqlQuery q(meetingDb());
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (q.exec())
        return true;
    if (err)
        *err = q.lastError().text();
    return false;
}

// Whether a record of this device's reached the server: a write of it other than its deletion
// went and was answered.
bool returnRecordSent(const QStringList& types, const QString& id, bool* sent, QString* err)
{
    QSqlQuery q(meetingDb());
    q.prepare(QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_type IN (?,?) AND record_id=? AND operation<>'delete' "
                             "AND status='synced' LIMIT 1"));
    q.addBindValue(types.value(0));
    q.addBindValue(types.value(1));
    q.addBindValue(id);
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    *sent = q.next();
    return true;
}

// The rows of the outbox after `after` (all of them when 0) still to go, that are a return's
// own (of its sale `saleId`: the return, its movements and its deletion's, its refund, what an
// exchange carried off the sale or gave back to it) or, with `newSale`, that sale's own (the
// sale, its movements and its deletion's, its money and settlements).
bool returnUnitRowsUnsent(const QString& number, const QString& saleId, const QString& newSale, qint64 after,
                  QVariantList* rows, QString* err)
{
    QSqlQuery q(meetingDb());
    if (newSale.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id FROM sync_outbox WHERE id>? AND status IN ('pending','failed') "
                                 "AND ((record_type IN ('sale_return','sale_returns') AND record_id=?) "
                                 "OR (record_type IN ('stock_movement','stock_movements') "
                                 "AND json_extract(payload,'$.note') IN (?,?)) "
                                 "OR (record_type='account_transactions' AND json_extract(payload,'$.reference')=?) "
                                 "OR (record_type='due_settlements' AND record_id IN (?,?)))"));
        q.addBindValue(after);
        q.addBindValue(number);
        q.addBindValue(QStringLiteral("Sale Return %1 / %2").arg(number, saleId));
        q.addBindValue(QStringLiteral("Sale Return %1 deleted").arg(number));
        q.addBindValue(number);
        q.addBindValue(ExchangeRecords::carried(saleId, number));
        q.addBindValue(ExchangeRecords::takenBack(saleId, number));
    } else {
        q.prepare(QStringLiteral("SELECT id FROM sync_outbox WHERE id>? AND status IN ('pending','failed') "
                                 "AND ((record_type IN ('sale','sales') AND record_id=?) "
                                 "OR (record_type IN ('stock_movement','stock_movements') "
                                 "AND json_extract(payload,'$.note') IN (?,?)) "
                                 "OR (record_type='account_transactions' AND (json_extract(payload,'$.reference')=? "
                                 "OR json_extract(payload,'$.reference') LIKE ?)) "
                                 "OR (record_type='due_settlements' AND json_extract(payload,'$.document_id')=?))"));
        q.addBindValue(after);
        q.addBindValue(newSale);
        q.addBindValue(newSale);
        q.addBindValue(QStringLiteral("SALE_DELETE %1").arg(newSale));
        q.addBindValue(newSale);
        q.addBindValue(newSale + QStringLiteral("-%"));
        q.addBindValue(newSale);
    }
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    while (q.next())
        rows->append(q.value(0));
    return true;
}

// Every return of the sale this device holds taken back with it, each with the rest of its
// exchange: the return, the new sale its refund went into and the value it carried. What
// each moved is undone here once. Of each document the server took (a return sent before
// the sale was refused, a new sale sent apart from its return), the taking back goes as its
// deletion does, which the server takes from this device as the meeting's own work whatever
// the role; of one the server never took, the rows still to go are not sent, and the rows its
// taking back queued have nothing to tell the server.
bool takeBackReturnsOf(const QString& saleId, QString* err)
{
    QStringList numbers;
    QSqlQuery q(meetingDb());
    q.prepare(QStringLiteral("SELECT return_invoice FROM sale_returns WHERE sale_invoice=? ORDER BY id"));
    q.addBindValue(saleId);
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    while (q.next())
        numbers << q.value(0).toString();
    q.finish();
    const QString note = QStringLiteral("Taken back with the sale %1, which met another device's sale of its serial "
                                        "unit.")
                             .arg(saleId);
    const QStringList returnTypes{QStringLiteral("sale_return"), QStringLiteral("sale_returns")};
    const QStringList saleTypes{QStringLiteral("sale"), QStringLiteral("sales")};
    // The sale goes next: its returns give their units to no sale.
    const ReturnsWithSale::Scope saleGoes(saleId);
    for (const QString& number : std::as_const(numbers)) {
        const QString newSale = SizeExchange::newSaleOf(number);
        bool returnSent = false;
        bool newSaleSent = true;
        if (!returnRecordSent(returnTypes, number, &returnSent, err)
            || (!newSale.isEmpty() && !returnRecordSent(saleTypes, newSale, &newSaleSent, err)))
            return false;
        // The rows still to go of each document the server never took, read before its taking
        // back folds any of them into a deletion.
        QVariantList rows;
        if ((!returnSent && !returnUnitRowsUnsent(number, saleId, QString(), 0, &rows, err))
            || (!newSaleSent && !returnUnitRowsUnsent(number, saleId, newSale, 0, &rows, err)))
            return false;
        if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")) || !q.next()) {
            if (err)
                *err = q.lastError().text();
            return false;
        }
        const qint64 before = q.value(0).toLongLong();
        q.finish();
        if (!SizeExchange::takeBack(number, err))
            return false;
        if (returnSent && newSaleSent)
            continue;
        // Of the rows the taking back queued, those of a document the server never took. The
        // new sale's are its own; the rest are the return's (its deletion, its refund given
        // back, the value carried given back to the invoice).
        QVariantList queued;
        QVariantList ofNewSale;
        if (!newSale.isEmpty() && !returnUnitRowsUnsent(number, saleId, newSale, before, &ofNewSale, err))
            return false;
        if (!returnSent) {
            QSqlQuery all(meetingDb());
            all.prepare(QStringLiteral("SELECT id FROM sync_outbox WHERE id>? AND status IN ('pending','failed')"));
            all.addBindValue(before);
            if (!all.exec()) {
                if (err)
                    *err = all.lastError().text();
                return false;
            }
            while (all.next()) {
                if (!newSaleSent || !ofNewSale.contains(all.value(0)))
                    queued << all.value(0);
            }
        } else {
            queued = ofNewSale;
        }
        // Settled rather than removed: a movement with no row would be sent again as missing.
        const QString settle = QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, "
                                              "updated_at=datetime('now','localtime') WHERE id=? "
                                              "AND status IN ('pending','failed')");
        for (const QVariant& row : std::as_const(rows) + queued) {
            if (!runMeetingSql(settle, {note, row}, err))
                return false;
        }
    }
    return true;
}

// Whether the sale is a side of a meeting over its serial unit listed here already: a copy of
// it sent since meets the same sale again, which is no new meeting.
bool serialMeetingListed(const QString& saleId)
{
    QSqlQuery q(meetingDb());
    q.prepare(QStringLiteral("SELECT 1 FROM sync_conflicts WHERE reason=? AND record_type='sale' AND (record_id=? "
                             "OR json_extract(local_payload,'$.copy.sale_id')=? "
                             "OR json_extract(remote_payload,'$.copy.sale_id')=?) LIMIT 1"));
    q.addBindValue(QLatin1String(kSerial));
    q.addBindValue(saleId);
    q.addBindValue(saleId);
    q.addBindValue(saleId);
    return q.exec() && q.next();
}

} // namespace

// The lines of a side's copy as this device names their products: by SKU, else by the name
// the sale's line here has; local numbers of the other device dropped.
QList<QVariantMap> linesHere(const QVariantMap& copy, const QString& saleId, QString* err)
{
    QList<QVariantMap> out;
    const QList<QVariantMap> saleLines =
        saleId.isEmpty() ? QList<QVariantMap>() : DatabaseManager::instance().getSaleLines(saleId);
    for (const QVariant& v : copy.value(QStringLiteral("lines")).toList()) {
        QVariantMap line = v.toMap();
        for (const char* key : {"id", "sale_id", "return_invoice", "sale_line_key", "warehouse_id", "sale_line_batch_id",
                                "batch_id", "model_id", "sale_unit_id", "warranty_id"})
            line.remove(QLatin1String(key));
        int item = PullApply::findLocalItem(line);
        const QString name = line.value(QStringLiteral("item_name")).toString().trimmed();
        for (const QVariantMap& s : saleLines) {
            if (item > 0)
                break;
            if (s.value(QStringLiteral("item_name")).toString().trimmed().compare(name, Qt::CaseInsensitive) == 0)
                item = s.value(QStringLiteral("item_id")).toInt();
        }
        if (item <= 0) {
            if (err)
                *err = QStringLiteral("%1 is not a product on this device.").arg(name);
            return {};
        }
        line.insert(QStringLiteral("item_id"), item);
        PullApply::placeLineVariant(line);
        out.append(line);
    }
    return out;
}

QVariantMap headerOf(QVariantMap copy)
{
    for (const QString& key : copy.keys()) {
        if (key.startsWith(QLatin1String("figures_")) || key.startsWith(QLatin1String("older_copy_")))
            copy.remove(key);
    }
    for (const char* key : {"lines", "id", "created_at", "sync_version", "business_id", "deleted_at", "branch_id",
                            "branch_uuid", "base_total", "base_tax", "document_mark", "due_discount", "updated_at"})
        copy.remove(QLatin1String(key));
    return copy;
}

namespace {

// The return set aside made again, with its refund out of the account it came from (one of
// the sale's branch).
bool remakeReturn(const QString& saleId, const QVariantMap& side, QString* err)
{
    const QVariantMap copy = side.value(QStringLiteral("copy")).toMap();
    QVariantMap header = headerOf(copy);
    const double refund = copy.value(QStringLiteral("refund_amount")).toDouble();
    header.insert(QStringLiteral("sale_invoice"), saleId);
    header.insert(QStringLiteral("account_id"),
                  refund > kMeetingMoneyTolerance
                      ? accountOf(side.value(QStringLiteral("postings")).toList(), false,
                                  copy.value(QStringLiteral("refund_method")).toString(), saleBranchHere(saleId))
                      : 0);
    for (const char* key : {"sale_total_lowered", "sale_paid_lowered", "sale_tax_lowered"})
        header.remove(QLatin1String(key));
    const QList<QVariantMap> lines = linesHere(copy, saleId, err);
    if (lines.isEmpty())
        return false;
    return !DatabaseManager::instance().createSaleReturn(header, lines, err).isEmpty();
}

// What the side's own postings paid the sale, account by account, as far as they go into
// accounts of the sale's branch and up to what the sale comes to: the entry's money is the
// server's record of the postings the sale had, but no figure of it can pay more than the
// sale, nor into another branch's till.
struct SalePayments
{
    QList<std::pair<int, double>> byAccount; // in the order the postings came
    double total = 0.0;
    QString method;
};

SalePayments paymentsOf(const QVariantList& postings, int branchId, double payable)
{
    SalePayments out;
    QHash<int, double> sums;
    QList<int> order;
    for (const QVariant& v : postings) {
        const QVariantMap p = v.toMap();
        if (p.value(QStringLiteral("type")).toString().contains(QLatin1String("Return")))
            continue;
        const double amount = p.value(QStringLiteral("credit")).toDouble() - p.value(QStringLiteral("debit")).toDouble();
        if (!std::isfinite(amount))
            continue;
        const int account = branchAccount(p.value(QStringLiteral("account")).toString(), branchId);
        if (account <= 0)
            continue;
        if (!sums.contains(account))
            order << account;
        sums[account] += amount;
        if (out.method.isEmpty())
            out.method = p.value(QStringLiteral("payment_method")).toString();
    }
    double left = std::isfinite(payable) ? qMax(0.0, payable) : 0.0;
    for (int account : std::as_const(order)) {
        const double amount = qMin(sums.value(account), left);
        if (amount <= kMeetingMoneyTolerance)
            continue;
        const double cents = std::round(amount * 100.0) / 100.0;
        out.byAccount.append({account, cents});
        out.total += cents;
        left -= cents;
    }
    return out;
}

// The sale set aside made again under its number in its own branch, with what its postings
// paid into the accounts they went into.
bool remakeSale(const QVariantMap& side, int fallbackBranch, QString* err)
{
    const QVariantMap copy = side.value(QStringLiteral("copy")).toMap();
    const QString id = copy.value(QStringLiteral("sale_id")).toString();
    const int branchId = sideBranch(copy, fallbackBranch);
    const SyncSupport::InBranch branch(branchId);
    const QList<QVariantMap> lines = linesHere(copy, QString(), err);
    if (lines.isEmpty())
        return false;
    double linesTotal = copy.value(QStringLiteral("tax")).toDouble();
    for (const QVariantMap& line : lines)
        linesTotal += line.value(QStringLiteral("line_total")).toDouble();
    const SalePayments paid = paymentsOf(side.value(QStringLiteral("postings")).toList(), branchId,
                                         qMin(copy.value(QStringLiteral("total")).toDouble(), linesTotal));
    QVariantMap header = headerOf(copy);
    header.insert(QStringLiteral("_sync_remote_id"), id);
    // Paid is what the postings made again pay: nothing beyond them is recorded as paid.
    header.insert(QStringLiteral("paid"), paid.total);
    header.insert(QStringLiteral("advance_applied"), 0.0);
    if (!paid.byAccount.isEmpty()) {
        header.insert(QStringLiteral("_cash_to_post"), paid.byAccount.first().second);
        header.insert(QStringLiteral("_cash_account_id"), paid.byAccount.first().first);
        if (!paid.method.isEmpty())
            header.insert(QStringLiteral("payment_method"), paid.method);
    }
    DatabaseManager& dm = DatabaseManager::instance();
    if (dm.createSale(header, lines, err).isEmpty())
        return false;
    for (qsizetype i = 1; i < paid.byAccount.size(); ++i) {
        const auto& [account, amount] = paid.byAccount.at(i);
        if (!dm.linkPaymentToAccount(account, amount, true, QStringLiteral("Sell"),
                                     QStringLiteral("Sale payment — %1 (%2)")
                                         .arg(copy.value(QStringLiteral("customer_name")).toString(), id),
                                     paid.method, id, id, err))
            return false;
    }
    return paid.byAccount.size() < 2 || DocumentFigures::recompute(meetingDb(), DocumentFigures::Kind::Sale, id, nullptr, nullptr, err);
}

// The exchange set aside made again whole: its return of the old line and a new sale of the
// size and colour the return names, the value the old invoice holds carried over as the
// exchange carries it.
bool remakeExchange(const QString& saleId, const QVariantMap& side, QString* err)
{
    const QVariantMap copy = side.value(QStringLiteral("copy")).toMap();
    const QList<QVariantMap> returned = linesHere(copy, saleId, err);
    if (returned.isEmpty())
        return false;
    QVariantMap header = headerOf(copy);
    for (const char* key : {"sale_total_lowered", "sale_paid_lowered", "sale_tax_lowered", "return_invoice"})
        header.remove(QLatin1String(key));
    header.insert(QStringLiteral("sale_invoice"), saleId);
    return SizeExchange::completeAgain(header, returned.first(), err);
}

struct Refused
{
    bool found = false;
    QString id;
    QVariantMap copy;
};

Refused refusedRow(const QString& outboxId)
{
    Refused r;
    QSqlQuery q(meetingDb());
    q.prepare(QStringLiteral("SELECT record_id, payload FROM sync_outbox WHERE outbox_id=? AND operation<>'delete'"));
    q.addBindValue(outboxId);
    if (!q.exec() || !q.next())
        return r;
    r.found = true;
    r.id = q.value(0).toString();
    r.copy = SyncSupport::objectMap(q.value(1).toString());
    return r;
}

} // namespace

bool isMeetingReason(const QString& reason)
{
    return reason == QLatin1String(kReturned) || reason == QLatin1String(kSerial) || reason == QLatin1String(kLinked);
}

namespace {

int linkBranchHere(const LinkedParts::LinkedDocument& doc)
{
    QSqlQuery q(meetingDb());
    q.prepare(doc.kind == QLatin1String("purchase") ? QStringLiteral("SELECT branch_id FROM purchases WHERE purchase_id=?")
                                                    : QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"));
    q.addBindValue(doc.documentId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// A link of a part paid into no account that met the links another device made of the same
// part: this device's posting is taken out again (the server never held it). Into the same
// account with the same amount at the same place the two were one link and nothing is listed;
// else the owner is shown every link of both sides, as the links the server took first stand.
bool takeLinkRefusal(const QVariantMap& conflict, const QString& businessId, const QString& outboxId)
{
    const Refused mine = refusedRow(outboxId);
    if (!mine.found)
        return false;
    const LinkedParts::LinkedDocument doc = LinkedParts::documentOf(mine.copy);
    if (doc.kind.isEmpty())
        return false;
    const QVariantMap held = conflict.value(QStringLiteral("payload")).toMap();
    QString conflictId = conflict.value(QStringLiteral("conflict_id")).toString();
    if (conflictId.isEmpty())
        conflictId = DocumentContent::meetingId(doc.kind, doc.documentId, QLatin1String(kLinked), -1,
                                                conflict.value(QStringLiteral("version")).toLongLong(), mine.id);
    // The links of the part the server holds that this one met, and this device's links of the
    // meeting it sets aside (a server that names none: the one it met, and this one).
    QVariantList heldPieces = conflict.value(QStringLiteral("pieces")).toList();
    if (heldPieces.isEmpty())
        heldPieces << held;
    const auto accountOfCopy = [](const QVariantMap& copy) {
        return copy.value(QStringLiteral("account_firestore_id")).toString().trimmed();
    };
    QVariantList asidePieces;
    bool same = false;
    if (conflict.contains(QStringLiteral("set_aside_pieces"))) {
        asidePieces = conflict.value(QStringLiteral("set_aside_pieces")).toList();
        same = asidePieces.isEmpty();
    } else {
        same = accountOfCopy(held) == accountOfCopy(mine.copy)
            && std::fabs(LinkedParts::amountOf(held) - LinkedParts::amountOf(mine.copy)) < kMeetingMoneyTolerance;
        if (!same)
            asidePieces << mine.copy;
    }

    QSqlDatabase d = meetingDb();
    TransactionGuard tx(d, QStringLiteral("link_meeting"));
    if (!tx.isActive())
        return false;
    QSqlQuery settle(d);
    settle.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, "
                                  "updated_at=datetime('now','localtime') WHERE outbox_id=?"));
    settle.addBindValue(same ? QStringLiteral("The payment was linked on another device first, into the same account.")
                             : QStringLiteral("The payment was linked on another device first; both links are in Sync "
                                              "Conflicts."));
    settle.addBindValue(outboxId);
    if (!settle.exec())
        return false;
    QString err;
    {
        const SyncSupport::InBranch branch(linkBranchHere(doc));
        if (!LinkedParts::dropRefused(mine.id, heldPieces, &err)) {
            qWarning() << "[SYNC] the link" << mine.id << "of" << doc.documentId
                       << "met another device's link of the same part but could not be taken out:" << err;
            return false;
        }
    }
    // Another of this device's links of the meeting made its entry, which names this one too.
    if (ConflictEntries::exists(conflictId))
        return tx.commit();
    if (same) {
        if (!tx.commit())
            return false;
        qInfo() << "[SYNC] the link" << mine.id << "of" << doc.documentId
                << "was made on another device first, into the same account: one link stands";
        return true;
    }
    QVariantMap mineSide = ConflictEntries::side(mine.copy, false, ConflictEntries::thisDevice(),
                                                 ConflictEntries::thisDeviceName(), ConflictEntries::thisPerson());
    mineSide.insert(QStringLiteral("postings"), asidePieces);
    QVariantMap theirSide =
        ConflictEntries::side(held, false, conflict.value(QStringLiteral("device_uuid")).toString(), QString(), QString());
    theirSide.insert(QStringLiteral("postings"), heldPieces);
    const QVariantMap shared =
        ConflictEntries::newEntry(conflictId, businessId, doc.kind, doc.documentId, QLatin1String(kLinked), theirSide,
                                  mineSide);
    if (!ConflictEntries::listOwn(shared, businessId) || !tx.commit())
        return false;
    emit ConflictManager::instance().conflictRecorded(conflictId, doc.kind, doc.documentId);
    qInfo() << "[SYNC] the link" << mine.id << "of" << doc.documentId
            << "met another device's link of the same part into another account; listed in Sync Conflicts";
    return true;
}

} // namespace

bool takeRefusal(const QVariantMap& conflict, const QString& businessId)
{
    const QString reason = conflict.value(QStringLiteral("reason")).toString();
    const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
    if (!isMeetingReason(reason) || outboxId.isEmpty() || !ConflictEntries::prepare())
        return false;
    if (reason == QLatin1String(kLinked))
        return takeLinkRefusal(conflict, businessId, outboxId);
    const bool returned = reason == QLatin1String(kReturned);
    const Refused mine = refusedRow(outboxId);
    if (!mine.found)
        return false;
    const QString saleId = returned ? mine.copy.value(QStringLiteral("sale_invoice")).toString().trimmed() : mine.id;
    if (saleId.isEmpty())
        return false;
    QString conflictId = conflict.value(QStringLiteral("conflict_id")).toString();
    if (conflictId.isEmpty())
        conflictId = DocumentContent::meetingId(QStringLiteral("sale"), saleId, reason, -1,
                                                conflict.value(QStringLiteral("version")).toLongLong(),
                                                returned ? mine.id : QString());

    QSqlDatabase d = meetingDb();
    TransactionGuard tx(d, QStringLiteral("record_meeting"));
    if (!tx.isActive())
        return false;
    // Nothing of this record is sent again: it is kept in the conflict store.
    QSqlQuery settle(d);
    settle.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, "
                                  "updated_at=datetime('now','localtime') WHERE outbox_id=?"));
    settle.addBindValue(returned ? QStringLiteral("The goods were taken back on another device first; both returns "
                                                  "are in Sync Conflicts.")
                                 : QStringLiteral("The serial unit was sold on another device first; both invoices "
                                                  "are in Sync Conflicts."));
    settle.addBindValue(outboxId);
    if (!settle.exec())
        return false;
    if (ConflictEntries::exists(conflictId))
        return tx.commit();
    const bool listedAlready = !returned && serialMeetingListed(mine.id);

    DatabaseManager& dm = DatabaseManager::instance();
    QString err;
    bool ok = true;
    // The money the record held, before it is taken back: the owner's choice of it puts it
    // back where it was.
    const QVariantList postings = postingsOf(mine.id, !returned);
    {
        const SyncSupport::InBranch branch(saleBranchHere(saleId));
        // Its units go back whatever the stock holds now (sold again since, here).
        const StockShortfall::Scope shortfall;
        if (returned) {
            // A return of an exchange goes with the rest of the exchange: its new sale and the
            // value it carried off the invoice.
            if (!dm.getSaleReturn(mine.id).isEmpty()) {
                ok = SizeExchange::takeBack(mine.id, &err)
                    && dropUnsentDeletion(mine.id, {QStringLiteral("sale_return"), QStringLiteral("sale_returns")}, &err);
            }
        } else if (!dm.getSale(mine.id).isEmpty()) {
            // The returns made of it here go with it: the server holds none of them.
            ok = takeBackReturnsOf(mine.id, &err) && dm.deleteSale(mine.id, &err, true)
                && dropUnsentDeletion(mine.id, {QStringLiteral("sale"), QStringLiteral("sales")}, &err);
            if (ok) {
                // Nothing kept of the deletion has anything to weigh: the server never held it.
                EditBases::drop(d, QStringLiteral("sale"), mine.id);
                EditBases::dropCreatedMark(d, QStringLiteral("sale"), mine.id);
            }
        }
        ok = ok && SyncSupport::recountShortStock(shortfall, &err);
    }
    if (!ok) {
        qWarning() << "[SYNC] the" << (returned ? "return" : "sale") << mine.id << "met another device's"
                   << (returned ? "return" : "sale of its serial") << "but could not be taken back:" << err
                   << dm.lastError();
        return false;
    }
    if (listedAlready) {
        if (!tx.commit())
            return false;
        qInfo() << "[SYNC] sale" << mine.id << "met the sale of its serial unit it was listed with; taken back here";
        return true;
    }
    QVariantMap mineSide = ConflictEntries::side(mine.copy, false, ConflictEntries::thisDevice(), ConflictEntries::thisDeviceName(), ConflictEntries::thisPerson());
    mineSide.insert(QStringLiteral("postings"), postings);
    QVariantMap theirSide = ConflictEntries::side(conflict.value(QStringLiteral("payload")).toMap(), false,
                                                  conflict.value(QStringLiteral("device_uuid")).toString(), QString(), QString());
    theirSide.insert(QLatin1String(kServerVersion), conflict.value(QStringLiteral("version")).toLongLong());
    const QVariantMap shared =
        ConflictEntries::newEntry(conflictId, businessId, QStringLiteral("sale"), saleId, reason, theirSide,
                                  mineSide);
    if (!ConflictEntries::listOwn(shared, businessId) || !tx.commit())
        return false;
    emit ConflictManager::instance().conflictRecorded(conflictId, QStringLiteral("sale"), saleId);
    qInfo() << "[SYNC]" << (returned ? "return" : "sale") << mine.id << "met a record another device made first ("
            << reason << "); taken back here and listed in Sync Conflicts";
    return true;
}

namespace {

// Why the return or sale in force, missing here, cannot be taken back yet: this device listed
// the meeting from its push's answer and has not pulled that record since. Taking nothing
// back, the one set aside made again would meet it once more on the server, the choice lost
// and the meeting listed again. Empty when the record is here, or was pulled and is gone since
// (its deletion then stands for its take-back).
QString notArrivedYet(const QString& reason, const QVariantMap& inForce)
{
    const qint64 version = inForce.value(QLatin1String(kServerVersion)).toLongLong();
    const bool returned = reason == QLatin1String(kReturned);
    if (version <= 0 || (!returned && reason != QLatin1String(kSerial)))
        return {};
    const QVariantMap held = inForce.value(QStringLiteral("copy")).toMap();
    const QString number = held.value(returned ? QStringLiteral("return_invoice") : QStringLiteral("sale_id")).toString();
    DatabaseManager& dm = DatabaseManager::instance();
    if (returned ? !dm.getSaleReturn(number).isEmpty() : !dm.getSale(number).isEmpty())
        return {};
    QSqlQuery q(meetingDb());
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(last_sync_version),0) FROM sync_state")) || !q.next()
        || q.value(0).toLongLong() >= version)
        return {};
    return QStringLiteral("%1 has not arrived on this device yet. Sync Now, then make the choice again.").arg(number);
}

} // namespace

bool keepSetAside(const QString& reason, const QString& saleId, const QVariantMap& inForce, const QVariantMap& setAside,
                  QString* error)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap held = inForce.value(QStringLiteral("copy")).toMap();
    if (const QString wait = notArrivedYet(reason, inForce); !wait.isEmpty()) {
        if (error)
            *error = wait;
        return false;
    }
    QString err;
    bool ok = true;
    // The record in force goes whatever the stock holds now.
    const StockShortfall::Scope shortfall;
    if (reason == QLatin1String(kReturned)) {
        const SyncSupport::InBranch branch(saleBranchHere(saleId));
        const QString number = held.value(QStringLiteral("return_invoice")).toString();
        if (!dm.getSaleReturn(number).isEmpty())
            ok = SizeExchange::takeBack(number, &err) && SyncSupport::recountShortStock(shortfall, &err);
        ok = ok
            && (SizeExchange::isExchangeReturn(setAside.value(QStringLiteral("copy")).toMap())
                    ? remakeExchange(saleId, setAside, &err)
                    : remakeReturn(saleId, setAside, &err));
    } else if (reason == QLatin1String(kSerial)) {
        const QString other = held.value(QStringLiteral("sale_id")).toString();
        const int otherBranch = saleBranchHere(other);
        {
            const SyncSupport::InBranch branch(otherBranch);
            // The returns made of it go with it, each exchange whole.
            if (!dm.getSale(other).isEmpty())
                ok = DocConflicts::takeBackReturns(QStringLiteral("sale"), other, &err) && dm.deleteSale(other, &err, true)
                    && SyncSupport::recountShortStock(shortfall, &err);
        }
        ok = ok && remakeSale(setAside, otherBranch, &err);
    } else if (reason == QLatin1String(kLinked)) {
        // Every link in force taken back, each one set aside made again into its own account.
        const QList<QVariantMap> aside = LinkedParts::piecesOf(setAside);
        const LinkedParts::LinkedDocument doc =
            LinkedParts::documentOf(aside.isEmpty() ? setAside.value(QStringLiteral("copy")).toMap() : aside.first());
        const SyncSupport::InBranch branch(linkBranchHere(doc));
        for (const QVariantMap& piece : LinkedParts::piecesOf(inForce))
            ok = ok && LinkedParts::takeBack(piece, &err);
        for (const QVariantMap& piece : aside)
            ok = ok && LinkedParts::makeAgain(piece, &err);
    } else {
        ok = false;
    }
    if (!ok && error)
        *error = err.isEmpty() ? dm.lastError() : err;
    return ok;
}

} // namespace RecordMeetings
