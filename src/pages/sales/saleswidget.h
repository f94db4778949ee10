#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace SalesDocKit {
struct ItemSearch;
}
class CustomerPicker;
class LazyHost;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QShowEvent;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The sales invoice page: the paged list of stored sales (stack index 0) and the invoice
// form for a new, edited or converted sale (stack index 1). The list, its export and the
// invoice preview/printing live in saleswidget*.cpp; the form lives in saleswidget_form*.cpp.
class SalesWidget : public QWidget
{
    Q_OBJECT

public:
    // One invoice line of the form. Quantities are in base units and prices per base unit;
    // lineTotal = qty * unitPrice * (1 - discountPct / 100), the bonus is free.
    struct Line
    {
        int itemId = 0;
        QString name;
        QString sku;
        int saleUnitId = 0;
        double conversionRate = 1.0;
        QString saleUnitShort;
        double qty = 1.0;
        double bonusQty = 0;
        double unitPrice = 0;
        double purchasePrice = 0;
        double discountPct = 0;
        double lineTotal = 0;
        QStringList serials;
        int warrantyId = 0;
        QString warrantyLabel;
        bool trackSerial = false;
        int variantId = 0;
        QString variantSize;
        QString variantColor;
        int modelId = 0;
        QString modelName;
    };

    explicit SalesWidget(QWidget* parent = nullptr);
    // The list row's actions menu as it opens now (parented to the list; the caller deletes
    // it), nullptr for a row without actions.
    QMenu* rowActionsMenu(int row) const;
    ~SalesWidget() override;

    // The invoice form, made when it is first needed: most visits look at the list alone,
    // so the list is all a first visit builds. Every path that reaches the form's widgets
    // (a new sale, an edit, a conversion, a test) asks for it here first.
    QWidget* builtForm();
    bool isFormBuilt() const;

public slots:
    void refreshData();
    bool isFormVisible() const;
    void startNewSale();
    void sellItem(int itemId);
    void startSaleFromDocument(const QString& sourceType, const QString& sourceId);
    void performDashboardSaleAction(const QString& saleId, const QString& action);
    void printSale(const QString& saleId);
    void setInvoiceTypeOverride(const QString& type);

signals:
    void requestSaleReturn(const QString& saleId);
    void formModeChanged(bool active);
    // Whenever the form names itself anew (new, edit, prepared from a document), opened or not.
    void formTitleChanged(const QString& title);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    // List face (saleswidget.cpp).
    void refreshList();
    void onSearchChanged(const QString& text);
    void onPagePrev();
    void onPageNext();
    void onPageSizeChanged(int index);
    void onHeaderClicked(int logicalIndex);
    void onExportSales();

    // Form face (saleswidget_form*.cpp).
    void onCustomerPicked(int index);
    void onSalesOrderPicked(int index);
    void onSearchItem();
    void onItemActivated(int row, int column);
    void onAddLine();
    void onRemoveLine();
    void onDiscountChanged();
    void onPaidChanged();
    void onNewSale();
    void onCancelSale();
    void onClearForm();
    void onSaveSale();

private:
    void fillRowMenu(QMenu* menu, int row);
    // The form's product search run again, when its results are on screen.
    void refreshOpenSearch();
    // Page frame and list face (saleswidget.cpp).
    void setupUI();
    void setFormVisible(bool visible);
    void setFormTitle(const QString& title);
    void setupListPage();
    void updatePaginationBar(int totalRows);

    // Form face (saleswidget_form*.cpp).
    void setupFormPage(QWidget* parent);
    // What a show refreshes on a made form: warehouses, bonus column, payment methods and
    // accounts.
    void refreshFormChoices();
    void reloadCustomers();
    void reloadAccounts();
    void reloadSalesOrdersForCustomer();
    void searchAndShowItems(const QString& query);
    void positionItemResults();
    SalesDocKit::ItemSearch itemSearchBox();
    void selectItem(const QVariantMap& item);
    QStringList originalSerialsFor(int itemId) const;
    double originalQtyFor(int itemId) const;
    bool pickSerialsForLine(int itemId, const QString& name, int excludeRow, const QStringList& preselected,
                            int requiredCount, QStringList* out);
    void addLineFromItem(const QVariantMap& item, const QStringList& serials, int requiredCount, double qty,
                         double price);
    void refreshLinesTable();
    // A line's total cell and the invoice totals after its price, discount or quantity.
    void updateLineTotal(int row);
    // The row handlers' checks: false (after the cell's message) when refused.
    bool applyLineQuantity(int row, double saleQty);
    void applyLineBonus(int row, double saleBonus);
    QDoubleSpinBox* lineEditor(int row, const QString& name) const;
    // Takes what is typed into the lines table and not yet taken (a bonus before its box
    // lost the focus, a quantity box left empty). False, after the cell's message, when a
    // typed value is refused: the save or change that asked stops.
    bool commitLineEdits();
    void recalculateTotals();
    void setPaymentMethod(const QString& method);
    void clearForm();
    void setEditingLocked(bool locked);
    void editSale(const QString& saleId);
    void viewPayments(const QString& saleId);
    void collectDue(const QString& saleId);

    // Stored-sale actions and the invoice preview (saleswidget.cpp, saleinvoicepreview.cpp).
    void viewSale(const QString& saleId);
    void deleteSale(const QString& saleId);
    void showInvoice(const QString& saleId, bool allowPrint);

    QString m_invoiceTypeOverride;

    // List face.
    QWidget* listPage = nullptr;
    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* btnNew = nullptr;
    int m_page = 0;
    int m_pageSize = 25;
    int m_totalSales = 0;
    QPushButton* btnPagePrev = nullptr;
    QPushButton* btnPageNext = nullptr;
    QLabel* pageInfoLabel = nullptr;
    QComboBox* comboPageSize = nullptr;
    QPushButton* btnExport = nullptr;
    QString m_sortColumn = QStringLiteral("id");
    bool m_sortAsc = false;

    QStackedWidget* stack = nullptr;

    // Form face: its place in the stack, and the form once made.
    LazyHost* m_formHost = nullptr;
    QWidget* formPage = nullptr;
    QScrollArea* formScroll = nullptr;
    QLabel* formTitle = nullptr;
    QLabel* lblInvoiceNo = nullptr;
    QLabel* lblInvoiceDate = nullptr;
    QLabel* lblCustomerDue = nullptr;
    QComboBox* comboCustomer = nullptr;
    CustomerPicker* m_customerPicker = nullptr;
    QPushButton* btnAddCustomer = nullptr;
    QLineEdit* editCustName = nullptr;
    QLineEdit* editCustPhone = nullptr;
    QDateEdit* dateSale = nullptr;
    QLabel* lblWarehouse = nullptr;
    QComboBox* comboWarehouse = nullptr;
    QComboBox* comboPay = nullptr;
    QComboBox* comboAccount = nullptr;
    QLineEdit* editNotes = nullptr;
    QComboBox* comboSalesOrder = nullptr;
    QFrame* prodCard = nullptr;
    QLineEdit* itemSearch = nullptr;
    QPushButton* btnAddProduct = nullptr;
    QTableWidget* itemResults = nullptr;
    QLabel* selectedItemLabel = nullptr;
    QDoubleSpinBox* spinQty = nullptr;
    QDoubleSpinBox* spinPrice = nullptr;
    QLabel* lblPurchase = nullptr;
    QLabel* lblWarranty = nullptr;
    QLabel* lblStock = nullptr;
    QPushButton* btnAddLine = nullptr;
    QVariantMap m_currentItem;
    QTableWidget* linesTable = nullptr;
    QPushButton* btnRemoveLine = nullptr;
    QLabel* lblItemsCount = nullptr;
    QLabel* lblLinesTotal = nullptr;
    QLabel* lblPurchaseTotal = nullptr;
    // The caption beside it: the cost row is shown only to roles that may view purchases.
    QLabel* lblPurchaseCaption = nullptr;
    QLabel* lblDiscountTotal = nullptr;
    QLabel* lblTotalAmount = nullptr;
    QLabel* lblDueAmount = nullptr;
    QLabel* lblSubtotal = nullptr;
    QLabel* lblTotal = nullptr;
    QDoubleSpinBox* spinDiscount = nullptr;
    QDoubleSpinBox* spinPaid = nullptr;
    QLabel* lblAdvanceHint = nullptr;
    double m_lastAutoPaidAmount = 0;
    double m_conversionAdvanceAmount = 0;
    bool m_paidAmountEdited = false;
    QPushButton* btnPayCash = nullptr;
    QPushButton* btnPayCard = nullptr;
    QPushButton* btnPayBkash = nullptr;
    QPushButton* btnPayNagad = nullptr;
    QPushButton* btnPayBank = nullptr;
    QString m_payMethod = QStringLiteral("Cash");
    QString m_editSaleId;
    QMap<int, double> m_editOriginalQty;
    QMap<int, QList<QString>> m_editOriginalSerials;
    double m_editOriginalPaid = 0;
    QString m_conversionSourceId;
    QString m_conversionSourceType;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnClear = nullptr;
    QList<SalesWidget::Line> m_lines;

    // List search: a short pause in typing before the list reloads.
    QTimer* m_searchTimer = nullptr;

    // ---- Invoice form additions (saleswidget_form*.cpp) --------------------------------------
    friend class TstSalesWidgetForm;
    friend class TestNewcomerWalk;
    friend class TstPharmacyDay;
};
