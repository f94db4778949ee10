// Adding, editing and deleting customers, also as applied from records pulled from the
// shop's other devices. Each write runs in one transaction with its branch balance row, its
// photo and its outbox row, so a save that reports success has all of them.

#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/parties/partywrite.h"
#include "data/parties/recordnumbers.h"
#include "data/parties/recordtext.h"
#include "data/postingreads.h"
#include "data/sync/pulledrows.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSet>
#include <QSqlQuery>

namespace {

// The stored `updated_at` (local time, as SQLite writes it) as the instant other devices
// read: UTC with its zone.
QString customerStampForSync(const QVariantMap& row)
{
    const QDateTime local = QDateTime::fromString(row.value(QStringLiteral("updated_at")).toString(),
                                                  QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return local.isValid() ? local.toUTC().toString(Qt::ISODateWithMs) : QString();
}

// A pulled record's `updated_at` as this program stores it (local time); empty when the
// record carries none that reads as a time.
QString pulledCustomerStamp(const QVariantMap& data)
{
    const QString text = data.value(QStringLiteral("updated_at")).toString().trimmed();
    // No text is no time in any of the forms below (a date parser is costly to make).
    if (text.isEmpty())
        return QString();
    QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!when.isValid())
        when = QDateTime::fromString(text, Qt::ISODate);
    if (!when.isValid())
        when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return when.isValid() ? when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}


const QString kWalkInName = QStringLiteral("Walking Customer");
const QString kUnusablePhotoMessage = QStringLiteral("The customer photo is not a usable image.");
// Amounts closer than this are the same amount.
constexpr double kOpeningTolerance = 0.009;

QString trimmedText(const QVariantMap& data, const QString& key)
{
    return data.value(key).toString().trimmed();
}

QVariant optionalText(const QVariantMap& data, const char* key)
{
    return RecordText::value(data, QLatin1String(key), true);
}

QString isoNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString todayIsoDate()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// The customer's opening figures in one branch, written over what the row held.
bool writeBranchOpening(const QSqlDatabase& db, const QString& customerId, int branchId, double opening, double paid,
                        double advance, const QVariant& date, QString* err)
{
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                             "opening_balance_paid, advance_applied, opening_balance_date) VALUES (?,?,?,?,?,?) "
                             "ON CONFLICT(customer_id, branch_id) DO UPDATE SET opening_balance=excluded.opening_balance, "
                             "opening_balance_paid=excluded.opening_balance_paid, advance_applied=excluded.advance_applied, "
                             "opening_balance_date=excluded.opening_balance_date, "
                             "updated_at=datetime('now','localtime')"));
    for (const QVariant& v : {QVariant(customerId), QVariant(branchId), QVariant(opening), QVariant(paid),
                              QVariant(advance), date})
        q.addBindValue(v);
    const bool written = q.exec();
    if (!written)
        *err = q.lastError().text();
    q.finish();
    return written;
}

// A new customer's row as it is stored: the values of "INSERT INTO customers (customer_id,
// name, phone, email, address, customer_type, notes, opening_balance, opening_balance_paid,
// opening_balance_advance_applied, opening_balance_date)", and its branch row's opening
// figures, the date kept exactly as given (none given, none stored).
struct NewCustomerValues
{
    QVariantList row;
    double opening = 0;
    double paid = 0;
    double advance = 0;
    QVariant branchDate;
};

NewCustomerValues newCustomerValues(const QVariantMap& data, const QString& id, const QString& today)
{
    NewCustomerValues v;
    v.opening = qMax(0.0, data.value(QStringLiteral("opening_balance")).toDouble());
    v.paid = qBound(0.0, data.value(QStringLiteral("opening_balance_paid")).toDouble(), v.opening);
    v.advance = qMax(0.0, data.value(QStringLiteral("opening_balance_advance_applied")).toDouble());
    const QString givenDate = trimmedText(data, QStringLiteral("opening_balance_date"));
    v.row = {id, optionalText(data, "name"), optionalText(data, "phone"), optionalText(data, "email"),
             optionalText(data, "address"),
             data.contains(QStringLiteral("customer_type")) ? RecordText::value(data, QStringLiteral("customer_type"), false)
                                                            : QVariant(QStringLiteral("Retail Customer")),
             optionalText(data, "notes"), v.opening, v.paid, v.advance, givenDate.isEmpty() ? today : givenDate};
    v.branchDate = optionalText(data, "opening_balance_date");
    return v;
}

} // namespace

QString DatabaseManager::generateCustomerId()
{
    return RecordNumbers::draw(m_db, QStringLiteral("customers"), QStringLiteral("customer_id"),
                               RecordNumbers::seriesPrefix(QStringLiteral("CUS")), 5);
}

QString DatabaseManager::addCustomer(const QVariantMap& data)
{
    int branchId = 0;
    PartyWrite write(*this, &branchId);
    if (!write.started())
        return QString();
    QByteArray photo;
    const QString photoText = data.value(QStringLiteral("photo_b64")).toString().trimmed();
    if (!photoText.isEmpty()) {
        photo = checkedCustomerPhoto(photoText);
        if (photo.isEmpty()) {
            // A pulled customer is kept without its photo rather than lost.
            if (!isRemoteSyncInProgress()) {
                m_lastError = kUnusablePhotoMessage;
                return QString();
            }
            qWarning() << "addCustomer: the photo of a pulled customer was refused";
        }
    }
    QString id = trimmedText(data, QStringLiteral("customer_id"));
    if (id.isEmpty())
        id = generateCustomerId();
    if (id.isEmpty()) {
        m_lastError = numberSeriesFullMessage();
        return QString();
    }

    const NewCustomerValues values = newCustomerValues(data, id, todayIsoDate());
    // A pull adds thousands of customers in a row: the statement stays prepared.
    PostingReads::KeptStatement& q = PostingReads::query(
        m_db, QStringLiteral("INSERT INTO customers (customer_id, name, phone, email, address, customer_type, notes, "
                             "opening_balance, opening_balance_paid, opening_balance_advance_applied, "
                             "opening_balance_date) VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    for (const QVariant& value : values.row)
        q.addBindValue(value);
    const bool inserted = q.exec();
    const QString insertError = inserted ? QString() : q.lastError().text();
    q.finish();
    if (!inserted) {
        const QString error = insertError;
        qWarning() << "addCustomer failed:" << error;
        m_lastError = error;
        emit databaseError(error);
        return QString();
    }
    // The branch row keeps the date exactly as given: none given, none stored.
    if (!writeBranchOpening(m_db, id, branchId, values.opening, values.paid, values.advance, values.branchDate,
                            &m_lastError)) {
        emit databaseError(m_lastError);
        return QString();
    }
    if (!photo.isEmpty() && !storeCustomerPhoto(id, photo)) {
        m_lastError = kUnusablePhotoMessage;
        return QString();
    }

    // A pulled customer keeps the time its record was made at (see updateCustomer).
    const QString pulledStamp = isRemoteSyncInProgress() ? pulledCustomerStamp(data) : QString();
    if (!pulledStamp.isEmpty()) {
        QSqlQuery stamp(m_db);
        stamp.prepare(QStringLiteral("UPDATE customers SET updated_at=? WHERE customer_id=?"));
        stamp.addBindValue(pulledStamp);
        stamp.addBindValue(id);
        if (!stamp.exec()) {
            m_lastError = stamp.lastError().text();
            return QString();
        }
    }

    // A pulled customer is not queued back: its record is not even built.
    if (!isRemoteSyncInProgress()) {
        QVariantMap payload = data;
        payload.insert(QStringLiteral("customer_id"), id);
        payload.insert(QStringLiteral("photo_b64"), QString::fromLatin1(photo.toBase64()));
        payload.insert(QStringLiteral("updated_at"), customerStampForSync(getCustomer(id)));
        queueLocalSyncRecord(QStringLiteral("customer"), id, QStringLiteral("create"), payload, QString());
    }
    return write.commit() ? id : QString();
}

namespace {

// A pull page holds at most this many records: a slice's run of new customers goes in
// with one statement where its length is one PulledRows keeps (the pull's slice sizes are),
// so the customers' search index takes their words in one piece.
constexpr int kPulledCustomersPerStatement = 1000;

} // namespace

bool DatabaseManager::importPulledCustomers(const QList<QVariantMap>& rows, QList<bool>* taken, QString* err)
{
    taken->clear();
    for (qsizetype i = 0; i < rows.size(); ++i)
        taken->append(false);
    if (!remoteApplying() || !isRemoteSyncInProgress()) {
        if (err)
            *err = QStringLiteral("Pulled customers are written together only while a pull applies them.");
        return false;
    }
    int branchId = 0;
    if (!isOpen() || !selectedBranchForWrite(&branchId, err))
        return false;

    // Each row as addCustomer writes a pulled customer: the same values, the same defaults,
    // the record's own time where it carries one (addCustomer sets it right after).
    QList<QVariantList> customerRows;
    QList<QVariantList> balanceRows;
    QList<qsizetype> written;
    QSet<QString> seen;
    const QString today = todayIsoDate();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QVariantMap& data = rows.at(i);
        const QString id = trimmedText(data, QStringLiteral("customer_id"));
        // A photo is checked and stored by addCustomer; a customer without a name or a
        // phone is refused there, with its own message; a second copy updates the first.
        if (id.isEmpty() || seen.contains(id) || !trimmedText(data, QStringLiteral("photo_b64")).isEmpty()
            || !data.contains(QStringLiteral("name")) || !data.contains(QStringLiteral("phone")))
            continue;
        {
            PostingReads::KeptStatement& q =
                PostingReads::query(m_db, QStringLiteral("SELECT 1 FROM customers WHERE customer_id=? LIMIT 1"));
            q.addBindValue(id);
            const bool here = q.exec() && q.next();
            q.finish();
            if (here)
                continue;
        }
        seen.insert(id);
        NewCustomerValues values = newCustomerValues(data, id, today);
        const QString stamp = pulledCustomerStamp(data);
        values.row << (stamp.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(stamp));
        customerRows.append(values.row);
        balanceRows.append({id, branchId, values.opening, values.paid, values.advance, values.branchDate});
        written.append(i);
    }
    if (written.isEmpty())
        return true;

    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        if (err)
            *err = tx.error();
        return false;
    }
    const bool ok =
        PulledRows::insert(m_db,
                           QStringLiteral("INSERT INTO customers (customer_id, name, phone, email, address, "
                                          "customer_type, notes, opening_balance, opening_balance_paid, "
                                          "opening_balance_advance_applied, opening_balance_date, updated_at) VALUES "),
                           12, QString(), customerRows, {}, err,
                           QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,COALESCE(?,datetime('now','localtime')))"),
                           kPulledCustomersPerStatement)
        && PulledRows::insert(m_db,
                              QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, "
                                             "opening_balance, opening_balance_paid, advance_applied, "
                                             "opening_balance_date) VALUES "),
                              6,
                              QStringLiteral(" ON CONFLICT(customer_id, branch_id) DO UPDATE SET "
                                             "opening_balance=excluded.opening_balance, "
                                             "opening_balance_paid=excluded.opening_balance_paid, "
                                             "advance_applied=excluded.advance_applied, "
                                             "opening_balance_date=excluded.opening_balance_date, "
                                             "updated_at=datetime('now','localtime')"),
                              balanceRows, {}, err, QString(), kPulledCustomersPerStatement);
    if (!ok) {
        qWarning() << "importPulledCustomers failed:" << (err ? *err : QString());
        return false;
    }
    if (!tx.commit()) {
        if (err)
            *err = tx.error();
        return false;
    }
    for (const qsizetype i : std::as_const(written))
        (*taken)[i] = true;
    return true;
}

QString DatabaseManager::ensureWalkingCustomer()
{
    if (!isOpen())
        return QString();
    QSqlQuery q(m_db);
    // Read off idx_customers_name_key, whatever the number of customers.
    q.prepare(QStringLiteral("SELECT customer_id FROM customers WHERE lower(trim(name))=? ORDER BY id LIMIT 1"));
    q.addBindValue(kWalkInName.toLower());
    if (q.exec() && q.next())
        return q.value(0).toString();
    q.finish();
    return addCustomer({{QStringLiteral("name"), kWalkInName},
                        {QStringLiteral("phone"), QStringLiteral("")},
                        {QStringLiteral("customer_type"), QStringLiteral("Retail Customer")},
                        {QStringLiteral("notes"), QStringLiteral("System walk-in customer for repair jobs.")}});
}

bool DatabaseManager::updateCustomer(const QString& customerId, const QVariantMap& data)
{
    PartyWrite write(*this);
    if (!write.started())
        return false;
    const QVariantMap existing = getCustomer(customerId);
    if (existing.isEmpty()) {
        m_lastError = QStringLiteral("Customer not found.");
        return false;
    }
    m_lastError.clear();

    const auto has = [&data](const char* key) { return data.contains(QLatin1String(key)); };
    QVariant newOpening, newPaid, newAdvance, newDate;
    const double storedOpening = existing.value(QStringLiteral("opening_balance")).toDouble();
    if (has("opening_balance")) {
        const double opening = qMax(0.0, data.value(QStringLiteral("opening_balance")).toDouble());
        if (existing.value(QStringLiteral("opening_balance_paid")).toDouble() > opening + kOpeningTolerance) {
            m_lastError = QStringLiteral("Opening balance cannot be lower than the amount already adjusted.");
            return false;
        }
        newOpening = opening;
        if (qAbs(opening - storedOpening) > kOpeningTolerance)
            newDate = todayIsoDate();
    }
    if (!trimmedText(data, QStringLiteral("opening_balance_date")).isEmpty())
        newDate = trimmedText(data, QStringLiteral("opening_balance_date"));
    if (has("opening_balance_paid")) {
        const double limit = qMax(0.0, has("opening_balance") ? data.value(QStringLiteral("opening_balance")).toDouble()
                                                              : storedOpening);
        newPaid = qBound(0.0, data.value(QStringLiteral("opening_balance_paid")).toDouble(), limit);
    }
    if (has("opening_balance_advance_applied"))
        newAdvance = qMax(0.0, data.value(QStringLiteral("opening_balance_advance_applied")).toDouble());

    const bool photoGiven = has("photo_b64");
    QByteArray photo;
    if (photoGiven) {
        const QString text = data.value(QStringLiteral("photo_b64")).toString().trimmed();
        photo = text.isEmpty() ? QByteArray() : checkedCustomerPhoto(text);
        if (!text.isEmpty() && photo.isEmpty() && !isRemoteSyncInProgress()) {
            m_lastError = kUnusablePhotoMessage;
            return false;
        }
    }
    // A pulled photo that was refused leaves the stored one as it is.
    const bool storePhoto = photoGiven && (!photo.isEmpty() || data.value(QStringLiteral("photo_b64")).toString().trimmed().isEmpty());

    // Only the keys the record carries are written: a partial record keeps the rest.
    QStringList sets;
    QVariantList binds;
    for (const char* key : {"name", "phone", "email", "address", "notes"}) {
        if (has(key)) {
            sets << QLatin1String(key) + QStringLiteral("=?");
            binds << optionalText(data, key);
        }
    }
    if (has("customer_type")) {
        sets << QStringLiteral("customer_type=?");
        binds << RecordText::value(data, QStringLiteral("customer_type"), false);
    }
    const std::pair<const char*, QVariant> openingColumns[] = {{"opening_balance", newOpening},
                                                               {"opening_balance_paid", newPaid},
                                                               {"opening_balance_advance_applied", newAdvance},
                                                               {"opening_balance_date", newDate}};
    for (const auto& [column, value] : openingColumns) {
        if (value.isValid()) {
            sets << QLatin1String(column) + QStringLiteral("=?");
            binds << value;
        }
    }
    // A pulled edit keeps the time it was made at, so that a later edit made elsewhere still
    // wins over it here; a local edit is stamped now.
    const QString pulledStamp = isRemoteSyncInProgress() ? pulledCustomerStamp(data) : QString();
    if (pulledStamp.isEmpty()) {
        sets << QStringLiteral("updated_at=datetime('now','localtime')");
    } else {
        sets << QStringLiteral("updated_at=?");
        binds << pulledStamp;
    }
    binds << customerId;

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE customers SET ") + sets.join(QStringLiteral(", "))
              + QStringLiteral(" WHERE customer_id=?"));
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        const QString error = q.lastError().text();
        qWarning() << "updateCustomer failed:" << error;
        m_lastError = error;
        emit databaseError(error);
        return false;
    }
    const bool changed = q.numRowsAffected() > 0;

    const int branchId = currentBranchId();
    if (branchId >= 1 && !BranchContext::instance().isAllBranches()
        && (newOpening.isValid() || newPaid.isValid() || newAdvance.isValid())) {
        const QVariantMap now = getCustomer(customerId);
        const auto pick = [&now](const QVariant& value, const char* key) {
            return value.isValid() ? value : now.value(QLatin1String(key));
        };
        if (!writeBranchOpening(m_db, customerId, branchId, pick(newOpening, "opening_balance").toDouble(),
                                pick(newPaid, "opening_balance_paid").toDouble(),
                                pick(newAdvance, "opening_balance_advance_applied").toDouble(),
                                pick(newDate, "opening_balance_date").toString(), &m_lastError))
            return false;
    }
    if (storePhoto && !storeCustomerPhoto(customerId, photo)) {
        m_lastError = kUnusablePhotoMessage;
        return false;
    }

    QVariantMap payload = data;
    payload.insert(QStringLiteral("customer_id"), customerId);
    payload.insert(QStringLiteral("photo_b64"),
                   storePhoto ? QString::fromLatin1(photo.toBase64()) : customerPhotoBase64(customerId));
    // The other devices weigh the edit against their own copy by the time it was made.
    payload.insert(QStringLiteral("updated_at"), customerStampForSync(getCustomer(customerId)));
    queueLocalSyncRecord(QStringLiteral("customer"), customerId, QStringLiteral("update"), payload, QString());
    return write.commit() && (changed || photoGiven);
}

bool DatabaseManager::deleteCustomer(const QString& customerId)
{
    PartyWrite write(*this);
    if (!write.started())
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE customers SET deleted_at=datetime('now','localtime'), "
                             "updated_at=datetime('now','localtime') WHERE customer_id=? AND COALESCE(deleted_at,'')=''"));
    q.addBindValue(customerId);
    if (!q.exec()) {
        const QString error = q.lastError().text();
        qWarning() << "deleteCustomer (tombstone) failed:" << error;
        m_lastError = error;
        emit databaseError(error);
        return false;
    }
    if (q.numRowsAffected() <= 0)
        return false;
    const QString stamp = isoNow();
    queueLocalSyncRecord(QStringLiteral("customer"), customerId, QStringLiteral("delete"),
                         {{QStringLiteral("customer_id"), customerId},
                          {QStringLiteral("deleted_at"), stamp},
                          {QStringLiteral("updated_at"), stamp}},
                         QString());
    return write.commit();
}
