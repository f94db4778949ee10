#pragma once

#include <QWidget>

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
    void onSearchChanged(const QString& text);
    void refreshList();

private:
    void setupUI();
    void setupListPage();
    void setupFormPage();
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
};
