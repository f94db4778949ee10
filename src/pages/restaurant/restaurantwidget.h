#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

#include <utility>

class CustomerPicker;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QVBoxLayout;

// The restaurant's point of sale: a top bar with Home, the four tabs ("New Order", "On Going
// Order", "Kitchen Status", "Today Order") and the window buttons over the four pages, or,
// built with `kitchenOnly`, the kitchen display alone for a screen in the kitchen.
//
// The new-order page builds an order: the header (customer, type, waiter, table and
// persons, chosen with the table picker), the cart with its totals, and the menu of
// categories and dish cards. Every read and write goes through the restaurant service.
// Changes the service announces refresh the open board once after a short pause; the
// new-order page and its cart are never refreshed under the cashier's hands.
class RestaurantWidget : public QWidget
{
    Q_OBJECT

public:
    // The waiter box's last entry, which asks for a new waiter (waiter ids are above 0).
    static constexpr int kAddWaiterEntry = -1;

    explicit RestaurantWidget(QWidget* parent = nullptr, bool kitchenOnly = false);
    ~RestaurantWidget() override;

    bool isKitchenOnly() const { return m_kitchenOnly; }
    void refreshData();
    // One of the four pages by its tab's place (0 the new order .. 3 today's orders), as a
    // tab press would show it.
    Q_INVOKABLE void showSubPage(int index) { onTab(index); }
    // The page at a tab's place, built now if it was not yet: the new-order page is built
    // with the workspace, the board, the kitchen display and today's orders at their first
    // tab (or the first time they are asked for here), so a first show costs the page shown.
    QWidget* subPage(int index);
    bool isSubPageBuilt(int index) const;

signals:
    void homeRequested();
    void fullscreenRequested();
    // The user picked the program's language in the header's menu.
    void languageChosen(bool bengali);

private slots:
    void onTab(int index);
    void tickTimers();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Shell (restaurantwidget.cpp).
    void buildUi();
    QWidget* buildTopBar();
    // The holder of the page at a tab's place gets its page (see subPage).
    void buildSubPage(int index);
    void styleTabs();
    void refreshOpenBoard();
    // The page is in a shown window but not on screen yet, or its show's refresh is queued:
    // what it would build now would be built again, at its real size, by that show.
    bool waitsForShow() const;

    // New-order page (restaurantwidget_neworder.cpp).
    QWidget* buildNewOrderPage();
    // The search, the categories and the menu grid, into the page's right side.
    void buildMenuSide();
    void choosePersons();

    // Lookups, categories and the menu grid (restaurantwidget_menu.cpp).
    void reloadLookups();
    void rebuildCategories();
    void rebuildMenuGrid();
    // The next `count` cards of the menu (a batch when none is given).
    void buildMoreMenuCards(int count = 0);
    // The cards built, placed again in `cols` columns (a resize that changes the columns).
    void placeMenuCards(int cols);
    void fillMenuViewport();
    QPushButton* makeMenuCard(const QVariantMap& item);
    QPushButton* makeCategoryButton(const QString& text, int id, bool selected, bool parent, bool sub);

    // Cart and totals (restaurantwidget_cart.cpp).
    void addToCart(const QVariantMap& item);
    void rebuildCart();
    void updateTotals();
    void clearCart();

    // Placing, editing, copying and billing orders (restaurantwidget_orders.cpp).
    void placeOrder(bool quick);
    void startEdit(int orderId);
    void stopEdit();
    void duplicateOrder(int orderId);
    void completeOrder(int orderId);
    void setHeaderLocked(bool locked);
    // The order's customer as the header shows it: "customer_id", "customer_name" (the
    // walk-in entry stored as "Walk-In" in either language), "customer_type".
    QVariantMap chosenCustomer() const;
    // The walk-in entry and the first customer type again, for the next order.
    void resetCustomer();

    // The ongoing orders board (restaurantwidget_ongoing.cpp).
    QWidget* buildOngoingPage(QWidget* parent);
    void rebuildOrderCards(QGridLayout* grid, QWidget* host, const QString& source, QList<QCheckBox*>* checks);
    QWidget* makeOrderCard(const QVariantMap& order, QList<QCheckBox*>* checks);
    // The board's card of an order: the one on show while what it shows is unchanged, else a
    // new one.
    QWidget* boardCard(const QVariantMap& order, const QString& rights, QList<QCheckBox*>* checks);
    QString boardRightsKey() const;
    // What a card shows, as text: equal texts, equal cards.
    QString boardCardKey(const QVariantMap& order, const QString& rights) const;
    // The order has a card built as it is now.
    bool boardCardIsCurrent(const QVariantMap& order, const QString& rights) const;
    // The next cards past the board's first screenful, a short turn's worth.
    void buildPendingBoardCards();
    void refreshOngoingLookups();
    void resetOngoingFilters();
    void updateMergeButton();
    void refreshOngoing();

    // Quick customer and table dialogs, and the calculator (restaurantwidget_quick.cpp).
    void addCustomerDialog();
    void addWaiterDialog();
    void addTableDialog();
    void openCalculator();

    // Cancelling, merging, splitting and the order views (restaurantwidget_actions.cpp).
    void deleteOrder(int orderId, bool askReason);
    void mergeSelected();
    void splitOrder(int orderId);
    void showKotText(int orderId);
    void showInvoice(int orderId);
    void showOrderDetails(int orderId);

    // The kitchen display (restaurantwidget_kitchen.cpp).
    QWidget* buildKitchenTitleBar();
    QWidget* buildKitchenPage(QWidget* parent);
    void refreshKitchen();
    QWidget* buildKitchenTicket(const QString& orderNo, const QList<QVariantMap>& items);
    // The next tickets past the display's first screenful, a short turn's worth.
    void buildPendingKitchenTickets();
    void acceptAllNew(int orderId);
    void kitchenAction(int orderItemId, const QString& action);

    // Today's orders and their exports (restaurantwidget_today.cpp).
    QWidget* buildTodayPage(QWidget* parent);
    void refreshToday();
    void renderTodayTable();
    // A row's badge and action buttons; the pending rows' a few at a time.
    void makeTodayRowWidgets(int row, const QVariantMap& order);
    void makePendingTodayRowWidgets();
    QString todayAsText(const QString& sep) const;
    // The day's orders as an HTML table: for a spreadsheet, or (`paper`) for a PDF or a
    // printer, with unbroken cells and a total row.
    QString todayAsHtml(bool paper) const;
    void exportToday(const QString& kind);

    QStackedWidget* m_stack = nullptr;
    // The stack's page holders by tab, and whether each holds its page yet.
    QList<QWidget*> m_subHolders;
    QList<bool> m_subBuilt;
    QList<QPushButton*> m_tabBtns;
    QComboBox* m_customer = nullptr;
    QComboBox* m_customerType = nullptr;
    QComboBox* m_waiter = nullptr;
    QComboBox* m_table = nullptr;
    QPushButton* m_personBtn = nullptr;
    QPushButton* m_placeBtn = nullptr;
    QPushButton* m_quickBtn = nullptr;
    QLabel* m_editBanner = nullptr;
    QWidget* m_cartHost = nullptr;
    QVBoxLayout* m_cartLayout = nullptr;
    QLabel* m_vatLbl = nullptr;
    QLineEdit* m_scEdit = nullptr;
    QLabel* m_scAmountLbl = nullptr;
    QLabel* m_grandLbl = nullptr;
    // The new-order page's right side, which holds the menu once it is made.
    QWidget* m_menuSide = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_catHost = nullptr;
    QVBoxLayout* m_catLayout = nullptr;
    QScrollArea* m_menuScroll = nullptr;
    QWidget* m_menuHost = nullptr;
    QGridLayout* m_menuGrid = nullptr;
    QList<QVariantMap> m_cartLines;
    QList<QVariantMap> m_categories;
    // The chosen category and the opened parents the category column was built for.
    QString m_catShown;
    int m_selCategory = 0;
    QSet<int> m_openParents;
    int m_persons = 0;
    int m_editOrderId = 0;
    int m_menuCols = 0;
    QLineEdit* m_fSearch = nullptr;
    QComboBox* m_fTable = nullptr;
    QComboBox* m_fStatus = nullptr;
    QComboBox* m_fWaiter = nullptr;
    QLabel* m_fCount = nullptr;
    QPushButton* m_fReset = nullptr;
    QPushButton* m_mergeBtn = nullptr;
    QSet<int> m_mergeSel;
    QScrollArea* m_ongoingScroll = nullptr;
    QWidget* m_ongoingHost = nullptr;
    QGridLayout* m_ongoingGrid = nullptr;
    QList<QCheckBox*> m_ongoingChecks;
    int m_ongoingCols = 0;
    QScrollArea* m_kitchenScroll = nullptr;
    QWidget* m_kitchenHost = nullptr;
    QGridLayout* m_kitchenGrid = nullptr;
    QSet<int> m_kitchenClosed;
    // The tickets on show by order, each with the text of what it shows: a refresh builds
    // again only the tickets whose order changed.
    QHash<int, QPointer<QWidget>> m_kitchenTickets;
    QHash<int, QString> m_kitchenTicketKeys;
    // The orders whose tickets stand in the grid, in its order, and its columns then: a
    // refresh that finds the same places swaps only the tickets that changed.
    QList<int> m_kitchenPlaced;
    int m_kitchenCols = 0;
    // The tickets still to build past the first screenful, with their places in the grid.
    struct KitchenPending
    {
        int place = 0;
        QString orderNo;
        QList<QVariantMap> items;
    };
    QList<KitchenPending> m_kitchenPending;
    QTimer* m_kitchenSlice = nullptr;
    bool m_kitchenOnly = false;
    // A show's refresh is queued: a resize meanwhile leaves the layout to it.
    bool m_showRefreshPending = false;
    // The show's refresh, a turn of the event loop after the show's first frame.
    QTimer* m_showRefresh = nullptr;
    // The full schema check of a workspace made for a shown window waits for that refresh.
    bool m_schemaCheckPending = false;
    QLabel* m_kCounts = nullptr;
    QTableWidget* m_todayTable = nullptr;
    QLineEdit* m_todaySearch = nullptr;
    QLabel* m_todayInfo = nullptr;
    QWidget* m_todayPager = nullptr;
    QList<QVariantMap> m_todayAll;
    QList<QVariantMap> m_todayView;
    QList<bool> m_colVisible;
    // Rows of the page on show still waiting for their badges and buttons.
    QList<std::pair<int, QVariantMap>> m_todayCellsPending;
    QTimer* m_todaySlice = nullptr;
    int m_todayPage = 0;
    int m_todaySortCol = 0;
    bool m_todaySortAsc = true;
    QList<std::pair<QPointer<QLabel>, QDateTime>> m_runLabels;
    QTimer* m_timer = nullptr;

    // The customer box's search as the user types, a page of customers at a time.
    CustomerPicker* m_customerPicker = nullptr;
    // The menu search's pause: a keystroke restarts it, its timeout rebuilds the grid.
    QTimer* m_searchPause = nullptr;
    // The dishes the grid shows, of which the first m_menuBuilt have their cards; the row
    // below the last card takes the spare height.
    QList<QVariantMap> m_menuItems;
    int m_menuBuilt = 0;
    int m_menuStretchRow = 0;
    // The running orders as the board's last refresh read them: a filter change or a
    // keystroke in the search narrows this list instead of reading the orders again.
    QList<QVariantMap> m_ongoingAll;
    // Each running order's line count, read with m_ongoingAll (orders without lines absent).
    QHash<int, int> m_ongoingLines;
    // The board's cards by order, each with the text of what it shows: a refresh or a filter
    // builds again only the cards whose order changed.
    QHash<int, QPointer<QWidget>> m_boardCards;
    QHash<int, QString> m_boardCardKeys;
    // The cards still to build past the first screenful, each with its place in the grid,
    // and the rights they were counted with; the timer builds them a few a turn.
    QList<std::pair<int, QVariantMap>> m_boardPending;
    QString m_boardPendingRights;
    QTimer* m_boardSlice = nullptr;
};
