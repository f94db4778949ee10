// Routing between pages: a page's request (a ledger, an invoice, a return, a conversion, a
// search hit) opens the page that serves it, within what the user may open.

#include "shellfixture.h"
#include "support/testmain.h"

#include "pages/accounts/loanwidget.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "pages/parties/supplierwidget.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/pharmacy/pharmacybatchexpirypage.h"
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/saleswidget.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSqlQuery>
#include <QTableWidget>

using namespace ShellFixture;

namespace {

// The customer and supplier the routing rows open the ledger pages on.
bool addLedgerParties()
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) SELECT 'C-1', 'Karim', '' "
                               "WHERE NOT EXISTS (SELECT 1 FROM customers WHERE customer_id='C-1')"))
        && exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) SELECT 'P-1', 'Rahman Traders' "
                               "WHERE NOT EXISTS (SELECT 1 FROM suppliers WHERE supplier_id='P-1')"));
}

// A purchase of the current branch with 60 still owed, for the entries that open one.
bool addLedgerPurchase()
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, total, paid, branch_id) "
                               "SELECT 'PU-1', 'P-1', 'Rahman Traders', 100, 40, ? "
                               "WHERE NOT EXISTS (SELECT 1 FROM purchases WHERE purchase_id='PU-1')"),
                {DatabaseManager::instance().currentBranchId()});
}

} // namespace

class TestMainWindowRouting : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

private slots:
    void init()
    {
        m_env = std::make_unique<Environment>();
        UiStyle::setDarkMode(nullptr, false);
    }

    void cleanup()
    {
        UiStyle::setDarkMode(nullptr, false);
        m_env.reset();
    }

    // ---- Routing --------------------------------------------------------------------

    void routing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("targetCalls");
        const QStringList saleView{"refreshData()", "performDashboardSaleAction(S-1|view)"};
        QTest::newRow("1 customer ledger") << 1 << 2 << QStringList{"openForCustomer(C-1|Karim)", "refresh()"};
        QTest::newRow("2 dashboard sale action")
            << 2 << 8 << QStringList{"refreshData()", "performDashboardSaleAction(S-1|due)"};
        QTest::newRow("4 supplier ledger") << 4 << 15 << QStringList{"openForSupplier(P-1|Rahman Traders)", "refresh()"};
        QTest::newRow("5 invoice from ledger") << 5 << 8 << saleView;
        QTest::newRow("6 purchase from ledger")
            << 6 << 12 << QStringList{"Purchase PU-1"};
        QTest::newRow("7 item sale action")
            << 7 << 8 << QStringList{"refreshData()", "performDashboardSaleAction(S-1|edit)"};
        QTest::newRow("7 item purchase action")
            << 70 << 12 << QStringList{"Pay Supplier Due - PU-1"};
        QTest::newRow("11 sell item") << 11 << 8 << QStringList{"refreshData()", "sellItem(5)"};
        QTest::newRow("12 label print") << 12 << 23 << QStringList{"printProductLabel(5)"};
        QTest::newRow("15 batches of a medicine") << 15 << 34 << QStringList{"setSearch(Napa)", "refresh()"};
        QTest::newRow("17 restaurant home") << 17 << 0 << QStringList{"refresh()"};
        QTest::newRow("20 sale return") << 20 << 9 << QStringList{"Sale invoice not found."};
        QTest::newRow("21 purchase return") << 21 << 13 << QStringList{"Purchase not found."};
        QTest::newRow("22 quotation to invoice")
            << 22 << 8 << QStringList{"refreshData()", "startSaleFromDocument(Quotation|Q-1)"};
        QTest::newRow("23 sale order to invoice")
            << 23 << 8 << QStringList{"refreshData()", "startSaleFromDocument(SaleOrder|SO-1)"};
        QTest::newRow("24 quotation to sale order")
            << 24 << 28 << QStringList{"Quotation was not found or has no products."};
        QTest::newRow("25 purchase order to purchase")
            << 25 << 12 << QStringList{"Purchase Order not found or has no products."};
    }

    void routing()
    {
        QFETCH(int, row);
        QFETCH(int, target);
        QFETCH(QStringList, targetCalls);
        // Hybrid shows the pharmacy pages and the repair-side documents together.
        setMode(row == 17 ? Pharmacy::Restaurant : Pharmacy::Hybrid);
        // The sales page answers entries for documents that do not exist with its own boxes.
        Dialogs::ScriptedHandler dialogs;
        MainWindow window;
        window.showPage(row == 17 ? 37 : 16);
        if (row == 1 || row == 4)
            QVERIFY(addLedgerParties());
        if (row == 6 || row == 70)
            QVERIFY(addLedgerPurchase());
        switch (row) {
        case 1: emit pageAs<CustomerWidget>(window, 1)->openLedgerRequested("C-1", "Karim"); break;
        case 2: emit pageAs<DashboardWidget>(window, 0)->salesActionRequested("S-1", "due"); break;
        case 4: emit pageAs<SupplierWidget>(window, 14)->openLedgerRequested("P-1", "Rahman Traders"); break;
        case 5: emit pageAs<CustomerLedgerWidget>(window, 2)->openInvoiceRequested("S-1"); break;
        case 6: emit pageAs<SupplierLedgerWidget>(window, 15)->openPurchaseRequested("PU-1"); break;
        case 7: emit pageAs<ItemWidget>(window, 7)->transactionActionRequested("Sale", "S-1", "edit"); break;
        case 70: emit pageAs<ItemWidget>(window, 7)->transactionActionRequested("Purchase", "PU-1", "due"); break;
        case 11: emit pageAs<ItemWidget>(window, 7)->requestSale(5); break;
        case 12: emit pageAs<ItemWidget>(window, 7)->requestLabelPrint(5); break;
        case 15: emit pageAs<PharmacyAlertsPage>(window, 35)->openBatchesRequested("Napa"); break;
        case 17: emit pageAs<RestaurantWidget>(window, 37)->homeRequested(); break;
        case 20: emit pageAs<SalesWidget>(window, 8)->requestSaleReturn("S-1"); break;
        case 21: emit pageAs<PurchaseWidget>(window, 12)->requestPurchaseReturn("PU-1"); break;
        case 22: emit pageAs<SalesDocumentWidget>(window, 27)->requestSaleInvoiceConversion("Quotation", "Q-1"); break;
        case 23: emit pageAs<SalesDocumentWidget>(window, 28)->requestSaleInvoiceConversion("SaleOrder", "SO-1"); break;
        case 24: emit pageAs<SalesDocumentWidget>(window, 27)->requestSaleOrderConversion("Q-1"); break;
        case 25: emit pageAs<PurchaseOrderWidget>(window, 29)->requestPurchaseConversion("PO-1"); break;
        default: QFAIL("unknown row");
        }
        QCOMPARE(window.currentPage(), target);
        // The dashboard is a real page: its refresh shows in its figures, not in a call log.
        if (target == 0)
            return;
        if (target == 12) {
            // The purchase page is a real page: its entries show in what it tells the user,
            // or in the window it opens.
            const Dialogs::Request last = dialogs.last();
            QCOMPARE(last.kind == Dialogs::Kind::Exec ? last.title : last.text, targetCalls.last());
            return;
        }
        if (target == 23) {
            // The label page is a real page: item 5 does not exist here, so it says so and
            // its list stays empty.
            QVERIFY(settle([&] { return dialogs.count(Dialogs::Kind::Warning) > 0; }));
            QCOMPARE(dialogs.last().text, QStringLiteral("Product could not be found."));
            return;
        }
        if (target == 8) {
            // The sales page is a real page: its entries show in its face, not in a call log.
            // Item 5 and the documents do not exist here, so the form stays closed and a
            // conversion is refused as not found.
            QVERIFY(!pageAs<SalesWidget>(window, 8)->isFormVisible());
            if (targetCalls.last().startsWith(QLatin1String("startSaleFromDocument")))
                QCOMPARE(dialogs.last().text, QStringLiteral("Source document was not found or has no products."));
            return;
        }
        if (target == 28) {
            // The sale order page is a real page: Q-1 does not exist here, so it refuses it.
            QVERIFY(settle([&] { return dialogs.count(Dialogs::Kind::Warning) > 0; }));
            QCOMPARE(dialogs.last().text, targetCalls.last());
            return;
        }
        if (target == 9 || target == 13) {
            // The return pages are real pages: the invoices do not exist here, so the new
            // return's form says so.
            QCOMPARE(dialogs.last().text, targetCalls.last());
            return;
        }
        if (target == 34) {
            // The batch expiry page is a real page: it shows the medicine it was opened on.
            auto* search = pageAs<PharmacyBatchExpiryPage>(window, 34)->findChild<QLineEdit*>(
                QStringLiteral("batchExpirySearch"));
            QVERIFY(search);
            QCOMPARE(search->text(), QStringLiteral("Napa"));
            return;
        }
        if (target == 2 || target == 15) {
            // The ledger pages are real pages: they show the party they were opened on.
            QCOMPARE(ledgerParty(window, target), target == 2 ? QStringLiteral("C-1") : QStringLiteral("P-1"));
            return;
        }
        QFAIL("a routing target without a check of its own");
    }

    // A request for a page the user may not open does nothing: no entry call, no move.
    void routingRespectsAccess()
    {
        setEmployee({"inventory.view", "sales.view", "dashboard.view"});
        Dialogs::ScriptedHandler dialogs;
        MainWindow window;
        window.showPage(7);
        emit pageAs<CustomerWidget>(window, 1)->openLedgerRequested("C-1", "Karim");
        emit pageAs<ItemWidget>(window, 7)->transactionActionRequested("Purchase", "PU-1", "view");
        emit pageAs<DashboardWidget>(window, 0)->searchResultActivated("Supplier", "P-1", "Rahman");
        emit pageAs<ItemWidget>(window, 7)->requestLabelPrint(3); // page 23 is allowed
        QCOMPARE(window.currentPage(), 23);
        // Neither ledger page took its party, and the purchase page opened nothing.
        QVERIFY(ledgerParty(window, 2).isEmpty());
        QVERIFY(ledgerParty(window, 15).isEmpty());
        // The label page took the request: item 3 does not exist here, and its warning is
        // the only answer any page gave.
        QVERIFY(settle([&] { return dialogs.count(Dialogs::Kind::Warning) > 0; }));
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().text, QStringLiteral("Product could not be found."));
    }

    void searchResultRouting_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("target");
        QTest::addColumn<QStringList>("targetCalls");
        QTest::newRow("Customer") << "Customer" << "C-1" << "Karim" << 2
                                  << QStringList{"openForCustomer(C-1|Karim)", "refresh()"};
        QTest::newRow("Supplier") << "Supplier" << "P-1" << "Rahman" << 15
                                  << QStringList{"openForSupplier(P-1|Rahman)", "refresh()"};
        QTest::newRow("Sale") << "Sale" << "S-1" << "" << 8
                              << QStringList{"refreshData()", "performDashboardSaleAction(S-1|view)"};
        QTest::newRow("Purchase") << "Purchase" << "PU-1" << "" << 12
                                  << QStringList{"Purchase PU-1"};
        QTest::newRow("Item") << "Item" << "17" << "Napa 500" << 7
                              << QStringList{"refreshData()", "applyGlobalSearch(Napa 500)"};
        QTest::newRow("Serial without extra") << "Serial" << "SN-9" << "" << 7
                                              << QStringList{"refreshData()", "applyGlobalSearch(SN-9)"};
        QTest::newRow("Job") << "Job" << "J-4" << "" << 4 << QStringList{"refreshList()", "applyGlobalSearch(J-4)"};
        QTest::newRow("Device") << "Device" << "D-2" << "" << 3 << QStringList{"refreshList()", "applyGlobalSearch(D-2)"};
        QTest::newRow("lower-case type") << "customer" << "C-1" << "Karim" << -1 << QStringList();
    }

    void searchResultRouting()
    {
        QFETCH(QString, type);
        QFETCH(QString, id);
        QFETCH(QString, extra);
        QFETCH(int, target);
        QFETCH(QStringList, targetCalls);
        Dialogs::ScriptedHandler dialogs;
        MainWindow window;
        window.showPage(16);
        QVERIFY(addLedgerParties());
        QVERIFY(addLedgerPurchase());
        emit pageAs<DashboardWidget>(window, 0)->searchResultActivated(type, id, extra);
        if (target < 0) {
            QCOMPARE(window.currentPage(), 16);
            QVERIFY(dialogs.requests().isEmpty()); // no page answered the hit
            return;
        }
        QCOMPARE(window.currentPage(), target);
        // The dashboard is a real page: its refresh shows in its figures, not in a call log.
        if (target == 0)
            return;
        if (target == 8) {
            QVERIFY(!pageAs<SalesWidget>(window, 8)->isFormVisible()); // viewing keeps the list
            return;
        }
        if (target == 12) { // the purchase page answers in what it tells the user or opens
            const Dialogs::Request last = dialogs.last();
            QCOMPARE(last.kind == Dialogs::Kind::Exec ? last.title : last.text, targetCalls.last());
            return;
        }
        if (target == 9 || target == 13) {
            // The return pages are real pages: the invoices do not exist here, so the new
            // return's form says so.
            QCOMPARE(dialogs.last().text, targetCalls.last());
            return;
        }
        if (target == 2 || target == 15) { // the ledger pages show the party
            QCOMPARE(ledgerParty(window, target), id);
            return;
        }
        if (target == 3) { // the devices page searches for the hit
            QCOMPARE(window.page(3)->findChild<QLineEdit*>(QStringLiteral("deviceSearch"))->text(), id);
            return;
        }
        if (target == 4) { // the job sheets page searches for the hit
            QCOMPARE(window.page(4)->findChild<QLineEdit*>(QStringLiteral("jobSearch"))->text(), id);
            return;
        }
        if (target == 7) { // the products page searches for the hit
            QCOMPARE(window.page(7)->findChild<QLineEdit*>(QStringLiteral("searchEdit"))->text(),
                     extra.isEmpty() ? id : extra);
            return;
        }
        QFAIL("a search target without a check of its own");
    }

    void loanChangesReloadAccountsInPlace()
    {
        MainWindow window;
        window.showPage(36);
        auto* accounts = window.page(22)->findChild<QTableWidget*>(QStringLiteral("accountsTable"));
        QVERIFY(accounts);
        auto listsLoanAccount = [accounts] {
            for (int r = 0; r < accounts->rowCount(); ++r)
                for (int c = 0; c < accounts->columnCount(); ++c)
                    if (accounts->item(r, c) && accounts->item(r, c)->text() == QLatin1String("Loan Desk"))
                        return true;
            return false;
        };
        QSqlQuery q(DatabaseManager::instance().database());
        q.prepare(QStringLiteral("INSERT INTO accounts (name, account_type, balance, is_closed, branch_id) "
                                 "VALUES ('Loan Desk', 'Asset', 0, 0, ?)"));
        q.addBindValue(DatabaseManager::instance().currentBranchId());
        QVERIFY(q.exec());
        QVERIFY(!listsLoanAccount());
        emit pageAs<LoanWidget>(window, 36)->accountsChanged();
        QCOMPARE(window.currentPage(), 36);
        QVERIFY(listsLoanAccount());
    }

    void restaurantFullScreenButton()
    {
        setMode(Pharmacy::Restaurant);
        MainWindow window;
        window.showMaximized();
        emit pageAs<RestaurantWidget>(window, 37)->fullscreenRequested();
        QVERIFY(window.isFullScreen());
        emit pageAs<RestaurantWidget>(window, 37)->fullscreenRequested();
        QVERIFY(!window.isFullScreen());
        QVERIFY(window.windowState().testFlag(Qt::WindowMaximized));
    }
    // The restaurant workspace built for a shown window comes up with its order side at
    // once and its menu side (search, categories, dishes) a turn later, by its show, laid
    // out at its size; a dish of the menu is then on screen.
    void restaurantMenuSideFollowsTheShow()
    {
        setMode(Pharmacy::Restaurant);
        QString err;
        const int tea = DatabaseManager::instance().addItem({{QStringLiteral("name"), QStringLiteral("Tea")},
                                                             {QStringLiteral("sale_price"), 50},
                                                             {QStringLiteral("purchase_price"), 0},
                                                             {QStringLiteral("is_active"), 1},
                                                             {QStringLiteral("item_type"), QStringLiteral("Menu")}},
                                                            {}, &err);
        QVERIFY2(tea > 0, qPrintable(err));
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showPage(37);
        auto* page = pageAs<RestaurantWidget>(window, 37);
        QVERIFY(page);
        QVERIFY(page->findChild<QComboBox*>(QStringLiteral("rstWaiter")));
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("rstPlaceOrder")));
        QVERIFY(!page->findChild<QLineEdit*>(QStringLiteral("rstMenuSearch")));
        QTRY_VERIFY([&] {
            for (QPushButton* b : page->findChildren<QPushButton*>(QStringLiteral("rstMenuCard"))) {
                if (b->property("itemId").toInt() == tea && b->isVisible())
                    return true;
            }
            return false;
        }());
        auto* search = page->findChild<QLineEdit*>(QStringLiteral("rstMenuSearch"));
        QVERIFY(search && search->isVisible());
        auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("rstMenuScroll"));
        QVERIFY(scroll);
        // Laid out in its place, not at the 100 x 30 of a widget never laid out.
        QVERIFY2(scroll->viewport()->width() > 120, qPrintable(QString::number(scroll->viewport()->width())));
    }

    // An order taken and billed on the restaurant page as the main window hosts it: the
    // cash reaches the mapped account and the order is completed.
    void restaurantOrderToCompletion()
    {
        setMode(Pharmacy::Restaurant);
        DatabaseManager& dm = DatabaseManager::instance();
        QString err;
        const int tea = dm.addItem({{QStringLiteral("name"), QStringLiteral("Tea")},
                                    {QStringLiteral("sale_price"), 50},
                                    {QStringLiteral("purchase_price"), 0},
                                    {QStringLiteral("is_active"), 1},
                                    {QStringLiteral("item_type"), QStringLiteral("Menu")}},
                                   {}, &err);
        QVERIFY2(tea > 0, qPrintable(err));
        QSqlQuery q(dm.database());
        QVERIFY(q.exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                      "branch_id) VALUES ('Till','Asset','AC-Till',0,0,%1)")
                           .arg(dm.currentBranchId())));
        const int till = q.lastInsertId().toInt();
        dm.setMappedAccountForPayment(QStringLiteral("Cash"), till);
        for (const char* key : {"rst_token_print_mode", "rst_invoice_print_mode"}) {
            q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, 'off')"));
            q.addBindValue(QLatin1String(key));
            QVERIFY(q.exec());
        }

        Dialogs::ScriptedHandler dialogs;
        MainWindow window;
        window.showPage(37);
        auto* page = pageAs<RestaurantWidget>(window, 37);
        QVERIFY(page);
        QPushButton* card = nullptr;
        for (QPushButton* b : page->findChildren<QPushButton*>(QStringLiteral("rstMenuCard"))) {
            if (b->property("itemId").toInt() == tea)
                card = b;
        }
        QVERIFY(card);
        card->click();
        card->click();
        dialogs.answerDialog([](QDialog* d) {
            d->findChild<QDoubleSpinBox*>(QStringLiteral("rstPayAmount"))->setValue(100);
            return int(QDialog::Accepted);
        });
        page->findChild<QPushButton*>(QStringLiteral("rstQuickOrder"))->click();
        QVERIFY(q.exec(QStringLiteral("SELECT status, COUNT(*) FROM rst_orders")) && q.next());
        QCOMPARE(q.value(1).toInt(), 1);
        QCOMPARE(q.value(0).toString(), QStringLiteral("Completed"));
        QCOMPARE(dm.getAccountBalance(till), 100.0);
        QCOMPARE(dialogs.pendingAnswers(), 0);
    }
};

ORVANE_TEST_MAIN(TestMainWindowRouting)
#include "tst_mainwindowrouting.moc"
