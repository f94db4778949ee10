// The devices customers bring to the repair counter. The unlock code noted at intake is a
// secret of the customer's: it is sealed before it is stored, never listed, never sent to
// other devices, and opened only for a user who may edit repair records.

#include "data/databasemanager.h"

#include "core/secretprotector.h"
#include "data/parties/partywrite.h"
#include "data/parties/recordnumbers.h"
#include "data/parties/recordtext.h"
#include "data/repairs/devicecount.h"
#include "data/repairs/deviceunlockcodes.h"
#include "data/settings/permissioncheck.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Serves as record key and as column name. devicePayload removes the code by this key, while the
// SELECT, INSERT and sealing statements spell the column out, so a rename has to reach them too.
const QString kUnlockCode = QStringLiteral("password_pattern");
// Each entry is both a record key and a column name, in the order of the INSERT in addDevice;
// swapping two here alone would store the brand under model. updateDevice puts the names straight
// into its SQL. The unlock code is kept out because it has to be sealed first.
const char* const kDeviceTextColumns[] = {"customer_id", "category", "brand", "model", "serial_number", "imei",
                                          "accessories", "physical_condition", "notes"};
// Tells whether a code is stored, as 1 or 0, without selecting the code. The LEFT JOIN keeps a
// device whose customer is not found, with name and phone NULL.
const char kDeviceSelect[] =
    "SELECT d.id, d.device_id, d.customer_id, c.name AS customer_name, c.phone AS customer_phone, d.category, "
    "d.brand, d.model, d.serial_number, d.imei, (COALESCE(d.password_pattern,'')<>'') AS has_password_pattern, "
    "d.accessories, d.physical_condition, d.notes, d.created_at FROM devices d "
    "LEFT JOIN customers c ON c.customer_id=d.customer_id";

// "brand model  ·  serial", each as stored; the values are put in one pass.
void addDeviceLabel(QVariantMap& row)
{
    // Empty parts are not skipped: a device with just the serial 77 is labelled with a space, the
    // dot and 77.
    row.insert(QStringLiteral("device_label"), row.value(QStringLiteral("brand")).toString() + QLatin1Char(' ')
                                                   + row.value(QStringLiteral("model")).toString()
                                                   + QStringLiteral("  \u00B7  ")
                                                   + row.value(QStringLiteral("serial_number")).toString());
}

// Turns the 1 or 0 from SQL into a bool. The test for the key is needed because
// getDevicesByCustomer does not select it; without the test its rows would claim that no code is
// stored.
QVariantMap deviceRow(const QSqlQuery& q)
{
    QVariantMap row = StockSql::rowMap(q);
    if (row.contains(QStringLiteral("has_password_pattern")))
        row.insert(QStringLiteral("has_password_pattern"), row.value(QStringLiteral("has_password_pattern")).toInt() == 1);
    return row;
}

// Returns a whole WHERE clause, or an empty string for a blank search, which DeviceCount::read
// takes as the sign that no filter applies. The clause names c.name and c.phone, so a statement
// using it must join customers as c.
QString deviceSearch(const QString& search, QVariantList* binds)
{
    const QString term = search.trimmed();
    if (term.isEmpty())
        return QString();
    const QString like = StockSql::likeContains(term);
    // One value for each of the seven LIKE placeholders below.
    for (int i = 0; i < 7; ++i)
        *binds << like;
    return QStringLiteral(" WHERE (d.device_id LIKE ? ESCAPE '\\' OR d.brand LIKE ? ESCAPE '\\' OR d.model LIKE ? "
                          "ESCAPE '\\' OR d.serial_number LIKE ? ESCAPE '\\' OR d.imei LIKE ? ESCAPE '\\' OR c.name "
                          "LIKE ? ESCAPE '\\' OR c.phone LIKE ? ESCAPE '\\')");
}

// The stored form of an unlock code: sealed, or empty text for none. False when it could not
// be sealed; nothing readable is ever stored.
bool sealedUnlockCode(const QVariant& clear, QString* sealed)
{
    const QString code = clear.toString();
    if (code.isEmpty()) {
        *sealed = QStringLiteral("");
        return true;
    }
    *sealed = SecretProtector::protect(code.toUtf8(), QStringLiteral("Device unlock code"));
    // An empty result counts as a failure, so it cannot pass for the case of a device without a
    // code.
    return !sealed->isEmpty();
}

// What goes to the other devices: the record without its unlock code.
QVariantMap devicePayload(const QVariantMap& data, const QString& deviceId)
{
    QVariantMap payload = data;
    payload.remove(kUnlockCode);
    // A new device may come without a number, so the one it was stored under is put in.
    payload.insert(QStringLiteral("device_id"), deviceId);
    return payload;
}

} // namespace

QString DatabaseManager::generateDeviceId()
{
    return RecordNumbers::draw(m_db, QStringLiteral("devices"), QStringLiteral("device_id"),
                               RecordNumbers::seriesPrefix(QStringLiteral("DEV")), 5);
}

// Seals the code, settles the number, inserts the row, queues the sync record and commits, in that
// order. A return before the commit leaves the PartyWrite uncommitted.
QString DatabaseManager::addDevice(const QVariantMap& data)
{
    PartyWrite write(*this);
    if (!write.started())
        return QString();
    QString sealed;
    // Comes before the number and the insert: when sealing fails the device is refused as a whole
    // rather than stored without the code that was typed in.
    if (!sealedUnlockCode(data.value(kUnlockCode), &sealed)) {
        m_lastError = QStringLiteral("The device unlock code could not be protected, so the device was not saved.");
        qWarning() << "addDevice failed:" << m_lastError;
        emit databaseError(m_lastError);
        return QString();
    }
    // A number the record brings is kept, trimmed; one is drawn only when it is blank.
    QString id = data.value(QStringLiteral("device_id")).toString().trimmed();
    if (id.isEmpty())
        id = generateDeviceId();
    if (id.isEmpty()) {
        m_lastError = numberSeriesFullMessage();
        return QString();
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO devices (device_id, customer_id, category, brand, model, serial_number, imei, "
                             "accessories, physical_condition, notes, password_pattern) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    q.addBindValue(id);
    for (const char* column : kDeviceTextColumns) {
        const QString key = QLatin1String(column);
        q.addBindValue(RecordText::value(data, key, false));
    }
    // A record without the key stores NULL, one with a blank code stores empty text.
    // has_password_pattern reads both as 0.
    q.addBindValue(data.contains(kUnlockCode) ? QVariant(sealed) : QVariant(QMetaType(QMetaType::QString)));
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        qWarning() << "addDevice failed:" << m_lastError;
        emit databaseError(m_lastError);
        return QString();
    }
    queueLocalSyncRecord(QStringLiteral("device"), id, QStringLiteral("create"), devicePayload(data, id), QString());
    // The id is returned only when the commit went through; an empty string means the device was
    // not saved.
    return write.commit() ? id : QString();
}

bool DatabaseManager::updateDevice(const QString& deviceId, const QVariantMap& data)
{
    PartyWrite write(*this);
    if (!write.started())
        return false;
    // Only the keys the record carries are written: a partial record keeps the rest.
    QStringList sets;
    QVariantList binds;
    // The column names come from the fixed table, not from the record, so an unknown key is
    // ignored and cannot reach the SQL text. A record holding just an imei gives "UPDATE devices
    // SET imei=? WHERE device_id=?".
    for (const char* column : kDeviceTextColumns) {
        const QString key = QLatin1String(column);
        if (data.contains(key)) {
            sets << key + QStringLiteral("=?");
            binds << RecordText::value(data, key, false);
        }
    }
    // A key with a blank value clears the stored code, a missing key leaves it alone. A form that
    // does not show the code must therefore leave the key out when it was not changed.
    if (data.contains(kUnlockCode)) {
        QString sealed;
        if (!sealedUnlockCode(data.value(kUnlockCode), &sealed)) {
            m_lastError = QStringLiteral("The device unlock code could not be protected, so the device was not saved.");
            qWarning() << "updateDevice failed:" << m_lastError;
            emit databaseError(m_lastError);
            return false;
        }
        sets << kUnlockCode + QStringLiteral("=?");
        binds << sealed;
    }
    // An empty record still names a device, so an unknown id reads as unchanged.
    if (sets.isEmpty())
        sets << QStringLiteral("device_id=device_id");
    // Bound last, because its placeholder stands behind those of the SET list.
    binds << deviceId;

    QSqlQuery q(m_db);
    if (!StockSql::run(q, QStringLiteral("UPDATE devices SET ") + sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE device_id=?"),
                       binds)) {
        m_lastError = q.lastError().text();
        qWarning() << "updateDevice failed:" << m_lastError;
        emit databaseError(m_lastError);
        return false;
    }
    // An unknown id is answered with false, without a databaseError signal, and no sync record is
    // queued for it.
    if (q.numRowsAffected() <= 0)
        return false;
    // The record sent is as partial as the one given, less the unlock code.
    queueLocalSyncRecord(QStringLiteral("device"), deviceId, QStringLiteral("update"), devicePayload(data, deviceId),
                         QString());
    return write.commit();
}

bool DatabaseManager::deleteDevice(const QString& deviceId)
{
    // Cleared first, so that the text found after a false result does not stem from an earlier
    // call.
    m_lastError.clear();
    PartyWrite write(*this);
    if (!write.started())
        return false;
    QSqlQuery q(m_db);
    // A repair job names its device by id; removing the device would leave the job
    // pointing at nothing, in this shop and on every device the deletion reaches.
    if (!StockSql::run(q, QStringLiteral("SELECT 1 FROM jobsheets WHERE device_id=? LIMIT 1"), {deviceId})) {
        m_lastError = q.lastError().text();
        return false;
    }
    if (q.next()) {
        m_lastError = QStringLiteral("This device has repair jobs, so it cannot be deleted.");
        return false;
    }
    q.prepare(QStringLiteral("DELETE FROM devices WHERE device_id=?"));
    q.addBindValue(deviceId);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        qWarning() << "deleteDevice failed:" << m_lastError;
        emit databaseError(m_lastError);
        return false;
    }
    // Unlike updateDevice, an unknown id leaves a reason in m_lastError here.
    if (q.numRowsAffected() <= 0) {
        m_lastError = QStringLiteral("Device not found.");
        return false;
    }
    // The number has to be retired along with the row: if that fails, the deletion is not
    // committed either.
    if (!RecordNumbers::retire(m_db, deviceId))
        return false;
    // The record carries the number and the time of deletion, in this computer's local time and
    // without a zone offset.
    queueLocalSyncRecord(QStringLiteral("device"), deviceId, QStringLiteral("delete"),
                         {{QStringLiteral("device_id"), deviceId},
                          {QStringLiteral("deleted_at"),
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}},
                         QString());
    return write.commit();
}

// An empty map stands for a closed database, a failed read and an unknown id alike. No
// device_label is added here, unlike in the two lists.
QVariantMap DatabaseManager::getDevice(const QString& deviceId)
{
    if (!isOpen())
        return {};
    QSqlQuery q(m_db);
    if (!StockSql::run(q, QLatin1String(kDeviceSelect) + QStringLiteral(" WHERE d.device_id=?"), {deviceId}) || !q.next())
        return {};
    return deviceRow(q);
}

QList<QVariantMap> DatabaseManager::getAllDevices(const QString& search, int limit, int offset)
{
    QList<QVariantMap> rows;
    if (!isOpen())
        return rows;
    QVariantList binds;
    // deviceSearch adds its values while the text is joined, so they stand ahead of the limit and
    // offset bound below.
    QString sql = QLatin1String(kDeviceSelect) + deviceSearch(search, &binds) + QStringLiteral(" ORDER BY d.id DESC");
    // A limit of 0 or less reads every matching row and ignores the offset; a negative offset
    // counts as 0.
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q(m_db);
    // The rows are walked once from first to last, so Qt need not keep those already passed.
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        qWarning() << "getAllDevices failed:" << q.lastError().text();
        return rows;
    }
    while (q.next()) {
        QVariantMap row = deviceRow(q);
        addDeviceLabel(row);
        rows.append(row);
    }
    return rows;
}

int DatabaseManager::countDevices(const QString& search)
{
    if (!isOpen())
        return 0;
    return runListCount(m_db, DeviceCount::read(search));
}

// Builds the statement and its values without touching a connection, so it can be run elsewhere.
// It shares deviceSearch with getAllDevices, which keeps count and list on the same filter.
DatabaseManager::ListCountRead DeviceCount::read(const QString& search)
{
    DatabaseManager::ListCountRead read;
    const QString where = deviceSearch(search, &read.binds);
    // Without a search the owner is not looked at.
    read.sql = where.isEmpty()
        ? QStringLiteral("SELECT COUNT(*) FROM devices d")
        : QStringLiteral("SELECT COUNT(*) FROM devices d LEFT JOIN customers c ON c.customer_id=d.customer_id") + where;
    return read;
}

// Reads fewer columns than the full list, without the customer's name or the sign of a stored
// code, but adds the same device_label.
QList<QVariantMap> DatabaseManager::getDevicesByCustomer(const QString& customerId)
{
    QList<QVariantMap> rows;
    if (!isOpen())
        return rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT device_id, category, brand, model, serial_number, imei FROM devices "
                                      "WHERE customer_id=? ORDER BY id DESC"),
                       {customerId}))
        return rows;
    while (q.next()) {
        QVariantMap row = deviceRow(q);
        addDeviceLabel(row);
        rows.append(row);
    }
    return rows;
}

// Two outcomes give an empty string: a refusal, which fills *err, and a device without a code,
// which leaves *err as it was. A caller telling them apart must pass in an empty string.
QString DatabaseManager::deviceUnlockCode(const QString& deviceId, QString* err)
{
    const auto refuse = [err](const QString& message) {
        if (err)
            *err = message;
        return QString();
    };
    if (!isOpen())
        return refuse(QStringLiteral("The database is not open."));
    // Asked before the device is looked up, so a user without the permission is not told whether
    // the device exists.
    if (!PermissionCheck::has(QStringLiteral("repair.edit")))
        return refuse(QStringLiteral("You do not have permission to see device unlock codes."));
    QSqlQuery q(m_db);
    if (!StockSql::run(q, QStringLiteral("SELECT password_pattern FROM devices WHERE device_id=?"), {deviceId}) || !q.next())
        return refuse(QStringLiteral("Device not found."));
    const QString stored = q.value(0).toString();
    if (stored.isEmpty())
        return QString();
    // A code written before codes were sealed is shown as it is and sealed on its next save.
    if (!SecretProtector::isProtectedForm(stored))
        return stored;
    QByteArray clear;
    // Sealed text that cannot be opened is reported as a refusal; the stored form itself is not
    // handed out.
    if (!SecretProtector::unprotect(stored, &clear))
        return refuse(QStringLiteral("The unlock code of this device cannot be read on this computer."));
    return QString::fromUtf8(clear);
}

namespace DeviceUnlockCodes {

namespace {

// Shared by the check and the sealing, so both pick the same rows. The prefix has to agree with
// what SecretProtector writes, or codes already sealed would be picked up and sealed again.
const char kInClear[] = "FROM devices WHERE COALESCE(password_pattern,'')<>'' AND password_pattern NOT LIKE 'dpapi:%'";

} // namespace

bool anyToSeal(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // A failed read answers true: unknown counts as work left, not as done.
    if (!q.exec(QStringLiteral("SELECT 1 %1 LIMIT 1").arg(QLatin1String(kInClear))))
        return true;
    return q.next();
}

// Seals the codes still stored in clear and returns how many were changed. 0 means either that
// there were none or that nothing was kept, so anyToSeal is the way to tell the two apart.
int sealStored(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id, password_pattern %1").arg(QLatin1String(kInClear))))
        return 0;
    QList<std::pair<qlonglong, QString>> sealed;
    while (q.next()) {
        QString code;
        // A code that cannot be sealed is passed over and stays as stored; it still matches
        // kInClear, so a later run finds it again.
        if (sealedUnlockCode(q.value(1), &code))
            sealed.append({q.value(0).toLongLong(), code});
    }
    // Ends the SELECT before its table is updated: SQLite leaves open whether a running SELECT
    // sees rows changed meanwhile on the same connection.
    q.finish();
    if (sealed.isEmpty())
        return 0;
    TransactionGuard guard(db);
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE devices SET password_pattern=? WHERE id=?"));
    // One prepared statement serves every row, as Qt starts the bind positions afresh after each
    // exec.
    for (const auto& [id, code] : sealed) {
        write.addBindValue(code);
        write.addBindValue(id);
        // One failed update gives up the whole batch: with five codes gathered and the third
        // failing, the return comes before the commit and the result is 0, not 2.
        if (!write.exec())
            return 0;
    }
    return guard.commit() ? int(sealed.size()) : 0;
}

} // namespace DeviceUnlockCodes
