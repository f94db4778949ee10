/*
 * Fills an empty database with example records from the constant tables below, in two independent
 * passes. The first walks the master lists and inserts each one with its own SQL statement into a
 * table that has no rows. The second first checks that the file is open, unused and without a
 * session, then adds customers, devices, technicians and jobs through the program's own add
 * functions. That order matters, because the id returned by one step is stored in the records of
 * the next. Array positions carry the links: customer, device and job number n belong together,
 * while a job names its technician by index.
 */
#include "data/schema/demodata.h"

#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/stocksql.h"

#include <QDate>
#include <QDebug>
#include <QSqlQuery>

#include <span>

namespace {

// One row shape serves all four master lists. A null pointer means the list has no such column, so
// nothing is bound for it; duration counts only where durationType is set, and the zeros elsewhere
// are never written.
struct MasterRow
{
    const char* name;
    const char* shortName;
    int duration;
    const char* durationType;
};

const MasterRow kSampleUnits[] = {
    {"Piece", "pcs", 0, nullptr}, {"Box", "box", 0, nullptr}, {"Set", "set", 0, nullptr}, {"Kg", "kg", 0, nullptr}};
const MasterRow kSampleCategories[] = {{"Laptop Parts", nullptr, 0, nullptr}, {"Mobile Parts", nullptr, 0, nullptr},
                                       {"SSD / HDD", nullptr, 0, nullptr},    {"RAM", nullptr, 0, nullptr},
                                       {"Accessories", nullptr, 0, nullptr},  {"Service", nullptr, 0, nullptr}};
const MasterRow kSampleBrands[] = {{"Kingston", nullptr, 0, nullptr}, {"Samsung", nullptr, 0, nullptr},
                                   {"WD", nullptr, 0, nullptr},       {"Crucial", nullptr, 0, nullptr},
                                   {"Generic", nullptr, 0, nullptr}};
// The row for "7 Days" has no short name, so it binds "7 Days", 7 and "Day", which matches the
// three placeholders of the warranties statement.
const MasterRow kSampleWarranties[] = {{"7 Days", nullptr, 7, "Day"},    {"1 Month", nullptr, 1, "Month"},
                                       {"3 Months", nullptr, 3, "Month"}, {"6 Months", nullptr, 6, "Month"},
                                       {"1 Year", nullptr, 1, "Year"},    {"2 Years", nullptr, 2, "Year"}};

// The placeholders in insert must agree in number and order with the non-null fields of the rows:
// name, then short name, then duration with its type. A new column therefore needs a change here
// and in the binding loop.
struct MasterList
{
    const char* table;
    const char* insert;
    std::span<const MasterRow> rows;
};

const MasterList kMasterLists[] = {
    {"units", "INSERT INTO units (name, short_name) VALUES (?,?)", kSampleUnits},
    {"categories", "INSERT INTO categories (name) VALUES (?)", kSampleCategories},
    {"brands", "INSERT INTO brands (name) VALUES (?)", kSampleBrands},
    {"warranties", "INSERT INTO warranties (name, duration, duration_type) VALUES (?,?,?)", kSampleWarranties},
};

// Text that is not known is an empty string here, not null. The area is only the first part of the
// stored address; ", Dhaka" is appended when the record is built.
struct SampleCustomer
{
    const char* name;
    const char* phone;
    const char* email;
    const char* area;
    const char* type;
};

// The first five rows get a device and a job, by position. The last two remain customers without
// either, so reordering the list changes who owns what.
const SampleCustomer kSampleCustomers[] = {
    {"Rahim Uddin", "01711234501", "rahim.uddin@example.com", "Dhanmondi", "Retail Customer"},
    {"Karim Hossain", "01812345602", "", "Mirpur", "Retail Customer"},
    {"Sonali Traders", "0255123403", "orders@sonalitraders.example.com", "Motijheel", "Wholesale Customer"},
    {"Nusrat Jahan", "01913456704", "nusrat.jahan@example.com", "Uttara", "Retail Customer"},
    {"Tanvir Ahmed", "01614567805", "", "Banani", "Retail Customer"},
    {"Meghna Electronics", "01515678906", "sales@meghnaelectronics.example.com", "Gulshan", "Wholesale Customer"},
    {"Farzana Akter", "01316789007", "farzana.akter@example.com", "Mohammadpur", "Retail Customer"},
};

struct SampleDevice
{
    const char* category;
    const char* brand;
    const char* model;
    const char* serial;
    const char* imei;
    const char* unlockCode;
    const char* accessories;
    const char* condition;
    const char* notes;
};

// Row n goes to the customer at position n and is the device of job n, so its notes and condition
// should suit the problem in the job row.
const SampleDevice kSampleDevices[] = {
    {"Laptop", "Dell", "Latitude 7490", "DL7490-ABC123", "", "", "Charger, Bag", "Minor scratches", "No power issue"},
    {"Mobile", "Samsung", "Galaxy A54", "SM-A546B", "359123456789012", "2580", "Charger", "Screen cracked", ""},
    {"Printer", "HP", "LaserJet Pro M404", "HP-M404-9988", "", "", "Power cable", "Good", "Paper jam"},
    {"Laptop", "Lenovo", "ThinkPad T480", "LN-T480-5566", "", "tiger", "Charger, Mouse", "Keyboard keys missing", ""},
    {"Mobile", "Apple", "iPhone 13", "IP13-XX9988", "356998877665544", "", "Box, Cable", "Good",
     "Charging port issue"},
};

struct SampleTechnician
{
    const char* name;
    const char* mobile;
    const char* skill;
    int salary;
    const char* joiningDate;
};

// Jobs point into this list by index, so a new technician belongs at the end and a removed one
// means renumbering the jobs.
const SampleTechnician kSampleTechnicians[] = {
    {"Jamal Sheikh", "01722345611", "Laptop / Motherboard", 25000, "2024-01-10"},
    {"Rubel Mia", "01833456722", "Mobile / Display", 22000, "2024-06-01"},
    {"Sabbir Khan", "01944567833", "Printer / Electronics", 20000, "2025-02-15"},
};

struct SampleJob
{
    int technician; // index into the technicians
    const char* problem;
    const char* diagnosis;
    const char* priority;
    const char* status;
    int estimatedCost;
    int advance;
    // Counted from the day of seeding: 0 is due today and -1 was due yesterday, which suits the
    // job already delivered.
    int deliveryInDays;
};

// Row 2, "Paper jam", ends up with the third customer, Sonali Traders, that customer's printer and
// technician 2, Sabbir Khan.
const SampleJob kSampleJobs[] = {
    {0, "No Power", "3.3V missing", "High", "Repairing", 4500, 1500, 2},
    {1, "Broken screen", "LCD Fault", "Urgent", "Ready", 8500, 3000, 0},
    {2, "Paper jam", "", "Medium", "Waiting Parts", 2200, 0, 5},
    {0, "Slow / not booting", "SSD Dead", "Medium", "Diagnosis", 5500, 1000, 3},
    {1, "Charging port issue", "", "Low", "Delivered", 2500, 2500, -1},
};

QString sampleText(const char* value)
{
    return QString::fromUtf8(value);
}

// EXISTS stops at the first row found, so a large table costs no more than a small one. False
// means the query failed and *empty was left untouched, so callers must look at the return value
// first. The table name is pasted into the SQL and has to be a constant.
bool sampleTableIsEmpty(const QSqlDatabase& db, const char* table, bool* empty)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(QLatin1String(table))) || !q.next())
        return false;
    *empty = q.value(0).toInt() == 0;
    return true;
}

} // namespace

bool DemoData::seedInventoryMasters()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // A closed database counts as nothing to do, not as an error.
    if (!dm.isOpen())
        return true;
    // Each list is judged alone: a file that already has units but no brands still receives the
    // brands.
    for (const MasterList& list : kMasterLists) {
        bool empty = false;
        // A table that cannot be read is passed over like one that has rows.
        if (!sampleTableIsEmpty(dm.database(), list.table, &empty) || !empty)
            continue;
        QSqlQuery q(dm.database());
        // Emptiness was settled before this loop, so the first inserted row does not keep the
        // others out.
        for (const MasterRow& row : list.rows) {
            QVariantList binds{sampleText(row.name)};
            if (row.shortName)
                binds << sampleText(row.shortName);
            if (row.durationType)
                binds << row.duration << sampleText(row.durationType);
            StockSql::run(q, QLatin1String(list.insert), binds);
        }
    }
    return true;
}

// Every refusal happens before the first write, so a false return leaves the file as it was. After
// the checks, a record that could not be added is left out and the result is still true.
bool DemoData::seedSampleData(QString* err)
{
    using StockSql::fail;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return fail(err, QStringLiteral("The database is not open."));
    if (SessionInfo::current().signedIn())
        return fail(err, QStringLiteral("Sample data is only added to a new file before anyone signs in."));
    // Unlike the master lists, a table that cannot be read ends the whole call here, since its
    // records might exist unseen.
    for (const char* table : {"customers", "devices", "technicians", "jobsheets"}) {
        bool empty = false;
        if (!sampleTableIsEmpty(dm.database(), table, &empty))
            return fail(err, QStringLiteral("The file could not be checked for existing records."));
        if (!empty)
            return fail(err, QStringLiteral("Sample data is only added to a file without customers, devices, "
                                            "technicians or jobs."));
    }

    QStringList customers;
    for (const SampleCustomer& c : kSampleCustomers) {
        QVariantMap record{{QStringLiteral("name"), sampleText(c.name)},
                           {QStringLiteral("phone"), sampleText(c.phone)},
                           {QStringLiteral("email"), sampleText(c.email)},
                           {QStringLiteral("address"), sampleText(c.area) + QStringLiteral(", Dhaka")},
                           {QStringLiteral("customer_type"), sampleText(c.type)}};
        const QString id = dm.addCustomer(record);
        // An empty id marks a customer that was not added. Leaving it out moves later customers up
        // one position, so devices and jobs are still given to real records.
        if (!id.isEmpty())
            customers << id;
    }
    QStringList devices;
    // The loop reads positions 0 to 4, so five of the seven customers are enough.
    if (customers.size() >= 5) {
        for (int n = 0; n < 5; ++n) {
            const SampleDevice& d = kSampleDevices[n];
            const QString id = dm.addDevice({{QStringLiteral("customer_id"), customers.at(n)},
                                             {QStringLiteral("category"), sampleText(d.category)},
                                             {QStringLiteral("brand"), sampleText(d.brand)},
                                             {QStringLiteral("model"), sampleText(d.model)},
                                             {QStringLiteral("serial_number"), sampleText(d.serial)},
                                             {QStringLiteral("imei"), sampleText(d.imei)},
                                             {QStringLiteral("password_pattern"), sampleText(d.unlockCode)},
                                             {QStringLiteral("accessories"), sampleText(d.accessories)},
                                             {QStringLiteral("physical_condition"), sampleText(d.condition)},
                                             {QStringLiteral("notes"), sampleText(d.notes)}});
            // Only five devices are tried, so the later test for five passes only when none
            // failed. That keeps devices.at(n) the device of customers.at(n); with one missing,
            // the positions would no longer match and no jobs are added.
            if (!id.isEmpty())
                devices << id;
        }
    }
    QStringList technicians;
    for (const SampleTechnician& t : kSampleTechnicians) {
        const QString id = dm.addTechnician({{QStringLiteral("name"), sampleText(t.name)},
                                             {QStringLiteral("mobile"), sampleText(t.mobile)},
                                             {QStringLiteral("skill"), sampleText(t.skill)},
                                             {QStringLiteral("salary"), t.salary},
                                             {QStringLiteral("joining_date"), sampleText(t.joiningDate)}});
        // The same holds for the three technicians: all must exist for the indexes 0 to 2 in the
        // job rows to name the intended person.
        if (!id.isEmpty())
            technicians << id;
    }
    // Each job pairs a seeded customer with that customer's own seeded device.
    if (customers.size() >= 5 && technicians.size() >= 3 && devices.size() >= 5) {
        // Read once, so all five delivery dates count from the same day even if midnight passes
        // during the loop. With today at 2025-03-01, the offsets 2 and -1 give "2025-03-03" and
        // "2025-02-28".
        const QDate today = QDate::currentDate();
        for (int n = 0; n < 5; ++n) {
            const SampleJob& j = kSampleJobs[n];
            RepairJobs::addJob({{QStringLiteral("customer_id"), customers.at(n)},
                                {QStringLiteral("device_id"), devices.at(n)},
                                {QStringLiteral("technician_id"), technicians.at(j.technician)},
                                {QStringLiteral("problem"), sampleText(j.problem)},
                                {QStringLiteral("diagnosis"), sampleText(j.diagnosis)},
                                {QStringLiteral("priority"), sampleText(j.priority)},
                                {QStringLiteral("status"), sampleText(j.status)},
                                {QStringLiteral("estimated_cost"), j.estimatedCost},
                                {QStringLiteral("advance"), j.advance},
                                {QStringLiteral("delivery_date"),
                                 today.addDays(j.deliveryInDays).toString(QStringLiteral("yyyy-MM-dd"))}});
        }
    }
    qInfo() << "Sample customers, devices, technicians and jobs seeded.";
    return true;
}
