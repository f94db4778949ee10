// What the installment page and the companion read: the contract list with its display
// status, the warnings by level, the due list, the collection history and the dashboard
// figures, each in the branches the user may read and each on its index.

#include "installmentfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;

// A contract of the current branch named after its customer, in effect unless `draft`.
QString readsContract(const QString& customer, const QList<double>& amounts, const QList<int>& dueInDays,
                      bool draft = false)
{
    // Amounts and due days are paired by position: {500, 500} with {-1, 29} is 500 due yesterday
    // and 500 due 29 days from now. Offsets from today keep the expected levels the same on
    // whatever day the tests run.
    QList<QDate> dates;
    for (int d : dueInDays)
        dates << If::daysFromToday(d);
    If::DraftTerms t = If::plainTerms(amounts, dates);
    t.header.insert(QStringLiteral("customer_name"), customer);
    // The phone ends in the length of the name, so "Past" gets 01714 and "Stored overdue" 017114.
    // Names of equal length share a number; what the picker test relies on is the common start
    // 0171.
    t.header.insert(QStringLiteral("customer_phone"), QStringLiteral("0171%1").arg(customer.size()));
    if (!draft)
        return If::activeContract(t);
    QString err;
    const QString id = Fx::dm().createInstallmentContract(t.header, t.lines, &err);
    // An empty id means the draft was refused. It is only logged here; init() checks the ids and
    // stops the test.
    if (id.isEmpty())
        qWarning().noquote() << "readsContract:" << err;
    return id;
}

// Keeps the order of the rows, so a comparison with a list of names checks the sorting as well as
// which contracts came back.
QStringList installmentCustomersOf(const QList<QVariantMap>& rows)
{
    QStringList names;
    for (const QVariantMap& row : rows)
        names << row.value(QStringLiteral("customer_name")).toString();
    return names;
}

} // namespace

// Checks the installment reads of DatabaseManager against one small shop that init() builds anew
// before each test and each data row. The tests reach contracts through m_ids, by customer name,
// and the expected lists rest on the order in which init() creates them, as the lists come newest
// first. Adding a contract or changing an amount or due day there therefore changes the expected
// names, counts and sums of many tests. Some tests first collect, reverse or edit rows by SQL to
// reach a state the shop doesn't start with.
class TstInstallmentReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }

    // One shop for every read (the reads change nothing): contracts of every display
    // status, a deleted one and one of the other branch.
    void init()
    {
        // Qt Test skips the test function when a check in init() fails, so no read runs against a
        // half-built shop.
        QVERIFY(If::reset());
        m_cash = Fx::addAccount(QStringLiteral("Cash"));
        DatabaseManager& dm = Fx::dm();
        m_ids.clear();
        // The creation order is part of the expected results: the contract list of this branch
        // must come back from "Stored overdue" down to "Past".
        m_ids["Past"] = readsContract(QStringLiteral("Past"), {500, 500}, {-1, 29});
        m_ids["Today"] = readsContract(QStringLiteral("Today"), {300, 300}, {0, 30});
        m_ids["Soon"] = readsContract(QStringLiteral("Soon"), {200, 200}, {5, 40});
        // A draft with an installment 20 days past due: it must stay out of the warnings, the due
        // list and the picker although its date alone would qualify.
        m_ids["Draft"] = readsContract(QStringLiteral("Draft"), {100}, {-20}, true);
        m_ids["Done"] = readsContract(QStringLiteral("Done"), {150, 150}, {-60, -30});
        m_ids["Stored overdue"] = readsContract(QStringLiteral("Stored overdue"), {400}, {60});
        m_ids["Gone"] = readsContract(QStringLiteral("Gone"), {700}, {-3});
        // A contract is created in the current branch, so the branch is switched for this one and
        // put back straight after. Without the switch back the later reads would look at the other
        // branch.
        QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().otherBranch));
        m_ids["Dhaka"] = readsContract(QStringLiteral("Dhaka"), {800}, {-2});
        QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().mainBranch));
        for (auto it = m_ids.cbegin(); it != m_ids.cend(); ++it)
            QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
        QString err;
        // 300 covers both installments of 150, which makes the contract Completed. The payment
        // also counts as collected today, which the dashboard and the history tests include in
        // their figures.
        QVERIFY2(dm.collectInstallmentPayment(m_ids["Done"], 300, QString(), m_cash, QString(), QString(), &err, nullptr,
                                              QStringLiteral("k-done")),
                 qPrintable(err));
        // Its only installment is due in 60 days, so nothing but the stored status makes it
        // Overdue. "Past" is the opposite case: stored as Active, overdue by its date.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET status='Overdue' WHERE contract_id=?"),
                         {m_ids["Stored overdue"]}));
        // Only the contract row is marked deleted. Its schedule row is left alone, which is why
        // the due list and the overdue figures of the dashboard still contain it.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET deleted_at='2026-12-01 09:00:00' "
                                        "WHERE contract_id=?"),
                         {m_ids["Gone"]}));
    }

    void listFiltersOnTheDisplayStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("customers"); // newest first
        // An empty status means no filter. "Gone" and "Dhaka" are absent even here, the first as
        // deleted, the second as a contract of the other branch.
        QTest::newRow("all") << "" << QStringList{"Stored overdue", "Done", "Draft", "Soon", "Today", "Past"};
        // The filter takes both kinds of overdue: the stored status and an Active contract with an
        // unpaid installment before today.
        QTest::newRow("Overdue") << "Overdue" << QStringList{"Stored overdue", "Past"};
        QTest::newRow("Active") << "Active" << QStringList{"Soon", "Today"};
        QTest::newRow("Completed") << "Completed" << QStringList{"Done"};
        QTest::newRow("Draft") << "Draft" << QStringList{"Draft"};
    }

    void listFiltersOnTheDisplayStatus()
    {
        QFETCH(QString, status);
        QFETCH(QStringList, customers);
        DatabaseManager& dm = Fx::dm();
        // A page of 25 holds all six contracts, so the number of rows can be compared with the
        // count, which takes no page.
        const QList<QVariantMap> rows = dm.getInstallmentContractList(QString(), status, 25, 0);
        QCOMPARE(installmentCustomersOf(rows), customers);
        QCOMPARE(dm.countInstallmentContractList(QString(), status), int(customers.size()));
        for (const QVariantMap& row : rows) {
            // The unfiltered row returns contracts of several statuses, so there is no single
            // status to compare with.
            if (!status.isEmpty())
                QCOMPARE(row.value("eff_status").toString(), status);
        }
    }

    void listRowsCarryTheirFigures()
    {
        DatabaseManager& dm = Fx::dm();
        // Keyed by customer so the checks don't depend on the order; this works because the names
        // in the shop are unique.
        QHash<QString, QVariantMap> byName;
        for (const QVariantMap& row : dm.getInstallmentContractList(QString(), QString(), 25, 0))
            byName.insert(row.value("customer_name").toString(), row);
        QCOMPARE(byName["Past"].value("eff_status").toString(), QStringLiteral("Overdue"));
        // The display status is worked out by the read: the stored status is still Active while
        // eff_status says Overdue.
        QCOMPARE(byName["Past"].value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(byName["Past"].value("next_due_date").toString(), If::daysFromToday(-1).toString(Qt::ISODate));
        // Due today is not past due.
        QCOMPARE(byName["Today"].value("eff_status").toString(), QStringLiteral("Active"));
        QCOMPARE(byName["Done"].value("paid_count").toInt(), 2);
        // With both installments paid there is no next one, and the date comes back null rather
        // than as the last date paid.
        QVERIFY(byName["Done"].value("next_due_date").isNull());
        QCOMPARE(byName["Stored overdue"].value("eff_status").toString(), QStringLiteral("Overdue"));

        // Once the past-due installment is paid to within a cent the stored status shows again.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_schedule SET amount_paid=499.992, status='Partial' "
                                        "WHERE contract_id=? AND sequence_no=1"),
                         {m_ids["Past"]}));
        QCOMPARE(dm.getInstallmentContractList(QStringLiteral("Past"), QString(), 25, 0).value(0).value("eff_status").toString(),
                 QStringLiteral("Active"));
        // Only "Stored overdue" is left here, and "Past" joins "Today" and "Soon" among the Active
        // ones. The counts must follow the same cent rule as the rows.
        QCOMPARE(dm.countInstallmentContractList(QString(), QStringLiteral("Overdue")), 1);
        QCOMPARE(dm.countInstallmentContractList(QString(), QStringLiteral("Active")), 3);
    }

    void listSearchesAndPages()
    {
        DatabaseManager& dm = Fx::dm();
        // After this a single name contains a percent sign. If the search passed % on as a
        // wildcard, all six contracts would match instead of one.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET customer_name='50% off' WHERE contract_id=?"),
                         {m_ids["Soon"]}));
        // The user's % is a percent sign, not "anything".
        QCOMPARE(installmentCustomersOf(dm.getInstallmentContractList(QStringLiteral("%"), QString(), 25, 0)),
                 QStringList{QStringLiteral("50% off")});
        QCOMPARE(dm.countInstallmentContractList(QStringLiteral("_"), QString()), 0);
        // The number is given out when the contract is created, so it is read back rather than
        // written into the test.
        const QString no = dm.getInstallmentContract(m_ids["Today"]).value("contract_no").toString();
        QCOMPARE(installmentCustomersOf(dm.getInstallmentContractList(no, QString(), 25, 0)), QStringList{QStringLiteral("Today")});
        // Limit 2, offset 2: after "Stored overdue" and "Done" come the third and fourth rows. The
        // renamed "Soon" keeps its place, so the name plays no part in the order.
        QCOMPARE(installmentCustomersOf(dm.getInstallmentContractList(QString(), QString(), 2, 2)),
                 (QStringList{QStringLiteral("Draft"), QStringLiteral("50% off")}));
        // This read filters on the stored status, unlike getInstallmentContractList: "Past" is
        // overdue by date only and is not returned.
        QCOMPARE(installmentCustomersOf(dm.getInstallmentContracts(QString(), QStringLiteral("Overdue"), 10)),
                 QStringList{QStringLiteral("Stored overdue")});
    }

    void warningsByLevel()
    {
        DatabaseManager& dm = Fx::dm();
        // Warnings go by due dates, not by the stored status: "Stored overdue" is due in 60 days,
        // outside the window of 7, and gives no row.
        const QList<QVariantMap> rows = dm.getInstallmentWarnings(QString(), QString(), 7, 5000);
        QCOMPARE(installmentCustomersOf(rows), (QStringList{"Past", "Today", "Soon"}));
        const QVariantMap past = rows[0], today = rows[1], soon = rows[2];
        QCOMPARE(past.value("level").toString(), QStringLiteral("Overdue"));
        // Only the installment that is past due counts here, 500 of the 1000 outstanding. The
        // second 500, due in 29 days, appears in outstanding alone.
        QCOMPARE(past.value("overdue_amount").toDouble(), 500.0);
        QCOMPARE(past.value("first_seq").toInt(), 1);
        // The due date less today, so negative is past due: -1 for yesterday, 0 for today, 5 for
        // "Soon".
        QCOMPARE(past.value("days_diff").toInt(), -1);
        QCOMPARE(past.value("installment_count").toInt(), 2);
        QCOMPARE(past.value("outstanding").toDouble(), 1000.0);
        QCOMPARE(today.value("level").toString(), QStringLiteral("Due Today"));
        QCOMPARE(today.value("today_amount").toDouble(), 300.0);
        QCOMPARE(today.value("days_diff").toInt(), 0);
        QCOMPARE(soon.value("level").toString(), QStringLiteral("Due Soon"));
        QCOMPARE(soon.value("soon_amount").toDouble(), 200.0);
        QCOMPARE(soon.value("overdue_amount").toDouble(), 0.0);
        QCOMPARE(soon.value("days_diff").toInt(), 5);
        QCOMPARE(soon.value("first_due_date").toString(), If::daysFromToday(5).toString(Qt::ISODate));

        QCOMPARE(installmentCustomersOf(dm.getInstallmentWarnings(QString(), QStringLiteral("Due Soon"), 7, 5000)),
                 QStringList{QStringLiteral("Soon")});
        // A negative window drops the Due Soon level and nothing else. Taken literally, today less
        // 5 days would have lost "Past" and "Today" as well.
        QCOMPARE(installmentCustomersOf(dm.getInstallmentWarnings(QString(), QString(), -5, 5000)), (QStringList{"Past", "Today"}));
        // Limit 1 with offset 1 gives the second warning, so paging follows the order checked
        // above.
        QCOMPARE(installmentCustomersOf(dm.getInstallmentWarnings(QString(), QString(), 7, 1, 1)), QStringList{"Today"});
        QCOMPARE(installmentCustomersOf(dm.getInstallmentWarnings(QStringLiteral("Soo"), QString(), 7, 5000)), QStringList{"Soon"});
        // A window of 40 days reaches the second installment of "Soon" too.
        QCOMPARE(dm.getInstallmentWarnings(QStringLiteral("Soon"), QString(), 40, 5000).value(0).value("soon_amount").toDouble(),
                 400.0);

        // The counts take the same window as the rows, and "All" is the sum of the three levels: 1
        // + 1 + 1.
        const QVariantMap counts = dm.countInstallmentWarnings(QString(), 7);
        QCOMPARE(counts.value("Overdue").toInt(), 1);
        QCOMPARE(counts.value("Due Today").toInt(), 1);
        QCOMPARE(counts.value("Due Soon").toInt(), 1);
        QCOMPARE(counts.value("All").toInt(), 3);
        // What each level's contracts owe, for the cards, without reading the rows.
        QCOMPARE(counts.value("overdue_amount").toDouble(), 500.0);
        QCOMPARE(counts.value("today_amount").toDouble(), 300.0);
        QCOMPARE(counts.value("soon_amount").toDouble(), 200.0);
        QCOMPARE(dm.countInstallmentWarnings(QString(), -5).value("All").toInt(), 2);
        QCOMPARE(dm.countInstallmentWarnings(QString(), -5).value("soon_amount").toDouble(), 0.0);
        // The row names the date of the installment it speaks of beside the contract's first.
        QCOMPARE(past.value("due_date").toString(), If::daysFromToday(-1).toString(Qt::ISODate));
    }

    void theCollectionPickerOffersRunningContractsWithABalance()
    {
        DatabaseManager& dm = Fx::dm();
        // Newest first; no Draft, no Completed, none deleted, none of the other branch.
        QCOMPARE(installmentCustomersOf(dm.getCollectableInstallmentContracts(QString(), 50)),
                 (QStringList{"Stored overdue", "Soon", "Today", "Past"}));
        QCOMPARE(installmentCustomersOf(dm.getCollectableInstallmentContracts(QString(), 2)),
                 (QStringList{"Stored overdue", "Soon"}));
        const QString no = dm.getInstallmentContract(m_ids["Today"]).value("contract_no").toString();
        QCOMPARE(installmentCustomersOf(dm.getCollectableInstallmentContracts(no, 50)), QStringList{"Today"});
        // The phone is searched too: 0171 starts the number of every contract, and the four
        // collectable ones come back.
        QCOMPARE(installmentCustomersOf(dm.getCollectableInstallmentContracts(QStringLiteral("0171"), 50)).size(), 4);
        QVERIFY(dm.getCollectableInstallmentContracts(QStringLiteral("%"), 50).isEmpty());
        // Less than a cent left is nothing to collect.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET outstanding=0.005 WHERE contract_id=?"),
                         {m_ids["Soon"]}));
        QCOMPARE(installmentCustomersOf(dm.getCollectableInstallmentContracts(QString(), 50)),
                 (QStringList{"Stored overdue", "Today", "Past"}));
    }

    void dueListAndDashboard()
    {
        DatabaseManager& dm = Fx::dm();
        // Names a row by customer and installment, as in "Past#1", so a wrong installment of the
        // right contract shows up as well.
        const auto dueOf = [&](const QString& asOf, bool overdueOnly) {
            QStringList names;
            for (const QVariantMap& row : dm.getDueInstallments(asOf, overdueOnly, 100))
                names << row.value("customer_name").toString() + QLatin1Char('#') + row.value("sequence_no").toString();
            return names;
        };
        // A deleted contract's installments are still due (its rows are not deleted).
        QCOMPARE(dueOf(QString(), false), (QStringList{"Gone#1", "Past#1", "Today#1"}));
        QCOMPARE(dueOf(QString(), true), (QStringList{"Gone#1", "Past#1"}));
        QCOMPARE(dueOf(If::daysFromToday(5).toString(Qt::ISODate), false), (QStringList{"Gone#1", "Past#1", "Today#1", "Soon#1"}));
        // Text that is no date gives an empty list; it does not fall back to today as the empty
        // text does.
        QVERIFY(dueOf(QStringLiteral("soon"), false).isEmpty());

        QString err, reversed;
        QVERIFY2(dm.collectInstallmentPayment(m_ids["Soon"], 120, QString(), m_cash, QString(), QString(), &err, nullptr,
                                              QStringLiteral("k-soon")),
                 qPrintable(err));
        // Collected only to be reversed: the payment's id comes back in `reversed`, and the
        // figures below must read as if these 50 had never been paid.
        QVERIFY2(dm.collectInstallmentPayment(m_ids["Today"], 50, QString(), m_cash, QString(), QString(), &err, &reversed,
                                              QStringLiteral("k-today")),
                 qPrintable(err));
        QVERIFY2(dm.reverseInstallmentPayment(reversed, &err), qPrintable(err));
        const QVariantMap stats = dm.getInstallmentDashboardStats();
        QCOMPARE(stats.value("active_contracts").toInt(), 4); // Past, Today, Soon, Stored overdue
        // What was financed does not shrink with payments: "Soon" still counts 400 here, while
        // outstanding below has it at 400 - 120 = 280.
        QCOMPARE(stats.value("financed_principal").toDouble(), 1000.0 + 600 + 400 + 400);
        QCOMPARE(stats.value("outstanding").toDouble(), 1000.0 + 600 + 280 + 400);
        QCOMPARE(stats.value("today_expected").toDouble(), 300.0);
        QCOMPARE(stats.value("today_collected").toDouble(), 120.0 + 300); // "Done" was paid today as well
        QCOMPARE(stats.value("overdue_count").toInt(), 2);                 // Past#1 and the deleted Gone#1
        // 500 of "Past" and 700 of "Gone". "Stored overdue" adds nothing, as this sum goes by
        // installments past their date.
        QCOMPARE(stats.value("overdue_amount").toDouble(), 1200.0);
        // A count read from SQLite usually arrives as a 64-bit integer; the map must hold a plain
        // int, and toInt() above would hide the difference.
        QCOMPARE(stats.value("active_contracts").typeId(), QMetaType::Int);
    }

    void historyListsPostedCollections()
    {
        DatabaseManager& dm = Fx::dm();
        QString err, first, second;
        QVERIFY(dm.collectInstallmentPayment(m_ids["Past"], 100, QString(), m_cash, QStringLiteral("CHQ-1"), QString(),
                                             &err, &first));
        QVERIFY(dm.collectInstallmentPayment(m_ids["Soon"], 100, QString(), m_cash, QStringLiteral("CHQ-2"), QString(),
                                             &err, &second));
        QVERIFY2(dm.reverseInstallmentPayment(first, &err), qPrintable(err));
        const QList<QVariantMap> rows = dm.getInstallmentPaymentHistory(QString(), 10, 0);
        // "Past" is out because its payment was reversed. "Done" is in from the payment made in
        // init(), and the newest comes first.
        QCOMPARE(installmentCustomersOf(rows), (QStringList{"Soon", "Done"}));
        QCOMPARE(dm.countInstallmentPaymentHistory(QString()), 2);
        QCOMPARE(rows[0].value("contract_no").toString(), dm.getInstallmentContract(m_ids["Soon"]).value("contract_no").toString());
        // Both references begin with CHQ, but CHQ-1 belongs to the reversed payment, so the search
        // finds only the one of "Soon".
        QCOMPARE(installmentCustomersOf(dm.getInstallmentPaymentHistory(QStringLiteral("CHQ"), 10, 0)), QStringList{"Soon"});
        QCOMPARE(dm.countInstallmentPaymentHistory(QStringLiteral("CHQ")), 1);
        QCOMPARE(dm.countInstallmentPaymentHistory(QStringLiteral("Done")), 1);
        // The contract's own list keeps every payment, reversed ones too.
        QCOMPARE(dm.getInstallmentPayments(m_ids["Past"]).size(), 1);
        QCOMPARE(dm.getInstallmentPayment(first).value("status").toString(), QStringLiteral("Reversed"));
    }

    // The owner in All Branches reads every branch; a cashier is held to the branch.
    void allBranches()
    {
        DatabaseManager& dm = Fx::dm();
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // "Stored overdue" and "Past" of the main branch, plus "Dhaka", which is 2 days past due.
        QCOMPARE(dm.countInstallmentContractList(QString(), QStringLiteral("Overdue")), 3);
        QCOMPARE(dm.countInstallmentWarnings(QString(), 7).value("Overdue").toInt(), 2);
        QCOMPARE(dm.getInstallmentDashboardStats().value("active_contracts").toInt(), 5);
        QVERIFY(!dm.getInstallmentContract(m_ids["Dhaka"]).isEmpty());
        // Signing in the cashier must itself end All Branches mode; nothing here switches it off
        // by hand.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("cashier"), Fx::world().mainBranch);
        QVERIFY(!BranchContext::instance().isAllBranches());
        QCOMPARE(dm.countInstallmentContractList(QString(), QString()), 6);
        QCOMPARE(dm.countInstallmentWarnings(QString(), 7).value("Overdue").toInt(), 1);
        QCOMPARE(dm.getInstallmentDashboardStats().value("active_contracts").toInt(), 4);
        // Knowing the id is not enough: reads of one contract and of its schedule are held to the
        // branch just like the lists.
        QVERIFY(dm.getInstallmentContract(m_ids["Dhaka"]).isEmpty());
        QVERIFY(dm.getInstallmentSchedule(m_ids["Dhaka"]).isEmpty());
    }

    // Every statement of the reads and the writes takes an index made for it, on a file
    // without statistics: none walks a table of installments, payments or allocations, nor
    // reads a whole branch of them.
    void statementsTakeTheirIndexes()
    {
        DatabaseManager& dm = Fx::dm();
        // The counter records the statements run on this connection, so it has to be attached
        // before the reads below.
        StatementCounter counter(dm.database());
        QVERIFY(counter.isAttached());
        dm.getInstallmentWarnings(QString(), QString(), 7, 6);
        dm.countInstallmentWarnings(QString(), 7);
        dm.getDueInstallments(QString(), false, 50);
        dm.getInstallmentDashboardStats();
        dm.countInstallmentContractList(QString(), QStringLiteral("Overdue"));
        dm.countInstallmentContractList(QString(), QStringLiteral("Active"));
        dm.getInstallmentContractList(QString(), QStringLiteral("Overdue"), 25, 0);
        dm.countInstallmentPaymentHistory(QString());
        dm.getCollectableInstallmentContracts(QString(), 50);
        const QString reads = counter.plans(dm.database(), QStringLiteral("installment_"));
        // Checked before the writes run, so that their statements can't help to reach the seven
        // uses of the index.
        QVERIFY2(reads.count(QLatin1String("idx_is_open_due")) >= 7, qPrintable(reads));

        QString err, id;
        dm.getInstallmentPayments(m_ids["Past"]);
        // 600 is more than one installment of 500, so the payment and its reversal have to deal
        // with both installments of "Past".
        QVERIFY2(dm.collectInstallmentPayment(m_ids["Past"], 600, QString(), m_cash, QString(), QString(), &err, &id,
                                              QStringLiteral("k-plans")),
                 qPrintable(err));
        dm.getInstallmentPaymentAllocations(id);
        QVERIFY2(dm.reverseInstallmentPayment(id, &err), qPrintable(err));
        QVERIFY2(dm.updateInstallmentContractInfo(m_ids["Past"], QStringLiteral("1"), QString(),
                                                  {{1, QStringLiteral("2027-01-01")}}, &err),
                 qPrintable(err));
        QVERIFY2(dm.deleteInstallmentContract(m_ids["Draft"], &err), qPrintable(err));
        dm.getInstallmentPaymentHistory(QStringLiteral("x"), 25, 0);
        dm.countInstallmentPaymentHistory(QStringLiteral("x"));
        QStringList plans;
        // The counter was never cleared, so this goes over the statements of the reads above as
        // well as those of the writes.
        for (const QString& sql : counter.statements()) {
            // The receipt number's draw reads the newest row by its row id alone.
            if (sql.contains(QLatin1String("installment_")) && !sql.contains(QLatin1String("ORDER BY rowid DESC LIMIT 1")))
                plans << sql + QLatin1Char('\n') + StatementCounter::plan(dm.database(), sql);
        }
        const QString all = plans.join(QLatin1Char('\n'));
        // Matches a plan line that scans an installment table, by name or by one of these aliases.
        // The space or line end after it keeps "SCAN s" from matching a longer name. "SCAN s USING
        // INDEX" is refused too, since it still walks the whole index.
        const QRegularExpression scan(QStringLiteral("^\\s*(\\S+\\s+)?SCAN (installment_\\w+|s|so|sx|sp|sn|p|a)( |$)"),
                                      QRegularExpression::MultilineOption);
        QVERIFY2(!all.contains(scan), qPrintable(all));
        // The bracket closing right after branch_id=? means the branch was the only term used.
        // "(branch_id=? AND ...)" narrows further and passes.
        QVERIFY2(!all.contains(QRegularExpression(QStringLiteral("USING (COVERING )?INDEX idx_installment_(schedule|payments|payment_allocations)_branch "
                                                                 "\\(branch_id=\\?\\)"))),
                 qPrintable(all));
    }

private:
    // The account that collections are paid into; init() creates it anew after the reset.
    int m_cash = 0;
    // Customer name to contract id. Reading a misspelt name with [] yields an empty id rather than
    // an error.
    QHash<QString, QString> m_ids;
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included below
// for the slots to be found and the test to link.
ORVANE_TEST_MAIN(TstInstallmentReads)
#include "tst_installmentreads.moc"
