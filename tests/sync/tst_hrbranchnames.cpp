// A pulled record names what it refers to by what travels: the owner hires a cashier (Settings
// -> Employees & Roles, and the same person in HR -> Employees) while the shop has one branch,
// then adds a branch and gives her it in the branch manager's Assign Users, and later the main
// branch as well. The employee's branch assignment and attendance, sent while the shop had one
// branch, name it by its code; sent by a device of the last release, by that device's number
// alone. Her device reads them as the branch the server reads them as, the main branch, and
// holds nothing aside, its header saying nothing is waiting.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

class TestHrBranchNames : public QObject
{
    Q_OBJECT

private slots:
    void anAssignmentSentWithTheShopsOneBranchIsAppliedWhenItHasTwo_data();
    void anAssignmentSentWithTheShopsOneBranchIsAppliedWhenItHasTwo();
};

void TestHrBranchNames::anAssignmentSentWithTheShopsOneBranchIsAppliedWhenItHasTwo_data()
{
    QTest::addColumn<bool>("lastRelease");
    QTest::newRow("the owner's device of this release") << false;
    QTest::newRow("the owner's device of the last release") << true;
}

void TestHrBranchNames::anAssignmentSentWithTheShopsOneBranchIsAppliedWhenItHasTwo()
{
    QFETCH(bool, lastRelease);
    QTemporaryDir folders;
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(folders.isValid() && standin.start(), qPrintable(standin.errorString()));
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    if (lastRelease)
        owner.options << QStringLiteral("--last-release");
    QString error;
    QVERIFY2(owner.start(&error) && cashier.start(&error), qPrintable(error));
    const auto done = [&error](ShopTill& device, const QStringList& commands) {
        for (const QString& command : commands) {
            if (device.ask(command, &error).isEmpty()) {
                error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + error;
                return false;
            }
        }
        return true;
    };
    const auto quiet = [](ShopTill& device) {
        return device.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0");
    };
    QVERIFY2(done(owner, {QStringLiteral("setup owner@hrnames.test password1 Name_Shop 01711000000 Dhaka"), QStringLiteral("stock"),
                          QStringLiteral("hire rina@hrnames.test cashier12 cashier rina"), QStringLiteral("staff Rina"),
                          QStringLiteral("sync"), QStringLiteral("branch Station STN"), QStringLiteral("use main"),
                          QStringLiteral("assign rina@hrnames.test STN default"), QStringLiteral("sync")}),
             qPrintable(error));
    QVERIFY2(done(cashier, {QStringLiteral("signin rina@hrnames.test cashier12")}), qPrintable(error));
    const auto nothingHeld = [&](ShopTill& device) {
        const QJsonObject held = device.json(QStringLiteral("held"), &error).toObject();
        return held.value(QStringLiteral("rows")).toArray().isEmpty()
            && device.ask(QStringLiteral("header"), &error) == QLatin1String("OK header -");
    };
    for (int i = 0; i < 2; ++i)
        QVERIFY(quiet(cashier));
    QVERIFY2(nothingHeld(cashier), qPrintable(cashier.ask(QStringLiteral("held")) + QLatin1Char(' ') + cashier.ask(QStringLiteral("header"))));
    // Given the main branch as well, she still holds nothing aside.
    QVERIFY2(done(owner, {QStringLiteral("assign rina@hrnames.test MAIN default")}), qPrintable(error));
    QVERIFY(quiet(owner));
    QVERIFY2(done(cashier, {QStringLiteral("refresh")}), qPrintable(error));
    for (ShopTill* device : {&cashier, &cashier})
        QVERIFY(quiet(*device));
    QVERIFY2(nothingHeld(cashier), qPrintable(cashier.ask(QStringLiteral("held")) + QLatin1Char(' ') + cashier.ask(QStringLiteral("header"))));
    QCOMPARE(cashier.ask(QStringLiteral("rows SELECT e.name, b.code FROM hr_employee_branches a JOIN hr_employees e ON "
                                        "e.employee_id=a.employee_id JOIN branches b ON b.id=a.branch_id")),
             QStringLiteral("ROWS [\"Rina|MAIN\"]"));
}

ORVANE_TEST_MAIN(TestHrBranchNames)
#include "tst_hrbranchnames.moc"
