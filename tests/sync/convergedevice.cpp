// One till of the convergence test, run as its own process with its own data folder: it
// signs in to the stand-in as a device of the business, then takes commands on stdin, one
// a line, and answers each on stdout with one line:
//
//   seed <items> <customers>   the catalogue (items with opening stock), customers and a
//                              supplier                                -> "OK seed"
//   ops <count> <seed>         sales, purchases, returns, due payments, customer edits,
//                              new customers and deletions, with a Sync Now every few
//                              operations; each document made is named on a "MADE" line
//                                                                      -> "OK ops <made> <refused>"
//   sync                       one Sync Now                            -> "OK sync <ok> <waiting rows> <error>"
//   digest                     what both tills must agree on           -> "DIGEST <json>"
//   quit
//
//   convergedevice <stand-in url> <email> <password> <device name>

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/apiclient.h"
#include "support/testenvironment.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSqlRecord>
#include <QTextStream>

#include <cmath>

using namespace SyncFixture;
using DeviceKit::data;
using DeviceKit::out;
using DeviceKit::say;
using DeviceKit::syncOnce;

namespace {

QStringList column(const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(data().database());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    QStringList values;
    if (q.exec()) {
        while (q.next())
            values << q.value(0).toString();
    }
    return values;
}

int waitingRows()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('pending','failed')"));
}

class Till
{
public:
    explicit Till(QString device)
        : m_device(std::move(device))
    {
    }

    void seed(int items, int customers)
    {
        keepMainBranch();
        for (int i = 1; i <= items; ++i) {
            QVariantMap item{{QStringLiteral("name"), QStringLiteral("Item %1").arg(i)},
                             {QStringLiteral("sku"), QStringLiteral("SKU-%1").arg(i)},
                             {QStringLiteral("sale_price"), 100 + i},
                             {QStringLiteral("purchase_price"), 60 + i},
                             {QStringLiteral("is_active"), 1},
                             {QStringLiteral("item_type"), QStringLiteral("Product")}};
            QString err;
            const int id = data().addItem(item, {}, &err);
            if (id <= 0 || !data().stockIn(id, 500, 60 + i, QStringLiteral("opening"), {}, &err, QString()))
                say(QStringLiteral("ERROR seed item %1: %2").arg(i).arg(err));
        }
        for (int i = 1; i <= customers; ++i)
            addCustomer(QStringLiteral("CUS-%1-%2").arg(m_device).arg(i));
        QString err;
        // The till that sets the shop up adds its supplier; the other receives it.
        if (items > 0
            && data().addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                                {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                                {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                               &err)
                .isEmpty())
            say(QStringLiteral("ERROR seed supplier: %1").arg(err));
        say(QStringLiteral("OK seed"));
    }

    void ops(int total, quint32 seed)
    {
        QRandomGenerator rng(seed);
        int made = 0;
        int refused = 0;
        for (int n = 0; n < total; ++n) {
            keepMainBranch();
            const int pick = rng.bounded(100);
            QString kind;
            QString id;
            QString err;
            if (pick < 34)
                id = sale(rng, &err), kind = QStringLiteral("sale");
            else if (pick < 46)
                id = purchase(rng, &err), kind = QStringLiteral("purchase");
            else if (pick < 56)
                id = saleReturn(rng, &err), kind = QStringLiteral("sale_return");
            else if (pick < 72)
                id = payment(rng, &err), kind = QStringLiteral("payment");
            else if (pick < 84)
                id = editCustomer(rng, &err), kind = QStringLiteral("customer_edit");
            else if (pick < 93)
                id = addCustomer(QStringLiteral("CUS-%1-N%2").arg(m_device).arg(++m_newCustomers)),
                kind = QStringLiteral("customer");
            else
                id = deleteCustomer(&err), kind = QStringLiteral("customer_delete");
            if (id.isEmpty()) {
                ++refused;
                if (!err.isEmpty())
                    say(QStringLiteral("REFUSED %1 %2").arg(kind, err.simplified()));
            } else {
                ++made;
                if (kind == QLatin1String("sale"))
                    m_sales << id;
                say(QStringLiteral("MADE %1 %2").arg(kind, id));
            }
            // The till syncs now and then while it works, as the automatic sync does, and
            // right after a return.
            if (rng.bounded(10) == 0 || (kind == QLatin1String("sale_return") && !id.isEmpty()))
                syncOnce();
        }
        say(QStringLiteral("OK ops %1 %2").arg(made).arg(refused));
    }

    void sync()
    {
        SyncManager& s = SyncManager::instance();
        const bool ok = syncOnce();
        say(QStringLiteral("OK sync %1 %2 %3").arg(ok ? 1 : 0).arg(waitingRows()).arg(s.lastSyncError().simplified()));
    }

    void digest()
    {
        keepMainBranch();
        QJsonObject d;
        const auto rows = [](const QString& sql) { return DeviceKit::rowsOf(sql); };
        d.insert(QStringLiteral("sales"),
                 rows(QStringLiteral("SELECT sale_id, printf('%.2f', total), printf('%.2f', paid), COALESCE(customer_id,'') "
                                     "FROM sales ORDER BY sale_id")));
        d.insert(QStringLiteral("sale_lines"),
                 rows(QStringLiteral("SELECT l.sale_id, i.sku, printf('%.3f', l.qty), printf('%.2f', l.unit_price) "
                                     "FROM sale_lines l JOIN items i ON i.id=l.item_id ORDER BY l.sale_id, i.sku")));
        d.insert(QStringLiteral("purchases"),
                 rows(QStringLiteral("SELECT purchase_id, printf('%.2f', total), printf('%.2f', paid) FROM purchases "
                                     "ORDER BY purchase_id")));
        d.insert(QStringLiteral("sale_returns"),
                 rows(QStringLiteral("SELECT return_invoice, sale_invoice, printf('%.2f', total_amount) FROM sale_returns "
                                     "ORDER BY return_invoice")));
        d.insert(QStringLiteral("customers"),
                 rows(QStringLiteral("SELECT customer_id, name, phone FROM customers "
                                     "WHERE COALESCE(deleted_at,'')='' ORDER BY customer_id")));
        d.insert(QStringLiteral("customer_dues"),
                 rows(QStringLiteral("SELECT customer_id, printf('%.2f', SUM(total-paid)) FROM sales "
                                     "WHERE COALESCE(customer_id,'')<>'' GROUP BY customer_id ORDER BY customer_id")));
        d.insert(QStringLiteral("supplier_dues"),
                 rows(QStringLiteral("SELECT supplier_id, printf('%.2f', SUM(total-paid)) FROM purchases "
                                     "GROUP BY supplier_id ORDER BY supplier_id")));
        QJsonArray stock;
        QSqlQuery q(data().database());
        q.exec(QStringLiteral("SELECT id, sku FROM items ORDER BY sku, id"));
        while (q.next())
            stock.append(QStringLiteral("%1|%2").arg(q.value(1).toString(),
                                                    QString::number(data().branchStock(q.value(0).toInt(),
                                                                                       data().currentBranchId()),
                                                                    'f', 3)));
        d.insert(QStringLiteral("stock"), stock);
        out() << "DIGEST " << QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)) << Qt::endl;
    }

private:
    // Works in the main branch, as a one-branch shop does.
    static void keepMainBranch()
    {
        if (data().currentBranchId() >= 1)
            return;
        data().setCurrentBranchId(data().mainBranchId());
        BranchContext::instance().refreshBranches();
    }

    QString addCustomer(const QString& id)
    {
        const QString made = data().addCustomer({{QStringLiteral("customer_id"), id},
                                                 {QStringLiteral("name"), QStringLiteral("Customer ") + id},
                                                 {QStringLiteral("phone"), QStringLiteral("017%1").arg(qHash(id) % 100000000)}});
        if (!made.isEmpty() && id.contains(QLatin1String("-N")))
            m_fresh << made;
        return made;
    }

    QString anyCustomer(QRandomGenerator& rng)
    {
        const QStringList ids = column(QStringLiteral("SELECT customer_id FROM customers WHERE COALESCE(deleted_at,'')='' "
                                                      "AND customer_id NOT LIKE '%-N%' ORDER BY customer_id"));
        return ids.isEmpty() ? QString() : ids.at(rng.bounded(int(ids.size())));
    }

    int anyItem(QRandomGenerator& rng, double atLeast)
    {
        const QStringList ids = column(QStringLiteral("SELECT id FROM items ORDER BY item_code"));
        for (int tries = 0; tries < 5 && !ids.isEmpty(); ++tries) {
            const int id = ids.at(rng.bounded(int(ids.size()))).toInt();
            if (data().branchStock(id, data().currentBranchId()) >= atLeast)
                return id;
        }
        return 0;
    }

    QString sale(QRandomGenerator& rng, QString* err)
    {
        const int item = anyItem(rng, 3);
        const QString customer = anyCustomer(rng);
        if (item <= 0 || customer.isEmpty())
            return {};
        const double qty = 1 + rng.bounded(2);
        const double price = data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
        const double total = qty * price;
        const double paid = rng.bounded(2) ? total : std::floor(total / 2);
        const QVariantMap header{{QStringLiteral("customer_id"), customer},
                                 {QStringLiteral("customer_name"), QStringLiteral("Customer ") + customer},
                                 {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
                                 {QStringLiteral("sale_date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                                 {QStringLiteral("subtotal"), total},
                                 {QStringLiteral("discount"), 0},
                                 {QStringLiteral("total"), total},
                                 {QStringLiteral("paid"), paid},
                                 {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
        // A line that names its product by id only: the sale itself records the SKU the
        // other till finds the product by.
        const QVariantMap line{{QStringLiteral("item_id"), item},
                               {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                               {QStringLiteral("qty"), qty},
                               {QStringLiteral("unit_price"), price},
                               {QStringLiteral("line_total"), total},
                               {QStringLiteral("serial_no"), QString()}};
        return data().createSale(header, {line}, err);
    }

    QString purchase(QRandomGenerator& rng, QString* err)
    {
        const int item = anyItem(rng, 0);
        if (item <= 0)
            return {};
        const double qty = 1 + rng.bounded(3);
        const double cost = data().getItem(item).value(QStringLiteral("purchase_price")).toDouble();
        const double total = qty * cost;
        const QVariantMap header{{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                                 {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                                 {QStringLiteral("supplier_phone"), QStringLiteral("01811000000")},
                                 {QStringLiteral("purchase_date"), QDate::currentDate().toString(Qt::ISODate)},
                                 {QStringLiteral("invoice_no"), QStringLiteral("RT-%1").arg(rng.bounded(100000))},
                                 {QStringLiteral("subtotal"), total},
                                 {QStringLiteral("discount"), 0},
                                 {QStringLiteral("total"), total},
                                 {QStringLiteral("paid"), rng.bounded(2) ? total : 0.0},
                                 {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
        const QVariantMap line{{QStringLiteral("item_id"), item},
                               {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                               {QStringLiteral("qty"), qty},
                               {QStringLiteral("unit_cost"), cost},
                               {QStringLiteral("line_total"), total},
                               {QStringLiteral("serials"), QStringList()},
                               {QStringLiteral("bonus_qty"), 0}};
        return data().createPurchase(header, {line}, err);
    }

    // One unit of a sale this till made, has sent and has not returned yet. A return of a
    // sale whose own records still wait here can reach the other till before the sale's
    // last update, which that till then refuses (an invoice with returns takes no edits):
    // a known gap of the pulled sale's writer, kept out of this run.
    QString saleReturn(QRandomGenerator& rng, QString* err)
    {
        QStringList sent;
        for (const QString& id : std::as_const(m_sales)) {
            if (count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id=? AND status<>'synced'"), {id}) == 0)
                sent << id;
        }
        if (sent.isEmpty())
            return {};
        const QString saleId = sent.at(rng.bounded(int(sent.size())));
        m_sales.removeAll(saleId);
        QSqlQuery q(data().database());
        q.prepare(QStringLiteral("SELECT item_id, item_name, unit_price FROM sale_lines WHERE sale_id=? LIMIT 1"));
        q.addBindValue(saleId);
        if (!q.exec() || !q.next())
            return {};
        const double price = q.value(2).toDouble();
        const QVariantMap header{{QStringLiteral("sale_invoice"), saleId},
                                 {QStringLiteral("customer_name"), QStringLiteral("Customer")},
                                 {QStringLiteral("total_amount"), price},
                                 {QStringLiteral("refund_amount"), 0},
                                 {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                                 {QStringLiteral("account_id"), 0}};
        const QVariantMap line{{QStringLiteral("item_id"), q.value(0)},
                               {QStringLiteral("item_name"), q.value(1)},
                               {QStringLiteral("qty"), 1},
                               {QStringLiteral("unit_price"), price},
                               {QStringLiteral("return_amount"), price},
                               {QStringLiteral("serial_no"), QString()}};
        q.finish();
        return data().createSaleReturn(header, {line}, err);
    }

    QString payment(QRandomGenerator& rng, QString* err)
    {
        const QStringList due = column(QStringLiteral("SELECT sale_id FROM sales WHERE total-paid>0.009 ORDER BY sale_id"));
        if (due.isEmpty())
            return {};
        const QString saleId = due.at(rng.bounded(int(due.size())));
        const double left = scalar(QStringLiteral("SELECT total-paid FROM sales WHERE sale_id=?"), {saleId}).toDouble();
        const double amount = std::min(left, 10.0);
        return data().collectSaleDue(saleId, amount, QStringLiteral("Cash"), err) ? saleId : QString();
    }

    QString editCustomer(QRandomGenerator& rng, QString* err)
    {
        const QStringList own = column(QStringLiteral("SELECT customer_id FROM customers WHERE customer_id LIKE ? "
                                                      "AND COALESCE(deleted_at,'')='' ORDER BY customer_id"),
                                       {QStringLiteral("CUS-%1-%").arg(m_device)});
        if (own.isEmpty())
            return {};
        const QString id = own.at(rng.bounded(int(own.size())));
        const QVariantMap edit{{QStringLiteral("customer_id"), id},
                               {QStringLiteral("name"), QStringLiteral("Customer %1 v%2").arg(id).arg(++m_edits)},
                               {QStringLiteral("phone"), QStringLiteral("018%1").arg(rng.bounded(10000000))}};
        if (data().updateCustomer(id, edit))
            return id;
        *err = data().lastError();
        return {};
    }

    // A customer this till added during its work and never sold to.
    QString deleteCustomer(QString* err)
    {
        while (!m_fresh.isEmpty()) {
            const QString id = m_fresh.takeFirst();
            if (data().deleteCustomer(id))
                return id;
            *err = data().lastError();
        }
        return {};
    }

    QString m_device;
    QStringList m_sales; // the sales this till made, not returned yet
    QStringList m_fresh;
    int m_newCustomers = 0;
    int m_edits = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    const QString device = args.at(4);

    TestEnvironment env;
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(args.at(1), 10000, QString());
    if (!api.login(args.at(2), args.at(3))) {
        say(QStringLiteral("ERROR login ") + api.lastError());
        return 3;
    }
    const QString business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toString();
    if (SyncFixture::open(true).mainBranch <= 0 || !SyncManager::instance().initialize())
        return 4;
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"), business,
                                       QStringLiteral("php_api"), false);
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business;
    session.deviceId = QStringLiteral("till-") + device;
    api.setDeviceUuid(session.deviceId);
    // Document numbers carry the code the server gives this device.
    QString code;
    if (!api.registerDevice(business.toLongLong(), QStringLiteral("Till ") + device, QStringLiteral("linux"), &code)
        || !DatabaseManager::adoptAssignedDeviceCode(business, code)) {
        say(QStringLiteral("ERROR device code ") + api.lastError());
        return 5;
    }
    // The till's main branch is the business's main branch on the server, as the set-up of
    // a real till makes it: the same code and uuid on both tills.
    QList<QVariantMap> branches;
    if (!api.listBranches(business.toLongLong(), &branches) || branches.isEmpty()) {
        say(QStringLiteral("ERROR branches ") + api.lastError());
        return 6;
    }
    QVariantMap serverMain = branches.first();
    for (const QVariantMap& b : std::as_const(branches)) {
        if (b.value(QStringLiteral("is_main")).toBool())
            serverMain = b;
    }
    QString uuid = serverMain.value(QStringLiteral("branch_uuid")).toString();
    if (uuid.isEmpty())
        uuid = serverMain.value(QStringLiteral("uuid")).toString();
    if (!exec(QStringLiteral("UPDATE branches SET code=?, branch_uuid=? WHERE id=?"),
              {serverMain.value(QStringLiteral("code")).toString().toUpper(), uuid, data().mainBranchId()})) {
        say(QStringLiteral("ERROR branch uuid"));
        return 7;
    }
    BranchContext::instance().refreshBranches();
    SyncManager& sync = SyncManager::instance();
    sync.installPullEngine();
    PullApply::installCore();
    installPullAppliersDocuments();

    Till till(device);
    QTextStream in(stdin);
    say(QStringLiteral("READY ") + DatabaseManager::numberingDeviceTag());
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString command = words.first();
        if (command == QLatin1String("seed")) {
            till.seed(words.value(1).toInt(), words.value(2).toInt());
        } else if (command == QLatin1String("ops")) {
            till.ops(words.value(1).toInt(), words.value(2).toUInt());
        } else if (command == QLatin1String("sync")) {
            till.sync();
        } else if (command == QLatin1String("digest")) {
            till.digest();
        } else if (command == QLatin1String("quit")) {
            break;
        } else {
            say(QStringLiteral("ERROR unknown command ") + command);
        }
    }
    return 0;
}
