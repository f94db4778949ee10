/*
 * Supplies the choices for HR departments and designations and keeps the business's own additions
 * in the `settings` table, one row for each key. Stored text is split at ";" on reading and joined
 * with it on saving. load, save and merge all pass their result through normalize, so they share
 * one idea of a usable name and of a duplicate. The built-in lists serve as the fallback that a
 * caller hands to load and merge.
 */
#include "data/hr/hroptionlists.h"

#include "data/databasemanager.h"
#include "data/stock/stocksql.h"

#include <QDebug>

namespace {

// Whole names are compared, ignoring case: "it" counts as held once "IT" is in the list, while "I"
// does not.
bool hrOptionListHolds(const QStringList& list, const QString& name)
{
    return list.contains(name, Qt::CaseInsensitive);
}

} // namespace

namespace HrOptionLists {

QString departmentsKey()
{
    return QStringLiteral("hr_departments");
}

QString designationsKey()
{
    return QStringLiteral("hr_designations");
}

QStringList defaultDepartments()
{
    return {QStringLiteral("General"),    QStringLiteral("Management"), QStringLiteral("IT"),
            QStringLiteral("Support"),    QStringLiteral("Sales"),      QStringLiteral("HR"),
            QStringLiteral("Finance"),    QStringLiteral("Operations"), QStringLiteral("Warehouse"),
            QStringLiteral("Restaurant"), QStringLiteral("Kitchen")};
}

QStringList defaultDesignations()
{
    return {QStringLiteral("Manager"),         QStringLiteral("Senior Developer"),
            QStringLiteral("Developer"),       QStringLiteral("Support Engineer"),
            QStringLiteral("Sales Executive"), QStringLiteral("HR Executive"),
            QStringLiteral("Accountant"),      QStringLiteral("Operations Officer"),
            QStringLiteral("Technician"),      QStringLiteral("Team Member"),
            QStringLiteral("Waiter"),          QStringLiteral("Chef"),
            QStringLiteral("Cashier"),         QStringLiteral("Steward"),
            QStringLiteral("Kitchen Helper")};
}

// A restaurant gets a list of its own rather than the general one with additions, so "IT" or
// "Warehouse" is not offered there, while "Delivery" exists for restaurants alone.
QStringList defaultDepartments(Pharmacy::BusinessMode mode)
{
    if (mode == Pharmacy::Restaurant)
        return {QStringLiteral("Restaurant"), QStringLiteral("Kitchen"),  QStringLiteral("Management"),
                QStringLiteral("Finance"),    QStringLiteral("Delivery"), QStringLiteral("General")};
    return defaultDepartments();
}

QStringList defaultDesignations(Pharmacy::BusinessMode mode)
{
    if (mode == Pharmacy::Restaurant)
        return {QStringLiteral("Waiter"),  QStringLiteral("Head Waiter"),    QStringLiteral("Chef"),
                QStringLiteral("Cook"),    QStringLiteral("Kitchen Helper"), QStringLiteral("Cashier"),
                QStringLiteral("Steward"), QStringLiteral("Manager"),        QStringLiteral("Cleaner"),
                QStringLiteral("Delivery Rider")};
    return defaultDesignations();
}

QStringList normalize(const QStringList& items)
{
    QStringList out;
    for (const QString& item : items) {
        const QString name = item.trimmed();
        // Names are checked against what was already kept, so the first spelling wins: " Chef ",
        // "chef", "" comes out as just "Chef".
        if (!name.isEmpty() && !hrOptionListHolds(out, name))
            out << name;
    }
    return out;
}

QStringList load(const QString& key, const QStringList& fallback)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // A failed read and a key without a row take the same way out, down to the plain fallback.
    if (StockSql::run(q, QStringLiteral("SELECT value FROM settings WHERE key = ?"), {key}) && q.next()) {
        const QStringList parts = q.value(0).toString().split(QLatin1Char(';'), Qt::SkipEmptyParts);
        const QStringList stored = normalize(parts);
        // Stored names go in front, so their order and spelling win: "Chef;Rider" with the
        // fallback "chef", "Cook" gives Chef, Rider, Cook.
        if (!stored.isEmpty())
            return normalize(stored + fallback);
    }
    return normalize(fallback);
}

bool save(const QString& key, const QStringList& values)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // The upsert keeps one row for a key: saving again replaces the value instead of failing on
    // the key that is already there.
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                                      "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                       {key, normalize(values).join(QLatin1Char(';'))})) {
        qWarning().noquote() << "Could not save HR setting:" << key << q.lastError().text();
        return false;
    }
    return true;
}

QStringList merge(const QStringList& current, const QString& newValue, const QStringList& fallback)
{
    QStringList list = current;
    const QString name = newValue.trimmed();
    if (!name.isEmpty() && !hrOptionListHolds(list, name))
        list << name;
    // The fallback steps in when the current list had no entries and the new name was blank; one
    // typed name is enough to keep it out.
    if (list.isEmpty())
        list = fallback;
    return normalize(list);
}

} // namespace HrOptionLists
