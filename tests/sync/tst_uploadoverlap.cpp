// The first upload's steps side by side: the next page read while one is on its way to the
// cloud (leaving that page's rows out), and the products' branch rows given while the
// customers go out, never after a product was queued.

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "data/sync/compactjson.h"
#include "data/sync/syncoutbox.h"
#include "sync/outboxpageread.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "syncfixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTimer>

#include <memory>

namespace {

QList<qint64> rowIdsOf(const QList<QVariantMap>& rows)
{
    QList<qint64> ids;
    for (const QVariantMap& row : rows)
        ids << row.value(QStringLiteral("id")).toLongLong();
    return ids;
}

// The row ids of the waiting rows of `business`, oldest first.
QList<qint64> waitingRowIds(const QString& business)
{
    QList<qint64> ids;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT id FROM sync_outbox WHERE status IN ('pending','failed') AND business_id=? "
                             "ORDER BY created_at, id"));
    q.addBindValue(business);
    q.exec();
    while (q.next())
        ids << q.value(0).toLongLong();
    return ids;
}

} // namespace

class TestUploadOverlap : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageReadAheadLeavesOutThePageInFlight();
    void pageReadAheadIsTakenOnlyWhenItStands_data();
    void pageReadAheadIsTakenOnlyWhenItStands();
    void productsGetTheirBranchRowsWhileCustomersGoOut();
    void payloadTextWrittenApartIsUsedOnlyForThatVeryPayload_data();
    void payloadTextWrittenApartIsUsedOnlyForThatVeryPayload();

private:
    QString business() const { return QString::number(m_businessId); }
    // `count` customer records queued through the outbox's own writer.
    void queueCustomers(int count);

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    int m_accounts = 0;
};

void TestUploadOverlap::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestUploadOverlap::init()
{
    m_env = std::make_unique<TestEnvironment>();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner%1@uploadoverlap.test").arg(++m_accounts),
                                 QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);
    QVERIFY(SyncFixture::open(true).mainBranch > 0);
    QVERIFY(SyncManager::instance().initialize());
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    m_standin.clearFaults();
}

void TestUploadOverlap::cleanup()
{
    OutboxPageRead::setReadsAhead(false);
    m_env.reset();
}

void TestUploadOverlap::queueCustomers(int count)
{
    for (int i = 1; i <= count; ++i) {
        const QString id = QStringLiteral("CUS-%1").arg(i);
        QVERIFY(!SyncManager::instance()
                     .queueRecord(QStringLiteral("customer"), id, QStringLiteral("upsert"), business(),
                                  {{QStringLiteral("customer_id"), id}, {QStringLiteral("name"), QStringLiteral("C %1").arg(i)}})
                     .isEmpty());
    }
}

void TestUploadOverlap::pageReadAheadLeavesOutThePageInFlight()
{
    queueCustomers(8);
    QSqlDatabase db = DatabaseManager::instance().database();
    const QList<qint64> waiting = waitingRowIds(business());
    QCOMPARE(waiting.size(), 8);
    QList<QVariantMap> inFlight;
    QString error;
    QVERIFY2(OutboxPageRead::readOn(db, business(), 3, &inFlight, &error), qPrintable(error));
    QCOMPARE(rowIdsOf(inFlight), waiting.mid(0, 3));

    // Off (a push of its own pages): nothing is read ahead.
    OutboxPageRead::readAhead(db, business(), 3, rowIdsOf(inFlight));
    QList<QVariantMap> ahead;
    QVERIFY(!OutboxPageRead::takeAhead(db, business(), 3, &ahead));

    OutboxPageRead::setReadsAhead(true);
    OutboxPageRead::readAhead(db, business(), 3, rowIdsOf(inFlight));
    QVERIFY(OutboxPageRead::takeAhead(db, business(), 3, &ahead));
    // The oldest rows after those in flight, which still wait themselves.
    QCOMPARE(rowIdsOf(ahead), waiting.mid(3, 3));
    QCOMPARE(waitingRowIds(business()), waiting);
    // What its reader told of their payloads comes with it.
    const QHash<QString, bool> forms = OutboxPageRead::takePayloadForms();
    QCOMPARE(forms.size(), 3);
    for (const QVariantMap& row : std::as_const(ahead))
        QVERIFY(forms.value(row.value(QStringLiteral("outbox_id")).toString()));
    // Taken once.
    QVERIFY(!OutboxPageRead::takeAhead(db, business(), 3, &ahead));

    // A smaller page than was read ahead takes the oldest of it.
    OutboxPageRead::readAhead(db, business(), 4, rowIdsOf(inFlight));
    QVERIFY(OutboxPageRead::takeAhead(db, business(), 2, &ahead));
    QCOMPARE(rowIdsOf(ahead), waiting.mid(3, 2));
}

void TestUploadOverlap::pageReadAheadIsTakenOnlyWhenItStands_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("dropped: the page in flight did not come back whole") << QStringLiteral("dropped");
    QTest::newRow("another business") << QStringLiteral("business");
    QTest::newRow("nothing but the page in flight waits") << QStringLiteral("empty");
    QTest::newRow("reading ahead turned off") << QStringLiteral("off");
}

void TestUploadOverlap::pageReadAheadIsTakenOnlyWhenItStands()
{
    QFETCH(QString, why);
    queueCustomers(6);
    QSqlDatabase db = DatabaseManager::instance().database();
    const QList<qint64> waiting = waitingRowIds(business());
    OutboxPageRead::setReadsAhead(true);
    // An empty page read ahead is not taken: a row queued after it was read may be
    // waiting, and an empty page would end the push.
    OutboxPageRead::readAhead(db, business(), 3, why == QLatin1String("empty") ? waiting : waiting.mid(0, 3));
    if (why == QLatin1String("dropped"))
        OutboxPageRead::dropAhead();
    else if (why == QLatin1String("off"))
        OutboxPageRead::setReadsAhead(false);
    QList<QVariantMap> ahead;
    const QString asked = why == QLatin1String("business") ? QStringLiteral("999999") : business();
    QVERIFY(!OutboxPageRead::takeAhead(db, asked, 3, &ahead));
    QVERIFY(ahead.isEmpty());
    // The push's own read then reads the page as always.
    QList<QVariantMap> page;
    QString error;
    QVERIFY(OutboxPageRead::read(db, business(), 3, &page, &error));
    QCOMPARE(rowIdsOf(page), waiting.mid(0, 3));
}

// A shop whose products never had a branch row: the rows are given a range at a time while
// the customers are queued and their pages go out, and every product goes out with its row.
void TestUploadOverlap::productsGetTheirBranchRowsWhileCustomersGoOut()
{
    using SyncFixture::exec;
    constexpr int kProducts = 3000;
    constexpr int kCustomers = 400;
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                "INSERT INTO customers (customer_id, name, phone) SELECT 'CUS-'||i, 'Customer '||i, "
                                "'0171'||i FROM n"),
                 {kCustomers}));
    QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<?) "
                                "INSERT INTO items (item_code, name, sku, item_type, sale_price, purchase_price) "
                                "SELECT 'BULK-'||i, 'Bulk '||i, 'BSKU-'||i, 'Service', i, i / 2.0 FROM n"),
                 {kProducts}));
    QVERIFY(exec(QStringLiteral("DELETE FROM item_branches")));
    const auto assigned = [] { return SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM item_branches")); };
    const auto count = [](const char* sql) { return SyncFixture::count(QString::fromLatin1(sql)); };
    int customersQueuedMeanwhile = 0;
    int productsQueuedEarly = 0;
    QTimer look;
    look.setInterval(0);
    connect(&look, &QTimer::timeout, this, [&] {
        const int given = assigned();
        if (given >= kProducts)
            return;
        if (given > 0)
            customersQueuedMeanwhile = std::max(customersQueuedMeanwhile,
                                                count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='customer'"));
        productsQueuedEarly =
            std::max(productsQueuedEarly, count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='product'"));
    });
    SyncManager& sync = SyncManager::instance();
    UploadJob& job = sync.uploadJob();
    job.setSliceRecords(20);
    job.setPageRecords(40);
    QSignalSpy finished(&job, &UploadJob::finished);
    look.start();
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QVERIFY(finished.wait(60000));
    look.stop();
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    QCOMPARE(assigned(), kProducts);
    // The customers were queued (and their pages sent) while the products were still being
    // given their rows...
    QVERIFY2(customersQueuedMeanwhile > 0, "no customer was queued before every product had its branch row");
    // ...and no product was queued before all of them had it.
    QCOMPARE(productsQueuedEarly, 0);
    int withRow = 0;
    for (const QVariantMap& payload : SyncFixture::outboxPayloads(QStringLiteral("product"))) {
        const QVariantList rows = payload.value(QStringLiteral("branch_assignments")).toList();
        withRow += rows.size() == 1 ? 1 : 0;
    }
    QCOMPARE(withRow, kProducts);
    QCOMPARE(count("SELECT COUNT(*) FROM sync_outbox WHERE status<>'synced'"), 0);
    QCOMPARE(count("SELECT COUNT(*) FROM (SELECT 1 FROM sync_outbox GROUP BY record_type, record_id HAVING COUNT(*) > 1)"),
             0);
}

void TestUploadOverlap::payloadTextWrittenApartIsUsedOnlyForThatVeryPayload_data()
{
    QTest::addColumn<QString>("handed");
    QTest::addColumn<bool>("used");
    QTest::newRow("the very payload") << QStringLiteral("same") << true;
    QTest::newRow("a copy changed since (variants added)") << QStringLiteral("changed") << false;
    QTest::newRow("an equal payload read again") << QStringLiteral("equal") << false;
    QTest::newRow("another overlay (another business)") << QStringLiteral("overlay") << false;
    QTest::newRow("another record type") << QStringLiteral("type") << false;
}

void TestUploadOverlap::payloadTextWrittenApartIsUsedOnlyForThatVeryPayload()
{
    QFETCH(QString, handed);
    QFETCH(bool, used);
    const QVariantMap read{{QStringLiteral("item_id"), 7}, {QStringLiteral("name"), QStringLiteral("Cable")}};
    const QVariantMap overlay{
        {QStringLiteral("business_id"), handed == QLatin1String("overlay") ? QStringLiteral("999999") : business()}};
    // A marker text, so that its use shows in the stored row.
    QByteArray marker = CompactJson::utf8FromMap(read, overlay);
    marker.replace("Cable", "Written apart");
    SyncOutbox::expectPayloadText(QStringLiteral("product"), read, overlay, marker);
    const auto cleared = qScopeGuard([] { SyncOutbox::clearPayloadText(); });
    QVariantMap payload = read;
    if (handed == QLatin1String("changed"))
        payload.insert(QStringLiteral("variants"), QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("V1")}}});
    else if (handed == QLatin1String("equal"))
        payload = QVariantMap{{QStringLiteral("item_id"), 7}, {QStringLiteral("name"), QStringLiteral("Cable")}};
    const QString type = handed == QLatin1String("type") ? QStringLiteral("item_variants") : QStringLiteral("product");
    // A master queued ahead of the product leaves the text for it.
    QVERIFY(!SyncOutbox::queueRecord(QStringLiteral("category"), QStringLiteral("cat-1"), QStringLiteral("upsert"), business(),
                                     read, {})
                 .isEmpty());
    const QString outboxId = SyncOutbox::queueRecord(type, QStringLiteral("IT-7"), QStringLiteral("upsert"), business(),
                                                     payload, {});
    QVERIFY(!outboxId.isEmpty());
    const QString stored = SyncFixture::outboxRow(outboxId).value(QStringLiteral("payload")).toString();
    QCOMPARE(stored.contains(QLatin1String("Written apart")), used);
    if (!used)
        QCOMPARE(stored.toUtf8(), CompactJson::utf8FromMap(payload, {{QStringLiteral("business_id"), business()}}));
    // Used once at most.
    const QString again = SyncOutbox::queueRecord(type, QStringLiteral("IT-8"), QStringLiteral("upsert"), business(),
                                                  payload, {});
    QVERIFY(!SyncFixture::outboxRow(again).value(QStringLiteral("payload")).toString().contains(QLatin1String("Written apart")));
}

ORVANE_TEST_MAIN(TestUploadOverlap)
#include "tst_uploadoverlap.moc"
