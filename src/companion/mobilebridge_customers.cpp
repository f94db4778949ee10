/*
 * Serves the companion screens with customer lists, profiles, a CSV export, edits, photos and
 * ledgers, as a thin layer over DatabaseManager and PartyLedger. The list and the export fetch
 * their rows first, then look up the dues by customer_id and join the two in memory. Adding,
 * editing and deleting ask RoleManager before they touch the database. Failure shows as an empty
 * or false result, with the reason handed to setError().
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "data/parties/partyledger.h"

namespace {

// Builds the permission key from the action, so "create" asks for "customers.create"; the word
// passed in must match the permission's own spelling.
bool mayDoCustomers(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("customers.") + action);
}

QStringList customerIdsOf(const QList<QVariantMap>& rows)
{
    // Keeps the order and any repeats of the rows; a row without customer_id yields an empty
    // string.
    QStringList ids;
    ids.reserve(rows.size());
    for (const QVariantMap& row : rows)
        ids.append(row.value(QStringLiteral("customer_id")).toString());
    return ids;
}

} // namespace

QVariantList MobileBridge::customers(const QString& search, int limit, int offset)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QList<QVariantMap> rows = dm.getAllCustomers(search, limit, offset);
    // The dues of the whole page in one grouped read rather than one read per row.
    const QHash<QString, double> dues = dm.getCustomerDues(customerIdsOf(rows));
    QVariantList list;
    list.reserve(rows.size());
    for (QVariantMap& row : rows) {
        row.insert(QStringLiteral("customer_name"), row.value(QStringLiteral("name")));
        // A customer absent from the dues hash gets 0.0, the default of QHash::value().
        row.insert(QStringLiteral("due"), dues.value(row.value(QStringLiteral("customer_id")).toString()));
        list.append(row);
    }
    return list;
}

int MobileBridge::customerCount(const QString& search)
{
    return DatabaseManager::instance().countCustomers(search);
}

QVariantMap MobileBridge::customerProfile(const QString& customerId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantMap customer = dm.getCustomer(customerId);
    // An empty map is how a missing customer shows. Stopping here keeps the inserts below from
    // turning it into a record that looks real.
    if (customer.isEmpty()) {
        setError(QStringLiteral("Customer not found."));
        return {};
    }
    customer.insert(QStringLiteral("customer_name"), customer.value(QStringLiteral("name")));
    customer.insert(QStringLiteral("due"), dm.getCustomerDue(customerId));
    customer.insert(QStringLiteral("stats"), dm.getCustomerStats(customerId));
    return customer;
}

QString MobileBridge::exportCustomersCsv(const QString& search)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // -1 stands where customers() passes its page limit, as the export is meant to cover the whole
    // search result.
    const QList<QVariantMap> rows = dm.getAllCustomers(search, -1, 0);
    const QHash<QString, double> dues = dm.getCustomerDues(customerIdsOf(rows));
    CsvWriter::Options options;
    // The mark is put in front of the decoded text on return, not by the writer.
    options.byteOrderMark = false;
    // A one-character line end lets chop(1) below remove it whole; with CR LF a stray CR would
    // stay behind.
    options.lineEnd = CsvWriter::LineEnd::Lf;
    CsvWriter csv(options);
    csv.row({QStringLiteral("SL"), QStringLiteral("Customer ID"), QStringLiteral("Name"), QStringLiteral("Phone"),
             QStringLiteral("Email"), QStringLiteral("Address"), QStringLiteral("Type"), QStringLiteral("Due"),
             QStringLiteral("Date")});
    int serial = 0;
    for (const QVariantMap& row : rows) {
        const QString id = row.value(QStringLiteral("customer_id")).toString();
        // Every text cell goes through the writer's formula guard: a name such as "=1+1"
        // reaches a spreadsheet as text.
        csv.integer(++serial)
            .text(id)
            .text(row.value(QStringLiteral("name")).toString())
            .text(row.value(QStringLiteral("phone")).toString())
            .text(row.value(QStringLiteral("email")).toString())
            .text(row.value(QStringLiteral("address")).toString())
            .text(row.value(QStringLiteral("customer_type")).toString())
            .number(dues.value(id), 2)
            .text(row.value(QStringLiteral("created_at")).toString().left(10))
            .endRow();
    }
    QString text = QString::fromUtf8(csv.data());
    text.chop(1); // no line end after the last line
    return QChar(0xFEFF) + text;
}

QString MobileBridge::addCustomer(const QVariantMap& data)
{
    // Clears the message of an earlier call, so that any text found after this one belongs to it.
    setError(QString());
    if (!mayDoCustomers(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to add customers."));
        return {};
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const QString id = dm.addCustomer(data);
    if (id.isEmpty())
        setError(dm.lastError());
    return id;
}

bool MobileBridge::updateCustomer(const QString& id, const QVariantMap& data)
{
    // A refusal and a failed update both return false; only the error text tells them apart.
    if (!mayDoCustomers(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to edit customers."));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const bool ok = dm.updateCustomer(id, data);
    if (!ok)
        setError(dm.lastError());
    return ok;
}

bool MobileBridge::deleteCustomer(const QString& id)
{
    setError(QString());
    if (!mayDoCustomers(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete customers."));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.deleteCustomer(id)) {
        // Falls back to a general message when the database gives none, so a false result here
        // always carries some text.
        setError(dm.lastError().isEmpty() ? QStringLiteral("Could not delete customer.") : dm.lastError());
        return false;
    }
    return true;
}

QString MobileBridge::customerPhotoFromFile(const QString& pathOrUrl)
{
    QString error;
    const QString photo = DatabaseManager::customerPhotoBase64FromFile(pathOrUrl, &error);
    // An empty photo is the sign of failure; success wipes the old message.
    setError(photo.isEmpty() ? error : QString());
    return photo;
}

QString MobileBridge::customerPhotoDataUrl(const QString& customerId)
{
    return DatabaseManager::instance().customerPhotoDataUrl(customerId);
}

QString MobileBridge::ensureWalkingCustomer()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QString id = dm.ensureWalkingCustomer();
    setError(id.isEmpty() ? dm.lastError() : QString());
    return id;
}

QVariantList MobileBridge::customerLedger(const QString& customerId, const QString& customerName)
{
    // Matched by name alone, a screen that lost the id would show every same-named
    // customer's entries as one statement.
    if (customerId.trimmed().isEmpty())
        return {};
    // The id is passed on untrimmed. The trim above serves the emptiness test only, so an id made
    // of blanks counts as none.
    return rowsToList(PartyLedger::customerLedger(customerId, customerName));
}
