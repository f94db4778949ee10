// A till is never overdrawn from a device that is not sent every posting: the owner pays a
// supplier from the branch's till, which leaves it empty; the cashier's device, which is not
// sent that purchase's posting, holds her refunds to the balance the server keeps on the till
// (set by the owner's device) and what her device posted since, and refuses the one beyond it
// in the same words as the owner's device, without naming a figure she may not see. What she
// takes in after the owner's payment she may give back.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

class TestTillOverdraw : public QObject
{
    Q_OBJECT

private slots:
    void aRefundBeyondTheTillIsRefusedOnTheCashiersDevice();
    void aPaymentPulledByTheOwnerReachesTheCashier();
    void anotherCashiersTakingsMayBeGivenBack();
    void takingsTheOwnerPaidOutAreNotCountedTwice();
    void twoDevicesOfTheWholeBooksComeToRest();
};

namespace {

using OverdrawTill = ShopTill;

// The till's balance as a device's own sums hold it.
QString tillReading(OverdrawTill& device)
{
    QString error;
    const QJsonArray rows =
        device.json(QStringLiteral("rows SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'"), &error)
            .toArray();
    return rows.isEmpty() ? QStringLiteral("none: ") + error : rows.first().toString();
}

// How many records of an account this device ever queued (sent ones stay in the outbox for
// days).
int accountRecordsQueued(OverdrawTill& device)
{
    QString error;
    const QJsonArray rows =
        device.json(QStringLiteral("rows SELECT COUNT(*) FROM sync_outbox WHERE record_type IN ('accounts','account')"), &error)
            .toArray();
    return rows.isEmpty() ? -1 : rows.first().toString().toInt();
}

// One Sync Now that ends with nothing left to send or parked.
bool settled(OverdrawTill& device)
{
    const QString line = device.ask(QStringLiteral("sync"));
    if (!line.startsWith(QLatin1String("OK sync 1 0 0"))) {
        qWarning().noquote() << device.name << "sync ->" << line;
        return false;
    }
    return true;
}

// The owner's shop with the branch Station (its till "Station Cash", four phones sent there),
// and the members of that branch signed in on their own devices, each by its e-mail, the
// password "password1" and the role given. The owner's device works in the main branch: the
// Station's postings it pulls move a till of another branch than the one it works in.
struct StationShop
{
    StationShop(const QString& url, const QString& folder)
        : url(url)
        , folder(folder)
        , owner(url, folder + QStringLiteral("/owner"), QStringLiteral("owner"))
    {
    }

    bool open(QString* error)
    {
        if (!owner.start(error))
            return false;
        for (const char* command : {"setup owner@till.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka",
                                    "stock", "branch Station STN", "use STN"}) {
            if (owner.ask(QLatin1String(command), error).isEmpty())
                return false;
        }
        return true;
    }

    // A member of the Station branch, hired by the owner; signed in once the shop is ready.
    OverdrawTill* hire(const QString& user, const QString& role, QString* error)
    {
        if (owner.ask(QStringLiteral("hire %1@till.test password1 %2 %1").arg(user, role), error).isEmpty())
            return nullptr;
        members.push_back(std::make_unique<OverdrawTill>(url, folder + QLatin1Char('/') + user, user));
        return members.back().get();
    }

    bool ready(QString* error)
    {
        for (const char* command : {"use main", "transfer P1 4 STN", "sync"}) {
            if (owner.ask(QLatin1String(command), error).isEmpty())
                return false;
        }
        for (const auto& member : members) {
            if (!member->start(error)
                || member->ask(QStringLiteral("signin %1@till.test password1").arg(member->name), error).isEmpty())
                return false;
        }
        return true;
    }

    QString url;
    QString folder;
    OverdrawTill owner;
    std::vector<std::unique_ptr<OverdrawTill>> members;
};

} // namespace

void TestTillOverdraw::aRefundBeyondTheTillIsRefusedOnTheCashiersDevice()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    OverdrawTill a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    OverdrawTill b(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
    QString error;
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));
    for (const auto& [device, command] :
         {std::pair{&a, "setup owner@till.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka"},
          {&a, "stock"}, {&a, "branch Station STN"}, {&a, "use STN"}, {&a, "employee rina@till.test cashier12 STN"},
          {&a, "use main"}, {&a, "transfer P1 4 STN"}, {&a, "sync"}, {&b, "signin rina@till.test cashier12"}})
        QVERIFY2(!device->ask(QLatin1String(command)).isEmpty(), command);

    // The cashier takes 1,000 into the till; the owner's device hears of it.
    const QString sale = b.ask(QStringLiteral("sell P1 1 CUS-1 1000")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("use STN")).isEmpty());
    QCOMPARE(tillReading(a), QStringLiteral("1000.00"));

    // The owner pays the supplier 1,000 from the till: nothing is left in it.
    const QString purchase = a.ask(QStringLiteral("purchase P1 2 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!purchase.isEmpty());
    QVERIFY(!a.ask(QStringLiteral("paysupplier ") + purchase + QStringLiteral(" 1000")).isEmpty());
    QCOMPARE(tillReading(a), QStringLiteral("0.00"));
    // The owner's own device refuses the refund, naming what the till holds.
    QVERIFY(a.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1000"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("ERROR return Insufficient account balance.")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("Available:")), qPrintable(error));
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());

    // The cashier's device is not sent the purchase's posting: its own sums still make 1,000.
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QCOMPARE(tillReading(b), QStringLiteral("1000.00"));
    QVERIFY(b.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1000"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("ERROR return Insufficient account balance.")), qPrintable(error));
    QVERIFY2(error.contains(QLatin1String("Station Cash")), qPrintable(error));
    // She is not shown what the till holds: her role does not read every posting.
    QVERIFY2(!error.contains(QLatin1String("Available")), qPrintable(error));

    // What she takes in since, she may give back.
    const QString later = b.ask(QStringLiteral("sell P1 1 CUS-1 1000")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!later.isEmpty());
    QVERIFY2(!b.ask(QStringLiteral("return ") + later + QStringLiteral(" P1 1 1000"), &error).isEmpty(), qPrintable(error));
    QVERIFY(b.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("Insufficient account balance.")), qPrintable(error));

    // The owner's till never went below nothing.
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QCOMPARE(tillReading(a), QStringLiteral("0.00"));
}

// The purchase manager pays a supplier out of the till from his own device; the owner's
// device, which holds every posting, pulls that payment and sends the till's new balance with
// the next push, so the cashier's device (not sent the purchase's posting) holds her refund
// to it. A second sync of the owner's device finds nothing moved and sends no account again.
void TestTillOverdraw::aPaymentPulledByTheOwnerReachesTheCashier()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    StationShop shop(standin.baseUrl(), folders.path());
    QString error;
    QVERIFY2(shop.open(&error), qPrintable(error));
    OverdrawTill* cashier = shop.hire(QStringLiteral("rina"), QStringLiteral("cashier"), &error);
    OverdrawTill* buyer = cashier ? shop.hire(QStringLiteral("karim"), QStringLiteral("purchase_manager"), &error) : nullptr;
    QVERIFY2(buyer, qPrintable(error));
    QVERIFY2(shop.ready(&error), qPrintable(error));
    OverdrawTill& owner = shop.owner;

    // The cashier takes 1,000 into the till; the owner's device pulls it.
    const QString sale = cashier->ask(QStringLiteral("sell P1 1 CUS-1 1000")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(settled(*cashier));
    QVERIFY(settled(owner));
    QCOMPARE(tillReading(owner), QStringLiteral("1000.00"));

    // The purchase manager is not sent every posting either (no pay): his device too holds
    // his payments to the server's figure of the till and what it pulled since.
    QVERIFY(settled(*buyer));
    const QString purchase = buyer->ask(QStringLiteral("purchase P1 2 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!purchase.isEmpty());
    QVERIFY2(!buyer->ask(QStringLiteral("paysupplier ") + purchase + QStringLiteral(" 1000"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(settled(*buyer));

    // The owner's device pulls the payment and sends the till's balance with the same sync.
    const int before = accountRecordsQueued(owner);
    QVERIFY(settled(owner));
    QCOMPARE(tillReading(owner), QStringLiteral("0.00"));
    const int queued = accountRecordsQueued(owner);

    // The cashier's device is not sent the supplier's payment; her refund of the 1,000 is
    // refused in the owner's words, without a figure.
    QVERIFY(settled(*cashier));
    QVERIFY(cashier->ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1000"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("ERROR return Insufficient account balance.")), qPrintable(error));
    QVERIFY2(!error.contains(QLatin1String("Available")), qPrintable(error));

    // The owner's sync sent one record of the one account the pull moved; nothing moved since,
    // so the next sends no account again and leaves nothing waiting.
    QCOMPARE(queued, before + 1);
    QVERIFY(settled(owner));
    QCOMPARE(accountRecordsQueued(owner), queued);

    QVERIFY(settled(*cashier));
    QVERIFY(settled(owner));
    QCOMPARE(tillReading(owner), QStringLiteral("0.00"));
    // The cashier's and the buyer's pulls of the till's copy send nothing back.
    QVERIFY(settled(*cashier));
    QVERIFY(settled(*buyer));
    QCOMPARE(accountRecordsQueued(*cashier), 0);
}

// One cashier takes 500 in cash and the other cashier's device pulls it; the owner takes 200
// at his own counter before his device pulls her takings, so the till's figure his posting
// sends lacks them. Once his device has pulled them it sends the figure again, and the other
// cashier may give back both sales.
void TestTillOverdraw::anotherCashiersTakingsMayBeGivenBack()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    StationShop shop(standin.baseUrl(), folders.path());
    QString error;
    QVERIFY2(shop.open(&error), qPrintable(error));
    OverdrawTill* first = shop.hire(QStringLiteral("rina"), QStringLiteral("cashier"), &error);
    OverdrawTill* second = first ? shop.hire(QStringLiteral("tania"), QStringLiteral("cashier"), &error) : nullptr;
    QVERIFY2(second, qPrintable(error));
    QVERIFY2(shop.ready(&error), qPrintable(error));
    OverdrawTill& owner = shop.owner;

    const QString sale = first->ask(QStringLiteral("sell P1 1 CUS-1 500 500")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(settled(*first));
    QVERIFY(settled(*second));
    QVERIFY(!owner.ask(QStringLiteral("use STN")).isEmpty());
    const QString own = owner.ask(QStringLiteral("sell P1 1 CUS-1 200 200")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!own.isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("use main")).isEmpty());
    QVERIFY(settled(owner));
    QCOMPARE(tillReading(owner), QStringLiteral("700.00"));

    QVERIFY(settled(*second));
    QVERIFY2(!second->ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 500"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY2(!second->ask(QStringLiteral("return ") + own + QStringLiteral(" P1 1 200"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(settled(*second));
    QVERIFY(settled(owner));
    QCOMPARE(tillReading(owner), QStringLiteral("0.00"));
}

// The owner's device pulls a cashier's takings and pays them out of the till before the other
// cashier's next sync: her device then pulls the takings and the till's figure together, and
// the figure already holds them.
void TestTillOverdraw::takingsTheOwnerPaidOutAreNotCountedTwice()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    StationShop shop(standin.baseUrl(), folders.path());
    QString error;
    QVERIFY2(shop.open(&error), qPrintable(error));
    OverdrawTill* first = shop.hire(QStringLiteral("rina"), QStringLiteral("cashier"), &error);
    OverdrawTill* second = first ? shop.hire(QStringLiteral("tania"), QStringLiteral("cashier"), &error) : nullptr;
    QVERIFY2(second, qPrintable(error));
    QVERIFY2(shop.ready(&error), qPrintable(error));
    OverdrawTill& owner = shop.owner;

    const QString sale = first->ask(QStringLiteral("sell P1 1 CUS-1 500 500")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(settled(*first));
    QVERIFY(settled(owner));
    QVERIFY(!owner.ask(QStringLiteral("use STN")).isEmpty());
    const QString purchase = owner.ask(QStringLiteral("purchase P1 1 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!purchase.isEmpty());
    QVERIFY2(!owner.ask(QStringLiteral("paysupplier ") + purchase + QStringLiteral(" 300"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(!owner.ask(QStringLiteral("use main")).isEmpty());
    QVERIFY(settled(owner));
    QCOMPARE(tillReading(owner), QStringLiteral("200.00"));

    QVERIFY(settled(*second));
    QVERIFY(second->ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 500"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("ERROR return Insufficient account balance.")), qPrintable(error));
    QVERIFY2(!second->ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 200"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(settled(*second));
    QVERIFY(settled(owner));
    QCOMPARE(tillReading(owner), QStringLiteral("0.00"));
}

// The owner's and the accountant's devices both hold every posting and both send the till's
// figure after a pull that moved it: each pulls the other's copy, which moves nothing, and both
// come to rest. The owner's own payment out of the till, which his device now holds as the
// server sent it, still sends the figure.
void TestTillOverdraw::twoDevicesOfTheWholeBooksComeToRest()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    StationShop shop(standin.baseUrl(), folders.path());
    QString error;
    QVERIFY2(shop.open(&error), qPrintable(error));
    OverdrawTill* cashier = shop.hire(QStringLiteral("rina"), QStringLiteral("cashier"), &error);
    OverdrawTill* books = cashier ? shop.hire(QStringLiteral("amin"), QStringLiteral("accountant"), &error) : nullptr;
    QVERIFY2(books, qPrintable(error));
    QVERIFY2(shop.ready(&error), qPrintable(error));
    OverdrawTill& owner = shop.owner;

    const QString sale = cashier->ask(QStringLiteral("sell P1 1 CUS-1 1000")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(settled(*cashier));
    QVERIFY(settled(*books));
    QVERIFY(settled(owner));
    QVERIFY(settled(*books));
    QVERIFY(settled(owner));
    const int ownerSent = accountRecordsQueued(owner);
    const int booksSent = accountRecordsQueued(*books);
    for (int round = 0; round < 2; ++round) {
        QVERIFY(settled(*books));
        QVERIFY(settled(owner));
    }
    QCOMPARE(accountRecordsQueued(owner), ownerSent);
    QCOMPARE(accountRecordsQueued(*books), booksSent);
    QCOMPARE(tillReading(owner), QStringLiteral("1000.00"));

    QVERIFY(!owner.ask(QStringLiteral("use STN")).isEmpty());
    const QString purchase = owner.ask(QStringLiteral("purchase P1 2 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!purchase.isEmpty());
    QVERIFY2(!owner.ask(QStringLiteral("paysupplier ") + purchase + QStringLiteral(" 1000"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(!owner.ask(QStringLiteral("use main")).isEmpty());
    QVERIFY(settled(owner));

    QVERIFY(settled(*cashier));
    QVERIFY(cashier->ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1000"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("ERROR return Insufficient account balance.")), qPrintable(error));
    QVERIFY(settled(*books));
    QVERIFY(settled(owner));
    QCOMPARE(tillReading(owner), QStringLiteral("0.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestTillOverdraw)
#include "tst_tilloverdraw.moc"
