/*
 * Checks reading a party's sales and purchase returns, and paying a purchase's due, against a
 * database filled with known rows. Each test inserts its own documents after init has reset the
 * dues, calls PartyDocuments, and then compares what comes back or what the tables now hold. The
 * expected figures follow from the inserted amounts, so a change to a row needs the figures below
 * it worked out again.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "data/parties/partydocuments.h"

using namespace DuesFixture;

class TstPartyDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        signInOwner();
        QVERIFY(resetDues());
    }

    // Only the party's own documents of the branch, latest first.
    void customerSalesOfTheBranch()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2024-01-01 10:00:00"), 10.0}));
        QVERIFY(addSale({QStringLiteral("S-2"), QStringLiteral("C-1"), QStringLiteral("2024-03-01 10:00:00"), 20.0}));
        QVERIFY(addSale({QStringLiteral("S-3"), QStringLiteral("C-2"), QStringLiteral("2024-02-01 10:00:00"), 30.0}));
        // Two of these rows are there to be left out: S-3 belongs to another customer and S-4,
        // though the latest of C-1, to another branch. March then comes before January.
        QVERIFY(addSale({QStringLiteral("S-4"), QStringLiteral("C-1"), QStringLiteral("2024-04-01 10:00:00"), 40.0, 0.0,
                         0.0, 0.0, world().otherBranch}));
        const QList<QVariantMap> sales = PartyDocuments::customerSales(QStringLiteral("C-1"));
        QCOMPARE(sales.size(), 2);
        QCOMPARE(sales.at(0).value(QStringLiteral("sale_id")).toString(), QStringLiteral("S-2"));
        QCOMPARE(sales.at(1).value(QStringLiteral("sale_id")).toString(), QStringLiteral("S-1"));
        QVERIFY(PartyDocuments::customerSales(QString()).isEmpty());
    }

    // Returns are summed per purchase number as the returns name it, blanks trimmed.
    void supplierReturnsByDocument()
    {
        // For P-1 the blanks around PU-1 must not make a second key: 100 + 50 = 150 under one
        // number. PR-3 names no purchase and PR-4 is another supplier's, so neither adds an entry.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                                    "total_amount, branch_id) VALUES ('PR-1', ' PU-1 ', 'P-1', 100, ?), "
                                    "('PR-2', 'PU-1', 'P-1', 50, ?), ('PR-3', '', 'P-1', 70, ?), "
                                    "('PR-4', 'PU-1', 'P-2', 90, ?)"),
                     {branch(), branch(), branch(), branch()}));
        const QHash<QString, double> sums = PartyDocuments::supplierReturnsByDocument(QStringLiteral("P-1"));
        QCOMPARE(sums.size(), 1);
        QCOMPARE(sums.value(QStringLiteral("PU-1")), 150.0);
    }

    // A payment the account cannot cover leaves the purchase's due as it was.
    void purchasePaymentIsOneWrite()
    {
        QVERIFY(addPurchase({QStringLiteral("PU-1"), QStringLiteral("P-1"), QStringLiteral("2024-01-01 10:00:00"), 500.0}));
        // The account holds 100 and the payment is 300, so the call must fail with a message and
        // leave paid at 0.
        const int poor = fundedAccount(QStringLiteral("Poor"), 100);
        QString err;
        QVERIFY(!PartyDocuments::payPurchaseDue(QStringLiteral("PU-1"), 300, QStringLiteral("Cash"), 0, poor,
                                                QStringLiteral("2024-06-01"), QStringLiteral("Purchase payment"), &err));
        QVERIFY(!err.isEmpty());
        QCOMPARE(num(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='PU-1'")), 0.0);

        const int rich = fundedAccount(QStringLiteral("Rich"), 1000);
        QVERIFY2(PartyDocuments::payPurchaseDue(QStringLiteral("PU-1"), 300, QStringLiteral("Cash"), 20, rich,
                                                QStringLiteral("2024-06-01"), QStringLiteral("Purchase payment"), &err),
                 qPrintable(err));
        // The discount of 20 is kept in its own column: paid rises by the 300 handed over, and the
        // account is debited 300, not 320.
        QCOMPARE(num(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='PU-1'")), 300.0);
        QCOMPARE(num(QStringLiteral("SELECT due_discount FROM purchases WHERE purchase_id='PU-1'")), 20.0);
        const int tx = postingByReference(QStringLiteral("PU-1-DUE"));
        QCOMPARE(num(QStringLiteral("SELECT debit FROM account_transactions WHERE id=?"), {tx}), 300.0);
        QCOMPARE(scalar(QStringLiteral("SELECT invoice_ref FROM payment_links WHERE pay_ref LIKE 'PU-1-DUE%'")).toString(),
                 QStringLiteral("PU-1"));
    }
};

ORVANE_TEST_MAIN(TstPartyDocuments)
#include "tst_partydocuments.moc"
