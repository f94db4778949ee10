// The branch a cashier's device opens in, set up as the window does it: the owner makes the
// cashier from the employee form while the header shows the main branch, then gives her the
// second branch as default in the branch manager. Her fresh device opens in that branch,
// and stays there after a restart and after the owner takes her off the main branch's users.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

class TestCashierBranch : public QObject
{
    Q_OBJECT

private slots:
    void cashierOpensInHerDefaultBranch();
};

namespace {

using BranchTill = ShopTill;

} // namespace

void TestCashierBranch::cashierOpensInHerDefaultBranch()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    BranchTill a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    BranchTill b(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
    QString error;
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));

    QVERIFY(!a.ask(QStringLiteral("setup owner@branch.test password1 Rahman_Telecom 01711000000 Mirpur_Road")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("stock")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("branch Station STN")).isEmpty());
    // The header still shows the main branch when the owner fills the employee form.
    QVERIFY(!a.ask(QStringLiteral("use main")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("hire rina@branch.test cashier12 cashier")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("assign rina@branch.test STN default")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());

    const QString signedIn = b.ask(QStringLiteral("signin rina@branch.test cashier12"));
    QVERIFY(!signedIn.isEmpty());
    QCOMPARE(signedIn.section(QLatin1Char(' '), 2, 2), QStringLiteral("STN"));
    const QString roleId = signedIn.section(QLatin1Char(' '), 3, 3);
    QVERIFY2(roleId.endsWith(QLatin1String("_cashier")), qPrintable(signedIn));
    // Her role is bound to the branch she works in, never the one the form was opened in.
    QCOMPARE(b.ask(QStringLiteral("access")), QStringLiteral("OK access STN STN ") + roleId + QStringLiteral(" 1"));

    // A restart opens where she was sent.
    b.stop();
    QVERIFY2(b.start(&error), qPrintable(error));
    QCOMPARE(b.ask(QStringLiteral("restore")).section(QLatin1Char(' '), 2, 2), QStringLiteral("STN"));

    // Taken off the main branch's users, she still works in her own.
    QVERIFY(!a.ask(QStringLiteral("unassign rina@branch.test MAIN")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QCOMPARE(b.ask(QStringLiteral("access")), QStringLiteral("OK access STN STN ") + roleId + QStringLiteral(" 1"));
    b.stop();
    QVERIFY2(b.start(&error), qPrintable(error));
    QCOMPARE(b.ask(QStringLiteral("restore")).section(QLatin1Char(' '), 2, 2), QStringLiteral("STN"));
}

ORVANE_TEST_GUILESS_MAIN(TestCashierBranch)
#include "tst_cashierbranch.moc"
