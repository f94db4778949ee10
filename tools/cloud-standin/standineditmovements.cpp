/*
 * Nets the stock that a document's movements make of one product against what its lines call for.
 * The lines of the copy give the expected quantity, then the server's live movements and the
 * page's new ones are summed under the same notes and product key. An empty answer lets the
 * movement through, and a Refuse carries both quantities in its text. Nothing is written to the
 * store.
 */
#include "standineditmovements.h"

#include "standinmovements.h"
#include "standinserver.h"
#include "standinstore.h"

#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>

#include <cmath>

namespace Standin::EditMovements {

namespace {

// Quantities are summed as doubles, so 0.1 + 0.2 must still equal 0.3 here.
constexpr double kEditQtyEpsilon = 1e-6;

QString editText(const QJsonObject& record, const char* field)
{
    // A code sent as a JSON number reads as empty, so a numeric variant_sku falls back to the
    // product's code.
    const QJsonValue v = record.value(QLatin1String(field));
    return v.isString() ? v.toString().trimmed() : QString();
}

// What a movement or a line moves stock of: its size and colour where it names one, else its
// product.
QString stockKeyOf(const QJsonObject& record, const char* product)
{
    const QString variant = editText(record, "variant_sku");
    // Upper case on both sides lets "ab-1" on a line meet "AB-1" on a movement.
    return (variant.isEmpty() ? editText(record, product) : variant).toUpper();
}

// The notes a document's own movements carry: as it is made, changed, deleted and met.
QStringList documentNotes(const QString& type, const QString& number)
{
    const QString kind = type == QLatin1String("purchases") ? QStringLiteral("PURCHASE") : QStringLiteral("SALE");
    return {number, kind + QStringLiteral("_UPDATE ") + number, kind + QStringLiteral("_DELETE ") + number,
            kind + QStringLiteral("_CONFLICT ") + number};
}

} // namespace

DocumentWork::Answer weigh(Store& store, qint64 businessId, const RecordRights::RecordWrite& write,
                           const DocumentWork::Page& page, const QString& type, const QString& number,
                           const QJsonObject& copy)
{
    const QString key = stockKeyOf(write.written, "item_sku");
    const bool sale = type != QLatin1String("purchases");
    double lines = 0.0;
    for (const QJsonValue& v : copy.value(QStringLiteral("lines")).toArray()) {
        const QJsonObject line = v.toObject();
        // A product on several lines counts whole: 2 and 3 make 5.
        if (stockKeyOf(line, "sku") == key)
            lines += line.value(QStringLiteral("qty")).toVariant().toDouble();
    }
    // Signed as stock moves. A sale cut from 5 to 3 expects -3: the held -5 and the page's +2
    // reach it.
    const double expected = sale ? -lines : lines;
    const QStringList notes = documentNotes(type, number);
    double moved = 0.0;
    QSet<QString> held;
    for (const QString& note : notes) {
        QSqlQuery& q = store.runKept(QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? "
                                                    "AND json_extract(payload, '$.note') = ? "
                                                    "AND record_type IN ('stock_movements','stock_movement') AND deleted = 0"),
                                     {businessId, note});
        while (q.isActive() && q.next()) {
            const QJsonObject movement = parseObject(q.value(1).toString());
            if (stockKeyOf(movement, "item_sku") != key)
                continue;
            // Remembered so that a page sending a held movement again does not count it twice.
            held.insert(q.value(0).toString());
            moved += RecordRights::movementSignedQty(movement);
        }
        // The same kept statement is run again for the next note, so its result is released first.
        q.finish();
    }
    for (const QJsonValue& v : page.records()) {
        const QJsonObject rec = v.toObject();
        const QJsonObject movement = rec.value(QStringLiteral("payload")).toObject();
        // `write` itself gives only the key; its quantity counts through the page or the store,
        // never on its own.
        if (!Movements::isMovementType(rec.value(QStringLiteral("record_type")).toString())
            || rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete")
            || held.contains(rec.value(QStringLiteral("record_id")).toString())
            || !notes.contains(editText(movement, "note")) || stockKeyOf(movement, "item_sku") != key)
            continue;
        moved += RecordRights::movementSignedQty(movement);
    }
    // A sum that is infinite or not a number is refused too.
    if (std::isfinite(moved) && std::fabs(moved - expected) <= kEditQtyEpsilon)
        return {};
    // All five texts go in through one arg() call, so a "%1" inside a document number is not
    // filled in again.
    return {DocumentWork::Verdict::Refuse,
            QStringLiteral("The stock movements of %1 move %2 of %3 with this one, where its lines %4 %5.")
                .arg(number.simplified().left(80), QString::number(moved, 'f', 3), key.left(80),
                     sale ? QStringLiteral("take out") : QStringLiteral("bring in"), QString::number(std::fabs(lines), 'f', 3)),
            QString()};
}

} // namespace Standin::EditMovements
