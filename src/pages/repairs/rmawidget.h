#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include "pages/shared/listpagekit.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class LazyHost;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

// The RMA page: faulty units customers brought back, followed on the customer's and the
// supplier's track. Three tabs (the case list, the dashboard and the entry form), the
// details dialog of one case and the deletion of a case. The cases themselves, their
// numbers, timeline and sync record are kept by the data layer (RmaCases).
class RmaWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RmaWidget(QWidget* parent = nullptr);
    ~RmaWidget() override;

    // The values each drop-down and status filter offers, in order.
    static QStringList customerStatusList();
    static QStringList supplierStatusList();
    static QStringList supplierDecisionList();
    static QStringList reasonCategoryList();
    // A pill for a table cell, coloured by the track's status groups; grey "—" when empty.
    static QWidget* customerStatusBadge(const QString& status);
    static QWidget* supplierStatusBadge(const QString& status);
    static QWidget* badge(const QString& text, const QString& bg, const QString& fg);

    QString nextRmaNo() const;
    QString nextSupplierRmaNo() const;
    void appendHistory(int rmaId, const QString& status, const QString& description);
    // Asks first; refused in All Branches mode, for a case of another branch and for one
    // whose save already exchanged the unit in stock.
    void deleteRma(int id);
    void showRmaDetails(int id);

public slots:
    void refresh();

    // The entry form: a new case, an existing one, or back to the list.
    void openEntryForNew();
    void openEntryForEdit(int id);
    void clearEntryForm();

private slots:
    void onMainTabChanged(int index);
    void onSaveEntry();
    void onCancelEntry();
    void onLookupSerial();
    void onSearchChanged(const QString& text);
    void onExport();

private:
    void setupUI();
    void applyStyles();
    QWidget* setupListTab();
    QWidget* setupDashboardTab();
    QWidget* setupEntryTab(QWidget* parent);
    // The entry form, made (and cleared) now when it was not yet made: true then.
    bool ensureEntryTab();
    // The form's supplier and return pages are made when first shown, or now when a case
    // is looked up, loaded or saved; until then the form has their cleared state.
    QWidget* setupSupplierPage(QWidget* parent);
    QWidget* setupReturnPage(QWidget* parent);
    void ensureFormPages();
    void clearSupplierPage();
    void clearReturnPage();
    bool formPagesBuilt() const;
    static void compactPart(QWidget* part);
    void refreshList();
    void loadListPage();
    void refreshDashboard();
    void loadEntry(int editId);

    QTabWidget* mainTabs = nullptr;

    // List tab.
    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QComboBox* filterCustomerStatus = nullptr;
    QComboBox* filterSupplierStatus = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnExport = nullptr;
    QTimer* m_searchPause = nullptr;
    ListPageKit::Pager m_pager;
    bool m_countValid = false;

    // Dashboard tab.
    QLabel* dashTotal = nullptr;
    QLabel* dashPending = nullptr;
    QLabel* dashSent = nullptr;
    QLabel* dashInspect = nullptr;
    QLabel* dashOverdue = nullptr;
    QLabel* dashCompleted = nullptr;
    QWidget* dashSupplierBox = nullptr;
    QTableWidget* dashRecentTable = nullptr;

    // Entry form and what the look-up or the loaded case found.
    LazyHost* m_entryHost = nullptr;
    LazyHost* m_supplierHost = nullptr;
    LazyHost* m_returnHost = nullptr;
    int m_editId = 0;
    bool m_loadFailed = false;
    int m_itemId = 0;
    QString m_saleId;
    QString m_supplierId;
    QString m_purchaseId;
    QLabel* entryTitleLabel = nullptr;
    QLabel* infoLabel = nullptr;
    QPushButton* btnLookup = nullptr;
    QLineEdit* editOldSerial = nullptr;
    QLineEdit* editRmaNo = nullptr;
    QDateEdit* editRmaDate = nullptr;
    QLineEdit* editCustomer = nullptr;
    QLineEdit* editCustomerPhone = nullptr;
    QLineEdit* editSaleId = nullptr;
    QLineEdit* editSaleDate = nullptr;
    QLineEdit* editWarrantyUntil = nullptr;
    QLineEdit* editItem = nullptr;
    QLineEdit* editBrand = nullptr;
    QLineEdit* editModel = nullptr;
    QLineEdit* editSku = nullptr;
    QLineEdit* editPurchasePrice = nullptr;
    QLineEdit* editSellingPrice = nullptr;
    QLineEdit* editNewSerial = nullptr;
    QComboBox* comboReasonCat = nullptr;
    QPlainTextEdit* editReason = nullptr;
    QComboBox* comboCustomerStatus = nullptr;
    QLineEdit* editSupplierName = nullptr;
    QLineEdit* editSupplierPhone = nullptr;
    QLineEdit* editPurchaseId = nullptr;
    QLineEdit* editPurchaseInvoice = nullptr;
    QLineEdit* editPurchaseDate = nullptr;
    QLineEdit* editSupWarrantyUntil = nullptr;
    QLineEdit* editSupplierRmaNo = nullptr;
    QDateEdit* editSentDate = nullptr;
    QCheckBox* chkSent = nullptr;
    QLineEdit* editSentBy = nullptr;
    QLineEdit* editCourier = nullptr;
    QLineEdit* editTracking = nullptr;
    QDateEdit* editExpectedReturn = nullptr;
    QComboBox* comboSupplierStatus = nullptr;
    QComboBox* comboDecision = nullptr;
    QPlainTextEdit* editSupRemarks = nullptr;
    QDateEdit* editReceivedDate = nullptr;
    QCheckBox* chkReceived = nullptr;
    QLineEdit* editReceivedBy = nullptr;
    QLineEdit* editReceivedCond = nullptr;
    QLineEdit* editReplacementSerial = nullptr;
    QLineEdit* editSupInvoiceNo = nullptr;
    QLineEdit* editCreditNote = nullptr;
    QDateEdit* editCustRepDate = nullptr;
    QCheckBox* chkCustRep = nullptr;
    QLineEdit* editDeliveredBy = nullptr;
    QLineEdit* editCustReceivedBy = nullptr;
};
