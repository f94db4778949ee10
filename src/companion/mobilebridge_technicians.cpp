/*
 * Serves the companion's technician and device lists and their add, edit and delete requests, and
 * opens a device's unlock code. Both kinds of record share the repair rights, which
 * mayDoRepairWork checks before a change reaches DatabaseManager. When an add fails there, the
 * reason is fetched from the manager's lastError. The list of technicians for a job is put
 * together apart from the plain register, from employees and their roles first.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"

#include <QSet>

namespace {

// Row limit for the register when jobTechnicians falls back on it, since that method takes no
// limit from its caller.
constexpr int kTechnicianRegisterMost = 500;

bool mayDoRepairWork(const QString& action)
{
    // The action is the last part of the key: "create" asks for "repair.create".
    return RoleManager::instance().hasPermission(QStringLiteral("repair.") + action);
}

QString trimmedText(const QVariantMap& record, const char* key)
{
    // A missing key and a blank value both come back as an empty string, so callers need a single
    // isEmpty test.
    return record.value(QLatin1String(key)).toString().trimmed();
}

// The business's technician roles by id (lower case): a role whose id is "technician" or
// whose name is "Technician", in any letter case, and not one that only contains the word.
QSet<QString> technicianRoleIds()
{
    QSet<QString> ids;
    const QString technician = QStringLiteral("technician");
    for (const QVariantMap& role : RoleManager::instance().roles(true, 0)) {
        // The id is what gets stored even when the name made the match: a role "R7" named
        // "TECHNICIAN" is kept as "r7", and jobTechnicians lowers role_id the same way before
        // looking it up.
        const QString id = trimmedText(role, "id");
        if (id.compare(technician, Qt::CaseInsensitive) == 0
            || trimmedText(role, "name").compare(technician, Qt::CaseInsensitive) == 0)
            ids.insert(id.toLower());
    }
    return ids;
}

} // namespace

QVariantList MobileBridge::technicians(const QString& search, int limit)
{
    return rowsToList(DatabaseManager::instance().getAllTechnicians(search, MobileQuery::listLimit(limit), 0));
}

// Three sources are tried in order, each only while the list is still empty: active employees with
// a technician role, then the technician register, then the owner. They are not merged, so a
// single fitting employee keeps the whole register out.
QVariantList MobileBridge::jobTechnicians()
{
    QVariantList list;
    RoleManager& roles = RoleManager::instance();
    const QSet<QString> technicianRoles = technicianRoleIds();
    // Without a technician role no employee could match, so the employees are not read at all.
    if (!technicianRoles.isEmpty()) {
        for (const QVariantMap& employee : roles.employees(true, false, 0)) {
            const QString uid = trimmedText(employee, "uid");
            const QString name = trimmedText(employee, "name");
            // A record with no status key counts as active, but one whose status is present and
            // blank does not, and is dropped below.
            const QString status =
                employee.contains(QStringLiteral("status")) ? trimmedText(employee, "status") : QStringLiteral("active");
            if (uid.isEmpty() || !technicianRoles.contains(trimmedText(employee, "role_id").toLower())
                || status.compare(QLatin1String("active"), Qt::CaseInsensitive) != 0 || name.isEmpty())
                continue;
            // Employee fields are renamed here: uid becomes employee_id and phone becomes mobile.
            // The owner's entry below uses the same five keys, so both kinds read alike.
            list.append(QVariantMap{{QStringLiteral("employee_id"), uid},
                                    {QStringLiteral("name"), name},
                                    {QStringLiteral("mobile"), trimmedText(employee, "phone")},
                                    {QStringLiteral("skill"), QStringLiteral("Technician")},
                                    {QStringLiteral("is_active"), 1}});
        }
    }
    // Reached with an empty list both when no technician role exists and when no employee passed
    // the tests above.
    if (list.isEmpty())
        list = rowsToList(DatabaseManager::instance().getAllTechnicians(QString(), kTechnicianRegisterMost, 0));
    if (list.isEmpty()) {
        // The last resort, so that a business without technicians can still give a job to its
        // owner. If the owner's record is empty too, the caller gets an empty list.
        const QVariantMap owner = roles.ownerAsTechnician();
        if (!owner.isEmpty())
            list.append(QVariantMap{{QStringLiteral("employee_id"), owner.value(QStringLiteral("uid"))},
                                    {QStringLiteral("name"), owner.value(QStringLiteral("name"))},
                                    {QStringLiteral("mobile"), QString()},
                                    {QStringLiteral("skill"), QStringLiteral("Owner")},
                                    {QStringLiteral("is_active"), 1}});
    }
    return list;
}

QString MobileBridge::addTechnician(const QVariantMap& data)
{
    if (!mayDoRepairWork(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to add technicians."));
        return {};
    }
    DatabaseManager& dm = DatabaseManager::instance();
    // This call has no error argument, so the reason is read from lastError straight afterwards,
    // before another call on the shared manager could replace it.
    const QString id = dm.addTechnician(data);
    if (id.isEmpty())
        setError(dm.lastError());
    return id;
}

bool MobileBridge::updateTechnician(const QString& id, const QVariantMap& data)
{
    if (!mayDoRepairWork(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to edit technicians."));
        return false;
    }
    return DatabaseManager::instance().updateTechnician(id, data);
}

bool MobileBridge::deleteTechnician(const QString& id)
{
    if (!mayDoRepairWork(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete technicians."));
        return false;
    }
    return DatabaseManager::instance().deleteTechnician(id);
}

QVariantList MobileBridge::devices(const QString& search, int limit, int offset)
{
    // A negative offset is raised to 0, so -20 starts at the first row; the limit goes through
    // MobileQuery::listLimit, as in technicians().
    return rowsToList(DatabaseManager::instance().getAllDevices(search, MobileQuery::listLimit(limit), qMax(0, offset)));
}

int MobileBridge::deviceCount(const QString& search)
{
    // Takes a search text as devices() does, but no limit or offset, so the count is not tied to
    // one page.
    return DatabaseManager::instance().countDevices(search);
}

QVariantMap MobileBridge::deviceDetails(const QString& deviceId)
{
    return DatabaseManager::instance().getDevice(deviceId);
}

QVariantList MobileBridge::devicesForCustomer(const QString& customerId)
{
    return rowsToList(DatabaseManager::instance().getDevicesByCustomer(customerId));
}

QString MobileBridge::addDevice(const QVariantMap& data)
{
    if (!mayDoRepairWork(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to add devices."));
        return {};
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const QString id = dm.addDevice(data);
    // setError is called on both outcomes: with the manager's reason when the id is empty,
    // otherwise with an empty string.
    setError(id.isEmpty() ? dm.lastError() : QString());
    return id;
}

bool MobileBridge::updateDevice(const QString& id, const QVariantMap& data)
{
    if (!mayDoRepairWork(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to edit devices."));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const bool ok = dm.updateDevice(id, data);
    // lastError is consulted only after a failure; a successful update passes on an empty text
    // instead.
    setError(ok ? QString() : dm.lastError());
    return ok;
}

bool MobileBridge::deleteDevice(const QString& id)
{
    if (!mayDoRepairWork(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete devices."));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    // Deleting has its own right, so a role that may add and edit devices can still be refused
    // here.
    const bool ok = dm.deleteDevice(id);
    setError(ok ? QString() : dm.lastError());
    return ok;
}

QString MobileBridge::deviceUnlockCode(const QString& deviceId)
{
    // The lists and records never carry the code; it is opened here alone, behind the
    // repair edit right that the data layer checks.
    QString error;
    const QString code = DatabaseManager::instance().deviceUnlockCode(deviceId, &error);
    // The error is passed on whether or not it is empty, so a caller who gets an empty code has to
    // look at the error to learn whether a reason was given.
    setError(error);
    return code;
}
