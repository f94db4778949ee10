// Choosing the contract's customer and products: the customer entries, every customer
// reachable however many the shop has, what a pick fills in and how it reprices the cart,
// the product search (exact SKU, barcode, inactive items, the stock column), the serial
// picker and the sales unit dialog with what each puts in the cart, and where the results
// list floats.

#include "installmentpagetesting.h"
#include "support/testmain.h"

#include "pages/installment/installmentwidget_p.h"
#include "pages/shared/customerpicker.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

namespace {

namespace Ipt = InstPageTest;
namespace Sf = SaleFixture;

// A product of the current branch with its SKU and prices, `stock` of it received.
int pickItem(const QString& name, const QString& sku, double sale, double wholesale, double stock,
             const QStringList& serials = {})
{
    // The wholesale price travels as an extra column beside the shared fixture's own arguments. A
    // wholesale of 0 stands for a product without one, and the tests rely on the page then
    // charging the sale price.
    return InstPageTest::instItem(name, sku, sale, stock, serials, QStringLiteral("Product"),
                                  {{QStringLiteral("wholesale_price"), wholesale}});
}

int pickUnit(const QString& name)
{
    return InstPageTest::instUnit(name);
}

// A cart line as "item|serials|sale unit|rate|quantity in the sale unit".
QString pickLine(int itemId, const QString& serials, int unitId, double rate, double qty)
{
    // Rates and quantities go through QString::number so that whole values carry no decimals: item
    // 7 with serials "sn-a,SN-B", unit 2, rate 1 and quantity 2 reads "7|sn-a,SN-B|2|1|2". A line
    // without serials keeps an empty second field.
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(itemId)
        .arg(serials)
        .arg(unitId)
        .arg(QString::number(rate), QString::number(qty));
}

// A bare line put straight into the cart, without going through the search. It holds no serials,
// sale unit or line total; a test that depends on those inserts them itself or checks that the
// page computes them.
QVariantMap pickCartLine(int itemId, double qty, double price)
{
    QVariantMap line{{QStringLiteral("item_id"), itemId},
                     {QStringLiteral("qty"), qty},
                     {QStringLiteral("unit_price"), price},
                     {QStringLiteral("discount_pct"), 0.0},
                     {QStringLiteral("conversion_rate"), 1.0}};
    return line;
}

} // namespace

// Each test builds its own page on freshly reset shop data, drives it through its widgets or
// handlers, and then reads the cart and the fields directly. Products and customers have to exist
// before the step that loads them: customers before startNewInstallmentSale(), products before the
// search.
class TstInstallmentPick : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;

    // The last field is sale_qty, the quantity in the unit sold, and not qty, which is in the base
    // unit. The two differ once a second unit is chosen: 6 pieces at rate 12 are sale_qty 6 and
    // qty 0.5. A key missing from the line reads as 0 or as empty text.
    QStringList cartOf(const InstallmentWidget& page)
    {
        QStringList lines;
        for (const QVariantMap& line : page.cartLines)
            lines << pickLine(line.value(QStringLiteral("item_id")).toInt(),
                              line.value(QStringLiteral("serials")).toStringList().join(QLatin1Char(',')),
                              line.value(QStringLiteral("sale_unit_id")).toInt(),
                              line.value(QStringLiteral("conversion_rate")).toDouble(),
                              line.value(QStringLiteral("sale_qty")).toDouble());
        return lines;
    }

    // Runs the search at once instead of waiting out the typing pause. The timer is stopped so
    // that a timeout cannot repeat the same search later, when a test lets events run, and change
    // the list or the cart a second time.
    void typeSearch(InstallmentWidget& page, const QString& text)
    {
        page.productSearchEdit->setText(text);
        page.searchTimer->stop();
        page.onProductSearchChanged(page.productSearchEdit->text());
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // Runs before every test function and before every data row, so ids, SKUs and customers can be
    // reused between tests without clashing.
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void customerEntriesReadTheNameAndThePhone()
    {
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-2"), QStringLiteral("Rahim <b>"), QString()));
        InstallmentWidget page;
        page.startNewInstallmentSale();
        // Two customers and the placeholder. The one added last comes first, so Rahim is row 1 and
        // Karim row 2. An empty phone still leaves its brackets, and the markup in the name stays
        // plain text.
        QCOMPARE(page.customerCombo->count(), 3);
        QCOMPARE(page.customerCombo->itemText(0), QStringLiteral("— Select Customer —"));
        QVERIFY(page.customerCombo->itemData(0).toString().isEmpty());
        QCOMPARE(page.customerCombo->itemText(1), QStringLiteral("Rahim <b>  ()"));
        QCOMPARE(page.customerCombo->itemText(2), QStringLiteral("Karim  (01711000001)"));
        QCOMPARE(page.customerCombo->itemData(2).toString(), QStringLiteral("C-1"));
        QCOMPARE(page.customerCombo->currentIndex(), 0);
    }

    void everyCustomerCanBeChosenHoweverManyThereAre()
    {
        // Ten customers more than one page holds, so that the first ones added fall off the
        // initial list. The phone is padded to seven digits: customer 1 gets 01710000001.
        for (int i = 1; i <= CustomerPicker::kPageRows + 10; ++i)
            QVERIFY(Ipt::instCustomer(QStringLiteral("C-%1").arg(i), QStringLiteral("Customer %1").arg(i),
                                      QStringLiteral("0171%1").arg(i, 7, 10, QLatin1Char('0'))));
        InstallmentWidget page;
        page.startNewInstallmentSale();
        // One page of customers and the placeholder row. C-1, added first, is not among them,
        // which is what makes the next steps meaningful.
        QCOMPARE(page.customerCombo->count(), CustomerPicker::kPageRows + 1);
        QCOMPARE(page.customerCombo->findData(QStringLiteral("C-1")), -1);
        // Typing finds the oldest one too.
        page.customerCombo->lineEdit()->setText(QStringLiteral("Customer 1"));
        // QLineEdit::setText() emits textChanged but not textEdited, so the signal for typing by
        // hand has to be sent here.
        emit page.customerCombo->lineEdit()->textEdited(QStringLiteral("Customer 1"));
        bool offered = false;
        QAbstractItemModel* matches = page.m_customerPicker->matches();
        // The text also fits "Customer 10" and others, so every match is looked through instead of
        // expecting C-1 in a given row.
        for (int r = 0; r < matches->rowCount(); ++r)
            offered = offered || matches->index(r, 0).data(Qt::UserRole).toString() == QLatin1String("C-1");
        QVERIFY(offered);
        // A Draft's own customer is taken however old it is.
        QVERIFY(page.selectCustomer(QStringLiteral("C-1")));
        QCOMPARE(page.currentCustomerId(), QStringLiteral("C-1"));
        QCOMPARE(page.customerNameEdit->text(), QStringLiteral("Customer 1"));
        // An unknown id is refused and the customer chosen before stays in place.
        QVERIFY(!page.selectCustomer(QStringLiteral("C-404")));
        QCOMPARE(page.currentCustomerId(), QStringLiteral("C-1"));
    }

    void aPickFillsTheFieldsAndRepricesTheCart()
    {
        const int tv = pickItem(QStringLiteral("TV"), QStringLiteral("TV-1"), 1000, 900, 5);
        // The fan has no wholesale price, so a wholesale customer pays its sale price of 300,
        // while the TV drops from 1000 to 900 and the iron from 200 to 180.
        const int fan = pickItem(QStringLiteral("Fan"), QStringLiteral("FAN-1"), 300, 0, 5);
        const int iron = pickItem(QStringLiteral("Iron"), QStringLiteral("IRON-1"), 200, 180, 5);
        QVERIFY(tv > 0 && fan > 0 && iron > 0);
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-W"), QStringLiteral("Dealer"), QStringLiteral("01711000009"),
                                  QStringLiteral("Wholesale Customer")));
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-R"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        // The customer's own price of a product, as on the sales invoice.
        QVERIFY(Sf::exec(QStringLiteral("INSERT INTO customer_product_prices (customer_id, item_id, price) VALUES (?,?,?)"),
                         {QStringLiteral("C-R"), iron, 150.0}));
        // 500 less the 200 paid leaves a due of 300, which the page shows once this customer is
        // picked.
        QVERIFY(Sf::exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, branch_id, total, paid) "
                                        "VALUES ('S-DUE', 'C-R', ?, 500, 200)"),
                         {m_session.biz.mainBranch}));

        InstallmentWidget page;
        page.startNewInstallmentSale();
        // Two lines, each with a price typed over it.
        page.cartLines = {pickCartLine(tv, 2, 1), pickCartLine(fan, 1, 1)};
        QVERIFY(page.selectCustomer(QStringLiteral("C-W")));
        QCOMPARE(page.customerNameEdit->text(), QStringLiteral("Dealer"));
        QCOMPARE(page.customerPhoneEdit->text(), QStringLiteral("01711000009"));
        QCOMPARE(page.lblCustomerDue->text(), QStringLiteral("–"));
        // Picking the wholesale customer replaces the typed price and recomputes the total: 2 ×
        // 900 = 1800. The fan falls back to 300.
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("unit_price")).toDouble(), 900.0);
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("line_total")).toDouble(), 1800.0);
        QCOMPARE(page.cartLines.at(1).value(QStringLiteral("unit_price")).toDouble(), 300.0);
        QVERIFY(page.currentCustomerIsWholesale());

        // The product picked now takes the customer's price too; the list still shows retail.
        typeSearch(page, QStringLiteral("Iron"));
        // Row 0 is the iron, the only product the text finds. Its list price stays 200, although
        // choosing it fills the price field with the wholesale 180.
        QCOMPARE(page.productResultsTable->item(0, 3)->text(), UiStyle::money(200));
        page.onProductActivated(0, 0);
        QCOMPARE(page.productPriceSpin->value(), 180.0);

        // Back to the placeholder: retail prices, no due, the fields as they were.
        page.customerCombo->setCurrentIndex(0);
        // Changing the customer reprices both the lines already in the cart and the product chosen
        // but not yet added: the TV goes back to 1000 and the iron to 200. The name typed in by
        // the earlier pick is kept, since the placeholder names no one to replace it.
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("unit_price")).toDouble(), 1000.0);
        QCOMPARE(page.lblCustomerDue->text(), UiStyle::moneyOrZero(0, -1));
        QCOMPARE(page.customerNameEdit->text(), QStringLiteral("Dealer"));
        QCOMPARE(page.productPriceSpin->value(), 200.0);

        // A customer with dues and an own price.
        QVERIFY(page.selectCustomer(QStringLiteral("C-R")));
        QCOMPARE(page.lblCustomerDue->text(), UiStyle::money(300));
        // The customer's own price of 150 wins over the sale price of 200.
        QCOMPARE(page.productPriceSpin->value(), 150.0);

        // A customer deleted meanwhile empties the fields.
        Sf::exec(QStringLiteral("DELETE FROM customers WHERE customer_id='C-W'"));
        // The handler is called directly with the row's index, so it has to look the customer up
        // after the deletion, whatever row the combo has current.
        page.onCustomerPicked(page.customerCombo->findData(QStringLiteral("C-W")));
        QVERIFY(page.customerNameEdit->text().isEmpty());
        QVERIFY(page.customerPhoneEdit->text().isEmpty());
    }

    void aNewContractTakesACustomerAndAProductByExactSku()
    {
        const int tv = pickItem(QStringLiteral("Sony TV"), QStringLiteral("TV-100"), 1000, 900, 5);
        // TV-100 is also the beginning of this SKU, so a plain text search finds both products.
        // Only the comparison with the whole SKU can settle on the TV.
        QVERIFY(pickItem(QStringLiteral("Sony TV stand"), QStringLiteral("TV-1001"), 100, 0, 5) > 0);
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        const int unit = Sf::scalar(QStringLiteral("SELECT unit_id FROM items WHERE id=?"), {tv}).toInt();
        InstallmentWidget page;
        page.startNewInstallmentSale();
        QVERIFY(page.selectCustomer(QStringLiteral("C-1")));
        QCOMPARE(page.customerNameEdit->text(), QStringLiteral("Karim"));

        Dialogs::ScriptedHandler dialogs;
        // Typed in lower case; the pause, then the product goes on without a click.
        page.productSearchEdit->setText(QStringLiteral("tv-100"));
        // The real timer is left running here, unlike in typeSearch(), and the macro keeps
        // processing events until the line appears or its time runs out. This covers the whole
        // path from the typed text through the pause to the cart.
        QTRY_COMPARE(page.cartLines.size(), 1);
        QCOMPARE(cartOf(page).at(0), pickLine(tv, QString(), unit, 1, 1));
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("unit_price")).toDouble(), 1000.0);
        // The page is never shown in this test, so isVisible() would be false whatever happened.
        // isHidden() tells whether the list itself was hidden.
        QVERIFY(page.productResultsTable->isHidden());
        QCOMPARE(page.productResultsTable->rowCount(), 0);
        // The picker is ready for the next product.
        QVERIFY(page.selectedProduct.isEmpty());
        QVERIFY(page.productSearchEdit->text().isEmpty());
        QCOMPARE(page.productPriceSpin->value(), 0.0);
        // A product in its base unit, without serials, goes into the cart without a single
        // question or message.
        QCOMPARE(dialogs.requests().size(), 0);
        QCOMPARE(page.currentCustomerId(), QStringLiteral("C-1"));

        // A new text is a new search: Enter before the pause takes what it names, not the
        // product still chosen from the last one.
        const int stand = Sf::scalar(QStringLiteral("SELECT id FROM items WHERE sku='TV-1001'")).toInt();
        // Setting the text starts the pause again, and Enter is sent before any event can run, so
        // the search for this text has not happened yet when the key arrives. The handler has to
        // run it itself.
        page.productSearchEdit->setText(QStringLiteral("TV-1001"));
        QVERIFY(page.selectedProduct.isEmpty());
        emit page.productSearchEdit->returnPressed();
        // The same unit is expected on both lines because neither product was given one, so both
        // carry the fixture's default.
        QCOMPARE(cartOf(page), QStringList({pickLine(tv, QString(), unit, 1, 1), pickLine(stand, QString(), unit, 1, 1)}));
        // Enter has to end the pause too; otherwise the timeout would search again after the
        // product was already added.
        QVERIFY(!page.searchTimer->isActive());
    }

    // A SKU typed in full is taken however many other products hold its text (more than
    // the results list shows, sorting before it), in any letter case; an inactive
    // product's SKU is not.
    void anExactSkuIsTakenHoweverManyProductsHoldItsText_data()
    {
        // The last two rows type the same text and differ only in whether the product is active,
        // so a different outcome can only come from that flag.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("taken");
        QTest::newRow("as stored") << QStringLiteral("CAB-1") << true << true;
        QTest::newRow("other case") << QStringLiteral("cab-1") << true << true;
        QTest::newRow("inactive") << QStringLiteral("cab-1") << false << false;
    }

    void anExactSkuIsTakenHoweverManyProductsHoldItsText()
    {
        QFETCH(QString, typed);
        QFETCH(bool, active);
        QFETCH(bool, taken);
        // SKUs CAB-101 to CAB-145, each containing "CAB-1", with names from "Cable 01" to "Cable
        // 45". By name they all come before "Zebra cable", which would be the 46th result of a
        // list that holds 40.
        for (int i = 1; i <= 45; ++i)
            QVERIFY(pickItem(QStringLiteral("Cable %1").arg(i, 2, 10, QLatin1Char('0')),
                             QStringLiteral("CAB-1%1").arg(i, 2, 10, QLatin1Char('0')), 10, 0, 1)
                    > 0);
        const int zebra = pickItem(QStringLiteral("Zebra cable"), QStringLiteral("CAB-1"), 300, 0, 2);
        QVERIFY(zebra > 0);
        // Deactivated by SQL after it was created and stocked, so the product is the same as in
        // the other rows except for the flag.
        if (!active)
            QVERIFY(Sf::exec(QStringLiteral("UPDATE items SET is_active=0 WHERE id=?"), {zebra}));
        const int unit = Sf::scalar(QStringLiteral("SELECT unit_id FROM items WHERE id=?"), {zebra}).toInt();
        InstallmentWidget page;
        page.startNewInstallmentSale();
        Dialogs::ScriptedHandler dialogs;
        typeSearch(page, typed);
        if (taken) {
            QCOMPARE(cartOf(page), QStringList{pickLine(zebra, QString(), unit, 1, 1)});
            QCOMPARE(page.cartLines.at(0).value(QStringLiteral("unit_price")).toDouble(), 300.0);
            QVERIFY(page.productResultsTable->isHidden());
            QVERIFY(page.selectedProduct.isEmpty());
        } else {
            // With no exact match to take, the search stays an ordinary one: the cart is untouched
            // and the list shows the first 40 of the 45 cables, without the inactive product.
            QVERIFY(page.cartLines.isEmpty());
            QVERIFY(!page.productResultsTable->isHidden());
            QCOMPARE(page.productResultsTable->rowCount(), 40);
            for (int r = 0; r < page.productResultsTable->rowCount(); ++r)
                QVERIFY(page.productResultsTable->item(r, 0)->data(Qt::UserRole).toInt() != zebra);
        }
        QCOMPARE(dialogs.requests().size(), 0);
    }

    void aBarcodeShowsTheListAndEnterTakesItsOnlyRow()
    {
        // Built from the fixture's map instead of pickItem(), which has no barcode argument. The
        // stock is received separately.
        QVariantMap data = ItemFixture::product(QStringLiteral("Kettle"), QStringLiteral("KET-1"), 250);
        data.insert(QStringLiteral("barcode"), QStringLiteral("8901234567"));
        const int kettle = Sf::dm().addItem(data, {}, nullptr);
        QVERIFY(kettle > 0);
        QVERIFY(Sf::dm().stockIn(kettle, 2, 50, QStringLiteral("opening"), {}, nullptr, QString()));
        const int unit = Sf::scalar(QStringLiteral("SELECT unit_id FROM items WHERE id=?"), {kettle}).toInt();
        InstallmentWidget page;
        page.startNewInstallmentSale();
        typeSearch(page, QStringLiteral("8901234567"));
        // A barcode finds the product but is not its SKU, so nothing goes into the cart by itself;
        // the single row waits to be taken.
        QCOMPARE(page.productResultsTable->rowCount(), 1);
        QVERIFY(!page.productResultsTable->isHidden());
        QVERIFY(page.cartLines.isEmpty());
        Dialogs::ScriptedHandler dialogs;
        // No row was activated first. With exactly one result, Enter chooses it and adds it in one
        // step.
        emit page.productSearchEdit->returnPressed();
        QCOMPARE(cartOf(page), QStringList{pickLine(kettle, QString(), unit, 1, 1)});

        // Adding with nothing chosen says what to do.
        page.selectedProduct.clear();
        page.onAddProduct();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("Select item"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Search and select a product first."));
    }

    void theResultsShowActiveProductsWithTheirStock()
    {
        for (int i = 1; i <= 40; ++i) {
            QVariantMap data = ItemFixture::product(QStringLiteral("Gadget %1").arg(i, 2, 10, QLatin1Char('0')),
                                                    QStringLiteral("GAD-%1").arg(i), 100);
            // Numbers 8, 16, 24, 32 and 40 are inactive, which leaves 35 of the 40. That is below
            // the list's limit of 40 rows, so the count shows the filter and not the limit.
            data.insert(QStringLiteral("is_active"), i % 8 == 0 ? 0 : 1);
            QVERIFY(Sf::dm().addItem(data, {}, nullptr) > 0);
        }
        InstallmentWidget page;
        page.startNewInstallmentSale();
        typeSearch(page, QStringLiteral("Gadget"));
        QCOMPARE(page.productResultsTable->rowCount(), 35);

        // Clears the shop's data while the page stays open; the next search reads the new
        // products, so no second page is needed.
        m_session.reset();
        const int stocked = pickItem(QStringLiteral("Mixer A"), QStringLiteral("MIX-A"), 100, 0, 4);
        QVERIFY(pickItem(QStringLiteral("Mixer B"), QStringLiteral("MIX-B"), 100, 0, 0) > 0);
        QVariantMap service = ItemFixture::product(QStringLiteral("Mixer fitting"), QStringLiteral("MIX-S"), 50);
        service.insert(QStringLiteral("item_type"), QStringLiteral("Service"));
        QVERIFY(Sf::dm().addItem(service, {}, nullptr) > 0);
        QVERIFY(pickItem(QStringLiteral("Mixer C"), QStringLiteral("MIX-C"), 100, 0, 1, {QStringLiteral("MC-1")}) > 0);
        typeSearch(page, QStringLiteral("Mixer"));
        // The rows come in name order, not in the order of creation: Mixer A, Mixer B, Mixer C,
        // then Mixer fitting, although the fitting was added before Mixer C. The row numbers below
        // depend on this.
        QCOMPARE(page.productResultsTable->rowCount(), 4);
        const QTableWidget* list = page.productResultsTable;
        QCOMPARE(list->item(0, 0)->text(), QStringLiteral("Mixer A\nPurchase: %1").arg(UiStyle::money(50)));
        QVERIFY(list->item(0, 0)->font().bold());
        QCOMPARE(list->item(0, 0)->data(Qt::UserRole).toInt(), stocked);
        QCOMPARE(list->item(0, 1)->text(), QStringLiteral("MIX-A"));
        // Green for a product with stock (Mixer A has 4), red for one with none (Mixer B has 0).
        QCOMPARE(list->item(0, 2)->foreground().color(), QColor(QStringLiteral("#28a745")));
        QCOMPARE(list->item(1, 2)->foreground().color(), QColor(QStringLiteral("#dc3545")));
        QCOMPARE(list->item(0, 3)->text(), UiStyle::money(100));
        QCOMPARE(list->item(2, 4)->text(), QStringLiteral("Yes"));
        QCOMPARE(list->item(0, 4)->text(), QStringLiteral("No"));
        QCOMPARE(list->item(3, 0)->text().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Mixer fitting"));
        QCOMPARE(list->item(3, 2)->text(), QStringLiteral("—"));
        // A service keeps no stock, so its cell has a dash and no colour of its own. An invalid
        // variant means that the role was never set, which a check on the colour alone could not
        // tell.
        QCOMPARE(list->item(3, 2)->data(Qt::ForegroundRole), QVariant());

        // A result whose product went meanwhile selects nothing.
        Sf::exec(QStringLiteral("DELETE FROM items WHERE id=?"), {stocked});
        // Row 0 still holds the deleted product's id. Activating it reads the product anew, finds
        // nothing and leaves the choice empty instead of using what the list shows.
        page.onProductActivated(0, 0);
        QVERIFY(page.selectedProduct.isEmpty());
    }

    void theSerialPickerLeavesOutTheContractsSerials()
    {
        const int phone = pickItem(QStringLiteral("Phone"), QStringLiteral("PH-1"), 15000, 0, 3,
                                   {QStringLiteral("SN-A"), QStringLiteral("SN-B"), QStringLiteral("SN-C")});
        QVERIFY(phone > 0);
        const int unit = Sf::scalar(QStringLiteral("SELECT unit_id FROM items WHERE id=?"), {phone}).toInt();
        InstallmentWidget page;
        page.startNewInstallmentSale();
        QVariantMap onContract = pickCartLine(phone, 1, 15000);
        // Written in lower case although the stock has "SN-A": the picker must match serials
        // without regard to letter case, or it would offer this one twice on the same contract.
        onContract.insert(QStringLiteral("serials"), QStringList{QStringLiteral("sn-a")});
        onContract.insert(QStringLiteral("sale_unit_id"), unit);
        onContract.insert(QStringLiteral("track_serial"), true);
        page.cartLines = {onContract};
        typeSearch(page, QStringLiteral("Phone"));
        page.onProductActivated(0, 0);
        // The quantity of a product with serials is the number of serials picked, so the field
        // takes whole numbers only and cannot be edited.
        QCOMPARE(page.productQtySpin->decimals(), 0);
        QVERIFY(!page.productQtySpin->isEnabled());

        Dialogs::ScriptedHandler dialogs;
        QStringList offered;
        // Runs in place of the user while the dialog is open. What it offers is copied out here
        // because the dialog belongs to the page and may be gone after the call. Ticking row 0
        // picks SN-B, the first serial still free, and the button's click sets the result that is
        // handed back.
        dialogs.answerDialog([&offered](QDialog* dlg) {
            auto* table = dlg->findChild<QTableWidget*>(QStringLiteral("serialTable"));
            for (int r = 0; r < table->rowCount(); ++r)
                offered << table->item(r, 0)->text();
            table->item(0, 0)->setCheckState(Qt::Checked);
            dlg->findChild<QPushButton*>(QStringLiteral("serialSelect"))->click();
            return dlg->result();
        });
        page.onAddProduct();
        QCOMPARE(offered, QStringList({QStringLiteral("SN-B"), QStringLiteral("SN-C")}));
        // The serial joins the product's line: one line, two serials.
        QCOMPARE(cartOf(page), QStringList{pickLine(phone, QStringLiteral("sn-a,SN-B"), unit, 1, 2)});

        // Cancelled: the cart stays as it was, the product stays chosen.
        typeSearch(page, QStringLiteral("Phone"));
        page.onProductActivated(0, 0);
        // A rejected picker must leave no trace: the line still counts 2, and the product stays
        // chosen so that it can be tried again without a new search.
        dialogs.answerDialog(QDialog::Rejected);
        page.onAddProduct();
        QCOMPARE(page.cartLines.size(), 1);
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("qty")).toDouble(), 2.0);
        QVERIFY(!page.selectedProduct.isEmpty());
    }

    void aSecondUnitIsChosenInTheUnitDialog()
    {
        const int box = pickUnit(QStringLiteral("Box"));
        const int pcs = pickUnit(QStringLiteral("Pcs"));
        const int soap = pickItem(QStringLiteral("Soap"), QStringLiteral("SOAP-1"), 1200, 0, 10);
        const int salt = pickItem(QStringLiteral("Salt"), QStringLiteral("SALT-1"), 60, 0, 10);
        // One Box holds 12 Pcs. The units are set by SQL after the products are created, so both
        // must be updated before the search reads them.
        Sf::exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=? WHERE id=?"),
                 {box, pcs, 12, soap});
        // A second unit with a rate of 0 cannot be converted, so this product has to be treated as
        // having its base unit only.
        Sf::exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=0 WHERE id=?"),
                 {box, pcs, salt});
        InstallmentWidget page;
        page.startNewInstallmentSale();
        typeSearch(page, QStringLiteral("Soap"));
        page.onProductActivated(0, 0);

        Dialogs::ScriptedHandler dialogs;
        QStringList units;
        QList<double> rates;
        int minWidth = 0;
        QString title;
        // Chooses the second unit and a quantity of 6, and returns Accepted itself instead of
        // pressing a button. The title, width and entries are stored for checking after the call.
        dialogs.answerDialog([&](QDialog* dlg) {
            minWidth = dlg->minimumWidth();
            title = dlg->windowTitle();
            auto* unit = dlg->findChild<QComboBox*>(QStringLiteral("unitChoice"));
            for (int i = 0; i < unit->count(); ++i) {
                units << unit->itemText(i);
                rates << unit->itemData(i).toMap().value(QStringLiteral("rate")).toDouble();
            }
            unit->setCurrentIndex(1);
            dlg->findChild<QDoubleSpinBox*>(QStringLiteral("unitQty"))->setValue(6);
            return int(QDialog::Accepted);
        });
        page.onAddProduct();
        QCOMPARE(title, QStringLiteral("Select Sales Unit"));
        QCOMPARE(minWidth, 430);
        QCOMPARE(units, QStringList({QStringLiteral("Box"), QStringLiteral("Pcs")}));
        // Rates are base units turned around: 1 for the Box itself, and 12 for Pcs, meaning 12 of
        // them make one Box.
        QCOMPARE(rates, QList<double>({1.0, 12.0}));
        QCOMPARE(cartOf(page), QStringList{pickLine(soap, QString(), pcs, 12, 6)});
        // The cart keeps both quantities: 6 Pcs as sold, and 6 / 12 = 0.5 Box in the base unit.
        QCOMPARE(page.cartLines.at(0).value(QStringLiteral("qty")).toDouble(), 0.5);

        // Cancelled, nothing goes on; the next Enter asks again for the same product.
        typeSearch(page, QStringLiteral("Soap"));
        page.onProductActivated(0, 0);
        dialogs.answerDialog(QDialog::Rejected);
        page.onAddProduct();
        QCOMPARE(page.cartLines.size(), 1);
        dialogs.answerDialog(QDialog::Rejected);
        emit page.productSearchEdit->returnPressed();
        // Three dialogs so far: the one accepted, the one cancelled after the button, and the one
        // opened by Enter. The last shows that cancelling keeps the product chosen.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 3);

        // No rate: the base unit and the quantity 1, without asking.
        typeSearch(page, QStringLiteral("Salt"));
        page.onProductActivated(0, 0);
        page.onAddProduct();
        // The count is still 3, so no unit dialog was opened for the product without a rate.
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 3);
        QCOMPARE(cartOf(page).last(), pickLine(salt, QString(), box, 1, 1));
    }

    void theResultsFloatUnderTheSearchField()
    {
        for (int i = 1; i <= 6; ++i)
            QVERIFY(pickItem(QStringLiteral("Blender %1").arg(i), QStringLiteral("BL-%1").arg(i), 100, 0, 1) > 0);
        InstallmentWidget page;
        page.resize(1000, 640);
        page.show();
        // Positions are real only once the window is shown and laid out, so this test, unlike the
        // others, needs a visible page.
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.startNewInstallmentSale();
        // Waits for the layout to give the card its height. Measured earlier, the card could be
        // too short and the list would be cut below its full 180 pixels.
        QTRY_VERIFY(page.prodCard->height() > 200);
        typeSearch(page, QStringLiteral("Blender"));
        QVERIFY(page.productResultsTable->isVisible());
        // The list's geometry is in the card's coordinates, so the field's lower left corner is
        // mapped into the card before the two are compared.
        const QPoint below = page.productSearchEdit->mapTo(page.prodCard, QPoint(0, page.productSearchEdit->height()));
        QCOMPARE(page.productResultsTable->geometry(),
                 QRect(below.x(), below.y() + 4, page.productSearchEdit->width(), 180));
        // A short card: the room below the field, never under 60 pixels.
        page.prodCard->resize(page.prodCard->width(), below.y() + 110);
        QCOMPARE(page.productResultsTable->height(), 100);
        // Here the same sum gives 40 - 10 = 30, so the minimum of 60 applies and the list reaches
        // past the card's lower edge.
        page.prodCard->resize(page.prodCard->width(), below.y() + 40);
        QCOMPARE(page.productResultsTable->height(), 60);
    }
};

// The generated moc code has to be included after the class, since Q_OBJECT is used in a source
// file and not in a header.
ORVANE_TEST_MAIN(TstInstallmentPick)
#include "tst_installmentpick.moc"
