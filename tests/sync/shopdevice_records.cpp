// New records whose numbers the program draws, as commands of the shop device (shopdevice.cpp),
// each through the call its form makes, with nothing typed where the form fills the number in:
//
//   newproduct <name> <qty> <cost>  a product made in the product form, its SKU as the form
//                               fills it in, that much opening stock at that cost
//                                                                -> "OK newproduct <sku> <item code>"
//   newsupplier <name>          a supplier made in the supplier form      -> "OK newsupplier <supplier id>"
//   buyfrom <supplier> <sku> <qty>  a purchase of the product from that supplier, unpaid,
//                               in the branch in use                       -> "OK buyfrom <purchase id>"
//   paysupplierdue <supplier> <amount>  the supplier's payment from the till, spread over his
//                               purchases oldest first, as the supplier page takes it
//                                                                -> "OK paysupplierdue"
//   newjob <customer> <advance>  a repair job sheet of the customer's phone, the advance paid
//                               into the till                              -> "OK newjob <job id>"
//   lookup <text>               what the supplier list's and the job list's searches find
//                                                  -> "OK lookup suppliers=<id,...> jobs=<id,...>"
//   newcustomer <name>          a customer made in the customer form, her number as the form
//                               fills it in                                 -> "OK newcustomer <customer id>"
//   backup                      Backup Now, on this device only              -> "OK backup <package path>"
//   restorebackup <path>        Restore Backup of that package: the shop's data replaced by it,
//                               cloud sync paused                            -> "OK restorebackup"
//   resume                      Resume Cloud Sync, answered Yes               -> "OK resume"
//   phone <customer> <phone> [late]  the customer's phone edited, by a clock `late` seconds
//                               behind                                         -> "OK phone"

#include "shopdevice_records.h"

#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "sync/syncmanager.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

using namespace SyncFixture;
using DeviceKit::data;
using DeviceKit::say;

namespace NewRecords {

namespace {

// Words of a name are joined by "_" on the command line.
QString words(const QString& text)
{
    return QString(text).replace(QLatin1Char('_'), QLatin1Char(' '));
}

int tillCash()
{
    const int mapped = data().mappedAccountForPayment(QStringLiteral("Cash"));
    if (mapped > 0)
        return mapped;
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name LIKE '%Cash%' ORDER BY id LIMIT 1"),
                  {BranchContext::instance().branchId()})
        .toInt();
}

void newProduct(const QStringList& w)
{
    const double cost = w.value(3).toDouble();
    // The form shows the next SKU of the category as it opens; saved as it stands.
    const QString sku = data().generateSku(0);
    QString err;
    const int id = data().addItem({{QStringLiteral("name"), words(w.value(1))},
                                   {QStringLiteral("sku"), sku},
                                   {QStringLiteral("sale_price"), cost * 2},
                                   {QStringLiteral("purchase_price"), cost},
                                   {QStringLiteral("opening_qty"), w.value(2).toDouble()},
                                   {QStringLiteral("opening_cost"), cost},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                  {}, &err);
    if (id <= 0) {
        say(QStringLiteral("ERROR newproduct ") + err);
        return;
    }
    const QVariantMap item = data().getItem(id);
    say(QStringLiteral("OK newproduct %1 %2")
            .arg(item.value(QStringLiteral("sku")).toString(), item.value(QStringLiteral("item_code")).toString()));
}

void newSupplier(const QStringList& w)
{
    QString err;
    const QString id = data().addSupplier({{QStringLiteral("name"), words(w.value(1))},
                                           {QStringLiteral("phone"), QStringLiteral("01811000000")},
                                           {QStringLiteral("opening_balance"), 0},
                                           {QStringLiteral("is_active"), 1}},
                                          &err);
    say(id.isEmpty() ? QStringLiteral("ERROR newsupplier ") + err : QStringLiteral("OK newsupplier ") + id);
}

void buyFrom(const QStringList& w)
{
    const QVariantMap supplier = data().getSupplier(w.value(1));
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {w.value(2)}).toInt();
    if (supplier.isEmpty() || item <= 0) {
        say(QStringLiteral("ERROR buyfrom no such supplier or product"));
        return;
    }
    const double qty = w.value(3).toDouble();
    const double cost = data().getItem(item).value(QStringLiteral("purchase_price")).toDouble();
    const QVariantMap header{{QStringLiteral("supplier_id"), w.value(1)},
                             {QStringLiteral("supplier_name"), supplier.value(QStringLiteral("name"))},
                             {QStringLiteral("supplier_phone"), supplier.value(QStringLiteral("phone"))},
                             {QStringLiteral("purchase_date"), QDate::currentDate().toString(Qt::ISODate)},
                             {QStringLiteral("invoice_no"), QStringLiteral("BILL-%1").arg(w.value(1))},
                             {QStringLiteral("subtotal"), qty * cost},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), qty * cost},
                             {QStringLiteral("paid"), 0},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                             {QStringLiteral("_cash_account_id"), tillCash()}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_cost"), cost},
                           {QStringLiteral("line_total"), qty * cost},
                           {QStringLiteral("serials"), QStringList()},
                           {QStringLiteral("bonus_qty"), 0}};
    QString err;
    const QString id = data().createPurchase(header, {line}, &err);
    say(id.isEmpty() ? QStringLiteral("ERROR buyfrom ") + err : QStringLiteral("OK buyfrom ") + id);
}

// The job sheet form's save of a new, non-warranty job: no number typed.
void newJob(const QStringList& w)
{
    const double advance = w.value(2).toDouble();
    const QVariantMap record{{QStringLiteral("customer_id"), w.value(1)},
                             {QStringLiteral("device_id"), QString()},
                             {QStringLiteral("problem"), QStringLiteral("Broken screen")},
                             {QStringLiteral("diagnosis"), QString()},
                             {QStringLiteral("technician_id"), QString()},
                             {QStringLiteral("technician_name"), QString()},
                             {QStringLiteral("priority"), QStringLiteral("Normal")},
                             {QStringLiteral("status"), QStringLiteral("Pending")},
                             {QStringLiteral("estimated_cost"), 1500},
                             {QStringLiteral("advance"), advance},
                             {QStringLiteral("paid_amount"), advance},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                             {QStringLiteral("account_id"), advance > 0 ? tillCash() : 0},
                             {QStringLiteral("job_date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                             {QStringLiteral("delivery_date"), QDate::currentDate().addDays(3).toString(Qt::ISODate)},
                             {QStringLiteral("notes"), QString()},
                             {QStringLiteral("repair_type"), QStringLiteral("Non-Warranty")},
                             {QStringLiteral("sale_invoice"), QString()},
                             {QStringLiteral("sale_serial"), QString()},
                             {QStringLiteral("product_name"), QString()},
                             {QStringLiteral("warranty_status"), QString()},
                             {QStringLiteral("created_by"), QStringLiteral("Staff")}};
    const QString job = RepairJobs::addJobWithAdvance(record);
    say(job.isEmpty() ? QStringLiteral("ERROR newjob ") + data().lastError() : QStringLiteral("OK newjob ") + job);
}

void newCustomer(const QStringList& w)
{
    const QString id = data().addCustomer({{QStringLiteral("name"), words(w.value(1))},
                                           {QStringLiteral("phone"), QStringLiteral("0171%1").arg(qHash(w.value(1)) % 10000000, 7, 10, QLatin1Char('0'))},
                                           {QStringLiteral("customer_type"), QStringLiteral("Retail Customer")}});
    say(id.isEmpty() ? QStringLiteral("ERROR newcustomer ") + data().lastError() : QStringLiteral("OK newcustomer ") + id);
}

void backupNow()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    say(taken.localPath.isEmpty() ? QStringLiteral("ERROR backup ") + backup.lastError()
                                  : QStringLiteral("OK backup ") + taken.localPath);
}

void restoreBackup(const QStringList& w)
{
    BackupManager& backup = BackupManager::instance();
    say(backup.restoreBackup(w.value(1)) ? QStringLiteral("OK restorebackup")
                                         : QStringLiteral("ERROR restorebackup ") + backup.lastError());
}

void resumeSync()
{
    SyncManager& sync = SyncManager::instance();
    say(sync.resumeAfterRestore() ? QStringLiteral("OK resume") : QStringLiteral("ERROR resume ") + sync.lastSyncError());
}

void lookup(const QStringList& w)
{
    QStringList suppliers;
    for (const QVariantMap& s : data().getAllSuppliers(w.value(1), 40, 0))
        suppliers << s.value(QStringLiteral("supplier_id")).toString();
    QStringList jobs;
    for (const QVariantMap& j : data().getAllJobs(w.value(1), QString(), 40, 0))
        jobs << j.value(QStringLiteral("job_id")).toString();
    say(QStringLiteral("OK lookup suppliers=%1 jobs=%2").arg(suppliers.join(QLatin1Char(',')), jobs.join(QLatin1Char(','))));
}

void paySupplierDue(const QStringList& w)
{
    QString err;
    if (!data().collectSupplierDue(w.value(1), w.value(2).toDouble(), QStringLiteral("Cash"), &err, 0.0, QString(),
                                   tillCash())) {
        say(QStringLiteral("ERROR paysupplierdue ") + err);
        return;
    }
    say(QStringLiteral("OK paysupplierdue"));
}

void editPhone(const QStringList& w)
{
    const QString id = w.value(1);
    if (!data().updateCustomer(id, {{QStringLiteral("customer_id"), id},
                                    {QStringLiteral("name"), data().getCustomer(id).value(QStringLiteral("name"))},
                                    {QStringLiteral("phone"), w.value(2)}})) {
        say(QStringLiteral("ERROR phone ") + data().lastError());
        return;
    }
    const int behind = w.value(3).toInt();
    if (behind > 0) {
        exec(QStringLiteral("UPDATE customers SET updated_at=datetime(updated_at, ?) WHERE customer_id=?"),
             {QStringLiteral("-%1 seconds").arg(behind), id});
        QSqlQuery q(data().database());
        q.prepare(QStringLiteral("SELECT id, payload FROM sync_outbox WHERE record_id=? AND status IN ('pending','failed')"));
        q.addBindValue(id);
        q.exec();
        while (q.next()) {
            QJsonObject payload = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
            const QDateTime stamp = QDateTime::fromString(payload.value(QStringLiteral("updated_at")).toString(), Qt::ISODateWithMs);
            if (!stamp.isValid())
                continue;
            payload.insert(QStringLiteral("updated_at"),
                           stamp.addSecs(-behind).toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
            exec(QStringLiteral("UPDATE sync_outbox SET payload=? WHERE id=?"),
                 {QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), q.value(0)});
        }
    }
    say(QStringLiteral("OK phone"));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("newproduct"))
        newProduct(w);
    else if (command == QLatin1String("newsupplier"))
        newSupplier(w);
    else if (command == QLatin1String("buyfrom"))
        buyFrom(w);
    else if (command == QLatin1String("paysupplierdue"))
        paySupplierDue(w);
    else if (command == QLatin1String("newjob"))
        newJob(w);
    else if (command == QLatin1String("lookup"))
        lookup(w);
    else if (command == QLatin1String("newcustomer"))
        newCustomer(w);
    else if (command == QLatin1String("backup"))
        backupNow();
    else if (command == QLatin1String("restorebackup"))
        restoreBackup(w);
    else if (command == QLatin1String("resume"))
        resumeSync();
    else if (command == QLatin1String("phone"))
        editPhone(w);
    else
        return false;
    return true;
}

} // namespace NewRecords
