/*
 * Checks how ledger rows, payments, returns and due payments become sorted statement lines, how
 * lines become an HTML page, and how that page reaches a PDF through the print dialog. Several
 * tests feed hand-built rows to buildCustomerLines or buildSupplierLines and compare the result as
 * compact strings, while others hand Line lists straight to buildHtml and search the markup.
 * initTestCase runs first and sets up the environment, database and signed-in branch that later
 * tests share. Qt Test calls the private slots in declaration order, so branch settings stored by
 * one test are still in the database for the tests after it.
 */
#include "pages/printing/ledgerstatementdialog.h"
#include "printing/barcode39.h"
#include "printing/ledgerstatementprint.h"
#include "support/testmain.h"

#include "../branch/branchfixture.h"
#include "data/databasemanager.h"
#include "support/pdfprobe.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QImage>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace LedgerPrint;

namespace {

// Builds one ledger, payment, return or due row from key and value pairs. Callers leave out
// columns a case does not need; reading such a key from the map gives an invalid QVariant, which
// converts to 0 or an empty string. If a key is given twice, the later value wins.
QVariantMap row(std::initializer_list<std::pair<const char*, QVariant>> values)
{
    QVariantMap m;
    for (const auto& [k, v] : values)
        m.insert(QLatin1String(k), v);
    return m;
}

// One statement line as "particular|vch|debit|credit|date" for compact comparisons.
QString text(const Line& l)
{
    // The arg overload taking several strings replaces all markers in one pass, so a percent sign
    // inside a particular is not taken for another marker. An undated line ends in "-", as in
    // "Repair|J-1|60.00|10.00|-". The fields type, seq and sub are not part of the text, so tests
    // that care about them compare them separately.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(l.particular, l.vch, num(l.debit), num(l.credit),
             l.dateValid ? l.date.toString(Qt::ISODate) : QStringLiteral("-"));
}

// Keeps the order of the list, so comparing the result checks the sorting of the lines as well as
// their content.
QStringList texts(const QList<Line>& lines)
{
    QStringList out;
    for (const Line& l : lines)
        out << text(l);
    return out;
}

// The Debit and Credit cells of the opening or closing row.
std::pair<QString, QString> balanceRow(const QString& html, const QString& caption)
{
    // The caption is escaped so that it matches literally, and the lazy groups stop at the first
    // closing tag, which keeps each capture within one cell. The captures keep their inner markup,
    // such as "<b>500.00</b>" or "&nbsp;".
    const QRegularExpression re(QRegularExpression::escape(caption)
                                + QStringLiteral("</b></td><td align='right' nowrap>(.*?)</td>"
                                                 "<td align='right' nowrap>(.*?)</td>"));
    const auto m = re.match(html);
    // Without a match both captures are empty strings, which is how the data rows without an
    // opening balance expect a missing row to read.
    return {m.captured(1), m.captured(2)};
}

// A zero balance is printed as a bold 0.00 on its own side, while the side that holds no balance
// gets a non-breaking space. Keeping the two apart lets the tests tell a settled account from an
// unused cell.
const QString kBold0 = QStringLiteral("<b>0.00</b>");
const QString kBlank = QStringLiteral("&nbsp;");

} // namespace

// Q_OBJECT and the private slots section are what let Qt Test find the test functions. A failing
// QVERIFY or QCOMPARE returns from the current function, so later checks in the same slot are then
// skipped.
class TstLedgerStatementPrint : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The environment has to exist before the database is opened. If a check in initTestCase
        // fails, Qt Test does not run the test functions, so they can rely on an open database and
        // a current branch.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        BranchFixture::signIn(QStringLiteral("u1"), QStringLiteral("owner"), 0, QStringLiteral("default"));
        QVERIFY(DatabaseManager::instance().currentBranchId() > 0);
    }

    void salePaymentsAddUpToThePaidAmount()
    {
        const QList<QVariantMap> ledger{row({{"type", "Sale"}, {"ref", "S-1"}, {"date", "2024-03-05 10:00:00"},
                                             {"debit", 1000}, {"credit", 1000}, {"payment_method", "Card"}})};
        // The sale was paid 1000 in total, of which 600 and 300 are itemised here; the remaining
        // 100 becomes a line with the sale's own method, Card. A method of "—" adds nothing to the
        // label, a blank reference falls back to the sale's ref, and the payment for OTHER is
        // ignored because no sale in the ledger has that ref.
        const QList<QVariantMap> payments{
            row({{"invoice_ref", "S-1"}, {"amount", 600}, {"payment_date", "2024-03-05"}, {"payment_method", "Cash"},
                 {"reference", "R-1"}}),
            row({{"invoice_ref", "S-1"}, {"amount", 300}, {"payment_date", "2024-03-05"}, {"payment_method", "—"},
                 {"reference", "  "}}),
            row({{"invoice_ref", "OTHER"}, {"amount", 50}})};
        QCOMPARE(texts(buildCustomerLines(ledger, payments, {}, {})),
                 (QStringList{QStringLiteral("Sales|S-1|1,000.00|0.00|2024-03-05"),
                              QStringLiteral("Payment From Customer - Cash|R-1|0.00|600.00|2024-03-05"),
                              QStringLiteral("Payment From Customer|S-1|0.00|300.00|2024-03-05"),
                              QStringLiteral("Payment From Customer - Card|S-1|0.00|100.00|2024-03-05")}));
    }

    void paymentsBeyondThePaidAmountAreCut()
    {
        const QList<QVariantMap> ledger{
            row({{"type", "Sale"}, {"ref", "S-1"}, {"date", "2024-03-05"}, {"debit", 1000}, {"credit", 1000}})};
        const QList<QVariantMap> payments{row({{"invoice_ref", "S-1"}, {"amount", 0.004}}),
                                          row({{"invoice_ref", "S-1"}, {"amount", 700}}),
                                          row({{"invoice_ref", "S-1"}, {"amount", 700}}),
                                          row({{"invoice_ref", "S-1"}, {"amount", 50}})};
        // The paid total of 1000 is the ceiling. The 0.004 is too small to give a line, the first
        // 700 fits, the second is cut to the 300 still open, and the last 50 finds nothing left,
        // so the sale plus two payments make three lines.
        const QList<Line> lines = buildCustomerLines(ledger, payments, {}, {});
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1).credit, 700.0);
        QCOMPARE(lines.at(2).credit, 300.0);
        QCOMPARE(lines.at(2).sub, 2);

        QList<Line> none;
        // The same lower limit holds when addPaymentLines is called directly: an amount that would
        // round to 0.00 leaves the list untouched.
        addPaymentLines(none, Customer, {}, QStringLiteral("S-1"), QDate(2024, 1, 1), true, 0.004, QString(), 1);
        QVERIFY(none.isEmpty());
    }

    // The ledger lists S-2 before the older S-1, and the dues list id 7 before id 3, so the result
    // can come out right only if sales are sorted by date, with undated ones last, and dues by id,
    // whatever their payment dates.
    void duePaymentsFillSalesInIdOrder()
    {
        // Two open sales; due payment 7 was paid first but 3 is spread first.
        const QList<QVariantMap> ledger{
            row({{"type", "Sale"}, {"ref", "S-2"}, {"date", "2024-02-01"}, {"debit", 200}, {"credit", 200}}),
            row({{"type", "Sale"}, {"ref", "S-1"}, {"date", "2024-01-01"}, {"debit", 300}, {"credit", 300}}),
            row({{"type", "Sale"}, {"ref", "S-U"}, {"date", "bad"}, {"debit", 100}, {"credit", 100}})};
        const QList<QVariantMap> dues{
            row({{"id", 7}, {"amount", 250}, {"payment_date", "2024-01-10"}, {"payment_method", "Bank"}}),
            row({{"id", 3}, {"amount", 500}, {"discount", 20}, {"opening_applied", 120},
                 {"payment_date", "2024-03-10"}, {"payment_method", "Cash"}})};
        // The links are filled in place: the key is the sale's ref, and the value is the list of
        // payment shares given to that sale, in the order they were allocated.
        Links links;
        allocateCustomerDuePayments(ledger, links, dues);
        // Due 3 brings 500 + 20 - 120 = 400: S-1 (the older) 300, then S-2 100; due 7 then S-2 100
        // and the undated S-U 100; its last 50 is shown nowhere.
        const auto refs = [&](const QString& doc) {
            QStringList out;
            for (const QVariantMap& p : links.value(doc))
                out << p.value(QStringLiteral("reference")).toString() + QLatin1Char('=')
                        + QString::number(p.value(QStringLiteral("amount")).toDouble());
            return out;
        };
        QCOMPARE(refs(QStringLiteral("S-1")), QStringList{QStringLiteral("DUE-3=300")});
        QCOMPARE(refs(QStringLiteral("S-2")), (QStringList{QStringLiteral("DUE-3=100"), QStringLiteral("DUE-7=100")}));
        QCOMPARE(refs(QStringLiteral("S-U")), QStringList{QStringLiteral("DUE-7=100")});
        // A share carries the method of the due payment it was cut from; the first share of S-2
        // comes from due 3, hence Cash.
        QCOMPARE(links.value(QStringLiteral("S-2")).first().value(QStringLiteral("payment_method")).toString(),
                 QStringLiteral("Cash"));
    }

    void regularPurchasesAreFilledBeforeManufacturingOnes()
    {
        const QList<QVariantMap> ledger{
            row({{"type", "Raw Manufacture Purchase"}, {"ref", "M-1"}, {"date", "2024-01-01"}, {"debit", 100},
                 {"credit", 100}}),
            row({{"type", "Fixed Asset Purchase"}, {"ref", "A-1"}, {"date", "2024-01-01"}, {"debit", 100},
                 {"credit", 100}}),
            row({{"type", "Purchase"}, {"ref", "P-1"}, {"date", "2024-02-01"}, {"debit", 100}, {"credit", 100},
                 {"invoice_no", " INV-9 "}})};
        // One due of 150 meets three purchases of 100. P-1 takes 100 first, M-1 takes the
        // remaining 50, and A-1 gets none. What the due does not cover, 50 on M-1 and 100 on A-1,
        // is still shown as a payment dated like its purchase, because each row says it was paid
        // in full.
        const QList<QVariantMap> dues{row({{"id", 1}, {"amount", 150}, {"payment_date", "2024-02-05"}})};
        const QList<Line> lines = buildSupplierLines(ledger, {}, dues);
        // Both shares of DUE-1 fall on 2024-02-05, after every purchase. On that shared date they
        // follow the ledger order of their purchases, so the 50 for M-1 stands before the 100 for
        // P-1 although P-1 was filled first.
        QCOMPARE(texts(lines),
                 (QStringList{QStringLiteral("Raw Manufacture Purchase|M-1|0.00|100.00|2024-01-01"),
                              QStringLiteral("Payment To Supplier|M-1|50.00|0.00|2024-01-01"),
                              QStringLiteral("Fixed Asset Purchase|A-1|0.00|100.00|2024-01-01"),
                              QStringLiteral("Payment To Supplier|A-1|100.00|0.00|2024-01-01"),
                              QStringLiteral("Purchase (Inv: INV-9)|P-1|0.00|100.00|2024-02-01"),
                              QStringLiteral("Payment To Supplier|DUE-1|50.00|0.00|2024-02-05"),
                              QStringLiteral("Payment To Supplier|DUE-1|100.00|0.00|2024-02-05")}));
        // The type is a shorter label than the particular, so a row can read "Raw Manufacture
        // Purchase" in one and "Mfg Purchase" in the other.
        QCOMPARE(lines.at(0).type, QStringLiteral("Mfg Purchase"));
        QCOMPARE(lines.at(2).type, QStringLiteral("Asset Purchase"));
        // The regular purchase was filled first although it is the later one.
        QCOMPARE(lines.at(6).seq, 3);
    }

    void returnsAndOtherCustomerRows()
    {
        const QList<QVariantMap> ledger{
            row({{"type", "Opening Balance"}, {"ref", "OB"}, {"date", "2024-01-01"}, {"debit", 40}}),
            row({{"type", "Sale"}, {"ref", "S-1"}, {"date", "2024-01-02"}, {"debit", 850}, {"credit", 0}}),
            row({{"type", "Sale Return"}, {"ref", "SR-1"}, {"date", "2024-01-03"}, {"related_ref", "S-1"}}),
            row({{"type", "Sale Return"}, {"ref", "SR-2"}, {"date", "2024-01-03"}, {"related_ref", "S-1"}}),
            row({{"type", "Sale Return"}, {"ref", "SR-9"}, {"date", "2024-01-03"}, {"related_ref", "S-X"}}),
            row({{"type", "Quotation Advance"}, {"ref", "Q-1"}, {"date", "2024-01-04"}, {"credit", 25}}),
            row({{"type", "Opening Payment"}, {"ref", "OP"}, {"date", "2024-01-05"}, {"credit", 40},
                 {"payment_method", " Cash "}}),
            row({{"type", "Repair"}, {"ref", "J-1"}, {"date", ""}, {"debit", 60}, {"credit", 10}})};
        // The sale row holds 850, the amount after its returns. Adding back the 100 and 50
        // returned against S-1 restores the gross 1,000.00, and the two returns then appear as
        // credits of their own, so the balance is still 850. SR-9 points to a sale that is not in
        // the ledger, so there is nothing to add back to and it shows 0.00.
        const QList<QVariantMap> returns{
            row({{"return_invoice", "SR-1"}, {"sale_invoice", "S-1"}, {"total_amount", 100}}),
            row({{"return_invoice", "SR-2"}, {"sale_invoice", "S-1"}, {"total_amount", 50}}),
            row({{"return_invoice", "SR-9"}, {"sale_invoice", "S-X"}, {"total_amount", 70}})};
        // The repair comes last because its date is empty, and it keeps its debit and credit on
        // one line instead of being split. The opening payment's method is trimmed before it goes
        // into the label.
        QCOMPARE(texts(buildCustomerLines(ledger, {}, returns, {})),
                 (QStringList{QStringLiteral("Opening Balance|OB|40.00|0.00|2024-01-01"),
                              QStringLiteral("Sales|S-1|1,000.00|0.00|2024-01-02"),
                              QStringLiteral("Sales Return|SR-1|0.00|100.00|2024-01-03"),
                              QStringLiteral("Sales Return|SR-2|0.00|50.00|2024-01-03"),
                              QStringLiteral("Sales Return|SR-9|0.00|0.00|2024-01-03"),
                              QStringLiteral("Advance Received (Quotation)|Q-1|0.00|25.00|2024-01-04"),
                              QStringLiteral("Payment From Customer - Cash|OP|0.00|40.00|2024-01-05"),
                              QStringLiteral("Repair|J-1|60.00|10.00|-")}));
    }

    void supplierReturnRefundsFollowTheReturn()
    {
        // A return row's credit is the refund received for it. The 30 on PR-1 becomes a separate
        // line right after the return, while the 0.004 on PR-2 is too small to give one.
        const QList<QVariantMap> ledger{
            row({{"type", "Raw Manufacture Return"}, {"ref", "PR-1"}, {"date", "2024-01-03"}, {"debit", 80},
                 {"credit", 30}}),
            row({{"type", "Purchase Return"}, {"ref", "PR-2"}, {"date", "2024-01-03"}, {"debit", 20},
                 {"credit", 0.004}})};
        const QList<Line> lines = buildSupplierLines(ledger, {}, {});
        QCOMPARE(texts(lines), (QStringList{QStringLiteral("Purchase Return|PR-1|80.00|0.00|2024-01-03"),
                                            QStringLiteral("Refund Received|PR-1|0.00|30.00|2024-01-03"),
                                            QStringLiteral("Purchase Return|PR-2|20.00|0.00|2024-01-03")}));
        // The return and its refund share a date, and sub places the refund after the return it
        // belongs to.
        QCOMPARE(lines.at(1).sub, 1);
        QCOMPARE(lines.at(1).type, QStringLiteral("Refund"));
    }

    void laterPaymentsMoveToTheirDateAndUndatedLinesGoLast()
    {
        const QList<QVariantMap> ledger{
            row({{"type", "Sale"}, {"ref", "S-1"}, {"date", "2024-01-01"}, {"debit", 100}, {"credit", 100}}),
            row({{"type", "Sale"}, {"ref", "S-2"}, {"date", "2024-01-05"}, {"debit", 10}})};
        // The payment date is read day first, as 9 January 2024. The payment therefore leaves its
        // sale of 1 January and moves behind S-2 of 5 January; read month first it would land in
        // September.
        const QList<QVariantMap> payments{row({{"invoice_ref", "S-1"}, {"amount", 100}, {"payment_date", "09/01/2024"}})};
        QCOMPARE(texts(buildCustomerLines(ledger, payments, {}, {})),
                 (QStringList{QStringLiteral("Sales|S-1|100.00|0.00|2024-01-01"),
                              QStringLiteral("Sales|S-2|10.00|0.00|2024-01-05"),
                              QStringLiteral("Payment From Customer|S-1|0.00|100.00|2024-01-09")}));
        const QList<QVariantMap> undated{
            row({{"type", "Sale"}, {"ref", "S-9"}, {"date", "??"}, {"debit", 5}, {"credit", 5}})};
        // Neither the sale nor its payment has a usable date, so the payment stays undated as
        // well. It must still be listed, or the statement would lose a credit of 5.
        const QList<Line> lines = buildCustomerLines(undated, {row({{"invoice_ref", "S-9"}, {"amount", 5}})}, {}, {});
        QCOMPARE(lines.size(), 2);
        QVERIFY(!lines.at(1).dateValid);
    }

    void labelsDatesAndAmounts()
    {
        // A dash or a missing method leaves the label without a suffix, and surrounding blanks are
        // removed before the method is judged or appended.
        QCOMPARE(payLabel(QStringLiteral("Payment To"), QStringLiteral(" — ")), QStringLiteral("Payment To"));
        QCOMPARE(payLabel(QStringLiteral("Payment From"), QString()), QStringLiteral("Payment From"));
        QCOMPARE(payLabel(QStringLiteral("Payment To"), QStringLiteral(" Bkash ")), QStringLiteral("Payment To - Bkash"));
        QCOMPARE(parseDate(QStringLiteral("05/03/2024")), QDate(2024, 3, 5));
        QCOMPARE(parseDate(QStringLiteral("2024-03-05 23:59:59")), QDate(2024, 3, 5));
        QVERIFY(!parseDate(QString()).isValid());
        QCOMPARE(fmtDate(QDate(2024, 3, 5)), QStringLiteral("05 Mar 2024"));
        QCOMPARE(fmtDate(QDate()), QString());
        QCOMPARE(num(1234.5), QStringLiteral("1,234.50"));
        QCOMPARE(num(-1234.5), QStringLiteral("-1,234.50"));
        // An amount that rounds to zero must lose its sign too, otherwise a cell could read
        // "-0.00".
        QCOMPARE(num(-0.004), QStringLiteral("0.00"));
    }

    // Supplies the rows for openingAndClosingBalancePlacement, which Qt Test runs once per row. A
    // balance is debit minus credit: a positive or zero one goes in the debit cell and a negative
    // one, without its sign, in the credit cell. The customer with 500 before ends at 500 + 100 -
    // 400 = 200 in debit; the supplier with 250 ends at 250 + 100 - 400 = -50, shown as 50 in
    // credit.
    void openingAndClosingBalancePlacement_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QDate>("before");   // an opening line's date (null: none)
        QTest::addColumn<double>("openDebit");
        QTest::addColumn<double>("openCredit");
        QTest::addColumn<QString>("openingDebitCell");
        QTest::addColumn<QString>("openingCreditCell");
        QTest::addColumn<QString>("closingDebitCell");
        QTest::addColumn<QString>("closingCreditCell");
        // The period itself holds one line of debit 100 and credit 400.
        // Nothing before the period: no opening row at all (empty cells read back).
        QTest::newRow("customer, nothing before") << int(Customer) << QDate() << 0.0 << 0.0 << QString() << QString()
                                                  << kBlank << QStringLiteral("<b>300.00</b>");
        QTest::newRow("customer owes 500 before") << int(Customer) << QDate(2024, 1, 31) << 500.0 << 0.0
                                                  << QStringLiteral("<b>500.00</b>") << kBlank
                                                  << QStringLiteral("<b>200.00</b>") << kBlank;
        QTest::newRow("supplier paid 250 more than owed") << int(Supplier) << QDate(2024, 1, 31) << 250.0 << 0.0
                                                          << QStringLiteral("<b>250.00</b>") << kBlank << kBlank
                                                          << QStringLiteral("<b>50.00</b>");
        QTest::newRow("supplier, nothing before") << int(Supplier) << QDate() << 0.0 << 0.0 << QString() << QString()
                                                  << kBlank << QStringLiteral("<b>300.00</b>");
        // A settled history before the period still shows its (zero) opening balance.
        QTest::newRow("customer, settled before") << int(Customer) << QDate(2024, 1, 31) << 0.0 << 0.0 << kBold0
                                                  << kBlank << kBlank << QStringLiteral("<b>300.00</b>");
    }
    void openingAndClosingBalancePlacement()
    {
        QFETCH(int, kind);
        QFETCH(QDate, before);
        QFETCH(double, openDebit);
        QFETCH(double, openCredit);
        QList<Line> lines;
        // An invalid date stands for no earlier history, so no line is added at all. That differs
        // from the settled case, where a line of zero amounts exists and the opening row must
        // appear.
        if (before.isValid()) {
            Line l;
            l.date = before;
            l.dateValid = true;
            l.debit = openDebit;
            l.credit = openCredit;
            lines << l;
        }
        Line in;
        in.date = QDate(2024, 2, 1);
        in.dateValid = true;
        in.debit = 100;
        in.credit = 400;
        lines << in;
        // Dated one day after the period ends, with an amount large enough that counting it by
        // mistake would change the closing balance and the grand total.
        Line after;
        after.date = QDate(2024, 3, 1);
        after.dateValid = true;
        after.debit = 9999;
        lines << after;
        const QString html = buildHtml(Kind(kind), QStringLiteral("Ann"), QDate(2024, 2, 1), QDate(2024, 2, 29), lines);
        QCOMPARE(html.contains(QStringLiteral("Opening Balance :")), before.isValid());
        const auto opening = balanceRow(html, QStringLiteral("Opening Balance :"));
        const auto closing = balanceRow(html, QStringLiteral("Closing Balance :"));
        // QTEST compares a value with the named column of the current data row, so these names
        // must match those given to addColumn.
        QTEST(opening.first, "openingDebitCell");
        QTEST(opening.second, "openingCreditCell");
        QTEST(closing.first, "closingDebitCell");
        QTEST(closing.second, "closingCreditCell");
        // The grand total is the period's own, without the opening balance or later lines.
        QVERIFY(html.contains(QStringLiteral("Grand Total :</b></td><td align='right' nowrap><b>100.00</b></td>"
                                             "<td align='right' nowrap><b>400.00</b></td>")));
    }

    void periodBoundsRunningBalanceAndEscaping()
    {
        QList<Line> lines;
        // dateValid is derived from the date, so passing QDate() makes an undated line. The
        // voucher and type contain markup characters so that escaping is checked in those columns
        // as well as in the particular.
        const auto add = [&](QDate date, double debit, double credit, const QString& particular) {
            Line l;
            l.date = date;
            l.dateValid = date.isValid();
            l.debit = debit;
            l.credit = credit;
            l.particular = particular;
            l.vch = QStringLiteral("V<1>");
            l.type = QStringLiteral("T&T");
            lines << l;
        };
        add(QDate(2024, 1, 31), 50, 0, QStringLiteral("before"));
        // This line and the next sit exactly on the first and last day of the period, so both
        // bounds have to be inclusive.
        add(QDate(2024, 2, 1), 10, 0, QStringLiteral("<b>first</b> & co"));
        add(QDate(2024, 2, 29), 0, 100, QStringLiteral("last"));
        add(QDate(), 5, 0, QStringLiteral("undated"));
        const QString html = buildHtml(Customer, QStringLiteral("Ann <x>"), QDate(2024, 2, 1), QDate(2024, 2, 29), lines);
        // The earlier line is not listed, but its 50 still counts as the opening amount from which
        // the running balance starts.
        QVERIFY(!html.contains(QStringLiteral(">before<")));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;first&lt;/b&gt; &amp; co")));
        QVERIFY(html.contains(QStringLiteral("V&lt;1&gt;")));
        QVERIFY(html.contains(QStringLiteral("T&amp;T")));
        QVERIFY(html.contains(QStringLiteral("Account Name : Ann &lt;x&gt;")));
        QVERIFY(html.contains(QStringLiteral("Statement : 01 Feb 2024 - 29 Feb 2024")));
        // Running balance 50 -> 60 -> -40 -> -35; the undated line is listed with "-".
        QVERIFY(html.contains(QStringLiteral("<td align='right' nowrap>60.00</td></tr>")));
        QVERIFY(html.contains(QStringLiteral("<td align='right' nowrap>-40.00</td></tr>")));
        // Row numbers count the lines listed in the period: the two dated ones take 1 and 2, so
        // the undated one is number 3.
        QVERIFY(html.contains(QStringLiteral("<td nowrap>3</td><td nowrap>-</td><td>undated</td>")));
        const auto closing = balanceRow(html, QStringLiteral("Closing Balance :"));
        QCOMPARE(closing.first, kBlank);
        // The undated debit of 5 counts towards the closing balance: 50 + 10 - 100 + 5 = -35,
        // shown as 35 on the credit side.
        QCOMPARE(closing.second, QStringLiteral("<b>35.00</b>"));
    }

    void headerSettingsAndLogo()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Shop & <Co>")));
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_phone"), QStringLiteral("   ")));
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_address"), QStringLiteral("1 Road")));
        const QString big = m_env->path(QStringLiteral("big.png"));
        const QString small = m_env->path(QStringLiteral("small.png"));
        // The checks below look at dimensions, so the pixel contents are left unset. One image is
        // larger than the 220 limit used below and the other is smaller.
        QImage(1000, 500, QImage::Format_RGB32).save(big);
        QImage(100, 80, QImage::Format_RGB32).save(small);
        QVERIFY(db.setBranchSetting(QStringLiteral("shop_logo"), big));

        const QString html = buildHtml(Supplier, QStringLiteral("Sup"), QDate(2024, 1, 1), QDate(2024, 1, 31), {});
        QVERIFY(html.contains(QStringLiteral(">Shop &amp; &lt;Co&gt;</div>")));
        QVERIFY(html.contains(QStringLiteral(">1 Road</div>")));
        // The phone setting holds nothing but blanks, so the header must not contain an element
        // with this style for it.
        QVERIFY(!html.contains(QStringLiteral("font-size:9pt;'>")));
        QVERIFY(html.contains(QStringLiteral("Supplier Ledger")));
        QVERIFY(html.contains(QStringLiteral("width=\"70\"")));

        // Decodes what follows the comma of the data URI back into an image, so that the size of
        // the embedded picture itself is measured and not the width attribute in the page.
        const auto sizeOf = [](const QString& uri) {
            QImage img;
            img.loadFromData(QByteArray::fromBase64(uri.mid(uri.indexOf(QLatin1Char(',')) + 1).toLatin1()));
            return img.size();
        };
        // A logo wider than the limit is scaled down in proportion, 1000 x 500 to 220 x 110; a
        // smaller one keeps its size and is not enlarged. A file that does not exist gives an
        // empty string.
        QCOMPARE(sizeOf(Barcode39::loadLogoDataUri(big, 220)), QSize(220, 110));
        QCOMPARE(sizeOf(Barcode39::loadLogoDataUri(small, 220)), QSize(100, 80));
        QCOMPARE(Barcode39::loadLogoDataUri(m_env->path(QStringLiteral("none.png")), 220), QString());

        // Keys that are not per branch come from the settings table; a blank value is the default.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('ledger_note', ' x ')")));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('ledger_blank', '  ')")));
        // Blanks are used to decide whether a value is empty, but a value that is kept comes back
        // untrimmed, with its surrounding spaces.
        QCOMPARE(setting(QStringLiteral("ledger_note"), QStringLiteral("d")), QStringLiteral(" x "));
        QCOMPARE(setting(QStringLiteral("ledger_blank"), QStringLiteral("d")), QStringLiteral("d"));
        QCOMPARE(setting(QStringLiteral("ledger_missing"), QStringLiteral("d")), QStringLiteral("d"));
    }

    void customerStatementPrintsToPdfThroughThePrintDialog()
    {
        const QList<QVariantMap> ledger{row({{"type", "Sale"}, {"ref", "S-77"}, {"date", "2024-02-03"},
                                             {"debit", 1234.5}, {"credit", 1000}, {"payment_method", "Cash"}})};
        const QString html = buildHtml(Customer, QStringLiteral("Ann Smith"), QDate(2024, 2, 1), QDate(2024, 2, 29),
                                       buildCustomerLines(ledger, {}, {}, {}));
        const QString path = m_env->path(QStringLiteral("statement.pdf"));
        Dialogs::ScriptedHandler dialogs;
        QString title;
        // The callback stands in for the user: it notes the title, points the dialog's own printer
        // at a file and accepts. With a name ending in .pdf, QPrinter writes a PDF, so no real
        // printer is needed. Any other kind of dialog is rejected, which leaves the title empty
        // and makes the comparison below fail.
        dialogs.answerDialog([&](QDialog* dlg) {
            auto* pd = qobject_cast<QPrintDialog*>(dlg);
            if (!pd)
                return int(QDialog::Rejected);
            title = pd->windowTitle();
            pd->printer()->setOutputFileName(path);
            return int(QDialog::Accepted);
        });
        printHtml(nullptr, html, QStringLiteral("Print / Save PDF — Ann Smith"));
        QCOMPARE(title, QStringLiteral("Print / Save PDF — Ann Smith"));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        const PdfProbe pdf = PdfProbe::read(path);
        QCOMPARE(pdf.pages, 1);
        // 210 mm is the width of A4 in portrait; the tolerance absorbs rounding between points and
        // millimetres.
        QVERIFY(std::abs(pdf.sizeMm.width() - 210) < 0.5);
        const QString printed = PdfProbe::text(path);
        QVERIFY2(printed.contains(QStringLiteral("Customer Ledger")), qPrintable(printed));
        QVERIFY(printed.contains(QStringLiteral("Ann Smith")));
        QVERIFY(printed.contains(QStringLiteral("1,234.50")));
        // The customer paid the shop: a payment from the customer (its method may wrap).
        QVERIFY2(printed.contains(QStringLiteral("Payment From Customer")), qPrintable(printed));
        QVERIFY(!printed.contains(QStringLiteral("Payment To")));

        // Cancelled: nothing printed, nothing said. An unwritable file: said.
        Dialogs::ScriptedHandler cancelled;
        cancelled.answerDialog(int(QDialog::Rejected));
        printHtml(nullptr, html, QStringLiteral("x"));
        QCOMPARE(cancelled.requests().size(), 1);
        Dialogs::ScriptedHandler failing;
        // The directory no/dir is not created by this test, so the dialog is accepted but the
        // printer cannot write its output, which has to lead to exactly one warning.
        failing.answerDialog([&](QDialog* dlg) {
            qobject_cast<QPrintDialog*>(dlg)->printer()->setOutputFileName(m_env->path(QStringLiteral("no/dir/x.pdf")));
            return int(QDialog::Accepted);
        });
        printHtml(nullptr, html, QStringLiteral("x"));
        QCOMPARE(failing.count(Dialogs::Kind::Warning), 1);
    }

private:
    // Created in initTestCase and kept until the test object is destroyed, because the logo and
    // printing tests take their file paths from it.
    std::unique_ptr<TestEnvironment> m_env;
};

// The class with Q_OBJECT is declared in a source file and not in a header, so its generated moc
// code has to be included at the end of this same file, or the program would not link.
ORVANE_TEST_MAIN(TstLedgerStatementPrint)
#include "tst_ledgerstatementprint.moc"
