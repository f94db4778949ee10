#include "standinmeetings.h"

#include "standinmovements.h"
#include "standinserver.h"

#include <QHash>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSqlQuery>

#include <utility>

namespace Standin::Meetings {
namespace {

constexpr double kQtyTolerance = 0.0001;

QString lineText(const QJsonObject& line, const char* key)
{
    return line.value(QLatin1String(key)).toVariant().toString().trimmed();
}

// A line's product as every device names it: its SKU, else its name.
QString productOf(const QJsonObject& line)
{
    const QString sku = lineText(line, "sku").toLower();
    return sku.isEmpty() ? QStringLiteral("name:") + lineText(line, "item_name").toLower() : sku;
}

// The serial units a line names, as one spelling (two spellings of one number are one unit).
QStringList unitsOf(const QJsonObject& line)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\n]"));
    QStringList units;
    for (const QString& part : lineText(line, "serial_no").split(separators, Qt::SkipEmptyParts)) {
        const QString unit = part.trimmed().toUpper();
        if (!unit.isEmpty() && !units.contains(unit))
            units << unit;
    }
    return units;
}

bool hasUnits(const QJsonObject& payload)
{
    for (const QJsonValue& v : payload.value(QStringLiteral("lines")).toArray()) {
        if (!unitsOf(v.toObject()).isEmpty())
            return true;
    }
    return false;
}


bool holdsLive(const QJsonObject& held)
{
    return !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
}

struct HeldReturn
{
    QString id;
    qint64 version = 0;
    QJsonObject payload;
    QString device;
    QJsonArray tookBack; // the lines whose goods it took back
    bool moved = true;   // a movement of it brought goods back on sale
};

// Whether the product of that SKU carries no stock (a service, a menu dish): its sale moves
// none and its return brings none back, so no movement names what a return of it took back.
bool carriesNoStock(Store& store, qint64 businessId, const QString& sku)
{
    if (sku.trimmed().isEmpty())
        return false;
    QSqlQuery q = store.run(QStringLiteral("SELECT json_extract(payload, '$.item_type') FROM sync_records WHERE "
                                           "business_id = ? AND record_type IN ('items','item','products','product') AND "
                                           "json_extract(payload, '$.sku') = ? AND deleted = 0 LIMIT 1"),
                            {businessId, sku.trimmed()});
    const QString type = q.isActive() && q.next() ? q.value(0).toString().trimmed().toLower() : QString();
    q.finish();
    return type == QLatin1String("service") || type == QLatin1String("menu");
}

// The live returns of a sale the server holds, oldest first (the partial index on the
// return's sale keeps this to the sale's own returns), but `leaving`. An empty `leaving`
// leaves none out: it binds as NULL, against which `<>` holds for no row, so the test is
// IS NOT.
QList<HeldReturn> returnsOf(Store& store, qint64 businessId, const QString& saleId, const QString& leaving)
{
    QList<HeldReturn> out;
    QSqlQuery q = store.run(
        QStringLiteral("SELECT record_id, version, payload, COALESCE(device_uuid,'') FROM sync_records "
                       "WHERE business_id = ? AND record_type = 'sale_returns' AND json_extract(payload, '$.sale_invoice') = ? "
                       "AND deleted = 0 AND record_id IS NOT ? ORDER BY version"),
        {businessId, saleId, leaving});
    while (q.isActive() && q.next()) {
        const QJsonObject payload = parseObject(q.value(2).toString());
        out.append({q.value(0).toString(), q.value(1).toLongLong(), payload, q.value(3).toString(),
                    payload.value(QStringLiteral("lines")).toArray()});
    }
    q.finish();
    // A return none of whose goods came back (no movement of it is here) took nothing back,
    // but for the goods it put aside and those that carry no stock: a medicine taken back
    // damaged (or into quarantine) goes into its batch's stock aside, which moves no stock on
    // sale, and a dish or a service comes back with no stock at all.
    QList<HeldReturn> kept;
    for (HeldReturn& r : out) {
        if (!Movements::carriesGoods(store, businessId, QStringLiteral("Sale Return %1 / %2").arg(r.id, saleId))) {
            QJsonArray aside;
            for (const QJsonValue& v : std::as_const(r.tookBack)) {
                const QString bucket = lineText(v.toObject(), "restocked_bucket").toLower();
                if (bucket == QLatin1String("damaged") || bucket == QLatin1String("quarantine")
                    || carriesNoStock(store, businessId, lineText(v.toObject(), "sku")))
                    aside.append(v);
            }
            if (aside.isEmpty())
                continue;
            r.tookBack = aside;
            r.moved = false;
        }
        kept.append(r);
    }
    return kept;
}

// The product of a returned line on its sale: a line of an earlier release names no SKU,
// and is the sale's line of the same name.
QString returnedProduct(const QJsonObject& line, const QJsonArray& saleLines)
{
    if (!lineText(line, "sku").isEmpty())
        return productOf(line);
    const QString name = lineText(line, "item_name").toLower();
    for (const QJsonValue& v : saleLines) {
        if (lineText(v.toObject(), "item_name").toLower() == name)
            return productOf(v.toObject());
    }
    return productOf(line);
}

// The size and colour a line of a product kept by them names ("<size>/<colour>"), empty for a
// line that names neither. The sales form names such a line by its product's SKU, so two sizes
// of one invoice share the SKU and differ here alone.
QString sizeOf(const QJsonObject& line)
{
    const QString size = lineText(line, "variant_size").toLower();
    const QString colour = lineText(line, "variant_color").toLower();
    return size.isEmpty() && colour.isEmpty() ? QString() : size + QLatin1Char('/') + colour;
}

// What the lines take of each product, unit and size ("<product>\n<unit>\n<size>", the unit
// empty for a quantity line, the size for a line that names none).
QHash<QString, double> quantities(const QJsonArray& lines, const QJsonArray& saleLines, bool returned)
{
    QHash<QString, double> out;
    for (const QJsonValue& v : lines) {
        const QJsonObject line = v.toObject();
        const double qty = line.value(QStringLiteral("qty")).toVariant().toDouble();
        if (!(qty > 0))
            continue;
        const QString product = returned ? returnedProduct(line, saleLines) : productOf(line);
        const QString size = QLatin1Char('\n') + sizeOf(line);
        const QStringList units = unitsOf(line);
        if (units.isEmpty()) {
            out[product + QLatin1Char('\n') + size] += qty;
            continue;
        }
        for (const QString& unit : units)
            out[product + QLatin1Char('\n') + unit + size] += 1.0;
    }
    return out;
}

// The key without its size: a product and unit whatever size.
QString sizeless(const QString& key)
{
    return key.left(key.lastIndexOf(QLatin1Char('\n')));
}

// Of `figures`, what the key names: its size alone where the key names one and `bySize` holds
// it (the sale sold that size so), else the product and unit over every size.
double heldFor(const QHash<QString, double>& figures, const QString& key, bool bySize)
{
    if (bySize)
        return figures.value(key);
    const QString product = sizeless(key);
    double sum = 0.0;
    for (auto it = figures.cbegin(); it != figures.cend(); ++it)
        if (sizeless(it.key()) == product)
            sum += it.value();
    return sum;
}

QJsonObject asHeld(const HeldReturn& r)
{
    return {{QStringLiteral("payload"), r.payload},
            {QStringLiteral("deleted"), false},
            {QStringLiteral("version"), r.version},
            {QStringLiteral("device_uuid"), r.device}};
}

bool writeUnits(Store& store, qint64 businessId, const QString& saleId, const QJsonObject& payload)
{
    for (const QJsonValue& v : payload.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = v.toObject();
        for (const QString& unit : unitsOf(line)) {
            if (!store.run(QStringLiteral("INSERT OR IGNORE INTO sync_serial_units (business_id, product, serial, sale_id) "
                                          "VALUES (?,?,?,?)"),
                           {businessId, productOf(line), unit, saleId})
                     .isActive())
                return false;
        }
    }
    return true;
}

} // namespace

QJsonObject heldRecord(Store& store, qint64 businessId, const QString& type, const QString& id)
{
    // Asked for every document a push writes: prepared once.
    QSqlQuery& q = store.runKept(
        QStringLiteral("SELECT payload, deleted, version, COALESCE(device_uuid,''), COALESCE(content_version, version)"
                       " FROM sync_records WHERE business_id = ? AND record_type = ? AND record_id = ?"),
        {businessId, type, id});
    if (!q.isActive() || !q.next()) {
        q.finish();
        return {};
    }
    QJsonObject held{{QStringLiteral("payload"), parseObject(q.value(0).toString())},
                     {QStringLiteral("deleted"), q.value(1).toBool()},
                     {QStringLiteral("version"), q.value(2).toLongLong()},
                     {QStringLiteral("device_uuid"), q.value(3).toString()},
                     {QStringLiteral("content_version"), q.value(4).toLongLong()}};
    q.finish();
    return held;
}

bool isSaleReturnType(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("sale_returns") || type == QLatin1String("sale_return");
}

bool prepare(Server& server, QString* error)
{
    Store& store = server.store();
    const bool fresh = !store.scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                                    "name='sync_serial_units'"))
                            .isValid();
    if (!store.ensureSchema(
            {QStringLiteral("CREATE TABLE IF NOT EXISTS sync_serial_units (business_id INTEGER NOT NULL, product TEXT NOT NULL,"
                            " serial TEXT NOT NULL, sale_id TEXT NOT NULL, PRIMARY KEY (business_id, product, serial, sale_id))"),
             QStringLiteral("CREATE INDEX IF NOT EXISTS sync_serial_units_sale ON sync_serial_units (business_id, sale_id)"),
             // A sale's returns, found without reading every return of the business.
             QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_return_sale ON sync_records "
                            "(business_id, json_extract(payload, '$.sale_invoice')) WHERE record_type = 'sale_returns'"),
             // A product by its SKU (a returned line names its product so).
             QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_product_sku ON sync_records "
                            "(business_id, json_extract(payload, '$.sku')) WHERE record_type IN ('items','item','products','product')"),
             // The links of a part paid into no account, by their place.
             QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_posting_link ON sync_records "
                            "(business_id, json_extract(payload, '$.link_of')) WHERE record_type = 'account_transactions'")},
            error))
        return false;
    if (!Movements::prepare(store, error))
        return false;
    if (!fresh)
        return true;
    // A data file of an earlier stand-in: the units its sales hold, once.
    QSqlQuery q = store.run(QStringLiteral("SELECT business_id, record_id, payload FROM sync_records "
                                           "WHERE record_type = 'sales' AND deleted = 0"));
    QList<std::pair<qint64, QString>> sales;
    QList<QJsonObject> payloads;
    while (q.isActive() && q.next()) {
        const QJsonObject payload = parseObject(q.value(2).toString());
        if (hasUnits(payload)) {
            sales.append({q.value(0).toLongLong(), q.value(1).toString()});
            payloads.append(payload);
        }
    }
    q.finish();
    for (qsizetype i = 0; i < sales.size(); ++i) {
        if (!writeUnits(store, sales.at(i).first, sales.at(i).second, payloads.at(i))) {
            *error = store.lastError();
            return false;
        }
    }
    return true;
}

Met weighReturn(Store& store, qint64 businessId, const QString& returnId, const QJsonObject& written)
{
    if (holdsLive(heldRecord(store, businessId, QStringLiteral("sale_returns"), returnId)))
        return {};
    const QString saleId = written.value(QStringLiteral("sale_invoice")).toVariant().toString().trimmed();
    const QJsonObject sale = saleId.isEmpty() ? QJsonObject() : heldRecord(store, businessId, QStringLiteral("sales"), saleId);
    if (!holdsLive(sale))
        return {};
    const QJsonArray saleLines = sale.value(QStringLiteral("payload")).toObject().value(QStringLiteral("lines")).toArray();
    const QHash<QString, double> sold = quantities(saleLines, {}, false);
    const QHash<QString, double> wanted = quantities(written.value(QStringLiteral("lines")).toArray(), saleLines, true);
    const QList<HeldReturn> earlier = returnsOf(store, businessId, saleId, returnId);
    QHash<QString, double> taken;
    QList<QHash<QString, double>> tookBack;
    for (const HeldReturn& r : earlier) {
        tookBack.append(quantities(r.tookBack, saleLines, true));
        for (auto it = tookBack.last().cbegin(); it != tookBack.last().cend(); ++it)
            taken[it.key()] += it.value();
    }
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        // A size is held and returned by itself, as every device holds it: two sizes of one
        // product on an invoice do not share what can come back. A line that names no size
        // (or a size the sale does not name so) is weighed over the product's every size.
        const bool bySize = !it.key().endsWith(QLatin1Char('\n')) && sold.contains(it.key());
        // Only what another return took back makes a meeting: a product the sale does not
        // name as this return does is left to the devices' own rule.
        const double held = heldFor(sold, it.key(), bySize);
        qsizetype lastTaker = -1;
        for (qsizetype i = 0; i < tookBack.size(); ++i)
            if (heldFor(tookBack.at(i), it.key(), bySize) > 0)
                lastTaker = i;
        if (held <= 0 || lastTaker < 0 || it.value() + heldFor(taken, it.key(), bySize) <= held + kQtyTolerance)
            continue;
        return {QStringLiteral("returned"), asHeld(earlier.at(lastTaker)), saleId};
    }
    return {};
}

Met weighSale(Store& store, qint64 businessId, const QString& saleId, const QJsonObject& written)
{
    if (!hasUnits(written) || holdsLive(heldRecord(store, businessId, QStringLiteral("sales"), saleId)))
        return {};
    for (const QJsonValue& v : written.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = v.toObject();
        const QString product = productOf(line);
        for (const QString& unit : unitsOf(line)) {
            QSqlQuery q = store.run(QStringLiteral("SELECT sale_id FROM sync_serial_units WHERE business_id = ? AND "
                                                   "product = ? AND serial = ? AND sale_id <> ? ORDER BY rowid"),
                                    {businessId, product, unit, saleId});
            QStringList others;
            while (q.isActive() && q.next())
                others << q.value(0).toString();
            q.finish();
            for (const QString& other : std::as_const(others)) {
                // A unit a return of that sale took back is in stock again.
                bool back = false;
                for (const HeldReturn& r : returnsOf(store, businessId, other, QString())) {
                    if (!r.moved)
                        continue;
                    for (const QJsonValue& rv : r.payload.value(QStringLiteral("lines")).toArray())
                        back = back || unitsOf(rv.toObject()).contains(unit);
                }
                // A sale no movement of which took stock out sold no unit.
                const QJsonObject held = heldRecord(store, businessId, QStringLiteral("sales"), other);
                if (!back && holdsLive(held) && Movements::carriesGoods(store, businessId, other))
                    return {QStringLiteral("serial"), held, saleId};
            }
        }
    }
    return {};
}

bool isPostingType(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("account_transactions") || type == QLatin1String("account_transaction");
}

bool mayNameSerials(const QString& json)
{
    static const QString key = QStringLiteral("\"serial_no\":\"");
    for (qsizetype at = json.indexOf(key); at >= 0; at = json.indexOf(key, at + key.size())) {
        const qsizetype value = at + key.size();
        if (value < json.size() && json.at(value) != QLatin1Char('"'))
            return true;
    }
    return false;
}

bool noteSaleWritten(Store& store, qint64 businessId, const QString& saleId, const QString& json, bool deleted,
                     const QJsonObject& before)
{
    const bool had = hasUnits(before.value(QStringLiteral("payload")).toObject());
    const QJsonObject payload = !deleted && mayNameSerials(json) ? parseObject(json) : QJsonObject();
    const bool has = hasUnits(payload);
    if (!had && !has)
        return true;
    if (!store.run(QStringLiteral("DELETE FROM sync_serial_units WHERE business_id = ? AND sale_id = ?"),
                   {businessId, saleId})
             .isActive())
        return false;
    return !has || writeUnits(store, businessId, saleId, payload);
}

} // namespace Standin::Meetings
