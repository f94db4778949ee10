// Pharmacy replication (records keyed by business, kind and key, each write stamped with the
// business's next pharmacy version) and the shared medicine catalogue.

#include "standinpaging.h"
#include "standinrights.h"
#include "standinserver.h"

#include "core/money.h"

#include <QJsonArray>
#include <QSqlQuery>

#include <cmath>

namespace Standin {
namespace {

// Push draws its versions from the counter of this name, and pull and the pharmacy.records command
// read the current value of the same one, so the name must be built here and nowhere else.
// Business 7 gets "pharmacy:7". Each business counts on its own, so versions of two businesses
// cannot be compared.
QString pharmacyVersionCounter(qint64 businessId)
{
    return QStringLiteral("pharmacy:%1").arg(businessId);
}

// The order matters in several places. The SELECTs are built by joining this list, catalogJson
// reads their columns by position, addCatalogEntry binds values in this order to a column list
// written out by hand, and the rows of kSampleCatalog follow it too. A new field therefore has to
// go into that INSERT with one more placeholder, into the table and into each sample row.
const QStringList kCatalogFields{QStringLiteral("cid"), QStringLiteral("brand_name"),
                                 QStringLiteral("generic_name"), QStringLiteral("strength"),
                                 QStringLiteral("dosage_form"), QStringLiteral("manufacturer"),
                                 QStringLiteral("category"), QStringLiteral("use_for"),
                                 QStringLiteral("ref_price")};

// A small sample so that catalogue search and import work on a fresh machine.
const QList<QStringList> kSampleCatalog{
    {"SC-0001", "Sample Paracetamol", "Paracetamol", "500 mg", "Tablet", "Sample Labs", "Analgesic", "Fever, pain", "1.20"},
    {"SC-0002", "Sample Paracetamol Syrup", "Paracetamol", "120 mg/5 ml", "Syrup", "Sample Labs", "Analgesic", "Fever, pain", "35.00"},
    {"SC-0003", "Sample Amoxicillin", "Amoxicillin", "500 mg", "Capsule", "Sample Pharma", "Antibiotic", "Bacterial infection", "6.00"},
    {"SC-0004", "Sample Omeprazole", "Omeprazole", "20 mg", "Capsule", "Sample Pharma", "Antacid", "Acidity, ulcer", "5.00"},
    {"SC-0005", "Sample Cetirizine", "Cetirizine", "10 mg", "Tablet", "Sample Labs", "Antihistamine", "Allergy", "3.00"},
    {"SC-0006", "Sample Metformin", "Metformin", "500 mg", "Tablet", "Sample Pharma", "Antidiabetic", "Diabetes", "4.00"},
    {"SC-0007", "Sample ORS", "Oral rehydration salts", "10.25 g", "Powder", "Sample Labs", "Electrolyte", "Dehydration, diarrhoea", "6.00"},
    {"SC-0008", "Sample Salbutamol", "Salbutamol", "100 mcg", "Inhaler", "Sample Pharma", "Bronchodilator", "Asthma", "250.00"},
};

// The query must already stand on a row, and its SELECT must list kCatalogFields from column 0 on.
QJsonObject catalogJson(const QSqlQuery& q)
{
    QJsonObject entry;
    for (int i = 0; i < kCatalogFields.size(); ++i) {
        // The price is the one field sent as a JSON number; the rest go out as text.
        if (kCatalogFields.at(i) == QLatin1String("ref_price"))
            entry.insert(kCatalogFields.at(i), q.value(i).toDouble());
        else
            entry.insert(kCatalogFields.at(i), q.value(i).toString());
    }
    return entry;
}

// Builds the "contains this text" pattern for a LIKE that declares the backslash as its ESCAPE
// character, as those in searchPage do. Without the escaping, a % or _ typed by the user would act
// as a wildcard. For example, 50% becomes %50\%%, which finds only names with a real "50%" in
// them. An empty text gives %%, which fits any text.
QString likePattern(const QString& text)
{
    QString escaped = text;
    // The backslash has to be doubled first. Done last, it would also double the backslashes put
    // before % and _, and these would be wildcards again.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

// The cid is the primary key, so an entry with a known cid replaces the old row as a whole: a
// field missing from the new entry is not carried over from the old one. The sample catalogue, the
// add command and the armed changes all store through here.
bool addCatalogEntry(Store& store, const QJsonObject& entry)
{
    // Going through QVariant accepts a number or a numeric text for either kind of field. The
    // sample rows rely on this, as their price is text: "1.20" is stored as 1.2.
    QVariantList values;
    for (const QString& field : kCatalogFields)
        values.append(field == QLatin1String("ref_price") ? QVariant(entry.value(field).toVariant().toDouble())
                                                           : QVariant(entry.value(field).toVariant().toString()));
    return store.run(QStringLiteral("INSERT OR REPLACE INTO pharmacy_catalog (cid, brand_name, generic_name,"
                                    " strength, dosage_form, manufacturer, category, use_for, ref_price)"
                                    " VALUES (?,?,?,?,?,?,?,?,?)"),
                     values).isActive();
}

// A movement's figures must be quantities and prices a shop can have: every device pulls
// what is kept here and would post it to its stock.
QString figuresProblem(const QJsonObject& record)
{
    // Other record types have no figures checked. The type is trimmed here just as it is when
    // stored, so a movement sent with spaces around its type is still checked. An empty result
    // means there is no problem.
    if (record.value(QStringLiteral("record_type")).toString().trimmed() != QLatin1String("medicine_batch_movement"))
        return {};
    const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
    // Unlike the prices below, the quantity is required: a missing value, a null or a number
    // written as text fails isDouble.
    const QJsonValue qty = payload.value(QStringLiteral("qty_delta"));
    if (!qty.isDouble() || !Money::plausibleQuantity(qty.toDouble()))
        return QStringLiteral("qty_delta must be a number between -%1 and %1.").arg(Money::kMaxQuantity, 0, 'g', 10);
    // Both prices may be absent or null. If present they must be JSON numbers from 0 to 1e12, so 0
    // passes while -1 and the text "12.5" are refused.
    for (const char* key : {"unit_cost", "unit_price"}) {
        const QJsonValue v = payload.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull()
            && (!v.isDouble() || !std::isfinite(v.toDouble()) || v.toDouble() < 0 || v.toDouble() > 1e12))
            return QStringLiteral("%1 must be a price of 0 or more.").arg(QLatin1String(key));
    }
    return {};
}

// Works in two passes. The first checks the whole batch and writes nothing, so a refusal of record
// 5 leaves records 1 to 4 unstored too. The second writes the batch inside one transaction. Keep
// new checks in the first pass.
Reply pushPharmacy(Server& server, Request& r)
{
    if (!r.json.value(QStringLiteral("records")).isArray())
        return Reply::error(422, QStringLiteral("records must be an array."));
    const QJsonArray records = r.json.value(QStringLiteral("records")).toArray();
    // A stock receipt, a sale's movement or a medicine's details change the shop's stock:
    // each needs the right the program asks for that work.
    const Rights rights = Rights::forApiMember(server.store(), r.businessId, r.role);
    // Messages count records from 1, hence the i + 1 in each of them.
    for (int i = 0; i < records.size(); ++i) {
        const QJsonObject rec = records.at(i).toObject();
        if (rec.value(QStringLiteral("record_type")).toString().trimmed().isEmpty()
            || rec.value(QStringLiteral("record_key")).toString().isEmpty())
            return Reply::error(422, QStringLiteral("Record %1: record_type and record_key are required.").arg(i + 1));
        // Size is checked ahead of the figures and the rights, so a record that is both too large
        // and not allowed is answered with 413, not 403.
        if (recordTooLarge(rec.value(QStringLiteral("payload"))))
            return Reply::error(413, QStringLiteral("Record %1 is larger than %2 bytes.").arg(i + 1).arg(kMaxRecordBytes));
        // An empty text means the figures are fine; otherwise it becomes the tail of the message.
        if (const QString problem = figuresProblem(rec); !problem.isEmpty())
            return Reply::error(422, QStringLiteral("Record %1: %2").arg(i + 1).arg(problem));
        const QString right = rights.pharmacyRefusal(rec.value(QStringLiteral("record_type")).toString(),
                                                     rec.value(QStringLiteral("payload")).toObject());
        // The answer is empty when the role may make the change, and otherwise names the right
        // that is needed, which the message passes on.
        if (!right.isEmpty())
            return Reply::error(403, QStringLiteral("Record %1: your role does not allow this change (%2 is needed).")
                                         .arg(i + 1)
                                         .arg(right));
    }
    Store& store = server.store();
    StoreTransaction tx(store);
    for (const QJsonValue& value : records) {
        const QJsonObject rec = value.toObject();
        // Each record takes a version of its own, even when a key occurs twice in one push. If
        // three records get versions 11, 12 and 13 and the first and third share a key, that row
        // ends up with the third payload and version 13, and no row carries 11. Readers must
        // therefore accept gaps.
        const qint64 version = store.nextValue(pharmacyVersionCounter(r.businessId));
        // The ON CONFLICT columns have to match the table's primary key. An update also takes the
        // new version, which moves the record behind every cursor handed out before, so devices
        // that have already read it get the change. The row keeps only its last writer's
        // device_uuid, and pull uses that to decide who is not sent the record.
        if (!store.run(QStringLiteral("INSERT INTO pharmacy_records (business_id, record_type, record_key,"
                                      " payload, device_uuid, version, updated_at) VALUES (?,?,?,?,?,?,?)"
                                      " ON CONFLICT(business_id, record_type, record_key) DO UPDATE SET"
                                      " payload = excluded.payload, device_uuid = excluded.device_uuid,"
                                      " version = excluded.version, updated_at = excluded.updated_at"),
                       {r.businessId, rec.value(QStringLiteral("record_type")).toString().trimmed(),
                        rec.value(QStringLiteral("record_key")).toString(),
                        compactJson(rec.value(QStringLiteral("payload")).toObject()),
                        r.text(QStringLiteral("device_uuid")), version, utcNow()}).isActive())
            return Reply::error(500, store.lastError());
    }
    // The reply is built only after the commit, so a client that sees success can count on the
    // whole batch being stored.
    if (!tx.commit())
        return Reply::error(500, store.lastError());
    // Stock conflicts are the business of a later replication engine; a test arms them here.
    QJsonArray conflicts;
    // Takes armed rules until none is left for this request, so one push can report several
    // conflicts. They do not undo anything: the records are already committed at this point.
    for (;;) {
        const QJsonObject rule = server.faults().take({QStringLiteral("stock_conflict")}, r.method, r.rawPath);
        if (rule.isEmpty())
            break;
        conflicts.append(rule.value(QStringLiteral("conflict")).toObject());
    }
    return Reply::json({{QStringLiteral("conflicts"), conflicts}});
}

// Gives a device the records of its business that are newer than its cursor, oldest version first.
// The table holds one row per record, so a record changed five times since the last pull comes
// once, with its latest payload. One that changes between two pages comes again on a later page
// under its new version.
Reply pullPharmacy(Server& server, Request& r)
{
    FeedQuery feed;
    Reply refusal;
    // On failure the helper has filled refusal with the answer to send, and feed must not be used.
    if (!readFeedQuery(r, &feed, &refusal))
        return refusal;
    // The pharmacy feed has no include_own switch: a device never gets its own records back.
    Page page;
    // The three values bound here fill the business, cursor and device placeholders; the one for
    // LIMIT is left to readPage. The test for NULL is needed because comparing NULL with <> is
    // never true in SQL, so records without a device would be dropped for everyone.
    if (!readPage(server.store(),
                  QStringLiteral("SELECT record_type, record_key, payload, version, device_uuid, updated_at"
                                 " FROM pharmacy_records WHERE business_id = ? AND version > ?"
                                 " AND (device_uuid IS NULL OR device_uuid <> ?) ORDER BY version LIMIT ?"),
                  {r.businessId, feed.cursor, feed.device}, feed.cursor, feed.limit,
                  server.store().currentValue(pharmacyVersionCounter(r.businessId)), 3,
                  [](const QSqlQuery& q) {
                      // Columns are read by position, so this must be kept in step with the SELECT
                      // above.
                      return QJsonObject{{QStringLiteral("record_type"), q.value(0).toString()},
                                         {QStringLiteral("record_key"), q.value(1).toString()},
                                         {QStringLiteral("payload"), parseObject(q.value(2).toString())},
                                         {QStringLiteral("version"), q.value(3).toLongLong()},
                                         {QStringLiteral("device_uuid"), q.value(4).toString()},
                                         {QStringLiteral("updated_at"), q.value(5).toString()}};
                  },
                  &page))
        return Reply::error(500, server.store().lastError());
    return Reply::json({{QStringLiteral("records"), page.records},
                        {QStringLiteral("next_cursor"), page.nextCursor},
                        {QStringLiteral("has_more"), page.hasMore}});
}

// A change of the catalogue armed to happen right after a number of searches, so a client
// paging through it sees the total move between two pages.
struct PendingCatalogChange
{
    // Counted down once per search; the change is carried out when it reaches 0. Arming sets it to
    // at least 1.
    int searchesLeft = 0;
    // Catalogue entries in the form addCatalogEntry takes.
    QJsonArray add;
    // The cids to delete. Deleting comes after adding, so a cid in both lists ends up absent.
    QStringList remove;
};

// One list for the whole process, created at the first call. The control commands fill and empty
// it, and search works it off.
QList<PendingCatalogChange>& pendingCatalogChanges()
{
    static QList<PendingCatalogChange> changes;
    return changes;
}

// Must run once per search, after its reply has been built, or the countdown no longer matches the
// count the test asked for.
void applyDueCatalogChanges(Store& store)
{
    QList<PendingCatalogChange>& changes = pendingCatalogChanges();
    // Walks backwards so that removeAt shifts only entries already visited. Changes that fall due
    // at the same search are therefore carried out with the last armed first.
    for (qsizetype i = changes.size() - 1; i >= 0; --i) {
        // Every waiting change counts down, not just the first. One armed with 2 goes to 1 after
        // the first search and stays; the second search brings it to 0 and it is carried out.
        if (--changes[i].searchesLeft > 0)
            continue;
        for (const QJsonValue& item : std::as_const(changes[i].add))
            addCatalogEntry(store, item.toObject());
        for (const QString& cid : std::as_const(changes[i].remove))
            store.run(QStringLiteral("DELETE FROM pharmacy_catalog WHERE cid = ?"), {cid});
        changes.removeAt(i);
    }
}

Reply searchPage(Server& server, Request& r);

// The page is read before the due changes are made, so the search that triggers a change still
// shows the old catalogue and total. A search refused for a bad offset or limit counts as well.
Reply search(Server& server, Request& r)
{
    const Reply reply = searchPage(server, r);
    applyDueCatalogChanges(server.store());
    return reply;
}

Reply searchPage(Server& server, Request& r)
{
    const auto value = [&r](const char* key) {
        return r.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded).trimmed();
    };
    bool offsetOk = false;
    bool limitOk = false;
    // The defaults apply when the parameter is left out. The flags tell a value that cannot be
    // used from a real 0, which is a valid offset.
    const qint64 offset = queryInt(r, QStringLiteral("offset"), 0, &offsetOk);
    const qint64 limit = queryInt(r, QStringLiteral("limit"), 50, &limitOk);
    if (!offsetOk || offset < 0 || !limitOk || limit < 1 || limit > 200)
        return Reply::error(422, QStringLiteral("offset must be 0 or more and limit between 1 and 200."));
    // The text q must occur in the brand or the generic name. Category has to match in full,
    // ignoring case, while use_for may match in part. These last two take two placeholders each:
    // one for the '' test that turns the filter off and one for the comparison itself.
    const QString where = QStringLiteral(
        " FROM pharmacy_catalog WHERE (brand_name LIKE ? ESCAPE '\\' OR generic_name LIKE ? ESCAPE '\\')"
        " AND (? = '' OR lower(category) = lower(?)) AND (? = '' OR use_for LIKE ? ESCAPE '\\')");
    const QString text = likePattern(value("q"));
    // Six values for the six placeholders above, in their order. Both statements below share the
    // list, so the total and the page always use the same filter.
    const QVariantList filters{text, text, value("category"), value("category"), value("use_for"),
                               likePattern(value("use_for"))};
    // Counts all matches regardless of offset and limit, so the client knows how many pages to ask
    // for.
    const int total = server.store().scalar(QStringLiteral("SELECT COUNT(*)") + where, filters).toInt();
    // Brand names can repeat, so the unique cid settles their order; without it, rows with equal
    // names could appear on two pages or on none. Limit is bound before offset, as in the SQL.
    // Offset 50 with limit 50 gives the 51st to the 100th match.
    QSqlQuery q = server.store().run(
        QStringLiteral("SELECT %1").arg(kCatalogFields.join(QLatin1String(", "))) + where
            + QStringLiteral(" ORDER BY brand_name, cid LIMIT ? OFFSET ?"),
        filters + QVariantList{limit, offset});
    QJsonArray items;
    while (q.isActive() && q.next())
        items.append(catalogJson(q));
    return Reply::json({{QStringLiteral("items"), items}, {QStringLiteral("total"), total}});
}

// Entries come back in the order of the ids asked for. An unknown id is left out without an error,
// so a client must match by cid and not by position. An id given twice is returned twice. These
// lookups do not count as searches for the armed changes.
Reply getEntries(Server& server, Request& r)
{
    // Empty parts are dropped, so "a,,b" asks for two entries and an empty list gives an empty
    // answer.
    const QStringList ids = r.query.queryItemValue(QStringLiteral("ids"), QUrl::FullyDecoded)
                                .split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (ids.size() > 200)
        return Reply::error(422, QStringLiteral("At most 200 ids per request."));
    QJsonArray items;
    for (const QString& id : ids) {
        QSqlQuery q = server.store().run(
            QStringLiteral("SELECT %1 FROM pharmacy_catalog WHERE cid = ?").arg(kCatalogFields.join(QLatin1String(", "))),
            {id.trimmed()});
        if (q.isActive() && q.next())
            items.append(catalogJson(q));
    }
    return Reply::json({{QStringLiteral("items"), items}});
}

Reply meta(Server& server, Request&)
{
    // A column name cannot be bound as a value, so it is put into the text, in all three places by
    // the one arg(). Empty and NULL values are both left out, since NULL <> '' is not true either.
    const auto distinct = [&server](const char* column) {
        QJsonArray values;
        // The column name is one of two literals below, never from the request.
        QSqlQuery q = server.store().run(
            QStringLiteral("SELECT DISTINCT %1 FROM pharmacy_catalog WHERE %1 <> '' ORDER BY %1")
                .arg(QLatin1String(column)));
        while (q.isActive() && q.next())
            values.append(q.value(0).toString());
        return values;
    };
    return Reply::json({{QStringLiteral("total"),
                         server.store().scalar(QStringLiteral("SELECT COUNT(*) FROM pharmacy_catalog")).toInt()},
                        {QStringLiteral("categories"), distinct("category")},
                        {QStringLiteral("use_for"), distinct("use_for")}});
}

// The schema comes first, because the count, the samples and the routes all need the tables.
void registerPharmacyRoutes(Server& server)
{
    QString error;
    if (!server.store().ensureSchema({
            QStringLiteral("CREATE TABLE IF NOT EXISTS pharmacy_records (business_id INTEGER NOT NULL,"
                           " record_type TEXT NOT NULL, record_key TEXT NOT NULL, payload TEXT,"
                           " device_uuid TEXT, version INTEGER NOT NULL, updated_at TEXT,"
                           " PRIMARY KEY (business_id, record_type, record_key))"),
            // Each pull page reads after the cursor in version order.
            QStringLiteral("CREATE INDEX IF NOT EXISTS pharmacy_records_version ON pharmacy_records (business_id,"
                           " version)"),
            QStringLiteral("CREATE TABLE IF NOT EXISTS pharmacy_catalog (cid TEXT PRIMARY KEY,"
                           " brand_name TEXT, generic_name TEXT, strength TEXT, dosage_form TEXT,"
                           " manufacturer TEXT, category TEXT, use_for TEXT, ref_price REAL)"),
        }, &error)) {
        // Ends the registration here, so neither commands nor routes exist without their tables.
        server.fail(error);
        return;
    }
    Store& store = server.store();
    // Samples go only into an empty catalogue, so entries from an earlier run are not overwritten.
    // A catalogue emptied by the clear command is filled again when this next runs on the same
    // store.
    if (store.scalar(QStringLiteral("SELECT COUNT(*) FROM pharmacy_catalog")).toInt() == 0) {
        for (const QStringList& row : kSampleCatalog) {
            QJsonObject entry;
            for (int i = 0; i < kCatalogFields.size(); ++i)
                entry.insert(kCatalogFields.at(i), row.at(i));
            addCatalogEntry(store, entry);
        }
    }

    // The handlers keep this plain pointer, so the Server must stay at its address for as long as
    // they can be called.
    Server* s = &server;
    // {"cmd":"pharmacy.catalog.add","items":[{...}, ...]}
    server.addControl(QStringLiteral("pharmacy.catalog.add"), [s](const QJsonObject& c) {
        const QJsonArray items = c.value(QStringLiteral("items")).toArray();
        for (const QJsonValue& item : items)
            addCatalogEntry(s->store(), item.toObject());
        // Counts the items sent, including those that replaced an existing cid.
        return QJsonObject{{QStringLiteral("added"), items.size()}};
    });

    // {"cmd":"pharmacy.catalog.clear"}: an empty catalogue, for tests that count it.
    server.addControl(QStringLiteral("pharmacy.catalog.clear"), [s](const QJsonObject&) {
        s->store().run(QStringLiteral("DELETE FROM pharmacy_catalog"));
        // Armed changes go too; otherwise one left from an earlier test could put entries into the
        // emptied catalogue. Pharmacy records are not touched.
        pendingCatalogChanges().clear();
        return QJsonObject{{QStringLiteral("cleared"), true}};
    });

    // {"cmd":"pharmacy.catalog.change","after_searches":N,"add":[{...}],"remove":["cid",...]}:
    // the catalogue changes once the Nth search from now has been answered.
    server.addControl(QStringLiteral("pharmacy.catalog.change"), [](const QJsonObject& c) {
        PendingCatalogChange change;
        // A change cannot happen before a search, so 0 or a negative number is treated as 1, as is
        // a missing one.
        change.searchesLeft = qMax(1, c.value(QStringLiteral("after_searches")).toInt(1));
        change.add = c.value(QStringLiteral("add")).toArray();
        for (const QJsonValue& cid : c.value(QStringLiteral("remove")).toArray())
            change.remove << cid.toString();
        // Several changes can be armed side by side, each with its own countdown.
        pendingCatalogChanges().append(change);
        return QJsonObject{{QStringLiteral("armed"), true}};
    });

    // {"cmd":"pharmacy.records","business_id":N}: what the server holds for the business,
    // in cursor order, and the business's current cursor.
    server.addControl(QStringLiteral("pharmacy.records"), [s](const QJsonObject& c) {
        // Accepts the id as a number or as numeric text.
        const qint64 business = c.value(QStringLiteral("business_id")).toVariant().toLongLong();
        QJsonArray records;
        // Unlike pull, this lists the records of every device and has no paging, and it leaves the
        // payload out.
        QSqlQuery q = s->store().run(QStringLiteral("SELECT record_type, record_key, version, device_uuid FROM"
                                                    " pharmacy_records WHERE business_id = ? ORDER BY version"),
                                     {business});
        while (q.isActive() && q.next()) {
            records.append(QJsonObject{{QStringLiteral("record_type"), q.value(0).toString()},
                                       {QStringLiteral("record_key"), q.value(1).toString()},
                                       {QStringLiteral("version"), q.value(2).toLongLong()},
                                       {QStringLiteral("device_uuid"), q.value(3).toString()}});
        }
        return QJsonObject{{QStringLiteral("records"), records},
                           {QStringLiteral("cursor"), s->store().currentValue(pharmacyVersionCounter(business))}};
    });

    // All the routes below ask for member access to the business in the path. Push alone checks
    // the rights of the role on top of that.
    const QString base = QStringLiteral("/v1/businesses/{business}/pharmacy");
    server.addRoute(QStringLiteral("POST"), base + QStringLiteral("/push"), Access::Member,
                    [s](Request& r) { return pushPharmacy(*s, r); });
    server.addRoute(QStringLiteral("GET"), base + QStringLiteral("/pull"), Access::Member,
                    [s](Request& r) { return pullPharmacy(*s, r); });
    server.addRoute(QStringLiteral("GET"), base + QStringLiteral("/catalog/search"), Access::Member,
                    [s](Request& r) { return search(*s, r); });
    server.addRoute(QStringLiteral("GET"), base + QStringLiteral("/catalog/get"), Access::Member,
                    [s](Request& r) { return getEntries(*s, r); });
    server.addRoute(QStringLiteral("GET"), base + QStringLiteral("/catalog/meta"), Access::Member,
                    [s](Request& r) { return meta(*s, r); });
}

} // namespace
} // namespace Standin

ORVANE_STANDIN_MODULE(pharmacy, Standin::registerPharmacyRoutes);
