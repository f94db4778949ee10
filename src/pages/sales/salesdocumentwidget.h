#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace SalesDocKit {
struct ItemSearch;
}
class CustomerPicker;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QMenu;
class LazyHost;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class QTableWidget;
class QTimer;

// One page class for two pages of the main window: quotations (estimates) and sale orders.
// Each is a stack of the document list (index 0) and the document form (index 1).
class SalesDocumentWidget : public QWidget
{
    Q_OBJECT

public:
    enum Mode { Quotation = 0, SaleOrder = 1 };

    explicit SalesDocumentWidget(Mode mode, QWidget* parent = nullptr);
    ~SalesDocumentWidget() override;

    Mode mode() const { return m_mode; }
    // The list row's actions menu as it opens now (parented to the list; the caller deletes
    // it), nullptr for a row without actions.
    QMenu* rowActionsMenu(int row) const;

    // One line of the form. Quantities are in the product's base unit and the price is per
    // base unit; the table shows them in the sale unit (conversionRate sale units make one
    // base unit).
    struct Line
    {
        int itemId = 0;
        QString name;
        QString sku;
        int saleUnitId = 0;
        double conversionRate = 1;
        QString saleUnitShort;
        double qty = 0;
        double bonusQty = 0;
        double unitPrice = 0;
        double lineTotal = 0;
        bool trackSerial = false;
        QStringList serials;
    };

public slots:
    void refreshData();
    void startSaleOrderFromQuotation(const QString& quotationId);
    bool isFormVisible() const;

signals:
    void formModeChanged(bool formVisible);
    // Whenever the form names itself anew (new, edit, prepared from a quotation), opened or not.
    void formTitleChanged(const QString& title);
    void requestSaleInvoiceConversion(const QString& sourceType, const QString& sourceId);
    void requestSaleOrderConversion(const QString& quotationId);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onNew();
    void onCancel();
    void onSave();
    void onSearchChanged(const QString& text);
    void refreshList();
    void onCustomerPicked(int index);
    void onSearchItem();
    void onItemActivated(int row, int column);
    void onAddLine();
    void onDiscountChanged();

private:
    void setupUI();
    void setupListPage();
    void fillRowMenu(QMenu* menu, int row);
    // The form's widgets, made on the first opening of a document.
    void ensureForm();
    void setupFormPage();
    void reloadCustomers();
    void clearForm();
    void reloadAdvanceAccounts();
    void addCustomer();
    void addProduct();
    void setFormVisible(bool visible);
    void setFormTitle(const QString& title);
    void reviewLegacySaleOrders();
    Q_INVOKABLE void loadDocument(const QString& docId);
    void convertToSale(const QString& docId);
    void convertQuotationToOrder(const QString& docId);
    void printDocument(const QString& docId);
    void deleteDocument(const QString& docId);
    void onItemSearchTyped(const QString& text);
    void onItemSearchEnter();
    void pickAndAdd(int row);

    // Lines, pricing and totals.
    void applyCustomerPriceToCurrentLines();
    bool currentCustomerIsWholesale() const;
    void searchAndShowItems(const QString& query);
    void positionItemResults();
    SalesDocKit::ItemSearch itemSearchBox();
    void selectItem(const QVariantMap& item);
    QSet<QString> usedSerials() const;
    void refreshLinesTable();
    void editLinePrice(int row, double shownPrice);
    void editLineQty(int row, double shownQty);
    void recalculateTotals();

    // Saving and opening documents.
    Line lineFromStored(const QVariantMap& stored) const;
    void selectCustomerById(const QString& customerId);
    void fillAdvance(const QVariantMap& document);
    void setAdvanceLocked(bool locked);
    bool advanceLocked() const;
    QVariantMap buildHeader() const;
    QList<QVariantMap> buildLines() const;

    Mode m_mode = Quotation;

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    LazyHost* m_formHost = nullptr;
    QWidget* formPage = nullptr;
    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnReviewLegacy = nullptr;
    // Typing in the search box reloads the list once the user pauses.
    QTimer* searchTimer = nullptr;

    // The entry form.
    QString m_editId;
    QLabel* formTitle = nullptr;
    QComboBox* comboCustomer = nullptr;
    CustomerPicker* customerPicker = nullptr;
    QPushButton* btnAddCustomer = nullptr;
    QLineEdit* editCustName = nullptr;
    QLineEdit* editCustPhone = nullptr;
    QDateEdit* dateDoc = nullptr;
    QDateEdit* dateExtra = nullptr;
    QLineEdit* editNotes = nullptr;
    QLabel* lblDocNo = nullptr;
    QLineEdit* itemSearch = nullptr;
    QPushButton* btnAddProduct = nullptr;
    QTableWidget* itemResults = nullptr;
    QTimer* itemSearchTimer = nullptr;
    QDoubleSpinBox* spinBonus = nullptr;
    QTableWidget* linesTable = nullptr;
    QLabel* lblSubtotal = nullptr;
    QDoubleSpinBox* spinDiscount = nullptr;
    QLabel* lblTotal = nullptr;
    QDoubleSpinBox* spinAdvance = nullptr;
    QComboBox* comboAdvanceMethod = nullptr;
    QComboBox* comboAdvanceAccount = nullptr;
    QLineEdit* editAdvanceReference = nullptr;
    QLabel* lblAdvanceDue = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;

    QList<Line> m_lines;
    QVariantMap m_currentItem;
    // The chosen product's unit price for its next line, unrounded.
    double m_currentPrice = 0;
    // The stored status of the document open for editing; an edit keeps a cancelled one
    // cancelled.
    QString m_editStatus;
    // Set while a sale order is being prepared from a quotation.
    QString m_conversionSourceId;
    QString m_conversionSourceType;
    bool m_advanceTransferred = false;
};
