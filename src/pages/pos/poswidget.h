#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class BackgroundRead;
class CustomerPicker;
class QButtonGroup;
class QComboBox;
class QDoubleSpinBox;
class QEvent;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QTableWidget;

// The cashier's page: category bar, product search and card grid on the left; the cart,
// totals, payment and the two completion buttons on the right.
//
// The product grid never holds the whole catalogue: it reads the current list (category
// and search text) page by page from the database, only as far as cards are needed.
// `m_shownItems` is the part of the list read so far, in grid order; `m_shownComplete`
// tells whether it is the whole list. Code that walks the list asks `fetchShownItems(n)`
// for the first n records first (arrow keys: the last index is m_shownItems.size() - 1
// once m_shownComplete). There is no catalogue in memory: after stock changed (a sale),
// `onCategoryClicked(m_currentCategoryId)` reads the current list afresh, and code look-ups
// go to DatabaseManager::posItemByCode / posItemBySerial.
class PosWidget : public QWidget
{
    Q_OBJECT

public:
    // One line of the cart. A new line has qty 1 and conversion rate 1, all else empty.
    struct CartLine
    {
        int itemId = 0;
        QString name;
        QString category;
        double unitPrice = 0.0; // price of one base unit
        double qty = 1.0;       // in the line's unit; the number of serials for a serial line
        QString serialNo;       // serial numbers joined with ","
        bool trackSerial = false;
        int unitId = 0;
        double conversionRate = 1.0; // line units in one base unit
        QString unitShort;
        qint64 batchId = 0;
        QString batchNo;
        QString expiryDate;
        bool isMedicine = false;
        int variantId = 0;
        QString variantSize;
        QString variantColor;
        int modelId = 0;
        QString modelName;
        // Tells the line apart while the cart changes around it: a row's editors apply what
        // was typed to the line with this key, wherever a removal has moved it. Given by
        // refreshCartTable to a line that has none.
        int key = 0;

        double lineTotal() const;
    };

    explicit PosWidget(QWidget* parent = nullptr);
    ~PosWidget() override;

    bool eventFilter(QObject* obj, QEvent* event) override;

    // The fixed payment method list ("Cash", "Card", "Bkash", "Nagad", "Bank"); the index
    // is the payment button id and m_paymentIndex. Amounts typed into the received box are
    // read with PosStyles::parseAmount (posstyles.h) everywhere.
    static const QStringList& paymentNames();

    // The first-use tour's sale step over this screen; blocks until it ends.
    void runSaleGuide();

public slots:
    void refreshData();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onCategoryClicked(int categoryId);
    void onProductSearch();
    void onAddProductClicked();
    void onAddCustomerClicked();
    void onProductCardClicked(int itemId);
    void onRemoveCartLine(int row);
    void onQtyChanged(int row, double qty);
    void onDiscountChanged();
    void onReceivedChanged();
    void onPaymentMethodClicked(int index);
    void onCustomerPicked(int index);
    void onWalkInCustomer();
    void onSaveSale();
    void onPrintAndComplete();

private:
    friend class PosWidgetTest;
    friend class PosCheckoutTest;
    friend class TestNewcomerWalk;
    friend class TstPharmacyDay;

    // ---- Layout (poswidget.cpp)
    void setupUI();

    // ---- Keyboard checkout (poswidget_checkout*.cpp)
    int checkoutStage() const;
    void advanceCheckout();
    void updateEnterHint();
    void focusSearch();
    void noFocusButtons();

    // ---- Category bar, search and grid (poswidget_grid.cpp)
    void buildCategoryBar();
    // The captions of the category bar's buttons, with their counts once they are known.
    void updateCategoryCaptions();
    // Counts the catalogue's products per category off the interface thread; the bar's
    // captions take the counts when they arrive.
    void countCategories(const QString& stamp);
    int calcGridCols() const;
    void relayoutGrid();
    // Rebuilds the cards of the current list from the first one.
    void rebuildProductGrid();
    void appendProductCards(int upto);
    void fillGridIfShort();
    int visibleGridRows() const;
    void continueFirstBatch(int generation, int firstBatch);
    // True while the first batch of cards is still being made, a few rows a turn.
    bool firstBatchPending() const;
    QFrame* makeProductCard(const QVariantMap& item);
    // Reads the current list from the database up to its first `upto` records (or its end).
    void fetchShownItems(int upto);
    // Starts a new current list: `categoryId` (0: all) narrowed by the search text.
    void loadShownItems(int categoryId, const QString& text);
    // The customer id of the picker's current entry (empty for walk-in) and whether that
    // customer buys at wholesale prices.
    QString currentCustomerId() const;
    bool currentCustomerWholesale() const;

    // ---- Card selection (poswidget_checkout*.cpp)
    bool itemHasVariants(int itemId) const;
    bool pharmacyModeActive() const;
    bool purePharmacyMode() const;
    bool itemIsMedicine(int itemId) const;
    bool pickMedicineBatch(int itemId, const QString& itemName, qint64* batchId, QString* batchNo,
                           QString* expiry);

    // ---- Cart (poswidget_cart.cpp)
    void addToCart(const QVariantMap& item, const QStringList& serials, int unitId, double conversionRate,
                   const QString& unitShort, double qty);
    void refreshCartTable();
    // The cart's price and total columns as wide as their widest figure (at least their
    // starting width); the product names give way.
    void fitCartFigures();
    void updateCartProductTexts();
    // The batches each medicine line will leave, as the sale will take them (the chosen
    // batch, else earliest expiry first across batches), shown under the line's name.
    void updateBatchSplits();
    // "L / Red" for a line of one size and colour, else empty.
    static QString cartVariantText(const CartLine& line);
    // Applies what is typed into the cart's quantity and price editors and not yet taken
    // (no Enter pressed; the page's buttons never take the focus, so nothing else commits
    // it). False, after the cell's message, when a typed quantity or price is refused.
    // `skipRow` is a line about to go, whose editors are left as they are.
    bool commitCartEdits(int skipRow = -1);
    // The quantities typed and finished, waiting for their turn of the event loop.
    bool applyPendingQuantities();
    int cartRowOfKey(int key) const;
    void showCartQuantity(int row);

    // ---- Totals, payment, customers (poswidget_totals.cpp)
    // Which payment methods the settings enable, read once per visit of the page (and at
    // construction) rather than on every keystroke of the received box.
    void readPaymentMethods();
    bool methodEnabled(int index) const;
    void recalcTotals();
    double currentTotal() const;
    QString formatMoney(double v) const;
    void reloadCustomers();
    void reloadAccounts();
    void resetSale();
    void generateSaleNumber();

    // ---- Completion (poswidget_checkout*.cpp)
    bool completeSale(bool printAfter);
    bool completePharmacySale(bool printAfter);

    // ---- Members
    int m_pendingModelId = 0;
    QString m_pendingModelName;
    double m_pendingModelStock = 0.0;
    double m_pendingModelSale = 0.0;
    double m_pendingModelWholesale = 0.0;
    // The batch a medicine selection chose (0: earliest expiry first), from the pick to the
    // addToCart that follows it; -1 outside a medicine selection. A medicine merges only
    // into a line of the same choice.
    qint64 m_pendingBatchId = -1;
    QHash<int, QString> m_batchSplits;    // by line key: "NAP-A 55 · NAP-B 65"
    QHash<int, QString> m_batchSplitTips; // the same with each batch's expiry

    QLineEdit* productSearch = nullptr;
    QPushButton* btnAddProduct = nullptr;
    QWidget* categoryBar = nullptr;
    QHBoxLayout* categoryLayout = nullptr;
    QButtonGroup* categoryGroup = nullptr;
    QScrollArea* productScroll = nullptr;
    QWidget* productGridHost = nullptr;
    QGridLayout* productGrid = nullptr;
    QLabel* saleNumberLabel = nullptr;
    QPushButton* btnWalkIn = nullptr;
    QComboBox* comboCustomer = nullptr;
    CustomerPicker* m_customerPicker = nullptr;
    QPushButton* btnAddCustomer = nullptr;
    QTableWidget* cartTable = nullptr;
    QLabel* lblSubTotal = nullptr;
    QDoubleSpinBox* spinDiscount = nullptr;
    QLabel* lblDiscountAmt = nullptr;
    QLabel* lblTotal = nullptr;
    QButtonGroup* paymentGroup = nullptr;
    QComboBox* comboAccount = nullptr;
    QLineEdit* editReceived = nullptr;
    QLabel* lblChange = nullptr;
    // The captions of the payment method and the account, hidden with them when nothing is due.
    QLabel* m_payCaption = nullptr;
    QLabel* m_accountCaption = nullptr;
    QPushButton* btnPrintComplete = nullptr;
    QPushButton* btnSave = nullptr;

    QList<CartLine> m_cart;
    int m_lastLineKey = 0;
    // Finished quantity edits by line key, applied on the next turn of the event loop (or
    // by commitCartEdits when a completion comes first).
    QHash<int, double> m_pendingQty;
    // Category records (id, name) and, per category id, the number of active items of the
    // current branch (key 0: all of them); read by refreshData.
    QList<QVariantMap> m_categories;
    QHash<int, int> m_categoryCounts;
    // Whether m_categoryCounts holds the counts of the catalogue as it stands; while they are
    // counted the captions show no figure.
    bool m_countsKnown = false;
    // The stamp the counts under way were started for.
    QString m_countingStamp;
    std::unique_ptr<BackgroundRead> m_countRead;
    int m_currentCategoryId = 0;
    int m_paymentIndex = 0;
    QList<bool> m_methodEnabled;
    QString m_saleNumber;
    bool m_loaded = false;
    bool m_walkInConfirmed = false;
    bool m_payConfirmed = false;
    bool m_methodManual = false;
    bool m_accountManual = false;
    int m_gridCols = 0;
    QList<QVariantMap> m_shownItems;
    int m_gridLoaded = 0;
    int m_gridStretchRow = -1;
    int m_gridGeneration = 0;
    int m_hoveredSearchItemId = 0;

    // The current list of the grid: its category and search text, and whether
    // m_shownItems already holds all of it.
    int m_shownCategoryId = 0;
    QString m_shownText;
    bool m_shownComplete = true;
    // The customer the cart was last priced for (the picker's id; empty: walk-in).
    QString m_pricedCustomerId;
    // The customer the cards of the current grid build are priced for, and that
    // customer's own prices of the cards made so far.
    QString m_cardCustomerId;
    bool m_cardWholesale = false;
    QHash<int, double> m_cardPrices;
    QString m_cardCss;
    // What the category bar and its counts were read at (the catalogue's stamp and the
    // branch view); a refresh with the same stamp reads them not again.
    QString m_dataStamp;

    // ---- Checkout, card selection and completion helpers (poswidget_checkout*.cpp) ----------
    // The money of the sale on screen, read once per completion.
    struct SaleMoney
    {
        double sub = 0.0;
        double discount = 0.0;
        double total = 0.0;
        double received = 0.0; // typed amount; the total when the box holds no number
        double paid = 0.0;     // min(received, total)
        QString method;        // the selected payment method's name
        int accountId = 0;
    };
    SaleMoney saleMoney() const;
    static QVariantMap saleLineRecord(const CartLine& line);
    void customerFields(QString* customerId, QString* name, QString* phone) const;
    void printSaleInvoice(const QString& saleId);
    // Receipt or "Sale Complete", reset, then fresh figures for what the sale touched only.
    void finishSavedSale(const QString& saleId, double total, bool printAfter, int touchedAccountId,
                         const QString& savedText);
    void refreshAfterSale(const QList<int>& soldItemIds, int touchedAccountId);
    void highlightCard(int itemId, bool scrollTo);
    void moveCardHighlight(int key);
    QVariantMap cardItem(int itemId) const;
    void addVariantLines(const QVariantMap& item);
};
