#include "restaurant/restaurantfixture.h"
#include "restaurant/restaurantscreenprobe.h"
#include "support/openingscheck.h"
#include "support/testmain.h"

#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/documents/documentfigures.h"
#include "data/reports/statementreads.h"
#include "pages/printing/documentprinthelper.h"
#include "pages/reports/reportswidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "pages/shared/returnkit.h"
#include "restaurant/orderstanding.h"
#include "restaurant/restaurantbridge.h"
#include "restaurant/restaurantprint.h"
#include "ui/languagemanager.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "support/openingswatch.h"

#include <QComboBox>
#include <QDir>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextDocument>

// One evening of a restaurant, from the first order to the day's figures: four tables,
// a split, a merge, a cancel, a discount and bills paid in cash and by wallet. At closing
// every ingredient's stock is the opening less what the billed dishes consumed, one order
// is cancelled, and the day's sales, the accounts, the dashboard and the restaurant reports
// agree with the sums worked out by hand.

// What the evening reads of the reports page (the page names this class its friend).
class ReportsTestAccess
{
public:
    // Report `key` over today, once its rows, count and totals are on show.
    static QTableWidget* showToday(ReportsWidget& page, const QString& key)
    {
        page.dateFrom->setDate(QDate::currentDate());
        page.dateTo->setDate(QDate::currentDate());
        page.currentReportKey = key;
        page.refreshCurrent();
        const auto settled = [&page, &key] {
            if (page.isBusy())
                return false;
            const QLabel* l = page.pageLabels.value(key);
            return !l || (l->text() != QLatin1String("Reading rows…") && !l->text().contains(QLatin1String("Counting")));
        };
        if (!QTest::qWaitFor(settled, 20000))
            return nullptr;
        return page.reportTable(key);
    }

    static QString money(const ReportsWidget& page, double v) { return page.money(v); }

    // The Business Summary's Total Sales card over today.
    static QString summaryTotalSales(ReportsWidget& page)
    {
        showToday(page, QStringLiteral("business_summary"));
        return page.bsTotalSales ? page.bsTotalSales->text() : QStringLiteral("(no card)");
    }

    // A line of the profit and loss statement on show.
    static QString statementLine(const ReportsWidget& page, const char* key)
    {
        const QLabel* l = page.plLabels.value(QString::fromLatin1(key));
        return l ? l->text() : QStringLiteral("(no line)");
    }
};

namespace {

using namespace RestaurantFixture;

QString eveningCell(const QTableWidget* t, int row, int column)
{
    const QTableWidgetItem* it = t ? t->item(row, column) : nullptr;
    return it ? it->text() : QString();
}

// The row whose first cell is `first` (the totals row is "Total").
int eveningRow(const QTableWidget* t, const QString& first)
{
    for (int r = 0; t && r < t->rowCount(); ++r) {
        if (eveningCell(t, r, 0) == first)
            return r;
    }
    return -1;
}

// The row whose cell `column` is `value`.
int eveningRowWhere(const QTableWidget* t, int column, const QString& value)
{
    for (int r = 0; t && r < t->rowCount(); ++r) {
        if (eveningCell(t, r, column) == value)
            return r;
    }
    return -1;
}

QString eveningPlain(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

QVariantMap atTable(int id)
{
    return {{QStringLiteral("table_id"), id}, {QStringLiteral("persons"), 2}};
}

void kitchenAll(int orderId, const QString& status)
{
    for (const int line : lineIds(orderId)) {
        QString err;
        QVERIFY2(rst().updateItemKitchenStatus(line, status, QString(), &err), qPrintable(err));
    }
}

QString billAt(int orderId, const QString& method, int account)
{
    QString err;
    const double due = orderField(orderId, QStringLiteral("grand_total")).toDouble();
    const QString sale = rst().completeOrder(orderId, due, method, &err, account);
    if (sale.isEmpty())
        qWarning() << "bill:" << err;
    return sale;
}

// A plate of Biryani takes 0.25 kg of rice and 0.2 kg of chicken, a glass of Borhani 0.2 l
// of milk, a Naan 0.1 kg of flour.
const QList<std::pair<QString, double>> kOpening{
    {QStringLiteral("RICE"), 10}, {QStringLiteral("CHICKEN"), 5}, {QStringLiteral("MILK"), 5}, {QStringLiteral("FLOUR"), 5}};

// A day of three bills, two of them returned: a dine-in feast at T1 (Main Floor) of 2 at
// 500, paid 400 and returned whole with the 400 refunded; a takeaway of a 350 platter and a
// 50 lassi at 5 % VAT (402.50), paid, whose platter came back for 350 refunded; 2 lassi at
// VIP-1 (First Floor), 105 paid and kept.
struct ReturnedDay
{
    int feast = 0;
    int takeaway = 0;
    int kept = 0;
};

QString giveBackOf(int orderId, const QList<QVariantMap>& lines, double value, double refund, int account)
{
    const QVariantMap h{{QStringLiteral("sale_invoice"), orderField(orderId, QStringLiteral("sale_id"))},
                        {QStringLiteral("customer_name"), QStringLiteral("Walk-In")},
                        {QStringLiteral("total_amount"), value},
                        {QStringLiteral("refund_amount"), refund},
                        {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                        {QStringLiteral("account_id"), account}};
    QString err;
    const QString id = dm().createSaleReturn(h, lines, &err);
    if (id.isEmpty())
        qWarning() << "return:" << err;
    return id;
}

QVariantMap returnedDish(int itemId, const QString& name, double qty, double price)
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), name},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("return_amount"), qty * price}};
}

ReturnedDay returnedDay()
{
    ReturnedDay d;
    const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
    QString err;
    if (!dm().linkPaymentToAccount(cash, 1000, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                   QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err))
        qWarning() << "float:" << err;
    const int feast = menuItem(QStringLiteral("Feast"), 500);
    const int platter = menuItem(QStringLiteral("Platter"), 350);
    const int lassi = menuItem(QStringLiteral("Lassi"), 50);
    const int feastOrder = place({orderLine(feast, 2, 500, 0, QStringLiteral("Feast"))}, atTable(1));
    const int takeaway = place({orderLine(platter, 1, 350, 0, QStringLiteral("Platter")),
                                orderLine(lassi, 1, 50, 5, QStringLiteral("Lassi"))},
                               {{QStringLiteral("order_type"), QStringLiteral("Takeaway")}});
    const int kept = place({orderLine(lassi, 2, 50, 5, QStringLiteral("Lassi"))}, atTable(7));
    if (feastOrder <= 0 || takeaway <= 0 || kept <= 0)
        return d;
    if (rst().completeOrder(feastOrder, 400, QStringLiteral("Cash"), &err, cash).isEmpty()
        || rst().completeOrder(takeaway, 402.5, QStringLiteral("Cash"), &err, cash).isEmpty()
        || rst().completeOrder(kept, 105, QStringLiteral("Cash"), &err, cash).isEmpty()) {
        qWarning() << "bill:" << err;
        return d;
    }
    if (giveBackOf(feastOrder, {returnedDish(feast, QStringLiteral("Feast"), 2, 500)}, 1000, 400, cash).isEmpty()
        || giveBackOf(takeaway, {returnedDish(platter, QStringLiteral("Platter"), 1, 350)}, 350, 350, cash).isEmpty())
        return d;
    d.feast = feastOrder;
    d.takeaway = takeaway;
    d.kept = kept;
    return d;
}


// Two bills paid in cash: two kebabs at 300 with 5 % VAT (630) and two teas at 50 without
// (100), 730, at T1 (Main Floor); one kebab, 315, at VIP-1 (First Floor).
struct VatBills
{
    int shared = 0;
    int single = 0;
    QString sharedSale;
    QString singleSale;
    int cash = 0;
};

VatBills vatBills()
{
    VatBills b;
    b.cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
    QString err;
    if (!dm().linkPaymentToAccount(b.cash, 2000, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                   QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err))
        qWarning() << "float:" << err;
    const int kebab = menuItem(QStringLiteral("Kebab"), 300);
    const int tea = menuItem(QStringLiteral("Tea"), 50);
    const int shared = place({orderLine(kebab, 2, 300, 5, QStringLiteral("Kebab")), orderLine(tea, 2, 50, 0, QStringLiteral("Tea"))},
                             atTable(1));
    const int single = place({orderLine(kebab, 1, 300, 5, QStringLiteral("Kebab"))}, atTable(7));
    if (shared <= 0 || single <= 0)
        return b;
    b.sharedSale = billAt(shared, QStringLiteral("Cash"), b.cash);
    b.singleSale = billAt(single, QStringLiteral("Cash"), b.cash);
    if (!b.sharedSale.isEmpty() && !b.singleSale.isEmpty()) {
        b.shared = shared;
        b.single = single;
    }
    return b;
}

// A return made on the sale return page, as the cashier makes it: the sale opened, each
// dish's quantity typed, the refund the page offers paid out of `account`.
struct PageReturn
{
    double offered = -1.0;
    QStringList amounts; // the Amount cells of the dishes given back, in their order
    QString saved;       // the page's last message
    QString number;
};

PageReturn returnOnPage(const QString& sale, const QList<std::pair<QString, double>>& dishes, int account)
{
    PageReturn out;
    SaleReturnWidget page;
    Dialogs::ScriptedHandler dialogs;
    page.openForSale(sale);
    auto* lines = page.findChild<QTableWidget*>(QStringLiteral("returnLines"));
    if (!lines)
        return out;
    for (const auto& [name, qty] : dishes) {
        for (int r = 0; r < lines->rowCount(); ++r) {
            if (eveningCell(lines, r, 0) != name)
                continue;
            if (auto* spin = ReturnKit::cellChild<QDoubleSpinBox>(lines, r, 6))
                spin->setValue(qty);
            out.amounts << eveningCell(lines, r, 8);
        }
    }
    out.offered = page.findChild<QDoubleSpinBox*>(QStringLiteral("spinRefund"))->value();
    auto* accounts = page.findChild<QComboBox*>(QStringLiteral("comboAccount"));
    accounts->setCurrentIndex(accounts->findData(account));
    for (QPushButton* b : page.findChildren<QPushButton*>(QStringLiteral("btnSuccess")))
        b->click();
    out.saved = dialogs.last().title;
    out.number = scalar(QStringLiteral("SELECT return_invoice FROM sale_returns WHERE sale_invoice=? ORDER BY id DESC LIMIT 1"),
                        {sale})
                     .toString();
    return out;
}

// The day of the two bills with one kebab and one tea of the first given back on the page,
// and the second bill whole.
struct VatReturnDay
{
    VatBills bills;
    PageReturn part;
    PageReturn whole;
};

VatReturnDay vatReturnDay()
{
    VatReturnDay d;
    d.bills = vatBills();
    if (d.bills.shared <= 0)
        return d;
    d.part = returnOnPage(d.bills.sharedSale, {{QStringLiteral("Kebab"), 1}, {QStringLiteral("Tea"), 1}}, d.bills.cash);
    d.whole = returnOnPage(d.bills.singleSale, {{QStringLiteral("Kebab"), 1}}, d.bills.cash);
    return d;
}

// A sale's total, tax and paid amount as stored.
QList<double> saleFigures(const QString& sale)
{
    QList<double> out;
    for (const char* column : {"total", "tax", "paid"})
        out << num(QStringLiteral("SELECT %1 FROM sales WHERE sale_id=?").arg(QLatin1String(column)), {sale});
    return out;
}

} // namespace

class TstRestaurantEvening : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        QVERIFY(rstResetWithBooks());
        // Returns go with the sales the books' reset took away.
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_return_items")) && exec(QStringLiteral("DELETE FROM sale_returns")));
    }

    // A completed order whose sale came back whole through a sale return, its money
    // refunded: the Today list shows it returned and owing nothing, and the day's restaurant
    // takings leave it out; an order billed beside it stands as it was.
    void aReturnedOrderIsNoLongerOwedOrCounted()
    {
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        QString err;
        QVERIFY2(dm().linkPaymentToAccount(cash, 1000, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err),
                 qPrintable(err));
        const int soup = menuItem(QStringLiteral("Soup"), 100);
        const int back = place({orderLine(soup, 2, 100, 0, QStringLiteral("Soup"))}, atTable(1));
        const int kept = place({orderLine(soup, 1, 100, 0, QStringLiteral("Soup"))}, atTable(2));
        QVERIFY(back > 0 && kept > 0);
        const QString sale = rst().completeOrder(back, 200, QStringLiteral("Cash"), &err, cash);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        QVERIFY2(!rst().completeOrder(kept, 100, QStringLiteral("Cash"), &err, cash).isEmpty(), qPrintable(err));
        const QVariantMap h{{QStringLiteral("sale_invoice"), sale},
                            {QStringLiteral("customer_name"), QStringLiteral("Walk In Customer")},
                            {QStringLiteral("total_amount"), 200},
                            {QStringLiteral("refund_amount"), 200},
                            {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                            {QStringLiteral("account_id"), cash}};
        const QVariantMap line{{QStringLiteral("item_id"), soup},
                               {QStringLiteral("item_name"), QStringLiteral("Soup")},
                               {QStringLiteral("qty"), 2},
                               {QStringLiteral("unit_price"), 100},
                               {QStringLiteral("return_amount"), 200}};
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createSaleReturn(h, {line}, &err).isEmpty(), qPrintable(err));
        // The next case starts its sale numbers afresh: the return goes with this one.
        const auto forget = qScopeGuard([] {
            exec(QStringLiteral("DELETE FROM sale_return_items"));
            exec(QStringLiteral("DELETE FROM sale_returns"));
        });

        RestaurantWidget w;
        w.resize(1280, 720);
        RestaurantScreenProbe::pressTab(w, QStringLiteral("Today Order"));
        auto* table = w.findChild<QTableWidget*>(QStringLiteral("rstTodayTable"));
        QVERIFY(table);
        QCOMPARE(eveningCell(table, 0, 1), orderField(back, QStringLiteral("order_no")).toString());
        QStringList badges;
        for (QLabel* l : RestaurantScreenProbe::shownOf<QLabel>(w, "rstTodayBadge"))
            badges << l->text();
        QCOMPARE(badges, (QStringList{"RETURNED", "PAID"}));
        QCOMPARE(QStringList({eveningCell(table, 0, 9), eveningCell(table, 1, 9), eveningCell(table, 2, 9)}),
                 (QStringList{"0.00", "0.00", "0.00"}));

        ReportsWidget page;
        QTableWidget* daily = ReportsTestAccess::showToday(page, QStringLiteral("rst_daily_sales"));
        QVERIFY(daily);
        const int day = eveningRow(daily, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QVERIFY(day >= 0);
        QCOMPARE(eveningCell(daily, day, 8), ReportsTestAccess::money(page, 100));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A reprinted bill is the order as its sale stands after returns: a dine-in feast of
    // 1,000 paid 400 and returned whole owes nothing and says so; a takeaway of 402.50 whose
    // 350 platter came back was paid 52.50, the 350 refunded. Each layout the shop may print.
    void aReturnedBillReprintsAsReturned_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("totalCaption");
        QTest::newRow("roll") << "thermal80" << "TOTAL";
        QTest::newRow("A4") << "a4" << "Grand Total";
    }
    void aReturnedBillReprintsAsReturned()
    {
        QFETCH(QString, paper);
        QFETCH(QString, totalCaption);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const ReturnedDay d = returnedDay();
        QVERIFY(d.feast > 0 && d.takeaway > 0);
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), paper));
        const auto amounts = [](int order) {
            const QStringList lines = eveningPlain(Restaurant::Print::invoiceHtml(order)).split(QLatin1Char('\n'));
            QStringList out;
            for (const char* caption : {"Returned", "Paid", "Due"}) {
                const qsizetype at = lines.indexOf(QLatin1String(caption));
                out << (at >= 0 ? lines.value(at + 1) : QStringLiteral("(no %1)").arg(QLatin1String(caption)));
            }
            return out + QStringList{lines.filter(QStringLiteral("***")).value(0)};
        };
        const QString feast = eveningPlain(Restaurant::Print::invoiceHtml(d.feast));
        QVERIFY2(feast.contains(totalCaption + QStringLiteral("\n\u09F3 1000.00")), qPrintable(feast));
        QCOMPARE(amounts(d.feast), (QStringList{"\u09F3 1000.00", "\u09F3 0.00", "\u09F3 0.00", "*** RETURNED ***"}));
        const QString takeaway = eveningPlain(Restaurant::Print::invoiceHtml(d.takeaway));
        QVERIFY2(takeaway.contains(totalCaption + QStringLiteral("\n\u09F3 402.50")), qPrintable(takeaway));
        QCOMPARE(amounts(d.takeaway), (QStringList{"\u09F3 350.00", "\u09F3 52.50", "\u09F3 0.00", "*** PAID ***"}));
        // The dishes are the ones served, as ordered.
        QVERIFY(takeaway.contains(QStringLiteral("Platter")));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Returning a dish that carried no VAT leaves the VAT of the one kept: the takeaway owes
    // its 2.50 still, so the day sold 150 of food beside 7.50 of VAT.
    void aReturnTakesOffTheVatOfItsDishes()
    {
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const ReturnedDay d = returnedDay();
        QVERIFY(d.takeaway > 0);
        const QString sale = orderField(d.takeaway, QStringLiteral("sale_id")).toString();
        QCOMPARE(num(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {sale}), 52.5);
        QCOMPARE(num(QStringLiteral("SELECT tax FROM sales WHERE sale_id=?"), {sale}), 2.5);
        QCOMPARE(num(QStringLiteral("SELECT sale_tax_lowered FROM sale_returns WHERE sale_invoice=?"), {sale}), 0.0);
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const StatementReads::Figures f =
            StatementReads::figures(dm().database(), today, today, StatementReads::branchViewScope());
        QCOMPARE(f.sales.tax, 7.5);
        QCOMPARE(f.netSales(), 150.0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Every restaurant reader of the day takes the returns off, each figure beside the others
    // of its row: the orders as they stand, the dishes that stayed sold.
    void everyRestaurantReaderTakesTheReturnsOff()
    {
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const ReturnedDay d = returnedDay();
        QVERIFY(d.feast > 0 && d.takeaway > 0 && d.kept > 0);
        ReportsWidget page;
        const auto money = [&page](double v) { return ReportsTestAccess::money(page, v); };
        const auto row = [](QTableWidget* t, const QString& first) {
            QStringList cells;
            const int r = eveningRow(t, first);
            for (int c = 0; t && r >= 0 && c < t->columnCount(); ++c)
                cells << eveningCell(t, r, c);
            return cells;
        };
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

        // Subtotal 0 + 50 + 100, VAT 0 + 2.50 + 5, no charge: 157.50.
        QTableWidget* daily = ReportsTestAccess::showToday(page, QStringLiteral("rst_daily_sales"));
        QCOMPARE(row(daily, today), (QStringList{today, "3", "3", "0", money(150), money(0), money(7.5), money(0),
                                                 money(157.5)}));
        QTableWidget* floors = ReportsTestAccess::showToday(page, QStringLiteral("rst_by_floor"));
        QCOMPARE(row(floors, QStringLiteral("Main Floor")), (QStringList{"Main Floor", "1", money(0)}));
        QCOMPARE(row(floors, QStringLiteral("First Floor")), (QStringList{"First Floor", "1", money(105)}));
        QCOMPARE(row(floors, QStringLiteral("(Unknown)")), (QStringList{"(Unknown)", "1", money(52.5)}));
        QTableWidget* tables = ReportsTestAccess::showToday(page, QStringLiteral("rst_by_table"));
        QCOMPARE(row(tables, QStringLiteral("T1")).value(3), money(0));
        QCOMPARE(row(tables, QStringLiteral("VIP-1")).value(3), money(105));
        QTableWidget* types = ReportsTestAccess::showToday(page, QStringLiteral("rst_by_type"));
        QCOMPARE(row(types, QStringLiteral("Takeaway")), (QStringList{"Takeaway", "1", money(52.5), money(52.5)}));
        QCOMPARE(row(types, QStringLiteral("DineIn")).value(2), money(105));
        for (const auto& [key, column] : {std::pair{"rst_by_waiter", 2}, std::pair{"rst_hourly", 2},
                                          std::pair{"rst_table_turnover", 4}}) {
            QTableWidget* t = ReportsTestAccess::showToday(page, QLatin1String(key));
            QVERIFY2(row(t, QStringLiteral("Total")).value(column) == money(157.5),
                     qPrintable(QLatin1String(key) + QLatin1Char(' ') + row(t, QStringLiteral("Total")).join(QLatin1Char('|'))));
        }
        QTableWidget* charges = ReportsTestAccess::showToday(page, QStringLiteral("rst_charges"));
        QCOMPARE(row(charges, QStringLiteral("Total")).mid(2), (QStringList{money(150), money(7.5), money(0), money(157.5)}));
        QCOMPARE(eveningCell(charges, eveningRowWhere(charges, 1, orderField(d.feast, QStringLiteral("order_no")).toString()), 5),
                 money(0));

        // The feast and the platter went back whole; the three glasses of lassi stayed sold.
        QTableWidget* items = ReportsTestAccess::showToday(page, QStringLiteral("rst_item_sales"));
        QCOMPARE(row(items, QStringLiteral("Lassi")).mid(0, 3), (QStringList{"Lassi", "3", money(150)}));
        QCOMPARE(row(items, QStringLiteral("Feast")).mid(0, 3), (QStringList{"Feast", "0", money(0)}));
        QCOMPARE(row(items, QStringLiteral("Platter")).mid(0, 3), (QStringList{"Platter", "0", money(0)}));
        QTableWidget* categories = ReportsTestAccess::showToday(page, QStringLiteral("rst_category_sales"));
        QCOMPARE(row(categories, QStringLiteral("Total")).mid(1), (QStringList{"3", money(150)}));
        QTableWidget* food = ReportsTestAccess::showToday(page, QStringLiteral("rst_food_cost"));
        QCOMPARE(row(food, QStringLiteral("Lassi")).mid(1, 2), (QStringList{"3", money(150)}));

        // The opening page, the companion's and today's list of orders.
        QCOMPARE(DashboardLists::restaurantFigures().todaySales.value_or(-1), 157.5);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', 'Restaurant')")));
        QCOMPARE(RestaurantBridge().dashboard().value(QStringLiteral("today_sales")).toDouble(), 157.5);
        RestaurantWidget w;
        w.resize(1280, 720);
        RestaurantScreenProbe::pressTab(w, QStringLiteral("Today Order"));
        auto* list = w.findChild<QTableWidget*>(QStringLiteral("rstTodayTable"));
        QVERIFY(list);
        QStringList amounts;
        for (int r = 0; r < 3; ++r)
            amounts << eveningCell(list, r, 7);
        QCOMPARE(amounts, (QStringList{"0.00", "52.50", "105.00"}));
        const int total = list->rowCount() - 1;
        QCOMPARE((QStringList{eveningCell(list, total, 7), eveningCell(list, total, 8), eveningCell(list, total, 9)}),
                 (QStringList{"157.50", "157.50", "0.00"}));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Through the sale return page, a kebab (300 with 15 of VAT) and a tea (50 without) of
    // the 730 bill come back: the page offers 365 and refunds it; the sale stands at 365,
    // VAT 15, paid 365, the return keeping what it took off and each dish its goods and its
    // VAT apart. The bill of one kebab returned whole offers 315 and leaves nothing: total,
    // VAT and paid 0, RETURNED, 315 refunded.
    void aReturnedDishGoesBackWithItsVat()
    {
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const VatReturnDay d = vatReturnDay();
        QVERIFY(d.bills.shared > 0);
        QCOMPARE(d.part.offered, 365.0);
        QCOMPARE(d.part.amounts, (QStringList{UiStyle::money(315), UiStyle::money(50)}));
        QCOMPARE(d.part.saved, QStringLiteral("Saved"));
        QCOMPARE(d.whole.offered, 315.0);
        QCOMPARE(d.whole.saved, QStringLiteral("Saved"));

        QCOMPARE(saleFigures(d.bills.sharedSale), (QList<double>{365, 15, 365}));
        QCOMPARE(saleFigures(d.bills.singleSale), (QList<double>{0, 0, 0}));
        // The same from the records, as every device holding them makes it.
        for (const QString& sale : {d.bills.sharedSale, d.bills.singleSale}) {
            DocumentFigures::Figures f;
            bool changed = true;
            QVERIFY(DocumentFigures::recompute(db(), DocumentFigures::Kind::Sale, sale, &f, &changed));
            QVERIFY(!changed);
        }
        QCOMPARE(Restaurant::orderStanding(Restaurant::orderWithReturns(d.bills.shared)).label, QStringLiteral("PAID"));
        QCOMPARE(Restaurant::orderStanding(Restaurant::orderWithReturns(d.bills.single)).label, QStringLiteral("RETURNED"));

        const auto taken = [](const QString& number) {
            QList<double> out;
            for (const char* column : {"total_amount", "refund_amount", "sale_total_lowered", "sale_tax_lowered",
                                       "sale_paid_lowered"})
                out << num(QStringLiteral("SELECT %1 FROM sale_returns WHERE return_invoice=?").arg(QLatin1String(column)),
                           {number});
            out << num(QStringLiteral("SELECT TOTAL(debit) FROM account_transactions WHERE reference=? "
                                      "AND type='Sale Return Refund'"),
                       {number});
            return out;
        };
        QCOMPARE(taken(d.part.number), (QList<double>{365, 365, 365, 15, 365, 365}));
        QCOMPARE(taken(d.whole.number), (QList<double>{315, 315, 315, 15, 315, 315}));
        QStringList kept;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT item_name, return_amount, tax_amount FROM sale_return_items "
                                 "WHERE return_invoice=? ORDER BY id"));
        q.addBindValue(d.part.number);
        QVERIFY(q.exec());
        while (q.next())
            kept << QStringLiteral("%1 %2 %3").arg(q.value(0).toString()).arg(q.value(1).toDouble()).arg(q.value(2).toDouble());
        QCOMPARE(kept, (QStringList{"Kebab 300 15", "Tea 50 0"}));
        // The printed return: its dishes at their value, the VAT that came back with them,
        // and what they came to.
        const QStringList printed = eveningPlain(DocumentPrintHelper::saleReturnHtml(d.part.number)).split(QLatin1Char('\n'));
        const auto printedAfter = [&printed](const QString& caption) {
            const qsizetype at = printed.indexOf(caption);
            return at >= 0 ? printed.value(at + 1) : QStringLiteral("(no %1)").arg(caption);
        };
        QCOMPARE(printedAfter(QStringLiteral("VAT/Tax:")), UiStyle::money(15));
        QCOMPARE(printedAfter(QStringLiteral("Return Total:")), UiStyle::money(365));
        // 2,000 of float and 1,045 taken, 680 paid back.
        QCOMPARE(dm().getAccountBalance(d.bills.cash), 2000.0 + 1045 - 680);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Two kebabs at 300 with 5 % VAT and 60 off the bill (540 + 30 of VAT, 570 paid): a kebab
    // comes back on the page at what was paid for it, 270 and the 15 of VAT it carried, and
    // the other the same; the bill ends at nothing.
    void aDishOfADiscountedBillComesBackAtWhatWasPaid()
    {
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        QString err;
        QVERIFY2(dm().linkPaymentToAccount(cash, 2000, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err),
                 qPrintable(err));
        const int kebab = menuItem(QStringLiteral("Kebab"), 300);
        QVariantMap table = atTable(1);
        table.insert(QStringLiteral("discount"), 60);
        const int order = place({orderLine(kebab, 2, 300, 5, QStringLiteral("Kebab"))}, table);
        QVERIFY(order > 0);
        QCOMPARE(orderField(order, QStringLiteral("grand_total")).toDouble(), 570.0);
        const QString sale = billAt(order, QStringLiteral("Cash"), cash);
        QVERIFY(!sale.isEmpty());
        OpeningsCheck::Watch sheet(db());

        const PageReturn first = returnOnPage(sale, {{QStringLiteral("Kebab"), 1}}, cash);
        QCOMPARE(first.amounts, QStringList{UiStyle::money(285)});
        QCOMPARE(first.offered, 285.0);
        QCOMPARE(first.saved, QStringLiteral("Saved"));
        QCOMPARE(saleFigures(sale), (QList<double>{285, 15, 285}));
        const PageReturn second = returnOnPage(sale, {{QStringLiteral("Kebab"), 1}}, cash);
        QCOMPARE(second.offered, 285.0);
        QCOMPARE(second.saved, QStringLiteral("Saved"));
        QCOMPARE(saleFigures(sale), (QList<double>{0, 0, 0}));
        QCOMPARE(dm().getAccountBalance(cash), 2000.0);
        const QStringList moved = sheet.moved();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
    }

    // Every restaurant reader reads the two returned bills as they stand: 365 with 15 of
    // VAT and 350 of dishes, and nothing of the second; one kebab and one tea stayed sold.
    void everyRestaurantReaderReadsTheVatThatCameBack()
    {
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const VatReturnDay d = vatReturnDay();
        QVERIFY(d.bills.shared > 0 && d.whole.saved == QLatin1String("Saved"));
        ReportsWidget page;
        const auto money = [&page](double v) { return ReportsTestAccess::money(page, v); };
        const auto row = [](QTableWidget* t, const QString& first) {
            QStringList cells;
            const int r = eveningRow(t, first);
            for (int c = 0; t && r >= 0 && c < t->columnCount(); ++c)
                cells << eveningCell(t, r, c);
            return cells;
        };
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));

        QTableWidget* daily = ReportsTestAccess::showToday(page, QStringLiteral("rst_daily_sales"));
        QCOMPARE(row(daily, today),
                 (QStringList{today, "2", "2", "0", money(350), money(0), money(15), money(0), money(365)}));
        QTableWidget* floors = ReportsTestAccess::showToday(page, QStringLiteral("rst_by_floor"));
        QCOMPARE(row(floors, QStringLiteral("Main Floor")), (QStringList{"Main Floor", "1", money(365)}));
        QCOMPARE(row(floors, QStringLiteral("First Floor")), (QStringList{"First Floor", "1", money(0)}));
        QTableWidget* tables = ReportsTestAccess::showToday(page, QStringLiteral("rst_by_table"));
        QCOMPARE(row(tables, QStringLiteral("T1")).value(3), money(365));
        QCOMPARE(row(tables, QStringLiteral("VIP-1")).value(3), money(0));
        QTableWidget* items = ReportsTestAccess::showToday(page, QStringLiteral("rst_item_sales"));
        QCOMPARE(row(items, QStringLiteral("Kebab")).mid(0, 3), (QStringList{"Kebab", "1", money(300)}));
        QCOMPARE(row(items, QStringLiteral("Tea")).mid(0, 3), (QStringList{"Tea", "1", money(50)}));
        QTableWidget* categories = ReportsTestAccess::showToday(page, QStringLiteral("rst_category_sales"));
        QCOMPARE(row(categories, QStringLiteral("Total")).mid(1), (QStringList{"2", money(350)}));
        QTableWidget* charges = ReportsTestAccess::showToday(page, QStringLiteral("rst_charges"));
        QCOMPARE(row(charges, QStringLiteral("Total")).mid(2), (QStringList{money(350), money(15), money(0), money(365)}));
        QCOMPARE(eveningCell(charges,
                             eveningRowWhere(charges, 1, orderField(d.bills.single, QStringLiteral("order_no")).toString()), 5),
                 money(0));
        QCOMPARE(ReportsTestAccess::summaryTotalSales(page), money(350));
        const StatementReads::Figures f =
            StatementReads::figures(dm().database(), today, today, StatementReads::branchViewScope());
        QCOMPARE(f.netSales(), 350.0);
        QCOMPARE(f.sales.tax, 15.0);

        // The opening page's Today's Orders and Net Sales, the companion's home and today's
        // list of orders.
        QCOMPARE(DashboardLists::restaurantFigures().todaySales.value_or(-1), 365.0);
        QCOMPARE(DashboardReads::netSales(DashboardReads::readPeriod(QDate::currentDate(), QDate::currentDate()))
                     .value_or(-1),
                 350.0);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', 'Restaurant')")));
        const QVariantMap home = RestaurantBridge().dashboard();
        QCOMPARE(home.value(QStringLiteral("today_sales")).toDouble(), 365.0);
        QStringList top;
        for (const QVariant& dish : home.value(QStringLiteral("top_items")).toList())
            top << dish.toMap().value(QStringLiteral("name")).toString() + QLatin1Char(' ')
                       + QString::number(dish.toMap().value(QStringLiteral("qty")).toDouble());
        QCOMPARE(top, (QStringList{"Kebab 1", "Tea 1"}));
        RestaurantWidget w;
        w.resize(1280, 720);
        RestaurantScreenProbe::pressTab(w, QStringLiteral("Today Order"));
        auto* list = w.findChild<QTableWidget*>(QStringLiteral("rstTodayTable"));
        QVERIFY(list);
        const auto listed = [list](int order) {
            const int r = eveningRowWhere(list, 1, orderField(order, QStringLiteral("order_no")).toString());
            QStringList cells{eveningCell(list, r, 7), eveningCell(list, r, 8), eveningCell(list, r, 9)};
            const QWidget* badge = r >= 0 ? list->cellWidget(r, 10) : nullptr;
            const QLabel* label = badge ? badge->findChild<QLabel*>(QStringLiteral("rstTodayBadge")) : nullptr;
            return cells << (label ? label->text() : QStringLiteral("(no badge)"));
        };
        QCOMPARE(listed(d.bills.shared), (QStringList{"365.00", "365.00", "0.00", "PAID"}));
        QCOMPARE(listed(d.bills.single), (QStringList{"0.00", "0.00", "0.00", "RETURNED"}));
        const int total = list->rowCount() - 1;
        QCOMPARE((QStringList{eveningCell(list, total, 7), eveningCell(list, total, 8), eveningCell(list, total, 9)}),
                 (QStringList{"365.00", "365.00", "0.00"}));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The two bills reprinted after their returns: as billed, with what came back (its VAT
    // with it), what stays paid and what is owed. Each layout the shop may print.
    void aBillReprintsWithTheVatThatCameBack_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("totalCaption");
        QTest::newRow("roll") << "thermal80" << "TOTAL";
        QTest::newRow("A4") << "a4" << "Grand Total";
    }
    void aBillReprintsWithTheVatThatCameBack()
    {
        QFETCH(QString, paper);
        QFETCH(QString, totalCaption);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const VatReturnDay d = vatReturnDay();
        QVERIFY(d.bills.shared > 0 && d.whole.saved == QLatin1String("Saved"));
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), paper));
        const auto amounts = [](int order) {
            const QStringList lines = eveningPlain(Restaurant::Print::invoiceHtml(order)).split(QLatin1Char('\n'));
            QStringList out;
            for (const char* caption : {"Returned", "Paid", "Due"}) {
                const qsizetype at = lines.indexOf(QLatin1String(caption));
                out << (at >= 0 ? lines.value(at + 1) : QStringLiteral("(no %1)").arg(QLatin1String(caption)));
            }
            return out + QStringList{lines.filter(QStringLiteral("***")).value(0)};
        };
        const QString shared = eveningPlain(Restaurant::Print::invoiceHtml(d.bills.shared));
        QVERIFY2(shared.contains(totalCaption + QStringLiteral("\n\u09F3 730.00")), qPrintable(shared));
        QCOMPARE(amounts(d.bills.shared), (QStringList{"\u09F3 365.00", "\u09F3 365.00", "\u09F3 0.00", "*** PAID ***"}));
        QCOMPARE(amounts(d.bills.single), (QStringList{"\u09F3 315.00", "\u09F3 0.00", "\u09F3 0.00", "*** RETURNED ***"}));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The reprinted bill after its return as the shop sees it, its preview at 1280 x 720 in
    // either language: what came back (its VAT with it), what stays paid and what is owed,
    // the captions in the program's language. With ORVANE_SHOTS_DIR set, the pictures are
    // kept there.
    void theReprintAfterAReturnIsShownInEitherLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("English, A4") << "en" << "a4" << false
                                     << QStringList{"Returned", "\u09F3 365.00", "Paid", "*** PAID ***"};
        QTest::newRow("Bangla, A4") << "bn" << "a4" << false
                                    << QStringList{"ফেরত দেওয়া", "\u09F3 365.00", "পরিশোধিত", "*** পরিশোধিত ***"};
        QTest::newRow("English, roll") << "en" << "thermal80" << true
                                       << QStringList{"Returned", "\u09F3 315.00", "Paid", "*** RETURNED ***"};
        QTest::newRow("Bangla, roll") << "bn" << "thermal80" << true
                                      << QStringList{"ফেরত দেওয়া", "\u09F3 315.00", "পরিশোধিত", "*** ফেরত ***"};
    }
    void theReprintAfterAReturnIsShownInEitherLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, paper);
        QFETCH(bool, whole);
        QFETCH(QStringList, shown);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const VatReturnDay d = vatReturnDay();
        QVERIFY(d.bills.shared > 0 && d.whole.saved == QLatin1String("Saved"));
        QVERIFY(dm().setBranchSetting(QStringLiteral("invoice_type"), paper));
        LanguageManager languages;
        languages.setLanguage(language);
        const auto back = qScopeGuard([&languages] { languages.setLanguage(QStringLiteral("en")); });
        Dialogs::ScriptedHandler dialogs;
        QString text;
        QImage picture;
        dialogs.answerDialog([&](QDialog* preview) {
            preview->setFixedSize(1280, 720);
            if (auto* view = preview->findChild<QTextBrowser*>(QStringLiteral("rstPreviewView")))
                text = view->toPlainText();
            picture = preview->grab().toImage();
            return int(QDialog::Accepted);
        });
        Restaurant::Print::previewInvoice(nullptr, whole ? d.bills.single : d.bills.shared);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(picture.size(), QSize(1280, 720));
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& part : shown)
            QVERIFY2(lines.contains(part), qPrintable(part + QStringLiteral(" not in:\n") + text));
        if (language == QLatin1String("bn"))
            QVERIFY2(!lines.contains(QStringLiteral("Returned")), qPrintable(text));
        if (const QString dir = qEnvironmentVariable("ORVANE_SHOTS_DIR"); !dir.isEmpty()) {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(picture.save(QDir(dir).filePath(QStringLiteral("reprint-%1-%2.png").arg(paper, language))));
        }
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A return stored before returned lines kept their VAT (its dishes priced without it, the
    // bill's VAT of the kebab taken off all the same) is read as it was stored: the sale at
    // 380 with 15 of VAT, made again from its records; the bill and its dishes as then.
    void aReturnStoredBeforeKeepsItsFigures()
    {
        const VatBills b = vatBills();
        QVERIFY(b.shared > 0);
        const QVariantMap h{{QStringLiteral("sale_invoice"), b.sharedSale},
                            {QStringLiteral("customer_name"), QStringLiteral("Walk-In")},
                            {QStringLiteral("total_amount"), 350},
                            {QStringLiteral("refund_amount"), 350},
                            {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                            {QStringLiteral("account_id"), b.cash}};
        const int kebab = scalar(QStringLiteral("SELECT id FROM items WHERE name='Kebab'")).toInt();
        const int tea = scalar(QStringLiteral("SELECT id FROM items WHERE name='Tea'")).toInt();
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString number = dm().createSaleReturn(h, {returnedDish(kebab, QStringLiteral("Kebab"), 1, 300),
                                                         returnedDish(tea, QStringLiteral("Tea"), 1, 50)},
                                                     &err);
        QVERIFY2(!number.isEmpty(), qPrintable(err));
        // As a version before wrote it.
        QVERIFY(exec(QStringLiteral("UPDATE sale_return_items SET return_amount=qty*unit_price, tax_amount=NULL "
                                    "WHERE return_invoice=?"),
                     {number}));
        QVERIFY(exec(QStringLiteral("UPDATE sale_returns SET sale_total_lowered=350, sale_paid_lowered=350, "
                                    "sale_tax_lowered=15 WHERE return_invoice=?"),
                     {number}));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET total=380, tax=15, paid=380 WHERE sale_id=?"), {b.sharedSale}));
        DocumentFigures::Figures f;
        bool changed = true;
        QVERIFY(DocumentFigures::recompute(db(), DocumentFigures::Kind::Sale, b.sharedSale, &f, &changed));
        QVERIFY(!changed);
        QCOMPARE(saleFigures(b.sharedSale), (QList<double>{380, 15, 380}));

        ReportsWidget page;
        const auto money = [&page](double v) { return ReportsTestAccess::money(page, v); };
        QTableWidget* charges = ReportsTestAccess::showToday(page, QStringLiteral("rst_charges"));
        const int r = eveningRowWhere(charges, 1, orderField(b.shared, QStringLiteral("order_no")).toString());
        QCOMPARE((QStringList{eveningCell(charges, r, 2), eveningCell(charges, r, 3), eveningCell(charges, r, 5)}),
                 (QStringList{money(365), money(15), money(380)}));
        // Its dishes add up to that bill's 365: the kebab's VAT came off inside its 300.
        QTableWidget* items = ReportsTestAccess::showToday(page, QStringLiteral("rst_item_sales"));
        QCOMPARE(eveningCell(items, eveningRow(items, QStringLiteral("Kebab")), 2), money(315 + 300));
        QCOMPARE(eveningCell(items, eveningRow(items, QStringLiteral("Tea")), 2), money(50));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A Biryani the kitchen had accepted is cancelled: its ingredients (80) leave the stock as
    // waste, and the day's profit bears them as a direct cost, on the statement and in the
    // net profit; the Borhani sold beside it is the day's only sale.
    void foodWastedAfterTheKitchenTookItIsACost()
    {
        for (const auto& [code, stock] : kOpening)
            QVERIFY(stockedMaterial(code, stock, code == QLatin1String("CHICKEN") ? 300 : code == QLatin1String("RICE") ? 80
                                                                              : code == QLatin1String("MILK")  ? 100
                                                                                                                : 60));
        const int biryani = recipeDish(QStringLiteral("Biryani"), 165, QStringLiteral("RCP-BIR"), 4,
                                       {{QStringLiteral("RICE"), 1, 80}, {QStringLiteral("CHICKEN"), 0.8, 300}});
        const int borhani = recipeDish(QStringLiteral("Borhani"), 50, QStringLiteral("RCP-BOR"), 10,
                                       {{QStringLiteral("MILK"), 2, 100}});
        QVERIFY(biryani > 0 && borhani > 0);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        const int order = place({orderLine(biryani, 1, 165, 0, QStringLiteral("Biryani")),
                                 orderLine(borhani, 1, 50, 0, QStringLiteral("Borhani"))},
                                atTable(1));
        QVERIFY(order > 0);
        QString err;
        QVERIFY(!rst().sendKot(order, QString(), &err).isEmpty());
        kitchenAll(order, QStringLiteral("Accepted"));
        QVERIFY2(rst().updateItemKitchenStatus(lineIds(order).at(0), QStringLiteral("Cancelled"),
                                               QStringLiteral("Dropped"), &err),
                 qPrintable(err));
        QVERIFY2(rst().updateItemKitchenStatus(lineIds(order).at(1), QStringLiteral("Served"), QString(), &err),
                 qPrintable(err));
        QVERIFY(!billAt(order, QStringLiteral("Cash"), cash).isEmpty());

        ReportsWidget page;
        QTableWidget* waste = ReportsTestAccess::showToday(page, QStringLiteral("rst_waste"));
        QVERIFY(waste);
        const int total = eveningRow(waste, QStringLiteral("Total"));
        QVERIFY(total > 0);
        QCOMPARE(eveningCell(waste, total, 3), ReportsTestAccess::money(page, 80));

        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const StatementReads::Figures f =
            StatementReads::figures(dm().database(), today, today, StatementReads::branchViewScope());
        QCOMPARE(f.foodWaste, 80.0);
        QCOMPARE(f.netProfit(), f.netSales() - f.sales.cogs - 80.0 - f.operatingExpense());

        ReportsTestAccess::showToday(page, QStringLiteral("profit_loss"));
        QCOMPARE(ReportsTestAccess::statementLine(page, "pl_food_waste"), ReportsTestAccess::money(page, 80));
        QCOMPARE(ReportsTestAccess::statementLine(page, "pl_total_direct"),
                 ReportsTestAccess::money(page, f.sales.cogs + 80));
        QCOMPARE(ReportsTestAccess::statementLine(page, "pl_net"), ReportsTestAccess::money(page, f.netProfit()));
    }

    void anEveningAddsUp()
    {
        for (const auto& [code, stock] : kOpening)
            QVERIFY(stockedMaterial(code, stock, code == QLatin1String("CHICKEN") ? 300 : code == QLatin1String("RICE") ? 80
                                                                              : code == QLatin1String("MILK")  ? 100
                                                                                                                : 60));
        const int biryani = recipeDish(QStringLiteral("Biryani"), 165, QStringLiteral("RCP-BIR"), 4,
                                       {{QStringLiteral("RICE"), 1, 80}, {QStringLiteral("CHICKEN"), 0.8, 300}});
        const int borhani = recipeDish(QStringLiteral("Borhani"), 50, QStringLiteral("RCP-BOR"), 10,
                                       {{QStringLiteral("MILK"), 2, 100}});
        const int naan = recipeDish(QStringLiteral("Naan"), 30, QStringLiteral("RCP-NAN"), 20,
                                    {{QStringLiteral("FLOUR"), 2, 60}});
        QVERIFY(biryani > 0 && borhani > 0 && naan > 0);
        const int cash = AccountsFixture::addAccount(QStringLiteral("Cash box"));
        const int wallet = AccountsFixture::addAccount(QStringLiteral("bKash wallet"));
        QVERIFY(dm().setMappedAccountForPayment(QStringLiteral("bKash"), wallet));
        const auto b = [&](double qty) { return orderLine(biryani, qty, 165, 0, QStringLiteral("Biryani")); };
        const auto m = [&](double qty) { return orderLine(borhani, qty, 50, 0, QStringLiteral("Borhani")); };
        const auto n = [&](double qty) { return orderLine(naan, qty, 30, 0, QStringLiteral("Naan")); };
        QString err;

        // T1: 2 Biryani and 2 Borhani with a 10 % service charge, cooked, served, paid cash:
        // 430 + 43 = 473.
        QVariantMap t1 = atTable(1);
        t1.insert(QStringLiteral("service_charge_pct"), 10);
        const int a = place({b(2), m(2)}, t1);
        QVERIFY(a > 0);
        QVERIFY(!rst().sendKot(a, QString(), &err).isEmpty());
        kitchenAll(a, QStringLiteral("Accepted"));
        kitchenAll(a, QStringLiteral("Served"));
        // T2: 3 Biryani and 3 Naan; a guest splits off 1 + 1 and pays by wallet before the
        // kitchen has taken it (195); the rest, served, is paid cash (390).
        const int t2 = place({b(3), n(3)}, atTable(2));
        const int split = rst().splitOrder(t2, {{lineIds(t2).at(0), 1}, {lineIds(t2).at(1), 1}}, &err);
        QVERIFY2(split > 0, qPrintable(err));
        QCOMPARE(orderField(split, QStringLiteral("status")).toString(), QStringLiteral("Pending"));
        QVERIFY(!billAt(split, QStringLiteral("bKash"), wallet).isEmpty());
        kitchenAll(t2, QStringLiteral("Cooking"));
        kitchenAll(t2, QStringLiteral("Served"));
        // T3 (1 Biryani, 15 off) and T4 (2 Borhani, 1 Naan) join: 295 - 15 = 280, paid by
        // wallet with only the Biryani cooked yet.
        QVariantMap t3 = atTable(3);
        t3.insert(QStringLiteral("discount"), 15);
        const int c = place({b(1)}, t3);
        const int d = place({m(2), n(1)}, atTable(4));
        QVERIFY(rst().updateItemKitchenStatus(lineIds(c).first(), QStringLiteral("Accepted"), QString(), &err));
        QVERIFY2(rst().mergeOrders({c, d}, &err), qPrintable(err));
        QCOMPARE(orderField(c, QStringLiteral("grand_total")).toDouble(), 280.0);
        QCOMPARE(orderField(c, QStringLiteral("status")).toString(), QStringLiteral("Cooking"));
        // T1 again: 2 Naan, cancelled before the kitchen took them.
        const int e = place({n(2)}, atTable(1));
        QVERIFY(rst().cancelOrder(e, QStringLiteral("Guest left"), &err));
        QVERIFY(!billAt(a, QStringLiteral("Cash"), cash).isEmpty());
        QVERIFY(!billAt(t2, QStringLiteral("Cash"), cash).isEmpty());
        QVERIFY(!billAt(c, QStringLiteral("bKash"), wallet).isEmpty());

        // Ingredients: the billed dishes were 6 Biryani, 4 Borhani and 4 Naan, each taken once.
        QCOMPARE(materialStock(QStringLiteral("RICE")), 10.0 - 6 * 0.25);
        QCOMPARE(materialStock(QStringLiteral("CHICKEN")), 5.0 - 6 * 0.2);
        QCOMPARE(materialStock(QStringLiteral("MILK")), 5.0 - 4 * 0.2);
        QCOMPARE(materialStock(QStringLiteral("FLOUR")), 5.0 - 4 * 0.1);
        // The same from the lines of the billed orders: opening less what they consumed.
        for (const auto& [code, opening] : kOpening) {
            const double consumed = num(QStringLiteral(
                "SELECT TOTAL(l.qty_out - l.qty_in) FROM mfg_stock_ledger l WHERE l.material_code=? AND "
                "l.transaction_type IN ('Sale Consume','Sale Consume Reverse') AND l.reference_no IN "
                "(SELECT order_no FROM rst_orders WHERE status='Completed')"),
                                        {code});
            QCOMPARE(materialStock(code), opening - consumed);
        }
        QCOMPARE(rows(QStringLiteral("rst_order_items"), QStringLiteral("ingredient_consumed=1 AND order_id IN "
                                                                        "(SELECT id FROM rst_orders WHERE status<>'Completed')")),
                 0);

        // The day's money: four sales of 1,338, 863 in the cash box and 475 in the wallet.
        QCOMPARE(rows(QStringLiteral("sales")), 4);
        QCOMPARE(num(QStringLiteral("SELECT TOTAL(total) FROM sales")), 1338.0);
        QCOMPARE(num(QStringLiteral("SELECT TOTAL(paid) FROM sales")), 1338.0);
        QCOMPARE(num(QStringLiteral("SELECT TOTAL(discount) FROM sales")), 15.0);
        QCOMPARE(dm().getAccountBalance(cash), 863.0);
        QCOMPARE(dm().getAccountBalance(wallet), 475.0);

        // The dashboard: one cancelled order (the merged one is none), 1,338 sold, none open.
        const DashboardLists::RestaurantFigures figures = DashboardLists::restaurantFigures();
        QCOMPARE(figures.cancelledToday.value_or(-1), 1);
        QCOMPARE(figures.todaySales.value_or(-1), 1338.0);
        QCOMPARE(figures.openOrders.value_or(-1), 0);

        // The reports of the day.
        ReportsWidget page;
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QTableWidget* daily = ReportsTestAccess::showToday(page, QStringLiteral("rst_daily_sales"));
        QVERIFY(daily);
        const int day = eveningRow(daily, today);
        QVERIFY(day >= 0);
        // Orders 5 (T1, T2 and its split, the merged T3, the cancelled one), completed 4,
        // cancelled 1; subtotals 430 + 390 + 195 + 295, discount 15, charge 43, total 1,338.
        QCOMPARE(QStringList({eveningCell(daily, day, 1), eveningCell(daily, day, 2), eveningCell(daily, day, 3)}),
                 QStringList({"5", "4", "1"}));
        QCOMPARE(eveningCell(daily, day, 4), ReportsTestAccess::money(page, 1310));
        QCOMPARE(eveningCell(daily, day, 5), ReportsTestAccess::money(page, 15));
        QCOMPARE(eveningCell(daily, day, 7), ReportsTestAccess::money(page, 43));
        QCOMPARE(eveningCell(daily, day, 8), ReportsTestAccess::money(page, 1338));

        QTableWidget* cancels = ReportsTestAccess::showToday(page, QStringLiteral("rst_cancel"));
        QVERIFY(cancels);
        QCOMPARE(eveningCell(cancels, 0, 1), orderField(e, QStringLiteral("order_no")).toString());
        QCOMPARE(eveningCell(cancels, 0, 2), QStringLiteral("Naan"));
        QCOMPARE(eveningRow(cancels, today), 0);
        QCOMPARE(eveningCell(cancels, 1, 0), QStringLiteral("Total"));

        // Ingredient use: 1.5 + 1.2 + 0.8 + 0.4 = 3.9 of material worth 120 + 360 + 80 + 24.
        QTableWidget* used = ReportsTestAccess::showToday(page, QStringLiteral("rst_ingredient_consume"));
        QVERIFY(used);
        const int total = eveningRow(used, QStringLiteral("Total"));
        QVERIFY(total > 0);
        QCOMPARE(eveningCell(used, total, 2).toDouble(), 3.9);
        QCOMPARE(eveningCell(used, total, 3), ReportsTestAccess::money(page, 584));

        QTableWidget* byType = ReportsTestAccess::showToday(page, QStringLiteral("rst_by_type"));
        QVERIFY(byType);
        const int dineIn = eveningRow(byType, QStringLiteral("DineIn"));
        QVERIFY(dineIn >= 0);
        QCOMPARE(eveningCell(byType, dineIn, 1), QStringLiteral("4"));
        QCOMPARE(eveningCell(byType, dineIn, 2), ReportsTestAccess::money(page, 1338));
    }
};

ORVANE_TEST_MAIN(TstRestaurantEvening)
#include "tst_restaurantevening.moc"
