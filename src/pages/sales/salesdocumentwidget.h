#pragma once

#include <QWidget>

class CustomerPicker;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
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

public slots:
    void refreshData();
    void startSaleOrderFromQuotation(const QString& quotationId);
    bool isFormVisible() const;

signals:
    void formModeChanged(bool formVisible);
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

private:
    void setupUI();
    void setupListPage();
    void setupFormPage();
    void reloadCustomers();
    void clearForm();
    void reloadAdvanceAccounts();
    void addCustomer();
    void addProduct();
    void setFormVisible(bool visible);
    void reviewLegacySaleOrders();
    void loadDocument(const QString& docId);
    void convertToSale(const QString& docId);
    void convertQuotationToOrder(const QString& docId);
    void printDocument(const QString& docId);
    void deleteDocument(const QString& docId);
    void formNotAvailable();

    Mode m_mode = Quotation;

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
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
};
