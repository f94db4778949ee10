/*
 * Ties document numbers to the devices that make them, and keeps the tables that back this. A
 * registration notes which users a device belongs to and may keep a hash of its key; createRefusal
 * and numberedBy later join those users to the devices table to learn a device's own code. codeOf
 * reads the code out of a number, and the two compare it with that own code, then with the claims
 * on codes set by hand. Marks tell records sent under one id apart. The tables come from prepare,
 * which has to run before the rest.
 */
#include "standindevicecodes.h"

#include "standinstore.h"

#include "core/recordcodes.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSqlQuery>

namespace Standin::DeviceCodes {

namespace {

struct NumberedType
{
    // Lower-case spellings, since numberedType lowers the type it is asked about before comparing.
    std::initializer_list<const char*> names;
    // The payload field that repeats the document's number; createRefusal holds it against the
    // record id.
    const char* numberField;
    // The series part of the number, which codeOf puts between hyphens in its pattern: "D2-POR-7"
    // therefore never reads as a purchase, whose tag is "PO".
    const char* tag;
};

const NumberedType kNumberedTypes[] = {
    {{"sale", "sales"}, "sale_id", "INV"},
    {{"purchase", "purchases"}, "purchase_id", "PO"},
    {{"quotation", "quotations", "estimate", "estimates"}, "quotation_id", "QT"},
    {{"sale_order", "sale_orders", "sales_order", "sales_orders"}, "order_id", "SO"},
    {{"purchase_order", "purchase_orders"}, "order_id", "POR"},
    {{"sale_return", "sale_returns"}, "return_invoice", "SR"},
    {{"purchase_return", "purchase_returns"}, "return_invoice", "PR"},
};

// Gives an entry of the static table, or null for a type that isn't numbered; codeOf then finds no
// code and createRefusal lets the record through.
const NumberedType* numberedType(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    for (const NumberedType& t : kNumberedTypes) {
        for (const char* name : t.names) {
            if (type == QLatin1String(name))
                return &t;
        }
    }
    return nullptr;
}

// Only this digest is stored. It is compared as text, so a change of algorithm or of hex form
// would lock out each device whose key is already kept.
QString keyHash(const QString& key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The codes the server gives ("D", "D2", ...) are its own to give: none is taken by a number.
bool assignedForm(const QString& code)
{
    // The pattern is case-sensitive and relies on codeOf giving upper case: "D" and "D15" match,
    // "DX" and "SHOP" don't.
    static const QRegularExpression form(QStringLiteral("^D\\d*$"));
    return form.match(code).hasMatch();
}

} // namespace

bool prepare(Store& store, QString* error)
{
    // Each statement can be run again without harm, by IF NOT EXISTS or OR IGNORE. The copy from
    // devices needs device_users, so it stays after that table's creation. device_keys has the
    // device alone as its key: one key serves it in all businesses, while a code claim counts
    // within one business.
    return store.ensureSchema(
        {QStringLiteral("CREATE TABLE IF NOT EXISTS device_users (business_id INTEGER NOT NULL, device_uuid TEXT NOT NULL,"
                        " user_id INTEGER NOT NULL, PRIMARY KEY (business_id, device_uuid, user_id))"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS device_keys (device_uuid TEXT PRIMARY KEY, key_hash TEXT NOT NULL)"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS device_code_claims (business_id INTEGER NOT NULL, code TEXT NOT NULL,"
                        " device_uuid TEXT NOT NULL, PRIMARY KEY (business_id, code))"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS sync_record_marks (business_id INTEGER NOT NULL, record_type TEXT NOT NULL,"
                        " record_id TEXT NOT NULL, mark TEXT NOT NULL, PRIMARY KEY (business_id, record_type, record_id))"),
         // Devices registered before their users were noted: their last user is one.
         QStringLiteral("INSERT OR IGNORE INTO device_users (business_id, device_uuid, user_id)"
                        " SELECT business_id, device_uuid, user_id FROM devices WHERE user_id IS NOT NULL")},
        error);
}

// Returns an empty string when the registration may stand, else the text of the refusal or of the
// database error.
QString weighRegistration(Store& store, qint64 businessId, qint64 userId, const QString& device, const QString& key)
{
    const QString stored =
        store.scalar(QStringLiteral("SELECT key_hash FROM device_keys WHERE device_uuid = ?"), {device}).toString();
    // Once a key is kept, a registration that brings none is refused just as one with a wrong key
    // is. A device without a kept key passes here, with or without a key.
    if (!stored.isEmpty() && (key.isEmpty() || keyHash(key) != stored))
        return QStringLiteral("This device registered with a key of its own: it is registered from itself only.");
    if (stored.isEmpty() && !key.isEmpty()) {
        // The device's first key is kept from one of its own users (or a device new to the
        // server): another member naming the device's id does not make it hers.
        const int others = store.scalar(QStringLiteral("SELECT COUNT(*) FROM device_users WHERE device_uuid = ? AND user_id <> ?"),
                                        {device, userId})
                               .toInt();
        const int own = store.scalar(QStringLiteral("SELECT COUNT(*) FROM device_users WHERE device_uuid = ? AND user_id = ?"),
                                     {device, userId})
                            .toInt();
        if ((others == 0 || own > 0)
            && !store.run(QStringLiteral("INSERT OR IGNORE INTO device_keys (device_uuid, key_hash) VALUES (?, ?)"),
                          {device, keyHash(key)})
                    .isActive())
            return store.lastError();
    }
    // The primary key covers all three columns, so registering again changes nothing, and one
    // device may have several users in a business.
    if (!store.run(QStringLiteral("INSERT OR IGNORE INTO device_users (business_id, device_uuid, user_id) VALUES (?,?,?)"),
                   {businessId, device, userId})
             .isActive())
        return store.lastError();
    return {};
}

// The device code in a number, in upper case, or empty when the type isn't numbered or the number
// has another form. For a sale, "D2-INV-0017" and "main-d2-inv-0017" both give "D2", while
// "INV-0017" gives nothing.
QString codeOf(const QString& recordType, const QString& number)
{
    const NumberedType* type = numberedType(recordType);
    if (!type)
        return {};
    // [branch prefix "-"] device code "-" series "-" counter; prefixes and codes are letters
    // and digits only.
    const QRegularExpression form(QStringLiteral("^(?:[A-Z0-9]+-)?([A-Z0-9]+)-%1-\\d+$").arg(QLatin1String(type->tag)),
                                  QRegularExpression::CaseInsensitiveOption);
    return form.match(number.trimmed()).captured(1).toUpper();
}

// Returns an empty string when the record may be written, else why not. It isn't a pure check:
// accepting a code set by hand writes a claim, which decides later calls.
QString createRefusal(Store& store, qint64 businessId, qint64 userId, const QString& device,
                      const RecordRights::RecordWrite& write, bool heldBefore)
{
    const NumberedType* type = numberedType(write.recordType);
    if (!type || write.deleting)
        return {};
    // Devices find a document by the number its payload names: it is its record's own.
    const QString named = write.written.value(QLatin1String(type->numberField)).toVariant().toString().trimmed();
    // Checked before the test for a held record, so an edit can't name another number either. A
    // payload without the field passes.
    if (!named.isEmpty() && named != write.recordId)
        return QStringLiteral("%1 names the number %2: a document is sent under its own number.").arg(write.recordId, named);
    // From here on only new documents are weighed: a held one may be changed by a device other
    // than the one that numbered it.
    if (write.exists || heldBefore)
        return {};
    const QString code = codeOf(write.recordType, write.recordId);
    if (code.isEmpty())
        return {};
    // Empty when the device has no code or this user isn't noted on it in this business.
    const QString own = store
                            .scalar(QStringLiteral("SELECT d.device_code FROM devices d JOIN device_users u ON"
                                                   " u.business_id = d.business_id AND u.device_uuid = d.device_uuid"
                                                   " WHERE d.business_id = ? AND d.device_uuid = ? AND u.user_id = ?"),
                                    {businessId, device, userId})
                            .toString()
                            .toUpper();
    if (!own.isEmpty() && own == code)
        return {};
    const QString refusal =
        QStringLiteral("%1 carries the device code %2, which is not this device's (%3): a document is numbered by the "
                       "device that makes it.")
            .arg(write.recordId, code, own.isEmpty() ? QStringLiteral("none") : own);
    const QString claimedBy = store
                                  .scalar(QStringLiteral("SELECT device_uuid FROM device_code_claims WHERE business_id = ? "
                                                         "AND code = ?"),
                                          {businessId, code})
                                  .toString();
    // A claim settles the matter alone: its device goes on numbering under the code and others are
    // refused.
    if (!claimedBy.isEmpty())
        return claimedBy == device && !device.trimmed().isEmpty() ? QString() : refusal;
    // A code set on a device by hand: the first of the business's devices to number under
    // it keeps it, unless it is one the server gives or gave.
    const bool anotherDevices = store
                                    .scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE business_id = ? AND "
                                                           "UPPER(device_code) = ?"),
                                            {businessId, code})
                                    .toInt()
        > 0;
    // With own code "D2", a new "D3-INV-5" is refused here even if no device has "D3", while
    // "SHOP-INV-5" goes on to claim "SHOP".
    if (device.trimmed().isEmpty() || anotherDevices || assignedForm(code))
        return refusal;
    if (!store.run(QStringLiteral("INSERT OR IGNORE INTO device_code_claims (business_id, code, device_uuid) VALUES (?,?,?)"),
                   {businessId, code, device})
             .isActive())
        return store.lastError();
    return {};
}

// Weighs a number by the same own code and claims as createRefusal, but never makes a claim.
bool numberedBy(Store& store, qint64 businessId, qint64 userId, const QString& device, const QString& recordType,
                const QString& number, const QString& heldDevice)
{
    if (device.trimmed().isEmpty())
        return false;
    const QString code = codeOf(recordType, number);
    // A number without a code can't tell its maker, so the device the caller gives as the holder
    // decides.
    if (code.isEmpty())
        return !heldDevice.isEmpty() && heldDevice == device;
    const QString own = store
                            .scalar(QStringLiteral("SELECT d.device_code FROM devices d JOIN device_users u ON"
                                                   " u.business_id = d.business_id AND u.device_uuid = d.device_uuid"
                                                   " WHERE d.business_id = ? AND d.device_uuid = ? AND u.user_id = ?"),
                                    {businessId, device, userId})
                            .toString()
                            .toUpper();
    if (!own.isEmpty() && own == code)
        return true;
    // An unclaimed code reads as empty text, which can't equal the device, as a blank one has
    // already returned.
    return store
               .scalar(QStringLiteral("SELECT device_uuid FROM device_code_claims WHERE business_id = ? AND code = ?"),
                       {businessId, code})
               .toString()
           == device;
}

// The highest number held in the same series, or empty. For "D2-INV-0007" the head is "D2-INV-",
// and among "D2-INV-9999" and "D2-INV-10000" the longer wins, where plain text order would pick
// the first.
QString largestHeld(Store& store, qint64 businessId, const QString& recordType, const QString& number)
{
    static const QRegularExpression counter(QStringLiteral("\\d+$"));
    const QString head = number.trimmed().left(number.trimmed().size() - int(counter.match(number.trimmed()).capturedLength()));
    // Nothing is looked up for a number that is all digits or doesn't end in one, as it has no
    // head or no counter.
    if (head.isEmpty() || head == number.trimmed())
        return {};
    // Counters are written with leading zeros to a width: the longest, then the last in order.
    return store
        .scalar(QStringLiteral("SELECT record_id FROM sync_records WHERE business_id = ? AND record_type = ? AND "
                               "substr(record_id, 1, ?) = ? AND length(record_id) > ? AND "
                               "substr(record_id, ?) NOT GLOB '*[^0-9]*' ORDER BY length(record_id) DESC, record_id DESC "
                               "LIMIT 1"),
                {businessId, recordType, head.size(), head, head.size(), head.size() + 1})
        .toString();
}

QString storedMark(Store& store, qint64 businessId, const QString& recordType, const QString& recordId)
{
    QSqlQuery& q = store.runKept(
        QStringLiteral("SELECT mark FROM sync_record_marks WHERE business_id = ? AND record_type = ? AND record_id = ?"),
        {businessId, recordType, recordId});
    const QString mark = q.isActive() && q.next() ? q.value(0).toString() : QString();
    // The query is kept for reuse, so it is released here, after the value has been copied out.
    q.finish();
    return mark;
}

// True means that the statement ran. Without `replace` an earlier mark stays as it was, and the
// answer is still true.
bool keepMark(Store& store, qint64 businessId, const QString& recordType, const QString& recordId, const QString& mark,
              bool replace)
{
    QSqlQuery& q = store.runKept(replace ? QStringLiteral("INSERT OR REPLACE INTO sync_record_marks (business_id, record_type,"
                                                          " record_id, mark) VALUES (?,?,?,?)")
                                         : QStringLiteral("INSERT OR IGNORE INTO sync_record_marks (business_id, record_type,"
                                                          " record_id, mark) VALUES (?,?,?,?)"),
                                 {businessId, recordType, recordId, mark});
    const bool kept = q.isActive();
    q.finish();
    return kept;
}

// Whether a write under a held id is about a different record. A held mark decides alone, so a
// write with an empty `creates` then counts as another; only without one are the two payloads'
// identities compared, ignoring case.
bool anotherRecord(const QString& kind, const QString& heldMark, const QString& creates, const QJsonObject& held,
                   const QJsonObject& written)
{
    if (!heldMark.isEmpty())
        return heldMark != creates;
    return RecordCodes::identity(kind, held).compare(RecordCodes::identity(kind, written), Qt::CaseInsensitive) != 0;
}

// A kept key is the sign looked for, so a device that registered without one answers false.
bool ofThisRelease(Store& store, const QString& device)
{
    if (device.trimmed().isEmpty())
        return false;
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM device_keys WHERE device_uuid = ?"), {device});
    const bool keyed = q.isActive() && q.next();
    q.finish();
    return keyed;
}

// Both devices must have a kept key; one without it is enough for false.
bool putsBack(Store& store, const QString& changingDevice, const QString& deletingDevice)
{
    return ofThisRelease(store, changingDevice) && ofThisRelease(store, deletingDevice);
}

} // namespace Standin::DeviceCodes
