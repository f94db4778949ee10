// The contract cart and the terms: lines merged per product and unit, stock checked in base
// units across units, the cells of a line (sale-unit figures, price, discount, quantity
// with its steps, tracked lines locked), removal, the totals and the down payment's cap;
// then the schedule preview of the terms, live and on request, and its table.

#include "installmentpagetesting.h"
#include "support/testmain.h"

#include "pages/installment/installmentwidget_p.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>

namespace {

namespace Ipt = InstPageTest;
namespace Sf = SaleFixture;

// Reads the item anew from the data layer on each call, so the map carries the unit and stock
// fields as they are at that moment rather than as they were when the item was created.
QVariantMap cartItem(int id)
{
    return Sf::dm().getItem(id, false);
}

// Gives the texts of one schedule row from left to right, for comparing a whole row at once. Each
// cell of the row must hold an item, since item() returns null for a cell that was never filled
// and the text is read without a check.
QStringList cartScheduleRow(const QTableWidget* table, int row)
{
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells << table->item(row, c)->text();
    return cells;
}

} // namespace

// Every test builds its own page on the shared session and works on the page's members directly:
// cartLines is the cart's data, productCartTable its display. In that table column 1 holds the
// price, 2 the discount, 3 the quantity, 4 the line total and 5 the delete button.
class TstInstallmentCart : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;

    // The product handed to the cart as product selection does, at `price` a base unit.
    void add(InstallmentWidget& page, int itemId, double saleQty, double price, int unitId = 0, double rate = 1,
             const QStringList& serials = {})
    {
        // addCartLine takes no price argument, so the price has to stand in the picker's spin box
        // before the call. It is always per base unit: 1200 means 1200 a box even when the line is
        // sold in Pcs. A unitId of 0 falls back to the item's own unit.
        page.productPriceSpin->setValue(price);
        const QVariantMap item = cartItem(itemId);
        page.addCartLine(item, serials, unitId > 0 ? unitId : item.value(QStringLiteral("unit_id")).toInt(), rate,
                         saleQty);
    }

    // Soap kept in boxes (10 of them) and sold by the box or in Pcs, 12 to a box.
    int soapByBoxAndPcs(int* box, int* pcs)
    {
        *box = Ipt::instUnit(QStringLiteral("Box"));
        *pcs = Ipt::instUnit(QStringLiteral("Pcs"));
        // At 1200 a box and 12 Pcs to a box, one of the Pcs costs 100. A failure of either step
        // comes back as 0, which the callers check with QVERIFY; a failed check inside a helper
        // would leave only the helper and let the test run on.
        const int soap = Ipt::instItem(QStringLiteral("Soap"), QStringLiteral("SOAP-1"), 1200, 10);
        return soap > 0 && Ipt::instSecondUnit(soap, *box, *pcs, 12) ? soap : 0;
    }

    // Finds an editor by its object name inside the widget of a cell, because a cell may hold
    // several controls, as the quantity cell does with its spin box and its two step buttons.
    // Gives null when the cell has no widget or no child of that name and type.
    template <class T>
    T* cellEditor(InstallmentWidget& page, int row, int column, const QString& name)
    {
        QWidget* host = page.productCartTable->cellWidget(row, column);
        return host ? host->findChild<T*>(name) : nullptr;
    }

    // Reads a figure of a cart line as a number. The row must exist, and a key the line lacks
    // reads as 0, so a misspelt key looks like a zero figure and not like an error.
    double lineValue(const InstallmentWidget& page, int row, const char* key)
    {
        return page.cartLines.at(row).value(QLatin1String(key)).toDouble();
    }

private slots:
    // The session is opened once for the whole class; when this check fails, QtTest runs none of
    // the tests.
    void initTestCase() { QVERIFY(m_session.open()); }
    // QtTest calls this before each test and before each row of a data-driven one. Several tests
    // create items under the same codes, such as TV-1 and SOAP-1, and count on starting from the
    // reset state.
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    // Lines are merged on product and unit together: the same product in the same unit adds to its
    // line, while another unit opens a second one. The stock check still adds up all lines of the
    // product.
    void aProductGetsOneLinePerUnit()
    {
        int box = 0;
        int pcs = 0;
        const int soap = soapByBoxAndPcs(&box, &pcs);
        QVERIFY(soap > 0);
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        add(page, soap, 2, 1200, box);
        add(page, soap, 3, 1150, box);
        QCOMPARE(page.cartLines.size(), 1);
        QCOMPARE(lineValue(page, 0, "qty"), 5.0);
        // The whole line takes the latest price.
        QCOMPARE(lineValue(page, 0, "unit_price"), 1150.0);
        // 5 boxes at 1150 make 5750. Had each addition kept its own price, the line would come to
        // 2 x 1200 + 3 x 1150 = 5850.
        QCOMPARE(lineValue(page, 0, "line_total"), 5750.0);
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("sale_unit_short")).toString(), QStringLiteral("Box"));

        // Pcs get a line of their own, and the stock counts both lines in boxes.
        add(page, soap, 24, 1200, pcs, 12);
        QCOMPARE(page.cartLines.size(), 2);
        QCOMPARE(page.cartLines.at(1).value(QStringLiteral("sale_unit_short")).toString(), QStringLiteral("Pcs"));
        // The line's qty is kept in the base unit: 24 Pcs at a rate of 12 are 2 boxes.
        QCOMPARE(lineValue(page, 1, "qty"), 2.0);
        // 10 boxes, 7 on the contract: 3 boxes are 36 Pcs, 37 is one too many.
        add(page, soap, 37, 1200, pcs, 12);
        QCOMPARE(dialogs.last().title, QStringLiteral("Stock"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Not enough stock available."));
        // A refused addition leaves the existing line exactly as it was; nothing is added up to
        // the limit.
        QCOMPARE(lineValue(page, 1, "qty"), 2.0);
        add(page, soap, 36, 1200, pcs, 12);
        // 36 Pcs are 3 boxes, so this line goes from 2 to 5. With the 5 boxes of the first line
        // that is the whole stock of 10, which is still allowed.
        QCOMPARE(lineValue(page, 1, "qty"), 5.0);
        // Only the 37 Pcs raised a warning; the four accepted additions said nothing.
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        // The label counts lines, not pieces: two lines stand for 10 boxes here.
        QCOMPARE(page.lblItemsCount->text(), QStringLiteral("Total Items: 2"));
    }

    // Both rows sit at the edge of the stock. Six of the ten boxes are taken first, which leaves
    // 4: 48 / 12 is exactly 4, while 49 / 12 is about 4.083 and goes over.
    void theStockIsCountedInBaseUnitsAcrossUnits_data()
    {
        QTest::addColumn<double>("count");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("48 Pcs fill the stock") << 48.0 << true;
        QTest::newRow("49 Pcs are one too many") << 49.0 << false;
    }

    // Here the Pcs come as a new line and not as an addition to an existing one, so a refusal has
    // to keep the line from being created at all.
    void theStockIsCountedInBaseUnitsAcrossUnits()
    {
        QFETCH(double, count);
        QFETCH(bool, accepted);
        int box = 0;
        int pcs = 0;
        const int soap = soapByBoxAndPcs(&box, &pcs);
        QVERIFY(soap > 0);
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        add(page, soap, 6, 1200, box);
        add(page, soap, count, 1200, pcs, 12);
        // Accepted, the cart has the box line and the Pcs line. Refused, only the box line is left
        // and exactly one warning was shown.
        QCOMPARE(page.cartLines.size(), accepted ? 2 : 1);
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), accepted ? 0 : 1);
        if (accepted)
            QCOMPARE(lineValue(page, 1, "qty"), 4.0);
    }

    // A line sold in a second unit carries two sets of figures: qty and unit_price in the base
    // unit, sale_qty and sale_unit_price in the unit sold. The cells show and edit the second set,
    // and an edit has to be carried back to the first.
    void aSecondUnitLineShowsItsOwnFigures()
    {
        int box = 0;
        int pcs = 0;
        const int soap = soapByBoxAndPcs(&box, &pcs);
        QVERIFY(soap > 0);
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        add(page, soap, 24, 1200, pcs, 12);
        QCOMPARE(lineValue(page, 0, "qty"), 2.0);
        QCOMPARE(lineValue(page, 0, "sale_qty"), 24.0);
        // 1200 a box divided by 12 gives 100 for one of the Pcs. Both sets of figures lead to the
        // same total: 2 x 1200 and 24 x 100 are 2400.
        QCOMPARE(lineValue(page, 0, "sale_unit_price"), 100.0);
        QCOMPARE(lineValue(page, 0, "line_total"), 2400.0);
        auto* qty = cellEditor<QDoubleSpinBox>(page, 0, 3, QStringLiteral("cartQty"));
        auto* price = cellEditor<QDoubleSpinBox>(page, 0, 1, QStringLiteral("cartPrice"));
        QVERIFY(qty && price);
        QCOMPARE(qty->value(), 24.0);
        // An untracked line takes fractions, with three decimals; a line with serials shows none.
        QCOMPARE(qty->decimals(), 3);
        QCOMPARE(price->value(), 100.0);
        QCOMPARE(page.productCartTable->cellWidget(0, 3)->findChild<QLabel*>()->text(), QStringLiteral("Pcs"));
        price->setValue(90);
        // The 90 typed is per Pcs, so the base price becomes 90 x 12 = 1080 and the line total 2 x
        // 1080 = 2160.
        QCOMPARE(lineValue(page, 0, "unit_price"), 1080.0);
        QCOMPARE(lineValue(page, 0, "line_total"), 2160.0);
        QCOMPARE(page.productCartTable->item(0, 4)->text(), UiStyle::money(2160));
        // One price edit has to reach the line's total cell, the total's spin box and both labels.
        // Each is checked, as each could go stale without the others.
        QCOMPARE(page.saleTotalSpin->value(), 2160.0);
        QCOMPARE(page.lblSaleTotal->text(), UiStyle::money(2160));
        QCOMPARE(page.cartSubtotalLabel->text(), QStringLiteral("Total Amount:  %1").arg(UiStyle::money(2160)));
    }

    // A service is created with a stock of 0, so any stock check at all would refuse the very
    // first addition. The check for a quantity above zero holds for services as well.
    void servicesIgnoreStockAndZeroIsRefused()
    {
        const int fitting = Ipt::instItem(QStringLiteral("Fitting"), QStringLiteral("FIT-1"), 500, 0, {},
                                          QStringLiteral("Service"));
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        add(page, fitting, 25, 500);
        QCOMPARE(page.cartLines.size(), 1);
        QCOMPARE(lineValue(page, 0, "qty"), 25.0);
        QCOMPARE(dialogs.requests().size(), 0);
        // No quantity handed in and none in the picker.
        page.productQtySpin->setMinimum(0);
        // The minimum has to be lowered first: a spin box clamps setValue to its range, so the 0
        // would not hold against a higher minimum.
        page.productQtySpin->setValue(0);
        add(page, fitting, 0, 500);
        QCOMPARE(dialogs.last().title, QStringLiteral("Validation"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Quantity must be greater than 0."));
        // The refused addition has not touched the 25 already on the line.
        QCOMPARE(lineValue(page, 0, "qty"), 25.0);
        // A quantity cell of a service takes any figure too.
        cellEditor<QDoubleSpinBox>(page, 0, 3, QStringLiteral("cartQty"))->setValue(900);
        QCOMPARE(lineValue(page, 0, "qty"), 900.0);
    }

    // The quantity of a line with serials is the number of its serials. It is not handed in and
    // cannot be edited, which keeps the count and the list from drifting apart.
    void aTrackedLineShowsItsSerialsAndKeepsItsQuantity()
    {
        const int phone = Ipt::instItem(QStringLiteral("Phone <X>"), QStringLiteral("PH-1"), 15000, 3,
                                        {QStringLiteral("SN-A"), QStringLiteral("SN-B"), QStringLiteral("SN-C")});
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        // The quantity is passed as 0 on purpose: with two serials the line must come out with a
        // quantity of 2.
        add(page, phone, 0, 15000, 0, 1, {QStringLiteral("SN-A"), QStringLiteral("SN-B")});
        QCOMPARE(page.cartLines.size(), 1);
        QCOMPARE(lineValue(page, 0, "qty"), 2.0);
        QVERIFY(page.cartLines.at(0).value(QStringLiteral("track_serial")).toBool());
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("serial_no")).toString(), QStringLiteral("SN-A, SN-B"));
        QCOMPARE(page.productCartTable->item(0, 0)->toolTip(), QStringLiteral("Phone <X>\nSerial: SN-A, SN-B"));
        // The name cell's widget is the label itself, not a container around it, so it is cast
        // directly instead of being searched for with cellEditor.
        auto* name = qobject_cast<QLabel*>(page.productCartTable->cellWidget(0, 0));
        QVERIFY(name);
        // The label shows rich text, where an unescaped <X> would be read as a tag and vanish from
        // the name. The tool tip above is expected with the name as it was entered.
        QVERIFY(name->text().contains(QStringLiteral("Phone &lt;X&gt;")));
        QVERIFY(name->text().contains(QStringLiteral("SN: SN-A, SN-B")));
        // The label covers the cell, so it has to let mouse events through for a click on the name
        // to reach the table and select the row.
        QVERIFY(name->testAttribute(Qt::WA_TransparentForMouseEvents));
        auto* qty = cellEditor<QDoubleSpinBox>(page, 0, 3, QStringLiteral("cartQty"));
        QCOMPARE(qty->decimals(), 0);
        QVERIFY(!qty->isEnabled());
        QVERIFY(!cellEditor<QPushButton>(page, 0, 3, QStringLiteral("cartPlus"))->isEnabled());
        QVERIFY(!cellEditor<QPushButton>(page, 0, 3, QStringLiteral("cartMinus"))->isEnabled());
        // Another serial joins the line, a repeat in other letters does not, and the
        // quantity stays the number of serials.
        add(page, phone, 0, 15000, 0, 1, {QStringLiteral("sn-b"), QStringLiteral("SN-C")});
        // SN-B and sn-b are the same serial, and the spelling entered first stays. Two serials
        // plus one new one make 3, which is the whole stock, so no warning follows.
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("serials")).toStringList(),
                 QStringList({QStringLiteral("SN-A"), QStringLiteral("SN-B"), QStringLiteral("SN-C")}));
        QCOMPARE(lineValue(page, 0, "qty"), 3.0);
        QCOMPARE(dialogs.requests().size(), 0);
        // Nothing new: nothing to add.
        add(page, phone, 0, 15000, 0, 1, {QStringLiteral("sn-c")});
        // With every serial already on the line the quantity to add is 0, so the message is the
        // one for a missing quantity, not the one about stock.
        QCOMPARE(dialogs.last().text, QStringLiteral("Quantity must be greater than 0."));
        QCOMPARE(lineValue(page, 0, "qty"), 3.0);
    }

    // Follows one cart of two lines through edits in its cells. Each edit must reach the line, its
    // total, the sale total and the down payment's limit, and a refused edit must leave all of
    // them alone.
    void theCellsChangeTheirLineAndTheTotals()
    {
        const int tv = Ipt::instItem(QStringLiteral("TV"), QStringLiteral("TV-1"), 1000, 5);
        const int fan = Ipt::instItem(QStringLiteral("Fan"), QStringLiteral("FAN-1"), 300, 5);
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        add(page, tv, 2, 1000);
        add(page, fan, 1, 300);
        QCOMPARE(page.saleTotalSpin->value(), 2300.0);

        // The discount is a percentage: 100 takes the whole 300 off the fan. The line stays in the
        // cart at 0, so from here on the sale total is that of the TV alone.
        cellEditor<QDoubleSpinBox>(page, 1, 2, QStringLiteral("cartDiscount"))->setValue(100);
        QCOMPARE(lineValue(page, 1, "line_total"), 0.0);
        QCOMPARE(page.productCartTable->item(1, 4)->text(), UiStyle::money(0));
        QCOMPARE(page.saleTotalSpin->value(), 2000.0);

        // Beyond the stock as it is now (one TV sold elsewhere meanwhile): refused, no trace.
        QString err;
        QVERIFY2(!Sf::dm().createSale(Sf::header(1000), {Sf::line(tv, 1, 1000)}, &err).isEmpty(), qPrintable(err));
        auto* qty = cellEditor<QDoubleSpinBox>(page, 0, 3, QStringLiteral("cartQty"));
        // 5 would have fitted the stock as it stood when the line was added. Only a stock figure
        // read at the time of the edit, now 4, refuses it, and the cell goes back to the 2 of the
        // line.
        qty->setValue(5);
        QCOMPARE(dialogs.last().title, QStringLiteral("Stock"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Not enough stock available in the base unit."));
        QCOMPARE(qty->value(), 2.0);
        QCOMPARE(lineValue(page, 0, "qty"), 2.0);
        // 4 is all that is left and is accepted, giving 4 x 1000 = 4000.
        qty->setValue(4);
        QCOMPARE(lineValue(page, 0, "qty"), 4.0);
        QCOMPARE(page.saleTotalSpin->value(), 4000.0);
        cellEditor<QPushButton>(page, 0, 3, QStringLiteral("cartMinus"))->click();
        QCOMPARE(lineValue(page, 0, "qty"), 3.0);
        qty->setValue(1);
        cellEditor<QPushButton>(page, 0, 3, QStringLiteral("cartMinus"))->click();
        // A step down from 1 would reach 0, which is no valid quantity, so it stops at 0.01. The
        // button does not remove a line.
        QCOMPARE(lineValue(page, 0, "qty"), 0.01);

        // The down payment follows the total down.
        qty->setValue(1);
        // The total is 1000 at this point, so 900 lies within the limit and is taken as it is.
        page.downPaymentSpin->setValue(900);
        cellEditor<QDoubleSpinBox>(page, 0, 1, QStringLiteral("cartPrice"))->setValue(500);
        // At a price of 500 the total is 500, which becomes the spin box's maximum. Lowering the
        // maximum pulls the 900 down with it.
        QCOMPARE(page.downPaymentSpin->maximum(), 500.0);
        QCOMPARE(page.downPaymentSpin->value(), 500.0);

        // "Remove Selected" without a row does nothing; the row's own button removes it.
        page.productCartTable->setCurrentCell(-1, -1);
        page.btnRemoveProduct->click();
        QCOMPARE(page.cartLines.size(), 2);
        // Remembers how many dialogs were shown so far; the check at the end proves that neither
        // way of removing a line asks or warns.
        const int before = dialogs.requests().size();
        cellEditor<QPushButton>(page, 0, 5, QStringLiteral("cartDelete"))->click();
        QCOMPARE(page.cartLines.size(), 1);
        // The fan has moved up to index 0, so it was the TV's own line that went and not simply
        // the last one.
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("item_id")).toInt(), fan);
        // Any cell of the row will do as the current one; the removal goes by the row, here with
        // the price cell current.
        page.productCartTable->setCurrentCell(0, 1);
        page.btnRemoveProduct->click();
        QVERIFY(page.cartLines.isEmpty());
        QCOMPARE(dialogs.requests().size(), before);
    }

    // Figures set by code take effect at once in the other tests. Keys typed into a cell stay
    // pending until they are entered, and commitCartEditors brings them into the cart before a
    // save.
    void aTypedFigureCountsOnceEnteredAndBeforeASave()
    {
        const int tv = Ipt::instItem(QStringLiteral("TV"), QStringLiteral("TV-1"), 1000, 3);
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        add(page, tv, 1, 1000);
        auto* qty = cellEditor<QDoubleSpinBox>(page, 0, 3, QStringLiteral("cartQty"));
        // Typing "2" then "5": not checked digit by digit.
        qty->selectAll();
        // The selection made just before lets the keys replace the shown quantity instead of being
        // inserted into it.
        QTest::keyClicks(qty, QStringLiteral("25"));
        QCOMPARE(lineValue(page, 0, "qty"), 1.0);
        QCOMPARE(dialogs.requests().size(), 0);
        // 25 goes beyond the stock of 3, so the commit warns once and returns false, which tells
        // the caller not to go on with the save. The line keeps its quantity of 1.
        QVERIFY(!page.commitCartEditors());
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(lineValue(page, 0, "qty"), 1.0);
        qty->selectAll();
        QTest::keyClicks(qty, QStringLiteral("2"));
        auto* price = cellEditor<QDoubleSpinBox>(page, 0, 1, QStringLiteral("cartPrice"));
        price->selectAll();
        QTest::keyClicks(price, QStringLiteral("950"));
        // Now two cells hold pending text at the same time; the price is still the old one until
        // the commit.
        QCOMPARE(lineValue(page, 0, "unit_price"), 1000.0);
        // One call takes in both cells: 2 x 950 = 1900. True means that nothing was refused.
        QVERIFY(page.commitCartEditors());
        QCOMPARE(lineValue(page, 0, "qty"), 2.0);
        QCOMPARE(lineValue(page, 0, "unit_price"), 950.0);
        QCOMPARE(page.saleTotalSpin->value(), 1900.0);
    }

    // A new sale without lines must show zeroes everywhere. Two helpers format them: money for the
    // subtotal line and moneyOrZero for the other labels, so the expected texts are built with the
    // matching one.
    void anEmptyCartShowsZeroes()
    {
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        QCOMPARE(page.lblItemsCount->text(), QStringLiteral("Total Items: 0"));
        QCOMPARE(page.cartSubtotalLabel->text(), QStringLiteral("Total Amount:  %1").arg(UiStyle::money(0)));
        QCOMPARE(page.lblSaleTotal->text(), UiStyle::moneyOrZero(0, -1));
        // With a total of 0 the limit is 0 as well, so no down payment can be entered before there
        // is something in the cart.
        QCOMPARE(page.downPaymentSpin->maximum(), 0.0);
        QCOMPARE(page.scheduleTable->rowCount(), 0);
        for (QLabel* label : {page.lblPrincipal, page.lblInterest, page.lblTotalPayable, page.lblInstallmentAmt})
            QCOMPARE(label->text(), UiStyle::moneyOrZero(0, -1));
    }

    // ---- Terms and schedule preview ------------------------------------------------------

    void thePreviewFollowsTheTerms()
    {
        // The preview is rebuilt on changes of the cart and of the terms; the preview button is
        // not pressed anywhere in this test. The terms are set before the product here, so the
        // first schedule appears with the added line.
        const int tv = Ipt::instItem(QStringLiteral("TV"), QStringLiteral("TV-1"), 1000, 5);
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        page.countSpin->setValue(3);
        page.firstDueEdit->setDate(QDate(2025, 1, 15));
        add(page, tv, 1, 1000);
        QCOMPARE(page.scheduleTable->rowCount(), 3);
        // 1000 over 3 months without interest: 333.33 is due out of the 1,000.00 open at the
        // start, which leaves 666.67.
        QCOMPARE(cartScheduleRow(page.scheduleTable, 0),
                 QStringList({"1", "2025-01-15", "1,000.00", "333.33", "0.00", "333.33", "666.67"}));
        QCOMPARE(page.scheduleTable->item(1, 1)->text(), QStringLiteral("2025-02-15"));
        // The last installment takes up the rounding: 1000 - 2 x 333.33 = 333.34. Without it the
        // rows would add up to 999.99.
        QCOMPARE(page.scheduleTable->item(2, 5)->text(), QStringLiteral("333.34"));
        QVERIFY(page.scheduleTable->item(2, 5)->font().bold());
        QCOMPARE(page.scheduleTable->item(0, 2)->textAlignment(), int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(page.lblPrincipal->text(), UiStyle::money(1000));
        QCOMPARE(page.lblTotalPayable->text(), UiStyle::money(1000));
        QCOMPARE(page.lblInterest->text(), UiStyle::moneyOrZero(0, -1));
        // The label shows the regular installment, not the last one with its extra cent.
        QCOMPARE(page.lblInstallmentAmt->text(), UiStyle::money(333.33));

        // Flat 12 % over 6 months on 12,500.50 financed: grouped amounts, interest shown.
        page.cartLines[0].insert(QStringLiteral("unit_price"), 12500.5);
        // The price was written into the line behind the page's back, so the line's own figures
        // have to be worked out first; the refresh after it then shows them and sums them up.
        InstUi::recomputeLine(page.cartLines[0]);
        page.refreshProductCart();
        // The choices are looked up by their stored code, not by the text shown. An unknown code
        // gives index -1, which would clear the combo box.
        page.interestMethodCombo->setCurrentIndex(page.interestMethodCombo->findData(QStringLiteral("Flat")));
        page.rateSpin->setValue(12);
        page.countSpin->setValue(6);
        QCOMPARE(page.scheduleTable->rowCount(), 6);
        QCOMPARE(page.scheduleTable->item(0, 2)->text(), QStringLiteral("12,500.50"));
        // 12,500.50 x 12 % x 6/12 = 750.03, and with the principal that makes 13,250.53.
        QCOMPARE(page.lblInterest->text(), UiStyle::money(750.03));
        QCOMPARE(page.lblTotalPayable->text(), UiStyle::money(13250.53));

        // One installment: no per-installment figure, the row carries it all.
        page.interestMethodCombo->setCurrentIndex(page.interestMethodCombo->findData(QStringLiteral("None")));
        page.countSpin->setValue(1);
        QCOMPARE(page.scheduleTable->rowCount(), 1);
        QCOMPARE(page.lblInstallmentAmt->text(), UiStyle::money(0));
        QCOMPARE(page.scheduleTable->item(0, 5)->text(), QStringLiteral("12,500.50"));

        // Custom days: the interval opens and is used.
        page.freqCombo->setCurrentIndex(page.freqCombo->findData(QStringLiteral("CustomDays")));
        QVERIFY(page.customDaysSpin->isEnabled());
        page.countSpin->setValue(2);
        page.customDaysSpin->setValue(10);
        // Ten days after 15 January is the 25th.
        QCOMPARE(page.scheduleTable->item(1, 1)->text(), QStringLiteral("2025-01-25"));
        // The 10 stays in the disabled spin box but no longer counts: the second date is now seven
        // days after the first.
        page.freqCombo->setCurrentIndex(page.freqCombo->findData(QStringLiteral("Weekly")));
        QVERIFY(!page.customDaysSpin->isEnabled());
        QCOMPARE(page.scheduleTable->item(1, 1)->text(), QStringLiteral("2025-01-22"));
    }

    // With nothing left to finance there are two ways to an empty schedule. The live preview
    // clears itself silently, as it runs while the user is still typing, and the button explains
    // why there is nothing to show.
    void aDownPaymentOfTheWholeTotalHasNoSchedule()
    {
        const int tv = Ipt::instItem(QStringLiteral("TV"), QStringLiteral("TV-1"), 1000, 5);
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        add(page, tv, 1, 1000);
        // The number of installments is not set in this test; a new sale starts with six.
        QCOMPARE(page.scheduleTable->rowCount(), 6);
        // 1000 is just within the limit, which equals the sale total.
        page.downPaymentSpin->setValue(1000);
        // Live: empty, zeroes, nothing said.
        QCOMPARE(page.scheduleTable->rowCount(), 0);
        QCOMPARE(page.lblPrincipal->text(), UiStyle::moneyOrZero(0, -1));
        QCOMPARE(dialogs.requests().size(), 0);
        // Asked for: the calculator's reason; the labels keep what they showed.
        const QString principal = QStringLiteral("shown before");
        // A text no calculation could produce: if the refused preview wrote the label at all, the
        // check at the end would notice.
        page.lblPrincipal->setText(principal);
        page.btnPreviewSchedule->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Schedule"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Financed principal is zero; no installments needed."));
        QCOMPARE(page.scheduleTable->rowCount(), 0);
        QCOMPARE(page.lblPrincipal->text(), principal);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the .moc file has to be included after it,
// under this file's own name; otherwise its meta-object code is missing when linking.
ORVANE_TEST_MAIN(TstInstallmentCart)
#include "tst_installmentcart.moc"
