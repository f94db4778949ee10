/*
 * Gives the restaurant service its database connection, its entry check for writes and its
 * settings. Every query here goes through the handle that db() picks at that moment, so a changed
 * main connection is followed without a restart. A writer passes beginWrite first, which ends by
 * bringing the schema up to date once per database file. The typed settings readers all go through
 * setting() and turn missing or unknown text into a usable default, while setSetting stores a
 * value and its outbox record in one transaction.
 */
#include "restaurant/restaurantservice.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantrecords.h"
#include "restaurant/restaurantschema.h"
#include "restaurant/restaurantservice_p.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace Restaurant {

using namespace ServiceDetail;

namespace {

const char* const kAppConnectionName = "KestrovaConnection";

// The database file whose restaurant schema this process has made sure of.
QString& schemaEnsuredFor()
{
    // One value for the whole process, holding only the last file: opening A, then B, then A again
    // runs the schema step three times.
    static QString file;
    static const bool registered = [] {
        TestHooks::addReset([] { schemaEnsuredFor().clear(); });
        return true;
    }();
    Q_UNUSED(registered)
    return file;
}

} // namespace

RestaurantService& RestaurantService::instance()
{
    static RestaurantService service;
    return service;
}

RestaurantService::RestaurantService() = default;

RestaurantService::~RestaurantService() = default;

QSqlDatabase RestaurantService::db() const
{
    QSqlDatabase main = DatabaseManager::instance().database();
    if (main.isValid() && main.isOpen())
        return main;
    // Looking a connection up by name also tries to open it if it is closed; an unknown name gives
    // an invalid handle, hence both tests.
    QSqlDatabase named = QSqlDatabase::database(QLatin1String(kAppConnectionName));
    if (named.isValid() && named.isOpen())
        return named;
    return QSqlDatabase::database();
}

void RestaurantService::ensureSchema()
{
    const QSqlDatabase connection = db();
    Restaurant::ensureSchema(connection);
    // On a closed connection the schema step did nothing, so noting the file then would make
    // ensureSchemaOnce skip the run it still needs.
    if (connection.isOpen())
        schemaEnsuredFor() = connection.databaseName();
}

void RestaurantService::ensureSchemaOnce()
{
    // The empty test matters when no file is noted and the connection has no name either: the two
    // would compare equal and the step would be skipped.
    if (schemaEnsuredFor().isEmpty() || schemaEnsuredFor() != db().databaseName())
        ensureSchema();
}

bool RestaurantService::beginWrite(const QStringList& rights, int* branchId, QString* err)
{
    // The right and the branch come before the schema step, so a refused call changes nothing in
    // the database.
    if (!PermissionCheck::hasAny(rights))
        return refuse(err, QStringLiteral("You do not have permission to do this in the restaurant module."));
    // Filled locally first, so the caller's value stays untouched when no branch can be used.
    int branch = 0;
    if (!DatabaseManager::instance().selectedBranchForWrite(&branch, err))
        return false;
    if (branchId)
        *branchId = branch;
    ensureSchemaOnce();
    return true;
}

QString RestaurantService::setting(const QString& key, const QString& fallback) const
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(QStringLiteral("rst_") + key);
    // A failed query also ends in the fallback, so callers cannot tell it from a missing row.
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return fallback;
    return q.value(0).toString();
}

bool RestaurantService::setSetting(const QString& key, const QString& value, QString* err)
{
    if (!PermissionCheck::has(QStringLiteral("restaurant.settings")))
        return refuse(err, QStringLiteral("You do not have permission to change the restaurant settings."));
    if (key.trimmed().isEmpty())
        return refuse(err, QStringLiteral("Setting key cannot be empty."));
    const QString fullKey = QStringLiteral("rst_") + key;
    // A null QString would be bound as SQL NULL, which setting() reads as missing. Stored as empty
    // text, it comes back as empty text and not as the fallback.
    const QString stored = value.isNull() ? QStringLiteral("") : value;
    TransactionGuard tx(db(), QStringLiteral("rst_setting"));
    if (!tx.isActive())
        return refuse(err, tx.error());
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                             "ON CONFLICT(key) DO UPDATE SET value=excluded.value"));
    q.addBindValue(fullKey);
    q.addBindValue(stored);
    if (!q.exec())
        return refuse(err, q.lastError().text());
    // A shop setting like any other: the other devices of the business get it.
    if (!SessionInfo::current().businessId.trimmed().isEmpty()
        && !Records::queueRecord(QStringLiteral("settings"), fullKey, QStringLiteral("upsert"),
                                 {{QStringLiteral("key"), fullKey},
                                  {QStringLiteral("value"), stored},
                                  {QStringLiteral("updated_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)}},
                                 err))
        return false;
    // Without a business id nothing is queued and only the local row is committed.
    return tx.commit() || refuse(err, tx.error());
}

QString RestaurantService::consumeTiming() const
{
    // Letter case is ignored but spaces are not: "Place" gives "place", while " place" gives
    // "accept".
    const QString timing = setting(QStringLiteral("consume_timing"), QStringLiteral("accept")).toLower();
    return timing == QLatin1String("place") || timing == QLatin1String("complete") ? timing
                                                                                      : QStringLiteral("accept");
}

bool RestaurantService::blockOnLowStock() const
{
    return setting(QStringLiteral("block_on_low_stock"), QStringLiteral("0")) == QLatin1String("1");
}

QString RestaurantService::cancelAfterAcceptPolicy() const
{
    const QString policy = setting(QStringLiteral("cancel_after_accept"), QStringLiteral("waste")).toLower();
    return policy == QLatin1String("return") ? policy : QStringLiteral("waste");
}

double RestaurantService::defaultVatPercent() const
{
    return finiteNumber(setting(QStringLiteral("default_vat"), QStringLiteral("0")));
}

double RestaurantService::defaultServiceChargePct() const
{
    return finiteNumber(setting(QStringLiteral("service_charge_pct"), QStringLiteral("0")));
}

bool RestaurantService::enforceSeats() const
{
    return setting(QStringLiteral("enforce_seats"), QStringLiteral("1")) == QLatin1String("1");
}

QList<QVariantMap> RestaurantService::salesForReview() const
{
    QList<QVariantMap> out;
    QSqlQuery q(db());
    // Corrected sales with no review text are left out. A failed query gives an empty list, the
    // same as nothing to review.
    if (!q.exec(QStringLiteral("SELECT sale_id, review, created_at FROM rst_sale_repairs WHERE review IS NOT NULL "
                               "ORDER BY sale_id")))
        return out;
    while (q.next())
        out.append(rowMap(q));
    return out;
}

} // namespace Restaurant
