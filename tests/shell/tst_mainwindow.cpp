// The main window: its page stack, the pages it builds when first shown, and its sidebar
// (entries, groups, titles and crumbs). Page access, routing and the header have test files
// of their own (tst_mainwindowaccess, tst_mainwindowrouting, tst_mainwindowheader).

#include "shellfixture.h"
#include "support/testmain.h"

#include "pages/accounts/accountwidget.h"
#include "pages/accounts/loanwidget.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "pages/parties/supplierwidget.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/search/searchwidget.h"
#include "pages/settings/settingswidget.h"
#include "ui/uistyle.h"

#include <QScrollBar>
#include <QLineEdit>
#include <QPaintEngine>
#include <QStackedWidget>

using namespace ShellFixture;

namespace {

const QStringList kPageClasses{
    "DashboardWidget",       "CustomerWidget",       "CustomerLedgerWidget",    "DeviceWidget",
    "JobSheetWidget",        "TechnicianWidget",     "HRWidget",                "ItemWidget",
    "SalesWidget",           "SaleReturnWidget",     "WarrantyWidget",          "RmaWidget",
    "PurchaseWidget",        "PurchaseReturnWidget", "SupplierWidget",          "SupplierLedgerWidget",
    "ExpenseWidget",         "FixedAssetWidget",     "ReportsWidget",           "SearchWidget",
    "PrintCenterWidget",     "SettingsWidget",       "AccountWidget",           "LabelPrintWidget",
    "StockAdjustmentWidget", "BackupWidget",         "PosWidget",               "SalesDocumentWidget",
    "SalesDocumentWidget",   "PurchaseOrderWidget",  "InstallmentWidget",       "ManufacturingWidget",
    "WarehouseWidget",       "PharmacyWidget",       "PharmacyBatchExpiryPage", "PharmacyAlertsPage",
    "LoanWidget",            "RestaurantWidget",     "ExpiryExchangeWidget",    "RestaurantWidget",
    "BranchTransferWidget"};

// A paint device that keeps the texts painted on it, with the font and the place of each:
// what a widget really draws, whatever the style sheet and the delegate decided between them.
class TextRecorder : public QPaintDevice
{
public:
    struct Run
    {
        QString text;
        QFont font;
        QPointF at;
    };

    explicit TextRecorder(QSize size)
        : m_size(size)
    {
    }
    ~TextRecorder() override = default;

    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<Run>& runs() const { return m_engine.runs; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        case PdmWidthMM: return m_size.width() * 254 / 960;
        case PdmHeightMM: return m_size.height() * 254 / 960;
        case PdmNumColors: return INT_MAX;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & QPaintEngine::DirtyTransform)
                m_transform = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& at, const QTextItem& item) override
        {
            runs.append({item.text(), item.font(), m_transform.map(at)});
        }
        Type type() const override { return QPaintEngine::User; }

        QList<Run> runs;

    private:
        QTransform m_transform;
    };

    QSize m_size;
    mutable Engine m_engine;
};

} // namespace

class TestMainWindow : public QObject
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

    // ---- Page stack and sidebar -----------------------------------------------------

    void pageStackHoldsTheFortyOnePages()
    {
        MainWindow window;
        for (int index = 0; index < MainWindow::kPageCount; ++index) {
            QVERIFY2(window.page(index), qPrintable(QString::number(index)));
            QCOMPARE(QString::fromLatin1(window.page(index)->metaObject()->className()), kPageClasses.at(index));
        }
        QVERIFY(!window.page(41));
        QCOMPARE(pageAs<SalesDocumentWidget>(window, 27)->mode(), SalesDocumentWidget::Quotation);
        QCOMPARE(pageAs<SalesDocumentWidget>(window, 28)->mode(), SalesDocumentWidget::SaleOrder);
        QVERIFY(!pageAs<RestaurantWidget>(window, 37)->isKitchenOnly());
        QVERIFY(pageAs<RestaurantWidget>(window, 39)->isKitchenOnly());
        QVERIFY(window.page(27) != window.page(28));
        QCOMPARE(window.windowTitle(), QStringLiteral("ORVANE | One Platform Every Business v1.1.3"));
    }

    // The window builds only the page it opens on; any other page is built the first time
    // it is shown (once), and a page the user may not open is never built, whether asked
    // for from the sidebar, a header shortcut or a page's request.
    void pagesAreBuiltWhenFirstShown()
    {
        setEmployee({"dashboard.view", "sales.view", "sales.create", "customers.view", "purchase.create"});
        MainWindow window;
        auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("contentStack"));
        QCOMPARE(stack->count(), MainWindow::kPageCount + 1);
        QVERIFY(window.isPageBuilt(0));
        QVERIFY(qobject_cast<DashboardWidget*>(stack->currentWidget()));
        for (int index = 1; index < MainWindow::kPageCount; ++index)
            QVERIFY2(!window.isPageBuilt(index), qPrintable(QString::number(index)));

        window.showPage(8);
        QVERIFY(window.isPageBuilt(8));
        QCOMPARE(stack->currentWidget(), window.page(8));
        QCOMPARE(stack->indexOf(window.page(8)), 8);
        QWidget* sales = window.page(8);
        window.showPage(1);
        window.showPage(8);
        QCOMPARE(window.page(8), sales);

        // Purchases: the user may create one but not open the page.
        window.showPage(12);
        headerButton(window, "headerNewPurchaseAction")->click();
        emit pageAs<SupplierLedgerWidget>(window, 15)->openPurchaseRequested(QStringLiteral("PUR-1"));
        QCOMPARE(window.currentPage(), 8);
        QVERIFY(!window.isPageBuilt(12));
        QVERIFY(!window.isPageBuilt(13));
    }

    void sidebarTable()
    {
        MainWindow window;
        QListWidget* list = window.sidebar();
        QCOMPARE(list->count(), 46);
        int headers = 0;
        int children = 0;
        for (int row = 0; row < list->count(); ++row) {
            const int kind = list->item(row)->data(MainWindow::kKindRole).toInt();
            headers += kind == 1;
            children += kind == 2;
            if (kind == 1) {
                QCOMPARE(list->item(row)->data(MainWindow::kPageIndexRole).toInt(), -1);
                QVERIFY(!(list->item(row)->flags() & Qt::ItemIsSelectable));
            }
            QCOMPARE(list->item(row)->sizeHint().height(), kind == 2 ? 42 : 46);
        }
        QCOMPARE(headers, 8);
        QCOMPARE(children, 30);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(list->item(0)->data(MainWindow::kTitleRole).toString(), QStringLiteral("  Dashboard"));
        QListWidgetItem* ledger = sidebarEntry(window, 2);
        QCOMPARE(ledger->text(), QStringLiteral("  Customer Ledger"));
        QCOMPARE(ledger->toolTip(), QStringLiteral("Customer Ledger"));
        QCOMPARE(ledger->data(MainWindow::kGroupRole).toString(), QStringLiteral("Customers"));
        for (int page : {19, 20, 33})
            QVERIFY(!sidebarEntry(window, page));
        // Every group starts closed, so only top-level entries and headers show.
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(MainWindow::kKindRole).toInt() == 2)
                QVERIFY(list->item(row)->isHidden());
        }
    }

    // A click on a page not built yet builds it in the click's turn and shows it in the
    // next (the window answers in between); a page already built shows at once; a page
    // shown while the clicked one waits stays on screen.
    void clickedFirstVisitIsBuiltThenShown()
    {
        MainWindow window;
        QListWidgetItem* expenses = sidebarEntry(window, 16);
        QListWidgetItem* assets = sidebarEntry(window, 17);
        QVERIFY(expenses && assets);
        QVERIFY(!window.isPageBuilt(16));
        window.onSidebarItemClicked(expenses);
        QVERIFY(window.isPageBuilt(16));
        QCOMPARE(window.currentPage(), 0);
        QVERIFY(window.pageShowPending());
        QTRY_COMPARE(window.currentPage(), 16);
        QVERIFY(!window.pageShowPending());
        auto* stack = window.page(16)->parentWidget();
        QVERIFY(qobject_cast<QStackedWidget*>(stack));
        QCOMPARE(static_cast<QStackedWidget*>(stack)->currentWidget(), window.page(16));

        window.showPage(0);
        window.onSidebarItemClicked(expenses);
        QCOMPARE(window.currentPage(), 16);
        QVERIFY(!window.pageShowPending());

        QVERIFY(!window.isPageBuilt(17));
        window.onSidebarItemClicked(assets);
        QVERIFY(window.isPageBuilt(17));
        window.showPage(0);
        QTest::qWait(50);
        QCOMPARE(window.currentPage(), 0);
        QVERIFY(!window.pageShowPending());
    }

    // The settings page makes its panels with the page, in the click's turn, so the turn
    // that shows it only lays them out and draws them; they show the first panel's fields.
    void settingsPanelsAreMadeWithThePage()
    {
        MainWindow window;
        QListWidgetItem* settings = sidebarEntry(window, 21);
        QVERIFY(settings);
        window.onSidebarItemClicked(settings);
        auto* page = qobject_cast<SettingsWidget*>(window.page(21));
        QVERIFY(page);
        QVERIFY(window.pageShowPending());
        QVERIFY(page->isBuilt());
        QVERIFY(!page->hasUnsavedChanges());
        QLineEdit* shopName = nullptr;
        for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
            if (edit->placeholderText() == QStringLiteral("Shop / Service center name"))
                shopName = edit;
        }
        QVERIFY(shopName);
        QTRY_COMPARE(window.currentPage(), 21);
        QVERIFY(shopName->isVisibleTo(page));
        QVERIFY(!page->hasUnsavedChanges());
    }

    void showPageSetsTitleCrumbAndGroups_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("crumb");
        QTest::addColumn<QString>("openGroup");
        QTest::newRow("top-level") << 16 << "Expenses" << "Home  ›  Expenses" << QString();
        QTest::newRow("entry of a group") << 8 << "Sales Invoice" << "Home  ›  Sales" << "Sales";
        QTest::newRow("HR entry") << 6 << "Employees" << "Home  ›  HR" << "HR";
        QTest::newRow("technicians") << 5 << "Technicians" << "Home  ›  Repair" << "Repair";
    }

    void showPageSetsTitleCrumbAndGroups()
    {
        QFETCH(int, page);
        QFETCH(QString, title);
        QFETCH(QString, crumb);
        QFETCH(QString, openGroup);
        MainWindow window;
        window.showPage(12); // opens "Purchase" first
        window.showPage(page);
        QCOMPARE(window.currentPage(), page);
        QCOMPARE(headerText(window, "pageTitle"), title);
        QCOMPARE(headerText(window, "pageCrumb"), crumb);
        QCOMPARE(window.sidebar()->currentItem(), sidebarEntry(window, page));
        for (const QString& group : {"Customers", "Repair", "Item", "Sales", "Purchase", "Suppliers", "Accounts", "HR"})
            QCOMPARE(groupHeader(window, group)->data(MainWindow::kExpandedRole).toBool(), group == openGroup);
        QCOMPARE(sidebarEntry(window, page)->isHidden(), false);
    }

    // Showing a page runs its refresh (again when shown again), except for search, settings
    // and label printing.
    void showPageRefreshes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("Hybrid") << int(Pharmacy::Hybrid);
        QTest::newRow("Restaurant") << int(Pharmacy::Restaurant);
    }

    void showPageRefreshes()
    {
        QFETCH(int, mode);
        setMode(Pharmacy::BusinessMode(mode));
        setWarehouses(true);
        MainWindow window;
        int shown = 0;
        for (int page = 0; page < MainWindow::kPageCount; ++page) {
            if (!window.canViewPage(page))
                continue;
            ++shown;
            window.showPage(page);
            window.showPage(page);
            QCOMPARE(window.currentPage(), page);
            QVERIFY2(isRealPage(window, page), qPrintable(QStringLiteral("page %1 is a bare widget").arg(page)));
        }
        QCOMPARE(shown, mode == Pharmacy::Hybrid ? 39 : 29);
    }

    void groupHeaderClicks()
    {
        MainWindow window;
        QListWidgetItem* sales = groupHeader(window, QStringLiteral("Sales"));
        QListWidgetItem* items = groupHeader(window, QStringLiteral("Item"));
        window.onSidebarItemClicked(sales);
        QVERIFY(sales->data(MainWindow::kExpandedRole).toBool());
        QVERIFY(!sidebarEntry(window, 8)->isHidden());
        window.onSidebarItemClicked(items);
        QVERIFY(items->data(MainWindow::kExpandedRole).toBool());
        QVERIFY(!sales->data(MainWindow::kExpandedRole).toBool());
        QVERIFY(sidebarEntry(window, 8)->isHidden());
        window.onSidebarItemClicked(items);
        QVERIFY(!items->data(MainWindow::kExpandedRole).toBool());
        QCOMPARE(window.sidebar()->currentRow(), 0);
        window.onSidebarItemClicked(nullptr);
    }

    // With a group open above, a click on another group's header and then on one of its
    // entries leaves each where the mouse is, one group open; the group closed above keeps
    // its entries drawn until the mouse leaves the list.
    void sidebarKeepsTheClickedItemUnderTheMouse()
    {
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QListWidget* list = window.sidebar();
        QList<QListWidgetItem*> headers;
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* item = list->item(row);
            if (item->data(MainWindow::kKindRole).toInt() == 1 && !item->isHidden())
                headers << item;
        }
        QVERIFY(headers.size() >= 2);
        QListWidgetItem* upper = headers.at(0);
        QListWidgetItem* lower = headers.at(1);
        const auto openGroups = [&] {
            int open = 0;
            for (QListWidgetItem* header : std::as_const(headers))
                open += header->data(MainWindow::kExpandedRole).toBool() ? 1 : 0;
            return open;
        };
        const auto top = [&](QListWidgetItem* item) { return list->visualItemRect(item).top(); };
        window.onSidebarItemClicked(upper);
        QCoreApplication::processEvents();
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        const int lowerTop = top(lower);
        window.onSidebarItemClicked(lower);
        QCoreApplication::processEvents();
        QCOMPARE(top(lower), lowerTop);
        QCOMPARE(openGroups(), 1);
        QVERIFY(lower->data(MainWindow::kExpandedRole).toBool());

        // An entry of the group just opened.
        QListWidgetItem* entry = nullptr;
        for (int row = list->row(lower) + 1; row < list->count() && !entry; ++row) {
            QListWidgetItem* item = list->item(row);
            if (item->data(MainWindow::kKindRole).toInt() == 2 && !item->isHidden())
                entry = item;
        }
        QVERIFY(entry);
        const int page = entry->data(MainWindow::kPageIndexRole).toInt();
        const int entryTop = top(entry);
        window.onSidebarItemClicked(entry);
        QVERIFY(settle([&] { return window.currentPage() == page; }));
        QCoreApplication::processEvents();
        QCOMPARE(top(entry), entryTop);
        QCOMPARE(openGroups(), 1);
        QVERIFY(lower->data(MainWindow::kExpandedRole).toBool());

        // The mouse leaves: the closed group above is put away.
        QListWidgetItem* upperEntry = list->item(list->row(upper) + 1);
        QCOMPARE(upperEntry->data(MainWindow::kKindRole).toInt(), 2);
        QVERIFY(!upperEntry->isHidden());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(list, &leave);
        QVERIFY(upperEntry->isHidden());
        QVERIFY(!entry->isHidden());
    }

    // A closed group that holds the current page is marked active (the blue dot).
    void activeGroupMark()
    {
        MainWindow window;
        window.showPage(8);
        QListWidgetItem* sales = groupHeader(window, QStringLiteral("Sales"));
        window.onSidebarItemClicked(sales);
        QVERIFY(!sales->data(MainWindow::kExpandedRole).toBool());
        QVERIFY(sales->data(MainWindow::kActiveGroupRole).toBool());
        QVERIFY(!groupHeader(window, QStringLiteral("Item"))->data(MainWindow::kActiveGroupRole).toBool());
    }

    // Every name the sidebar shows is drawn whole in the 280 px sidebar, in both languages,
    // the entries of each group included: read off what the list really paints with the
    // window's own style sheet, so a delegate and a style sheet that disagree on the font
    // cannot hide a cut name.
    void sidebarNamesAreDrawnWhole_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("language");
        QTest::newRow("restaurant, English") << int(Pharmacy::Restaurant) << QStringLiteral("en");
        QTest::newRow("restaurant, Bangla") << int(Pharmacy::Restaurant) << QStringLiteral("bn");
    }

    void sidebarNamesAreDrawnWhole()
    {
        QFETCH(int, mode);
        QFETCH(QString, language);
        setMode(Pharmacy::BusinessMode(mode));
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), language));
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QListWidget* list = window.sidebar();
        QCOMPARE(list->width(), 280);
        QStringList cut;
        int looked = 0;
        const auto look = [&] {
            QCoreApplication::processEvents();
            QWidget* viewport = list->viewport();
            TextRecorder recorder(viewport->size());
            viewport->render(&recorder);
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem* item = list->item(row);
                const QRect rect = list->visualItemRect(item);
                if (item->isHidden() || !viewport->rect().contains(rect))
                    continue;
                // Left of the chevron and the dot a group header keeps for itself.
                const int right = rect.right() - (item->data(MainWindow::kKindRole).toInt() == 1 ? 56 : 12);
                QString drawn;
                qreal end = 0;
                for (const TextRecorder::Run& run : recorder.runs()) {
                    if (run.at.y() < rect.top() || run.at.y() > rect.bottom() || run.at.x() >= rect.right() - 40)
                        continue;
                    drawn += run.text;
                    end = std::max(end, run.at.x() + QFontMetricsF(run.font).horizontalAdvance(run.text));
                }
                ++looked;
                if (drawn.trimmed() != item->text().trimmed() || end > right + 0.5)
                    cut << QStringLiteral("%1 drawn \"%2\" to x %3 of %4").arg(item->text().trimmed(), drawn.trimmed())
                               .arg(end).arg(right);
            }
        };
        look();
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem* header = list->item(row);
            if (header->isHidden() || header->data(MainWindow::kKindRole).toInt() != 1)
                continue;
            window.onSidebarItemClicked(header);
            list->scrollToItem(header, QAbstractItemView::PositionAtTop);
            look();
            window.onSidebarItemClicked(header);
        }
        QVERIFY(looked > 20);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // The pages are told the entry's own label, also when the sidebar shows a translation.
    void sidebarClicksOnHrAndManufacturing()
    {
        MainWindow window;
        QListWidgetItem* employees = sidebarEntry(window, 6);
        QListWidgetItem* manufacturing = sidebarEntry(window, 31);
        employees->setText(QStringLiteral("কর্মচারী"));
        manufacturing->setText(QStringLiteral("উৎপাদন"));
        auto* hrPages = window.page(6)->findChild<QStackedWidget*>(QStringLiteral("hrPageStack"));
        QVERIFY(hrPages);
        hrPages->setCurrentIndex(7);
        window.onSidebarItemClicked(employees);
        QCOMPARE(window.currentPage(), 6);
        QCOMPARE(hrPages->currentIndex(), 0);
        // The entry's source label picks the manufacturing section, whatever language shows.
        auto* mfgPage = pageAs<ManufacturingWidget>(window, 31);
        QVERIFY(mfgPage);
        mfgPage->loadSection(QStringLiteral("reports"));
        window.onSidebarItemClicked(manufacturing);
        QCOMPARE(window.currentPage(), 31);
        QCOMPARE(mfgPage->currentSectionKey(), QStringLiteral("raw"));
    }
};

ORVANE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
