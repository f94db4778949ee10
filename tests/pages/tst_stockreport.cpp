// The stock report of one product: its value and quantity cards, the branch-wise table and
// the history, and the cleared state when nothing is listed.

#include "../items/itemfixture.h"

#include "auth/rolemanager.h"
#include "pages/inventory/stockreportwidget.h"
#include "ui/uistyle.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableWidget>

using namespace ItemFixture;

namespace {

QString text(StockReportWidget& w, const char* name)
{
    auto* l = w.findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing>");
}

} // namespace

class TstStockReport : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                                   m_session.biz.mainBranch);
    }

    // Values at cost and at sale price, profit colour, quantities and the branch table.
    void valueAndQuantityCards_data()
    {
        QTest::addColumn<double>("purchase");
        QTest::addColumn<double>("sale");
        QTest::addColumn<QString>("profitColour");
        QTest::newRow("profit") << 40.0 << 50.0 << "#059669";
        QTest::newRow("loss") << 50.0 << 40.0 << "#DC2626";
    }
    void valueAndQuantityCards()
    {
        QFETCH(double, purchase);
        QFETCH(double, sale);
        QFETCH(QString, profitColour);
        QVariantMap p = product(QStringLiteral("Kettle"), QStringLiteral("K-1"), sale);
        p.insert(QStringLiteral("purchase_price"), purchase);
        p.insert(QStringLiteral("opening_qty"), 10.0);
        p.insert(QStringLiteral("opening_cost"), purchase);
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        QVERIFY(DatabaseManager::instance().addItem(product(QStringLiteral("Other"), QStringLiteral("O-1"))) > 0);

        StockReportWidget w;
        w.refreshStockReport();
        auto* list = w.findChild<QListWidget*>(QStringLiteral("stockList"));
        QCOMPARE(list->count(), 2);
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toInt() == id)
                list->setCurrentRow(i);
        }
        QCOMPARE(w.selectedItemId(), id);
        QCOMPARE(text(w, "stockValuePurchase"), UiStyle::money(10 * purchase));
        QCOMPARE(text(w, "stockValueSale"), UiStyle::money(10 * sale));
        QCOMPARE(text(w, "stockPotentialProfit"), UiStyle::money(10 * (sale - purchase)));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("stockPotentialProfit"))->styleSheet().contains(profitColour));
        QVERIFY(text(w, "stockQtyIn").contains(QStringLiteral("<td>Opening Stock</td><td align='right'><b>%1</b>")
                                                   .arg(UiStyle::stockQty(10, QString(), 0, QString()))));
        QVERIFY(text(w, "stockTotals").contains(QStringLiteral("Current Stock")));

        // Two active branches, an admin: both rows, the current one marked, and a total.
        auto* branches = w.findChild<QTableWidget*>(QStringLiteral("stockBranchTable"));
        QVERIFY(!w.findChild<QFrame*>(QStringLiteral("stockBranchCard"))->isHidden());
        QCOMPARE(branches->rowCount(), 3);
        QVERIFY(branches->item(0, 0)->text().contains(QStringLiteral("  (Main)")));
        QVERIFY(branches->item(0, 0)->text().endsWith(QStringLiteral("  \u25C0 selected")));
        QVERIFY(branches->item(0, 0)->font().bold());
        QCOMPARE(branches->item(1, 1)->foreground().color(), QColor(QStringLiteral("#DC2626")));
        QCOMPARE(branches->item(2, 0)->text(), QStringLiteral("Total"));
        QCOMPARE(branches->item(2, 2)->text(), UiStyle::money(10 * purchase));

        auto* history = w.findChild<QTableWidget*>(QStringLiteral("stockHistoryTable"));
        QVERIFY(history->rowCount() >= 1);
        QVERIFY(history->item(0, 1)->text().startsWith(QLatin1Char('+')));

        // A refresh keeps the product selected.
        w.refreshStockReport();
        QCOMPARE(w.selectedItemId(), id);
    }

    void serviceShowsNoValue()
    {
        QVariantMap p = product(QStringLiteral("Repair"), QStringLiteral("R-1"));
        p.insert(QStringLiteral("item_type"), QStringLiteral("Service"));
        QVERIFY(DatabaseManager::instance().addItem(p) > 0);
        StockReportWidget w;
        w.refreshStockReport();
        QCOMPARE(text(w, "stockValuePurchase"), UiStyle::money(0));
        QCOMPARE(text(w, "stockPotentialProfit"), UiStyle::money(0));
        QVERIFY(w.findChild<QLabel*>(QStringLiteral("stockPotentialProfit"))->styleSheet().contains("#059669"));
        QVERIFY(w.findChild<QFrame*>(QStringLiteral("stockBranchCard"))->isHidden());
        QVERIFY(w.findChild<QFrame*>(QStringLiteral("stockModelCard"))->isHidden());
    }

    void searchWithoutMatchClears()
    {
        QVERIFY(DatabaseManager::instance().addItem(product(QStringLiteral("Kettle"), QStringLiteral("K-1"))) > 0);
        StockReportWidget w;
        w.refreshStockReport();
        QVERIFY(w.selectedItemId() > 0);
        w.findChild<QLineEdit*>(QStringLiteral("stockSearch"))->setText(QStringLiteral("zzz-nothing"));
        QCOMPARE(w.selectedItemId(), 0);
        QCOMPARE(text(w, "stockValuePurchase"), QStringLiteral("0.00"));
        QCOMPARE(text(w, "stockQtyIn"), QString(QChar(0x2014)));
        QCOMPARE(w.findChild<QTableWidget*>(QStringLiteral("stockHistoryTable"))->rowCount(), 0);
        // Blanks fall back to the page search, which lists everything here.
        w.findChild<QLineEdit*>(QStringLiteral("stockSearch"))->setText(QStringLiteral("   "));
        QVERIFY(w.selectedItemId() > 0);
    }
};

QTEST_MAIN(TstStockReport)
#include "tst_stockreport.moc"
