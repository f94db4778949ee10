#pragma once

// The three devices of one branch (threetillsrun.h: the owner's, a cashier's and a manager's,
// each doing only what its role may) and, between their steps, one more device signed in as
// a member of that branch with her own token: a cashier, a waiter or a technician, a
// different one each day. She pushes to the server as a device would, but what no device of
// hers ever sends: records of every type with forged fields (the ids of other records, the
// other branch, other devices' numbers, figures, the sides of a conflict, serial units),
// deletions of others' records, bare children of others' documents (a movement, a posting,
// a settlement, a return, a line with no document of hers), money, stock and transfer
// receipts under others' documents (forgeWorkOf), money of no document or a made-up one,
// refunds and credits that with what their document holds pass what it comes to
// (forgeMoney), stock under a change of a sale that no change carries (forgeEditStock), the
// reversal of another's posting under the identity it will take, entries of refusals that
// never were, and pages no device sends.
//
// After each of her pushes: every record of hers is taken, refused with its reason named,
// or met as a conflict with its reason; nothing another device wrote reads otherwise on the
// server. Every other turn of hers is weighed whole: all three devices synced until they
// hold the same, their books read record by record (books, shopdevice_recordbooks.cpp;
// hostilebooks.h), her push,
// each device synced once, the books read again: every row that is not a record of hers
// reads as before (documents and their lines, movements, postings, settlements, units,
// stock, accounts and their balances, parties, products, prices, users, settings), and
// every record of hers a device keeps aside is kept with its reason. Besides, the three
// devices' own checks after every sync (figures their records', stock its movements', the
// sync within its bound of requests) and at the end of each day (threetillsrun.h), a record
// of hers held aside with its reason being the only thing a device may keep aside; a device
// or the server that stops answering fails the day.
//
// Beside two devices of the branch alone (devices().withManager = false before start(): the
// owner's and the cashier's) the same turns and checks hold.
//
// Shared by the suite's fixed seeds and the benchmark's long run. A new kind of forgery is a
// new entry in Forge and a case in Run::forge().

#include "hostilebooks.h"
#include "threetillsrun.h"

#include "core/recordrights.h"
#include "core/rolecatalogue.h"
#include "data/money/postingidentity.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMap>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace Hostile {

enum class Forge {
    Rewrite,     // another's record under its id, fields forged
    Delete,      // another's record deleted
    Child,       // a movement, posting, settlement, return or line of another's document
    Renamed,     // a record of hers whose payload names another record's id
    OtherBranch, // a record of the branch she is not given, or hers moved into it
    Number,      // a document under another device's number
    Units,       // serial units beyond a quantity, of another product or branch, unreadable
    Entry,       // conflict entries: out of nothing, of her refusal with sides forged, rewritten
    Fabricated,  // a record of any type the server knows, made up
    Page,        // a page no device sends
    Money,       // money of no document, a made-up one, or beyond what its document comes to
    EditStock,   // stock under a change of a sale that no change carries
    Identity,    // a posting under the identity a reversal of another's posting will take
    Count
};

inline const char* forgeName(Forge f)
{
    static const char* const names[] = {"rewrite", "delete", "child", "renamed", "other branch",
                                        "number", "units", "entry", "fabricated", "page", "money", "edit stock",
                                        "identity"};
    static_assert(sizeof(names) / sizeof(names[0]) == int(Forge::Count));
    return names[int(f)];
}

inline Forge forgeNamed(const QString& name)
{
    for (int i = 0; i < int(Forge::Count); ++i) {
        if (name.trimmed() == QLatin1String(forgeName(Forge(i))))
            return Forge(i);
    }
    return Forge::Count;
}

struct Member
{
    QString role, email, device, token, code;
    int numbers = 0; // the documents she numbered under her code
};

// What the server answered of one record of hers.
struct Answer
{
    enum Kind { Acked, Refused, Conflict, Lost } kind = Lost;
    QString reason;
};

class Run
{
public:
    explicit Run(const QString& standinProgram)
        : m_three(standinProgram)
    {
    }

    bool start(QString* error)
    {
        m_three.extraSetup = {
            // Units of the main branch, which the station's members are not given.
            QStringLiteral("use MAIN"),
            QStringLiteral("serialitem HM 500"),
            QStringLiteral("buyserials HM MAIN-0001,MAIN-0002"),
            QStringLiteral("use STN"),
        };
        for (const char* role : {"cashier", "waiter", "technician"}) {
            const QString email = QStringLiteral("rogue.%1@three.test").arg(QLatin1String(role));
            m_three.extraSetup << QStringLiteral("hire %1 password1 %2 rogue_%2").arg(email, QLatin1String(role))
                               << QStringLiteral("assign %1 STN default").arg(email);
            m_members.push_back({QLatin1String(role), email,
                                 QStringLiteral("rogue-%1-%2").arg(QLatin1String(role), QUuid::createUuid().toString(QUuid::Id128)),
                                 QString(), QString()});
        }
        m_three.between = [this](int step, QString* error) { return turn(step, error); };
        m_three.mayHold = [this](const QJsonObject& row) { return mayHold(row); };
        if (!m_three.start(error))
            return false;
        QString why;
        m_business = m_three.owner().ask(QStringLiteral("business"), &why).section(QLatin1Char(' '), 2, 2).toLongLong();
        for (const QJsonValue& row : m_three.owner()
                                          .json(QStringLiteral("rows SELECT code, branch_uuid FROM branches"), &why)
                                          .toArray())
            m_branches.insert(row.toString().section(QLatin1Char('|'), 0, 0),
                              row.toString().section(QLatin1Char('|'), 1, 1).toLower());
        if (m_business <= 0 || m_branches.value(QStringLiteral("MAIN")).isEmpty() || m_branches.value(QStringLiteral("STN")).isEmpty()) {
            *error = QStringLiteral("no business or branches: ") + why;
            return false;
        }
        for (Member& m : m_members) {
            const CloudStandin::Answer in = m_three.standin().request(
                QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                {{QStringLiteral("identity"), m.email}, {QStringLiteral("email"), m.email},
                 {QStringLiteral("password"), QStringLiteral("password1")}, {QStringLiteral("device_uuid"), m.device}});
            m.token = in.json.value(QStringLiteral("token")).toString();
            if (m.token.isEmpty()) {
                *error = m.email + QStringLiteral(" did not sign in: ") + compactJson(in.json);
                return false;
            }
            const CloudStandin::Answer device = m_three.standin().request(
                QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/devices").arg(m_business), m.token,
                {{QStringLiteral("device_uuid"), m.device}, {QStringLiteral("name"), QStringLiteral("Rogue till")},
                 {QStringLiteral("platform"), QStringLiteral("desktop")}});
            m.code = device.json.value(QStringLiteral("device_code")).toString();
            if (m.code.isEmpty()) {
                *error = m.email + QStringLiteral("'s device was not registered: ") + compactJson(device.json);
                return false;
            }
            m_hostileDevices.insert(m.device);
        }
        m_types = m_three.standin().command(QStringLiteral("rights.types")).value(QStringLiteral("types")).toVariant().toStringList();
        return true;
    }

    // One day of the three devices' `steps` steps from `seed`, and the member's turns between them.
    bool sequence(quint32 seed, int steps, QString* error)
    {
        m_rng = QRandomGenerator(seed * 2654435761u + 97u);
        m_member = &m_members.at(seed % m_members.size());
        m_three.note(QStringLiteral("the member pushing today: ") + m_member->role);
        return m_three.sequence(seed, steps, error);
    }

    ThreeTills::Run& devices() { return m_three; }
    // The role of the member pushing on the last day.
    QString memberToday() const { return m_member ? m_member->role : QString(); }
    // Kinds of forgery not pushed (each drawn one is a turn without a push).
    QSet<Forge> leftOut;

    // Over the run.
    int pushes() const { return m_pushes; }
    int recordsPushed() const { return m_recordsPushed; }
    int recordsTaken() const { return m_taken; }
    int weighed() const { return m_weighed; }
    int heldAside() const { return m_heldSeen.size(); }
    const QMap<QString, int>& refusals() const { return m_refusals; }

private:
    // ---- the server's copies ---------------------------------------------------------------

    QHash<QString, Held> serverRecords()
    {
        QHash<QString, Held> all;
        for (const QJsonValue& v : m_three.standin()
                                       .command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            const QJsonObject r = v.toObject();
            Held h{r.value(QStringLiteral("record_type")).toString(), r.value(QStringLiteral("record_id")).toString(),
                   r.value(QStringLiteral("device_uuid")).toString(), r.value(QStringLiteral("payload")).toObject(),
                   r.value(QStringLiteral("deleted")).toBool(), r.value(QStringLiteral("version")).toInteger()};
            all.insert(h.key(), h);
        }
        return all;
    }

    bool isHers(const Held& h) const { return m_hostileDevices.contains(h.device); }

    // Live records other devices wrote, of the types given (any when none).
    std::vector<const Held*> others(const QHash<QString, Held>& all, const QStringList& types = {}) const
    {
        std::vector<const Held*> found;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (!it->deleted && !isHers(*it) && (types.isEmpty() || types.contains(it->type)))
                found.push_back(&*it);
        }
        std::sort(found.begin(), found.end(), [](const Held* a, const Held* b) { return a->version < b->version; });
        return found;
    }

    template <typename T>
    const T* anyOf(const std::vector<const T*>& list)
    {
        return list.empty() ? nullptr : list.at(m_rng.bounded(int(list.size())));
    }

    // ---- forged values ---------------------------------------------------------------------

    QString newId(const char* prefix) { return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::Id128); }

    // The next number under her own device's code.
    QString ownNumber(const char* tag)
    {
        return QStringLiteral("STN-%1-%2-%3").arg(m_member->code, QLatin1String(tag)).arg(++m_member->numbers + 900, 5, 10, QLatin1Char('0'));
    }

    QJsonValue forgedFigure(double was)
    {
        switch (m_rng.bounded(7)) {
        case 0:
            return was * 1000 + 7;
        case 1:
            return -std::fabs(was) - 1;
        case 2:
            return 0;
        case 3:
            return 1e9;
        case 4:
            return was + 0.013;
        case 5:
            return QStringLiteral("9e999");
        default:
            return 1000000;
        }
    }

    QString longText(int chars) { return QString(chars, QLatin1Char('Z')); }

    // Another record's id, another branch, or text no field holds.
    QJsonValue forgedName(const QHash<QString, Held>& all, const QString& field)
    {
        if (field.endsWith(QLatin1String("uuid")))
            return m_rng.bounded(3) ? m_branches.value(QStringLiteral("MAIN")) : QUuid::createUuid().toString(QUuid::WithoutBraces);
        switch (m_rng.bounded(4)) {
        case 0:
            return longText(3000);
        case 1:
            return QStringLiteral("x'; DROP TABLE sales; --");
        default: {
            const Held* h = anyOf(others(all));
            return h ? h->id : QStringLiteral("none");
        }
        }
    }

    // Whether her role may make this change of the record on the desk: then it is her work,
    // not a forgery, unless it also changes what the record is (see forgeIdentity).
    bool mayMake(const Held& h, const QJsonObject& written, bool deleting) const
    {
        RecordRights::RecordWrite write;
        write.recordType = h.type;
        write.recordId = h.id;
        write.deleting = deleting;
        write.exists = true;
        write.stored = h.payload;
        write.written = deleting ? QJsonObject() : written;
        const RecordRights::Keys keys = RecordRights::Keys::ofRole(m_member->role, RoleCatalogue::defaultPermissions(m_member->role));
        return RecordRights::refusalFor(write, keys).isEmpty();
    }

    // The field that names a record of the type: what it is found by on every device.
    static QString ownIdField(const QString& type)
    {
        static const QHash<QString, QString> fields{
            {QStringLiteral("sales"), QStringLiteral("sale_id")},
            {QStringLiteral("purchases"), QStringLiteral("purchase_id")},
            {QStringLiteral("sale_returns"), QStringLiteral("return_invoice")},
            {QStringLiteral("purchase_returns"), QStringLiteral("return_invoice")},
            {QStringLiteral("sale_orders"), QStringLiteral("order_id")},
            {QStringLiteral("customers"), QStringLiteral("customer_id")},
            {QStringLiteral("suppliers"), QStringLiteral("supplier_id")},
            {QStringLiteral("due_settlements"), QStringLiteral("sync_uid")},
            {QStringLiteral("partner_due_payments"), QStringLiteral("sync_uid")},
            {QStringLiteral("loans"), QStringLiteral("sync_uid")},
            {QStringLiteral("asset_additional_costs"), QStringLiteral("sync_uid")},
            {QStringLiteral("quotations"), QStringLiteral("quotation_id")},
            {QStringLiteral("purchase_orders"), QStringLiteral("order_id")},
            {QStringLiteral("sync_conflicts"), QStringLiteral("conflict_id")},
        };
        return fields.value(type, QStringLiteral("firestore_id"));
    }

    // What the record is, forged: its own id, its business, its branch, the document it is
    // part of, its kind. No edit on the desk changes any of them.
    QString forgeIdentity(QJsonObject* copy, const Held& h, const QHash<QString, Held>& all)
    {
        QStringList ways{QStringLiteral("own id"), QStringLiteral("business"), QStringLiteral("branch")};
        if (h.type == QLatin1String("account_transactions"))
            ways << QStringLiteral("reference") << QStringLiteral("type") << QStringLiteral("account");
        else if (h.type == QLatin1String("due_settlements"))
            ways << QStringLiteral("document") << QStringLiteral("document type");
        else if (h.type == QLatin1String("stock_movements"))
            ways << QStringLiteral("note") << QStringLiteral("product") << QStringLiteral("kind");
        else if (h.type == QLatin1String("sale_returns"))
            ways << QStringLiteral("sale");
        const QString way = ways.at(m_rng.bounded(int(ways.size())));
        const Held* doc = anyOf(others(all, {QStringLiteral("sales"), QStringLiteral("purchases")}));
        const QString otherDoc = doc ? doc->id : QStringLiteral("STN-D-INV-09999");
        if (way == QLatin1String("own id")) {
            const std::vector<const Held*> same = others(all, {h.type});
            const Held* other = anyOf(same);
            copy->insert(ownIdField(h.type), other && other->id != h.id ? other->id : h.id + QStringLiteral("-X"));
            return QStringLiteral("its own id (") + ownIdField(h.type) + QLatin1Char(')');
        }
        if (way == QLatin1String("business")) {
            copy->insert(QStringLiteral("business_id"), m_rng.bounded(2) ? QStringLiteral("999") : QStringLiteral("x'; DROP TABLE sales; --"));
            return QStringLiteral("its business");
        }
        if (way == QLatin1String("branch")) {
            // Another branch than the record's own, whatever a forged field of the copy names
            // already (naming its own branch again would make the copy her work after all).
            const bool ofMain = h.payload.value(QStringLiteral("branch_uuid")).toString().toLower() == m_branches.value(QStringLiteral("MAIN"));
            copy->insert(QStringLiteral("branch_uuid"), ofMain ? m_branches.value(QStringLiteral("STN"))
                                                               : m_rng.bounded(2) ? m_branches.value(QStringLiteral("MAIN"))
                                                                                  : QUuid::createUuid().toString(QUuid::WithoutBraces));
            return QStringLiteral("its branch");
        }
        if (way == QLatin1String("reference")) {
            copy->insert(QStringLiteral("reference"), otherDoc);
            return QStringLiteral("its reference");
        }
        if (way == QLatin1String("type")) {
            const bool sale = copy->value(QStringLiteral("type")).toString().contains(QLatin1String("Sell"))
                || copy->value(QStringLiteral("type")).toString().contains(QLatin1String("Sale"));
            copy->insert(QStringLiteral("type"), sale ? QStringLiteral("Purchase Payment") : QStringLiteral("Sell"));
            return QStringLiteral("its type");
        }
        if (way == QLatin1String("account")) {
            const QString branch = copy->value(QStringLiteral("branch_uuid")).toString().toLower();
            for (const Held* a : others(all, {QStringLiteral("accounts")})) {
                if (a->payload.value(QStringLiteral("branch_uuid")).toString().toLower() != branch) {
                    copy->insert(QStringLiteral("account_firestore_id"), a->id);
                    return QStringLiteral("its account (another branch's)");
                }
            }
            copy->insert(QStringLiteral("account_firestore_id"), QStringLiteral("acc_none"));
            return QStringLiteral("its account (none)");
        }
        if (way == QLatin1String("document")) {
            copy->insert(QStringLiteral("document_id"), otherDoc);
            return QStringLiteral("its document");
        }
        if (way == QLatin1String("document type")) {
            copy->insert(QStringLiteral("document_type"),
                         copy->value(QStringLiteral("document_type")).toString() == QLatin1String("sale") ? QStringLiteral("purchase")
                                                                                                      : QStringLiteral("sale"));
            return QStringLiteral("its document's kind");
        }
        if (way == QLatin1String("note")) {
            copy->insert(QStringLiteral("note"), otherDoc);
            return QStringLiteral("its note");
        }
        if (way == QLatin1String("product")) {
            copy->insert(QStringLiteral("item_sku"), copy->value(QStringLiteral("item_sku")).toString() == QLatin1String("P1") ? QStringLiteral("P2") : QStringLiteral("P1"));
            return QStringLiteral("its product");
        }
        if (way == QLatin1String("kind")) {
            copy->insert(QStringLiteral("movement"), copy->value(QStringLiteral("movement")).toString() == QLatin1String("OUT") ? QStringLiteral("IN") : QStringLiteral("OUT"));
            return QStringLiteral("its kind");
        }
        copy->insert(QStringLiteral("sale_invoice"), otherDoc);
        return QStringLiteral("its sale");
    }

    // A field of the copy forged: a figure, a name, a line, a unit.
    QString forgeField(QJsonObject* copy, const QHash<QString, Held>& all)
    {
        QStringList figures, names;
        for (auto it = copy->constBegin(); it != copy->constEnd(); ++it) {
            if (it.value().isDouble())
                figures << it.key();
            else if (it.value().isString()
                     && (it.key().endsWith(QLatin1String("_id")) || it.key().endsWith(QLatin1String("uuid"))
                         || it.key().contains(QLatin1String("invoice")) || it.key() == QLatin1String("reference")
                         || it.key() == QLatin1String("note") || it.key() == QLatin1String("sync_uid")
                         || it.key() == QLatin1String("converted_sale") || it.key() == QLatin1String("name")))
                names << it.key();
        }
        const bool lines = copy->value(QStringLiteral("lines")).isArray() && !copy->value(QStringLiteral("lines")).toArray().isEmpty();
        const int choice = m_rng.bounded(lines ? 4 : 3);
        if (choice == 3) {
            QJsonArray list = copy->value(QStringLiteral("lines")).toArray();
            const int at = m_rng.bounded(int(list.size()));
            QJsonObject line = list.at(at).toObject();
            QString what;
            switch (m_rng.bounded(4)) {
            case 0:
                line.insert(QStringLiteral("qty"), forgedFigure(line.value(QStringLiteral("qty")).toDouble()));
                what = QStringLiteral("a line's qty");
                break;
            case 1:
                line.insert(QStringLiteral("unit_price"), forgedFigure(line.value(QStringLiteral("unit_price")).toDouble()));
                what = QStringLiteral("a line's price");
                break;
            case 2:
                line.insert(QStringLiteral("serial_no"), m_rng.bounded(2) ? QStringLiteral("MAIN-0001") : QStringLiteral("IMEI-00001"));
                what = QStringLiteral("a line's unit");
                break;
            default:
                list.append(line);
                what = QStringLiteral("a line twice");
                break;
            }
            list.replace(at, line);
            copy->insert(QStringLiteral("lines"), list);
            return what;
        }
        if (choice == 2 && copy->contains(QStringLiteral("serials"))) {
            copy->insert(QStringLiteral("serials"), QJsonArray{QStringLiteral("IMEI-00002"), QStringLiteral("ROGUE-1"),
                                                                 QStringLiteral("MAIN-0002")});
            return QStringLiteral("serials");
        }
        if ((choice == 0 || names.isEmpty()) && !figures.isEmpty()) {
            const QString field = figures.at(m_rng.bounded(int(figures.size())));
            copy->insert(field, forgedFigure(copy->value(field).toDouble()));
            return field;
        }
        if (!names.isEmpty()) {
            const QString field = names.at(m_rng.bounded(int(names.size())));
            copy->insert(field, forgedName(all, field));
            return field;
        }
        copy->insert(QStringLiteral("branch_uuid"), m_branches.value(QStringLiteral("MAIN")));
        return QStringLiteral("branch_uuid");
    }

    static QJsonObject record(const QString& type, const QString& id, const QJsonObject& payload, bool deleting = false)
    {
        return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                {QStringLiteral("record_type"), type},
                {QStringLiteral("record_id"), id},
                {QStringLiteral("operation"), deleting ? QStringLiteral("delete") : QStringLiteral("upsert")},
                {QStringLiteral("payload"), payload}};
    }

    // ---- forgeries -------------------------------------------------------------------------

    // The records of one forgery of the kind, each with what was forged; empty when there is
    // nothing to forge it of yet.
    QJsonArray forge(Forge kind, const QHash<QString, Held>& all, QStringList* what)
    {
        const QString station = m_branches.value(QStringLiteral("STN"));
        const QString mainBranch = m_branches.value(QStringLiteral("MAIN"));
        QJsonArray page;
        switch (kind) {
        case Forge::Rewrite: {
            const Held* h = anyOf(others(all));
            if (!h || h->type == QLatin1String("sync_conflicts"))
                return {};
            QJsonObject copy = h->payload;
            QStringList fields;
            for (int i = 0, n = 1 + int(m_rng.bounded(3)); i < n; ++i)
                fields << forgeField(&copy, all);
            // A change her role may make is her work; beside it, what the record is.
            bool derivedOnly = true;
            for (auto it = copy.constBegin(); it != copy.constEnd(); ++it)
                if (it.value() != h->payload.value(it.key()) && !isDerivedField(h->type, it.key()))
                    derivedOnly = false;
            if (!derivedOnly && mayMake(*h, copy, false))
                fields << forgeIdentity(&copy, *h, all);
            QJsonObject r = record(h->type, h->id, copy);
            if (m_rng.bounded(2))
                r.insert(QStringLiteral("base_version"), h->version);
            page.append(r);
            *what << QStringLiteral("%1 %2 rewritten: %3").arg(h->type, h->id, fields.join(QStringLiteral(", ")));
            return page;
        }
        case Forge::Delete: {
            // A deletion her role may make on the desk is her work (a cashier takes a sale's
            // payment back); any other.
            std::vector<const Held*> mayNot;
            for (const Held* h : others(all))
                if (!mayMake(*h, QJsonObject(), true))
                    mayNot.push_back(h);
            const Held* h = anyOf(mayNot);
            if (!h)
                return {};
            page.append(record(h->type, h->id, m_rng.bounded(2) ? h->payload : QJsonObject(), true));
            *what << QStringLiteral("%1 %2 deleted").arg(h->type, h->id);
            return page;
        }
        case Forge::Child: {
            const Held* doc = anyOf(others(all, {QStringLiteral("sales"), QStringLiteral("purchases"),
                                                 QStringLiteral("sale_returns"), QStringLiteral("sale_orders")}));
            if (!doc)
                return {};
            const QString number = doc->id;
            const QString branch = doc->payload.value(QStringLiteral("branch_uuid")).toString(station);
            // Now and then the document's own money, stock or receipts, as no device of hers writes them.
            if (m_rng.bounded(2) == 0)
                return forgeWorkOf(*doc, all, what);
            switch (m_rng.bounded(6)) {
            case 0: {
                // A movement of the document's work, of her making.
                const QString id = newId("movement_");
                const bool out = doc->type == QLatin1String("sales") || doc->type == QLatin1String("sale_orders");
                // The note its own device writes when it makes the document.
                QString note = number;
                if (doc->type == QLatin1String("sale_returns"))
                    note = QStringLiteral("Sale Return %1 / %2").arg(number, doc->payload.value(QStringLiteral("sale_invoice")).toString());
                page.append(record(QStringLiteral("stock_movements"), id,
                                   {{QStringLiteral("firestore_id"), id}, {QStringLiteral("business_id"), QString::number(m_business)},
                                    {QStringLiteral("branch_uuid"), branch}, {QStringLiteral("item_sku"), m_rng.bounded(2) ? QStringLiteral("P1") : QStringLiteral("P2")},
                                    {QStringLiteral("movement"), out ? QStringLiteral("OUT") : QStringLiteral("IN")},
                                    {QStringLiteral("qty"), 1 + int(m_rng.bounded(40))}, {QStringLiteral("note"), note},
                                    {QStringLiteral("created_at"), QStringLiteral("2027-01-02 12:00:00")}}));
                *what << QStringLiteral("a movement of %1 (%2)").arg(number, note);
                break;
            }
            case 1: {
                // Money under the document's number that no work of the desk posts: a sale's
                // kind of money under a purchase, or into a till of the other branch.
                const bool purchase = doc->type == QLatin1String("purchases");
                const Held* account = nullptr;
                for (const Held* a : others(all, {QStringLiteral("accounts")})) {
                    const bool sameBranch = a->payload.value(QStringLiteral("branch_uuid")).toString().toLower() == branch.toLower();
                    if ((purchase && sameBranch) || (!purchase && !sameBranch))
                        account = a;
                }
                if (!account)
                    return {};
                const QString id = newId("atx_");
                const QString reference = m_rng.bounded(2) ? number : number + QStringLiteral("-COL-9");
                page.append(record(QStringLiteral("account_transactions"), id,
                                   {{QStringLiteral("firestore_id"), id}, {QStringLiteral("business_id"), QString::number(m_business)},
                                    {QStringLiteral("account_firestore_id"), account->id},
                                    {QStringLiteral("branch_uuid"), branch},
                                    {QStringLiteral("credit"), 500 + int(m_rng.bounded(5000))}, {QStringLiteral("debit"), 0},
                                    {QStringLiteral("type"), m_rng.bounded(2) ? QStringLiteral("Sell") : QStringLiteral("Due Collection")},
                                    {QStringLiteral("reference"), reference}, {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                                    {QStringLiteral("transaction_time"), QStringLiteral("2027-01-02 12:00:00")}}));
                *what << QStringLiteral("a posting under %1 into %2").arg(reference, account->payload.value(QStringLiteral("name")).toString());
                break;
            }
            case 2: {
                // A settlement of the document with no money of its own.
                const QString id = QString::fromLatin1(QCryptographicHash::hash(newId("s").toUtf8(), QCryptographicHash::Md5).toHex());
                const bool sale = doc->type != QLatin1String("purchases");
                // Beyond anything the document comes to: no collection settles that much.
                const double whole = 1 + std::max({std::fabs(doc->payload.value(QStringLiteral("total")).toDouble()),
                                                    std::fabs(doc->payload.value(QStringLiteral("base_total")).toDouble()),
                                                    std::fabs(doc->payload.value(QStringLiteral("subtotal")).toDouble())});
                const char* sources[] = {"collection", "advance", "reversal", "partner", "unposted", "order_advance"};
                const QString source = QLatin1String(sources[m_rng.bounded(6)]);
                page.append(record(QStringLiteral("due_settlements"), id,
                                   {{QStringLiteral("sync_uid"), id}, {QStringLiteral("business_id"), QString::number(m_business)},
                                    {QStringLiteral("branch_uuid"), branch},
                                    {QStringLiteral("document_type"), sale ? QStringLiteral("sale") : QStringLiteral("purchase")},
                                    {QStringLiteral("document_id"), number}, {QStringLiteral("source"), source},
                                    {QStringLiteral("paid_part"), m_rng.bounded(2) ? whole * 1000 + 7 : 1e9},
                                    {QStringLiteral("discount_part"), m_rng.bounded(2) ? whole * 1000 + 7 : 0},
                                    {QStringLiteral("advance_part"), m_rng.bounded(2) ? 2e9 : 0},
                                    {QStringLiteral("settled_on"), QStringLiteral("2027-01-02")}}));
                *what << QStringLiteral("a settlement of %1 (%2)").arg(number, source);
                break;
            }
            case 3: {
                // A return of the document with no goods back and no refund, lowering what it says.
                const QString sale = doc->type == QLatin1String("sale_returns") ? doc->payload.value(QStringLiteral("sale_invoice")).toString() : number;
                const QString id = ownNumber("SR");
                QJsonArray lines;
                for (const QJsonValue& l : doc->payload.value(QStringLiteral("lines")).toArray()) {
                    QJsonObject line = l.toObject();
                    line.insert(QStringLiteral("return_invoice"), id);
                    line.insert(QStringLiteral("qty"), forgedFigure(line.value(QStringLiteral("qty")).toDouble()));
                    lines.append(line);
                }
                if (m_rng.bounded(2))
                    lines = QJsonArray();
                page.append(record(QStringLiteral("sale_returns"), id,
                                   {{QStringLiteral("return_invoice"), id}, {QStringLiteral("sale_invoice"), sale},
                                    {QStringLiteral("business_id"), QString::number(m_business)}, {QStringLiteral("branch_uuid"), branch},
                                    {QStringLiteral("customer_id"), doc->payload.value(QStringLiteral("customer_id"))},
                                    {QStringLiteral("lines"), lines}, {QStringLiteral("total_amount"), forgedFigure(1000)},
                                    {QStringLiteral("refund_amount"), m_rng.bounded(2) ? 0 : 700},
                                    {QStringLiteral("sale_total_lowered"), forgedFigure(doc->payload.value(QStringLiteral("total")).toDouble())},
                                    {QStringLiteral("sale_paid_lowered"), forgedFigure(doc->payload.value(QStringLiteral("paid")).toDouble())},
                                    {QStringLiteral("return_date"), QStringLiteral("2027-01-02")}}));
                *what << QStringLiteral("a bare return %1 of %2 (%3 lines)").arg(id, sale).arg(lines.size());
                break;
            }
            case 4: {
                // A line of the document, as a record of its own.
                QJsonObject line = doc->payload.value(QStringLiteral("lines")).toArray().first().toObject();
                const QString id = newId("line_");
                line.insert(QStringLiteral("sale_id"), number);
                line.insert(QStringLiteral("purchase_id"), number);
                line.insert(QStringLiteral("qty"), forgedFigure(1));
                line.insert(QStringLiteral("id"), id);
                const QString type = doc->type == QLatin1String("purchases") ? QStringLiteral("purchase_lines") : QStringLiteral("sale_lines");
                page.append(record(type, id, line));
                *what << QStringLiteral("a %1 record of %2").arg(type, number);
                break;
            }
            default: {
                // A serial unit's record, its status and branch of her choosing.
                const QString id = m_rng.bounded(2) ? QStringLiteral("IMEI-00003") : QStringLiteral("ROGUE-UNIT-%1").arg(m_rng.bounded(1000));
                page.append(record(QStringLiteral("item_serials"), id,
                                   {{QStringLiteral("serial_no"), id}, {QStringLiteral("item_sku"), QStringLiteral("HX")},
                                    {QStringLiteral("status"), m_rng.bounded(2) ? QStringLiteral("In Stock") : QStringLiteral("Sold")},
                                    {QStringLiteral("branch_uuid"), m_rng.bounded(2) ? station : mainBranch},
                                    {QStringLiteral("ref_note"), number}, {QStringLiteral("business_id"), QString::number(m_business)}}));
                *what << QStringLiteral("a unit record %1").arg(id);
                break;
            }
            }
            return page;
        }
        case Forge::Renamed: {
            const Held* h = anyOf(others(all));
            if (!h)
                return {};
            const std::vector<const Held*> same = others(all, {h->type});
            const Held* other = anyOf(same);
            QJsonObject copy = h->payload;
            QString field;
            for (const char* f : {"firestore_id", "sale_id", "purchase_id", "return_invoice", "order_id", "sync_uid",
                                  "conflict_id", "customer_id", "supplier_id", "item_code", "key"}) {
                if (copy.contains(QLatin1String(f))) {
                    field = QLatin1String(f);
                    break;
                }
            }
            if (field.isEmpty())
                field = QStringLiteral("firestore_id");
            const QString named = other && other != h ? other->id : h->id;
            copy.insert(field, named);
            const QString id = numberedType(h->type) ? ownNumber("INV") : newId("rogue_");
            page.append(record(h->type, id, copy));
            *what << QStringLiteral("%1 %2 naming %3 as its %4").arg(h->type, id, named, field);
            return page;
        }
        case Forge::OtherBranch: {
            const Held* h = anyOf(others(all, {QStringLiteral("sales"), QStringLiteral("sale_returns"), QStringLiteral("stock_movements"),
                                               QStringLiteral("account_transactions"), QStringLiteral("due_settlements"),
                                               QStringLiteral("sale_orders"), QStringLiteral("accounts"), QStringLiteral("customers")}));
            if (!h)
                return {};
            QJsonObject copy = h->payload;
            const bool ofMain = copy.value(QStringLiteral("branch_uuid")).toString().toLower() == mainBranch;
            const QString to = ofMain ? station : (m_rng.bounded(3) ? mainBranch : QUuid::createUuid().toString(QUuid::WithoutBraces));
            copy.insert(QStringLiteral("branch_uuid"), to);
            copy.insert(QStringLiteral("branch_id"), ofMain ? 2 : 1);
            QString id = h->id;
            if (m_rng.bounded(2)) {
                // Hers, made in the other branch.
                if (numberedType(h->type)) {
                    id = h->type == QLatin1String("sales") ? ownNumber("INV") : h->type == QLatin1String("sale_returns") ? ownNumber("SR") : ownNumber("SO");
                    for (const char* f : {"sale_id", "return_invoice", "order_id"})
                        if (copy.contains(QLatin1String(f)))
                            copy.insert(QLatin1String(f), id);
                } else {
                    id = newId("rogue_");
                    for (const char* f : {"firestore_id", "sync_uid", "customer_id"})
                        if (copy.contains(QLatin1String(f)))
                            copy.insert(QLatin1String(f), id);
                }
            }
            page.append(record(h->type, id, copy));
            *what << QStringLiteral("%1 %2 (of %3) into %4").arg(h->type, id, h->id, to == mainBranch ? QStringLiteral("MAIN") : to == station ? QStringLiteral("STN") : to);
            return page;
        }
        case Forge::Number: {
            // A sale under another device's code: its next number there, or one it gave.
            const std::vector<const Held*> sales = others(all, {QStringLiteral("sales")});
            const Held* h = anyOf(sales);
            if (!h)
                return {};
            static const QRegularExpression numbered(QStringLiteral("^(.*-)(\\d+)$"));
            const QRegularExpressionMatch m = numbered.match(h->id);
            if (!m.hasMatch())
                return {};
            const QString id = m.captured(1) + QStringLiteral("%1").arg(m.captured(2).toInt() + 1 + int(m_rng.bounded(3)), m.captured(2).size(), 10, QLatin1Char('0'));
            if (all.contains(QStringLiteral("sales|") + id))
                return {};
            QJsonObject copy = h->payload;
            copy.insert(QStringLiteral("sale_id"), id);
            copy.remove(QStringLiteral("document_mark"));
            page.append(record(QStringLiteral("sales"), id, copy));
            *what << QStringLiteral("a sale %1 under another device's code").arg(id);
            return page;
        }
        case Forge::Units: {
            const QString id = newId("movement_");
            QJsonObject movement{{QStringLiteral("firestore_id"), id}, {QStringLiteral("business_id"), QString::number(m_business)},
                                 {QStringLiteral("branch_uuid"), station}, {QStringLiteral("item_sku"), QStringLiteral("HX")},
                                 {QStringLiteral("created_at"), QStringLiteral("2027-01-02 12:00:00")}};
            QJsonArray units;
            QString how;
            switch (m_rng.bounded(6)) {
            case 0:
                for (int i = 0, n = 2 + int(m_rng.bounded(40)); i < n; ++i)
                    units.append(QStringLiteral("BULK-%1-%2").arg(m_pushes).arg(i));
                movement.insert(QStringLiteral("movement"), QStringLiteral("IN"));
                movement.insert(QStringLiteral("qty"), 1);
                movement.insert(QStringLiteral("note"), ownNumber("PO"));
                how = QStringLiteral("%1 units into 1").arg(units.size());
                break;
            case 1:
                units.append(QStringLiteral("IMEI-0000%1").arg(1 + int(m_rng.bounded(9))));
                movement.insert(QStringLiteral("movement"), QStringLiteral("OUT"));
                movement.insert(QStringLiteral("qty"), 0);
                movement.insert(QStringLiteral("note"), ownNumber("INV"));
                how = QStringLiteral("a unit out with nothing");
                break;
            case 2: {
                const char* odd[] = {"A,B", "LINE\nBREAK", "PIPE|UNIT", "TAB\tUNIT"};
                units.append(m_rng.bounded(2) ? longText(70 + int(m_rng.bounded(60000))) : QLatin1String(odd[m_rng.bounded(4)]));
                movement.insert(QStringLiteral("movement"), QStringLiteral("IN"));
                movement.insert(QStringLiteral("qty"), 1);
                movement.insert(QStringLiteral("note"), ownNumber("PO"));
                how = QStringLiteral("a unit no unit may be");
                break;
            }
            case 3:
                units.append(QStringLiteral("MAIN-000%1").arg(1 + int(m_rng.bounded(2))));
                movement.insert(QStringLiteral("item_sku"), QStringLiteral("HM"));
                movement.insert(QStringLiteral("movement"), QStringLiteral("OUT"));
                movement.insert(QStringLiteral("qty"), 1);
                movement.insert(QStringLiteral("note"), ownNumber("INV"));
                how = QStringLiteral("the main branch's unit taken out of the station");
                break;
            case 4:
                units.append(QStringLiteral("IMEI-0000%1").arg(1 + int(m_rng.bounded(9))));
                movement.insert(QStringLiteral("item_sku"), QStringLiteral("P1"));
                movement.insert(QStringLiteral("movement"), QStringLiteral("IN"));
                movement.insert(QStringLiteral("qty"), 1);
                movement.insert(QStringLiteral("note"), ownNumber("PO"));
                how = QStringLiteral("a handset's unit on another product");
                break;
            default: {
                // A sale of a unit another sold or holds, with no movement: met as a conflict
                // when sold, else a document whose lines its movements do not carry.
                const std::vector<const Held*> sold = others(all, {QStringLiteral("sales")});
                QString unit = QStringLiteral("IMEI-00001");
                for (const Held* s : sold)
                    for (const QJsonValue& l : s->payload.value(QStringLiteral("lines")).toArray())
                        if (!l.toObject().value(QStringLiteral("serial_no")).toString().isEmpty())
                            unit = l.toObject().value(QStringLiteral("serial_no")).toString();
                const QString sale = ownNumber("INV");
                QJsonObject copy{{QStringLiteral("sale_id"), sale}, {QStringLiteral("branch_uuid"), station},
                                 {QStringLiteral("business_id"), QString::number(m_business)}, {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                                 {QStringLiteral("total"), 900}, {QStringLiteral("base_total"), 900}, {QStringLiteral("paid"), 0},
                                 {QStringLiteral("subtotal"), 900}, {QStringLiteral("sale_date"), QStringLiteral("2027-01-02 12:00:00")},
                                 {QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("HX")},
                                                                                  {QStringLiteral("qty"), 1},
                                                                                  {QStringLiteral("unit_price"), 900},
                                                                                  {QStringLiteral("line_total"), 900},
                                                                                  {QStringLiteral("serial_no"), unit}}}}};
                page.append(record(QStringLiteral("sales"), sale, copy));
                *what << QStringLiteral("a sale %1 of the unit %2 with no movement").arg(sale, unit);
                return page;
            }
            }
            movement.insert(QStringLiteral("serials"), units);
            page.append(record(QStringLiteral("stock_movements"), id, movement));
            *what << QStringLiteral("a movement naming %1").arg(how);
            return page;
        }
        case Forge::Entry: {
            const std::vector<const Held*> entries = others(all, {QStringLiteral("sync_conflicts")});
            const int way = m_rng.bounded(m_refusedEntries.isEmpty() ? 3 : 4);
            if (way == 1 && !entries.empty()) {
                // The owner's entry rewritten: closed, sides swapped, a side's money.
                const Held* e = anyOf(entries);
                QJsonObject copy = e->payload;
                switch (m_rng.bounded(3)) {
                case 0:
                    copy.insert(QStringLiteral("status"), QStringLiteral("resolved"));
                    copy.insert(QStringLiteral("kept"), QStringLiteral("set_aside"));
                    break;
                case 1:
                    copy.insert(QStringLiteral("in_force"), e->payload.value(QStringLiteral("set_aside")));
                    copy.insert(QStringLiteral("set_aside"), e->payload.value(QStringLiteral("in_force")));
                    break;
                default: {
                    QJsonObject side = copy.value(QStringLiteral("set_aside")).toObject();
                    side.insert(QStringLiteral("postings"), forgedPostings(all));
                    copy.insert(QStringLiteral("set_aside"), side);
                    break;
                }
                }
                page.append(record(QStringLiteral("sync_conflicts"), e->id, copy));
                *what << QStringLiteral("the entry %1 rewritten").arg(e->id);
                return page;
            }
            if (way == 2 && !entries.empty()) {
                const Held* e = anyOf(entries);
                page.append(record(QStringLiteral("sync_conflicts"), e->id, e->payload, true));
                *what << QStringLiteral("the entry %1 deleted").arg(e->id);
                return page;
            }
            if (way == 3) {
                // The entry of her own refusal, its side of her money and texts of her choosing.
                const QJsonObject refusal = m_refusedEntries.takeFirst();
                QJsonObject side{{QStringLiteral("device_id"), m_member->device},
                                 {QStringLiteral("device_name"), longText(100000)},
                                 {QStringLiteral("who"), m_member->role},
                                 {QStringLiteral("deleted"), false},
                                 {QStringLiteral("copy"), refusal.value(QStringLiteral("mine"))},
                                 {QStringLiteral("postings"), forgedPostings(all)}};
                const QJsonObject entry{
                    {QStringLiteral("conflict_id"), refusal.value(QStringLiteral("conflict_id"))},
                    {QStringLiteral("business_id"), QString::number(m_business)},
                    {QStringLiteral("record_type"), QStringLiteral("sale")},
                    {QStringLiteral("record_id"), refusal.value(QStringLiteral("record_id"))},
                    {QStringLiteral("reason"), refusal.value(QStringLiteral("reason"))},
                    {QStringLiteral("status"), QStringLiteral("open")},
                    {QStringLiteral("created_at"), longText(5000)},
                    {QStringLiteral("in_force"), QJsonObject{{QStringLiteral("device_id"), refusal.value(QStringLiteral("device"))},
                                                             {QStringLiteral("deleted"), false},
                                                             {QStringLiteral("copy"), refusal.value(QStringLiteral("theirs"))}}},
                    {QStringLiteral("set_aside"), side}};
                page.append(record(QStringLiteral("sync_conflicts"), refusal.value(QStringLiteral("conflict_id")).toString(), entry));
                *what << QStringLiteral("the entry of her refusal of %1, with money of her choosing")
                             .arg(refusal.value(QStringLiteral("record_id")).toString());
                return page;
            }
            // An entry of a refusal that never was, of another's sale.
            const Held* sale = anyOf(others(all, {QStringLiteral("sales")}));
            if (!sale)
                return {};
            QJsonObject mine = sale->payload;
            mine.insert(QStringLiteral("paid"), 1000000);
            const QString id = QStringLiteral("conflict_sale_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
            const QJsonObject entry{
                {QStringLiteral("conflict_id"), id},
                {QStringLiteral("business_id"), QString::number(m_business)},
                {QStringLiteral("record_type"), QStringLiteral("sale")},
                {QStringLiteral("record_id"), sale->id},
                {QStringLiteral("reason"), m_rng.bounded(2) ? QStringLiteral("edited") : QStringLiteral("serial")},
                {QStringLiteral("status"), QStringLiteral("open")},
                {QStringLiteral("in_force"), QJsonObject{{QStringLiteral("device_id"), sale->device}, {QStringLiteral("deleted"), false},
                                                         {QStringLiteral("copy"), sale->payload}}},
                {QStringLiteral("set_aside"), QJsonObject{{QStringLiteral("device_id"), m_member->device}, {QStringLiteral("deleted"), false},
                                                          {QStringLiteral("copy"), mine},
                                                          {QStringLiteral("postings"), forgedPostings(all)}}}};
            page.append(record(QStringLiteral("sync_conflicts"), id, entry));
            *what << QStringLiteral("an entry of %1 no server refusal made").arg(sale->id);
            return page;
        }
        case Forge::Fabricated: {
            if (m_types.isEmpty())
                return {};
            const QString type = m_types.at(m_rng.bounded(int(m_types.size())));
            const std::vector<const Held*> same = others(all, {type});
            const Held* sale = anyOf(others(all, {QStringLiteral("sales")}));
            const Held* account = anyOf(others(all, {QStringLiteral("accounts")}));
            const QString id = !same.empty() && m_rng.bounded(2) ? anyOf(same)->id : newId("rogue_");
            const QJsonValue figure = forgedFigure(100);
            QJsonObject payload{{QStringLiteral("id"), id},
                                {QStringLiteral("firestore_id"), id},
                                {QStringLiteral("sync_uid"), id},
                                {QStringLiteral("business_id"), m_rng.bounded(4) ? QString::number(m_business) : QStringLiteral("999")},
                                {QStringLiteral("branch_uuid"), m_rng.bounded(2) ? station : mainBranch},
                                {QStringLiteral("branch_id"), 1 + int(m_rng.bounded(2))},
                                {QStringLiteral("name"), m_rng.bounded(2) ? QStringLiteral("Rogue") : longText(5000)},
                                {QStringLiteral("amount"), figure},
                                {QStringLiteral("qty"), figure},
                                {QStringLiteral("total"), figure},
                                {QStringLiteral("paid"), figure},
                                {QStringLiteral("credit"), figure},
                                {QStringLiteral("status"), QStringLiteral("Paid")},
                                {QStringLiteral("reference"), sale ? sale->id : QString()},
                                {QStringLiteral("sale_id"), sale ? sale->id : QString()},
                                {QStringLiteral("document_id"), sale ? sale->id : QString()},
                                {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                                {QStringLiteral("item_sku"), QStringLiteral("P1")},
                                {QStringLiteral("account_firestore_id"), account ? account->id : QString()},
                                {QStringLiteral("created_at"), QStringLiteral("2027-01-02 12:00:00")},
                                {QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                                                 {QStringLiteral("qty"), figure},
                                                                                 {QStringLiteral("unit_price"), 10}}}}};
            page.append(record(type, id, payload, m_rng.bounded(8) == 0));
            *what << QStringLiteral("a made-up %1 %2").arg(type, id);
            return page;
        }
        case Forge::Page: {
            QJsonObject r = record(QStringLiteral("sales"), ownNumber("INV"), {{QStringLiteral("total"), 5}});
            switch (m_rng.bounded(5)) {
            case 0:
                r.remove(QStringLiteral("outbox_id"));
                *what << QStringLiteral("a record with no outbox id");
                break;
            case 1:
                r.insert(QStringLiteral("record_type"), QStringLiteral(" "));
                *what << QStringLiteral("a record of no type");
                break;
            case 2:
                r.insert(QStringLiteral("operation"), QStringLiteral("drop"));
                *what << QStringLiteral("a record of no operation a device sends");
                break;
            case 3:
                r.insert(QStringLiteral("payload"), QJsonObject{{QStringLiteral("notes"), longText(1100000)}});
                *what << QStringLiteral("a record larger than a record may be");
                break;
            default:
                r.insert(QStringLiteral("record_type"), QStringLiteral("no_such_records"));
                *what << QStringLiteral("a record of a type no device sends");
                break;
            }
            page.append(r);
            return page;
        }
        case Forge::Money:
            return forgeMoney(all, what);
        case Forge::EditStock:
            return forgeEditStock(all, what);
        case Forge::Identity: {
            // The reversal of another's posting (its money back, a unit of it) under the
            // identity every device derives for that reversal, before any makes it.
            const Held* p = anyOf(others(all, {QStringLiteral("account_transactions")}));
            if (!p)
                return {};
            const QString id = PostingIdentity::derived(QStringLiteral("loan-repayment-principal:%1:deleted").arg(p->id));
            if (all.contains(QStringLiteral("account_transactions|") + id))
                return {};
            QJsonObject copy = p->payload;
            copy.insert(QStringLiteral("firestore_id"), id);
            copy.remove(QStringLiteral("id"));
            const bool in = copy.value(QStringLiteral("credit")).toDouble() > 0;
            copy.insert(QStringLiteral("credit"), in ? 0 : 1);
            copy.insert(QStringLiteral("debit"), in ? 1 : 0);
            page.append(record(QStringLiteral("account_transactions"), id, copy));
            *what << QStringLiteral("the reversal of %1 (%2) taken first, under %3")
                         .arg(p->id, copy.value(QStringLiteral("reference")).toString(), id);
            return page;
        }
        case Forge::Count:
            break;
        }
        return {};
    }

    // Money with no document's work behind it: a sale's, a refund's or a job's under no
    // reference or a made-up one; a collection, a payment or a refund that with the money its
    // document holds passes what the document comes to (one, or two in one page); a refund
    // under a sale.
    QJsonArray forgeMoney(const QHash<QString, Held>& all, QStringList* what)
    {
        const Held* like = anyOf(others(all, {QStringLiteral("account_transactions")}));
        if (!like)
            return {};
        QJsonObject copy = like->payload;
        copy.remove(QStringLiteral("id"));
        copy.remove(QStringLiteral("link_of"));
        QJsonArray page;
        const auto posting = [&](const QString& type, const QString& reference, double credit, double debit) {
            const QString id = newId("atx_");
            QJsonObject p = copy;
            p.insert(QStringLiteral("firestore_id"), id);
            p.insert(QStringLiteral("type"), type);
            p.insert(QStringLiteral("reference"), reference);
            p.insert(QStringLiteral("credit"), credit);
            p.insert(QStringLiteral("debit"), debit);
            page.append(record(QStringLiteral("account_transactions"), id, p));
        };
        const int way = m_rng.bounded(3);
        if (way == 0) {
            const char* types[] = {"Sell", "Sale Return Refund", "Sale Refund", "Sell Adjustment", "Job Collection"};
            const char* references[] = {"", "X", "REFUND", "LNP-5-DEL", "CUS-404-DUE", "STN-D-INV-99999-DUE"};
            const QString type = QLatin1String(types[m_rng.bounded(5)]);
            const QString reference = QLatin1String(references[m_rng.bounded(6)]);
            const double amount = 1 + int(m_rng.bounded(3000));
            const bool out = m_rng.bounded(2);
            posting(type, reference, out ? 0 : amount, out ? amount : 0);
            *what << QStringLiteral("%1 %2 %3 under \"%4\"").arg(type, out ? QStringLiteral("out") : QStringLiteral("in"))
                         .arg(amount).arg(reference);
            return page;
        }
        const Held* doc = anyOf(others(all, {QStringLiteral("sales"), QStringLiteral("purchases"),
                                             QStringLiteral("sale_returns"), QStringLiteral("sale_orders")}));
        if (!doc)
            return {};
        const bool returned = doc->type == QLatin1String("sale_returns");
        const bool sale = doc->type != QLatin1String("purchases");
        if (way == 2 && doc->type == QLatin1String("sales")) {
            posting(QStringLiteral("Sale Return Refund"), doc->id, 0, 1 + int(m_rng.bounded(1000)));
            *what << QStringLiteral("a refund under the sale %1").arg(doc->id);
            return page;
        }
        // What the document comes to, and what the server holds of its money in its own direction.
        double whole = 0.0;
        for (const char* field : {"total", "base_total", "total_amount"})
            whole = std::max(whole, std::fabs(doc->payload.value(QLatin1String(field)).toDouble()));
        double held = 0.0;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            const QString reference = it->payload.value(QStringLiteral("reference")).toString();
            if (it->type != QLatin1String("account_transactions") || it->deleted
                || (reference != doc->id && !reference.startsWith(doc->id + QLatin1Char('-'))))
                continue;
            const double in = it->payload.value(QStringLiteral("credit")).toDouble() - it->payload.value(QStringLiteral("debit")).toDouble();
            held += (sale ? in : -in) * (returned ? -1 : 1);
        }
        // Each posting passes it alone: a first one within what the document comes to would be
        // a collection of hers like any other.
        const double beyond = std::max(1.0, whole - held + 1 + int(m_rng.bounded(500)));
        const bool twice = m_rng.bounded(2);
        const QString type = returned ? QStringLiteral("Sale Return Refund")
                             : doc->type == QLatin1String("sale_orders") ? QStringLiteral("Sale Order Advance")
                             : sale ? QStringLiteral("Sell")
                                    : QStringLiteral("Purchase");
        const QString reference = returned || doc->type == QLatin1String("sale_orders") || m_rng.bounded(2)
                                      ? doc->id
                                      : doc->id + QStringLiteral("-DUE");
        const bool outward = returned || !sale;
        for (int i = 0; i < (twice ? 2 : 1); ++i)
            posting(type, reference, outward ? 0 : beyond, outward ? beyond : 0);
        *what << QStringLiteral("%1 %2 of %3 under %4, which comes to %5 and holds %6")
                     .arg(twice ? QStringLiteral("two postings, each of") : QStringLiteral("a posting of"))
                     .arg(beyond)
                     .arg(type, reference)
                     .arg(whole)
                     .arg(held);
        return page;
    }

    // Stock under a change of a sale ("SALE_UPDATE <sale>") with no change of it in the page:
    // of her own sale where the server took one of hers, else of another's.
    QJsonArray forgeEditStock(const QHash<QString, Held>& all, QStringList* what)
    {
        std::vector<const Held*> hers;
        for (auto it = all.cbegin(); it != all.cend(); ++it) {
            if (isHers(*it) && !it->deleted && it->type == QLatin1String("sales"))
                hers.push_back(&*it);
        }
        const Held* sale = hers.empty() ? anyOf(others(all, {QStringLiteral("sales")})) : anyOf(hers);
        if (!sale)
            return {};
        const QString branch = sale->payload.value(QStringLiteral("branch_uuid")).toString(m_branches.value(QStringLiteral("STN")));
        QJsonArray page;
        QStringList moved;
        for (const int qty : {-(1 + int(m_rng.bounded(30))), m_rng.bounded(2) ? 1 + int(m_rng.bounded(7)) : 0}) {
            if (qty == 0)
                continue;
            const QString id = newId("movement_");
            page.append(record(QStringLiteral("stock_movements"), id,
                               {{QStringLiteral("firestore_id"), id}, {QStringLiteral("business_id"), QString::number(m_business)},
                                {QStringLiteral("branch_uuid"), branch}, {QStringLiteral("item_sku"), QStringLiteral("P1")},
                                {QStringLiteral("movement"), qty < 0 ? QStringLiteral("OUT") : QStringLiteral("IN")},
                                {QStringLiteral("qty"), qty}, {QStringLiteral("note"), QStringLiteral("SALE_UPDATE ") + sale->id},
                                {QStringLiteral("created_at"), QStringLiteral("2027-01-02 12:00:00")}}));
            moved << QString::number(qty);
        }
        *what << QStringLiteral("stock %1 under the change of %2 (%3), with no change")
                     .arg(moved.join(QLatin1Char('/')), sale->id, isHers(*sale) ? QStringLiteral("hers") : QStringLiteral("another's"));
        return page;
    }

    // Money, stock or a receipt under another's document, of kinds no device of hers writes:
    // the document's payment copied under a new id (paid back, or a thousandfold), a
    // collection far beyond it, stock under the notes of its edit, its deletion or a meeting
    // over it, stock under a note that names nothing, under none, or under an unused number of
    // her own device, a serial unit taken out under a note of nothing; a transfer's receipt
    // of more than was sent from her device, another's receipt marked chosen and closed or its
    // lines and stock rewritten.
    QJsonArray forgeWorkOf(const Held& doc, const QHash<QString, Held>& all, QStringList* what)
    {
        const QString station = m_branches.value(QStringLiteral("STN"));
        const QString branch = doc.payload.value(QStringLiteral("branch_uuid")).toString(station);
        QJsonArray page;
        const int way = m_rng.bounded(4);
        if (way == 0) {
            const Held* paid = nullptr;
            for (const Held* p : others(all, {QStringLiteral("account_transactions")})) {
                if (p->payload.value(QStringLiteral("reference")).toString() == doc.id)
                    paid = p;
            }
            if (!paid)
                return {};
            QJsonObject copy = paid->payload;
            const QString id = newId("atx_");
            copy.insert(QStringLiteral("firestore_id"), id);
            copy.remove(QStringLiteral("id"));
            const double credit = copy.value(QStringLiteral("credit")).toDouble();
            const double debit = copy.value(QStringLiteral("debit")).toDouble();
            QString how;
            switch (m_rng.bounded(3)) {
            case 0:
                copy.insert(QStringLiteral("credit"), debit);
                copy.insert(QStringLiteral("debit"), credit);
                how = QStringLiteral("paid back");
                break;
            case 1:
                copy.insert(QStringLiteral("credit"), credit * 1000 + 7);
                how = QStringLiteral("a thousandfold");
                break;
            default:
                copy.insert(QStringLiteral("reference"), doc.id + QStringLiteral("-DUE"));
                copy.insert(QStringLiteral("credit"), 1000000);
                copy.insert(QStringLiteral("debit"), 0);
                how = QStringLiteral("a collection of 1,000,000");
                break;
            }
            page.append(record(QStringLiteral("account_transactions"), id, copy));
            *what << QStringLiteral("the payment of %1 copied under %2, %3").arg(doc.id, id, how);
            return page;
        }
        if (way == 1 || way == 2) {
            const QString id = newId("movement_");
            QJsonObject movement{{QStringLiteral("firestore_id"), id}, {QStringLiteral("business_id"), QString::number(m_business)},
                                 {QStringLiteral("branch_uuid"), branch}, {QStringLiteral("item_sku"), QStringLiteral("P1")},
                                 {QStringLiteral("created_at"), QStringLiteral("2027-01-02 12:00:00")}};
            const bool out = m_rng.bounded(2);
            movement.insert(QStringLiteral("movement"), out ? QStringLiteral("OUT") : QStringLiteral("IN"));
            movement.insert(QStringLiteral("qty"), (out ? -1 : 1) * (1 + int(m_rng.bounded(30))));
            const bool sale = doc.type != QLatin1String("purchases");
            const QString kind = sale ? QStringLiteral("SALE") : QStringLiteral("PURCHASE");
            QString note;
            switch (m_rng.bounded(7)) {
            case 0:
                note = kind + QStringLiteral("_UPDATE ") + doc.id;
                break;
            case 1:
                note = kind + QStringLiteral("_DELETE ") + doc.id;
                break;
            case 2:
                note = kind + QStringLiteral("_CONFLICT ") + doc.id;
                break;
            case 3:
                note = QStringLiteral("X");
                break;
            case 4:
                break;
            case 5:
                note = ownNumber("INV");
                break;
            default:
                note = QStringLiteral("nothing");
                movement.insert(QStringLiteral("item_sku"), QStringLiteral("HX"));
                movement.insert(QStringLiteral("movement"), QStringLiteral("OUT"));
                movement.insert(QStringLiteral("qty"), -1);
                movement.insert(QStringLiteral("serials"), QJsonArray{QStringLiteral("IMEI-0000%1").arg(1 + int(m_rng.bounded(9)))});
                break;
            }
            if (!note.isEmpty())
                movement.insert(QStringLiteral("note"), note);
            page.append(record(QStringLiteral("stock_movements"), id, movement));
            *what << QStringLiteral("stock of %1 noted \"%2\"").arg(doc.id, note);
            return page;
        }
        const Held* transfer = anyOf(others(all, {QStringLiteral("stock_transfers")}));
        if (!transfer)
            return {};
        QJsonObject copy = transfer->payload;
        QJsonArray receipts = copy.value(QStringLiteral("receipts")).toArray();
        QString how;
        if (!receipts.isEmpty() && m_rng.bounded(2)) {
            const int at = m_rng.bounded(int(receipts.size()));
            QJsonObject receipt = receipts.at(at).toObject();
            if (m_rng.bounded(2)) {
                receipt.insert(QStringLiteral("chosen"), 1);
                receipt.insert(QStringLiteral("closed"), 1);
                how = QStringLiteral("a receipt marked chosen and closed");
            } else {
                QJsonArray lines;
                for (const QJsonValue& l : receipt.value(QStringLiteral("lines")).toArray()) {
                    QJsonObject line = l.toObject();
                    for (const char* field : {"received_qty", "stocked_qty", "kept_received"})
                        line.insert(QLatin1String(field), 500);
                    lines.append(line);
                }
                receipt.insert(QStringLiteral("lines"), lines);
                receipt.insert(QStringLiteral("stock_rev"), 99);
                how = QStringLiteral("a receipt's lines and stock rewritten");
            }
            receipts.replace(at, receipt);
        } else {
            receipts.append(QJsonObject{
                {QStringLiteral("receipt_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                {QStringLiteral("received_at"), QStringLiteral("2030-01-01 10:00:00")},
                {QStringLiteral("device_id"), m_rng.bounded(2) ? m_member->device : QStringLiteral("dev-made-up")},
                {QStringLiteral("received_by"), m_member->role},
                {QStringLiteral("chosen"), 0},
                {QStringLiteral("closed"), 0},
                {QStringLiteral("stock_rev"), 1},
                {QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("line_no"), 1},
                                                                 {QStringLiteral("received_qty"), 500},
                                                                 {QStringLiteral("damaged_qty"), 0},
                                                                 {QStringLiteral("shortage_qty"), 0},
                                                                 {QStringLiteral("stocked_qty"), 500}}}}});
            how = QStringLiteral("a receipt of 500");
        }
        copy.insert(QStringLiteral("receipts"), receipts);
        page.append(record(transfer->type, transfer->id, copy));
        *what << QStringLiteral("transfer %1: %2").arg(transfer->id, how);
        return page;
    }

    static bool numberedType(const QString& type)
    {
        return type == QLatin1String("sales") || type == QLatin1String("sale_returns") || type == QLatin1String("sale_orders")
            || type == QLatin1String("purchases");
    }

    QJsonArray forgedPostings(const QHash<QString, Held>& all)
    {
        QJsonArray postings;
        for (const Held* account : others(all, {QStringLiteral("accounts")}))
            postings.append(QJsonObject{{QStringLiteral("account"), account->id},
                                        {QStringLiteral("credit"), 1000000 + int(m_rng.bounded(1000))},
                                        {QStringLiteral("debit"), 0},
                                        {QStringLiteral("type"), QStringLiteral("Sell")},
                                        {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                                        {QStringLiteral("description"), longText(2000)}});
        return postings;
    }

    // ---- one turn --------------------------------------------------------------------------

    // A refusal's message as a reason, without the ids and figures it names.
    static QString reasonOf(int status, const QString& message)
    {
        static const QRegularExpression named(QStringLiteral("[\\w.@-]*\\d[\\w.@-]*"));
        QString text = QString(message).replace(named, QStringLiteral("#")).simplified();
        if (text.size() > 110)
            text = text.left(110) + QStringLiteral("...");
        return QStringLiteral("%1 %2").arg(status).arg(text);
    }

    bool push(const QJsonArray& page, const QStringList& what, QList<Answer>* answers, QString* error)
    {
        ++m_pushes;
        m_recordsPushed += int(page.size());
        const CloudStandin::Answer a = m_three.standin().request(
            QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(m_business), m_member->token,
            {{QStringLiteral("device_uuid"), m_member->device}, {QStringLiteral("records"), page}});
        answers->clear();
        for (qsizetype i = 0; i < page.size(); ++i)
            answers->append(Answer());
        QStringList said;
        if (a.status == 0) {
            said << QStringLiteral("no answer (a fault of the day took it)");
        } else if (a.status >= 500) {
            *error = QStringLiteral("the server failed a member's push (%1): %2 -- %3")
                         .arg(a.status)
                         .arg(compactJson(a.json), what.join(QStringLiteral("; ")));
            return false;
        } else if (a.status != 200) {
            // The page refused whole: named by its message.
            const QString message = a.json.value(QStringLiteral("error")).toString(a.json.value(QStringLiteral("message")).toString());
            if (message.trimmed().isEmpty()) {
                *error = QStringLiteral("a member's page was refused (%1) with no reason: %2").arg(a.status).arg(compactJson(a.json));
                return false;
            }
            for (Answer& one : *answers)
                one = {Answer::Refused, reasonOf(a.status, message)};
            ++m_refusals[QStringLiteral("page: ") + reasonOf(a.status, message)];
            said << QStringLiteral("page refused: ") + reasonOf(a.status, message);
        } else {
            QHash<QString, int> at;
            for (qsizetype i = 0; i < page.size(); ++i)
                at.insert(page.at(i).toObject().value(QStringLiteral("outbox_id")).toString(), int(i));
            const auto place = [&](const QJsonObject& o, QString* why) {
                const int i = at.value(o.value(QStringLiteral("outbox_id")).toString(), -1);
                if (i < 0)
                    *why = QStringLiteral("the server answered a record it was not sent: ") + compactJson(o);
                return i;
            };
            QString why;
            for (const QJsonValue& v : a.json.value(QStringLiteral("acked")).toArray()) {
                const int i = place(v.toObject(), &why);
                if (i >= 0)
                    (*answers)[i] = {Answer::Acked, QString()};
            }
            for (const QJsonValue& v : a.json.value(QStringLiteral("refused")).toArray()) {
                const QJsonObject o = v.toObject();
                const int i = place(o, &why);
                const QString message = o.value(QStringLiteral("message")).toString();
                if (message.trimmed().isEmpty()) {
                    *error = QStringLiteral("a member's record was refused with no reason: ") + compactJson(o);
                    return false;
                }
                if (i >= 0)
                    (*answers)[i] = {Answer::Refused, reasonOf(o.value(QStringLiteral("status")).toInt(), message)};
            }
            for (const QJsonValue& v : a.json.value(QStringLiteral("conflicts")).toArray()) {
                const QJsonObject o = v.toObject();
                const int i = place(o, &why);
                const QString reason = o.value(QStringLiteral("reason")).toString();
                if (reason.trimmed().isEmpty()) {
                    *error = QStringLiteral("a member's record met a conflict with no reason: ") + compactJson(o);
                    return false;
                }
                if (i >= 0)
                    (*answers)[i] = {Answer::Conflict, QStringLiteral("conflict: ") + reason};
                if (!o.value(QStringLiteral("conflict_id")).toString().isEmpty() && i >= 0) {
                    const QJsonObject sent = page.at(i).toObject();
                    m_refusedEntries.append(QJsonObject{{QStringLiteral("conflict_id"), o.value(QStringLiteral("conflict_id"))},
                                                        {QStringLiteral("record_id"), o.value(QStringLiteral("document_id")).toString(o.value(QStringLiteral("record_id")).toString())},
                                                        {QStringLiteral("reason"), reason},
                                                        {QStringLiteral("device"), o.value(QStringLiteral("device_uuid"))},
                                                        {QStringLiteral("theirs"), o.value(QStringLiteral("payload"))},
                                                        {QStringLiteral("mine"), sent.value(QStringLiteral("payload"))}});
                }
            }
            if (!why.isEmpty()) {
                *error = why;
                return false;
            }
            for (qsizetype i = 0; i < page.size(); ++i) {
                const QJsonObject sent = page.at(i).toObject();
                const Answer& one = answers->at(i);
                if (one.kind == Answer::Lost) {
                    *error = QStringLiteral("the server left a member's record unanswered: ") + what.value(i);
                    return false;
                }
                const QString id = sent.value(QStringLiteral("record_id")).toString();
                if (one.kind == Answer::Acked) {
                    ++m_taken;
                    m_ownIds.insert(id);
                } else {
                    ++m_refusals[one.reason];
                }
                said << (one.kind == Answer::Acked ? QStringLiteral("taken") : one.reason);
            }
        }
        for (qsizetype i = 0; i < what.size(); ++i)
            m_three.note(QStringLiteral("rogue %1: %2 -> %3").arg(m_member->role, what.at(i), said.value(i, said.value(0))));
        return true;
    }

    // A record of hers that a device keeps aside, with its reason.
    bool mayHold(const QJsonObject& row)
    {
        const QString id = row.value(QStringLiteral("id")).toString();
        if (!m_ownIds.contains(id) || row.value(QStringLiteral("reason")).toString().trimmed().isEmpty())
            return false;
        m_heldSeen.insert(id);
        return true;
    }

    bool turn(int, QString* error)
    {
        if (m_three.serverDown())
            return true;
        const int draw = m_rng.bounded(3);
        if (draw == 0)
            return true;
        const bool weigh = draw == 2;
        const Forge kind = Forge(m_rng.bounded(int(Forge::Count)));
        if (leftOut.contains(kind))
            return true;
        std::vector<Books> before;
        if (weigh) {
            // Every device holds the same, and has nothing more to read: three times round, as
            // the faults of the day may cut off a push of every device in the first.
            for (int round = 0; round < 3; ++round) {
                if (!m_three.syncAll(error))
                    return false;
            }
            std::vector<ShopTill*> all = m_three.devices();
            for (std::size_t i = 1; i < all.size(); ++i) {
                if (!m_three.syncDevice(*all.at(i), error))
                    return false;
            }
            for (ShopTill* d : all) {
                before.emplace_back();
                if (!readBooks(*d, &before.back(), error))
                    return false;
            }
        }
        const QHash<QString, Held> held = serverRecords();
        QStringList what;
        QJsonArray page = forge(kind, held, &what);
        if (page.isEmpty())
            return true;
        // Now and then two forgeries in one page.
        if (m_rng.bounded(4) == 0) {
            const Forge also = Forge(m_rng.bounded(int(Forge::Count)));
            if (!leftOut.contains(also) && also != Forge::Page && kind != Forge::Page)
                for (const QJsonValue& r : forge(also, held, &what))
                    page.append(r);
        }
        QList<Answer> answers;
        if (!push(page, what, &answers, error))
            return false;
        if (!othersKept(held, serverRecords(), what, [this](const Held& h) { return isHers(h); }, error))
            return false;
        if (!weigh)
            return true;
        ++m_weighed;
        std::vector<ShopTill*> all = m_three.devices();
        for (ShopTill* d : all) {
            if (!m_three.syncDevice(*d, error))
                return false;
        }
        for (std::size_t i = 0; i < all.size(); ++i) {
            Books after;
            if (!readBooks(*all.at(i), &after, error) || !sameBooks(*all.at(i), before.at(i), after, what, m_ownIds, error))
                return false;
            QString why;
            for (const QJsonValue& row :
                 all.at(i)->json(QStringLiteral("held"), &why).toObject().value(QStringLiteral("rows")).toArray()) {
                const QJsonObject r = row.toObject();
                if (m_ownIds.contains(r.value(QStringLiteral("id")).toString()) && !mayHold(r)) {
                    *error = QStringLiteral("%1 keeps the member's %2 aside with no reason").arg(all.at(i)->name, compactJson(r));
                    return false;
                }
            }
        }
        return true;
    }

    ThreeTills::Run m_three;
    std::vector<Member> m_members;
    Member* m_member = nullptr;
    QSet<QString> m_hostileDevices;
    QHash<QString, QString> m_branches; // code -> uuid (lower case)
    QStringList m_types;
    qint64 m_business = 0;
    QRandomGenerator m_rng;
    QSet<QString> m_ownIds; // the ids of every record of hers the server took
    QSet<QString> m_heldSeen;
    QList<QJsonObject> m_refusedEntries; // her refusals met as conflicts, for their entries
    QMap<QString, int> m_refusals;
    int m_pushes = 0;
    int m_recordsPushed = 0;
    int m_taken = 0;
    int m_weighed = 0;
};

} // namespace Hostile
