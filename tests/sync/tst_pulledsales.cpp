// Sales another till sent, pulled into this file: the sales new here are written several
// at a time, and the file then holds exactly what it holds when every sale is applied
// alone (rows, lines, serials, day and due sums, parked records), with nothing queued
// back to the cloud; a write of them that fails is undone whole and they go one by one.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/pullframe.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QUuid>

#include <memory>

using PullFrame::Applier;

class TestPulledSales : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writtenTogetherAsOneByOne();
    void failedWriteIsUndoneWhole();

private:
    void openDevice();
    void serveFeed();
    QStringList fileContents() const;

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    int m_accounts = 0;
};

void TestPulledSales::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    // The role manager takes over the branch access rules when it is first made (the first
    // pull would make it): made first, the fixture's rules (an administrator) stay.
    RoleManager::instance();
}

void TestPulledSales::init()
{
    m_env = std::make_unique<TestEnvironment>();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner%1@pulledsales.test").arg(++m_accounts),
                                 QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);
}

void TestPulledSales::cleanup()
{
    for (Applier g : {Applier::Sales, Applier::Customers, Applier::Products, Applier::StockMovements, Applier::Roles,
                      Applier::BranchSettings, Applier::Settings, Applier::Suppliers})
        PullFrame::setApplier(g, {});
    m_env.reset();
}

// A till of the business with its own file: four products (one tracks serials, one is a
// service; one has its own price in the branch), serials on, no sale yet.
void TestPulledSales::openDevice()
{
    m_env.reset();
    m_env = std::make_unique<TestEnvironment>();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.login(QStringLiteral("owner%1@pulledsales.test").arg(m_accounts), QStringLiteral("password1")),
             qPrintable(api.lastError()));
    const QString business = QString::number(m_businessId);
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                       business, QStringLiteral("php_api"), false);
    // The till works in its main branch as an administrator.
    const int main = SyncFixture::open(true).mainBranch;
    QVERIFY(main > 0);
    SessionInfo::current().provider = QStringLiteral("php_api");
    SessionInfo::current().businessId = business;
    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.initialize());
    sync.installPullEngine();
    PullApply::installCore();
    installPullAppliersDocuments();
    QVERIFY(SyncFixture::exec(QStringLiteral(
        "INSERT INTO items (item_code, name, sku, sale_price, purchase_price, item_type, track_serial) VALUES "
        "('IT-A','Kettle','SKU-A',120,80,'Product',0), ('IT-B','Toaster','SKU-B',90,60,'Product',0), "
        "('IT-S','Phone','SKU-S',900,700,'Product',1), ('IT-V','Fitting','SKU-V',50,0,'Service',0)")));
    QVERIFY(SyncFixture::exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price) SELECT id, ?, "
                                             "CASE WHEN sku='SKU-B' THEN 65 END FROM items"),
                              {main}));
    DatabaseManager::instance().setSerialTrackingEnabled(true);
}

// What the other till pushed: a customer and its sales. Most are plain; one sells a serial,
// one names a product this till lacks, one was sent twice (the feed holds its second copy,
// with a higher total), one came without its lines.
void TestPulledSales::serveFeed()
{
    const auto record = [](const QString& type, const QString& id, const QVariantMap& payload) {
        return QVariantMap{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                           {QStringLiteral("record_type"), type},
                           {QStringLiteral("record_id"), id},
                           {QStringLiteral("operation"), QStringLiteral("upsert")},
                           {QStringLiteral("payload"), payload}};
    };
    const auto line = [](const QString& sku, const QString& name, double qty, double price) {
        return QVariantMap{{QStringLiteral("sku"), sku}, {QStringLiteral("item_name"), name},
                           {QStringLiteral("qty"), qty}, {QStringLiteral("unit_price"), price},
                           {QStringLiteral("line_total"), qty * price}};
    };
    const auto sale = [&](const QString& id, const QVariantList& lines, double total, double paid, const QString& day) {
        return record(QStringLiteral("sales"), id,
                      {{QStringLiteral("sale_id"), id}, {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                       {QStringLiteral("customer_id"), QStringLiteral("C-1")},
                       {QStringLiteral("customer_name"), QStringLiteral("Rahim")},
                       {QStringLiteral("sale_date"), day + QStringLiteral(" 10:00:00")},
                       {QStringLiteral("subtotal"), total}, {QStringLiteral("total"), total},
                       {QStringLiteral("paid"), paid}, {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                       {QStringLiteral("created_by"), QStringLiteral("Till two")}, {QStringLiteral("lines"), lines}});
    };
    QVariantMap byPhone = sale(QStringLiteral("S-2"), {line(QStringLiteral("SKU-B"), QStringLiteral("Toaster"), 1, 90)},
                               90, 40, QStringLiteral("2026-12-01"));
    QVariantMap payload = byPhone.value(QStringLiteral("payload")).toMap();
    payload.insert(QStringLiteral("customer_id"), QStringLiteral("OTHER-9"));
    payload.insert(QStringLiteral("customer_phone"), QStringLiteral("01711000001"));
    payload.remove(QStringLiteral("created_by"));
    byPhone.insert(QStringLiteral("payload"), payload);
    QVariantMap serialLine = line(QStringLiteral("SKU-S"), QStringLiteral("Phone"), 1, 900);
    serialLine.insert(QStringLiteral("serial_no"), QStringLiteral("IMEI-7"));
    QVariantMap noLines = sale(QStringLiteral("S-10"), {}, 10, 10, QStringLiteral("2026-12-03"));
    payload = noLines.value(QStringLiteral("payload")).toMap();
    payload.remove(QStringLiteral("lines"));
    noLines.insert(QStringLiteral("payload"), payload);
    const QList<QVariantMap> records{
        record(QStringLiteral("customers"), QStringLiteral("C-1"),
               {{QStringLiteral("customer_id"), QStringLiteral("C-1")}, {QStringLiteral("name"), QStringLiteral("Rahim")},
                {QStringLiteral("phone"), QStringLiteral("01711000001")}}),
        sale(QStringLiteral("S-1"),
             {line(QStringLiteral("SKU-A"), QStringLiteral("Kettle"), 2, 120), line(QStringLiteral("SKU-B"), QStringLiteral("Toaster"), 1, 90)},
             330, 330, QStringLiteral("2026-12-01")),
        byPhone,
        sale(QStringLiteral("S-3"), {line(QStringLiteral("SKU-V"), QStringLiteral("Fitting"), 1, 50)}, 50, 0,
             QStringLiteral("2026-12-02")),
        sale(QStringLiteral("S-4"), {line(QStringLiteral("sku-a"), QStringLiteral("Kettle"), 1.5, 120)}, 180, 100,
             QStringLiteral("2026-12-02")),
        sale(QStringLiteral("S-7"), {serialLine}, 900, 900, QStringLiteral("2026-12-02")),
        sale(QStringLiteral("S-8"), {line(QString(), QStringLiteral("Blender"), 1, 75)}, 75, 75, QStringLiteral("2026-12-02")),
        sale(QStringLiteral("S-9"), {line(QStringLiteral("SKU-A"), QStringLiteral("Kettle"), 1, 120)}, 120, 120,
             QStringLiteral("2026-12-03")),
        sale(QStringLiteral("S-9"), {line(QStringLiteral("SKU-A"), QStringLiteral("Kettle"), 2, 120)}, 240, 120,
             QStringLiteral("2026-12-03")),
        noLines,
        sale(QStringLiteral("S-5"), {line(QStringLiteral("SKU-B"), QStringLiteral("Toaster"), 3, 90)}, 270, 270,
             QStringLiteral("2026-12-03")),
    };
    QList<QVariantMap> acks;
    QList<QVariantMap> conflicts;
    ApiClient& api = ApiClient::instance();
    api.setDeviceUuid(QStringLiteral("till-two"));
    QVERIFY2(api.pushRecords(m_businessId, records, &acks, &conflicts), qPrintable(api.lastError()));
    QCOMPARE(acks.size(), records.size());
}

// Everything the pulled sales write or leave, as text, the numbers as stored.
QStringList TestPulledSales::fileContents() const
{
    QStringList out;
    const QStringList reads{
        QStringLiteral("SELECT sale_id, customer_id, customer_name, customer_phone, sale_date, subtotal, discount, total, "
                       "paid, advance_applied, payment_method, notes, created_by, branch_id, invoice_settings_json, "
                       "business_id, deleted_at FROM sales ORDER BY sale_id"),
        QStringLiteral("SELECT sale_id, item_id, item_name, sku, qty, unit_price, line_total, serial_no, warranty_id, "
                       "warranty_label, warranty_end, sale_qty, sale_unit_id, conversion_rate, sale_unit_price, "
                       "sale_unit_short, bonus_qty, unit_cost, model_id, variant_id, business_id FROM sale_lines "
                       "ORDER BY sale_id, item_id, qty"),
        QStringLiteral("SELECT * FROM sale_day_sums ORDER BY branch_id, day"),
        QStringLiteral("SELECT sale_id FROM synced_sale_imports ORDER BY sale_id"),
        QStringLiteral("SELECT item_id, serial_no, status, ref_note, branch_id FROM item_serials ORDER BY serial_no"),
        QStringLiteral("SELECT id, sku, name, item_type FROM items ORDER BY id"),
        QStringLiteral("SELECT customer_id, name, phone FROM customers ORDER BY customer_id"),
        QStringLiteral("SELECT record_type, record_id, error FROM sync_pull_quarantine ORDER BY record_type, record_id"),
        QStringLiteral("SELECT COUNT(*) FROM sync_outbox"),
    };
    for (const QString& sql : reads) {
        QSqlQuery q(DatabaseManager::instance().database());
        if (!q.exec(sql)) {
            out << QStringLiteral("failed: ") + sql;
            continue;
        }
        while (q.next()) {
            QStringList values;
            for (int c = 0; c < q.record().count(); ++c)
                values << (q.isNull(c) ? QStringLiteral("NULL") : q.value(c).toString());
            out << values.join(QLatin1Char('|'));
        }
    }
    out << QStringLiteral("due C-1: %1").arg(DatabaseManager::instance().getCustomerDue(QStringLiteral("C-1")));
    return out;
}

void TestPulledSales::writtenTogetherAsOneByOne()
{
    serveFeed();
    SyncManager& sync = SyncManager::instance();

    openDevice();
    QStringList written;
    int salesInsertsTogether = 0;
    {
        const int outboxBefore = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
        StatementCounter together(DatabaseManager::instance().database());
        QVERIFY(together.isAttached());
        QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
        written = fileContents();
        // Nothing pulled goes back out; the plain new sales went in with one statement.
        QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), outboxBefore);
        QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales")), 8);
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id='S-9'")).toDouble(), 240.0);
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='IMEI-7'")).toString(),
                 QStringLiteral("Sold"));
        QCOMPARE(sync.parkedPullCount(QString::number(m_businessId)), 1);
        // A line costs its product's price in the branch, the catalogue's where the branch has none.
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id='S-2'")).toDouble(), 65.0);
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id='S-4'")).toDouble(), 80.0);
        int manyRows = 0;
        for (const QString& statement : together.statements()) {
            if (statement.contains(QLatin1String("INSERT INTO sales (")) && statement.contains(QLatin1String("),(")))
                ++manyRows;
        }
        QCOMPARE(manyRows, 1);
        salesInsertsTogether = together.count(QStringLiteral("INSERT INTO sales ("));
    }

    // A second till of the same business pulls the same feed with every sale applied alone.
    openDevice();
    PullFrame::setManyApplier(Applier::Sales, {});
    StatementCounter alone(DatabaseManager::instance().database());
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(fileContents(), written);
    QVERIFY(alone.count(QStringLiteral("INSERT INTO sales (")) > salesInsertsTogether + 3);
}

void TestPulledSales::failedWriteIsUndoneWhole()
{
    serveFeed();
    openDevice();
    // One line of one plain sale cannot be written: the statement that carries it fails.
    QVERIFY(SyncFixture::exec(QStringLiteral("CREATE TEMP TRIGGER pulled_line_refused BEFORE INSERT ON sale_lines "
                                             "WHEN NEW.sale_id='S-3' BEGIN SELECT RAISE(ABORT, 'line refused'); END")));
    const int outboxBefore = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));

    // The other sales are there once each, through one at a time; the refused one is parked
    // with nothing of it left behind, and the day sums hold exactly the sales that are there.
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales")), 7);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(DISTINCT sale_id) FROM sales")), 7);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-3'")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id='S-3'")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM synced_sale_imports WHERE sale_id='S-3'")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id='S-1'")), 2);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_pull_quarantine WHERE record_id='S-3'")), 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT SUM(doc_count) FROM sale_day_sums")), 7);
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT SUM(total_micro) FROM sale_day_sums")).toLongLong(),
             SyncFixture::scalar(QStringLiteral("SELECT CAST(ROUND(SUM(total) * 1000000) AS INTEGER) FROM sales")).toLongLong());
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), outboxBefore);
}

ORVANE_TEST_MAIN(TestPulledSales)
#include "tst_pulledsales.moc"
