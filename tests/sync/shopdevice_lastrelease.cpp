/*
 * Makes the shop device act as the release before this one did, in what it sends and in what it
 * stores, while the current program does the work underneath. A local filter stands between
 * program and server and rewrites pushes, device registrations and the answers to pushes. Around a
 * sync, SQL on the device's own database renames unsent undos, hides deletion conflicts from the
 * current rule and then puts deleted sales back. That put-back depends on what afterDeletion kept
 * when the sale was deleted, so it has to run before the sync that brings the sale back.
 */
#include "shopdevice_lastrelease.h"

#include "core/recordcodes.h"
#include "core/recordfigures.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/documents/storedfigures.h"
#include "data/money/financialstatements.h"
#include "data/stock/variantstockhooks.h"
#include "data/sync/deletedpostings.h"
#include "data/sync/editbases.h"
#include "data/transactionguard.h"
#include "sync/syncsupport.h"
#include "devicekit.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>

using DeviceKit::data;
using DeviceKit::say;

namespace LastRelease {

namespace {

bool& lastReleaseOn()
{
    // A local static handed out by reference: setActive writes the same bool that active reads,
    // and it is off until set.
    static bool on = false;
    return on;
}

// ---- The wire --------------------------------------------------------------------------

// Whether the sale sold the product from medicine batches here: that release sent such a
// line with what its batches cost, and every other line without a cost.
bool soldFromBatches(const QString& saleId, int itemId)
{
    QSqlQuery q(data().database());
    q.prepare(QStringLiteral("SELECT 1 FROM sale_line_batches WHERE sale_id=? AND item_id=? LIMIT 1"));
    q.addBindValue(saleId);
    q.addBindValue(itemId);
    // A query that fails answers false just as a missing row does, so the caller then takes the
    // line's cost out.
    return q.exec() && q.next();
}

// A sale's lines as that release sent them: none carries its cost but a line sold from
// batches.
QJsonObject lastReleaseSale(QJsonObject payload)
{
    const QString saleId = payload.value(QStringLiteral("sale_id")).toString();
    QJsonArray lines = payload.value(QStringLiteral("lines")).toArray();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The line is a copy taken out of the array. Without the replace at the end of the loop
        // the removal would be lost.
        QJsonObject line = lines.at(i).toObject();
        if (!soldFromBatches(saleId, line.value(QStringLiteral("item_id")).toInt()))
            line.remove(QStringLiteral("unit_cost"));
        lines.replace(i, line);
    }
    payload.insert(QStringLiteral("lines"), lines);
    return payload;
}

// A document's paid as that release made it of this release's (every refund counted whole):
// its returns' refunds taken off no more than it was paid before them.
double lastReleasePaid(double paid, double returnedPaid)
{
    // Only a paid that the refunds brought below zero comes out different. Paid -20 with 50
    // refunded was 30 before, so no more than 30 is taken off and 0 is left. Paid 40 with 10
    // refunded was 50 and stays 40.
    const double refunded = std::max(0.0, returnedPaid);
    const double before = paid + refunded;
    // The inner max keeps the clamp's upper bound from falling under its lower one, which
    // std::clamp does not allow. When before is itself negative nothing is taken off, and that
    // negative figure is the result.
    return RecordFigures::cents(before - std::clamp(refunded, 0.0, std::max(0.0, before)));
}

// What this release added to a push, taken out: a coded record's mark, a link's place, a
// posting deletion's document, a sale line's cost, an RMA case's units and the units its
// movements moved. The rest goes as it is.
QByteArray lastReleasePush(const QByteArray& body)
{
    QJsonObject push = QJsonDocument::fromJson(body).object();
    // A body that is no JSON object, or an empty one, goes on byte for byte instead of being
    // replaced by an empty object.
    if (push.isEmpty())
        return body;
    QJsonArray records = push.value(QStringLiteral("records")).toArray();
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Each step below changes this copy and writes its payload back into it, and the copy goes
        // back into the array at the end of the loop. A step that skipped the write-back would
        // change nothing in the push.
        QJsonObject record = records.at(i).toObject();
        const QString type = record.value(QStringLiteral("record_type")).toString();
        if (!RecordCodes::kind(type).isEmpty())
            record.remove(QStringLiteral("creates"));
        if (type == QLatin1String("sales") || type == QLatin1String("purchases")) {
            QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
            // A payload without paid is left without it. Reading the missing value would give 0
            // and send a figure the record never had.
            if (payload.contains(QStringLiteral("paid"))) {
                payload.insert(QStringLiteral("paid"),
                               lastReleasePaid(payload.value(QStringLiteral("paid")).toDouble(),
                                               payload.value(QLatin1String(RecordFigures::kFiguresReturnedPaid)).toDouble()));
                record.insert(QStringLiteral("payload"), payload);
            }
        }
        if (type == QLatin1String("account_transactions") || type == QLatin1String("account_transaction")) {
            QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
            for (const char* key : {"link_of", DeletedPostings::kTypeField, DeletedPostings::kDocumentField})
                payload.remove(QLatin1String(key));
            record.insert(QStringLiteral("payload"), payload);
        }
        // A record of a shop of one branch named its branch by this device's number alone.
        if (QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
            payload.contains(QStringLiteral("branch_id")) && payload.contains(QStringLiteral("branch_code"))
            && !payload.contains(QStringLiteral("branch_uuid"))) {
            // Only the code goes and branch_id stays. A payload that also carries branch_uuid
            // keeps its code, since the condition asks for that field to be absent.
            payload.remove(QStringLiteral("branch_code"));
            record.insert(QStringLiteral("payload"), payload);
        }
        // The prefix takes in the singular and the plural names of both record types. Units go
        // from all of them, serials and unit_status only where the payload's movement is RMA.
        if (type.startsWith(QLatin1String("rma_record")) || type.startsWith(QLatin1String("stock_movement"))) {
            QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
            payload.remove(QStringLiteral("units"));
            if (payload.value(QStringLiteral("movement")).toString() == QLatin1String("RMA")) {
                payload.remove(QStringLiteral("serials"));
                payload.remove(QStringLiteral("unit_status"));
            }
            record.insert(QStringLiteral("payload"), payload);
        }
        // The payload is read from the record afresh, so what the steps above took out or
        // recalculated, such as a sale's paid, stays that way when the lines are rewritten.
        if ((type == QLatin1String("sales") || type == QLatin1String("sale"))
            && record.value(QStringLiteral("payload")).toObject().contains(QStringLiteral("lines")))
            record.insert(QStringLiteral("payload"), lastReleaseSale(record.value(QStringLiteral("payload")).toObject()));
        records.replace(i, record);
    }
    push.insert(QStringLiteral("records"), records);
    return QJsonDocument(push).toJson(QJsonDocument::Compact);
}

// The server's answer to a push as that release read it: a record with a code met under
// another's is a conflict it keeps for review (it knew no such meeting of a customer, a
// product, a job sheet or a device), not one it enters again under a code of its own.
QByteArray lastReleaseAnswer(const QByteArray& body)
{
    QJsonObject answer = QJsonDocument::fromJson(body).object();
    QJsonArray conflicts = answer.value(QStringLiteral("conflicts")).toArray();
    bool changed = false;
    for (qsizetype i = 0; i < conflicts.size(); ++i) {
        QJsonObject conflict = conflicts.at(i).toObject();
        // Both conditions have to hold: a "taken" conflict on a record type without a code kind
        // keeps its reason, as does any other reason on a coded type.
        if (conflict.value(QStringLiteral("reason")).toString() == QLatin1String("taken")
            && !RecordCodes::kind(conflict.value(QStringLiteral("record_type")).toString()).isEmpty()) {
            conflict.insert(QStringLiteral("reason"), QStringLiteral("code taken"));
            conflicts.replace(i, conflict);
            changed = true;
        }
    }
    // With nothing reworded the server's own bytes are passed on. This also covers an answer that
    // is no JSON, where the list of conflicts reads as empty.
    if (!changed)
        return body;
    answer.insert(QStringLiteral("conflicts"), conflicts);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

// A device registers with no key of its own.
QByteArray lastReleaseRegistration(const QByteArray& body)
{
    QJsonObject registration = QJsonDocument::fromJson(body).object();
    if (registration.isEmpty())
        return body;
    registration.remove(QStringLiteral("device_key"));
    return QJsonDocument(registration).toJson(QJsonDocument::Compact);
}

// One request a connection carries at a time, passed on to the server on a connection of its
// own and its answer passed back; the program's connection then closes.
class WireFilter : public QObject
{
public:
    // Port 0 lets the system pick a free port on the loopback address, so url() has a usable port
    // only after this has answered true. The upstream url has to name its port, because none is
    // filled in when connecting.
    bool start(const QUrl& upstream)
    {
        m_upstream = upstream;
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting clients, so the queue is
            // emptied each time.
            while (QTcpSocket* client = m_server.nextPendingConnection())
                serve(client);
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const
    {
        // Starts from a copy of the upstream url, so scheme and path stay and only host and port
        // change. The program can use the result wherever it used the server's url.
        QUrl local(m_upstream);
        local.setHost(QStringLiteral("127.0.0.1"));
        local.setPort(m_server.serverPort());
        return local.toString();
    }

private:
    void serve(QTcpSocket* client)
    {
        // The buffer outlives this call because a request may arrive over several readyRead
        // signals. It belongs to the client socket: it is freed when that is destroyed, and the
        // socket deletes itself once disconnected.
        auto* buffer = new QByteArray;
        QObject::connect(client, &QObject::destroyed, [buffer] { delete buffer; });
        QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, client, buffer] {
            buffer->append(client->readAll());
            // Nothing can be measured before the blank line that ends the headers is there. Until
            // then the bytes stay in the buffer for the next readyRead.
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QList<QByteArray> head = buffer->left(end).split('\n');
            // A request without a Content-Length, such as a plain GET, counts as having no body.
            // The 15 skipped below is the length of "content-length:" itself, and trimming each
            // line also removes the carriage return that splitting at the newline leaves.
            qsizetype length = 0;
            for (QByteArray& line : head) {
                line = line.trimmed();
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            // Waits for the whole body. With the headers ending at 120 and a length of 30, the
            // request is complete at 154 bytes: 120, the four of the blank line, and 30.
            if (buffer->size() < end + 4 + length)
                return;
            QByteArray body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            pass(client, head, body);
        });
    }

    void pass(QTcpSocket* client, QList<QByteArray> head, QByteArray body)
    {
        // "POST /v1/businesses/7/sync/push HTTP/1.1" gives the method and then the path. The
        // value() calls answer an empty string for a part that is missing, so a malformed request
        // line matches no route and is passed on as it came.
        const QList<QByteArray> requestLine = head.value(0).split(' ');
        const QByteArray method = requestLine.value(0);
        const QByteArray path = requestLine.value(1);
        static const QRegularExpression push(QStringLiteral("^/(v1/)?businesses/\\d+/sync/push"));
        // Closed by an end mark, unlike the push pattern, so a path below devices, such as
        // /businesses/7/devices/3, is not taken for a registration. The query is cut off before
        // matching, since it would stand in the way of that end mark.
        static const QRegularExpression devices(QStringLiteral("^/(v1/)?businesses/\\d+/devices$"));
        const QString route = QString::fromLatin1(path).section(QLatin1Char('?'), 0, 0);
        // Kept for the way back as well: the relay rewrites an answer only when its request was a
        // push.
        const bool pushing = method == "POST" && push.match(route).hasMatch();
        if (pushing)
            body = lastReleasePush(body);
        else if (method == "POST" && devices.match(route).hasMatch())
            body = lastReleaseRegistration(body);
        // The head is built again because the body may have changed its length. The old
        // Content-Length and Connection headers are left out and written anew, and closing after
        // one answer lets the end of the connection mark the end of an answer that gives no
        // length.
        QByteArray request = head.value(0) + "\r\n";
        for (qsizetype i = 1; i < head.size(); ++i) {
            const QByteArray lower = head.at(i).toLower();
            if (head.at(i).isEmpty() || lower.startsWith("content-length:") || lower.startsWith("connection:"))
                continue;
            request += head.at(i) + "\r\n";
        }
        request += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
        // A child of the client socket, so it goes when the program drops its connection. The
        // answer buffer in turn is freed with this socket.
        auto* server = new QTcpSocket(client);
        auto* answer = new QByteArray;
        QObject::connect(server, &QObject::destroyed, [answer] { delete answer; });
        // The handlers below run later from the event loop, when the client may be gone already.
        // The guarded pointer then reads null and the relay does nothing.
        const QPointer<QTcpSocket> to(client);
        // The one way an exchange ends. With whole true the answer is written before the client is
        // closed; with false the client is closed without any answer, which the program sees as a
        // broken connection.
        const auto relay = [to, server, answer, pushing](bool whole) {
            if (!to)
                return;
            if (whole) {
                // The program's connection closes after this answer.
                QByteArray out = *answer;
                const qsizetype end = out.indexOf("\r\n\r\n");
                if (end > 0) {
                    QByteArray content = out.mid(end + 4);
                    if (pushing)
                        content = lastReleaseAnswer(content);
                    QList<QByteArray> lines = out.left(end).split('\n');
                    QByteArray head;
                    for (QByteArray& line : lines) {
                        line = line.trimmed();
                        const QByteArray lower = line.toLower();
                        if (!line.isEmpty() && !lower.startsWith("connection:") && !lower.startsWith("content-length:"))
                            head += line + "\r\n";
                    }
                    // The length is counted from the content as it now is. Turning "taken" into
                    // "code taken" alone adds five bytes, and the old length would cut the JSON
                    // short.
                    out = head + "Content-Length: " + QByteArray::number(content.size()) + "\r\nConnection: close\r\n\r\n"
                        + content;
                }
                to->write(out);
            }
            to->disconnectFromHost();
            server->deleteLater();
        };
        // The request is captured by value, as pass has returned by the time the connection is up.
        QObject::connect(server, &QTcpSocket::connected, server, [server, request] { server->write(request); });
        QObject::connect(server, &QTcpSocket::readyRead, server, [server, answer, relay] {
            answer->append(server->readAll());
            const qsizetype end = answer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The flags let the header match in any case and at the start of any line of the head.
            // It is searched in the head alone, so a body that holds the same words cannot be
            // mistaken for it.
            static const QRegularExpression length(QStringLiteral("(?im)^content-length:\\s*(\\d+)"));
            const QRegularExpressionMatch m = length.match(QString::fromLatin1(answer->left(end)));
            // The answer is relayed as soon as the announced bytes are there. One without a
            // Content-Length is never complete here and waits for the server to disconnect.
            if (m.hasMatch() && answer->size() >= end + 4 + m.captured(1).toLongLong())
                relay(true);
        });
        // The end of the connection ends the answer. If not even its headers came, the client is
        // closed without one.
        QObject::connect(server, &QTcpSocket::disconnected, server, [answer, relay] {
            relay(answer->contains("\r\n\r\n"));
        });
        // A connection that is refused never emits disconnected, so without this handler the
        // client would wait on. An error that leaves the socket in another state is left to the
        // other handlers.
        QObject::connect(server, &QTcpSocket::errorOccurred, server, [server, answer, relay](QAbstractSocket::SocketError) {
            if (server->state() == QAbstractSocket::UnconnectedState)
                relay(answer->contains("\r\n\r\n"));
        });
        server->connectToHost(m_upstream.host(), quint16(m_upstream.port()));
    }

    QUrl m_upstream;
    QTcpServer m_server;
};

// ---- Link Account ----------------------------------------------------------------------

// The payment account report's Link Account of that release: the posting under the
// document's number, and the record taking the part back from no account named by the links
// made before it ("linked|<count>"), whatever the amount.
void lastReleaseLink(const QStringList& w, int till)
{
    DatabaseManager& dm = data();
    const int branchId = BranchContext::instance().branchId();
    // The words are the command, the document's number, then optionally an account and an amount.
    // Without an account the part goes to the till.
    int account = till;
    if (w.size() > 2) {
        QSqlQuery find(dm.database());
        find.prepare(QStringLiteral("SELECT id FROM accounts WHERE name=? AND branch_id=? AND is_closed=0"));
        // Words are split at spaces, so a name is given with underscores: Main_Bank finds "Main
        // Bank". Only an open account of the current branch is found; anything else gives 0 and
        // the error below.
        find.addBindValue(QString(w.value(2)).replace(QLatin1Char('_'), QLatin1Char(' ')));
        find.addBindValue(branchId);
        account = find.exec() && find.next() ? find.value(0).toInt() : 0;
    }
    if (account <= 0) {
        say(QStringLiteral("ERROR link no account"));
        return;
    }
    // Each path for a matching row returns, so the first row with the number decides, and the
    // error after the loop is reached only when no row has it.
    for (const FinancialStatements::PaymentRow& row : FinancialStatements::paymentReport(QString())) {
        if (row.payRef != w.value(1))
            continue;
        if (row.linked) {
            say(QStringLiteral("OK link linked"));
            return;
        }
        const bool sale = row.payType == QLatin1String("Sell");
        const DocumentFigures::Kind kind = sale ? DocumentFigures::Kind::Sale : DocumentFigures::Kind::Purchase;
        // Without an amount the whole part the report shows as unposted is linked.
        const double amount = w.size() > 3 ? w.value(3).toDouble() : row.unposted;
        QSqlDatabase db = dm.database();
        TransactionGuard tx(db);
        QString err;
        // The document's figures are recomputed before its open part is read, so the limit below
        // does not rest on the report row, which was read before this transaction began.
        if (!tx.isActive() || !DocumentFigures::recompute(db, kind, row.payRef, nullptr, nullptr, &err)) {
            say(QStringLiteral("ERROR link ") + err);
            return;
        }
        const double open = DueSettlements::unpostedPart(db, kind, row.payRef);
        // Half a cent is allowed for rounding. With 100.00 open, 100.004 passes and the min below
        // brings it down to 100.00, while 100.01 is refused. Less than half a cent open counts as
        // nothing left to link.
        if (open < 0.005 || amount > open + 0.005) {
            say(QStringLiteral("ERROR link only %1 in no account").arg(open, 0, 'f', 2));
            return;
        }
        const double posted = std::min(amount, open);
        const QString text = row.description + (sale ? QStringLiteral("\nInvoice: ") : QStringLiteral("\nPO: ")) + row.invRef
            + QStringLiteral("\nPay ref: ") + row.payRef;
        if (!dm.linkPaymentToAccount(account, posted, sale, sale ? QStringLiteral("Sell") : QStringLiteral("Purchase"), text,
                                     QStringLiteral("Bank Transfer"), row.payRef, row.payRef, &err)) {
            say(QStringLiteral("ERROR link ") + err);
            return;
        }
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE document_id=? AND document_type=? AND source=? "
                                 "AND paid_part < 0"));
        q.addBindValue(row.payRef);
        q.addBindValue(DueSettlements::typeOf(kind));
        q.addBindValue(QLatin1String(DueSettlements::kUnposted));
        // The count becomes part of the record's identity: with no earlier link the text is
        // linked|0, with two it is linked|2. It has to be read before this link's own record is
        // written, or that would be counted too.
        const int before = q.exec() && q.next() ? q.value(0).toInt() : 0;
        q.finish();
        const QString uid =
            DueSettlements::fixedUid(DueSettlements::kUnposted, row.payRef, QStringLiteral("linked|%1").arg(before));
        // The part is written negative, which is what the count above looks for at the next link.
        // Posting, record and queued document share one commit, which is reached only when the
        // steps before it succeeded.
        if (!DueSettlements::record(db, kind, {{row.payRef, -posted, 0.0, 0.0, uid}}, DueSettlements::kUnposted, QString(),
                                    QString(), branchId, &err)
            || !(sale ? dm.queueSaleDueSync(row.payRef) : dm.queuePurchaseDueSync(row.payRef)) || !tx.commit()) {
            say(QStringLiteral("ERROR link ") + err);
            return;
        }
        say(QStringLiteral("OK link %1").arg(posted, 0, 'f', 2));
        return;
    }
    say(QStringLiteral("ERROR link no report row for ") + w.value(1));
}

// ---- A deletion met by a change --------------------------------------------------------

void lastReleaseTables(QSqlDatabase db)
{
    // Run before each use of the table, so neither the deletion nor the sync has to come first.
    // The primary key allows one row for a document.
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS last_release_deletions (record_type TEXT NOT NULL, record_id TEXT "
                          "NOT NULL, kept_at TEXT, movement_mark INTEGER, postings TEXT, PRIMARY KEY (record_type, record_id))"));
}

// The meetings of deletions this device would put back by this release's rule, kept from it
// while a Sync Now runs (the reason names them again after it).
const char kHiddenReason[] = "deleted-last-release";

// Has to be called in pairs: the changed reason is stored in the table itself and stays until the
// call with false. The trigger is temporary, so it belongs to this database connection and catches
// what is inserted through it.
void hideMeetings(bool hide)
{
    QSqlQuery q(data().database());
    // Those the Sync Now brings too.
    if (hide)
        q.exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS last_release_meetings AFTER INSERT ON sync_conflicts "
                              "WHEN new.reason='deleted' BEGIN UPDATE sync_conflicts SET reason='%1' WHERE rowid=new.rowid; "
                              "END")
                   .arg(QLatin1String(kHiddenReason)));
    else
        q.exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.last_release_meetings"));
    // Swaps the two reasons for the rows already there: hiding turns "deleted" into the hidden
    // reason, and the other direction turns it back, including on rows the trigger changed
    // meanwhile.
    q.prepare(QStringLiteral("UPDATE sync_conflicts SET reason=? WHERE reason=?"));
    q.addBindValue(hide ? QLatin1String(kHiddenReason) : QLatin1String("deleted"));
    q.addBindValue(hide ? QLatin1String("deleted") : QLatin1String(kHiddenReason));
    q.exec();
}

bool lastReleaseMovement(const QString& id, int item, int variant, int branch, int warehouse, double qty, double cost,
                         QString* err)
{
    DatabaseManager& dm = data();
    // A note of its own keeps these movements out of the sum in lastReleasePutBack, which reads
    // only the SALE_UPDATE and SALE_DELETE notes.
    const QString note = QStringLiteral("SALE_CONFLICT ") + id;
    const SyncSupport::InBranch in(branch);
    // A variant is left wholly to its hook: the branch stock and the movement row below are for
    // products without one.
    if (variant > 0)
        return VariantStockHooks::adjust(variant, qty, warehouse, note, cost, err);
    // A refused adjustment is not the end: the stock is then set to what the branch has plus qty.
    // With 3 in stock and -5 to move, that sets -2. Only when both fail is the movement given up.
    if (!dm.adjustBranchStock(item, branch, qty, warehouse, err)
        && !dm.setBranchStock(item, branch, dm.branchStock(item, branch) + qty, 0, err, true))
        return false;
    QSqlQuery ins(dm.database());
    ins.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, note) "
                               "VALUES (?,?,?,?,?,?,?)"));
    ins.addBindValue(item);
    ins.addBindValue(branch);
    ins.addBindValue(warehouse);
    ins.addBindValue(qty);
    ins.addBindValue(cost);
    ins.addBindValue(qty > 0 ? QStringLiteral("IN") : QStringLiteral("OUT"));
    ins.addBindValue(note);
    if (!ins.exec()) {
        *err = ins.lastError().text();
        return false;
    }
    return dm.queueSaleStockMovementSyncRecord(ins.lastInsertId().toInt());
}

// The sale came back with its meeting listed: what the deletion took out goes back in, as that
// release's deleting device put it back.
bool lastReleasePutBack(const QString& id, qint64 mark, const QVariantList& postings, QString* err)
{
    DatabaseManager& dm = data();
    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    // Nets what was moved for this sale after the mark, by product, branch, warehouse and variant.
    // IN and OUT decide the sign whatever sign is stored; another movement keeps its own. An
    // update's OUT 1 and a deletion's IN 3 net to 2, so 2 go out again below.
    q.prepare(QStringLiteral("SELECT item_id, branch_id, COALESCE(warehouse_id,0), COALESCE(variant_id,0), "
                             "SUM(CASE WHEN UPPER(movement)='OUT' THEN -ABS(qty) WHEN UPPER(movement)='IN' THEN ABS(qty) "
                             "ELSE qty END), MAX(COALESCE(unit_cost,0)) FROM stock_movements WHERE id>? AND note IN (?,?) "
                             "GROUP BY item_id, branch_id, COALESCE(warehouse_id,0), COALESCE(variant_id,0)"));
    q.addBindValue(mark);
    q.addBindValue(QStringLiteral("SALE_UPDATE ") + id);
    q.addBindValue(QStringLiteral("SALE_DELETE ") + id);
    if (!q.exec()) {
        *err = q.lastError().text();
        return false;
    }
    struct Move
    {
        int item, branch, warehouse, variant;
        double qty, cost;
    };
    QList<Move> moves;
    while (q.next()) {
        // Movements that cancel each other out need no put-back; the small margin absorbs rounding
        // in fractional quantities.
        if (std::fabs(q.value(4).toDouble()) > 0.0001)
            moves.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(),
                          q.value(4).toDouble(), q.value(5).toDouble()});
    }
    // The moves are collected and the query ended first, because the loop below inserts into the
    // same table it reads.
    q.finish();
    for (const Move& m : std::as_const(moves)) {
        if (!lastReleaseMovement(id, m.item, m.variant, m.branch, m.warehouse, -m.qty, m.cost, err))
            return false;
    }
    // Taken from the sale as it stands after coming back, not from the kept record of its
    // deletion.
    const int branch = dm.getSale(id).value(QStringLiteral("branch_id")).toInt();
    {
        const SyncSupport::InBranch in(branch);
        for (const QVariant& v : postings) {
            const QVariantMap p = v.toMap();
            const double credit = p.value(QStringLiteral("credit")).toDouble();
            const double debit = p.value(QStringLiteral("debit")).toDouble();
            // A posting is put back as one net amount: a credit of 50 against no debit becomes 50
            // with the credit flag true. One that nets to under half a cent is skipped.
            if (std::fabs(credit - debit) < 0.005)
                continue;
            if (!dm.linkPaymentToAccount(p.value(QStringLiteral("account_id")).toInt(), std::fabs(credit - debit), credit > debit,
                                         p.value(QStringLiteral("type")).toString(), p.value(QStringLiteral("description")).toString(),
                                         p.value(QStringLiteral("payment_method")).toString(),
                                         p.value(QStringLiteral("reference")).toString(), id, err,
                                         p.value(QStringLiteral("transaction_time")).toString().left(10)))
                return false;
        }
        // Read once the postings are back and before the settlements are, and handed to the
        // settlements' put-back as the advance the customer still has. The recompute follows both,
        // so it sees the postings and settlements in place.
        const double advanceLeft = dm.getCustomerUnappliedAdvance(dm.getSale(id).value(QStringLiteral("customer_id")).toString());
        if (!DueSettlements::putBackAfterDeletion(db, DocumentFigures::Kind::Sale, id, branch, err, advanceLeft)
            || !DocumentFigures::recompute(db, DocumentFigures::Kind::Sale, id, nullptr, nullptr, err))
            return false;
    }
    // That release kept nothing of the postings beyond its own record of the deletion.
    DeletedPostings::dropDocument(db, QStringLiteral("sale"), id);
    EditBases::drop(db, QStringLiteral("sale"), id);
    // Queued last, after the figures have been recomputed.
    return dm.queueSaleDueSync(id);
}

void putBackReturnedDeletions()
{
    DatabaseManager& dm = data();
    QSqlDatabase db = dm.database();
    lastReleaseTables(db);
    QSqlQuery q(db);
    // A kept deletion counts only when the sale exists again and a "deleted" conflict was listed
    // no earlier than the deletion. That is why hidden meetings must have their reason back first.
    // A conflict without a time compares as an empty string, earlier than any kept time.
    if (!q.exec(QStringLiteral("SELECT d.record_id, d.movement_mark, d.postings FROM last_release_deletions d "
                               "WHERE d.record_type='sale' AND EXISTS (SELECT 1 FROM sales s WHERE s.sale_id=d.record_id) "
                               "AND EXISTS (SELECT 1 FROM sync_conflicts c WHERE c.record_type='sale' AND "
                               "c.record_id=d.record_id AND c.reason='deleted' AND COALESCE(c.created_at,'')>=d.kept_at)")))
        return;
    QList<std::tuple<QString, qint64, QVariantList>> back;
    while (q.next())
        back.append({q.value(0).toString(), q.value(1).toLongLong(),
                     QJsonDocument::fromJson(q.value(2).toString().toUtf8()).array().toVariantList()});
    q.finish();
    // Each sale has a transaction of its own, so one that fails is reported and the others still
    // go on. The kept row is deleted only after its put-back succeeded; after a failed put-back it
    // is still there for the next sync.
    for (const auto& [id, mark, postings] : std::as_const(back)) {
        TransactionGuard tx(db, QStringLiteral("last_release_put_back"));
        QString err;
        QSqlQuery done(db);
        done.prepare(QStringLiteral("DELETE FROM last_release_deletions WHERE record_type='sale' AND record_id=?"));
        done.addBindValue(id);
        if (!tx.isActive() || !lastReleasePutBack(id, mark, postings, &err) || !done.exec() || !tx.commit())
            qWarning().noquote() << "[LAST RELEASE] the put-back of" << id << "failed:" << err;
    }
}

// ---- Undos named at random -----------------------------------------------------------

// That release gave a deletion's give-back and a repayment's reversal a new random identity
// where this one names them by what they undo: the identities of those this device has not
// sent yet are drawn again, on the rows and on their outbox rows.
void nameUndosAtRandom()
{
    QSqlDatabase db = data().database();
    QSqlQuery q(db);
    // Limited to pending and failed rows: a record already sent is known by its identity, and a
    // new one would make it a second record.
    if (!q.exec(QStringLiteral("SELECT id, record_type, record_id, payload FROM sync_outbox WHERE status IN "
                               "('pending','failed') AND record_type IN ('stock_movements','stock_movement',"
                               "'account_transactions','account_transaction')")))
        return;
    static const QRegularExpression returnDeleted(QStringLiteral("^(Sale|Purchase) Return \\S+ deleted$"));
    static const QRegularExpression namedMovement(QStringLiteral("^movement_[0-9a-f]{32}$"));
    struct Renamed
    {
        qint64 row;
        bool movement;
        QString from, to;
    };
    QList<Renamed> renamed;
    while (q.next()) {
        const QJsonObject payload = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object();
        const QString id = q.value(2).toString();
        const bool movement = q.value(1).toString().startsWith(QLatin1String("stock_movement"));
        if (movement) {
            // A movement has to match twice: its note must say it undoes a deletion, and its id
            // must have the form with 32 hex digits. Other movements keep their ids.
            const QString note = payload.value(QStringLiteral("note")).toString();
            if ((note.startsWith(QLatin1String("SALE_DELETE ")) || note.startsWith(QLatin1String("PURCHASE_DELETE "))
                 || returnDeleted.match(note).hasMatch())
                && namedMovement.match(id).hasMatch())
                renamed.append({q.value(0).toLongLong(), true, id, DatabaseManager::newStockMovementSyncId()});
        } else if (payload.value(QStringLiteral("type")).toString().endsWith(QLatin1String(" Reversal"))
                   && QUuid(id.mid(4)).version() == QUuid::Sha1) {
            // The id is read as a UUID after its first four characters. Version Sha1 means it was
            // made from a name, so a reversal whose id was drawn at random already is not drawn
            // again.
            renamed.append({q.value(0).toLongLong(), false, id, DatabaseManager::newAccountTransactionSyncId()});
        }
    }
    q.finish();
    for (const Renamed& r : std::as_const(renamed)) {
        // The row and its outbox entry change in one transaction. If only one of them did, the
        // device would send an identity that its own table does not hold.
        TransactionGuard tx(db, QStringLiteral("last_release_names"));
        QSqlQuery row(db);
        row.prepare(r.movement ? QStringLiteral("UPDATE stock_movements SET firestore_id=? WHERE firestore_id=?")
                               : QStringLiteral("UPDATE account_transactions SET firestore_id=? WHERE firestore_id=?"));
        row.addBindValue(r.to);
        row.addBindValue(r.from);
        QSqlQuery outbox(db);
        // The identity stands twice in the outbox, as record_id and inside the payload, and both
        // have to change together.
        outbox.prepare(QStringLiteral("UPDATE sync_outbox SET record_id=?, payload=json_set(payload, '$.firestore_id', ?) "
                                      "WHERE id=?"));
        outbox.addBindValue(r.to);
        outbox.addBindValue(r.to);
        outbox.addBindValue(r.row);
        if (!tx.isActive() || !row.exec() || !outbox.exec() || !tx.commit())
            qWarning().noquote() << "[LAST RELEASE] could not name" << r.from << "at random:" << row.lastError().text()
                                 << outbox.lastError().text();
    }
}

// ---- Figures ------------------------------------------------------------------------

// A document this release reads paid below nothing by its returns, stored as that release
// read it.
void lastReleaseFigures()
{
    QSqlQuery q(data().database());
    // Sales and purchases take the same statement with other names. Table and column names cannot
    // be bound as values, so they are put into the text, and all of them come from these literals.
    for (const auto& [table, id, returns, document, lowered] :
         {std::tuple{"sales", "sale_id", "sale_returns", "sale_invoice", "sale_paid_lowered"},
          std::tuple{"purchases", "purchase_id", "purchase_returns", "purchase_invoice", "purchase_paid_lowered"}}) {
        const QString refunded =
            QStringLiteral("MAX(0, COALESCE((SELECT SUM(r.%1) FROM %2 r WHERE r.%3=d.%4),0))")
                .arg(QLatin1String(lowered), QLatin1String(returns), QLatin1String(document), QLatin1String(id));
        // The sum of lastReleasePaid in SQL, with the refunds taken from the return rows. Paid -20
        // with 15 refunded was -5 before, so nothing is taken off and -5 is stored. Documents that
        // are not below zero would come out unchanged and are left out.
        if (!q.exec(QStringLiteral("UPDATE %1 AS d SET paid=ROUND(d.paid + %2 - MIN(%2, MAX(0, d.paid + %2)), 2) "
                                   "WHERE d.paid < -0.005 AND EXISTS (SELECT 1 FROM %3 r WHERE r.%4=d.%5)")
                        .arg(QLatin1String(table), refunded, QLatin1String(returns), QLatin1String(document),
                             QLatin1String(id))))
            qWarning().noquote() << "[LAST RELEASE] could not store the figures of" << table << q.lastError().text();
    }
}

WireFilter& wireFilter()
{
    // One filter for the process, made at the first call and kept to its end, so startWire asks
    // the same object for its url that it has just started.
    static WireFilter filter;
    return filter;
}

} // namespace

bool active()
{
    return lastReleaseOn();
}

void setActive(bool on)
{
    // Only the flag changes. No function here reads it but active(), so starting the wire, the
    // work around a sync and storing the figures each need their own call.
    lastReleaseOn() = on;
}

QString startWire(const QString& standinUrl)
{
    // An empty answer means the filter could not listen. It is meant for one call: a QTcpServer
    // that listens already refuses to listen again, and the answer would then be empty though the
    // first filter still runs.
    return wireFilter().start(QUrl(standinUrl)) ? wireFilter().url() : QString();
}

bool handle(const QStringList& words, int till)
{
    // True says the word was known, not that the link was made; how that went is told by the OK or
    // ERROR line.
    if (words.value(0) == QLatin1String("link")) {
        lastReleaseLink(words, till);
        return true;
    }
    return false;
}

void syncAround(const std::function<void()>& sync)
{
    // The order matters. Undos are renamed while they are still unsent, and meetings are hidden
    // before the sync can act on them. Their reason is given back before the put-back, whose query
    // looks for "deleted". The sync has to be finished when its function returns.
    nameUndosAtRandom();
    hideMeetings(true);
    sync();
    hideMeetings(false);
    putBackReturnedDeletions();
}

void storeFigures()
{
    lastReleaseFigures();
    // Whichever file is open (the sign-in opens the business's).
    QSqlQuery q(data().database());
    // The marker goes along with the figures, so that a file holding that release's figures does
    // not carry this release's mark.
    q.prepare(QStringLiteral("DELETE FROM settings WHERE key=?"));
    q.addBindValue(QLatin1String(StoredFigures::kRefundsWholeMarker));
    if (!q.exec())
        qWarning().noquote() << "[LAST RELEASE] the file kept this release's marks:" << q.lastError().text();
}

double returnedUnitPrice(const QString& saleId, int item)
{
    QSqlQuery q(data().database());
    // A product on two lines of the sale answers with the price of one of them, as no order is
    // asked for. The 0 given for no line is also what a failed query gives.
    q.prepare(QStringLiteral("SELECT unit_price FROM sale_lines WHERE sale_id=? AND item_id=? LIMIT 1"));
    q.addBindValue(saleId);
    q.addBindValue(item);
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

void afterDeletion(const QString& type, const QString& id)
{
    QSqlDatabase db = data().database();
    const EditBases::Base base = EditBases::base(db, type, id);
    // Goes by the base kept for the document: without a valid one of kind delete there is nothing
    // to put back later, and no row is written.
    if (!base.valid || base.kind != QLatin1String("delete"))
        return;
    lastReleaseTables(db);
    QVariantList postings;
    for (const QVariantMap& p : base.postings)
        postings << p;
    QSqlQuery q(db);
    // Deleting the same document again replaces its row, so the put-back works from the latest
    // deletion. The mark bounds which movements it sums, and the kept time which conflicts count.
    // A row of another type than sale is stored but not read by the put-back.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO last_release_deletions (record_type, record_id, kept_at, movement_mark, "
                             "postings) VALUES (?,?,?,?,?)"));
    q.addBindValue(type);
    q.addBindValue(id);
    q.addBindValue(base.keptAt);
    q.addBindValue(base.movementMark);
    q.addBindValue(QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(postings)).toJson(QJsonDocument::Compact)));
    q.exec();
}

} // namespace LastRelease
