// The sale and purchase return pages: starting a return (empty or on one invoice), the
// party search, the returnable lines of a customer, of the walk-in sales and of a supplier,
// and the refusals before the form opens.

#include "../../data/salefixture.h"
#include "returnpageprobe.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "core/testhooks.h"
#include "data/branches/branchcontext.h"
#include "pages/purchases/purchasereturnwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "pages/shared/returnkit.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QFontMetrics>
#include <QTableWidget>

using namespace SaleFixture;

namespace {

// A customer added without a phone gets one made from its id, such as "p-C-5" for C-5, so
// customers with different ids do not share a blank or equal phone.
void addCustomer(const QString& id, const QString& name, const QString& phone = QString())
{
    exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) VALUES (?,?,?,'Retail')"),
         {id, name, phone.isEmpty() ? QStringLiteral("p-") + id : phone});
}

// A sale of `branchId` with lines of (item, qty, price, serials).
void storedSale(const QString& saleId, const QString& customerId, const QString& date, int branchId,
                const QList<QVariantList>& lines)
{
    // The header is the same whatever the lines add up to: total and paid are 100 and the
    // customer's name is fixed. Figures a test checks must therefore come from the lines. An empty
    // customer id makes a walk-in sale.
    exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_id, customer_name, sale_date, total, paid) "
                        "VALUES (?, ?, ?, 'Karim', ?, 100, 100)"),
         {saleId, branchId, customerId, date});
    // The name is copied from items by id, so the product has to be stored before its sale or the
    // line gets a null name. The first three values are required, since at() needs them there;
    // value(3, ...) lets a line without serials leave the fourth out.
    for (const QVariantList& l : lines)
        exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, serial_no) "
                            "VALUES (?, ?, (SELECT name FROM items WHERE id=?), ?, ?, ?)"),
             {saleId, l.at(0), l.at(0), l.at(1), l.at(2), l.value(3, QString())});
}

// Writes an unpaid purchase of 500 in the current branch, with one serial-less line at cost 50.
// The supplier id is not looked up, which lets refusals() store a purchase whose supplier is not
// there. A test that needs stock sets it separately.
void storedPurchase(const QString& purchaseId, const QString& supplierId, int itemId, double qty)
{
    exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, total, paid, "
                        "branch_id) VALUES (?, ?, 'Rahim Traders', '2026-03-01', 500, 0, ?)"),
         {purchaseId, supplierId, dm().currentBranchId()});
    exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, serial_no) "
                        "VALUES (?, ?, (SELECT name FROM items WHERE id=?), ?, 50, '')"),
         {purchaseId, itemId, itemId, qty});
}

using ReturnPageProbe::lines;
using ReturnPageProbe::qtyAt;
using ReturnPageProbe::setBusinessMode;
using WidgetProbe::child;

// The page stacks the history at index 0 and the form at index 1; findChild() takes the first
// stacked widget it meets in the page.
bool formShown(QWidget& page)
{
    return page.findChild<QStackedWidget*>()->currentIndex() == 1;
}

// A typed sale filter hides rows and leaves them in the table, so rowCount() does not tell what
// the user sees. With 120 rows and a filter that fits one of them, rowCount() stays 120 and this
// gives 1.
int visibleRows(QWidget& page)
{
    int n = 0;
    for (int r = 0; r < lines(page)->rowCount(); ++r)
        n += lines(page)->isRowHidden(r) ? 0 : 1;
    return n;
}

} // namespace

// The tests run on one session: it is opened once, and init() puts the data, the business mode and
// the signed-in employee back before each test function and each data row. A test may therefore
// change these without undoing it, and has to store the sales and parties it needs itself.
class ReturnPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // The tests share ids such as S-1, S-9 and P-1, so the rows of the previous test have to be
    // gone before the next one stores its own.
    void init()
    {
        m_session.reset();
        for (const char* table : {"sales", "sale_lines", "purchases", "purchase_lines", "suppliers", "sale_returns",
                                  "sale_return_items"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        // groceryQuantities() changes the mode, and some data rows of refusals() sign in as a
        // viewer; both are put back here.
        setBusinessMode(QStringLiteral("General"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"), branch());
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // The history comes up without the form; the form is made when a return is started,
    // then started on a customer like any other, and made only once.
    void formIsMadeWhenAReturnIsStarted()
    {
        addCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711"));
        const int pen = newItem(QStringLiteral("Pen"));
        storedSale(QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2026-03-01"), branch(), {{pen, 2, 10}});

        SaleReturnWidget page;
        QVERIFY(!formShown(page));
        // Absent, not merely hidden: findChild() would also return a hidden widget, so null means
        // that the form's widgets have not been built.
        QVERIFY(!page.findChild<QTableWidget*>(QStringLiteral("returnLines")));
        QVERIFY(!page.findChild<QComboBox*>(QStringLiteral("comboCustomer")));

        QPushButton* start = WidgetProbe::button(&page, QStringLiteral("+ New Sale Return"));
        QVERIFY(start);
        start->click();
        QVERIFY(formShown(page));
        auto* party = child<QComboBox>(page, QStringLiteral("comboCustomer"));
        const int karim = party->findData(QStringLiteral("C-1"));
        QVERIFY(karim > 0);
        party->setCurrentIndex(karim);
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editCustName"))->text(), QStringLiteral("Karim"));
        QCOMPARE(lines(page)->rowCount(), 1);
        // Column 6 holds the quantity box on the sale page, column 7 on the purchase page. One of
        // the two pens at 10 gives the total of 10.
        qtyAt(page, 0, 6)->setValue(1);
        QCOMPARE(child<QLabel>(page, QStringLiteral("lblTotal"))->text(), QStringLiteral("Total: ") + UiStyle::money(10));

        // Back to the history and a second start: the same form, cleared.
        child<QPushButton>(page, QStringLiteral("btnBack"))->click();
        QVERIFY(!formShown(page));
        start->click();
        QVERIFY(formShown(page));
        // Counting the tables by name shows that the second start did not build another form
        // beside the first. The list is empty because no party is picked yet, though a customer
        // was loaded before going back.
        QCOMPARE(page.findChildren<QTableWidget*>(QStringLiteral("returnLines")).size(), 1);
        QCOMPARE(lines(page)->rowCount(), 0);
    }

    // Opened on one sale: only that sale's lines, one row per serial, the customer's fields.
    void openForSaleListsThatSalesLines()
    {
        addCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711"));
        const int phone = newItem(QStringLiteral("Phone"), 80, true);
        // Markup in a name shows whether it is treated as text: the cell must show the tags as
        // typed, and the tooltip, which Qt could render as rich text, must hold them escaped.
        const int pen = newItem(QStringLiteral("<b>Pen</b>"));
        // The serials are separated once by a comma and once by a semicolon, and both must split:
        // three units make three rows, and the pen line makes the fourth.
        storedSale(QStringLiteral("S-2"), QStringLiteral("C-1"), QStringLiteral("2026-03-10"), branch(),
                   {{phone, 3, 100, QStringLiteral("A,B;C")}, {pen, 2, 10}});
        storedSale(QStringLiteral("S-1"), QStringLiteral("C-1"), QStringLiteral("2026-03-01"), branch(), {{pen, 1, 10}});
        // The units the register holds as sold on S-2: only those are offered back.
        for (const char* unit : {"A", "B", "C"})
            exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, branch_id) "
                                "VALUES (?,?,'Sold','S-2',?)"),
                 {phone, QString::fromLatin1(unit), branch()});

        SaleReturnWidget page;
        page.openForSale(QStringLiteral("S-2"));
        QVERIFY(formShown(page));
        QCOMPARE(child<QComboBox>(page, QStringLiteral("comboCustomer"))->currentData().toString(), QStringLiteral("C-1"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editCustName"))->text(), QStringLiteral("Karim"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editCustPhone"))->text(), QStringLiteral("01711"));
        // An en dash here, while the walk-in test expects an em dash in the same field; the two
        // look alike but do not compare equal.
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editSaleDate"))->text(), QStringLiteral("\u2013"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editSaleSearch"))->text(), QStringLiteral("S-2"));
        QCOMPARE(lines(page)->rowCount(), 4);
        const QStringList serials{"A", "B", "C"};
        // A serial is one unit, so its row takes 0 or 1: no decimals, a step of 1 and a maximum of
        // 1.
        for (int r = 0; r < 3; ++r) {
            QCOMPARE(lines(page)->item(r, 1)->text(), serials.at(r));
            QDoubleSpinBox* qty = qtyAt(page, r, 6);
            QCOMPARE(qty->maximum(), 1.0);
            QCOMPARE(qty->decimals(), 0);
            QCOMPARE(qty->singleStep(), 1.0);
            QCOMPARE(qty->toolTip(), QStringLiteral("Max: 1"));
        }
        QCOMPARE(lines(page)->item(3, 0)->text(), QStringLiteral("<b>Pen</b>"));
        QVERIFY(lines(page)->item(3, 0)->toolTip().contains(QStringLiteral("&lt;b&gt;Pen")));
        QCOMPARE(lines(page)->item(3, 1)->text(), QStringLiteral("\u2014"));
        QCOMPARE(qtyAt(page, 3, 6)->decimals(), 3);

        // A quantity moves the row's amount and the total; the box reads it as stored.
        qtyAt(page, 3, 6)->setValue(2);
        // Three decimals are allowed but not padded, so 2 reads as "2" and not "2.000". The row
        // comes to 2 × 10 = 20, and the serial rows, still at 0, add nothing to the total.
        QCOMPARE(qtyAt(page, 3, 6)->text(), QStringLiteral("2"));
        QCOMPARE(lines(page)->item(3, 8)->text(), UiStyle::money(20));
        QCOMPARE(child<QLabel>(page, QStringLiteral("lblTotal"))->text(), QStringLiteral("Total: ") + UiStyle::money(20));

        // Clearing the filter brings the customer's other sales and keeps what was entered.
        child<QLineEdit>(page, QStringLiteral("editSaleSearch"))->clear();
        // Opening on S-2 listed four rows; clearing the filter lists the customer's other sale
        // too, and S-1 makes the fifth. It comes last because it is older, so the pen line of S-2
        // stays at row 3 with its quantity of 2.
        QCOMPARE(lines(page)->rowCount(), 5);
        QCOMPARE(visibleRows(page), 5);
        QCOMPARE(qtyAt(page, 3, 6)->value(), 2.0);
        QCOMPARE(lines(page)->item(4, 2)->text(), QStringLiteral("S-1"));
    }

    // In the page area of a 1280x720 window the product's name is read whole beside every
    // figure and entry column: the grid scrolls sideways instead of cutting it.
    void aLongProductNameStaysReadable()
    {
        addCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711"));
        const int napa = newItem(QStringLiteral("Napa Extend 665 mg Tablet"));
        storedSale(QStringLiteral("S-7"), QStringLiteral("C-1"), QStringLiteral("2026-03-10"), branch(), {{napa, 20, 2}});
        SaleReturnWidget page;
        page.resize(1000, 648);
        // The column widths settle when the page is shown and its pending events are handled;
        // measured earlier, they could be those of a grid that has not been laid out.
        page.show();
        page.openForSale(QStringLiteral("S-7"));
        QCoreApplication::processEvents();
        QTableWidget* grid = lines(page);
        const QFontMetrics metrics(grid->font());
        const int needed = metrics.horizontalAdvance(QStringLiteral("Napa Extend 665 mg Tablet"));
        // The width asked for is that of the name in the grid's own font, but 200 pixels at most:
        // a font that needs 240 still passes at 200.
        QVERIFY2(grid->columnWidth(0) >= std::min(200, needed),
                 qPrintable(QStringLiteral("%1 < %2").arg(grid->columnWidth(0)).arg(needed)));
        QVERIFY(grid->columnWidth(1) >= 130);
    }

    // Two serial-less lines of one product (two prices) keep their own quantities when the
    // filter is cleared.
    void clearingTheFilterKeepsEachLinesQuantity()
    {
        addCustomer(QStringLiteral("C-5"), QStringLiteral("Rina"));
        const int pen = newItem(QStringLiteral("Pen"));
        // Sale, product and empty serial are equal on both lines; they differ in price and
        // quantity alone. A quantity remembered by product and serial would land on the wrong row
        // or on both.
        storedSale(QStringLiteral("S-5"), QStringLiteral("C-5"), QStringLiteral("2026-03-10"), branch(),
                   {{pen, 2, 10}, {pen, 3, 12}});
        SaleReturnWidget page;
        page.openForSale(QStringLiteral("S-5"));
        QVERIFY(formShown(page));
        QCOMPARE(lines(page)->rowCount(), 2);
        // Three fits only the second line, since the first sold two. Kept on its own row it gives
        // 3 × 12 = 36, which the total confirms at the end.
        qtyAt(page, 1, 6)->setValue(3);
        QCOMPARE(qtyAt(page, 0, 6)->value(), 0.0);

        child<QLineEdit>(page, QStringLiteral("editSaleSearch"))->clear();
        QCOMPARE(lines(page)->rowCount(), 2);
        QCOMPARE(qtyAt(page, 0, 6)->value(), 0.0);
        QCOMPARE(qtyAt(page, 1, 6)->value(), 3.0);
        QCOMPARE(child<QLabel>(page, QStringLiteral("lblTotal"))->text(), QStringLiteral("Total: ") + UiStyle::money(36));
    }

    // A walk-in sale opens on the walk-in entry with the sale's own lines listed.
    void walkInSaleOpensOnTheWalkInEntry()
    {
        const int pen = newItem(QStringLiteral("Pen"));
        storedSale(QStringLiteral("S-9"), QString(), QStringLiteral("2026-03-10"), branch(), {{pen, 2, 10}});
        SaleReturnWidget page;
        page.openForSale(QStringLiteral("S-9"));
        QCOMPARE(child<QComboBox>(page, QStringLiteral("comboCustomer"))->currentIndex(), 1);
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editCustName"))->text(), QStringLiteral("Walk-in Customer"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editSaleDate"))->text(), QStringLiteral("\u2014"));
        QCOMPARE(visibleRows(page), 1);
        QCOMPARE(lines(page)->item(0, 2)->text(), QStringLiteral("S-9"));
        QCOMPARE(qtyAt(page, 0, 6)->maximum(), 2.0);
    }

    // A sale whose customer has been deleted is not returned under the walk-in entry: the
    // page says why and lists nothing.
    void aDeletedCustomersSaleIsRefused()
    {
        const int pen = newItem(QStringLiteral("Pen"));
        storedSale(QStringLiteral("S-9"), QStringLiteral("C-GONE"), QStringLiteral("2026-03-10"), branch(), {{pen, 2, 10}});
        // Declared before the page, the handler is in place for a dialog raised while opening and
        // is destroyed after the page.
        Dialogs::ScriptedHandler dialogs;
        SaleReturnWidget page;
        page.openForSale(QStringLiteral("S-9"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Customer deleted"));
        QVERIFY(dialogs.last().text.contains(QStringLiteral("S-9")));
        QVERIFY(child<QComboBox>(page, QStringLiteral("comboCustomer"))->currentIndex() != 1);
        // The list may hold a message row with no cell in column 2, so a missing item counts as
        // not listing the sale.
        for (int r = 0; r < lines(page)->rowCount(); ++r)
            QVERIFY(!lines(page)->item(r, 2) || lines(page)->item(r, 2)->text() != QStringLiteral("S-9"));
    }

    // A long list gets its row controls as rows come into view, here through the filter.
    void longListsBuildRowControlsWhenShown()
    {
        const int pen = newItem(QStringLiteral("Pen"));
        // The number is padded to three digits, S-000 to S-119, so filtering for S-000 fits one
        // sale only.
        for (int i = 0; i < 120; ++i)
            storedSale(QStringLiteral("S-%1").arg(i, 3, 10, QLatin1Char('0')), QString(),
                       QStringLiteral("2026-03-01"), branch(), {{pen, 1, 10}});
        SaleReturnWidget page;
        child<QPushButton>(page, QStringLiteral("btnPrimary"))->click();
        child<QComboBox>(page, QStringLiteral("comboCustomer"))->setCurrentIndex(1);
        // The 120 lines have their rows at once, but the quantity boxes are made later: row 0 has
        // one, while row 119, far below the view, has none and qtyAt() gives null.
        QCOMPARE(lines(page)->rowCount(), 120);
        QVERIFY(qtyAt(page, 0, 6));
        QVERIFY(!qtyAt(page, 119, 6));
        // Newest sale first at equal dates: the last row is the first sale stored.
        QCOMPARE(lines(page)->item(119, 2)->text(), QStringLiteral("S-000"));
        // The filter hides the other 119 rows, which brings row 119 into view and gets its
        // controls built. Rows without a box count as 0 in the total, so one pen gives 10.
        child<QLineEdit>(page, QStringLiteral("editSaleSearch"))->setText(QStringLiteral("S-000"));
        QCOMPARE(visibleRows(page), 1);
        QVERIFY(qtyAt(page, 119, 6));
        qtyAt(page, 119, 6)->setValue(1);
        QCOMPARE(child<QLabel>(page, QStringLiteral("lblTotal"))->text(), QStringLiteral("Total: ") + UiStyle::money(10));
    }

    // A quantity sold as 2.5 can come back in thousandths, up to the 2.5 sold, and is shown
    // without trailing zeros in the cell, the tooltip and the box.
    void groceryQuantities()
    {
        setBusinessMode(QStringLiteral("Grocery"));
        addCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"));
        const int rice = newItem(QStringLiteral("Rice"));
        storedSale(QStringLiteral("S-3"), QStringLiteral("C-1"), QStringLiteral("2026-03-10"), branch(), {{rice, 2.5, 60}});
        SaleReturnWidget page;
        page.openForSale(QStringLiteral("S-3"));
        QDoubleSpinBox* qty = qtyAt(page, 0, 6);
        QCOMPARE(qty->decimals(), 3);
        QCOMPARE(qty->singleStep(), 0.001);
        QCOMPARE(qty->maximum(), 2.5);
        QCOMPARE(qty->toolTip(), QStringLiteral("Max: 2.5"));
        QCOMPARE(lines(page)->item(0, 4)->text(), QStringLiteral("2.5")); // as stored, no trailing zeros
        // Naming std::pair in the first entry gives the list its type, so the rest can stay plain
        // braces. The values cover three decimals, one decimal, a whole number and the maximum.
        for (const auto& [typed, shown] : {std::pair{1.335, "1.335"}, {1.5, "1.5"}, {1.0, "1"}, {2.5, "2.5"}}) {
            qty->setValue(typed);
            QCOMPARE(qty->text(), QLatin1String(shown));
        }
    }

    // Typing in the party box offers one page of the parties that hold the text, read from
    // the database; picking one loads it.
    void partySearchReadsOnePage()
    {
        // Sixty numbered customers and one more make 61, over the page of 50, so the box cannot
        // list them all: it holds two fixed entries and 50 customers.
        for (int i = 0; i < 60; ++i)
            addCustomer(QStringLiteral("C-%1").arg(i), QStringLiteral("Customer %1").arg(i));
        addCustomer(QStringLiteral("C-K"), QStringLiteral("Karim"), QStringLiteral("01711"));
        SaleReturnWidget page;
        child<QPushButton>(page, QStringLiteral("btnPrimary"))->click();
        QVERIFY(formShown(page));
        auto* combo = child<QComboBox>(page, QStringLiteral("comboCustomer"));
        QCOMPARE(combo->count(), 2 + 50);
        // Key clicks count as typing, which setText() does not: QLineEdit sends textEdited for the
        // first only. The lower-case text must match the name whatever its case.
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("kari"));
        QCompleter* completer = combo->lineEdit()->completer();
        QAbstractItemModel* matches = completer->model();
        QCOMPARE(matches->rowCount(), 1);
        QCOMPARE(matches->index(0, 0).data().toString(), QStringLiteral("Karim  (01711)"));
        QCOMPARE(combo->lineEdit()->text(), QStringLiteral("kari"));
        emit completer->activated(matches->index(0, 0));
        QCOMPARE(combo->currentData().toString(), QStringLiteral("C-K"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editCustName"))->text(), QStringLiteral("Karim"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editCustPhone"))->text(), QStringLiteral("01711"));
        // A text that names nobody, left in the box, does not drop the loaded customer.
        combo->lineEdit()->setText(QStringLiteral("zzz"));
        // Sent by hand, as leaving the box would. The loaded customer stays and the box gets its
        // text back, with the two spaces before the phone.
        emit combo->lineEdit()->editingFinished();
        QCOMPARE(combo->currentData().toString(), QStringLiteral("C-K"));
        QCOMPARE(combo->lineEdit()->text(), QStringLiteral("Karim  (01711)"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editCustName"))->text(), QStringLiteral("Karim"));
        // The customer has bought nothing, so the list holds one message row whose single cell
        // spans the 11 columns of the sale grid.
        QCOMPARE(lines(page)->rowCount(), 1);
        QCOMPARE(lines(page)->item(0, 0)->text(), QStringLiteral("No returnable products for this customer"));
        QCOMPARE(lines(page)->columnSpan(0, 0), 11);
    }

    // A purchase line can go back only as far as the stock still holds it: six kettles were bought
    // and four are in the branch, so column 6 shows 4 and the box stops at 4.
    void purchaseListsTheSuppliersStock()
    {
        exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('S-1', 'Rahim Traders', '0181')"));
        const int kettle = newItem(QStringLiteral("Kettle"));
        QVERIFY(dm().setBranchStock(kettle, branch(), 4, 0, nullptr));
        storedPurchase(QStringLiteral("P-1"), QStringLiteral("S-1"), kettle, 6);
        PurchaseReturnWidget page;
        page.openForPurchase(QStringLiteral("P-1"));
        QVERIFY(formShown(page));
        QCOMPARE(child<QComboBox>(page, QStringLiteral("comboSupplier"))->currentData().toString(), QStringLiteral("S-1"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editSupName"))->text(), QStringLiteral("Rahim Traders"));
        QCOMPARE(child<QLineEdit>(page, QStringLiteral("editPoSearch"))->text(), QStringLiteral("P-1"));
        QCOMPARE(lines(page)->columnCount(), 12);
        QCOMPARE(lines(page)->rowCount(), 1);
        QCOMPARE(lines(page)->item(0, 6)->text(), QStringLiteral("4"));
        QCOMPARE(qtyAt(page, 0, 7)->maximum(), 4.0);
        // The batch box is in column 11, the one column the purchase grid has beyond the sale
        // grid. With no batch stored for the kettle, it offers the automatic choice alone.
        auto* batch = ReturnKit::cellChild<QComboBox>(lines(page), 0, 11);
        QCOMPARE(batch->count(), 1);
        QCOMPARE(batch->itemText(0), QStringLiteral("Auto (FEFO)"));
    }

    // What stops a return from opening, with what the user is told and whether the form shows.
    void refusals_data()
    {
        // The last column tells when the refusal comes. A missing permission is found before the
        // form is made, so no form shows; an invoice or supplier that cannot be used is found
        // afterwards, and the form stays open and empty.
        QTest::addColumn<bool>("sale");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("invoice");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("sale: permission refused")
            << true << "viewer" << "S-1" << "Permission denied"
            << "You do not have permission to create in the sales module." << false;
        QTest::newRow("purchase: permission refused")
            << false << "viewer" << "P-1" << "Permission denied"
            << "You do not have permission to create in the purchase module." << false;
        QTest::newRow("sale not found") << true << "admin" << "S-404" << "Error" << "Sale invoice not found." << true;
        QTest::newRow("another branch's sale")
            << true << "admin" << "S-OTHER" << "Error" << "Sale invoice not found." << true;
        QTest::newRow("purchase not found") << false << "admin" << "P-404" << "Error" << "Purchase not found." << true;
        QTest::newRow("purchase's supplier missing")
            << false << "admin" << "P-1" << "Error" << "The supplier for this invoice was not found." << true;
    }

    void refusals()
    {
        QFETCH(bool, sale);
        QFETCH(QString, role);
        QFETCH(QString, invoice);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        // Each data row gets the same sales and purchase, so the role and the invoice asked for
        // decide the outcome. S-1 and P-1 exist for the viewer rows too, so the refusal there
        // cannot come from a missing invoice.
        const int pen = newItem(QStringLiteral("Pen"));
        storedSale(QStringLiteral("S-1"), QString(), QStringLiteral("2026-03-10"), branch(), {{pen, 1, 10}});
        storedSale(QStringLiteral("S-OTHER"), QString(), QStringLiteral("2026-03-10"), m_session.biz.secondBranch,
                   {{pen, 1, 10}});
        storedPurchase(QStringLiteral("P-1"), QStringLiteral("S-GONE"), pen, 1);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), role, branch());
        Dialogs::ScriptedHandler dialogs;
        std::unique_ptr<QWidget> page;
        if (sale) {
            // The typed pointer is kept for the open call, which QWidget does not have. The
            // unique_ptr owns the page before that call, so the page is also deleted when a failed
            // check leaves the function early.
            auto* p = new SaleReturnWidget;
            page.reset(p);
            p->openForSale(invoice);
        } else {
            auto* p = new PurchaseReturnWidget;
            page.reset(p);
            p->openForPurchase(invoice);
        }
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(dialogs.last().text, text);
        QCOMPARE(formShown(*page), shown);
        // Refused before a return was started, the page has made no form at all.
        if (QTableWidget* listed = lines(*page))
            QCOMPARE(listed->rowCount(), 0);
        else
            QVERIFY(!shown);
    }

private:
    // The sales are stored in this branch and the employee signs in to it, which is why the pages
    // find them; a sale stored in secondBranch is reported as not found.
    int branch() const { return m_session.biz.mainBranch; }
    SaleSession m_session;
};

ORVANE_TEST_MAIN(ReturnPageTest)
#include "tst_returnpage.moc"
