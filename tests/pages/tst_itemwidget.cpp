// The products page: the paged product list with its filters and branch rule, the detail
// panel, the row actions, the refresh after a sync, and the page's widget kit.

#include "../items/itemfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "auth/rolemanager.h"
#include "data/settings/businessmode.h"
#include "pages/inventory/itemformkit.h"
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/masterdatapage.h"
#include "pages/inventory/tradehistorymodel.h"
#include "sync/pulledstockrebuild.h"
#include "sync/syncmanager.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QScopeGuard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>
#include <QDialog>
#include <QFrame>
#include <QSignalSpy>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidgetItem>

using namespace ItemFixture;
using Dialogs::Kind;

namespace {

// Products written straight into the catalogue in one transaction, named so that their
// list order is their number: "P0000" ... Each is assigned to `branch` with a stock row.
QList<int> seedProducts(int n, int branch, double stock = 5, const QString& type = QStringLiteral("Product"))
{
    QSqlDatabase db = DatabaseManager::instance().database();
    db.transaction();
    QSqlQuery item(db);
    item.prepare(QStringLiteral("INSERT INTO items (item_code, name, sku, item_type, is_active, sale_price, "
                                "purchase_price) VALUES (?, ?, ?, ?, 1, 10, 8)"));
    QSqlQuery assign(db);
    assign.prepare(QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?, ?)"));
    QSqlQuery stockRow(db);
    stockRow.prepare(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                    "VALUES (?, ?, ?)"));
    QList<int> ids;
    const int base = count(QStringLiteral("SELECT COUNT(*) FROM items"));
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("P%1").arg(base + i, 4, 10, QLatin1Char('0'));
        item.addBindValue(QStringLiteral("IC-") + name);
        item.addBindValue(name);
        item.addBindValue(QStringLiteral("SKU-") + name);
        item.addBindValue(type);
        if (!item.exec())
            qWarning() << item.lastError().text();
        const int id = item.lastInsertId().toInt();
        ids << id;
        assign.addBindValue(id);
        assign.addBindValue(branch);
        assign.exec();
        stockRow.addBindValue(id);
        stockRow.addBindValue(branch);
        stockRow.addBindValue(stock);
        stockRow.exec();
    }
    db.commit();
    return ids;
}

QListWidget* list(ItemWidget& page)
{
    return page.findChild<QListWidget*>(QStringLiteral("productList"));
}

QString label(ItemWidget& page, const char* name)
{
    auto* l = page.findChild<QLabel*>(QLatin1String(name));
    return l ? l->text() : QStringLiteral("<missing>");
}

int currentId(ItemWidget& page)
{
    QListWidgetItem* item = list(page)->currentItem();
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

QMenu* rowMenu(ItemWidget& page, int row)
{
    return page.productRowMenu(row);
}

using WidgetProbe::menuAction;

// The two painted lines of a row: "rowName" and "rowStock".
QString rowText(ItemWidget& page, int row, const char* name)
{
    const int role = qstrcmp(name, "rowName") == 0 ? Qt::UserRole + 1 : Qt::UserRole + 2;
    return list(page)->item(row)->data(role).toString();
}

} // namespace

class TstItemWidget : public QObject
{
    Q_OBJECT

    Session m_session;

    void signInAs(const QString& role)
    {
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), role, m_session.biz.mainBranch);
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        signInAs(QStringLiteral("admin"));
    }

    // In the window, the filter card's combo boxes are made in the card and take their look
    // from its sheet: building the page builds none of their lists, opening one builds it, and
    // they are as high as a field with the look of its own.
    void filterCombosBuildTheirListWhenOpened()
    {
        QWidget host;
        host.setStyleSheet(UiStyle::all());
        auto* page = new ItemWidget(&host);
        const QList<QComboBox*> filters = page->findChild<QFrame*>(QStringLiteral("filterCard"))->findChildren<QComboBox*>();
        QCOMPARE(filters.size(), 6);
        for (QComboBox* combo : filters)
            QVERIFY2(!combo->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly), qPrintable(combo->objectName()));
        QComboBox* type = page->findChild<QComboBox*>(QStringLiteral("filterType"));
        QCOMPARE(type->count(), 4);
        page->findChild<QPushButton*>(QStringLiteral("btnFilter"))->click();
        host.resize(1100, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The height a field styled on its own takes.
        auto* alone = new QComboBox(&host);
        StockFormKit::styleField(alone);
        alone->show();
        QTRY_COMPARE(type->height(), alone->height());
        type->showPopup();
        QFrame* popup = type->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(popup);
        QTRY_VERIFY(popup->isVisible());
        type->hidePopup();
    }

    // 500 products: the count says 500, the list holds 120 rows and grows by 120 as it is
    // scrolled to its end, until all are in.
    void listLoadsInBatches()
    {
        seedProducts(500, m_session.biz.mainBranch);
        ItemWidget page;
        QSignalSpy counted(&page, &ItemWidget::productCounted);
        QCOMPARE(list(page)->count(), 120);
        QVERIFY(counted.wait());
        QCOMPARE(label(page, "productCount"), QStringLiteral("500 items"));
        QCOMPARE(rowText(page, 0, "rowName"), QStringLiteral("P0000"));
        QCOMPARE(currentId(page), list(page)->item(0)->data(Qt::UserRole).toInt());
        page.resize(900, 600);
        page.show();
        QScrollBar* bar = list(page)->verticalScrollBar();
        for (int expected : {240, 360, 480, 500}) {
            QTRY_VERIFY(bar->maximum() > bar->value()); // the view has laid out the new rows
            bar->setValue(bar->maximum());
            QCOMPARE(list(page)->count(), expected);
        }
        QCOMPARE(rowText(page, 499, "rowName"), QStringLiteral("P0499"));
    }

    // A count of the whole list that is not kept is read on a connection of its own: the
    // first batch is on the page at once, the count follows and is kept, so the next page
    // reads it at once, until a new product changes the list.
    void countReadApartThenKept()
    {
        seedProducts(300, m_session.biz.mainBranch);
        {
            ItemWidget page;
            QSignalSpy counted(&page, &ItemWidget::productCounted);
            QVERIFY(page.productCountPending());
            QCOMPARE(list(page)->count(), 120);
            QCOMPARE(label(page, "productCount"), QStringLiteral("120+ items"));
            QVERIFY(counted.wait());
            QVERIFY(!page.productCountPending());
            QCOMPARE(page.productCount(), 300);
            QCOMPARE(label(page, "productCount"), QStringLiteral("300 items"));
        }
        {
            ItemWidget page;
            QVERIFY(!page.productCountPending());
            QCOMPARE(label(page, "productCount"), QStringLiteral("300 items"));
        }
        seedProducts(1, m_session.biz.mainBranch);
        ItemWidget page;
        QSignalSpy counted(&page, &ItemWidget::productCounted);
        QVERIFY(page.productCountPending());
        QVERIFY(counted.wait());
        QCOMPARE(label(page, "productCount"), QStringLiteral("301 items"));
        // A short list needs no count: its first batch is all of it.
        auto* search = page.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
        auto* type = page.findChild<QComboBox*>(QStringLiteral("filterType"));
        QVERIFY(search && type);
        type->setCurrentIndex(type->findData(QStringLiteral("Service")));
        QVERIFY(!page.productCountPending());
        QCOMPARE(label(page, "productCount"), QStringLiteral("0 items"));
    }

    // A search's first batch is read for itself, off the name index, and its count follows
    // from a read of its own, as the plain list's does; a search that matches only past the
    // first products in name order still finds them, in order.
    void searchCountIsReadApart()
    {
        const QList<int> ids = seedProducts(2100, m_session.biz.mainBranch);
        ItemWidget page;
        auto* own = page.findChild<QLineEdit*>(QStringLiteral("productSearch"));
        QVERIFY(own);
        own->setText(QStringLiteral("p"));
        QVERIFY(page.productCountPending());
        QCOMPARE(list(page)->count(), 120);
        QCOMPARE(list(page)->item(0)->data(Qt::UserRole).toInt(), ids.first());
        QCOMPARE(list(page)->item(119)->data(Qt::UserRole).toInt(), ids.at(119));
        QTRY_VERIFY(!page.productCountPending());
        QCOMPARE(page.productCount(), 2100);

        QCOMPARE(rowText(page, 0, "rowName"), QStringLiteral("P0000"));
        own->setText(QStringLiteral("P205"));
        QVERIFY(!page.productCountPending()); // a short first batch is the whole list
        QCOMPARE(list(page)->count(), 10);
        for (int i = 0; i < 10; ++i)
            QCOMPARE(list(page)->item(i)->data(Qt::UserRole).toInt(), ids.at(2050 + i));
        QCOMPARE(label(page, "productCount"), QStringLiteral("10 items"));
    }

    // The first visible row's actions glyph is a real button that follows the rows as the
    // list scrolls, and opens that row's menu.
    void rowMenuButtonFollowsTheFirstVisibleRow()
    {
        seedProducts(300, m_session.biz.mainBranch);
        ItemWidget page;
        page.resize(900, 600);
        page.show();
        auto* button = list(page)->findChild<QPushButton*>(QStringLiteral("productRowMenuBtn"));
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible());
        auto rowUnder = [&] { return list(page)->indexAt(button->geometry().center()).row(); };
        QCOMPARE(rowUnder(), 0);
        QVERIFY(list(page)->visualRect(list(page)->model()->index(0, 0)).contains(button->geometry()));
        list(page)->scrollToItem(list(page)->item(40), QAbstractItemView::PositionAtTop);
        QTRY_COMPARE(rowUnder(), list(page)->indexAt(QPoint(4, 4)).row());
        QVERIFY(rowUnder() >= 39);

        QString shown;
        QTimer::singleShot(0, &page, [&shown] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                shown = popup->metaObject()->className();
                popup->close();
            }
        });
        button->click();
        QCOMPARE(shown, QStringLiteral("QMenu"));

        page.findChild<QLineEdit*>(QStringLiteral("searchEdit"))->setText(QStringLiteral("no such product"));
        QTRY_VERIFY(!button->isVisible());
    }

    // The kept product is selected again after a refresh when it is within the first 1500
    // rows (as many rows as needed are read); beyond that one batch and row 0.
    void refreshKeepsTheSelection()
    {
        const QList<int> ids = seedProducts(2100, m_session.biz.mainBranch);
        ItemWidget page;
        page.resize(900, 600);
        page.show();
        QScrollBar* bar = list(page)->verticalScrollBar();
        while (list(page)->count() < 301) {
            QTRY_VERIFY(bar->maximum() > bar->value());
            bar->setValue(bar->maximum());
        }
        list(page)->setCurrentRow(300);
        QCOMPARE(currentId(page), ids.at(300));
        page.refreshList();
        QCOMPARE(list(page)->count(), 301);
        QCOMPARE(list(page)->currentRow(), 300);
        QCOMPARE(currentId(page), ids.at(300));

        // A product at row 2000 is out of reach.
        QSqlQuery q(DatabaseManager::instance().database());
        QVERIFY(q.exec(QStringLiteral("UPDATE items SET name='A-first' WHERE id=%1").arg(ids.at(300))));
        QVERIFY(q.exec(QStringLiteral("UPDATE items SET name='zz-last' WHERE id=%1").arg(ids.at(300))));
        page.refreshList(); // now the last row, index 2099
        QCOMPARE(list(page)->count(), 120);
        QCOMPARE(list(page)->currentRow(), 0);
        QCOMPARE(currentId(page), ids.at(0));
    }

    // The filters narrow the list in the database; the list's own search box wins over the
    // filter card's while it holds more than blanks.
    void filtersNarrowTheList()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int kettle = db.addItem(product(QStringLiteral("Kettle"), QStringLiteral("K-1")));
        const int toaster = db.addItem(product(QStringLiteral("Toaster"), QStringLiteral("T-1")));
        QVariantMap repair = product(QStringLiteral("Repair"), QStringLiteral("R-1"));
        repair.insert(QStringLiteral("item_type"), QStringLiteral("Service"));
        const int service = db.addItem(repair);
        QVERIFY(kettle > 0 && toaster > 0 && service > 0);

        ItemWidget page;
        QCOMPARE(label(page, "productCount"), QStringLiteral("3 items"));
        auto* type = page.findChild<QComboBox*>(QStringLiteral("filterType"));
        type->setCurrentIndex(type->findData(QStringLiteral("Service")));
        QCOMPARE(label(page, "productCount"), QStringLiteral("1 items"));
        QCOMPARE(currentId(page), service);
        type->setCurrentIndex(0);

        auto* search = page.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
        auto* own = page.findChild<QLineEdit*>(QStringLiteral("productSearch"));
        search->setText(QStringLiteral("kett"));
        QCOMPARE(label(page, "productCount"), QStringLiteral("1 items"));
        QCOMPARE(currentId(page), kettle);
        own->setText(QStringLiteral("   "));
        QCOMPARE(currentId(page), kettle); // blanks do not win
        own->setText(QStringLiteral("T-1"));
        QCOMPARE(label(page, "productCount"), QStringLiteral("1 items"));
        QCOMPARE(currentId(page), toaster);
        own->setText(QStringLiteral("nothing like it"));
        QCOMPARE(label(page, "productCount"), QStringLiteral("0 items"));
        QCOMPARE(label(page, "productDetailBody"), QStringLiteral("No products found."));
        QCOMPARE(page.findChild<QTableView*>(QStringLiteral("txnTable"))->model()->rowCount(), 0);
        own->clear();
        QCOMPARE(currentId(page), kettle); // row 0 again

        // The global search fills the filter card's field.
        search->clear();
        page.applyGlobalSearch(QStringLiteral("Toast"));
        QCOMPARE(search->text(), QStringLiteral("Toast"));
        QCOMPARE(currentId(page), toaster);
    }

    // In a branch only what has a stock row there is listed, and every service; All
    // Branches lists every assigned product.
    void branchRule()
    {
        const int here = seedProducts(1, m_session.biz.mainBranch).first();
        const int there = seedProducts(1, m_session.biz.secondBranch).first();
        const int service = seedProducts(1, m_session.biz.secondBranch, 0, QStringLiteral("Service")).first();
        // Assigned here without a stock row.
        const int bare = seedProducts(1, m_session.biz.secondBranch).first();
        exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?, ?)"),
             {bare, m_session.biz.mainBranch});
        exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?, ?)"),
             {service, m_session.biz.mainBranch});
        exec(QStringLiteral("DELETE FROM item_branch_stock WHERE item_id IN (?, ?) AND branch_id=?"),
             {bare, service, m_session.biz.mainBranch});

        ItemWidget page;
        QList<int> shown;
        for (int i = 0; i < list(page)->count(); ++i)
            shown << list(page)->item(i)->data(Qt::UserRole).toInt();
        QCOMPARE(shown, (QList<int>{here, service}));
        Q_UNUSED(there);

        BranchContext::instance().setAllBranchesMode(true);
        page.refreshList();
        QCOMPARE(list(page)->count(), 4);
        BranchContext::instance().setAllBranchesMode(false);
    }

    // The row's stock text and its mark.
    void rowMarks_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("minStock");
        QTest::addColumn<QString>("mark");
        QTest::newRow("out") << "Product" << 0.0 << 0.0 << " (Out)";
        QTest::newRow("negative") << "Product" << -2.0 << 0.0 << " (Out)";
        QTest::newRow("low") << "Product" << 3.0 << 5.0 << " (Low)";
        QTest::newRow("at minimum") << "Product" << 5.0 << 5.0 << " (Low)";
        QTest::newRow("above minimum") << "Product" << 6.0 << 5.0 << "";
        QTest::newRow("no minimum") << "Product" << 1.0 << 0.0 << "";
        QTest::newRow("service") << "Service" << 0.0 << 5.0 << "Service";
    }
    void rowMarks()
    {
        QFETCH(QString, type);
        QFETCH(double, stock);
        QFETCH(double, minStock);
        QFETCH(QString, mark);
        const int id = seedProducts(1, m_session.biz.mainBranch, stock, type).first();
        exec(QStringLiteral("UPDATE items SET min_stock=? WHERE id=?"), {minStock, id});
        ItemWidget page;
        const QString second = rowText(page, 0, "rowStock");
        if (type == QLatin1String("Service"))
            QCOMPARE(second, mark);
        else
            QCOMPARE(second, UiStyle::stockQty(stock, QString(), 0, QString()) + mark);
    }

    // In Bangla the row's mark reads in Bengali too (a size sold out apart on two tills reads
    // below zero).
    void rowMarksReadInBangla_data()
    {
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("minStock");
        QTest::addColumn<QString>("mark");
        QTest::newRow("below zero") << -1.0 << 0.0 << QStringLiteral(" (স্টক শেষ)");
        QTest::newRow("low") << 3.0 << 5.0 << QStringLiteral(" (কম স্টক)");
    }
    void rowMarksReadInBangla()
    {
        QFETCH(double, stock);
        QFETCH(double, minStock);
        QFETCH(QString, mark);
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        const int id = seedProducts(1, m_session.biz.mainBranch, stock, QStringLiteral("Product")).first();
        exec(QStringLiteral("UPDATE items SET min_stock=? WHERE id=?"), {minStock, id});
        ItemWidget page;
        QVERIFY2(rowText(page, 0, "rowStock").endsWith(mark), qPrintable(rowText(page, 0, "rowStock")));
    }

    // The detail panel shows data as text; an unknown id says so.
    void detailPanel()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVariantMap p = product(QStringLiteral("<b>Bold</b> kettle"), QStringLiteral("K-<i>"));
        p.insert(QStringLiteral("location"), QStringLiteral("   "));
        const int id = db.addItem(p);
        QVERIFY(id > 0);
        ItemWidget page;
        const QString body = label(page, "productDetailBody");
        QVERIFY(body.contains(QStringLiteral("&lt;b&gt;Bold&lt;/b&gt; kettle")));
        QVERIFY(body.contains(QStringLiteral("K-&lt;i&gt;")));
        QVERIFY(!body.contains(QStringLiteral("<b>Bold")));
        QVERIFY(body.contains(QStringLiteral("Product Location</span><br><b>\u2014</b>")));
        QCOMPARE(label(page, "productDetailTitle"), QStringLiteral("Product Detail"));
        // The row paints the name as it is.
        QCOMPARE(rowText(page, 0, "rowName"), QStringLiteral("<b>Bold</b> kettle"));
    }

    // The trades of a product come a page at a time, the next page as the table scrolls to
    // its end, in the order of the whole history; their buttons are painted and a click on
    // one asks for that document's action.
    void tradesPagedAndPainted()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int id = db.addItem(product(QStringLiteral("Kettle"), QStringLiteral("K-1")));
        QVERIFY(id > 0);
        const int branch = m_session.biz.mainBranch;
        // 120 sales: the newest (S-0119) is due, the one before it partly paid.
        QVERIFY(exec(QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 119) "
                         "INSERT INTO sales (sale_id, customer_name, total, paid, branch_id, sale_date) "
                         "SELECT 'S-' || printf('%04d', i), 'Customer ' || i, 100, CASE i WHEN 119 THEN 0 "
                         "WHEN 118 THEN 40 ELSE 100 END, ?, date('2024-01-01', '+' || i || ' days') FROM n"),
                     {branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
                                    "SELECT sale_id, ?, 'Kettle', 1, 100, 100 FROM sales"),
                     {id}));
        // The page is built without its first product's trades: they are read once it is up.
        StatementCounter counter(db.database());
        QVERIFY(counter.isAttached());
        ItemWidget page;
        QCOMPARE(counter.count(QStringLiteral("'Sale' AS transaction_type")), 0);
        auto* table = page.findChild<QTableView*>(QStringLiteral("txnTable"));
        QVERIFY(table);
        QAbstractItemModel* trades = table->model();
        QCOMPARE(trades->rowCount(), 0);
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QCOMPARE(currentId(page), id);
        QTRY_COMPARE(trades->rowCount(), 50);
        QVERIFY(trades->canFetchMore(QModelIndex()));
        table->scrollToBottom();
        QTRY_COMPARE(trades->rowCount(), 100);
        table->scrollToBottom();
        QTRY_COMPARE(trades->rowCount(), 120);
        QVERIFY(!trades->canFetchMore(QModelIndex()));
        const QList<QVariantMap> whole = db.getItemTransactionHistory(id);
        QCOMPARE(whole.size(), 120);
        for (int r = 0; r < 120; ++r)
            QCOMPARE(trades->index(r, 1).data().toString(), whole.at(r).value(QStringLiteral("invoice_no")).toString());
        QCOMPARE(trades->index(0, 1).data().toString(), QStringLiteral("S-0119"));
        QCOMPARE(trades->index(0, 6).data().toString(), QStringLiteral("Due"));
        QCOMPARE(trades->index(0, 6).data(Qt::ForegroundRole).value<QColor>(), QColor(QStringLiteral("#DC2626")));
        QCOMPARE(trades->index(1, 6).data().toString(), QStringLiteral("Partial"));
        QCOMPARE(trades->index(2, 6).data().toString(), QStringLiteral("Paid"));
        QCOMPARE(trades->index(2, 2).data().toString(), QStringLiteral("Customer 117"));
        QVERIFY(!table->indexWidget(trades->index(0, 7))); // no widget per row

        // The buttons: edit, collect the due (on a due or partly paid sale only), view.
        QCOMPARE(TradeActionDelegate::buttonsFor(whole.at(0)).size(), 3);
        QCOMPARE(TradeActionDelegate::buttonsFor(whole.at(0)).at(1).tip, QStringLiteral("Collect due"));
        QCOMPARE(TradeActionDelegate::buttonsFor(whole.at(2)).size(), 2);
        table->scrollToTop();
        QSignalSpy asked(&page, &ItemWidget::transactionActionRequested);
        const QRect cell = table->visualRect(trades->index(0, 7));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, TradeActionDelegate::buttonRect(cell, 1).center());
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first(), (QVariantList{QStringLiteral("Sale"), QStringLiteral("S-0119"), QStringLiteral("due")}));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                          TradeActionDelegate::buttonRect(table->visualRect(trades->index(2, 7)), 1).center());
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().at(2).toString(), QStringLiteral("view"));
    }

    // A return, an RMA case's movement and a transfer are listed with no buttons: no page
    // takes them from this list, so none is offered.
    void tradeButtonsOnlyWhereAPageTakesThem_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("buttons");
        QTest::newRow("a due sale") << "Sale" << "Due" << 3;
        QTest::newRow("a paid purchase") << "Purchase" << "Paid" << 2;
        QTest::newRow("a sale return") << "Sale Return" << "Returned" << 0;
        QTest::newRow("a purchase return") << "Purchase Return" << "Returned" << 0;
        QTest::newRow("an RMA replacement") << "RMA Replacement" << "RMA" << 0;
        QTest::newRow("a transfer") << "Transfer" << "Transfer" << 0;
    }
    void tradeButtonsOnlyWhereAPageTakesThem()
    {
        QFETCH(QString, type);
        QFETCH(QString, status);
        QFETCH(int, buttons);
        const QVariantMap trade{{QStringLiteral("transaction_type"), type}, {QStringLiteral("payment_status"), status}};
        QCOMPARE(int(TradeActionDelegate::buttonsFor(trade).size()), buttons);
    }

    // A page built in a window that shows it next waits with the selected product's
    // rich-text detail and its trades until its first paint; they follow by themselves, and
    // later shows keep them. A page on its own fills them as it is built.
    void builtPageFillsTheDetailAfterItsFirstPaint()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int id = db.addItem(product(QStringLiteral("Kettle"), QStringLiteral("K-1")));
        QVERIFY(id > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, total, paid, branch_id, sale_date) "
                                    "VALUES ('S-1', 'Rahim', 100, 100, ?, '2024-01-01')"),
                     {m_session.biz.mainBranch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
                                    "VALUES ('S-1', ?, 'Kettle', 1, 100, 100)"),
                     {id}));
        QWidget window;
        window.resize(1280, 720);
        auto* layout = new QVBoxLayout(&window);
        auto* page = new ItemWidget(&window);
        layout->addWidget(page);
        QCOMPARE(currentId(*page), id);
        QVERIFY(label(*page, "productDetailBody").isEmpty());
        QAbstractItemModel* trades = page->findChild<QTableView*>(QStringLiteral("txnTable"))->model();
        QCOMPARE(trades->rowCount(), 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(label(*page, "productDetailBody").contains(QStringLiteral("K-1")));
        QTRY_COMPARE(trades->rowCount(), 1);

        page->hide();
        page->refreshData();
        page->show();
        QVERIFY(label(*page, "productDetailBody").contains(QStringLiteral("K-1")));

        ItemWidget alone;
        QVERIFY(label(alone, "productDetailBody").contains(QStringLiteral("K-1")));
    }

    // In Bangla at 1280 x 720 a product's trades read in Bengali (captions, kinds, states)
    // while each row keeps its stored kind, and a nine-digit price and a stamped date are
    // whole beside a long party name that gives way, with no sideways scroll.
    void tradesReadInBanglaWithFiguresWhole()
    {
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        DatabaseManager& db = DatabaseManager::instance();
        const int id = db.addItem(product(QStringLiteral("Kettle"), QStringLiteral("K-1")));
        QVERIFY(id > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, total, paid, branch_id, sale_date) "
                                    "VALUES ('S-1', 'Mohammad Abdul Karim Chowdhury Enterprise Limited', 987654321, "
                                    "987654321, ?, '2026-12-31 10:00:00')"),
                     {m_session.biz.mainBranch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
                                    "VALUES ('S-1', ?, 'Kettle', 1, 987654321, 987654321)"),
                     {id}));
        QWidget window;
        window.resize(1040, 640);
        auto* layout = new QVBoxLayout(&window);
        auto* page = new ItemWidget(&window);
        layout->addWidget(page);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* table = page->findChild<QTableView*>(QStringLiteral("txnTable"));
        QAbstractItemModel* trades = table->model();
        QTRY_COMPARE(trades->rowCount(), 1);
        QCOMPARE(trades->headerData(TradeHistoryModel::ColDate, Qt::Horizontal).toString(), QStringLiteral("তারিখ"));
        QCOMPARE(trades->index(0, TradeHistoryModel::ColType).data().toString(), QStringLiteral("বিক্রয়"));
        QCOMPARE(trades->index(0, TradeHistoryModel::ColType)
                     .data(TradeHistoryModel::RecordRole)
                     .toMap()
                     .value(QStringLiteral("transaction_type"))
                     .toString(),
                 QStringLiteral("Sale"));
        for (int column : {int(TradeHistoryModel::ColDate), int(TradeHistoryModel::ColPrice)}) {
            const QString text = trades->index(0, column).data().toString();
            QTRY_VERIFY2(table->columnWidth(column) >= table->fontMetrics().horizontalAdvance(text) + 10,
                         qPrintable(QStringLiteral("%1 in %2 px").arg(text).arg(table->columnWidth(column))));
        }
        QVERIFY(table->columnWidth(TradeHistoryModel::ColName)
                < table->fontMetrics().horizontalAdvance(trades->index(0, TradeHistoryModel::ColName).data().toString()));
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
    }

    // The stock report's first show on screen lists the products at once and fills the
    // selected one's figures after its first paint.
    void stockReportFirstShowFillsItsFiguresAfterThePaint()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(db.addItem(product(QStringLiteral("Kettle"), QStringLiteral("K-1"))) > 0);
        ItemWidget page;
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.findChild<QTabWidget*>(QStringLiteral("productTabs"))->setCurrentIndex(1);
        auto* stockList = page.findChild<QListWidget*>(QStringLiteral("stockList"));
        QVERIFY(stockList);
        QCOMPARE(stockList->count(), 1);
        QCOMPARE(label(page, "stockTotals"), QStringLiteral("\u2014"));
        QTRY_VERIFY(label(page, "stockTotals").contains(QStringLiteral("Current Stock")));
        QVERIFY(label(page, "stockQtyIn").contains(QStringLiteral("Total Purchase")));
    }

    // A page built for the window is ready for its first show: the business mode's tabs are
    // set as a refresh sets them (the window does not refresh a page it has just built).
    void builtPageShowsTheModesTabs_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("warrantyTab");
        QTest::newRow("general") << QStringLiteral("General") << true;
        QTest::newRow("clothing") << QStringLiteral("Clothing") << false;
        QTest::newRow("grocery") << QStringLiteral("Grocery") << false;
    }

    void builtPageShowsTheModesTabs()
    {
        QFETCH(QString, mode);
        QFETCH(bool, warrantyTab);
        QVERIFY(Pharmacy::setSettingValue(DatabaseManager::instance().database(), QStringLiteral("business_mode"), mode));
        ItemWidget page;
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("productTabs"));
        QCOMPARE(tabs->tabText(5), QStringLiteral("  Warranty  "));
        QCOMPARE(tabs->isTabVisible(5), warrantyTab);
        QCOMPARE(tabs->tabText(0), QStringLiteral("  All Products  "));
    }

    // The product form is built the first time it opens, once; a visit of the page fills
    // only the view on show, the stock report when its tab is chosen.
    void formAndStockReportOnFirstUse()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(db.addItem(product(QStringLiteral("Kettle"), QStringLiteral("K-1"))) > 0);
        ItemWidget page;
        QVERIFY(page.findChildren<QDialog*>().isEmpty());
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!page.openAddProductDialog()); // opened and cancelled
        QCOMPARE(page.findChildren<QDialog*>().size(), 1);
        QVERIFY(!page.openAddProductDialog());
        QCOMPARE(page.findChildren<QDialog*>().size(), 1);
        QCOMPARE(dialogs.count(Kind::Exec), 2);

        // The report is built, and filled, when its tab is chosen.
        page.refreshData();
        QVERIFY(!page.findChild<QListWidget*>(QStringLiteral("stockList")));
        page.findChild<QTabWidget*>(QStringLiteral("productTabs"))->setCurrentIndex(1);
        auto* stockList = page.findChild<QListWidget*>(QStringLiteral("stockList"));
        QVERIFY(stockList);
        QCOMPARE(stockList->count(), 1);
        QVERIFY(db.addItem(product(QStringLiteral("Toaster"), QStringLiteral("T-1"))) > 0);
        page.refreshData(); // the report is on show now
        QCOMPARE(stockList->count(), 2);
    }

    // Delete asks with the name as text; No keeps the product, Yes deletes it; without the
    // right the entry is disabled and reaching it anyway opens no question.
    void deleteProduct()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int id = db.addItem(product(QStringLiteral("<b>Kettle</b>"), QStringLiteral("K-1")));
        QVERIFY(id > 0);
        ItemWidget page;
        {
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerButton(QMessageBox::No);
            menuAction(rowMenu(page, 0), QStringLiteral("Delete"))->trigger();
            QCOMPARE(dialogs.count(Kind::Question), 1);
            QCOMPARE(dialogs.last().title, QStringLiteral("Confirm Delete"));
            QCOMPARE(dialogs.last().text, QStringLiteral("Delete '<b>Kettle</b>' (K-1)?\nThis action cannot be undone."));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 1);
        }

        signInAs(QStringLiteral("viewer"));
        page.refreshList();
        QAction* denied = menuAction(rowMenu(page, 0), QStringLiteral("Delete"));
        QVERIFY(!denied->isEnabled());
        QCOMPARE(denied->toolTip(), QStringLiteral("You do not have permission (inventory.delete)"));
        {
            Dialogs::ScriptedHandler dialogs;
            emit denied->triggered();
            QCOMPARE(dialogs.count(Kind::Question), 0);
            QCOMPARE(dialogs.count(Kind::Warning), 1);
            QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        }

        signInAs(QStringLiteral("admin"));
        page.refreshList();
        {
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerButton(QMessageBox::Yes);
            menuAction(rowMenu(page, 0), QStringLiteral("Delete"))->trigger();
            QCOMPARE(dialogs.last().text, QStringLiteral("Item deleted successfully."));
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items")), 0);
        QCOMPARE(label(page, "productCount"), QStringLiteral("0 items"));
    }

    // Only a successful sync that pulled refreshes the visible page, and not under a dialog.
    void refreshAfterSync()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(db.addItem(product(QStringLiteral("Kettle"), QStringLiteral("K-1"))) > 0);
        ItemWidget page;
        QCOMPARE(label(page, "productCount"), QStringLiteral("1 items"));
        seedProducts(1, m_session.biz.mainBranch);
        SyncManager& sync = SyncManager::instance();
        emit sync.autoSyncFinished(true, QStringLiteral("Background push + pull complete"));
        QCOMPARE(label(page, "productCount"), QStringLiteral("1 items")); // hidden
        page.show();
        emit sync.autoSyncFinished(false, QStringLiteral("Background push + pull complete"));
        emit sync.autoSyncFinished(true, QStringLiteral("Push complete"));
        QCOMPARE(label(page, "productCount"), QStringLiteral("1 items"));
        emit sync.autoSyncFinished(true, QStringLiteral("PULL done"));
        QCOMPARE(label(page, "productCount"), QStringLiteral("2 items"));
        seedProducts(1, m_session.biz.mainBranch);
        page.findChild<QTabWidget*>(QStringLiteral("productTabs"))->setCurrentIndex(2);
        emit sync.autoSyncFinished(true, QStringLiteral("Background push + pull complete"));
        QCOMPARE(label(page, "productCount"), QStringLiteral("2 items"));
    }

    // The stock a pull left to the background rebuild: the page on screen shows it once the
    // rebuild ends, in the list or the stock report, whichever is in view; a page not on
    // screen is not read then, only when next shown.
    void stockRebuildEndRefreshesThePageInView_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("shown");
        QTest::newRow("list on screen") << 0 << true;
        QTest::newRow("stock report on screen") << 1 << true;
        QTest::newRow("page not on screen") << 0 << false;
    }
    void stockRebuildEndRefreshesThePageInView()
    {
        QFETCH(int, tab);
        QFETCH(bool, shown);
        const int branch = m_session.biz.mainBranch;
        // More products than a pull rebuilds at once: the rebuild runs in the background.
        const QList<int> ids = seedProducts(PulledStockRebuild::kFewPairs + 4, branch, 9);
        ItemWidget page;
        if (shown) {
            page.show();
            QVERIFY(QTest::qWaitForWindowExposed(&page));
        }
        page.findChild<QTabWidget*>(QStringLiteral("productTabs"))->setCurrentIndex(tab);
        const auto stockShown = [&page, tab] {
            if (tab == 0)
                return rowText(page, 0, "rowStock");
            auto* value = page.findChild<QLabel*>(QStringLiteral("stockValueSale"));
            return value ? value->text() : QString();
        };
        const QString before = tab == 0 ? UiStyle::stockQty(9, QString(), 0, QString()) : UiStyle::money(90);
        const QString after = tab == 0 ? UiStyle::stockQty(0, QString(), 0, QString()) + QStringLiteral(" (Out)")
                                       : UiStyle::money(0);
        QTRY_COMPARE(stockShown(), before);

        // The pulled movements marked every product; none has a movement, so each holds none.
        QSqlDatabase db = DatabaseManager::instance().database();
        for (int id : ids)
            QVERIFY(PulledStockRebuild::mark(db, id, branch));
        PulledStockRebuild& rebuild = PulledStockRebuild::instance();
        QSignalSpy ended(&rebuild, &BackgroundFileRun::finished);
        QVERIFY(!rebuild.bringUpToDate());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 30000);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branch_stock WHERE qty<>0")), 0);
        if (shown) {
            QTRY_COMPARE(stockShown(), after);
        } else {
            QCOMPARE(stockShown(), before);
            page.refreshData(); // as its show does
            QTRY_COMPARE(stockShown(), after);
        }
    }

    // The master tabs are neither built nor read with the page; each is built when first
    // selected and shows what is stored each time it is selected.
    void masterTabsReadWhenSelected()
    {
        DatabaseManager& db = DatabaseManager::instance();
        db.addMaster(QStringLiteral("categories"), {{QStringLiteral("name"), QStringLiteral("Cables")}});
        ItemWidget page;
        page.show();
        auto* tabs = page.findChild<QTabWidget*>(QStringLiteral("productTabs"));
        auto* categories = tabs->widget(2);
        QVERIFY(!page.findChild<MasterDataPage*>());
        tabs->setCurrentIndex(2);
        auto* side = categories->findChild<QListWidget*>(QStringLiteral("sideList"));
        QVERIFY(side);
        QTRY_VERIFY(side->isVisible());
        QCOMPARE(side->count(), 1);
        QCOMPARE(page.findChildren<MasterDataPage*>().size(), 1);
        tabs->setCurrentIndex(0);
        db.addMaster(QStringLiteral("categories"), {{QStringLiteral("name"), QStringLiteral("Phones")}});
        tabs->setCurrentIndex(2);
        QCOMPARE(side->count(), 2);
    }

    void filterToggle()
    {
        ItemWidget page;
        page.show();
        auto* button = page.findChild<QPushButton*>(QStringLiteral("btnFilter"));
        auto* card = page.findChild<QWidget*>(QStringLiteral("filterCard"));
        QVERIFY(card->isHidden());
        QVERIFY(button->styleSheet().contains(QStringLiteral("#EEF2FF")));
        button->click();
        QVERIFY(!card->isHidden());
        QCOMPARE(button->text(), QStringLiteral("Hide Filters"));
        button->click();
        QVERIFY(card->isHidden());
        QCOMPARE(button->text(), QStringLiteral("Show Filters"));
        QVERIFY(button->styleSheet().contains(QStringLiteral("#EFF6FF")));
    }

    // Adding checks the right first: refused, no form opens.
    void addProductNeedsTheRight()
    {
        ItemWidget page;
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(!page.openAddProductDialog()); // the form opens and is cancelled
        QCOMPARE(dialogs.count(Kind::Exec), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Add Product"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        dialogs.clear();
        QVERIFY(!page.openAddProductDialog());
        QCOMPARE(dialogs.count(Kind::Exec), 0);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
    }

    // ---- Widget kit ----------------------------------------------------------------------

    void flowLayout()
    {
        QWidget host;
        auto* flow = new ItemFormKit::FlowLayout(&host);
        QCOMPARE(flow->minimumSize(), QSize(-1, -1));
        QCOMPARE(flow->heightForWidth(100), 0);
        QVERIFY(!flow->itemAt(-1) && !flow->itemAt(0) && !flow->takeAt(-1) && !flow->takeAt(0));
        QList<QWidget*> boxes;
        for (int w : {50, 60, 70}) {
            auto* box = new QWidget(&host);
            box->setFixedSize(w, 20);
            flow->addWidget(box);
            boxes << box;
        }
        QCOMPARE(flow->heightForWidth(130), 46);
        flow->setGeometry(QRect(0, 0, 130, 46));
        QCOMPARE(boxes.at(0)->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(boxes.at(1)->geometry().topLeft(), QPoint(56, 0));
        QCOMPARE(boxes.at(2)->geometry().topLeft(), QPoint(0, 26));
        // An item wider than the layout keeps its width on its own row.
        boxes.at(0)->setFixedSize(200, 20);
        flow->invalidate();
        flow->setGeometry(QRect(0, 0, 130, 100));
        QCOMPARE(boxes.at(0)->geometry(), QRect(0, 0, 200, 20));
        QCOMPARE(boxes.at(1)->geometry().topLeft(), QPoint(0, 26));
        QVERIFY(!flow->itemAt(flow->count()));
    }

    void kitFactories()
    {
        std::unique_ptr<QPushButton> small(StockFormKit::glyphButton("+", 20, "#000", "#fff", "#111"));
        QCOMPARE(small->font().pixelSize(), 14);
        QVERIFY(small->styleSheet().contains(QStringLiteral("border-radius:6px")));
        std::unique_ptr<QPushButton> icon(ItemFormKit::createIconButton("+"));
        QCOMPARE(icon->font().pixelSize(), 18);
        QCOMPARE(icon->size(), QSize(36, 36));

        auto* edit = new QLineEdit;
        std::unique_ptr<QWidget> group(ItemFormKit::createFormGroup(QStringLiteral("Product Name"), edit, true));
        QCOMPARE(group->objectName(), QStringLiteral("formGroup_Product Name"));
        auto* caption = group->findChild<QLabel*>(QStringLiteral("formLabel"));
        QVERIFY(caption->property("required").toBool());
        QVERIFY(caption->text().contains(QStringLiteral("#EF4444")));
        QVERIFY(edit->styleSheet().contains(QStringLiteral("min-height:36px")));

        auto* plain = new QPlainTextEdit;
        std::unique_ptr<QWidget> notes(ItemFormKit::createFormGroup(QStringLiteral("Notes"), plain, false));
        QCOMPARE(plain->maximumHeight(), 64);
        QCOMPARE(notes->findChild<QLabel*>(QStringLiteral("formLabel"))->text(), QStringLiteral("Notes"));

        // A combo box of the form shows the stock dialogs' own arrow image.
        auto* combo = new QComboBox;
        std::unique_ptr<QWidget> unit(ItemFormKit::createFormGroup(QStringLiteral("Unit"), combo, false));
        QVERIFY(combo->styleSheet().contains(StockFormKit::chevronPath()));
    }

    void warrantyDisplay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("shown");
        QTest::newRow("named as its label") << "1 Year" << 1 << "Year" << "1 Year";
        QTest::newRow("own name") << "Gold" << 1 << "Year" << "Gold (1 Year)";
        QTest::newRow("no warranty") << "None" << 0 << "" << "None (No Warranty)";
    }
    void warrantyDisplay()
    {
        QFETCH(QString, name);
        QFETCH(int, duration);
        QFETCH(QString, type);
        QFETCH(QString, shown);
        QCOMPARE(ItemFormKit::warrantyDisplay({{"name", name}, {"duration", duration}, {"duration_type", type}}),
                 shown);
    }
};

ORVANE_TEST_MAIN(TstItemWidget)
#include "tst_itemwidget.moc"
