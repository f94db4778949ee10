// A process posting sales is killed (SIGKILL) at random moments, while its outbox refuses
// the row of a random sale now and then; after the database is opened again only whole
// sales are there: every sale has its lines, every line its movement, every paid sale its
// account posting, every sale, movement and posting its outbox row, a refused sale left
// nothing behind, and stock is still the sum of the movements.
//
// The same executable is the posting process when started with --post-sales.

#include "modules/modules.h"
#include "salefixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <cstdio>

using namespace SaleFixture;

namespace {

const char kChildFlag[] = "--post-sales";

// The posting process: opens the database the parent laid out (same environment) and
// posts sales until it is killed.
int postSalesForever(int plain, int batch, int serialItem, int accountId)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    QStandardPaths::setTestModeEnabled(true);
    SessionInfo& session = SessionInfo::current();
    session.userId = QStringLiteral("user-1");
    session.businessId = QStringLiteral("biz1");
    session.deviceId = QStringLiteral("device-A");
    BranchContext::setAccessPolicy(&SyncFixture::policy());
    Modules::registerAll();
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(db.lastError()));
        return 2;
    }
    BranchContext::instance().refreshBranches();
    BranchContext::instance().setCurrentBranch(db.mainBranchId());
    // The outbox refuses the row of about one sale in five, as a full disk would.
    QSqlQuery refuse(db.database());
    if (!refuse.exec(QStringLiteral("CREATE TEMP TRIGGER refuse_some_sales BEFORE INSERT ON main.sync_outbox "
                                    "WHEN NEW.record_type='sale' AND abs(random()) % 5 = 0 "
                                    "BEGIN SELECT RAISE(ABORT, 'the outbox is full'); END"))) {
        std::fprintf(stderr, "trigger failed\n");
        return 4;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    QRandomGenerator rng(quint32(QCoreApplication::applicationPid()));
    bool announced = false;
    for (;;) {
        const QList<QVariantMap> serials = db.getAvailableSerials(serialItem);
        QList<QVariantMap> lines{line(plain, 1 + rng.bounded(3), 20), line(batch, 1, 30)};
        if (!serials.isEmpty())
            lines << line(serialItem, 1, 400, serials.first().value(QStringLiteral("serial_no")).toString());
        double total = 0;
        for (const QVariantMap& l : std::as_const(lines))
            total += l.value(QStringLiteral("line_total")).toDouble();
        QVariantMap h = header(total, QStringLiteral("C1"));
        h.insert(QStringLiteral("_cash_to_post"), total);
        h.insert(QStringLiteral("_cash_account_id"), accountId);
        QString err;
        if (db.createSale(h, lines, &err).isEmpty()) {
            if (!err.contains(QStringLiteral("could not be queued for sync"))) {
                std::fprintf(stderr, "sale refused: %s\n", qPrintable(err));
                return 3;
            }
            std::printf("refused\n");
            std::fflush(stdout);
        } else if (!announced) {
            // Said once a sale is in the file, so the parent's kill always finds one.
            announced = true;
            std::printf("posting\n");
            std::fflush(stdout);
        }
    }
}

} // namespace

class SaleCrashTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        m_session.reset();
    }
    void cleanupTestCase() { m_session.env.reset(); }
    void killedPostingLeavesWholeSales();

private:
    SaleSession m_session;
};

void SaleCrashTest::killedPostingLeavesWholeSales()
{
    const int plain = stockedItem(QStringLiteral("Cable"), 100000);
    const int batch = batchItem(QStringLiteral("Syrup"), 100000, 90);
    QStringList serials;
    for (int i = 0; i < 3000; ++i)
        serials << QStringLiteral("SN%1").arg(i);
    const int serialItem = stockedItem(QStringLiteral("Phone"), serials.size(), serials);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QVERIFY(plain > 0 && batch > 0 && serialItem > 0 && till > 0);

    QRandomGenerator rng(4242);
    int before = 0;
    int refused = 0;
    for (int round = 0; round < 6; ++round) {
        // The posting process has the file to itself, as after a restart.
        dm().close();
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QLatin1String(kChildFlag), QString::number(plain), QString::number(batch),
                     QString::number(serialItem), QString::number(till)});
        QVERIFY(child.waitForStarted(10000));
        QByteArray said;
        while (!said.contains("posting") && child.waitForReadyRead(30000))
            said += child.readAllStandardOutput();
        QVERIFY2(said.contains("posting"), child.readAllStandardError().constData());
        QTest::qWait(150 + rng.bounded(600));
        // On a busy machine a round may post only a sale or two; the last round goes on
        // until a refusal was seen, so the refused path is always among the kills.
        said += child.readAllStandardOutput();
        if (round == 5 && refused + int(said.count("refused")) == 0) {
            while (!said.contains("refused") && child.waitForReadyRead(30000))
                said += child.readAllStandardOutput();
        }
        QVERIFY2(child.state() == QProcess::Running, child.readAllStandardError().constData());
        child.kill(); // SIGKILL
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        said += child.readAllStandardOutput();
        refused += int(said.count("refused"));

        QVERIFY(dm().open());
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_session.biz.mainBranch));

        const int sales = count(QStringLiteral("SELECT COUNT(*) FROM sales"));
        QVERIFY2(sales > before, "the posting process posted nothing before it was killed");
        before = sales;
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_lines l "
                                      "WHERE l.sale_id=s.sale_id)")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines l WHERE NOT EXISTS (SELECT 1 FROM "
                                      "stock_movements sm WHERE sm.note=l.sale_id AND sm.item_id=l.item_id)")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales s WHERE s.paid > 0 AND NOT EXISTS (SELECT 1 FROM "
                                      "account_transactions t WHERE t.reference=s.sale_id AND t.credit=s.paid)")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions t WHERE NOT EXISTS (SELECT 1 FROM "
                                      "sales s WHERE s.sale_id=t.reference)")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sync_outbox o "
                                      "WHERE o.record_type='sale' AND o.record_id=s.sale_id)")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status='Sold' AND ref_note NOT IN "
                                      "(SELECT sale_id FROM sales)")),
                 0);
        // A sale whose outbox row was refused left no movement or posting of its own, and
        // every movement and posting that stayed travels with its outbox row.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements sm WHERE sm.note NOT IN ('opening') "
                                      "AND sm.note NOT IN (SELECT sale_id FROM sales)")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements sm WHERE sm.note IN (SELECT sale_id FROM "
                                      "sales) AND NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE "
                                      "o.record_type='stock_movement' AND o.record_id=sm.firestore_id)")),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions t WHERE NOT EXISTS (SELECT 1 FROM "
                                      "sync_outbox o WHERE o.record_type='account_transactions' AND "
                                      "o.record_id=t.firestore_id)")),
                 0);
        QCOMPARE(count(QStringLiteral(
                     "SELECT COUNT(*) FROM item_branch_stock bs WHERE ABS(bs.qty - COALESCE((SELECT SUM(sm.qty) FROM "
                     "stock_movements sm WHERE sm.item_id=bs.item_id AND sm.branch_id=bs.branch_id),0)) > 0.000001")),
                 0);
        QCOMPARE(dm().getAccountBalance(till),
                 scalar(QStringLiteral("SELECT SUM(credit) FROM account_transactions WHERE account_id=?"), {till})
                     .toDouble());
    }
    QVERIFY2(refused > 0, "the outbox never refused a sale");
    qInfo() << "whole sales after six kills:" << before << "refused for their outbox row:" << refused;
}

int main(int argc, char** argv)
{
    if (argc == 6 && qstrcmp(argv[1], kChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return postSalesForever(atoi(argv[2]), atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
    }
    QCoreApplication app(argc, argv);
    SaleCrashTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_salecrash.moc"
