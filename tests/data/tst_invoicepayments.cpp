/*
 * Checks how a posting in the accounts is matched to the document it pays, in both directions:
 * from a posting to its document with invoiceForTransaction, and from a document to its postings
 * with getInvoicePayments. The trace test is driven by a table whose rows hold the stored
 * documents, one posting's type and reference, its links and the expected answer; a single body
 * inserts them and compares. The other two tests build their own postings to cover branches,
 * order, signs and rejected arguments. The helpers at the top insert bare documents and build the
 * expected maps.
 */
#include "accountsfixture.h"
#include "support/testmain.h"

using namespace AccountsFixture;

namespace {

// Inserts the smallest row the tests need for a document with this key. A table name that is not
// handled gives false, so a mistyped data row fails at the caller's QVERIFY instead of running
// without its document.
bool addDocument(const QString& table, const QString& key)
{
    if (table == QLatin1String("sales"))
        return exec(QStringLiteral("INSERT INTO sales (sale_id) VALUES (?)"), {key});
    if (table == QLatin1String("purchases"))
        return exec(QStringLiteral("INSERT INTO purchases (purchase_id) VALUES (?)"), {key});
    // A job sheet refers to a customer, so C-1 goes in first; OR IGNORE lets a second job sheet
    // share it.
    if (table == QLatin1String("jobsheets"))
        return exec(QStringLiteral("INSERT OR IGNORE INTO customers (customer_id, name, phone) VALUES ('C-1', 'Karim', '017')"))
            && exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id) VALUES (?, 'C-1')"), {key});
    if (table == QLatin1String("assets"))
        return exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name) VALUES (?, 'Fridge')"), {key});
    if (table == QLatin1String("customers"))
        return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?, 'Karim', '017')"), {key});
    if (table == QLatin1String("suppliers"))
        return exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES (?, 'Acme')"), {key});
    return false;
}

// Builds the whole map that invoiceForTransaction should return. An empty kind gives an empty map,
// which is how the data rows say that a posting belongs to no document.
QVariantMap owner(const QString& kind, const QString& id)
{
    if (kind.isEmpty())
        return {};
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("invoice_id"), id}};
}

} // namespace

class TstInvoicePayments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Qt Test calls this before each data row as well as each test function, which is why the rows
    // can insert S-1 again and again.
    void init() { QVERIFY(reset()); }

    void trace_data()
    {
        QTest::addColumn<QStringList>("documents"); // "table:key"
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QStringList>("links"); // invoice refs of links with pay_ref = reference
        QTest::addColumn<QString>("kind");     // empty: traced to nothing
        QTest::addColumn<QString>("invoiceId");

        // PAY-9 resembles no document key, so only the link can lead to S-1.
        QTest::newRow("sale by its link") << QStringList{"sales:S-1"} << "Sell" << "PAY-9" << QStringList{"S-1"}
                                          << "sale" << "S-1";
        QTest::newRow("due collection traces to the sale") << QStringList{"sales:S-1"} << "Sell" << "S-1-DUE"
                                                           << QStringList{} << "sale" << "S-1";
        // What follows the key and its hyphen is free text: S-1-DUE-314 still begins with "S-1-".
        QTest::newRow("dated due collection") << QStringList{"sales:S-1"} << "Sell" << "S-1-DUE-314" << QStringList{}
                                              << "sale" << "S-1";
        // Both "S-1-" and "S-1-A-" begin S-1-A-DUE; the longer key has to win, or the payment
        // would land on the wrong sale.
        QTest::newRow("longest prefix wins") << QStringList{"sales:S-1", "sales:S-1-A"} << "Sell" << "S-1-A-DUE"
                                             << QStringList{} << "sale" << "S-1-A";
        QTest::newRow("a key is not a prefix without the hyphen") << QStringList{"sales:S-1"} << "Sell" << "S-10"
                                                                  << QStringList{} << "" << "";
        // Link and reference both name a stored sale here, so the type alone must rule it out. The
        // next row shows that the case of the type does not matter.
        QTest::newRow("sale return excluded") << QStringList{"sales:S-1"} << "Sale Return Refund" << "S-1"
                                              << QStringList{"S-1"} << "" << "";
        QTest::newRow("purchase return in lower case") << QStringList{"purchases:P-1"} << "purchase return" << "P-1"
                                                       << QStringList{"P-1"} << "" << "";
        QTest::newRow("purchase") << QStringList{"purchases:P-1"} << "Purchase" << "P-1-DUE" << QStringList{"P-1"}
                                  << "purchase" << "P-1";
        // Same job, reference and link as the next row; only the type differs, and with Sell the
        // job is not found.
        QTest::newRow("job needs its type") << QStringList{"jobsheets:J-1"} << "Sell" << "J-1" << QStringList{"J-1"}
                                            << "" << "";
        QTest::newRow("job collection") << QStringList{"jobsheets:J-1"} << "Job Collection" << "J-1"
                                        << QStringList{"J-1"} << "job" << "J-1";
        QTest::newRow("asset payment") << QStringList{"assets:AST-7"} << "Fixed Asset Payment"
                                       << "AST-7-PAY-20240501101010" << QStringList{"AST-7"} << "asset" << "AST-7";
        QTest::newRow("customer due") << QStringList{"customers:C-17"} << "Sell" << "C-17-DUE"
                                      << QStringList{"C-17"} << "customer_due" << "C-17";
        // The same key is stored as a customer and as a supplier, and a Sell posting must go to
        // the customer.
        QTest::newRow("customer before supplier") << QStringList{"customers:X-1", "suppliers:X-1"} << "Sell"
                                                  << "X-1-DUE" << QStringList{"X-1"} << "customer_due" << "X-1";
        QTest::newRow("supplier due") << QStringList{"suppliers:SUP-2"} << "Purchase" << "SUP-2-DUE"
                                      << QStringList{"SUP-2"} << "supplier_due" << "SUP-2";
        // The reference is exactly the key of a stored sale, yet the link decides. The spaces
        // around P-1 must not stop the match.
        QTest::newRow("a linked document beats the reference") << QStringList{"sales:S-1", "purchases:P-1"} << "Sell"
                                                               << "S-1" << QStringList{" P-1 "} << "purchase" << "P-1";
        // A link and a reference are not enough: the document they name has to be stored.
        QTest::newRow("nothing") << QStringList{} << "Sell" << "S-1" << QStringList{"S-1"} << "" << "";
    }

    void trace()
    {
        QFETCH(QStringList, documents);
        QFETCH(QString, type);
        QFETCH(QString, reference);
        QFETCH(QStringList, links);
        QFETCH(QString, kind);
        QFETCH(QString, invoiceId);
        // Splits at the first colon only, so "sales:S-1-A" gives the table sales and the key
        // S-1-A.
        for (const QString& d : std::as_const(documents))
            QVERIFY(addDocument(d.section(QLatin1Char(':'), 0, 0), d.section(QLatin1Char(':'), 1)));
        for (const QString& l : std::as_const(links))
            QVERIFY(addLink(reference, l));
        const int cash = addAccount(QStringLiteral("Cash"));
        const int id = addPosting({.account = cash, .credit = 10.0, .reference = reference, .type = type});
        QCOMPARE(dm().invoiceForTransaction(id), owner(kind, invoiceId));
    }

    void traceNeedsAVisibleBranch()
    {
        QVERIFY(addDocument(QStringLiteral("sales"), QStringLiteral("S-1")));
        const int cash = addAccount(QStringLiteral("Cash"));
        const int own = addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-1")});
        // Same reference as the posting above, so the branch is the only reason for a different
        // answer.
        const int foreign = addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-1"),
                                        .branch = world().otherBranch});
        const int unowned = addPosting({.account = cash, .credit = 10.0, .reference = QStringLiteral("S-1")});
        // Branch 0 stands for a posting that no branch owns; it must not be traced from an
        // ordinary branch view.
        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET branch_id=0 WHERE id=?"), {unowned}));
        const QVariantMap sale = owner(QStringLiteral("sale"), QStringLiteral("S-1"));

        QCOMPARE(dm().invoiceForTransaction(0), QVariantMap());
        QCOMPARE(dm().invoiceForTransaction(own), sale);
        QCOMPARE(dm().invoiceForTransaction(foreign), QVariantMap());
        QCOMPARE(dm().invoiceForTransaction(unowned), QVariantMap());

        // With all branches in view the same foreign posting is traced, which shows that the view
        // hid it and not its data.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(dm().invoiceForTransaction(foreign), sale);
    }

    void paymentsOfADocument()
    {
        QVERIFY(addDocument(QStringLiteral("sales"), QStringLiteral("S-1")));
        QVERIFY(addDocument(QStringLiteral("sales"), QStringLiteral("S-10")));
        QVERIFY(addDocument(QStringLiteral("purchases"), QStringLiteral("P-1")));
        const int cash = addAccount(QStringLiteral("Cash"));
        const int paid = addPosting({.account = cash, .credit = 100.0, .reference = QStringLiteral("S-1"),
                                     .time = QStringLiteral("2024-05-02 09:00:00")});
        // Entered after the 100.0 payment but dated a day earlier, so the list can only come out
        // right if it is sorted by time.
        const int due = addPosting({.account = cash, .credit = 40.0, .reference = QStringLiteral("S-1-DUE-7"),
                                    .time = QStringLiteral("2024-05-01 09:00:00")});
        const int refund = addPosting({.account = cash, .debit = 15.0, .reference = QStringLiteral("S-1"),
                                       .type = QStringLiteral("Sell Adjustment"),
                                       .time = QStringLiteral("2024-05-03 09:00:00")});
        addPosting({.account = cash, .debit = 5.0, .reference = QStringLiteral("S-1"),
                    .type = QStringLiteral("Sale Return Refund")});
        addPosting({.account = cash, .credit = 8.0, .reference = QStringLiteral("S-10")});
        // Together with the return refund and the S-10 posting above, this must stay out of the
        // list for S-1.
        addPosting({.account = cash, .credit = 3.0, .reference = QStringLiteral("S-1"), .branch = world().otherBranch});
        // Two links of one payment give one row.
        QVERIFY(addLink(QStringLiteral("S-1"), QStringLiteral("S-1")));
        QVERIFY(addLink(QStringLiteral("S-1"), QStringLiteral("S-1")));
        // A link that gives a payment to another document takes it away from this one.
        const int moved = addPosting({.account = cash, .credit = 6.0, .reference = QStringLiteral("S-1-X")});
        QVERIFY(addLink(QStringLiteral("S-1-X"), QStringLiteral("P-1")));

        const QList<QVariantMap> rows = dm().getInvoicePayments(QStringLiteral("sale"), QStringLiteral("S-1"));
        QList<int> ids;
        QList<double> amounts;
        for (const QVariantMap& r : rows) {
            ids << r.value(QStringLiteral("id")).toInt();
            amounts << r.value(QStringLiteral("amount")).toDouble();
        }
        // Oldest first: 1, 2 and 3 May. A wrong or empty list ends the test here, before
        // rows.first() is reached.
        QCOMPARE(ids, (QList<int>{due, paid, refund}));
        // For a sale the amount is credit less debit, so the 15.0 debit shows as -15.0. For the
        // purchase below the sign turns round: a 6.0 credit shows as -6.0.
        QCOMPARE(amounts, (QList<double>{40.0, 100.0, -15.0}));
        QCOMPARE(rows.first().value(QStringLiteral("account_name")).toString(), QStringLiteral("Cash"));
        QCOMPARE(rows.first().value(QStringLiteral("method")).toString(), QStringLiteral("Cash"));
        QCOMPARE(rows.first().value(QStringLiteral("note")).toString(), QString());
        QCOMPARE(rows.first().value(QStringLiteral("date")).toString(), QStringLiteral("2024-05-01 09:00:00"));

        const QList<QVariantMap> purchase = dm().getInvoicePayments(QStringLiteral("purchase"), QStringLiteral("P-1"));
        QCOMPARE(purchase.size(), 1);
        QCOMPARE(purchase.first().value(QStringLiteral("id")).toInt(), moved);
        QCOMPARE(purchase.first().value(QStringLiteral("amount")).toDouble(), -6.0); // money back from the supplier

        // S-1 exists as a sale, but a due kind lists no payments. The next three checks show that
        // a blank id gives nothing, that the id is not trimmed and that the kind is
        // case-sensitive, unlike the link text and posting type in the trace rows.
        QVERIFY(dm().getInvoicePayments(QStringLiteral("customer_due"), QStringLiteral("S-1")).isEmpty());
        QVERIFY(dm().getInvoicePayments(QStringLiteral("sale"), QStringLiteral("  ")).isEmpty());
        QVERIFY(dm().getInvoicePayments(QStringLiteral("sale"), QStringLiteral(" S-1")).isEmpty());
        QVERIFY(dm().getInvoicePayments(QStringLiteral("Sale"), QStringLiteral("S-1")).isEmpty());
    }
};

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; its name
// must follow the name of this source file.
ORVANE_TEST_GUILESS_MAIN(TstInvoicePayments)
#include "tst_invoicepayments.moc"
