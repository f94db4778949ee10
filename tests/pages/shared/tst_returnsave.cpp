// Saving a return from the return pages: the refund spread over the source invoices, one
// return per invoice in one batch, the refusals before anything is written, and a batch
// that fails part-way keeping nothing.

#include "../../data/salefixture.h"
#include "../reports/installmentsalefixture.h"
#include "returnpageprobe.h"
#include "support/openingscheck.h"
#include "support/stockidentities.h"
#include "support/testlanguage.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "data/returns/returnablelines.h"
#include "pages/purchases/purchasereturnwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "pages/shared/returnkit.h"
#include "ui/combokeys.h"
#include "ui/paymentaccountmapping.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"
#include "variant/variantservice.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

using namespace SaleFixture;

namespace {

using ReturnPageProbe::lines;
using ReturnPageProbe::qtyAt;
using WidgetProbe::child;

// One row per source invoice that has a quantity entered. As the tests read it, column 0 is the
// invoice, 1 the value returned, 2 what is still due, 3 the part set against the due, 4 the part
// refunded and 5 the part kept as credit.
QTableWidget* alloc(QWidget& page)
{
    return child<QTableWidget>(page, QStringLiteral("allocTable"));
}

// A value set here counts as typed by hand: the page no longer raises it when the quantities grow,
// but lowers it when it exceeds what can go back in cash.
QDoubleSpinBox* refund(QWidget& page)
{
    return child<QDoubleSpinBox>(page, QStringLiteral("spinRefund"));
}

// 0 is the history, which the page returns to after a save; 1 is the form, which stays up when a
// save fails.
int stackIndex(QWidget& page)
{
    return page.findChild<QStackedWidget*>()->currentIndex();
}

// The click runs the whole save before it returns, dialogs included, so a test that saves has its
// ScriptedHandler in place beforehand.
void save(QWidget& page)
{
    child<QPushButton>(page, QStringLiteral("btnSuccess"))->click();
}

// Opens a new return and picks the party by id.
void startFor(QWidget& page, const QString& comboName, const QString& partyId)
{
    // The click comes first because it makes the form and its party box. The party has to be
    // stored by then: findData() gives -1 for an id that is not in the box, and setting index -1
    // leaves nobody selected.
    child<QPushButton>(page, QStringLiteral("btnPrimary"))->click();
    auto* combo = child<QComboBox>(page, comboName);
    combo->setCurrentIndex(combo->findData(partyId));
}

void chooseAccount(QWidget& page, int accountId)
{
    auto* combo = child<QComboBox>(page, QStringLiteral("comboAccount"));
    combo->setCurrentIndex(combo->findData(accountId));
}

// Goes through createSale(), so the goods leave the stock. The customer is C-1 each time. No cash
// account is named, and the paid amount does not move the till. On failure it logs the reason and
// returns an empty id for the caller to check.
QString postedSale(int itemId, double qty, double price, double paid)
{
    QVariantMap h = header(qty * price, QStringLiteral("C-1"));
    h.insert(QStringLiteral("paid"), paid);
    QString err;
    const QString id = dm().createSale(h, {line(itemId, qty, price)}, &err);
    if (id.isEmpty())
        qWarning() << "postedSale:" << err;
    return id;
}

// Ordered by id, that is in the order saved, so the numbers can be matched to the invoices in the
// order the page listed them.
QStringList savedReturns()
{
    QStringList out;
    QSqlQuery q(dm().database());
    q.exec(QStringLiteral("SELECT return_invoice FROM sale_returns ORDER BY id"));
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

// The column name is written into the query because a name cannot be bound; the return's number is
// bound. Callers pass literal column names.
QVariant returnValue(const QString& returnId, const char* column)
{
    return scalar(QStringLiteral("SELECT %1 FROM sale_returns WHERE return_invoice=?").arg(QLatin1String(column)),
                  {returnId});
}

// A size of `itemId` bought at `cost`, with `stock` of it in the current branch.
int sizeOf(int itemId, const QString& size, double cost, double stock)
{
    // The size's stock is put in through adjustVariantStock(), which also raises the product's
    // own: sizes of 3 and 16 on a product at 0 make 19. The || stops before the stock when the
    // size was not made. A failure is only logged, and the id is returned either way.
    Variant::VariantService& service = Variant::VariantService::instance();
    QString err;
    const int id = service.addVariant({{QStringLiteral("item_id"), itemId}, {QStringLiteral("size"), size},
                                       {QStringLiteral("color"), QStringLiteral("Red")},
                                       {QStringLiteral("purchase_price"), cost}, {QStringLiteral("sale_price"), 500}},
                                      &err);
    if (id < 1 || !service.adjustVariantStock(id, stock, 0, QStringLiteral("opening"), cost, &err))
        qWarning() << "sizeOf:" << err;
    return id;
}

// QVERIFY2 returns only from the function it stands in, so a fault found here marks the test as
// failed while the calling test runs on. The faults are joined so that one message lists them all.
void verifyStockIdentities()
{
    const QStringList faults = StockIdentities::faults();
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Takes the line by value and returns the completed copy, so a line can be built in place; it
// serves sale lines and return lines alike. The size must be the one given to sizeOf() for this
// id, and the color is Red as there.
QVariantMap sizeLine(QVariantMap line, int variantId, const QString& size)
{
    line.insert(QStringLiteral("variant_id"), variantId);
    line.insert(QStringLiteral("variant_size"), size);
    line.insert(QStringLiteral("variant_color"), QStringLiteral("Red"));
    return line;
}

} // namespace

// Each test starts from what init() builds: ten kettles of which four are sold, a till of 1000 and
// two paid sales of C-1. In the page's list the newer sale, one kettle, is row 0 and the older,
// three kettles, is row 1; several tests rely on these positions. A test that needs other figures
// adds its own customer, goods or sale on top.
class ReturnSaveTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // The order matters: old rows go first, and the customer, the kettles and the till have to
    // exist before the two sales are posted and the tests refund from the till.
    void init()
    {
        m_session.reset();
        for (const char* table : {"sales", "sale_lines", "purchases", "purchase_lines", "suppliers", "sale_returns",
                                  "sale_return_items", "sync_outbox"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // A medicine's batch movements and a contract name their return or sale by its
        // number, which the next test's takes again.
        for (const char* table : {"medicine_batch_movements", "installment_payment_allocations", "installment_payments",
                                  "installment_schedule", "installment_audit_log", "installment_contracts"})
            if (dm().tableExists(QLatin1String(table)))
                exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // The trigger lives in the connection's temp schema and not in the database file. A test
        // that stopped before its own drop would leave it behind to fail the saves of later tests.
        exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.fail_second_return"));
        exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) "
                            "VALUES ('C-1', 'Karim', '01711', 'Retail')"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"), branch());
        m_kettle = stockedItem(QStringLiteral("Kettle"), 10);
        m_till = account(QStringLiteral("Till"), branch());
        QString err;
        QVERIFY2(dm().linkPaymentToAccount(m_till, 1000, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err),
                 qPrintable(err));
        // Two fully paid sales; the newer one (100) is listed first.
        m_older = postedSale(m_kettle, 3, 100, 300);
        // Sold second, so listed first. Three kettles and then one leave six of the ten in stock.
        m_newer = postedSale(m_kettle, 1, 100, 100);
        QVERIFY(!m_older.isEmpty() && !m_newer.isEmpty());
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Returns on two paid invoices of 100 and 300 with a manual refund of 250: 100 goes back
    // on the first, 150 on the second, whose other 150 stays as credit.
    void savesOneReturnPerInvoice()
    {
        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-1"));
        QCOMPARE(lines(page)->item(0, 2)->text(), m_newer);
        qtyAt(page, 0)->setValue(1);
        qtyAt(page, 1)->setValue(3);
        QCOMPARE(alloc(page)->rowCount(), 2);
        QCOMPARE(alloc(page)->item(0, 0)->text(), m_newer);
        QCOMPARE(alloc(page)->maximumHeight(), 96);
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editSaleId"))->text(), QStringLiteral("2 invoice(s)"));
        // One kettle and three at 100 make 400, and as both invoices are fully paid, all of it can
        // go back in cash.
        QCOMPARE(refund(page)->value(), 400.0);
        refund(page)->setValue(250);
        // A higher quantity keeps the manual amount; a lower cash limit pulls it down.
        qtyAt(page, 1)->setValue(1);
        // With one kettle on each invoice the limit is 2 × 100 = 200, so the manual 250 drops to
        // 200. Back at three the limit is 400 again, but the amount stays at 200, and 250 has to
        // be entered once more.
        QCOMPARE(refund(page)->value(), 200.0);
        qtyAt(page, 1)->setValue(3);
        QCOMPARE(refund(page)->value(), 200.0);
        refund(page)->setValue(250);
        chooseAccount(page, m_till);
        save(page);

        const QStringList numbers = savedReturns();
        QCOMPARE(numbers.size(), 2);
        // The returns were cleared before the test, so numbering begins at 1. The dialog lists the
        // numbers in the order saved, one per line.
        QVERIFY2(numbers.first().endsWith(QStringLiteral("-SR-000001")), qPrintable(numbers.first()));
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Sale Return saved:\n") + numbers.join(QLatin1Char('\n')));
        QCOMPARE(stackIndex(page), 0);
        QCOMPARE(child<QTableWidget>(page, QStringLiteral("histTable"))->rowCount(), 2);

        QCOMPARE(returnValue(numbers.at(0), "sale_invoice").toString(), m_newer);
        QCOMPARE(returnValue(numbers.at(0), "refund_amount").toDouble(), 100.0);
        QCOMPARE(returnValue(numbers.at(0), "store_credit").toDouble(), 0.0);
        // Nothing of the first return was kept as credit, so it has no note; the note is written
        // for the 150 held back on the second.
        QCOMPARE(returnValue(numbers.at(0), "notes").toString(), QString());
        QCOMPARE(returnValue(numbers.at(1), "sale_invoice").toString(), m_older);
        QCOMPARE(returnValue(numbers.at(1), "total_amount").toDouble(), 300.0);
        QCOMPARE(returnValue(numbers.at(1), "refund_amount").toDouble(), 150.0);
        QCOMPARE(returnValue(numbers.at(1), "store_credit").toDouble(), 150.0);
        QCOMPARE(returnValue(numbers.at(1), "notes").toString(),
                 QStringLiteral("Kept as customer credit: ") + UiStyle::money(150));
        QVERIFY(!returnValue(numbers.at(1), "created_by").toString().isEmpty());
        // The till pays out the refund, 1000 − 250 = 750, and not the 400 the goods are worth. The
        // four kettles are back: 6 + 4 = 10.
        QCOMPARE(dm().getAccountBalance(m_till), 750.0);
        QCOMPARE(stockOf(m_kettle), 10.0);
    }

    // The second of two documents fails in the database: neither is kept, the stock, the
    // sales and the till are as before, and the form stays for another try.
    void aFailureOnTheSecondInvoiceSavesNothing()
    {
        // The first return passes, since the table is empty when it is inserted; the second finds
        // one row there and is aborted. ABORT undoes only the statement that failed, so the first
        // return is gone afterwards only if the whole batch was rolled back.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER fail_second_return BEFORE INSERT ON sale_returns "
                                    "WHEN (SELECT COUNT(*) FROM sale_returns) >= 1 "
                                    "BEGIN SELECT RAISE(ABORT, 'injected failure'); END")));
        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-1"));
        qtyAt(page, 0)->setValue(1);
        qtyAt(page, 1)->setValue(2);
        chooseAccount(page, m_till);
        save(page);
        // Dropped before the checks, because a check that fails leaves the function at once.
        exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.fail_second_return"));

        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Critical);
        QCOMPARE(dialogs.last().title, QStringLiteral("Failed"));
        QVERIFY2(dialogs.last().text.contains(QStringLiteral("injected failure")), qPrintable(dialogs.last().text));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sale_returns")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sale_return_items")).toInt(), 0);
        // 6 is the stock after the two sales, so the goods taken back by the first return are not
        // counted any more. Total and paid of the older sale are 300 each and are added up, so a
        // return that lowered either would show.
        QCOMPARE(stockOf(m_kettle), 6.0);
        QCOMPARE(scalar(QStringLiteral("SELECT total + paid FROM sales WHERE sale_id=?"), {m_older}).toDouble(), 600.0);
        QCOMPARE(dm().getAccountBalance(m_till), 1000.0);
        QCOMPARE(stackIndex(page), 1);
        QCOMPARE(qtyAt(page, 1)->value(), 2.0);
    }

    // What stops a save before anything is written.
    void refusals_data()
    {
        // Each row also lacks whatever the later checks ask for: the viewer has no customer,
        // quantity or account, and the second row no quantity or account. The expected message
        // therefore fixes the order of the checks too: permission, customer, quantity, account.
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("pickCustomer");
        QTest::addColumn<double>("qty");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("no permission") << "viewer" << false << 0.0 << false << "Permission denied"
                                       << "You do not have permission to create in the sales module.";
        QTest::newRow("no customer") << "admin" << false << 0.0 << false << "Validation"
                                     << "Please select a customer first.";
        QTest::newRow("no quantity") << "admin" << true << 0.0 << false << "Validation"
                                     << "Enter return quantity for at least one item.";
        QTest::newRow("refund without an account")
            << "admin" << true << 1.0 << false << missingPaymentAccountTitle() << missingPaymentAccountText();
    }

    void refusals()
    {
        QFETCH(QString, role);
        QFETCH(bool, pickCustomer);
        QFETCH(double, qty);
        QFETCH(bool, withAccount);
        QFETCH(QString, title);
        QFETCH(QString, text);
        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        child<QPushButton>(page, QStringLiteral("btnPrimary"))->click();
        if (pickCustomer) {
            auto* combo = child<QComboBox>(page, QStringLiteral("comboCustomer"));
            combo->setCurrentIndex(combo->findData(QStringLiteral("C-1")));
            qtyAt(page, 0)->setValue(qty);
        }
        // Index 0 names no account. It is chosen outright, so the outcome does not hang on an
        // account the page may have selected itself.
        if (withAccount)
            chooseAccount(page, m_till);
        else
            child<QComboBox>(page, QStringLiteral("comboAccount"))->setCurrentIndex(0);
        // The role changes only here, since opening a return asks for the same permission and the
        // viewer would be stopped before there was a form to save.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), role, branch());
        save(page);
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(dialogs.last().text, text);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sale_returns")).toInt(), 0);
    }

    // A due waived at collection is not owed any more: the return is set against what is
    // still due (total − paid − waived) and the rest can go back in cash.
    void theWaivedDueIsNotOwed()
    {
        // The stored sale is rewritten in place: 1000 less 400 paid and 200 waived leaves 400 due.
        exec(QStringLiteral("UPDATE sales SET total=1000, paid=400, due_discount=200 WHERE sale_id=?"), {m_older});
        exec(QStringLiteral("UPDATE sale_lines SET unit_price=250, line_total=750 WHERE sale_id=?"), {m_older});
        SaleReturnWidget page;
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-1"));
        // Two units at 250 return 500: 400 clears the due and 100 goes back in cash, with nothing
        // left for credit. If the waived 200 still counted as owed, the due would be 600 and take
        // all 500, and the refund would be 0.
        qtyAt(page, 1)->setValue(2);
        QCOMPARE(alloc(page)->rowCount(), 1);
        QCOMPARE(alloc(page)->item(0, 1)->text(), UiStyle::money(500));
        QCOMPARE(alloc(page)->item(0, 2)->text(), UiStyle::money(400));
        QCOMPARE(alloc(page)->item(0, 3)->text(), UiStyle::money(400));
        QCOMPARE(alloc(page)->item(0, 4)->text(), UiStyle::money(100));
        QCOMPARE(alloc(page)->item(0, 5)->text(), UiStyle::money(0));
        QCOMPARE(refund(page)->value(), 100.0);
    }

    // The purchase side: goods back to the supplier against an unpaid purchase only lower
    // its due, so no account is needed.
    void purchaseReturnSaves()
    {
        exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('S-1', 'Rahim Traders', '0181')"));
        const int lamp = stockedItem(QStringLiteral("Lamp"), 4);
        exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, total, paid, "
                            "branch_id) VALUES ('P-1', 'S-1', 'Rahim Traders', '2026-03-01', 300, 0, ?)"),
             {branch()});
        exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, serial_no) "
                            "VALUES ('P-1', ?, 'Lamp', 6, 50, '')"),
             {lamp});
        PurchaseReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        startFor(page, QStringLiteral("comboSupplier"), QStringLiteral("S-1"));
        // Six lamps were bought and four are in stock, so two can go back. At 50 each they come to
        // 100, less than the 300 due; nothing is refunded, the warning stays hidden and the save
        // passes without an account being chosen.
        qtyAt(page, 0, 7)->setValue(2);
        QCOMPARE(alloc(page)->item(0, 3)->text(), UiStyle::money(100));
        QCOMPARE(refund(page)->value(), 0.0);
        QVERIFY(child<QLabel>(page, QStringLiteral("lblWarn"))->isHidden());
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("Purchase Return saved:\n"))
                     && dialogs.last().text.endsWith(QStringLiteral("-PR-000001")),
                 qPrintable(dialogs.last().text));
        QCOMPARE(stockOf(lamp), 2.0);
        QCOMPARE(scalar(QStringLiteral("SELECT notes FROM purchase_returns")).toString(),
                 QStringLiteral("Adjusted against invoice due: ") + UiStyle::money(100));
    }

    // Two sizes of one shirt on one invoice, 2 M and 3 L: each line can come back as far as
    // it was sold, into its own size's stock at its own cost; the L's returns leave the M's
    // two returnable and three M stay more than sold.
    void sizesReturnPerVariant()
    {
        exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) "
                            "VALUES ('C-2', 'Rina', '01712', 'Retail')"));
        const int shirt = stockedItem(QStringLiteral("Shirt"), 0);
        const int medium = sizeOf(shirt, QStringLiteral("M"), 300, 4);
        const int large = sizeOf(shirt, QStringLiteral("L"), 400, 4);
        // 2 × 500 + 3 × 650 = 2950, with nothing paid. The returns below can therefore only lower
        // the due, which is why they involve no refund and no account.
        QVariantMap h = header(2950, QStringLiteral("C-2"));
        h.insert(QStringLiteral("paid"), 0);
        QString err;
        const QString sale = dm().createSale(
            h, {sizeLine(line(shirt, 2, 500), medium, QStringLiteral("M")),
                sizeLine(line(shirt, 3, 650), large, QStringLiteral("L"))},
            &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        Variant::VariantService& variants = Variant::VariantService::instance();
        QCOMPARE(variants.variantStock(medium, -1), 2.0);
        QCOMPARE(variants.variantStock(large, -1), 1.0);

        // Asks the data layer directly, since the page's quantity box stops at what can be
        // returned and could not ask for three. The error is cleared first, so the text compared
        // afterwards belongs to this call. The whole value is set against the due, as the sale is
        // unpaid.
        const auto returnMedium = [&](double qty) {
            const QVariantMap rh{{QStringLiteral("sale_invoice"), sale},
                                 {QStringLiteral("customer_id"), QStringLiteral("C-2")},
                                 {QStringLiteral("total_amount"), qty * 500},
                                 {QStringLiteral("due_adjust"), qty * 500},
                                 {QStringLiteral("refund_amount"), 0}};
            err.clear();
            return dm().createSaleReturn(rh, {sizeLine(returnLine(shirt, qty, 500), medium, QStringLiteral("M"))}, &err);
        };
        // Three of the two M sold: the L's three are not the M's.
        QVERIFY(returnMedium(3).isEmpty());
        QCOMPARE(err, QStringLiteral("Return qty exceeds sold qty for Shirt"));

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-2"));
        QCOMPARE(lines(page)->rowCount(), 2);
        QCOMPARE(lines(page)->item(0, 0)->text(), QStringLiteral("Shirt (M / Red)"));
        QCOMPARE(lines(page)->item(1, 0)->text(), QStringLiteral("Shirt (L / Red)"));
        QCOMPARE(qtyAt(page, 0)->maximum(), 2.0);
        QCOMPARE(qtyAt(page, 1)->maximum(), 3.0);
        qtyAt(page, 1)->setValue(3);
        QCOMPARE(refund(page)->value(), 0.0);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        // The three L come back, 1 + 3 = 4, the M stay at 2, and the product's own stock follows
        // its sizes at 6.
        QCOMPARE(variants.variantStock(large, -1), 4.0);
        QCOMPARE(variants.variantStock(medium, -1), 2.0);
        QCOMPARE(stockOf(shirt), 6.0);
        // The returned line carries the L's cost of 400, not its price of 650 nor the M's 300.
        // SQLite keeps the decimal point when it joins a real number to text, hence 3.0 and 400.0.
        QCOMPARE(scalar(QStringLiteral("SELECT variant_id || '/' || qty || '/' || unit_cost FROM sale_return_items"))
                     .toString(),
                 QStringLiteral("%1/3.0/400.0").arg(large));

        // What is left to return is the M's two, whichever order the sizes came back in.
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-2"));
        // The L line has nothing left and is no longer offered. Had the three returned been
        // counted by product, they would have used up the M's two as well.
        QCOMPARE(lines(page)->rowCount(), 1);
        QCOMPARE(lines(page)->item(0, 0)->text(), QStringLiteral("Shirt (M / Red)"));
        QCOMPARE(qtyAt(page, 0)->maximum(), 2.0);
        QVERIFY(returnMedium(3).isEmpty());
        QCOMPARE(err, QStringLiteral("Return qty exceeds sold qty for Shirt"));
        // The refused attempts wrote nothing, so the two M can still come back: 2 + 2 = 4 M, and 8
        // shirts in all.
        QVERIFY2(!returnMedium(2).isEmpty(), qPrintable(err));
        QCOMPARE(variants.variantStock(medium, -1), 4.0);
        QCOMPARE(variants.variantStock(large, -1), 4.0);
        QCOMPARE(stockOf(shirt), 8.0);
        QCOMPARE(scalar(QStringLiteral("SELECT unit_cost FROM sale_return_items WHERE variant_id=?"), {medium}).toDouble(),
                 300.0);
    }


    // Jeans kept by size: 3 M and 16 L in stock, bought on one purchase at 300 and 400.
    // The return page lists each size with its own stock ("3", not the product's 19); two
    // M go back out of the M at the M's cost, and the L is untouched.
    void aSizeGoesBackToItsSupplierFromThePage()
    {
        exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('S-1', 'Rahim Traders', '0181')"));
        const int jeans = stockedItem(QStringLiteral("Denim Jeans"), 0);
        const int medium = sizeOf(jeans, QStringLiteral("M"), 300, 3);
        const int large = sizeOf(jeans, QStringLiteral("L"), 400, 16);
        // The stock comes from sizeOf(); the purchase is written beside it, unpaid, at 3 × 300 +
        // 16 × 400 = 7300. Each line names its size, which ties it to that size's stock and cost.
        exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, total, paid, "
                            "branch_id) VALUES ('P-7', 'S-1', 'Rahim Traders', '2026-03-01', 7300, 0, ?)"),
             {branch()});
        exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, serial_no, "
                            "variant_id, variant_size, variant_color) VALUES ('P-7', ?, 'Denim Jeans', 3, 300, '', ?, "
                            "'M', 'Red'), ('P-7', ?, 'Denim Jeans', 16, 400, '', ?, 'L', 'Red')"),
             {jeans, medium, jeans, large});
        QCOMPARE(stockOf(jeans), 19.0);
        // Checked before the return as well, so a fault in the prepared data is not taken for one
        // made by the return.
        verifyStockIdentities();

        PurchaseReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        startFor(page, QStringLiteral("comboSupplier"), QStringLiteral("S-1"));
        QCOMPARE(lines(page)->rowCount(), 2);
        QCOMPARE(lines(page)->item(0, 0)->text(), QStringLiteral("Denim Jeans (M / Red)"));
        QCOMPARE(lines(page)->item(0, 6)->text(), QStringLiteral("3"));
        QCOMPARE(lines(page)->item(1, 6)->text(), QStringLiteral("16"));
        QCOMPARE(qtyAt(page, 0, 7)->maximum(), 3.0);
        qtyAt(page, 0, 7)->setValue(2);
        QCOMPARE(alloc(page)->item(0, 1)->text(), UiStyle::money(600));
        QVERIFY(child<QLabel>(page, QStringLiteral("lblWarn"))->isHidden());
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        Variant::VariantService& variants = Variant::VariantService::instance();
        QCOMPARE(variants.variantStock(medium, -1), 1.0);
        QCOMPARE(variants.variantStock(large, -1), 16.0);
        QCOMPARE(stockOf(jeans), 17.0);
        QCOMPARE(scalar(QStringLiteral("SELECT variant_id || '/' || qty || '/' || unit_cost FROM purchase_return_items"))
                     .toString(),
                 QStringLiteral("%1/2.0/300.0").arg(medium));
        // The stock movement must carry the same cost as the returned line, 300, and not a figure
        // mixed from both sizes.
        QCOMPARE(scalar(QStringLiteral("SELECT unit_cost FROM stock_movements WHERE movement='PURCHASE_RETURN'"))
                     .toDouble(),
                 300.0);
        verifyStockIdentities();
    }

    // Five pieces of a twelve-piece carton (300) sold at 25 a piece: the page offers the
    // line as 5 pcs at 25; one piece refunds 25.00 and puts a twelfth of a carton back,
    // and the stock then holds whole pieces.
    void aLineSoldInPiecesComesBackInPiecesFromThePage()
    {
        const int biscuits = stockedItem(QStringLiteral("Biscuits"), 10, {}, 200);
        // Stock is kept in cartons, so the line's quantity is 5/12 at the carton price of 300,
        // while the sale_ fields state it as sold: 5 pieces at 25. Both come to 125, which is also
        // the line total.
        QVariantMap sold = line(biscuits, 5.0 / 12.0, 300);
        sold.insert(QStringLiteral("line_total"), 125);
        sold.insert(QStringLiteral("sale_qty"), 5);
        sold.insert(QStringLiteral("conversion_rate"), 12);
        sold.insert(QStringLiteral("sale_unit_price"), 25);
        sold.insert(QStringLiteral("sale_unit_short"), QStringLiteral("pcs"));
        QString err;
        const QString sale = dm().createSale(header(125, QStringLiteral("C-1")), {sold}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        verifyStockIdentities();

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-1"));
        // C-1 also has the two kettle sales, so the row is looked up by the invoice in column 2
        // and not taken by position.
        int row = -1;
        for (int r = 0; r < lines(page)->rowCount(); ++r) {
            if (lines(page)->item(r, 2)->text() == sale)
                row = r;
        }
        QVERIFY(row >= 0);
        QCOMPARE(lines(page)->item(row, 4)->text(), QStringLiteral("5 pcs"));
        QCOMPARE(lines(page)->item(row, 7)->text(), UiStyle::money(25));
        QCOMPARE(qtyAt(page, row)->maximum(), 5.0);
        qtyAt(page, row)->setValue(1);
        QCOMPARE(lines(page)->item(row, 8)->text(), UiStyle::money(25));
        QCOMPARE(refund(page)->value(), 25.0);
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        // Counted in pieces: 120 − 5 + 1 = 116. Multiplying by twelve turns the carton fraction
        // into a figure that can be compared with a whole number.
        QCOMPARE(stockOf(biscuits) * 12, 116.0);
        QCOMPARE(scalar(QStringLiteral("SELECT return_amount FROM sale_return_items")).toDouble(), 25.0);
        QCOMPARE(dm().getAccountBalance(m_till), 975.0);
        verifyStockIdentities();

        // The other four come back as exactly what was sold.
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-1"));
        row = -1;
        for (int r = 0; r < lines(page)->rowCount(); ++r) {
            if (lines(page)->item(r, 2)->text() == sale)
                row = r;
        }
        QVERIFY(row >= 0);
        // Column 5 shows what has already come back, one of the five pieces, and the box allows
        // the remaining four.
        QCOMPARE(lines(page)->item(row, 5)->text(), QStringLiteral("1 pcs"));
        QCOMPARE(qtyAt(page, row)->maximum(), 4.0);
        qtyAt(page, row)->setValue(4);
        chooseAccount(page, m_till);
        save(page);
        // 5/12 of a carton went out, 1/12 and 4/12 came back, so the stock stands at its ten
        // cartons again.
        QCOMPARE(stockOf(biscuits), 10.0);
        verifyStockIdentities();
    }

    // One carton of twelve pieces sold at 300: the page offers the line in cartons and, in
    // the unit box beside the quantity, in pieces; one piece refunds 25.00 of 25.00 and
    // puts back exactly one piece (a twelfth of a carton), and the rest comes back as 11.
    void oneCartonLineComesBackInPiecesFromThePage()
    {
        const int biscuits = stockedItem(QStringLiteral("Biscuits"), 10, {}, 200);
        keptInCartonsOfTwelve(biscuits);
        QString err;
        const QString sale = dm().createSale(header(300, QStringLiteral("C-1")), {line(biscuits, 1, 300)}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.openForSale(sale);
        QCOMPARE(lines(page)->rowCount(), 1);
        // The quantity cell holds a widget with two controls, the number and the unit box, so the
        // unit box is looked up inside it by name.
        QWidget* qtyCell = lines(page)->cellWidget(0, 6);
        QVERIFY(qtyCell);
        auto* unitBox = qtyCell->findChild<QComboBox*>(QStringLiteral("comboReturnUnit"));
        QVERIFY(unitBox);
        QCOMPARE(unitBox->count(), 2);
        QCOMPARE(unitBox->itemText(1), QStringLiteral("pcs"));
        QCOMPARE(qtyAt(page, 0)->maximum(), 1.0);
        // Switching the unit restates the limit: one carton becomes twelve pieces. It comes before
        // the quantity, which is then entered in pieces.
        unitBox->setCurrentIndex(1);
        QCOMPARE(qtyAt(page, 0)->maximum(), 12.0);
        qtyAt(page, 0)->setValue(1);
        QCOMPARE(lines(page)->item(0, 8)->text(), UiStyle::money(25));
        QCOMPARE(refund(page)->value(), 25.0);
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(scalar(QStringLiteral("SELECT return_amount FROM sale_return_items")).toDouble(), 25.0);
        // The saved quantity is in cartons, 1/12, although the user chose pieces, and the refund
        // is 300 / 12 = 25. In pieces the stock is 120 − 12 + 1 = 109.
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM sale_return_items")).toDouble(), 1.0 / 12.0);
        QCOMPARE(stockOf(biscuits) * 12, 109.0);
        verifyStockIdentities();

        // The other eleven pieces are what is left, and come back as exactly the rest.
        page.openForSale(sale);
        QCOMPARE(lines(page)->rowCount(), 1);
        // Looked up again because opening the sale once more lists its rows anew, and the earlier
        // pointer belongs to the row that was there before.
        unitBox = lines(page)->cellWidget(0, 6)->findChild<QComboBox*>(QStringLiteral("comboReturnUnit"));
        unitBox->setCurrentIndex(1);
        QCOMPARE(qtyAt(page, 0)->maximum(), 11.0);
        qtyAt(page, 0)->setValue(11);
        // 11 × 25 = 275, which with the 25 already refunded makes up the 300 of the sale.
        QCOMPARE(lines(page)->item(0, 8)->text(), UiStyle::money(275));
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(stockOf(biscuits), 10.0);
        verifyStockIdentities();
    }

    // A carton at 240 and a piece at 25 of one product on one invoice: the page offers two
    // lines, each sold and returned as itself; once the piece is back its line is gone and
    // the carton's stays whole.
    void twoLinesOfOneProductFromThePage()
    {
        const int biscuits = stockedItem(QStringLiteral("Biscuits"), 10, {}, 200);
        const QVariantMap piece = pieceLine(biscuits, 1, 25);
        QString err;
        const QString sale =
            dm().createSale(header(265, QStringLiteral("C-1")), {line(biscuits, 1, 240), piece}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.openForSale(sale);
        QCOMPARE(lines(page)->rowCount(), 2);
        // The order of the two lines is not assumed: the one sold in pieces is known by its unit.
        const int pieceRow = lines(page)->item(0, 4)->text().endsWith(QLatin1String("pcs")) ? 0 : 1;
        QCOMPARE(lines(page)->item(pieceRow, 4)->text(), QStringLiteral("1 pcs"));
        QCOMPARE(qtyAt(page, pieceRow)->maximum(), 1.0);
        qtyAt(page, pieceRow)->setValue(1);
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));

        page.openForSale(sale);
        QCOMPARE(lines(page)->rowCount(), 1);
        // The returned piece is not counted on the carton's line, which shows 0 returned, can
        // still come back whole and keeps its price of 240. Matched by product alone, the piece
        // would have lowered what is left of the carton.
        QCOMPARE(lines(page)->item(0, 5)->text(), QStringLiteral("0"));
        QCOMPARE(qtyAt(page, 0)->maximum(), 1.0);
        QCOMPARE(lines(page)->item(0, 7)->text(), UiStyle::money(240));
        verifyStockIdentities();
    }

    // A general invoice whose VAT is its own (not its lines'): two lamps at 500 and a bulb at
    // 100 with 5 % VAT, 55, on top of the prices (1,155) or inside them (1,100). A lamp comes
    // back from the page with its share of the VAT: offered, refunded and taken off the
    // total with it, the sale keeping the rest; the returned line keeps its goods' value and
    // the VAT apart.
    void aLineGoesBackWithItsShareOfTheInvoicesVat_data()
    {
        // A lamp's share of the VAT is 55 × 500 / 1100 = 25 in both rows. With VAT on top it is
        // offered at 500 + 25 = 525, with goods of 500; with VAT inside it is offered at 500, of
        // which 475 is goods.
        QTest::addColumn<double>("invoiced");
        QTest::addColumn<double>("offered");
        QTest::addColumn<double>("goods");
        QTest::newRow("VAT on top of the prices") << 1155.0 << 525.0 << 500.0;
        QTest::newRow("VAT inside the prices") << 1100.0 << 500.0 << 475.0;
    }
    void aLineGoesBackWithItsShareOfTheInvoicesVat()
    {
        QFETCH(double, invoiced);
        QFETCH(double, offered);
        QFETCH(double, goods);
        const int lamp = stockedItem(QStringLiteral("Lamp"), 10);
        const int bulb = stockedItem(QStringLiteral("Bulb"), 10);
        QVariantMap h = header(invoiced, QStringLiteral("C-1"));
        // Subtotal and VAT are the same in both rows, so the total alone tells where the VAT lies:
        // 1155 is 1100 + 55, while 1100 already holds it.
        h.insert(QStringLiteral("subtotal"), 1100);
        h.insert(QStringLiteral("tax"), 55);
        QString err;
        const QString sale = dm().createSale(h, {line(lamp, 2, 500), line(bulb, 1, 100)}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.openForSale(sale);
        QCOMPARE(lines(page)->rowCount(), 2);
        const int lampRow = lines(page)->item(0, 0)->text() == QLatin1String("Lamp") ? 0 : 1;
        QCOMPARE(lines(page)->item(lampRow, 7)->text(), UiStyle::money(offered));
        qtyAt(page, lampRow)->setValue(1);
        QCOMPARE(lines(page)->item(lampRow, 8)->text(), UiStyle::money(offered));
        QCOMPARE(refund(page)->value(), offered);
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));

        const auto figure = [&sale](const char* column) {
            return scalar(QStringLiteral("SELECT %1 FROM sales WHERE sale_id=?").arg(QLatin1String(column)), {sale})
                .toDouble();
        };
        // One lamp leaves the invoice with its VAT: the total falls by what was offered, the VAT
        // goes from 55 to 30, and paid falls by the refund, so the sale stays fully paid.
        QCOMPARE(figure("total"), invoiced - offered);
        QCOMPARE(figure("tax"), 30.0);
        QCOMPARE(figure("paid"), invoiced - offered);
        const QString number = savedReturns().value(0);
        QCOMPARE(returnValue(number, "total_amount").toDouble(), offered);
        QCOMPARE(returnValue(number, "sale_tax_lowered").toDouble(), 25.0);
        QCOMPARE(returnValue(number, "refund_amount").toDouble(), offered);
        // Goods and VAT are stored apart and add up to what was offered: 500 + 25 = 525, or 475 +
        // 25 = 500.
        QCOMPARE(scalar(QStringLiteral("SELECT return_amount FROM sale_return_items")).toDouble(), goods);
        QCOMPARE(scalar(QStringLiteral("SELECT tax_amount FROM sale_return_items")).toDouble(), 25.0);
        QCOMPARE(dm().getAccountBalance(m_till), 1000.0 - offered);
    }

    // The reason says what became of the goods: "Damaged Product" (the first, so the
    // default) returns a line as damaged, a reason that says neither as good, and the
    // condition can still be set by hand; the form says where each line goes.
    void theConditionFollowsTheReason()
    {
        SaleReturnWidget page;
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-1"));
        auto* condition = ReturnKit::cellChild<QComboBox>(lines(page), 0, 10);
        auto* reason = ReturnKit::cellChild<QComboBox>(lines(page), 0, 9);
        QVERIFY(condition && reason);
        QCOMPARE(ComboKeys::key(reason), QStringLiteral("Damaged Product"));
        QCOMPARE(ComboKeys::key(condition), QStringLiteral("Damaged"));
        ComboKeys::select(reason, QStringLiteral("Wrong Product"));
        QCOMPARE(ComboKeys::key(condition), QStringLiteral("Good"));
        ComboKeys::select(reason, QStringLiteral("Expired Product"));
        QCOMPARE(ComboKeys::key(condition), QStringLiteral("Expired"));
        // The link goes one way: a condition set by hand leaves the reason as it is, while picking
        // a reason sets the condition again.
        ComboKeys::select(condition, QStringLiteral("Opened"));
        QCOMPARE(ComboKeys::key(reason), QStringLiteral("Expired Product"));
        // The return's reason is every line's: built rows and rows not built yet alike.
        auto* returnReason = child<QComboBox>(page, QStringLiteral("comboReason"));
        // The return's own reason overrides what was chosen on the line, the condition set by hand
        // included: Opened becomes Good.
        ComboKeys::select(returnReason, QStringLiteral("Wrong Product"));
        QCOMPARE(ComboKeys::key(reason), QStringLiteral("Wrong Product"));
        QCOMPARE(ComboKeys::key(condition), QStringLiteral("Good"));
        ComboKeys::select(returnReason, QStringLiteral("Damaged Product"));
        QCOMPARE(ComboKeys::key(condition), QStringLiteral("Damaged"));
        QCOMPARE(ComboKeys::key(ReturnKit::cellChild<QComboBox>(lines(page), 1, 10)), QStringLiteral("Damaged"));
        // Reason first, then condition: the other way round, the reason would turn Opened into
        // Expired.
        ComboKeys::select(reason, QStringLiteral("Expired Product"));
        ComboKeys::select(condition, QStringLiteral("Opened"));

        auto* where = child<QLabel>(page, QStringLiteral("lblWhere"));
        // The text appears only once a quantity is entered. For the kettle, which has no batches
        // here, it says just "back to stock", although the condition is Opened;
        // damagedTabletsStayOffSale() shows the wording for goods kept in batches.
        QVERIFY(where->isHidden());
        qtyAt(page, 0)->setValue(1);
        QVERIFY(!where->isHidden());
        QCOMPARE(where->text(), QStringLiteral("Where the goods go \u2014 Kettle: 1 back to stock"));

        Dialogs::ScriptedHandler dialogs;
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        // The line's own reason is saved, not the return's, which was last set to Damaged Product.
        QCOMPARE(scalar(QStringLiteral("SELECT reason FROM sale_return_items")).toString(),
                 QStringLiteral("Expired Product"));
        verifyStockIdentities();
    }

    // Tablets sold from a batch and returned for the default reason, "Damaged Product":
    // the form says they go to damaged stock, and they do; said good, they go back on sale.
    void damagedTabletsStayOffSale()
    {
        // Comes before the tablets are sold or returned, so the returns saved below reach the
        // batch tables as well.
        Pharmacy::installDataLayerHooks();
        const int tablets = stockedItem(QStringLiteral("Napa 500"), 10);
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"),
                     {Pharmacy::newUuid(), tablets}));
        exec(QStringLiteral("INSERT OR IGNORE INTO warehouses (code, name, branch_id, is_main) VALUES ('W-PH','Shelf',?,1)"),
             {branch()});
        const int shelf = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-PH'")).toInt();
        Pharmacy::StockEngine engine(dm().database());
        engine.setLegacyMovementLog(false);
        // The batch tables keep their own count: 20 tablets of one batch here, apart from the 10
        // given to the item above.
        QVERIFY2(engine.openingStock(tablets, shelf, 20, 2, 0, QStringLiteral("B1"), QStringLiteral("2028-03-31")),
                 qPrintable(engine.lastError()));
        QString err;
        const QString sale = dm().createSale(header(15, QStringLiteral("C-1")), {line(tablets, 3, 5)}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        // The sale is drawn from the batch by this call, under the number of the invoice just
        // created, which links the batch to that invoice for a later return. 20 − 3 = 17 tablets
        // stay good.
        QVERIFY2(engine.sell(sale, 0, tablets, shelf, 3, 5), qPrintable(engine.lastError()));
        // %1 takes the column to add up, so the same query reads the good and the damaged tablets.
        const QString bucketSql = QStringLiteral("SELECT SUM(%1) FROM batch_warehouse_stock s JOIN medicine_batches b "
                                                 "ON b.id=s.batch_id WHERE b.item_id=?");

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-1"));
        int row = -1;
        for (int r = 0; r < lines(page)->rowCount(); ++r) {
            if (lines(page)->item(r, 2)->text() == sale)
                row = r;
        }
        QVERIFY(row >= 0);
        QCOMPARE(ComboKeys::key(ReturnKit::cellChild<QComboBox>(lines(page), row, 10)), QStringLiteral("Damaged"));
        qtyAt(page, row)->setValue(2);
        QCOMPARE(child<QLabel>(page, QStringLiteral("lblWhere"))->text(),
                 QStringLiteral("Where the goods go \u2014 Napa 500: 2 to damaged stock, not for sale (Damaged)"));
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(scalar(bucketSql.arg(QLatin1String("qty_damaged")), {tablets}).toDouble(), 2.0);
        // The good tablets stay at 17; had the two gone back on sale, there would be 19.
        QCOMPARE(scalar(bucketSql.arg(QLatin1String("qty_good")), {tablets}).toDouble(), 17.0);

        // The last one, said good by hand: back on sale.
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-1"));
        row = -1;
        for (int r = 0; r < lines(page)->rowCount(); ++r) {
            if (lines(page)->item(r, 2)->text() == sale)
                row = r;
        }
        QVERIFY(row >= 0);
        // One of the three is left to return. It is said good by hand while the reason keeps its
        // default, and it joins the good tablets: 17 + 1 = 18.
        ComboKeys::select(ReturnKit::cellChild<QComboBox>(lines(page), row, 10), QStringLiteral("Good"));
        qtyAt(page, row)->setValue(1);
        QCOMPARE(child<QLabel>(page, QStringLiteral("lblWhere"))->text(),
                 QStringLiteral("Where the goods go \u2014 Napa 500: 1 back on sale"));
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(scalar(bucketSql.arg(QLatin1String("qty_good")), {tablets}).toDouble(), 18.0);
    }

    // A returned unit is worth what the customer paid for it, after its line's discount and
    // its share of the invoice's: two kettles at 800 sold for 1,400 (or for 1,500 with the
    // invoice's discount alone) come back one at 700 (750) on the page, in the refund, the
    // return and the invoice, for a plain line, a line of serials or a size; with VAT on top,
    // at what was paid with its VAT. The sheet's equity stays where it stood.
    void aReturnedUnitIsWorthWhatWasPaid_data()
    {
        // The goods figure is what one of the two units is worth without VAT: (1500 − 100) / 2 =
        // 700, or (1600 − 100) / 2 = 750. A line total of 1500 is two at 800 less a line discount
        // of 100; 1600 has no line discount. The VAT of 75 adds 37.50 to each unit, which makes
        // 787.50.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("lineTotal");
        QTest::addColumn<double>("discount");
        QTest::addColumn<double>("tax");
        QTest::addColumn<double>("goods");
        QTest::newRow("a line discount and an invoice discount") << "plain" << 1500.0 << 100.0 << 0.0 << 700.0;
        QTest::newRow("an invoice discount only") << "plain" << 1600.0 << 100.0 << 0.0 << 750.0;
        QTest::newRow("a unit of two serials") << "serial" << 1500.0 << 100.0 << 0.0 << 700.0;
        QTest::newRow("a size") << "size" << 1500.0 << 100.0 << 0.0 << 700.0;
        QTest::newRow("VAT on top of the discounts") << "plain" << 1600.0 << 100.0 << 75.0 << 750.0;
    }

    void aReturnedUnitIsWorthWhatWasPaid()
    {
        QFETCH(QString, kind);
        QFETCH(double, lineTotal);
        QFETCH(double, discount);
        QFETCH(double, tax);
        QFETCH(double, goods);
        exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) "
                            "VALUES ('C-3', 'Mita', '01713', 'Retail')"));
        const bool serials = kind == QLatin1String("serial");
        // The serials make up the two units in stock; a product kept by size starts at 0 because
        // sizeOf() stocks it; the plain one gets four.
        const int kettle = serials ? stockedItem(QStringLiteral("Steel Kettle"), 2, {QStringLiteral("K-1"), QStringLiteral("K-2")})
                                   : stockedItem(QStringLiteral("Steel Kettle"), kind == QLatin1String("size") ? 0 : 4);
        const int size = kind == QLatin1String("size") ? sizeOf(kettle, QStringLiteral("2L"), 50, 4) : 0;
        QVariantMap sold = line(kettle, 2, 800, serials ? QStringLiteral("K-1, K-2") : QString());
        sold.insert(QStringLiteral("line_total"), lineTotal);
        if (size > 0)
            sold = sizeLine(sold, size, QStringLiteral("2L"));
        const double total = lineTotal - discount + tax;
        QVariantMap h = header(total, QStringLiteral("C-3"));
        h.insert(QStringLiteral("subtotal"), lineTotal);
        h.insert(QStringLiteral("discount"), discount);
        h.insert(QStringLiteral("tax"), tax);
        // Here the sale does go into the till, unlike the sales of init(): 1000 + 1400 = 2400 in
        // the first row. Money in and money out meet in the same account, so the last return
        // brings the till back to 1000.
        h.insert(QStringLiteral("_cash_to_post"), total);
        h.insert(QStringLiteral("_cash_account_id"), m_till);
        QString err;
        const QString sale = dm().createSale(h, {sold}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        const double paid = goods + tax / 2; // one unit of two, with its half of the VAT
        // Started after the sale, so what it reports as moved comes from the returns alone.
        OpeningsCheck::Watch sheet(dm().database());

        // Stated at its price before the discounts (with its VAT), a line that names its sale
        // line is refused by the returns data.
        if (!serials) {
            // The price before the discounts, raised by the VAT rate: 800 × (1 + 75 / 1500) = 840
            // with VAT, 800 without. One unit of two is within what was sold, so it is the worth
            // and not the quantity that gets refused.
            QVariantMap over = returnLine(kettle, 1, 800 * (1 + tax / (lineTotal - discount)));
            over.insert(QStringLiteral("sale_line_key"), ReturnableLines::ofSale(sale).value(0).value(QStringLiteral("sale_line_key")));
            if (size > 0)
                over = sizeLine(over, size, QStringLiteral("2L"));
            const QVariantMap overHeader{{QStringLiteral("sale_invoice"), sale},
                                         {QStringLiteral("customer_id"), QStringLiteral("C-3")},
                                         {QStringLiteral("total_amount"), over.value(QStringLiteral("return_amount"))},
                                         {QStringLiteral("refund_amount"), 0}};
            QVERIFY(dm().createSaleReturn(overHeader, {over}, &err).isEmpty());
            QCOMPARE(err, QStringLiteral("The return of Steel Kettle is worth more than it was sold for on invoice %1.").arg(sale));
        }

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-3"));
        QCOMPARE(lines(page)->rowCount(), serials ? 2 : 1);
        QCOMPARE(lines(page)->item(0, 7)->text(), UiStyle::money(paid));
        qtyAt(page, 0)->setValue(1);
        QCOMPARE(lines(page)->item(0, 8)->text(), UiStyle::money(paid));
        QCOMPARE(alloc(page)->item(0, 1)->text(), UiStyle::money(paid));
        QCOMPARE(refund(page)->value(), paid);
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));

        const QString back = savedReturns().value(0);
        QCOMPARE(returnValue(back, "total_amount").toDouble(), paid);
        QCOMPARE(returnValue(back, "refund_amount").toDouble(), paid);
        QCOMPARE(scalar(QStringLiteral("SELECT return_amount FROM sale_return_items WHERE return_invoice=?"), {back})
                     .toDouble(),
                 goods);
        // The saved unit price is the paid one, 700 or 750, not the 800 the line was priced at,
        // and it holds no VAT.
        QCOMPARE(scalar(QStringLiteral("SELECT unit_price FROM sale_return_items WHERE return_invoice=?"), {back})
                     .toDouble(),
                 goods);
        const QVariantMap after = dm().getSale(sale);
        // Total, paid and VAT each fall by half. With VAT, 1575 − 787.50 leaves 787.50, of which
        // 37.50 is VAT.
        QCOMPARE(after.value(QStringLiteral("total")).toDouble(), total - paid);
        QCOMPARE(after.value(QStringLiteral("paid")).toDouble(), total - paid);
        QCOMPARE(after.value(QStringLiteral("tax")).toDouble(), tax / 2);
        QCOMPARE(dm().getAccountBalance(m_till), 1000.0 + total - paid);
        const QStringList moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));

        // The rest comes back at the same worth: the invoice ends at nothing.
        startFor(page, QStringLiteral("comboCustomer"), QStringLiteral("C-3"));
        // Row 0 is now the unit that is left; for a line of serials, that is the row of the other
        // serial.
        qtyAt(page, 0)->setValue(1);
        QCOMPARE(refund(page)->value(), total - paid);
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(dm().getSale(sale).value(QStringLiteral("total")).toDouble(), 0.0);
        QCOMPARE(dm().getAccountBalance(m_till), 1000.0);
        QVERIFY2(sheet.moved().isEmpty(), qPrintable(sheet.moved().join(QLatin1Char('\n'))));
    }

    // A sale on installments brought to the page is refused while its contract stands, in the
    // window's language, and nothing of the return is written.
    void anInstallmentSaleIsRefusedInTheWindowsLanguage_data()
    {
        // %1 stays open in the expected text and is filled with the contract's number, which is
        // known only after the sale.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said");
        QTest::newRow("English") << "en"
                                 << "This invoice is the sale of installment contract %1 and cannot be returned while "
                                    "the contract stands.";
        QTest::newRow("Bangla") << "bn" << "এই ইনভয়েসটি কিস্তি চুক্তি %1-এর বিক্রয়; চুক্তিটি বহাল থাকা পর্যন্ত এটি ফেরত নেওয়া যাবে না।";
    }
    void anInstallmentSaleIsRefusedInTheWindowsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, said);
        // Held in a named object that lives to the end of the test, and made before the page,
        // whose messages must come in this language.
        const TestLanguage inForce(language);
        QString err;
        const InstallmentSaleFixture::Sold sold = InstallmentSaleFixture::sellOnInstallments(
            QStringLiteral("C-1"), QStringLiteral("Karim"), m_kettle, m_till, QDateTime::currentDateTime(), &err);
        QVERIFY2(!sold.sale.isEmpty(), qPrintable(err));
        // The message names the contract by its number, while the fixture gives its id.
        const QString contractNo =
            scalar(QStringLiteral("SELECT contract_no FROM installment_contracts WHERE contract_id=?"), {sold.contract})
                .toString();

        SaleReturnWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.openForSale(sold.sale);
        // The page opens such a sale and takes a quantity; the refusal comes only at the save.
        qtyAt(page, 0)->setValue(1);
        chooseAccount(page, m_till);
        save(page);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Critical);
        QCOMPARE(dialogs.last().text, said.arg(contractNo));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sale_returns")).toInt(), 0);
        // The invoice keeps its total of 1200, so the refused return has not lowered the sale
        // either.
        QCOMPARE(dm().getSale(sold.sale).value(QStringLiteral("total")).toDouble(), 1200.0);
    }

private:
    int branch() const { return m_session.biz.mainBranch; }
    SaleSession m_session;
    // The ids and invoice numbers below are set anew by init() and belong to the running test
    // only.
    int m_kettle = 0;
    int m_till = 0;
    // Three kettles at 100 on the older invoice and one on the newer, both paid in full.
    QString m_older;
    QString m_newer;
};

ORVANE_TEST_MAIN(ReturnSaveTest)
#include "tst_returnsave.moc"
