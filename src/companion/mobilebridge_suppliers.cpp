/*
 * Passes supplier, master-data and unit-conversion requests from the companion to DatabaseManager,
 * and turns the rows that come back into lists. The methods that add, change or delete ask
 * RoleManager for a right first and reach the database only when it is held. A refused right and a
 * failed database call end the same way: the caller gets an empty id, 0 or false, and the reason
 * goes to setError.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/parties/partyledger.h"

namespace {

// Records are "suppliers" or "master data"; the screens show the sentence as it is.
bool refusedRight(const QString& key, const QString& action, const QString& records, QString* message)
{
    // True means refused, so callers can put this in front of the database call with ||. The
    // message is written only on refusal: "add" and "suppliers" give "You do not have permission
    // to add suppliers."
    if (RoleManager::instance().hasPermission(key))
        return false;
    *message = QStringLiteral("You do not have permission to %1 %2.").arg(action, records);
    return true;
}

const QString kSupplierRecords = QStringLiteral("suppliers");
const QString kMasterRecords = QStringLiteral("master data");

} // namespace

QVariantList MobileBridge::suppliers(const QString& search, int limit)
{
    return rowsToList(DatabaseManager::instance().getAllSuppliers(search, limit, 0));
}

QString MobileBridge::addSupplier(const QVariantMap& data)
{
    QString error;
    if (refusedRight(QStringLiteral("suppliers.create"), QStringLiteral("add"), kSupplierRecords, &error)) {
        setError(error);
        return {};
    }
    const QString id = DatabaseManager::instance().addSupplier(data, &error);
    // An empty id is the sign of failure, so the error text counts only then. Success hands
    // setError an empty string, while updateSupplier and deleteSupplier call it on failure alone.
    setError(id.isEmpty() ? error : QString());
    return id;
}

bool MobileBridge::updateSupplier(const QString& id, const QVariantMap& data)
{
    QString error;
    // The order matters: a refused right ends the || at once, so the database is not touched and
    // error holds the refusal. Otherwise error is still empty when the database call gets it.
    if (refusedRight(QStringLiteral("suppliers.edit"), QStringLiteral("edit"), kSupplierRecords, &error)
        || !DatabaseManager::instance().updateSupplier(id, data, &error)) {
        setError(error);
        return false;
    }
    return true;
}

bool MobileBridge::deleteSupplier(const QString& id)
{
    QString error;
    if (refusedRight(QStringLiteral("suppliers.delete"), QStringLiteral("delete"), kSupplierRecords, &error)
        || !DatabaseManager::instance().deleteSupplier(id, &error)) {
        setError(error);
        return false;
    }
    return true;
}

QVariantList MobileBridge::supplierLedger(const QString& supplierId, const QString& supplierName)
{
    // As with customers: a ledger matched by name alone would merge same-named suppliers.
    if (supplierId.trimmed().isEmpty())
        return {};
    // The trim above is only a test for blank: an id of spaces gives an empty list, and other ids
    // go on as they came.
    return rowsToList(PartyLedger::supplierLedger(supplierId, supplierName));
}

QVariantList MobileBridge::masterList(const QString& table)
{
    return rowsToList(DatabaseManager::instance().getMasterList(table));
}

int MobileBridge::addMaster(const QString& table, const QVariantMap& data)
{
    QString error;
    // The right does not depend on the table: the same inventory right covers whichever master
    // table is named.
    if (refusedRight(QStringLiteral("inventory.create"), QStringLiteral("add"), kMasterRecords, &error)) {
        setError(error);
        return 0;
    }
    const int id = DatabaseManager::instance().addMaster(table, data, &error);
    // 0 stands for failure here as in the refusal above, so a caller needs just one test on the
    // returned id.
    if (id == 0)
        setError(error);
    return id;
}

bool MobileBridge::updateMaster(const QString& table, int id, const QVariantMap& data)
{
    QString error;
    if (refusedRight(QStringLiteral("inventory.edit"), QStringLiteral("edit"), kMasterRecords, &error)
        || !DatabaseManager::instance().updateMaster(table, id, data, &error)) {
        setError(error);
        return false;
    }
    return true;
}

bool MobileBridge::deleteMaster(const QString& table, int id)
{
    QString error;
    if (refusedRight(QStringLiteral("inventory.delete"), QStringLiteral("delete"), kMasterRecords, &error)
        || !DatabaseManager::instance().deleteMaster(table, id, &error)) {
        setError(error);
        return false;
    }
    return true;
}

QVariantList MobileBridge::unitConversions(int baseUnitId)
{
    return rowsToList(DatabaseManager::instance().getUnitConversions(baseUnitId));
}

// Conversions are master data and change every product that uses them, so they ask the
// master-data rights like the units themselves.
bool MobileBridge::saveUnitConversion(int baseUnitId, int secondaryUnitId, double rate)
{
    QString error;
    // This asks for the create right and updateUnitConversion for the edit right, so a role with
    // inventory.edit alone can change a rate but not save a pair here.
    if (refusedRight(QStringLiteral("inventory.create"), QStringLiteral("add"), kMasterRecords, &error)
        || !DatabaseManager::instance().saveUnitConversion(baseUnitId, secondaryUnitId, rate, &error, nullptr)) {
        setError(error);
        return false;
    }
    return true;
}

bool MobileBridge::updateUnitConversion(int conversionId, double rate)
{
    QString error;
    if (refusedRight(QStringLiteral("inventory.edit"), QStringLiteral("edit"), kMasterRecords, &error)
        || !DatabaseManager::instance().updateUnitConversion(conversionId, rate, &error)) {
        setError(error);
        return false;
    }
    return true;
}

bool MobileBridge::deleteUnitConversion(int conversionId)
{
    QString error;
    // Deletes by the conversion's own id, not by the pair of units that saveUnitConversion takes.
    if (refusedRight(QStringLiteral("inventory.delete"), QStringLiteral("delete"), kMasterRecords, &error)
        || !DatabaseManager::instance().deleteUnitConversionById(conversionId, &error)) {
        setError(error);
        return false;
    }
    return true;
}
