// SMS on behalf of a business. The stand-in sends nothing: it keeps each accepted message
// and draws the business's balance down by the message's parts. A new business starts with
// SMS switched off and a balance of kStartingBalance, so the feature can be tried locally.

#include "standinserver.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>

namespace Standin {
namespace {

constexpr int kStartingBalance = 100;

QJsonObject smsJson(Store& store, qint64 businessId)
{
    QSqlQuery q = store.run(
        QStringLiteral("SELECT enabled, sender_id, balance FROM sms_accounts WHERE business_id = ?"),
        {businessId});
    // A missing row and a failed query give the same answer: switched off, with a balance of 0 and
    // not kStartingBalance. This is why callers run ensureAccount() before this.
    if (!q.isActive() || !q.next())
        return {{QStringLiteral("enabled"), false},
                {QStringLiteral("sender_id"), QString()},
                {QStringLiteral("balance"), 0}};
    return {{QStringLiteral("enabled"), q.value(0).toBool()},
            {QStringLiteral("sender_id"), q.value(1).toString()},
            {QStringLiteral("balance"), q.value(2).toInt()}};
}

void ensureAccount(Store& store, qint64 businessId)
{
    // business_id is the primary key, so OR IGNORE leaves an existing row as it is. Repeated calls
    // neither refill a spent balance nor switch SMS off again.
    store.run(QStringLiteral("INSERT OR IGNORE INTO sms_accounts (business_id, enabled, sender_id, balance)"
                             " VALUES (?, 0, '', ?)"),
              {businessId, kStartingBalance});
}

// Message parts as a gateway counts them: 160 characters of plain Latin text, 70 otherwise.
int partsOf(const QString& message)
{
    // One character outside ASCII changes the limit for the whole message, so an accented letter
    // such as é counts as non-Latin here.
    bool latin = true;
    for (QChar c : message) {
        if (c.unicode() > 0x7f) {
            latin = false;
            break;
        }
    }
    const int per = latin ? 160 : 70;
    // Rounds up: 160 Latin characters give (160 + 159) / 160 = 1 part and 161 give 2, while 71
    // others give (71 + 69) / 70 = 2. size() counts UTF-16 units, so most emoji take two. The
    // lower bound of 1 matters for an empty text, which would otherwise cost nothing.
    return qMax(1, int((message.size() + per - 1) / per));
}

Reply settings(Server& server, Request& r)
{
    // The route is registered with Access::Member, so the narrower rule for settings has to be
    // enforced here.
    if (!r.isOwnerOrAdmin())
        return Reply::error(403, QStringLiteral("Only the owner or an admin can change SMS settings."));
    // A missing key fails this too, so each settings request must state enabled, even one meant
    // only to change the sender ID.
    if (!r.json.value(QStringLiteral("enabled")).isBool())
        return Reply::error(422, QStringLiteral("enabled must be true or false."));
    static const QRegularExpression senderPattern(QStringLiteral("^[A-Za-z0-9 ]{0,11}$"));
    // An absent sender_id leaves the stored one alone, while an empty one is accepted by the
    // pattern and clears it. Blanks at the ends are trimmed before the length is tested.
    const bool hasSender = r.json.contains(QStringLiteral("sender_id"));
    const QString sender = r.text(QStringLiteral("sender_id")).trimmed();
    if (hasSender && !senderPattern.match(sender).hasMatch())
        return Reply::error(422, QStringLiteral("The sender ID may have at most 11 letters, digits or blanks."));
    ensureAccount(server.store(), r.businessId);
    server.store().run(QStringLiteral("UPDATE sms_accounts SET enabled = ? WHERE business_id = ?"),
                       {r.json.value(QStringLiteral("enabled")).toBool(), r.businessId});
    if (hasSender)
        server.store().run(QStringLiteral("UPDATE sms_accounts SET sender_id = ? WHERE business_id = ?"),
                           {sender, r.businessId});
    return Reply::json({{QStringLiteral("ok"), true},
                        {QStringLiteral("sms"), smsJson(server.store(), r.businessId)}});
}

Reply send(Server& server, Request& r)
{
    static const QRegularExpression numberPattern(QStringLiteral("^\\+?[0-9]{6,15}$"));
    QString number = r.text(QStringLiteral("number"));
    // Blanks and hyphens are dropped before the test, so "+12 345-678" is checked and stored as
    // "+12345678". Other separators, such as dots or brackets, stay in and make the number
    // invalid.
    number.remove(QRegularExpression(QStringLiteral("[\\s-]")));
    const QString message = r.text(QStringLiteral("message"));
    if (!numberPattern.match(number).hasMatch())
        return Reply::error(422, QStringLiteral("The phone number is not valid."));
    // Trimming serves this test only; the message is counted and stored with its outer blanks.
    if (message.trimmed().isEmpty())
        return Reply::error(422, QStringLiteral("The message is empty."));

    Store& store = server.store();
    // The stored message and its charge belong to one transaction, so neither is committed without
    // the other. The refusals below return before commit().
    StoreTransaction tx(store);
    ensureAccount(store, r.businessId);
    const QJsonObject account = smsJson(store, r.businessId);
    if (!account.value(QStringLiteral("enabled")).toBool())
        return Reply::error(422, QStringLiteral("SMS is not enabled for this business."));
    const int balance = account.value(QStringLiteral("balance")).toInt();
    const int parts = partsOf(message);
    // A balance equal to the parts is enough: 2 parts from a balance of 2 leave 0. Too low a
    // balance is answered with ok false and the current balance, not through Reply::error() as the
    // other refusals are.
    if (balance < parts)
        return Reply::json({{QStringLiteral("ok"), false},
                            {QStringLiteral("balance"), balance},
                            {QStringLiteral("message"), QStringLiteral("The SMS balance is too low.")}});
    QSqlQuery q = store.run(
        QStringLiteral("INSERT INTO sms_messages (business_id, number, message, ref_type, ref_id,"
                       " device_uuid, parts, created_at) VALUES (?,?,?,?,?,?,?,?)"),
        {r.businessId, number, message, r.text(QStringLiteral("ref_type")), r.text(QStringLiteral("ref_id")),
         r.text(QStringLiteral("device_uuid")), parts, utcNow()});
    store.run(QStringLiteral("UPDATE sms_accounts SET balance = balance - ? WHERE business_id = ?"),
              {parts, r.businessId});
    // lastInsertId() below still names the message, because the UPDATE in between adds no row.
    if (!q.isActive() || !tx.commit())
        return Reply::error(500, store.lastError());
    return Reply::json({{QStringLiteral("ok"), true},
                        {QStringLiteral("balance"), balance - parts},
                        {QStringLiteral("parts"), parts},
                        {QStringLiteral("message_id"), q.lastInsertId().toLongLong()}});
}

// Creates the tables before anything that uses them is registered. The handlers keep a plain
// pointer to the server, so it must outlive them.
void registerSmsRoutes(Server& server)
{
    QString error;
    if (!server.store().ensureSchema({
            QStringLiteral("CREATE TABLE IF NOT EXISTS sms_accounts (business_id INTEGER PRIMARY KEY,"
                           " enabled INTEGER NOT NULL, sender_id TEXT, balance INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS sms_messages (id INTEGER PRIMARY KEY AUTOINCREMENT,"
                           " business_id INTEGER NOT NULL, number TEXT, message TEXT, ref_type TEXT,"
                           " ref_id TEXT, device_uuid TEXT, parts INTEGER, created_at TEXT)"),
        }, &error))
        server.fail(error);

    Server* s = &server;
    server.onBusinessCreated([s](qint64 businessId, qint64) { ensureAccount(s->store(), businessId); });

    // {"cmd":"sms.set","business_id":1,"balance":5,"enabled":true}
    server.addControl(QStringLiteral("sms.set"), [s](const QJsonObject& c) {
        const qint64 businessId = c.value(QStringLiteral("business_id")).toInteger();
        ensureAccount(s->store(), businessId);
        // Each field is optional and replaces the stored value, so balance 5 sets the balance to 5
        // and does not add 5. With neither field the command just reports the account.
        if (c.contains(QStringLiteral("balance")))
            s->store().run(QStringLiteral("UPDATE sms_accounts SET balance = ? WHERE business_id = ?"),
                           {c.value(QStringLiteral("balance")).toInt(), businessId});
        if (c.contains(QStringLiteral("enabled")))
            s->store().run(QStringLiteral("UPDATE sms_accounts SET enabled = ? WHERE business_id = ?"),
                           {c.value(QStringLiteral("enabled")).toBool(), businessId});
        return QJsonObject{{QStringLiteral("sms"), smsJson(s->store(), businessId)}};
    });
    // {"cmd":"sms.messages","business_id":1} -> {"messages":[...]}
    server.addControl(QStringLiteral("sms.messages"), [s](const QJsonObject& c) {
        QJsonArray list;
        // Ordering by id lists the messages in the order they were stored. A failed query gives an
        // empty list.
        QSqlQuery q = s->store().run(
            QStringLiteral("SELECT number, message, ref_type, ref_id, parts FROM sms_messages"
                           " WHERE business_id = ? ORDER BY id"),
            {c.value(QStringLiteral("business_id")).toInteger()});
        while (q.isActive() && q.next())
            list.append(QJsonObject{{QStringLiteral("number"), q.value(0).toString()},
                                    {QStringLiteral("message"), q.value(1).toString()},
                                    {QStringLiteral("ref_type"), q.value(2).toString()},
                                    {QStringLiteral("ref_id"), q.value(3).toString()},
                                    {QStringLiteral("parts"), q.value(4).toInt()}});
        return QJsonObject{{QStringLiteral("messages"), list}};
    });

    const QString base = QStringLiteral("/v1/businesses/{business}/sms");
    server.addRoute(QStringLiteral("GET"), base, Access::Member, [s](Request& r) {
        // The row is made even on a read, so a business without one sees the starting balance and
        // not smsJson()'s fallback of 0.
        ensureAccount(s->store(), r.businessId);
        return Reply::json({{QStringLiteral("sms"), smsJson(s->store(), r.businessId)}});
    });
    server.addRoute(QStringLiteral("POST"), base + QStringLiteral("/settings"), Access::Member,
                    [s](Request& r) { return settings(*s, r); });
    server.addRoute(QStringLiteral("POST"), base + QStringLiteral("/send"), Access::Member,
                    [s](Request& r) { return send(*s, r); });
}

} // namespace
} // namespace Standin

ORVANE_STANDIN_MODULE(sms, Standin::registerSmsRoutes);
