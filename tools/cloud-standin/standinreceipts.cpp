/*
 * Tests the new receipts in a member's write of a branch transfer and gives a reason for refusal,
 * or an empty text. `refusal` first walks the written receipts, checks each line against the
 * transfer's line and adds up, by product, the units they hold in stock. Only if a new receipt
 * other than an "earlier" one was among them does it go on to the device, the branch and the stock
 * movements. Those movements come from the store, through `heldStocked`, and from the page being
 * written, and each is to count once.
 */
#include "standinreceipts.h"

#include "standinmeetings.h"
#include "standinmovements.h"
#include "standinserver.h"
#include "standinstore.h"

#include "core/transferreceipts.h"

#include <QHash>
#include <QSqlQuery>

#include <array>
#include <cmath>

namespace Standin::Receipts {

namespace {

// Takes up the rounding of doubles: 0.1 and 0.2 add up to slightly more than 0.3, and must still
// pass on a line that sent 0.3.
constexpr double kReceiptSlack = 1e-6;

// An id sent as the number 12 and one sent as "12" read the same. A value that is neither text nor
// number gives an empty text.
QString receiptText(const QJsonObject& o, const char* field)
{
    const QJsonValue v = o.value(QLatin1String(field));
    return v.isString() ? v.toString().trimmed() : v.isDouble() ? v.toVariant().toString() : QString();
}

// A quantity sent as text is converted, and a missing one is 0. The text "inf" converts as well,
// which is why `refusal` tests for finite values.
double receiptQty(const QJsonObject& o, const char* field)
{
    return o.value(QLatin1String(field)).toVariant().toDouble();
}

// Asks for the device in the business and for its link to this very member; a device linked only
// to another member doesn't count.
bool registeredDevice(Store& store, qint64 businessId, qint64 userId, const QString& device)
{
    if (device.trimmed().isEmpty())
        return false;
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM devices d JOIN device_users u ON u.business_id = d.business_id "
                                                "AND u.device_uuid = d.device_uuid WHERE d.business_id = ? AND "
                                                "d.device_uuid = ? AND u.user_id = ? LIMIT 1"),
                                 {businessId, device, userId});
    const bool found = q.isActive() && q.next();
    q.finish();
    return found;
}

// What this device's movements under the transfer the server holds bring of the product into
// the branch.
double heldStocked(Store& store, qint64 businessId, const QString& device, const QString& note, const QString& branch,
                   const QString& sku)
{
    // The quantities are signed, so movements of +10 and -3 leave 7. `branch` must come in lower
    // case, as only the record's side is lowered here, while `sku` matches in any case.
    double sum = 0.0;
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT payload FROM sync_records WHERE business_id = ? AND "
                                                "json_extract(payload, '$.note') = ? AND record_type IN "
                                                "('stock_movements','stock_movement') AND deleted = 0 AND device_uuid = ?"),
                                 {businessId, note, device});
    while (q.isActive() && q.next()) {
        const QJsonObject m = parseObject(q.value(0).toString());
        if (receiptText(m, "branch_uuid").toLower() == branch && receiptText(m, "item_sku").compare(sku, Qt::CaseInsensitive) == 0)
            sum += RecordRights::movementSignedQty(m);
    }
    q.finish();
    return sum;
}

} // namespace

bool isTransferType(const QString& recordType)
{
    return RecordRights::canonicalType(recordType) == QLatin1String("stock_transfers");
}

QString refusal(Store& store, qint64 businessId, qint64 userId, const QString& device,
                const ReadMarks::GivenBranches& branches, const RecordRights::RecordWrite& write, bool mayChoose,
                const QJsonArray& records, const QSet<int>& refusedAt)
{
    // Each test below returns at once, so the reason given is that of the first test that fails.
    if (write.deleting || !isTransferType(write.recordType))
        return {};
    const QString key = QLatin1String(TransferReceipts::kReceiptsKey);
    const QJsonArray written = write.written.value(key).toArray();
    if (written.isEmpty())
        return {};
    const QJsonObject held = write.exists ? write.stored : QJsonObject();
    // Kept by id for two uses: to pass over receipts the server has already, and later to subtract
    // the stock they hold.
    QHash<QString, QJsonObject> heldReceipts;
    for (const QJsonValue& v : held.value(key).toArray())
        heldReceipts.insert(receiptText(v.toObject(), "receipt_id"), v.toObject());
    QJsonArray lines = write.written.value(QStringLiteral("lines")).toArray();
    // A write that leaves out the transfer's lines is tested against the held ones.
    if (lines.isEmpty())
        lines = held.value(QStringLiteral("lines")).toArray();
    const QJsonArray heldLines = held.value(QStringLiteral("lines")).toArray();
    // Shortened for the messages alone; the movements' note further down needs the whole id.
    const QString number = write.recordId.left(80);
    QString to = receiptText(write.written, "to_branch_uuid").toLower();
    if (to.isEmpty())
        to = receiptText(held, "to_branch_uuid").toLower();

    // What the rule keeps of each receipt among those the server holds, by receipt and line: a
    // receipt the server did not take at once (its member's rights were lowered for a while)
    // may have met another before it comes again, its till holding in stock only what stands.
    QHash<QString, double> keeps;
    for (const QJsonValue& v : TransferReceipts::merged(held, write.written, mayChoose, device).value(key).toArray()) {
        const QJsonObject receipt = v.toObject();
        for (const QJsonValue& l : receipt.value(QStringLiteral("lines")).toArray())
            keeps.insert(receiptText(receipt, "receipt_id") + QLatin1Char('|')
                             + QString::number(l.toObject().value(QStringLiteral("line_no")).toVariant().toInt()),
                         receiptQty(l.toObject(), "kept_received"));
    }

    // The same names are read from a receipt's line and, for an "earlier" receipt, from the held
    // transfer's line.
    static const char* const made[3] = {"received_qty", "damaged_qty", "shortage_qty"};
    QHash<QString, double> needed; // good units of each product its new receipts hold in stock
    bool anyNew = false;
    for (const QJsonValue& v : written) {
        const QJsonObject receipt = v.toObject();
        const QString id = receiptText(receipt, "receipt_id");
        if (id.isEmpty())
            return QStringLiteral("A receipt of %1 travels under an id of its own.").arg(number);
        if (heldReceipts.contains(id))
            continue;
        // An "earlier" receipt has its lines and quantities tested but adds nothing to `needed`
        // and doesn't set `anyNew`. A write with no other new receipt therefore needs no
        // registered device and no movement.
        const bool earlier = id.startsWith(QLatin1String(TransferReceipts::kEarlierPrefix));
        anyNew = anyNew || !earlier;
        for (const QJsonValue& l : receipt.value(QStringLiteral("lines")).toArray()) {
            const QJsonObject line = l.toObject();
            const int place = line.value(QStringLiteral("line_no")).toVariant().toInt();
            if (place < 1 || place > lines.size())
                return QStringLiteral("A receipt of %1 names line %2, which the transfer does not have.").arg(number).arg(place);
            const QJsonObject sentLine = lines.at(place - 1).toObject();
            const double sent = receiptQty(sentLine, "qty");
            double taken = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double q = receiptQty(line, made[k]);
                // NaN makes each comparison false, so without the finite test it would pass this
                // check and the sums below.
                if (!std::isfinite(q) || q < 0)
                    return QStringLiteral("A receipt of %1 names a quantity no receipt has on line %2.").arg(number).arg(place);
                taken += q;
                // What came before receipts were kept is what the transfer's copy held.
                if (earlier && place <= heldLines.size()
                    && q > receiptQty(heldLines.at(place - 1).toObject(), made[k]) + kReceiptSlack)
                    return QStringLiteral("What %1 received before its receipts were kept is what its copy held.").arg(number);
            }
            // On a line that sent 10, a receipt of 7 good, 2 damaged and 1 short takes 10 and
            // passes; with 8 good it takes 11 and is refused.
            if (taken > sent + kReceiptSlack)
                return QStringLiteral("A receipt of %1 takes %2 of line %3, which sent %4.")
                    .arg(number, QString::number(taken), QString::number(place), QString::number(sent));
            if (earlier)
                continue;
            // Its till took in what it received and takes back only a part set aside: it holds
            // no more than it received and no less than what stands of it.
            const double received = receiptQty(line, "received_qty");
            // Where the merge has no entry for the line, all that was received stands. With 8
            // received and 5 kept, `stands` is 5, so a stocked quantity from 5 to 8 passes, while
            // 4 or 9 is refused.
            const double stands = std::min(received, keeps.value(id + QLatin1Char('|') + QString::number(place), received));
            const double stocked = receiptQty(line, "stocked_qty");
            if (!std::isfinite(stocked) || stocked > received + kReceiptSlack || stocked + kReceiptSlack < stands)
                return QStringLiteral("A receipt of %1 holds in stock the good units it received on line %2 (%3).")
                    .arg(number, QString::number(place), QString::number(stands));
            // The product is that of the transfer's line, not one the receipt names. Upper case
            // brings lines that spell it differently into one sum, as the matches below ignore
            // case too.
            needed[receiptText(sentLine, "item_sku").toUpper()] += stocked;
        }
    }
    if (!anyNew)
        return {};
    if (!registeredDevice(store, businessId, userId, device))
        return QStringLiteral("A receipt of %1 is made on a till of the branch it goes to: this device is not one you "
                              "registered.")
            .arg(number);
    if (!to.isEmpty() && !branches.every && !branches.given.contains(to))
        return QStringLiteral("A receipt of %1 is made in the branch it goes to, which you are not given.").arg(number);
    // Its good units came into stock by movements of this device's, beyond what its receipts
    // the server holds already keep.
    const QString note = QStringLiteral("Transfer IN %1").arg(write.recordId);
    // Tested by product over all the new receipts of the write together: two receipts that stock 4
    // each need 8. A product with nothing stocked, as when all of it came damaged, needs no
    // movement.
    for (auto it = needed.cbegin(); it != needed.cend(); ++it) {
        if (it.value() <= kReceiptSlack)
            continue;
        // Say held movements brought in 12, this device's held receipts stock 5 of them and the
        // page brings 3 more: 10 are available, and new receipts may stock up to 10.
        double available = heldStocked(store, businessId, device, note, to, it.key());
        // Units that a held receipt of this device already stocks are taken off, so that one
        // movement doesn't serve two receipts.
        for (const QJsonObject& receipt : std::as_const(heldReceipts)) {
            if (receiptText(receipt, "device_id") != device)
                continue;
            for (const QJsonValue& l : receipt.value(QStringLiteral("lines")).toArray()) {
                const QJsonObject line = l.toObject();
                const int place = line.value(QStringLiteral("line_no")).toVariant().toInt();
                // A line number outside the transfer is passed over here and not refused, as the
                // receipt is one the server holds already.
                if (place >= 1 && place <= lines.size()
                    && receiptText(lines.at(place - 1).toObject(), "item_sku").compare(it.key(), Qt::CaseInsensitive) == 0)
                    available -= receiptQty(line, "stocked_qty");
            }
        }
        for (qsizetype i = 0; i < records.size(); ++i) {
            const QJsonObject rec = records.at(i).toObject();
            // Only places refused so far are known, so the page's movements must have been judged
            // before the transfer that relies on them. A deletion brings nothing in.
            if (refusedAt.contains(int(i)) || !Movements::isMovementType(rec.value(QStringLiteral("record_type")).toString())
                || rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete"))
                continue;
            const QJsonObject m = rec.value(QStringLiteral("payload")).toObject();
            if (receiptText(m, "note") != note || receiptText(m, "branch_uuid").toLower() != to
                || receiptText(m, "item_sku").compare(it.key(), Qt::CaseInsensitive) != 0)
                continue;
            // A movement the server holds live is left to `heldStocked`; adding its copy in the
            // page would make 5 units count as 10. One held deleted was not in that sum, so it
            // counts from the page.
            const QJsonObject heldMovement = Meetings::heldRecord(store, businessId, rec.value(QStringLiteral("record_type"))
                                                                                         .toString()
                                                                                         .trimmed()
                                                                                         .toLower(),
                                                                  rec.value(QStringLiteral("record_id")).toString());
            if (heldMovement.isEmpty() || heldMovement.value(QStringLiteral("deleted")).toBool())
                available += RecordRights::movementSignedQty(m);
        }
        if (available + kReceiptSlack < it.value())
            return QStringLiteral("A receipt of %1 takes %2 of %3 into stock, which no movement of this device's brings in.")
                .arg(number, QString::number(it.value()), it.key());
    }
    return {};
}

} // namespace Standin::Receipts
