// The first open of an older file is killed (SIGKILL) at random moments, again and again: a
// file of the last release (its account sums kept without the postings' identity marks, on a
// ledger large enough that the marks are summed after the open, and on a small one that has
// them summed in the open's own transaction) and a file from before the kept sums. After each
// kill the file is opened again and left to finish what the open left to do: its kept sums
// (amount, count and identity marks of every account and branch) are then what a full pass
// over the ledger makes, and the next open keeps them as they are.
//
// The same executable is the opening process when started with --open-ledger.

#include "accountsfixture.h"

#include "data/money/accountmarksfill.h"
#include "modules/modules.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cstdio>
#include <map>
#include <tuple>

using namespace AccountsFixture;

namespace {

const char kChildFlag[] = "--open-ledger";

// The opening process: opens the file the parent laid out (same environment), lets the
// pass the open left run to its end, says so, and waits to be killed or stopped.
int openLedger()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    QStandardPaths::setTestModeEnabled(true);
    Modules::registerAll();
    // Short slices, so that a kill lands inside the pass as often as in the open.
    AccountMarksFill::setSlicePostings(2000);
    DatabaseManager& db = DatabaseManager::instance();
    std::printf("opening\n");
    std::fflush(stdout);
    if (!db.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(db.lastError()));
        return 2;
    }
    AccountMarksFill& marks = AccountMarksFill::instance();
    QEventLoop wait;
    QObject::connect(&marks, &BackgroundFileRun::finished, &wait, &QEventLoop::quit);
    QTimer::singleShot(0, &wait, [&] {
        if (!marks.isPending())
            wait.quit();
    });
    wait.exec();
    std::printf("done %s\n", qPrintable(db.databasePath()));
    std::fflush(stdout);
    db.close();
    return 0;
}

// Per account and branch: net, count and identity marks as the file keeps them.
using KeptSums = std::map<std::pair<int, int>, std::tuple<qint64, qint64, qint64>>;

KeptSums keptSums()
{
    KeptSums rows;
    QSqlQuery q(dm().database());
    q.exec(QStringLiteral("SELECT account_id, branch_id, net_micro, posting_count, identity_sum FROM account_branch_sums "
                          "WHERE posting_count <> 0 OR net_micro <> 0 OR identity_sum <> 0"));
    while (q.next())
        rows[{q.value(0).toInt(), q.value(1).toInt()}] = {q.value(2).toLongLong(), q.value(3).toLongLong(),
                                                          q.value(4).toLongLong()};
    return rows;
}

struct Layout
{
    int postings = 0;
    bool beforeSums = false; // a file from before the kept sums, else one of the last release
};

} // namespace

class AccountSumsCrashTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void killedFirstOpenLeavesSoundSums_data();
    void killedFirstOpenLeavesSoundSums();

private:
    bool layOut(const Layout& layout, QString* templateFile);
};

bool AccountSumsCrashTest::layOut(const Layout& layout, QString* templateFile)
{
    if (!reset())
        return false;
    const int cash = addAccount(QStringLiteral("Cash"), world().mainBranch, 100.0);
    const int bank = addAccount(QStringLiteral("Bank"), world().mainBranch);
    const int other = addAccount(QStringLiteral("Dhaka Cash"), world().otherBranch);
    if (cash <= 0 || bank <= 0 || other <= 0)
        return false;
    // Postings with sync ids of every shape a ledger holds, spread over the three accounts
    // and both branches (the other branch's till in its own branch).
    if (!exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO account_transactions (account_id, transaction_time, type, description, payment_method, "
            "reference, debit, credit, branch_id, firestore_id) SELECT CASE i % 3 WHEN 0 THEN %2 WHEN 1 THEN %3 "
            "ELSE %4 END, datetime('2024-01-01', '+' || i || ' minutes'), 'Sell', 'Posting ' || i, 'Cash', "
            "'INV-' || i, CASE WHEN i % 5 = 0 THEN (i % 97) * 1.25 ELSE 0 END, CASE WHEN i % 5 = 0 THEN 0 "
            "ELSE (i % 89) * 1.5 END, CASE i % 3 WHEN 2 THEN %5 ELSE %6 END, "
            "CASE WHEN i % 7 = 0 THEN NULL ELSE 'atx_' || hex(randomblob(6)) || i END FROM n")
                  .arg(layout.postings)
                  .arg(cash)
                  .arg(bank)
                  .arg(other)
                  .arg(world().otherBranch)
                  .arg(world().mainBranch)))
        return false;
    dm().recalculateAccountBalances();
    if (layout.beforeSums) {
        for (const char* drop : {"DROP TRIGGER IF EXISTS trg_acctx_sums_insert", "DROP TRIGGER IF EXISTS trg_acctx_sums_delete",
                                 "DROP TRIGGER IF EXISTS trg_acctx_sums_update",
                                 "DROP TRIGGER IF EXISTS trg_acctx_identity_update",
                                 "DROP TABLE IF EXISTS account_branch_sums", "DROP TABLE IF EXISTS account_sums_check",
                                 "DROP TABLE IF EXISTS account_marks_due"}) {
            if (!exec(QLatin1String(drop)))
                return false;
        }
    } else {
        if (!downgradeToLastRelease())
            return false;
    }
    const QString path = dm().databasePath();
    dm().close();
    *templateFile = path + QStringLiteral(".older");
    QFile::remove(*templateFile);
    return QFile::copy(path, *templateFile);
}

void AccountSumsCrashTest::killedFirstOpenLeavesSoundSums_data()
{
    QTest::addColumn<int>("postings");
    QTest::addColumn<bool>("beforeSums");
    QTest::addColumn<int>("kills");
    QTest::newRow("the last release, a large ledger") << 30000 << false << 30;
    QTest::newRow("the last release, a small ledger") << 2000 << false << 6;
    QTest::newRow("from before the kept sums") << 8000 << true << 6;
}

void AccountSumsCrashTest::killedFirstOpenLeavesSoundSums()
{
    QFETCH(int, postings);
    QFETCH(bool, beforeSums);
    QFETCH(int, kills);
    QString older;
    QVERIFY(layOut({postings, beforeSums}, &older));
    const QString path = older.chopped(int(qstrlen(".older")));

    const auto restart = [&] {
        dm().close();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        return QFile::copy(older, path);
    };
    const auto startChild = [](QProcess& child) {
        child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChildFlag)});
        return child.waitForStarted(10000);
    };
    // Started, the child says so as it begins the open.
    const auto opening = [](QProcess& child, QByteArray* said) {
        while (!said->contains("opening") && child.waitForReadyRead(30000))
            *said += child.readAllStandardOutput();
        return said->contains("opening");
    };
    // How long a whole first open takes here, with the pass it leaves: the kills land
    // anywhere in it.
    QVERIFY(restart());
    qint64 whole = 0;
    {
        QProcess child;
        QVERIFY(startChild(child));
        QByteArray said;
        QVERIFY(opening(child, &said));
        QElapsedTimer timer;
        timer.start();
        while (!said.contains("done") && child.waitForReadyRead(30000))
            said += child.readAllStandardOutput();
        whole = qMax<qint64>(1, timer.elapsed());
        QVERIFY2(said.contains("done " + path.toUtf8()), child.readAllStandardError().constData());
        QVERIFY(child.waitForFinished(10000));
    }

    QRandomGenerator rng(20270102u + quint32(postings));
    int cut = 0;
    for (int round = 0; round < kills; ++round) {
        QVERIFY(restart());
        QProcess child;
        QVERIFY(startChild(child));
        QByteArray said;
        QVERIFY(opening(child, &said));
        QTest::qWait(int(rng.bounded(quint32(whole))));
        const bool running = child.state() == QProcess::Running;
        child.kill(); // SIGKILL
        QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(10000));
        said += child.readAllStandardOutput();
        cut += running && !said.contains("done") ? 1 : 0;

        // The next open, and what it leaves to the pass after it.
        QVERIFY(dm().open());
        QTRY_VERIFY_WITH_TIMEOUT(!AccountMarksFill::instance().isPending(), 20000);
        const KeptSums afterKill = keptSums();
        QVERIFY(!afterKill.empty());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_marks_due")).toInt(), 0);
        dm().recalculateAccountBalances();
        QVERIFY2(keptSums() == afterKill, qPrintable(QStringLiteral("round %1").arg(round)));
        // And an open after that takes them as they are.
        dm().close();
        QVERIFY(dm().open());
        QVERIFY(keptSums() == afterKill);
    }
    qInfo() << postings << "postings:" << kills << "kills," << cut << "inside the first open and its pass of" << whole
            << "ms";
    QVERIFY2(cut >= kills / 3, "too few kills landed inside the open");
}

int main(int argc, char** argv)
{
    if (argc == 2 && qstrcmp(argv[1], kChildFlag) == 0) {
        QCoreApplication app(argc, argv);
        return openLedger();
    }
    QCoreApplication app(argc, argv);
    AccountSumsCrashTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accountsumscrash.moc"
