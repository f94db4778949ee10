// The warehouse page: the warehouse list and details, the stock table read a page at a
// time, adding and deleting warehouses with the data layer's refusals, the transfer form
// that moves stock between two warehouses, and the transfer history with its right.

#include "../../data/stockfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "auth/rolemanager.h"
#include "core/testhooks.h"
#include "data/stock/stockpagereads.h"
#include "pages/inventory/warehousewidget.h"
#include "pages/stylecount.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>

using namespace StockFixture;

namespace {

using WidgetProbe::button;

template <class T>
T* child(QWidget* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

// The details card's labels, on the list page (the transfer form has a title of the same look).
QString details(QWidget* root, const char* name)
{
    return root->findChild<QStackedWidget*>()->widget(0)->findChild<QLabel*>(QLatin1String(name))->text();
}

// Selects the warehouse row whose code is `code`.
bool selectWarehouse(WarehouseWidget& page, const QString& code)
{
    auto* table = child<QTableWidget>(&page, "warehouseTable");
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0)->text() == code) {
            table->selectRow(r);
            return true;
        }
    }
    return false;
}

QString rowKey(const QVariantMap& r)
{
    return QStringLiteral("%1/%2/%3").arg(r.value(QStringLiteral("item_id")).toString(),
                                          r.value(QStringLiteral("warehouse_name")).toString(),
                                          r.value(QStringLiteral("qty")).toString());
}

// The business mode as the settings hold it, the quantities' decimals following it.
void setShopMode(const QString& mode)
{
    exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', ?)"), {mode});
    TestHooks::reset(TestHooks::kBusinessModeCache);
}

} // namespace

class TstWarehouseWidget : public QObject
{
    Q_OBJECT

    Session m_session;

    DatabaseManager& db() { return DatabaseManager::instance(); }

    // Warehouse mode on with the Main Store seeded from branch stock.
    int switchOnMain()
    {
        if (!switchOn())
            return 0;
        return db().getMainWarehouseId();
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        StockFixture::reset(m_session);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"),
                                                   m_session.biz.mainBranch);
    }
    void cleanupTestCase()
    {
        MigrationBackup::setHistoryProvider({});
        m_session.env.reset();
    }

    // Built in the window, the page's sheet is in place before its widgets are made and its
    // parts (lists, details, cards) are made in their places: none is styled again by a sheet
    // set on the finished page or by a move into it.
    void buildingStylesEachWidgetOnce()
    {
        const StyleCount::Result r = StyleCount::measure([](QWidget* host) { return new WarehouseWidget(host); }, 2);
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    // WH-01 is added through its dialog (code trimmed and upper-cased), stock moves from
    // the Main Store to it through the transfer form, and the history lists the transfer
    // under the device's number.
    // A long warehouse name does not push the stock list sideways: it shares the room the
    // figures leave with the product's name, which reads whole on hover.
    void productNamesKeepTheirRoom()
    {
        const QString longName = QStringLiteral("Samsung Galaxy A55 5G Ultra Premium Edition 256GB Awesome Navy");
        QVERIFY(newItem(longName, QStringLiteral("S-1"), 10) > 0);
        QVERIFY(switchOnMain() > 0);
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE warehouses SET name='Bangladesh Central Distribution Warehouse Number One'")));
        WarehouseWidget page;
        page.resize(1000, 700);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.refresh();
        auto* stock = child<QTableWidget>(&page, "stockTable");
        QTRY_VERIFY(stock->rowCount() >= 1);
        QCOMPARE(stock->item(0, 0)->toolTip(), longName);
        QTRY_COMPARE(stock->horizontalScrollBar()->maximum(), 0);
        QVERIFY(stock->columnWidth(0) >= stock->columnWidth(2));
    }

    void addWarehouseTransferAndHistory()
    {
        const int kettle = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 10);
        QVERIFY(kettle > 0);
        const int main = switchOnMain();
        QVERIFY(main > 0);

        WarehouseWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("fieldCode"))->setText(QStringLiteral("  wh-01 "));
            d->findChild<QLineEdit*>(QStringLiteral("fieldName"))->setText(QStringLiteral("North Store"));
            return int(QDialog::Accepted);
        });
        button(&page, QStringLiteral("+  Add Warehouse"))->click();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("Add Warehouse"));
        QCOMPARE(child<QLabel>(&page, "badge")->text(), QStringLiteral("2"));
        QVERIFY(selectWarehouse(page, QStringLiteral("WH-01")));
        const int north = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='WH-01'")).toInt();
        QVERIFY(north > 0);

        // The form: From starts on the Main Store, To on the second warehouse.
        button(&page, QStringLiteral("\u21C4  Stock Transfer"))->click();
        auto* stack = page.findChild<QStackedWidget*>();
        QCOMPARE(stack->currentIndex(), 1);
        auto* from = child<QComboBox>(&page, "comboFrom");
        auto* to = child<QComboBox>(&page, "comboTo");
        QCOMPARE(from->currentData().toInt(), main);
        QCOMPARE(to->currentData().toInt(), north);
        auto* product = child<QComboBox>(&page, "comboProduct");
        QCOMPARE(product->currentText(), QStringLiteral("Kettle"));
        child<QDoubleSpinBox>(&page, "spinQty")->setValue(4);
        button(&page, QStringLiteral("+  Add Line"))->click();
        QCOMPARE(child<QDoubleSpinBox>(&page, "spinQty")->value(), 1.0);
        child<QTextEdit>(&page, "editNotes")->setPlainText(QStringLiteral("Restock north"));
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("\u2713  Transfer Stock"))->click();
        const QString number = db().numberingDeviceTag() + QStringLiteral("-TRF-00001");
        QCOMPARE(dialogs.last().text, QStringLiteral("Transfer completed: %1").arg(number));
        QCOMPARE(stack->currentIndex(), 0);
        QCOMPARE(binQty(kettle, main), 6.0);
        QCOMPARE(binQty(kettle, north), 4.0);
        QCOMPARE(branchQty(kettle, m_session.biz.mainBranch), 10.0);

        // The stock of all warehouses shows the moved quantities, main store first.
        auto* stock = child<QTableWidget>(&page, "stockTable");
        QCOMPARE(stock->rowCount(), 2);
        QCOMPARE(stock->item(0, 2)->text(), QStringLiteral("Main Store"));
        // Whole quantities read bare, in the product's unit when it has one.
        QCOMPARE(stock->item(0, 3)->text(), QStringLiteral("6"));
        QCOMPARE(stock->item(1, 3)->text(), QStringLiteral("4"));
        QCOMPARE(stock->item(1, 3)->foreground().color(), QColor(QStringLiteral("#d97706")));

        QStringList historyRow;
        dialogs.answerDialog([&](QDialog* d) {
            auto* table = d->findChild<QTableWidget*>(QStringLiteral("historyTable"));
            if (table && table->rowCount() == 1) {
                for (int c = 0; c < table->columnCount(); ++c)
                    historyRow << table->item(0, c)->text();
                historyRow << table->item(0, 4)->foreground().color().name();
            }
            return int(QDialog::Accepted);
        });
        button(&page, QStringLiteral("\U0001F558  Transfer History"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Transfer History"));
        QCOMPARE(historyRow, (QStringList{number, QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                                          QStringLiteral("Main Store"), QStringLiteral("\u2192  North Store"),
                                          QStringLiteral("Completed"), QStringLiteral("Restock north"),
                                          QStringLiteral("#16a34a")}));
        QCOMPARE(dialogs.unanswered(), 0);
    }

    // The form's own checks, before the data layer is asked.
    void transferFormChecks()
    {
        QVERIFY(newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 2) > 0);
        QVERIFY(newItem(QStringLiteral("Teapot"), QStringLiteral("T-1"), 2) > 0);
        QVERIFY(newItem(QStringLiteral("Tray"), QStringLiteral("T-2"), 2) > 0);
        WarehouseWidget page;
        Dialogs::ScriptedHandler dialogs;

        // Warehouse mode off: only the message, the list stays.
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("\u21C4  Stock Transfer"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Enable Warehouse Management from Settings first."));
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 0);

        QVERIFY(switchOnMain() > 0);
        page.refresh();
        button(&page, QStringLiteral("\u21C4  Stock Transfer"))->click();
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 1);
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("\u2713  Transfer Stock"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Add at least one product."));

        // Typed text that is no entry names no product.
        auto* product = child<QComboBox>(&page, "comboProduct");
        product->setEditText(QStringLiteral("Something else"));
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("+  Add Line"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a product."));

        // Three lines; removing the middle one keeps the first and third in order.
        auto* lines = child<QTableWidget>(&page, "transferLines");
        for (int i = 0; i < 3; ++i) {
            product->setCurrentIndex(i);
            button(&page, QStringLiteral("+  Add Line"))->click();
        }
        QCOMPARE(lines->rowCount(), 3);
        lines->cellWidget(1, 3)->findChild<QPushButton*>()->click();
        QCOMPARE(lines->rowCount(), 2);
        QCOMPARE(lines->item(0, 0)->text(), QStringLiteral("Kettle"));
        QCOMPARE(lines->item(1, 0)->text(), QStringLiteral("Tray"));

        // One active warehouse: both ends are the Main Store.
        dialogs.answerButton(QMessageBox::Ok);
        button(&page, QStringLiteral("\u2713  Transfer Stock"))->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Source and destination warehouses must be different."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_transfers")), 0);
    }

    // The picker reads matches of what is typed, forty at most, never the whole catalogue.
    void productPickerReadsMatches()
    {
        for (int i = 0; i < 45; ++i)
            QVERIFY(newItem(QStringLiteral("Bolt %1").arg(i, 2, 10, QLatin1Char('0')), QString(), 1) > 0);
        QVERIFY(newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 1) > 0);
        QVERIFY(switchOnMain() > 0);
        WarehouseWidget page;
        page.resize(1280, 720);
        page.show();
        button(&page, QStringLiteral("\u21C4  Stock Transfer"))->click();
        auto* product = child<QComboBox>(&page, "comboProduct");
        QCOMPARE(product->count(), 40);
        product->lineEdit()->clear();
        QTest::keyClicks(product->lineEdit(), QStringLiteral("kett"));
        auto* completer = page.findChild<QCompleter*>();
        QTRY_COMPARE(completer->model()->rowCount(), 1);
        emit completer->activated(completer->completionModel()->index(0, 0));
        QCOMPARE(product->currentText(), QStringLiteral("Kettle"));
        button(&page, QStringLiteral("+  Add Line"))->click();
        QCOMPARE(child<QTableWidget>(&page, "transferLines")->item(0, 1)->text(), QStringLiteral("K-1"));
    }

    // The exact refusals of deleting the Main Store and a warehouse that still holds stock;
    // an empty warehouse goes and the details card empties.
    void deleteRefusals()
    {
        const int kettle = newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 10);
        const int main = switchOnMain();
        QVERIFY(main > 0);
        QString err;
        const int north = db().addWarehouse({{"code", "WH-01"}, {"name", "North"}}, &err);
        const int south = db().addWarehouse({{"code", "WH-02"}, {"name", "South"}}, &err);
        QVERIFY2(north > 0 && south > 0, qPrintable(err));
        QVERIFY(!db().createStockTransfer({{"from_warehouse_id", main}, {"to_warehouse_id", north}},
                                          {{{"item_id", kettle}, {"item_name", "Kettle"}, {"qty", 1.0}}}, &err)
                     .isEmpty());

        WarehouseWidget page;
        Dialogs::ScriptedHandler dialogs;
        const struct
        {
            QString code;
            QString message;
        } refused[] = {{QStringLiteral("MAIN"), QStringLiteral("Cannot delete Main Store.")},
                       {QStringLiteral("WH-01"),
                        QStringLiteral("Warehouse still has stock. Transfer stock to Main Store first.")}};
        for (const auto& c : refused) {
            QVERIFY(selectWarehouse(page, c.code));
            dialogs.answerButton(QMessageBox::Yes);
            dialogs.answerButton(QMessageBox::Ok);
            button(&page, QStringLiteral("\U0001F5D1  Delete"))->click();
            QCOMPARE(dialogs.last().title, QStringLiteral("Warehouse"));
            QCOMPARE(dialogs.last().text, c.message);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM warehouses")), 3);

        QVERIFY(selectWarehouse(page, QStringLiteral("WH-02")));
        QCOMPARE(details(&page, "whName"), QStringLiteral("South"));
        QCOMPARE(details(&page, "whAddress"), QStringLiteral("No address provided"));
        dialogs.answerButton(QMessageBox::Yes);
        button(&page, QStringLiteral("\U0001F5D1  Delete"))->click();
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM warehouses")), 2);
        QCOMPARE(details(&page, "whName"), QStringLiteral("Select a warehouse"));
        QCOMPARE(child<QLabel>(&page, "badge")->text(), QStringLiteral("2"));
    }

    // Rice by the kilogram and tea by the carton of 12 in one warehouse: the Total Qty is
    // each unit's own sum, never cartons added to kilograms, to the last gram.
    void totalQtyPerUnit()
    {
        const int rice = newItem(QStringLiteral("Rice"), QStringLiteral("R-1"), 12.255);
        const int tea = newItem(QStringLiteral("Tea"), QStringLiteral("T-1"), 5.5);
        const int soap = newItem(QStringLiteral("Soap"), QStringLiteral("S-1"), 1.0 / 12);
        QVERIFY(rice > 0 && tea > 0 && soap > 0);
        QVERIFY(keepInUnits(rice, QStringLiteral("kg")));
        QVERIFY(keepInUnits(tea, QStringLiteral("ctn"), QStringLiteral("pcs"), 12));
        QVERIFY(keepInUnits(soap, QStringLiteral("ctn"), QStringLiteral("pcs"), 12));
        QVERIFY(switchOnMain() > 0);
        const auto totalQty = [] {
            WarehouseWidget page;
            if (!selectWarehouse(page, QStringLiteral("MAIN")))
                return QStringLiteral("(no main store)");
            for (QLabel* l : page.findChildren<QLabel*>())
                if (l->property("stat").toString() == QLatin1String("qty"))
                    return l->text();
            return QStringLiteral("(no stat)");
        };
        // A grocery weighs to the gram.
        setShopMode(QStringLiteral("Grocery"));
        const QString total = totalQty();
        setShopMode(QStringLiteral("General"));
        // One unit under the other on the card.
        QCOMPARE(total, QStringLiteral("5 ctn 7 pcs\n12.255 kg"));
    }

    // Without the right to view inventory the history stays shut: the button is off and
    // the handler refuses; without the right to create, the form does not open.
    void historyAndTransferNeedRights()
    {
        QVERIFY(switchOnMain() > 0);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("cashier"),
                                                   m_session.biz.mainBranch);
        WarehouseWidget page;
        QPushButton* history = button(&page, QStringLiteral("\U0001F558  Transfer History"));
        QVERIFY(!history->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        QMetaObject::invokeMethod(&page, "onTransferHistory");
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to view in the inventory module."));

        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-3"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        QVERIFY(history->isEnabled());
        QMetaObject::invokeMethod(&page, "onNewTransfer");
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to create in the inventory module."));
        QCOMPARE(page.findChild<QStackedWidget*>()->currentIndex(), 0);
    }

    // Read a page at a time, the stock table ends up with exactly the rows of the whole
    // read, in the same order, whatever the view.
    void stockPagesMatchTheWholeRead_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<bool>("oneWarehouse");
        QTest::addColumn<QString>("search");
        QTest::newRow("all warehouses") << "all" << false << QString();
        QTest::newRow("one warehouse") << "all" << true << QString();
        QTest::newRow("search") << "all" << false << QStringLiteral("b1");
        QTest::newRow("low stock") << "low" << false << QString();
        QTest::newRow("low stock, one warehouse") << "low" << true << QString();
        QTest::newRow("out of stock") << "out" << true << QString();
    }
    void stockPagesMatchTheWholeRead()
    {
        QFETCH(QString, view);
        QFETCH(bool, oneWarehouse);
        QFETCH(QString, search);
        // 60 products with names repeating, stock in the Main Store and in North for some.
        QVERIFY(exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60) "
            "INSERT INTO items (name, sku, item_code, item_type, is_active, track_serial, min_stock, purchase_price) "
            "SELECT CASE i % 3 WHEN 0 THEN 'a' || (i % 7) ELSE 'b' || i END, 'S-' || i, 'C-' || i, 'Product', "
            "CASE WHEN i % 11 = 0 THEN 0 ELSE 1 END, 0, i % 4, 2 FROM n")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price) "
                                    "SELECT id, ?, 3 FROM items WHERE id % 5 <> 0"),
                     {m_session.biz.mainBranch}));
        const int main = switchOnMain();
        QVERIFY(main > 0);
        QString err;
        const int north = db().addWarehouse({{"code", "WH-01"}, {"name", "North"}}, &err);
        QVERIFY2(north > 0, qPrintable(err));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
                                    "SELECT item_id, ?, branch_id, item_id % 6 FROM item_branches WHERE item_id % 2 = 0"),
                     {north}));

        const int warehouse = oneWarehouse ? north : 0;
        QList<QVariantMap> whole;
        StockPageReads::StockQuery query;
        query.warehouseId = warehouse;
        query.search = search;
        if (view == QLatin1String("low")) {
            whole = warehouse > 0 ? db().getWarehouseLowStock(warehouse) : db().getWarehouseStockList(0, QString(), true);
            query.view = StockPageReads::StockView::LowStock;
        } else if (view == QLatin1String("out")) {
            whole = db().getWarehouseOutOfStock(warehouse);
            query.view = StockPageReads::StockView::OutOfStock;
        } else {
            whole = db().getWarehouseStockList(warehouse, search, false);
        }
        QVERIFY(whole.size() > 7);

        // The whole read orders by name only; rows of one name keep item id order here.
        QStringList expected;
        QList<QVariantMap> sorted = whole;
        std::stable_sort(sorted.begin(), sorted.end(), [](const QVariantMap& a, const QVariantMap& b) {
            const QString na = a.value(QStringLiteral("name")).toString();
            const QString nb = b.value(QStringLiteral("name")).toString();
            if (na != nb)
                return na < nb;
            return a.value(QStringLiteral("item_id")).toInt() < b.value(QStringLiteral("item_id")).toInt();
        });
        for (const QVariantMap& r : sorted)
            expected << rowKey(r);
        QStringList paged;
        for (int offset = 0; offset < whole.size() + 7; offset += 7) {
            for (const QVariantMap& r : StockPageReads::warehouseStock(query, 7, offset))
                paged << rowKey(r);
        }
        QCOMPARE(paged, expected);
    }

    // A page of the stock table reads the warehouses in scope once, however many there are.
    void stockPageReadsWarehousesOnce()
    {
        QVERIFY(newItem(QStringLiteral("Kettle"), QStringLiteral("K-1"), 10) > 0);
        QVERIFY(switchOnMain() > 0);
        // The rows of one page read, and the statements it ran.
        const auto page = [this] {
            StatementCounter counter(db().database());
            const qsizetype rows = StockPageReads::warehouseStock(StockPageReads::StockQuery{}, 100, 0).size();
            return std::pair{rows, counter.isAttached() ? counter.count() : -1};
        };
        QString err;
        QVERIFY2(db().addWarehouse({{"code", "WH-01"}, {"name", "North"}}, &err) > 0, qPrintable(err));
        page();
        const auto [rows, few] = page();
        QCOMPARE(rows, qsizetype(2));
        QVERIFY(few > 0);
        for (const char* code : {"WH-02", "WH-03", "WH-04"})
            QVERIFY2(db().addWarehouse({{"code", code}, {"name", code}}, &err) > 0, qPrintable(err));
        QCOMPARE(page(), std::pair(qsizetype(5), few));
    }

    // The page turns through the stock a hundred rows at a time.
    void stockTablePages()
    {
        QVERIFY(exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<150) "
            "INSERT INTO items (name, item_code, sku, item_type, is_active, track_serial) "
            "SELECT 'P' || substr('000' || i, -3), 'C-' || i, 'S-' || i, 'Product', 1, 0 FROM n")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, ? FROM items"),
                     {m_session.biz.mainBranch}));
        QVERIFY(switchOnMain() > 0);
        WarehouseWidget page;
        auto* stock = child<QTableWidget>(&page, "stockTable");
        QCOMPARE(stock->rowCount(), WarehouseWidget::kStockPageSize);
        QCOMPARE(child<QLabel>(&page, "stockPageInfo")->text(), QStringLiteral("Rows 1\u2013100"));
        QVERIFY(!child<QPushButton>(&page, "btnStockPrev")->isEnabled());
        child<QPushButton>(&page, "btnStockNext")->click();
        QCOMPARE(stock->rowCount(), 50);
        QCOMPARE(stock->item(0, 0)->text(), QStringLiteral("P101"));
        QVERIFY(!child<QPushButton>(&page, "btnStockNext")->isEnabled());
        // The out-of-stock view needs one warehouse.
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Ok);
        child<QPushButton>(&page, "btnOutOfStock")->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Select a warehouse first."));
        QCOMPARE(stock->rowCount(), 50);
        child<QLineEdit>(&page, "searchStock")->setText(QStringLiteral("P14"));
        QTRY_COMPARE(stock->rowCount(), 10);
        QCOMPARE(child<QLabel>(&page, "stockPageInfo")->text(), QStringLiteral("Rows 1\u201310"));
    }
};

ORVANE_TEST_MAIN(TstWarehouseWidget)
#include "tst_warehousewidget.moc"
