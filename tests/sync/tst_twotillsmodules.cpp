// Two and three devices of one shop pay, repay and collect on one salary slip, one loan and
// one installment contract while apart. Each device is its own program process on one
// loopback server, working through the calls the pages make. After they sync, every device
// and the server hold what the records make: a slip paid once (a second payment met apart is
// listed on every device and its money taken back, or kept by the owner's choice), a loan's
// paid and outstanding the sum of every repayment, each installment's paid and status the
// spread of the collections present; and the money per account the same everywhere.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

class TestTwoTillsModules : public QObject
{
    Q_OBJECT

private slots:
    void collectionsApartSpreadOverTheSchedule_data();
    void collectionsApartSpreadOverTheSchedule();
    void aPulledCollectionIsReversedIntoItsAccount();
    void partCollectionsApartSettleInOnePass();
    void repaymentsApartAreAllKept_data();
    void repaymentsApartAreAllKept();
    void oneMonthsSalaryPaidApart_data();
    void oneMonthsSalaryPaidApart();
    void aProductionReversedApartIsReversedOnce();
    void aCashiersDeviceSendsNoLoanItHeardOf();
    void loansTakenApartHaveNumbersOfTheirOwn();
    void undosOfTwoLoansUnderOneReferenceBothStand();
};

namespace {

// Devices of one owner on one server: the shop set up on the first (two phones, a customer,
// a till of 1,000), the others signed in to it.
struct ModuleTills
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::vector<std::unique_ptr<ShopTill>> tills;
    QString error;

    // `cashierAt`: that device is the shop's cashier's (hired on the first), not the owner's.
    bool start(int devices, int cashierAt = -1)
    {
        if (!standin.start() || !folders.isValid())
            return false;
        for (int i = 0; i < devices; ++i) {
            const QString name = QString(QLatin1Char('A' + i));
            tills.push_back(std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(name), name));
            if (!tills.back()->start(&error))
                return false;
        }
        if (ask(0, QStringLiteral("setup owner@modules.test password1 Corner_Shop 01711000000 Dhaka")).isEmpty()
            || ask(0, QStringLiteral("stock")).isEmpty()
            || (cashierAt > 0 && ask(0, QStringLiteral("hire cashier@modules.test password1 cashier rina")).isEmpty())
            || ask(0, QStringLiteral("sync")).isEmpty())
            return false;
        for (size_t i = 1; i < tills.size(); ++i)
            if (ask(int(i), QStringLiteral("signin %1@modules.test password1")
                                .arg(int(i) == cashierAt ? QStringLiteral("cashier") : QStringLiteral("owner")))
                    .isEmpty())
                return false;
        return true;
    }
    ShopTill& till(int i) { return *tills.at(size_t(i)); }
    QString ask(int i, const QString& command) { return till(i).ask(command); }
    void offline() { standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}}); }
    void online() { standin.clearFaults(); }
    // `rounds` of every device syncing in turn; the answers of the last round.
    QStringList syncAll(int rounds)
    {
        QStringList last;
        for (int r = 0; r < rounds; ++r) {
            last.clear();
            for (const auto& device : tills)
                last << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"));
        }
        return last;
    }
    // Every device said it has nothing left to send and nothing parked.
    static bool quiet(const QStringList& answers)
    {
        for (const QString& line : answers)
            if (line.section(QLatin1Char(' '), 3, 5) != QLatin1String("1 0 0"))
                return false;
        return true;
    }
    // Every account of the branch with its balance, "name|balance", as the accounts page lists them.
    QString accounts(int i)
    {
        return compactJson(till(i).json(QStringLiteral("digest MAIN"), &error).toObject().value(QStringLiteral("accounts")));
    }
    // The till and the branch's own cash account (untouched here), as the accounts page shows them.
    static QString tillHolding(double cash)
    {
        return compactJson(QJsonArray{QStringLiteral("Cash|%1").arg(cash, 0, 'f', 2), QStringLiteral("Main Branch Cash|0.00")});
    }
    // What the server holds of a record type, by record id (deleted ones left out).
    QHash<QString, QJsonObject> onServer(const QString& type)
    {
        const qint64 business = ask(0, QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
        QHash<QString, QJsonObject> out;
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            if (v[QStringLiteral("record_type")].toString() == type && !v[QStringLiteral("deleted")].toBool())
                out.insert(v[QStringLiteral("record_id")].toString(), v[QStringLiteral("payload")].toObject());
        }
        return out;
    }
};

// "OK icollect IP-1" -> "IP-1"
QString answerWord(const QString& line)
{
    return line.section(QLatin1Char(' '), 2, 2);
}

// "paid:status,..." of the schedule the server holds for the contract, in installment order.
QString serverSchedule(ModuleTills& d, const QString& contract)
{
    QMap<int, QString> rows;
    const QHash<QString, QJsonObject> schedule = d.onServer(QStringLiteral("installment_schedule"));
    for (const QJsonObject& row : schedule) {
        if (row.value(QStringLiteral("contract_id")).toString() == contract)
            rows.insert(row.value(QStringLiteral("sequence_no")).toVariant().toInt(),
                        QStringLiteral("%1:%2").arg(QString::number(row.value(QStringLiteral("amount_paid")).toDouble(), 'f', 2),
                                                    row.value(QStringLiteral("status")).toString()));
    }
    return QStringList(rows.values()).join(QLatin1Char(','));
}

// The schedule of `count` installments of 500, the first `paid` of them paid.
QString scheduleOf(int count, int paid)
{
    QStringList rows;
    for (int k = 0; k < count; ++k)
        rows << (k < paid ? QStringLiteral("500.00:Paid") : QStringLiteral("0.00:Pending"));
    return rows.join(QLatin1Char(','));
}

} // namespace

// A contract of 24 installments of 500; each device collects 500 on it while apart. Every
// device and the server then read as many installments paid as there were collections, the
// next ones pending, and the till holding every collection.
void TestTwoTillsModules::collectionsApartSpreadOverTheSchedule_data()
{
    QTest::addColumn<int>("devices");
    QTest::newRow("two devices") << 2;
    QTest::newRow("three devices") << 3;
}

void TestTwoTillsModules::collectionsApartSpreadOverTheSchedule()
{
    QFETCH(int, devices);
    ModuleTills d;
    QVERIFY2(d.start(devices), qPrintable(d.error + d.standin.errorString()));
    const QString contract = answerWord(d.ask(0, QStringLiteral("contract 24 500")));
    QVERIFY(!contract.isEmpty());
    d.syncAll(2);
    QCOMPARE(d.ask(devices - 1, QStringLiteral("installments ") + contract),
             QStringLiteral("OK installments 0.00|12000.00|Active|") + scheduleOf(24, 0));

    d.offline();
    for (int i = 0; i < devices; ++i)
        QVERIFY(!answerWord(d.ask(i, QStringLiteral("icollect %1 500").arg(contract))).isEmpty());
    d.online();
    const QStringList synced = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));

    const QString paid = QString::number(500.0 * devices, 'f', 2);
    const QString outstanding = QString::number(12000.0 - 500.0 * devices, 'f', 2);
    const QString expected =
        QStringLiteral("OK installments %1|%2|Active|%3").arg(paid, outstanding, scheduleOf(24, devices));
    const QString till = ModuleTills::tillHolding(1000.0 + 500.0 * devices);
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.ask(i, QStringLiteral("installments ") + contract), expected);
        QCOMPARE(d.accounts(i), till);
    }
    QCOMPARE(serverSchedule(d, contract), scheduleOf(24, devices));
    const QJsonObject onServer = d.onServer(QStringLiteral("installment_contracts")).value(contract);
    QCOMPARE(QString::number(onServer.value(QStringLiteral("amount_paid")).toDouble(), 'f', 2), paid);
    QCOMPARE(QString::number(onServer.value(QStringLiteral("outstanding")).toDouble(), 'f', 2), outstanding);
}

// The owner's two devices collect part of the first installment apart, the cashier's till
// syncing between them. The contract a pull put right goes out in that same Sync Now, also
// where the pull moved no balance (a cashier's till, a copy pulled alone), never left for the
// next sync to send late over a copy stating more: two rounds of syncs leave nothing to send,
// and every device and the server read both collections.
void TestTwoTillsModules::partCollectionsApartSettleInOnePass()
{
    ModuleTills d;
    QVERIFY2(d.start(3, 1), qPrintable(d.error + d.standin.errorString()));
    const QString contract = answerWord(d.ask(0, QStringLiteral("contract 6 500")));
    QVERIFY(!contract.isEmpty());
    d.syncAll(2);
    d.offline();
    QVERIFY(!answerWord(d.ask(0, QStringLiteral("icollect %1 200").arg(contract))).isEmpty());
    QVERIFY(!answerWord(d.ask(2, QStringLiteral("icollect %1 200").arg(contract))).isEmpty());
    d.online();
    d.syncAll(1);
    const QStringList synced = d.syncAll(1);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    const QString schedule = QStringLiteral("400.00:Partial,") + scheduleOf(5, 0);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(d.ask(i, QStringLiteral("installments ") + contract),
                 QStringLiteral("OK installments 400.00|2600.00|Active|") + schedule);
    QCOMPARE(serverSchedule(d, contract), schedule);
    QCOMPARE(d.onServer(QStringLiteral("installment_contracts")).value(contract).value(QStringLiteral("amount_paid")).toDouble(),
             400.0);
}

// A's collection, pulled onto B, is reversed on B: out of the till it went into, the
// contract and its installments back to what the other collection makes, on both devices and
// the server.
void TestTwoTillsModules::aPulledCollectionIsReversedIntoItsAccount()
{
    ModuleTills d;
    QVERIFY2(d.start(2), qPrintable(d.error + d.standin.errorString()));
    const QString contract = answerWord(d.ask(0, QStringLiteral("contract 6 500")));
    QVERIFY(!contract.isEmpty());
    d.syncAll(2);
    d.offline();
    const QString onA = answerWord(d.ask(0, QStringLiteral("icollect %1 500").arg(contract)));
    const QString onB = answerWord(d.ask(1, QStringLiteral("icollect %1 500").arg(contract)));
    QVERIFY(!onA.isEmpty() && !onB.isEmpty());
    d.online();
    d.syncAll(3);
    QCOMPARE(d.ask(1, QStringLiteral("ipayment ") + onA), QStringLiteral("OK ipayment Posted|Cash"));

    QCOMPARE(d.ask(1, QStringLiteral("ireverse ") + onA), QStringLiteral("OK ireverse"));
    const QStringList synced = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(d.ask(i, QStringLiteral("installments ") + contract),
                 QStringLiteral("OK installments 500.00|2500.00|Active|") + scheduleOf(6, 1));
        QCOMPARE(d.ask(i, QStringLiteral("ipayment ") + onA), QStringLiteral("OK ipayment Reversed|Cash"));
        QCOMPARE(d.accounts(i), ModuleTills::tillHolding(1500.0));
    }
    QCOMPARE(serverSchedule(d, contract), scheduleOf(6, 1));
    QCOMPARE(d.onServer(QStringLiteral("installment_payments")).value(onA).value(QStringLiteral("status")).toString(),
             QStringLiteral("Reversed"));
}

// A bank loan of 60,000 over 12 months taken into the till; the devices repay it while apart
// (each repayment's principal out of the till). Every repayment is kept: the loan's paid is
// their sum and its outstanding the rest on every device and in the server's copy of the
// loan, each a record of its own on the server; the first installments take the payments in
// order. A repayment deleted afterwards on another device than the one that made it is gone
// everywhere, its money back in the till.
void TestTwoTillsModules::repaymentsApartAreAllKept_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<QStringList>("repayments"); // "<device> <principal>"
    QTest::addColumn<QString>("installments");   // what the first three installments received
    QTest::newRow("1,000 and 2,000") << 2 << QStringList{QStringLiteral("0 1000"), QStringLiteral("1 2000")}
                                     << QStringLiteral("3000.00,0.00,0.00");
    QTest::newRow("1,500 and 2,500") << 2 << QStringList{QStringLiteral("0 1500"), QStringLiteral("1 2500")}
                                     << QStringLiteral("4000.00,0.00,0.00");
    QTest::newRow("five on three devices")
        << 3
        << QStringList{QStringLiteral("0 3000"), QStringLiteral("1 300"), QStringLiteral("2 2000"), QStringLiteral("0 400"),
                       QStringLiteral("2 500")}
        << QStringLiteral("5000.00,1200.00,0.00");
}

void TestTwoTillsModules::repaymentsApartAreAllKept()
{
    QFETCH(int, devices);
    QFETCH(QStringList, repayments);
    QFETCH(QString, installments);
    ModuleTills d;
    QVERIFY2(d.start(devices), qPrintable(d.error + d.standin.errorString()));
    const QString loan = answerWord(d.ask(0, QStringLiteral("loan 60000 12")));
    QVERIFY(!loan.isEmpty());
    d.syncAll(2);
    QCOMPARE(d.ask(devices - 1, QStringLiteral("loanfig ") + loan).section(QLatin1Char('|'), 0, 2),
             QStringLiteral("OK loanfig 0.00|60000.00|0"));

    d.offline();
    double repaid = 0;
    for (const QString& r : repayments) {
        QCOMPARE(d.ask(r.section(QLatin1Char(' '), 0, 0).toInt(), QStringLiteral("repay %1 %2").arg(loan, r.section(QLatin1Char(' '), 1))),
                 QStringLiteral("OK repay"));
        repaid += r.section(QLatin1Char(' '), 1).toDouble();
    }
    d.online();
    QStringList synced = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));

    const auto figuresAre = [&](double paid, int count, const QString& spread) {
        const QString expected = QStringLiteral("OK loanfig %1|%2|%3|%4")
                                     .arg(QString::number(paid, 'f', 2), QString::number(60000 - paid, 'f', 2))
                                     .arg(count)
                                     .arg(spread);
        for (int i = 0; i < devices; ++i) {
            const QString line = d.ask(i, QStringLiteral("loanfig ") + loan);
            if (!line.startsWith(expected))
                return d.till(i).name + QStringLiteral(": ") + line + QStringLiteral(" (expected ") + expected + QLatin1Char(')');
            if (d.accounts(i) != ModuleTills::tillHolding(61000 - paid))
                return d.till(i).name + QStringLiteral(": ") + d.accounts(i);
        }
        // The server: every repayment a record of its own, and the loan's copy listing them.
        const QHash<QString, QJsonObject> onServer = d.onServer(QStringLiteral("loan_payments"));
        double sum = 0;
        for (const QJsonObject& p : onServer)
            sum += p.value(QStringLiteral("principal_amount")).toDouble();
        if (onServer.size() != count || std::abs(sum - paid) > 0.005)
            return QStringLiteral("server repayments: %1 of %2").arg(onServer.size()).arg(sum);
        const QHash<QString, QJsonObject> loans = d.onServer(QStringLiteral("loans"));
        if (loans.size() != 1)
            return QStringLiteral("server loans: %1").arg(loans.size());
        double listed = 0;
        const QJsonArray payments = loans.cbegin()->value(QStringLiteral("payments")).toArray();
        for (const QJsonValue& p : payments)
            listed += p[QStringLiteral("principal_amount")].toDouble();
        if (payments.size() != count || std::abs(listed - paid) > 0.005)
            return QStringLiteral("the server's loan lists %1 repayments of %2").arg(payments.size()).arg(listed);
        return QString();
    };
    QString wrong = figuresAre(repaid, int(repayments.size()), installments);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    // The first repayment taken back on the last device.
    const QString first = repayments.first().section(QLatin1Char(' '), 1);
    QCOMPARE(d.ask(devices - 1, QStringLiteral("unrepay %1 %2").arg(loan, first)), QStringLiteral("OK unrepay"));
    synced = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    const double left = repaid - first.toDouble();
    QString spread;
    for (int k = 0; k < 3; ++k)
        spread += (k ? QStringLiteral(",") : QString()) + QString::number(std::clamp(left - 5000.0 * k, 0.0, 5000.0), 'f', 2);
    wrong = figuresAre(left, int(repayments.size()) - 1, spread);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

// An employee on 12,000 a month; the month is generated and paid on every device while they
// are apart, each from the till. The slip is paid once: the payment that reached the server
// first stands, every other is taken back into the till and listed on every device as a
// meeting of the slip, beside the one in force. The owner's choice, on any device, closes it
// everywhere: keeping the payment in force leaves the money as it is, keeping the other pays
// it out again.
void TestTwoTillsModules::oneMonthsSalaryPaidApart_data()
{
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("chooser");
    QTest::addColumn<QString>("choice"); // of the chooser's own side ("local") or the other's
    QTest::addColumn<bool>("keptTwice"); // the later payments' money stays paid out
    QTest::newRow("the owner keeps the first on A") << 2 << 0 << "local" << false;
    QTest::newRow("the owner keeps the second on B") << 2 << 1 << "local" << true;
    // On the device whose payment stands, both meetings name the other payment remote.
    QTest::newRow("three devices, every payment kept on A") << 3 << 0 << "remote" << true;
}

void TestTwoTillsModules::oneMonthsSalaryPaidApart()
{
    QFETCH(int, devices);
    QFETCH(int, chooser);
    QFETCH(QString, choice);
    QFETCH(bool, keptTwice);
    ModuleTills d;
    QVERIFY2(d.start(devices), qPrintable(d.error + d.standin.errorString()));
    const QString employee = answerWord(d.ask(0, QStringLiteral("staff Karim")));
    QVERIFY(!employee.isEmpty());
    QCOMPARE(d.ask(0, QStringLiteral("fund 50000")), QStringLiteral("OK fund"));
    d.syncAll(2);
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));

    d.offline();
    QString net;
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.ask(i, QStringLiteral("payroll ") + month), QStringLiteral("OK payroll 1"));
        net = answerWord(d.ask(i, QStringLiteral("paysalary %1 %2").arg(employee, month)));
        QVERIFY(net.toDouble() > 0);
    }
    d.online();
    QStringList synced = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));

    const QString slip = QStringLiteral("OK slip Paid|Cash|%1|%2").arg(net);
    const double once = 51000 - net.toDouble();
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.ask(i, QStringLiteral("slip %1 %2").arg(employee, month)), slip.arg(net));
        QCOMPARE(d.accounts(i), ModuleTills::tillHolding(once));
        // Every payment beyond the first is a meeting of the slip, listed on every device.
        const QJsonArray listed = d.till(i).json(QStringLiteral("conflicts"), &d.error).toArray();
        QVERIFY2(listed.size() == devices - 1, qPrintable(d.till(i).name + QLatin1Char(' ') + compactJson(listed)));
        for (const QJsonValue& v : listed) {
            const QJsonObject entry = v.toObject();
            QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("payroll"));
            QCOMPARE(entry.value(QStringLiteral("reason")).toString(), QStringLiteral("paid_twice"));
            QCOMPARE(entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("number")).toString(), month);
            QCOMPARE(entry.value(QStringLiteral("remote")).toObject().value(QStringLiteral("paid")).toDouble(), net.toDouble());
            QVERIFY(entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("in_force")).toBool()
                    != entry.value(QStringLiteral("remote")).toObject().value(QStringLiteral("in_force")).toBool());
        }
    }
    const QString slipId = d.till(0).json(QStringLiteral("conflicts"), &d.error).toArray().first()[QStringLiteral("record")].toString();
    QCOMPARE(d.onServer(QStringLiteral("hr_payroll")).value(slipId).value(QStringLiteral("payment_status")).toString(),
             QStringLiteral("Paid"));
    QCOMPARE(d.onServer(QStringLiteral("sync_conflicts")).size(), devices - 1);
    for (int k = 1; k < devices; ++k)
        QCOMPARE(d.ask(chooser, QStringLiteral("resolve %1 %2").arg(slipId, choice)), QStringLiteral("OK resolve"));
    synced = d.syncAll(2);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    const double paid = (keptTwice ? devices : 1) * net.toDouble();
    for (int i = 0; i < devices; ++i) {
        QCOMPARE(d.till(i).json(QStringLiteral("conflicts"), &d.error).toArray(), QJsonArray());
        QCOMPARE(d.ask(i, QStringLiteral("slip %1 %2").arg(employee, month)), slip.arg(QString::number(paid, 'f', 2)));
        QCOMPARE(d.accounts(i), ModuleTills::tillHolding(51000 - paid));
        // A payment kept beside the one in force cost the month's salary as much again: the
        // books still stand on the openings.
        const QString sheet = d.ask(i, QStringLiteral("sheetcheck"));
        QVERIFY2(sheet == QLatin1String("OK sheetcheck 0 0 -"), qPrintable(d.till(i).name + QLatin1Char(' ') + sheet));
    }
    for (const QJsonObject& entry : d.onServer(QStringLiteral("sync_conflicts")))
        QCOMPARE(entry.value(QStringLiteral("status")).toString(), QStringLiteral("resolved"));
}

// A run of 3 soaps (others cost 5 out of the till) finished on A and synced; both devices
// reverse it before either syncs again. It is reversed once: the soaps out of stock once, the
// others cost back in the till once, on both devices and in the server's postings.
void TestTwoTillsModules::aProductionReversedApartIsReversedOnce()
{
    ModuleTills d;
    QVERIFY2(d.start(2), qPrintable(d.error + d.standin.errorString()));
    QCOMPARE(d.ask(0, QStringLiteral("mfgsetup")), QStringLiteral("OK mfgsetup"));
    const QString run = answerWord(d.ask(0, QStringLiteral("produce 3")));
    QVERIFY(!run.isEmpty());
    d.syncAll(2);
    const QString soaps = QStringLiteral("rows SELECT printf('%.0f', TOTAL(qty)) FROM item_branch_stock WHERE item_id="
                                         "(SELECT id FROM items WHERE sku='HERB')");
    QCOMPARE(d.ask(1, soaps), QStringLiteral("ROWS [\"3\"]"));
    QCOMPARE(d.accounts(1), ModuleTills::tillHolding(995));

    d.offline();
    QCOMPARE(d.ask(0, QStringLiteral("unproduce ") + run), QStringLiteral("OK unproduce"));
    QCOMPARE(d.ask(1, QStringLiteral("unproduce ") + run), QStringLiteral("OK unproduce"));
    d.online();
    const QStringList synced = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(d.ask(i, soaps), QStringLiteral("ROWS [\"0\"]"));
        QCOMPARE(d.ask(i, QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        QCOMPARE(d.ask(i, QStringLiteral("modcheck")), QStringLiteral("OK modcheck 0 -"));
        QCOMPARE(d.accounts(i), ModuleTills::tillHolding(1000));
    }
    double returned = 0;
    for (const QJsonObject& posting : d.onServer(QStringLiteral("account_transactions")))
        if (posting.value(QStringLiteral("type")).toString() == QLatin1String("Manufacturing Other Cost Reversal"))
            returned += posting.value(QStringLiteral("credit")).toDouble();
    QCOMPARE(returned, 5.0);
}

// The owner deletes a repayment of her loan, and the loan's own copy does not reach the server
// with the deletion: the cashier's device (she reads the books, and may not write loans) hears
// of the deletion alone and spreads the loan's installments again over the repayment left.
// It sends nothing of the loan, and nothing waits there.
void TestTwoTillsModules::aCashiersDeviceSendsNoLoanItHeardOf()
{
    ModuleTills d;
    QVERIFY2(d.start(1), qPrintable(d.error + d.standin.errorString()));
    QCOMPARE(d.ask(0, QStringLiteral("hire cashier@modules.test password1 cashier rina")), QStringLiteral("OK hire"));
    d.tills.push_back(std::make_unique<ShopTill>(d.standin.baseUrl(), d.folders.filePath(QStringLiteral("cashier")),
                                                 QStringLiteral("cashier")));
    QVERIFY2(d.till(1).start(&d.error), qPrintable(d.error));
    const QString loan = answerWord(d.ask(0, QStringLiteral("loan 60000 12")));
    QVERIFY(!loan.isEmpty());
    QCOMPARE(d.ask(0, QStringLiteral("repay %1 1000").arg(loan)), QStringLiteral("OK repay"));
    QCOMPARE(d.ask(0, QStringLiteral("repay %1 300").arg(loan)), QStringLiteral("OK repay"));
    d.ask(0, QStringLiteral("sync"));
    QVERIFY(!d.ask(1, QStringLiteral("signin cashier@modules.test password1")).isEmpty());
    QCOMPARE(d.ask(1, QStringLiteral("loanfig ") + loan).section(QLatin1Char('|'), 0, 2),
             QStringLiteral("OK loanfig 1300.00|58700.00|2"));

    QCOMPARE(d.ask(0, QStringLiteral("unrepay %1 300").arg(loan)), QStringLiteral("OK unrepay"));
    d.standin.addFault({{QStringLiteral("kind"), QStringLiteral("reject_type")}, {QStringLiteral("record_type"), QStringLiteral("loans")},
                        {QStringLiteral("times"), -1}});
    d.ask(0, QStringLiteral("sync"));
    d.online();
    for (int round = 0; round < 2; ++round)
        QCOMPARE(d.ask(1, QStringLiteral("sync")), QStringLiteral("OK sync 1 0 0"));
    QCOMPARE(d.ask(1, QStringLiteral("loanfig ") + loan).section(QLatin1Char('|'), 0, 2),
             QStringLiteral("OK loanfig 1000.00|59000.00|1"));
    QCOMPARE(d.ask(1, QStringLiteral("parked")), QStringLiteral("PARKED []"));
}

// The same bank loan of 60,000 taken on both devices while apart (a loan each, as the Loans
// page's New Loan saves it). Each device gives its loan a number no other device gives: after
// they sync both devices list both loans under their own numbers, untouched, the server holds
// both, and the till took in both. Then each device deletes its own loan, one after the other:
// each deletion gives its own loan's money back, on both devices and on the server, though
// both loans are the first each device made.
void TestTwoTillsModules::loansTakenApartHaveNumbersOfTheirOwn()
{
    ModuleTills d;
    QVERIFY2(d.start(2), qPrintable(d.error + d.standin.errorString()));
    d.offline();
    const QString first = answerWord(d.ask(0, QStringLiteral("loan 60000 12")));
    const QString second = answerWord(d.ask(1, QStringLiteral("loan 60000 12")));
    d.online();
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY2(first != second, qPrintable(first + QStringLiteral(" given on both devices")));
    const QStringList synced = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    for (int i = 0; i < 2; ++i) {
        for (const QString& loan : {first, second})
            QCOMPARE(d.ask(i, QStringLiteral("loanfig ") + loan).section(QLatin1Char('|'), 0, 2),
                     QStringLiteral("OK loanfig 0.00|60000.00|0"));
        QCOMPARE(d.accounts(i), ModuleTills::tillHolding(121000));
    }
    QStringList numbers;
    for (const QJsonObject& loan : d.onServer(QStringLiteral("loans")))
        numbers << loan.value(QStringLiteral("loan_no")).toString();
    numbers.sort();
    QStringList expected{first, second};
    expected.sort();
    QCOMPARE(numbers, expected);

    for (int i = 0; i < 2; ++i) {
        QCOMPARE(d.ask(i, QStringLiteral("unloan ") + (i == 0 ? first : second)), QStringLiteral("OK unloan"));
        d.syncAll(2);
    }
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(d.accounts(i), ModuleTills::tillHolding(1000));
        const QString sheet = d.ask(i, QStringLiteral("sheetcheck"));
        QVERIFY2(sheet == QLatin1String("OK sheetcheck 0 0 -"), qPrintable(d.till(i).name + QLatin1Char(' ') + sheet));
    }
    int givenBack = 0;
    for (const QJsonObject& posting : d.onServer(QStringLiteral("account_transactions")))
        givenBack += posting.value(QStringLiteral("type")).toString() == QLatin1String("Loan Reversal");
    QCOMPARE(givenBack, 2);
}


// Two loans taken apart, one on each device, then each deleted on its own device: each
// device names a loan's postings by its own row number, so both deletions' reversals carry
// one reference. They are two undos of two loans, not one undo made twice: each stands on
// both devices and the server, and the till holds what it held before either loan. Two
// repayments made apart on one loan and both deleted on one device likewise.
void TestTwoTillsModules::undosOfTwoLoansUnderOneReferenceBothStand()
{
    ModuleTills d;
    QVERIFY2(d.start(2), qPrintable(d.error + d.standin.errorString()));
    d.offline();
    const QString first = answerWord(d.ask(0, QStringLiteral("loan 12000 6")));
    const QString second = answerWord(d.ask(1, QStringLiteral("loan 8000 6")));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    d.online();
    d.syncAll(2);
    QCOMPARE(d.ask(0, QStringLiteral("unloan ") + first), QStringLiteral("OK unloan"));
    d.syncAll(2);
    QCOMPARE(d.ask(1, QStringLiteral("unloan ") + second), QStringLiteral("OK unloan"));
    const QStringList synced = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(synced), qPrintable(synced.join(QStringLiteral(" / "))));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(d.accounts(i), ModuleTills::tillHolding(1000.0));
    int reversals = 0;
    for (const QJsonObject& posting : d.onServer(QStringLiteral("account_transactions")))
        reversals += posting.value(QStringLiteral("type")).toString() == QLatin1String("Loan Reversal") ? 1 : 0;
    QCOMPARE(reversals, 2);

    // The same with two repayments of 700 made apart on one loan, both deleted on A: two
    // reversals of one description, made by one device, are two undos on B too.
    const QString loan = answerWord(d.ask(0, QStringLiteral("loan 20000 6")));
    QVERIFY(!loan.isEmpty());
    d.syncAll(2);
    d.offline();
    QCOMPARE(d.ask(0, QStringLiteral("repay %1 700").arg(loan)), QStringLiteral("OK repay"));
    QCOMPARE(d.ask(1, QStringLiteral("repay %1 700").arg(loan)), QStringLiteral("OK repay"));
    d.online();
    d.syncAll(2);
    QCOMPARE(d.ask(0, QStringLiteral("unrepay %1 700").arg(loan)), QStringLiteral("OK unrepay"));
    d.syncAll(2);
    QCOMPARE(d.ask(0, QStringLiteral("unrepay %1 700").arg(loan)), QStringLiteral("OK unrepay"));
    const QStringList again = d.syncAll(3);
    QVERIFY2(ModuleTills::quiet(again), qPrintable(again.join(QStringLiteral(" / "))));
    for (int i = 0; i < 2; ++i)
        QCOMPARE(d.accounts(i), ModuleTills::tillHolding(21000.0));
}

ORVANE_TEST_MAIN(TestTwoTillsModules)
#include "tst_twotillsmodules.moc"
