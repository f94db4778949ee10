// The stock report of one product: its value and quantity cards, the branch-wise table and
// the history, and the cleared state when nothing is listed.

#include "../items/itemfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "pages/inventory/stockreportwidget.h"
#include "ui/uistyle.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QScrollBar>
#include <QSqlQuery>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableWidget>

using namespace ItemFixture;

namespace {

QString text(StockReportWidget& w, const char* name)
{
    auto* l = w.findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing>");
}

// Keeps the text of each list row the style is asked to measure.
class MeasureCounter : public QProxyStyle
{
public:
    MeasureCounter() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override
    {
        if (type == CT_ItemViewItem) {
            if (auto* row = qstyleoption_cast<const QStyleOptionViewItem*>(option))
                texts << row->text;
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    mutable QStringList texts;
};

} // namespace

class TstStockReport : public QObject
{
    Q_OBJECT

    Session m_session;

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetAsAdmin(m_session);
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


    // Pieces of a carton product sold: the product's history reads the sale in pieces, at
    // the cost of one piece.
    void aSaleInPiecesReadsInPiecesInTheHistory()
    {
        QVariantMap p = product(QStringLiteral("Biscuits"), QStringLiteral("B-12"), 300);
        p.insert(QStringLiteral("opening_qty"), 10.0);
        p.insert(QStringLiteral("opening_cost"), 240.0);
        const int id = DatabaseManager::instance().addItem(p);
        QVERIFY(id > 0);
        QSqlQuery q(DatabaseManager::instance().database());
        const int branch = DatabaseManager::instance().currentBranchId();
        QVERIFY(q.exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, sale_date, total, paid) VALUES "
                                      "('INV-PCS', %1, '2026-01-05 10:00:00', 125, 125)").arg(branch)));
        q.prepare(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, "
                                 "sale_qty, sale_unit_short, sale_unit_price) VALUES ('INV-PCS', ?, 'Biscuits', ?, 300, "
                                 "125, 5, 'pcs', 25)"));
        q.addBindValue(id);
        q.addBindValue(5.0 / 12.0);
        QVERIFY(q.exec());
        q.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note, "
                                 "created_at) VALUES (?, ?, ?, 240, 'OUT', 'INV-PCS', '2099-01-05 10:00:00')"));
        q.addBindValue(id);
        q.addBindValue(branch);
        q.addBindValue(-5.0 / 12.0);
        QVERIFY(q.exec());

        StockReportWidget w;
        w.refreshStockReport();
        auto* list = w.findChild<QListWidget*>(QStringLiteral("stockList"));
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->data(Qt::UserRole).toInt() == id)
                list->setCurrentRow(i);
        }
        QCOMPARE(w.selectedItemId(), id);
        auto* history = w.findChild<QTableWidget*>(QStringLiteral("stockHistoryTable"));
        QVERIFY(history->rowCount() >= 2);
        QCOMPARE(history->item(0, 0)->text(), QStringLiteral("Sale"));
        QCOMPARE(history->item(0, 1)->text(), QStringLiteral("-5 pcs"));
        QCOMPARE(history->item(0, 5)->text(), UiStyle::money(20));
    }
    // The list reads 60 products at a time and more as it is scrolled down; whatever the
    // filters, it ends up holding exactly what reading every product and keeping those of
    // the branch gave, in the same order.
    void listPagesLikeTheWholeRead_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("lowStock");
        QTest::newRow("everything") << QString() << 0 << false;
        QTest::newRow("search") << QStringLiteral("ab") << 0 << false;
        QTest::newRow("category") << QString() << 1 << false;
        QTest::newRow("low stock") << QString() << 0 << true;
    }
    void listPagesLikeTheWholeRead()
    {
        QFETCH(QString, search);
        QFETCH(int, category);
        QFETCH(bool, lowStock);
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (id, name) VALUES (1, 'Even'), (2, 'Odd')")));
        // 400 products, names repeating in varied case, a fifth of them not in this branch.
        QVERIFY(exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
            "INSERT INTO items (name, sku, item_code, item_type, category_id, is_active, track_serial, min_stock) "
            "SELECT CASE i % 3 WHEN 0 THEN 'ab' || (i % 37) WHEN 1 THEN 'AB' || (i % 37) ELSE 'cd' || i END, "
            "'S-' || i, 'C-' || i, 'Product', 1 + i % 2, 1, 0, i % 4 FROM n")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, ? FROM items "
                                    "WHERE id % 5 <> 0"),
                     {m_session.biz.mainBranch}));
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                    "SELECT id, ?, id % 7 FROM items"),
                     {m_session.biz.mainBranch}));

        QList<int> expected;
        const int branch = dm.currentBranchId();
        for (const QVariantMap& row :
             dm.getAllItems(search, category, 0, lowStock, QString(), 0, -1, -1, 0, false)) {
            const int id = row.value(QStringLiteral("id")).toInt();
            if (branch <= 0 || dm.isItemAssignedToBranch(id, branch))
                expected << id;
        }
        QVERIFY(!expected.isEmpty());

        StockReportWidget w;
        StockReportWidget::Filters filters;
        filters.search = search;
        filters.categoryId = category;
        filters.lowStockOnly = lowStock;
        w.setFilters(filters);
        w.resize(900, 500);
        w.show();
        w.refreshStockReport();
        auto* list = w.findChild<QListWidget*>(QStringLiteral("stockList"));
        QCOMPARE(w.loadedCount(), qMin(60, int(expected.size())));
        for (int guard = 0; w.loadedCount() < w.totalCount() && guard < 20; ++guard) {
            QCoreApplication::processEvents();
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        }
        QList<int> shown;
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->data(Qt::UserRole).toInt();
        QCOMPARE(shown, expected);

        // A product far down the list stays selected through a refresh.
        const int last = expected.last();
        list->setCurrentRow(list->count() - 1);
        QCOMPARE(w.selectedItemId(), last);
        w.refreshStockReport();
        QCOMPARE(w.selectedItemId(), last);
        QCOMPARE(list->currentRow(), int(expected.size()) - 1);
    }

    // Selecting a product lays the list out, which sizes every row it holds: the rows are
    // sized without the style measuring each one, and come out as the style measures them
    // (names over their SKU two lines high, names alone one).
    void rowsSizedWithoutMeasuringEach()
    {
        QVERIFY(exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<150) "
            "INSERT INTO items (name, sku, item_code, item_type, is_active, track_serial, min_stock) "
            "SELECT 'Product with a rather long name ' || i, CASE WHEN i = 1 THEN '' ELSE 'SKU-' || i END, "
            "'C-' || i, 'Product', 1, 0, 0 FROM n")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, ? FROM items"),
                     {m_session.biz.mainBranch}));
        // A name in Bengali letters (listed first): its lines may be drawn in another font, so
        // the style measures it.
        QVERIFY(DatabaseManager::instance().addItem(product(
                    QStringLiteral("A ") + QString::fromUtf8("\xE0\xA6\x9A\xE0\xA6\xBE\xE0\xA6\xB2"),
                    QStringLiteral("B-1")))
                > 0);

        MeasureCounter counter;
        StockReportWidget w;
        auto* list = w.findChild<QListWidget*>(QStringLiteral("stockList"));
        list->setStyle(&counter);
        w.resize(900, 500);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        counter.texts.clear();
        w.refreshStockReport();
        list->setCurrentRow(1);
        QCoreApplication::processEvents();
        QCOMPARE(list->count(), 60);
        // The style measured the Bengali row, and a sample row or two, but no other row.
        const QStringList latin = counter.texts.filter(QStringLiteral("Product"));
        QVERIFY2(latin.isEmpty(), qPrintable(latin.join(QLatin1Char('|'))));
        QVERIFY(counter.texts.filter(QStringLiteral("A ")).size() >= 1);
        QVERIFY(counter.texts.size() < list->count());

        QStyledItemDelegate plain;
        QStyleOptionViewItem option;
        option.initFrom(list);
        option.widget = list;
        option.font = list->font();
        int one = 0, two = 0, bengali = 0;
        for (int i = 0; i < list->count(); ++i) {
            const QModelIndex index = list->model()->index(i, 0);
            const QSize expected = plain.sizeHint(option, index);
            QCOMPARE(list->itemDelegate()->sizeHint(option, index), expected);
            const QString text = list->item(i)->text();
            if (!text.startsWith(QLatin1String("Product")))
                ++bengali;
            else
                ++(text.contains(QLatin1Char('\n')) ? two : one);
        }
        QVERIFY(one > 0 && two > 0 && bengali == 1);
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
        // A product without models, sizes and colours or other branches makes none of their
        // cards.
        for (const char* card : {"stockBranchCard", "stockModelCard", "stockVariantCard"})
            QVERIFY2(!w.findChild<QFrame*>(QLatin1String(card)), card);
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

ORVANE_TEST_MAIN(TstStockReport)
#include "tst_stockreport.moc"
