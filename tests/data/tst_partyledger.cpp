#include "duesfixture.h"
#include "support/testmain.h"

#include "data/parties/mfgpurchasedue.h"
#include "data/parties/partyledger.h"
#include "support/statementcounter.h"

#include <QRegularExpression>

using namespace DuesFixture;

namespace {

const QString kLedgerCustomer = QStringLiteral("CUS-L1");
const QString kLedgerSupplier = QStringLiteral("SUP-L1");

// Opening 200, an advance of 300 taken on a quotation and used by a sale of 1000, a sale of
// 150 with a return of 50, a repair of 500 with 100 paid and 50 off, a cancelled repair,
// 120 paid against the opening, and a sale of another branch.
bool customerFixture()
{
    const int b = branch();
    return addCustomer(kLedgerCustomer)
        && exec(QStringLiteral("INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, "
                               "opening_balance_date) VALUES (?,?,200,'2024-01-01')"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, quotation_date, advance_amount, "
                               "status, branch_id) VALUES ('Q-1',?,'2024-01-05',300,'Converted',?)"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO quotations (quotation_id, customer_id, quotation_date, advance_amount, "
                               "branch_id) VALUES ('Q-2',?,'2024-01-06',0.009,?)"),
                {kLedgerCustomer, b})
        && addSale({QStringLiteral("S-1"), kLedgerCustomer, QStringLiteral("2024-01-10 10:00:00"), 1000, 1000, 0, 300})
        && addSale({QStringLiteral("S-2"), kLedgerCustomer, QStringLiteral("2024-01-12 10:00:00"), 150})
        && addSale({QStringLiteral("S-9"), kLedgerCustomer, QStringLiteral("2024-01-13"), 77, 0, 0, 0, world().otherBranch})
        && exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_id, return_date, "
                               "total_amount, branch_id) VALUES ('SR-1','S-2',?,'2024-01-15',50,?)"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, job_date, estimated_cost, paid_amount, "
                               "due_discount, branch_id) VALUES ('J-1',?,'2024-01-20',500,100,50,?)"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, job_date, estimated_cost, status, "
                               "branch_id) VALUES ('J-2',?,'2024-01-21',900,'Cancelled',?)"),
                {kLedgerCustomer, b})
        && exec(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                               "opening_applied, payment_method, payment_date, reference, branch_id) "
                               "VALUES ('customer',?,120,0,120,'Cash','2024-01-25','DUE-1',?)"),
                {kLedgerCustomer, b});
}

// Opening 1000, a purchase of 5000 with 2000 paid and a return of 500, a material purchase
// now 3000 with 1000 paid after an adjusted return of 400 refunded 100, and an asset of
// 50000 with 20000 still due.
bool supplierFixture()
{
    const int b = branch();
    return addSupplier(kLedgerSupplier, QStringLiteral("Mill Co"))
        && exec(QStringLiteral("INSERT INTO supplier_branch_balances (supplier_id, branch_id, opening_balance, "
                               "opening_balance_date) VALUES (?,?,1000,'2024-01-01')"),
                {kLedgerSupplier, b})
        && addPurchase({QStringLiteral("P-1"), kLedgerSupplier, QStringLiteral("2024-01-05"), 5000, 2000})
        && exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, "
                               "return_date, total_amount, branch_id) VALUES ('PR-1','P-1',?,'2024-01-08',500,?)"),
                {kLedgerSupplier, b})
        && exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                               "paid_amount, due_amount, status, branch_id) "
                               "VALUES ('MP-1','  mill CO ','2024-01-10',3000,1000,2000,'Posted',?)"),
                {b})
        && exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, supplier, return_date, "
                               "total_amount, refund_amount, adjusted, branch_id) "
                               "VALUES ('MR-1','MP-1','Mill Co','2024-01-12',400,100,1,?)"),
                {b})
        && exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_date, purchase_price, "
                               "due_amount, supplier_id, note, branch_id) "
                               "VALUES ('FA-1','Oven','2024-01-15',50000,20000,?,' big ',?)"),
                {kLedgerSupplier, b});
}

QStringList column(const QList<QVariantMap>& rows, const char* key)
{
    QStringList out;
    for (const QVariantMap& row : rows)
        out << row.value(QLatin1String(key)).toString();
    return out;
}

// The balance of each row is what the rows up to it add up to.
void verifyRunningBalance(const QList<QVariantMap>& rows, bool owedIsCredit)
{
    double sum = 0.0;
    for (const QVariantMap& row : rows) {
        const double diff = row.value(QStringLiteral("debit")).toDouble() - row.value(QStringLiteral("credit")).toDouble();
        sum += owedIsCredit ? -diff : diff;
        QCOMPARE(row.value(QStringLiteral("balance")).toDouble(), sum);
    }
}

} // namespace

class TstPartyLedger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetDues());
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM sale_returns"), QStringLiteral("DELETE FROM supplier_branch_balances")}));
        QVERIFY(clearMaterialRows());
    }

    void customerLedgerRowsAndBalance()
    {
        QVERIFY(customerFixture());
        const QList<QVariantMap> rows = PartyLedger::customerLedger(QStringLiteral("  ") + kLedgerCustomer, QString());
        QCOMPARE(column(rows, "type"),
                 QStringList({"Opening Balance", "Quotation Advance", "Sale", "Sale", "Sale Return", "Repair",
                              "Opening Payment"}));
        QCOMPARE(rows.at(0).value("ref").toString(), QStringLiteral("Opening-%1").arg(branch()));
        QCOMPARE(rows.at(2).value("credit").toDouble(), 700.0);
        QCOMPARE(rows.at(2).value("applied_advance").toDouble(), 300.0);
        QCOMPARE(rows.at(2).value("description").toString(), QStringLiteral("Sale S-1"));
        QCOMPARE(rows.at(4).value("notes").toString(), QStringLiteral("Return amount 50.00 "));
        QCOMPARE(rows.at(4).value("related_ref").toString(), QStringLiteral("S-2"));
        QCOMPARE(rows.at(4).value("debit").toDouble() + rows.at(4).value("credit").toDouble(), 0.0);
        QCOMPARE(rows.at(5).value("credit").toDouble(), 150.0);
        verifyRunningBalance(rows, false);
        QCOMPARE(rows.last().value("balance").toDouble(), 580.0);

        // By name only: the documents, with no opening rows.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_name='Karim'")));
        const QList<QVariantMap> byName = PartyLedger::customerLedger(QString(), QStringLiteral("Karim"));
        QCOMPARE(column(byName, "type"), QStringList({"Sale", "Sale"}));
        QVERIFY(PartyLedger::customerLedger(QStringLiteral(" "), QStringLiteral(" ")).isEmpty());

        // The owner's All Branches view takes in the other branch's sale.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(column(PartyLedger::customerLedger(kLedgerCustomer, QString()), "ref").contains(QStringLiteral("S-9")));
    }

    // Reading the statement changes nothing: no advance is applied, nothing is queued.
    void customerLedgerOnlyReads()
    {
        QVERIFY(customerFixture());
        QVERIFY(addOrderAdvance(QStringLiteral("SO-1"), kLedgerCustomer, 40));
        QVERIFY(addSale({QStringLiteral("S-3"), kLedgerCustomer, QStringLiteral("2024-02-01"), 90}));
        const int outbox = outboxCount();
        QVERIFY(!PartyLedger::customerLedger(kLedgerCustomer, QString()).isEmpty());
        QCOMPARE(outboxCount(), outbox);
        QCOMPARE(saleAdvance(QStringLiteral("S-3")), 0.0);
    }

    void supplierLedgerRowsAndBalance()
    {
        QVERIFY(supplierFixture());
        const QList<QVariantMap> rows = PartyLedger::supplierLedger(kLedgerSupplier, QString());
        QCOMPARE(column(rows, "type"),
                 QStringList({"Opening Balance", "Purchase", "Purchase Return", "Raw Manufacture Purchase",
                              "Raw Manufacture Return", "Fixed Asset Purchase"}));
        QCOMPARE(rows.at(3).value("credit").toDouble(), 3400.0);
        QCOMPARE(rows.at(3).value("debit").toDouble(), 1100.0);
        QCOMPARE(rows.at(4).value("debit").toDouble(), 400.0);
        QCOMPARE(rows.at(4).value("credit").toDouble(), 100.0);
        QCOMPARE(rows.at(4).value("related_ref").toString(), QStringLiteral("MP-1"));
        QCOMPARE(rows.at(5).value("debit").toDouble(), 30000.0);
        QCOMPARE(rows.at(5).value("credit").toDouble(), 50000.0);
        QCOMPARE(rows.at(5).value("notes").toString(), QStringLiteral("Oven | big"));
        verifyRunningBalance(rows, true);
        QCOMPARE(rows.last().value("balance").toDouble(), 25500.0);

        // The purchase book alone, and by the name with no opening payment or asset rows.
        QCOMPARE(PartyLedger::supplierLedgerBase(kLedgerSupplier, QString()).last().value("balance").toDouble(), 3500.0);
        const QList<QVariantMap> byName = PartyLedger::supplierLedger(QString(), QStringLiteral("Mill Co"));
        QVERIFY(!column(byName, "type").contains(QStringLiteral("Fixed Asset Purchase")));
        QVERIFY(column(byName, "type").contains(QStringLiteral("Opening Balance")));
        QVERIFY(PartyLedger::supplierLedger(QString(), QString()).isEmpty());
    }

    // A purchase's row names the account its money left from: a payment from the bank
    // under the method "Cash" no longer reads as cash.
    void supplierLedgerNamesThePayingAccount_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("paid");
        QTest::addColumn<QString>("shown");
        QTest::newRow("paid from the bank under Cash") << "Cash" << true << "City Bank";
        QTest::newRow("no method") << "" << true << "City Bank";
        QTest::newRow("nothing paid") << "Cash" << false << "Cash";
    }
    void supplierLedgerNamesThePayingAccount()
    {
        QFETCH(QString, method);
        QFETCH(bool, paid);
        QFETCH(QString, shown);
        QVERIFY(addSupplier(kLedgerSupplier, QStringLiteral("Mill Co")));
        QVERIFY(addPurchase({QStringLiteral("P-7"), kLedgerSupplier, QStringLiteral("2024-03-01"), 900, paid ? 400 : 0}));
        QVERIFY(exec(QStringLiteral("UPDATE purchases SET payment_method=? WHERE purchase_id='P-7'"), {method}));
        const int bank = addAccount(QStringLiteral("City Bank"));
        QVERIFY(bank > 0);
        if (paid) {
            Posting out;
            out.account = bank;
            out.debit = 400;
            out.reference = QStringLiteral("P-7");
            out.type = QStringLiteral("Purchase");
            QVERIFY(addPosting(out) > 0);
        }
        // Another document's posting under the same reference text does not name it.
        Posting other;
        other.account = addAccount(QStringLiteral("Till"));
        other.credit = 50;
        other.reference = QStringLiteral("P-7");
        other.type = QStringLiteral("Sell");
        QVERIFY(addPosting(other) > 0);
        const QList<QVariantMap> rows = PartyLedger::supplierLedger(kLedgerSupplier, QString());
        QCOMPARE(column(rows, "type"), QStringList{QStringLiteral("Purchase")});
        QCOMPARE(rows.first().value("payment_method").toString(), shown);
    }

    // A statement read from a day on brings forward what the whole statement has before the
    // day, and continues with the same rows and balances; a day before every row brings
    // nothing forward, a day after every row keeps only the sum.
    void ledgerFromADayMatchesTheWholeStatement_data()
    {
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<QDate>("from");
        for (const bool supplier : {false, true}) {
            const char* side = supplier ? "supplier" : "customer";
            QTest::addRow("%s, mid-history", side) << supplier << QDate(2024, 1, 10);
            QTest::addRow("%s, before every row", side) << supplier << QDate(2023, 6, 1);
            QTest::addRow("%s, after every row", side) << supplier << QDate(2025, 1, 1);
        }
    }
    void ledgerFromADayMatchesTheWholeStatement()
    {
        QFETCH(bool, supplier);
        QFETCH(QDate, from);
        QVERIFY(supplier ? supplierFixture() : customerFixture());
        // A row stored day first is read as the pages read it.
        if (!supplier)
            QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET job_date='20/01/2024' WHERE job_id='J-1'")));
        const QList<QVariantMap> whole = supplier ? PartyLedger::supplierLedger(kLedgerSupplier, QString())
                                                  : PartyLedger::customerLedger(kLedgerCustomer, QString());
        const PartyLedger::Window window = supplier ? PartyLedger::supplierLedgerFrom(kLedgerSupplier, from)
                                                    : PartyLedger::customerLedgerFrom(kLedgerCustomer, from);
        QList<QVariantMap> after;
        double before = 0.0;
        bool anythingBefore = false;
        for (const QVariantMap& row : whole) {
            const QString head = row.value(QStringLiteral("date")).toString().left(10);
            QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
            if (!d.isValid())
                d = QDate::fromString(head, QStringLiteral("dd/MM/yyyy"));
            if (d.isValid() && d < from) {
                before = row.value(QStringLiteral("balance")).toDouble();
                anythingBefore = true;
            } else {
                after << row;
            }
        }
        QCOMPARE(window.anythingBefore, anythingBefore);
        QCOMPARE(window.broughtForward, before);
        QCOMPARE(column(window.rows, "ref"), column(after, "ref"));
        QCOMPARE(column(window.rows, "balance"), column(after, "balance"));
    }

    // Without material rows the statement still reads, without them.
    void supplierLedgerWithoutMaterialRows()
    {
        QVERIFY(supplierFixture());
        QVERIFY(clearMaterialRows());
        QCOMPARE(PartyLedger::supplierLedger(kLedgerSupplier, QString()).last().value("balance").toDouble(), 23500.0);
        QVERIFY(PartyLedger::mfgSupplierPurchases(kLedgerSupplier, QString()).isEmpty());
        QVERIFY(PartyLedger::supplierPaymentHistory(kLedgerSupplier).isEmpty());
    }

    // A supplier's statement reads its own purchases and returns through indexes, never the
    // whole purchase book; a customer's reads its own repairs and returns.
    void statementsReadThePartysOwnRows()
    {
        QVERIFY(supplierFixture());
        QVERIFY(customerFixture());
        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        QVERIFY(!PartyLedger::supplierLedgerBase(kLedgerSupplier, QStringLiteral("Mill Co")).isEmpty());
        QVERIFY(!PartyLedger::customerLedger(kLedgerCustomer, QString()).isEmpty());
        for (const char* table : {"FROM purchases p", "FROM sales s"}) {
            const QString plans = counter.plans(dm().database(), QLatin1String(table));
            QVERIFY2(!plans.isEmpty(), table);
            QVERIFY2(!plans.contains(QRegularExpression(QStringLiteral("SCAN (p|r|j|s|px|py)\\b")))
                         && !plans.contains(QStringLiteral("(branch_id=?)")),
                     qPrintable(plans));
        }
    }

    void paymentHistoriesListEachPaymentOnce()
    {
        QVERIFY(customerFixture());
        const int cash = addAccount(QStringLiteral("Cash"));
        Posting first;
        first.account = cash;
        first.credit = 500;
        first.reference = QStringLiteral("PAY-1");
        first.time = QStringLiteral("2024-01-10 10:00:00");
        const int firstId = addPosting(first);
        Posting twin = first;
        twin.time = QStringLiteral("2024-01-11 10:00:00");
        QVERIFY(addPosting(twin) > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, "
                                    "account_id, transaction_id) VALUES ('PAY-1','S-1',500,'Sell','Sale payment',?,?)"),
                     {cash, firstId}));
        // An older link without its posting's id is matched by its reference.
        QVERIFY(exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, "
                                    "account_id) VALUES ('PAY-1','S-2',20,'Sell','Sale payment',?)"),
                     {cash}));
        // One whose posting cannot be found is listed undated, first.
        QVERIFY(exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, "
                                    "account_id) VALUES ('PAY-X','S-2',5,'Sell','Sale payment',?)"),
                     {cash}));
        const QList<QVariantMap> rows = PartyLedger::customerPaymentHistory(kLedgerCustomer);
        QCOMPARE(column(rows, "invoice_ref"), QStringList({"S-2", "S-1", "S-2", "DUE-1"}));
        QCOMPARE(column(rows, "payment_date"),
                 QStringList({"", "2024-01-10 10:00:00", "2024-01-10 10:00:00", "2024-01-25"}));
        QCOMPARE(rows.at(0).value("reference").toString(), QStringLiteral("PAY-X"));
        QCOMPARE(rows.at(3).value("pay_type").toString(), QStringLiteral("Customer Due"));
        QCOMPARE(rows.at(3).value("opening_applied").toDouble(), 120.0);
        QVERIFY(PartyLedger::customerPaymentHistory(QStringLiteral("  ")).isEmpty());
    }

    // Material purchase payments are matched to their own branch's purchase of that number.
    void supplierHistoryMatchesMaterialPaymentsInTheirBranch()
    {
        QVERIFY(supplierFixture());
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                                    "status, branch_id) VALUES ('MP-1','Mill Co','2024-01-10',10,'Posted',?)"),
                     {world().otherBranch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchase_payments (purchase_no, payment_date, amount, method, "
                                    "account_id, pay_ref, branch_id) VALUES "
                                    "('MP-1','2024-01-10',1000,'Cash',3,'MPAY-1',?), "
                                    "('MP-1','2024-01-11',50,'Cash',0,'MPAY-2',?)"),
                     {branch(), branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, discount, "
                                    "opening_applied, payment_method, payment_date, reference, branch_id) "
                                    "VALUES ('supplier',?,70,0,0,'Cash','2024-01-09','SDUE-1',?)"),
                     {kLedgerSupplier, branch()}));
        // The other branch's purchase of the same number is in view and still not matched.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QList<QVariantMap> rows = PartyLedger::supplierPaymentHistory(kLedgerSupplier);
        QCOMPARE(column(rows, "pay_type"), QStringList({"Supplier Due", "MfgPurchase"}));
        QCOMPARE(rows.at(1).value("amount").toDouble(), 1000.0);
        QCOMPARE(rows.at(1).value("reference").toString(), QStringLiteral("MPAY-1"));
    }
    void materialDuePaymentPostsAndLowersTheDue()
    {
        QVERIFY(supplierFixture());
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchase_payments (purchase_no, amount, account_id, pay_ref) "
                                    "VALUES ('MP-1',600,0,'X1'), ('MP-1',400,0,'X2')")));
        QVERIFY(MfgPurchaseDue::isMfgPurchaseNo(QStringLiteral("MP-1")));
        QVERIFY(!MfgPurchaseDue::isMfgPurchaseNo(QStringLiteral("  ")));
        const int outbox = outboxCount();
        QVERIFY(exec(QStringLiteral("DELETE FROM mfg_sync_pending")));
        QString err;
        QVERIFY2(MfgPurchaseDue::payMfgPurchaseDue(QStringLiteral("MP-1"), 500, QStringLiteral("Cash"), cash, &err),
                 qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM mfg_purchases WHERE purchase_no='MP-1'")), 1500.0);
        QCOMPARE(num(QStringLiteral("SELECT paid_amount FROM mfg_purchases WHERE purchase_no='MP-1'")), 1500.0);
        QCOMPARE(num(QStringLiteral("SELECT branch_id FROM mfg_purchase_payments WHERE pay_ref='MP-1-PAY3'")),
                 double(branch()));
        QCOMPARE(num(QStringLiteral("SELECT debit FROM account_transactions WHERE reference='MP-1-PAY3'")), 500.0);
        // The purchase, payments and all, waits for the manufacturing sync pass.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM mfg_sync_pending WHERE record_type='mfg_purchases' "
                                    "AND natural_key='MP-1' AND branch_id=?"), {branch()}), 1.0);
        QVERIFY(outboxCount() > outbox);
        // The payment is in the supplier's history, with its account.
        QVERIFY(column(PartyLedger::supplierPaymentHistory(kLedgerSupplier), "reference").contains(QStringLiteral("MP-1-PAY3")));
    }

    void materialDuePaymentRefusals_data()
    {
        QTest::addColumn<QString>("purchase");
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("message");
        QTest::newRow("no amount") << "MP-1" << 0.0001 << true << "Enter a valid amount.";
        QTest::newRow("no account") << "MP-1" << 10.0 << false << "Select a payment account.";
        QTest::newRow("unknown") << "MP-404" << 10.0 << true << "Purchase not found.";
        QTest::newRow("above due") << "MP-1" << 2000.02 << true << "Amount exceeds the due of this purchase.";
        QTest::newRow("account short") << "MP-1" << 1500.0 << true << "";
    }

    // A refused payment changes nothing: no posting, no payment row, the same due.
    void materialDuePaymentRefusals()
    {
        QFETCH(QString, purchase);
        QFETCH(double, amount);
        QFETCH(bool, withAccount);
        QFETCH(QString, message);
        QVERIFY(supplierFixture());
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        const int postings = postingCount();
        QString err;
        QVERIFY(!MfgPurchaseDue::payMfgPurchaseDue(purchase, amount, QStringLiteral("Cash"), withAccount ? cash : 0, &err));
        if (!message.isEmpty())
            QCOMPARE(err, message);
        QVERIFY(!err.isEmpty());
        QCOMPARE(postingCount(), postings);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_payments")), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM mfg_purchases WHERE purchase_no='MP-1'")), 2000.0);
    }
    // A supplier due collection that reaches a material purchase books that payment in the
    // purchase's branch and sends both rows to the other devices.
    void materialFiguresWithoutMaterialRows()
    {
        QCOMPARE(PartyLedger::mfgPurchaseTotal(QStringLiteral("2024-01-01"), QStringLiteral("2024-12-31")), 0.0);
        QCOMPARE(PartyLedger::mfgUnlinkedSupplierDue(), 0.0);
        QCOMPARE(PartyLedger::mfgPurchaseDueTotal(), 0.0);
        QCOMPARE(PartyLedger::mfgPurchaseReturnTotal(), 0.0);
        QCOMPARE(PartyLedger::mfgRawStockValue(), 0.0);
        QVERIFY(PartyLedger::mfgDuePurchases(5).isEmpty());
    }

    // Posted purchases only, in the visible branches; adjusted returns added back to the
    // period's value; dues whose supplier text names no supplier; stock never below 0.
    void materialFigures()
    {
        QVERIFY(supplierFixture());
        const int b = branch();
        const int other = world().otherBranch;
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, purchase_date, net_total, "
                                    "paid_amount, due_amount, status, branch_id) VALUES "
                                    "('MP-2','','2024-01-20',500,0,500,'Posted',?),"
                                    "('MP-3','Stranger','2024-02-05',800,799.991,0.009,'Posted',?),"
                                    "('MP-4','Stranger','2024-01-21',999,0,999,'Draft',?),"
                                    "('MP-5','Stranger','2024-01-22',700,0,700,'Posted',?)"),
                     {b, b, b, other}));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_purchase_returns (return_no, purchase_no, total_amount, "
                                    "refund_amount, adjusted, branch_id) VALUES ('MR-2','MP-2',50,0,0,?)"),
                     {b}));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_raw_materials (code, name, average_cost) VALUES "
                                    "('RM-1','Cotton',10),('RM-2','Dye',4),('RM-3','Thread',7),('RM-4','Button',2)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO mfg_stock_ledger (material_code, qty_in, qty_out, branch_id) VALUES "
                                    "('RM-1',5,0,?),('RM-1',0,2,?),('RM-2',1,3,?),('RM-4',100,0,?)"),
                     {b, b, b, other}));

        QCOMPARE(PartyLedger::mfgPurchaseTotal(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31")), 3900.0);
        QCOMPARE(PartyLedger::mfgPurchaseTotal(QStringLiteral("2024-02-05"), QStringLiteral("2024-02-05")), 800.0);
        // The same value day by day; the returns of a period are those dated in it.
        bool ok = false;
        const QMap<QString, double> days =
            PartyLedger::mfgPurchaseDays(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"), &ok);
        QVERIFY(ok);
        QCOMPARE(days, (QMap<QString, double>{{QStringLiteral("2024-01-10"), 3400.0}, {QStringLiteral("2024-01-20"), 500.0}}));
        QCOMPARE(PartyLedger::mfgPurchaseReturnTotal(QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31")), 400.0);
        QCOMPARE(PartyLedger::mfgPurchaseReturnTotal(QStringLiteral("2024-01-13"), QStringLiteral("2024-12-31")), 0.0);
        QCOMPARE(PartyLedger::mfgUnlinkedSupplierDue(), 500.009);
        QCOMPARE(PartyLedger::mfgPurchaseDueTotal(), 2500.009);
        QCOMPARE(PartyLedger::mfgPurchaseReturnTotal(), 450.0);
        QCOMPARE(PartyLedger::mfgRawStockValue(), 30.0);
        const QList<QVariantMap> due = PartyLedger::mfgDuePurchases(10);
        QCOMPARE(column(due, "purchase_no"), (QStringList{"MP-1", "MP-2"}));
        QCOMPARE(due.first().value(QStringLiteral("due")).toDouble(), 2000.0);
        QCOMPARE(due.last().value(QStringLiteral("supplier")).toString(), QString());
        QCOMPARE(PartyLedger::mfgDuePurchases(1).size(), 1);

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(PartyLedger::mfgPurchaseDueTotal(), 3200.009);
        QCOMPARE(PartyLedger::mfgRawStockValue(), 230.0);
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }

    void supplierDueCollectionQueuesItsMaterialPayment()
    {
        QVERIFY(supplierFixture());
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM supplier_branch_balances"),
                                  QStringLiteral("DELETE FROM purchase_returns"), QStringLiteral("DELETE FROM purchases"),
                                  QStringLiteral("DELETE FROM assets"), QStringLiteral("DELETE FROM mfg_sync_pending")}));
        QString err;
        QVERIFY2(dm().collectSupplierDue(kLedgerSupplier, 300, QStringLiteral("Cash"), &err, 0,
                                         QStringLiteral("2024-03-01")),
                 qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM mfg_purchases WHERE purchase_no='MP-1'")), 1700.0);
        QCOMPARE(num(QStringLiteral("SELECT branch_id FROM mfg_purchase_payments WHERE purchase_no='MP-1'")),
                 double(branch()));
        // The purchase, payments and all, waits for the manufacturing sync pass.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM mfg_sync_pending WHERE record_type='mfg_purchases' "
                                    "AND natural_key='MP-1' AND branch_id=?"), {branch()}), 1.0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstPartyLedger)
#include "tst_partyledger.moc"
