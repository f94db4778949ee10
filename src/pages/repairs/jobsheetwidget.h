#pragma once

#include "pages/shared/listpagekit.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

class LazyHost;
class CustomerPicker;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class BackgroundRead;
class QMenu;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class QTextEdit;
class QTimer;

// The repair counter's job sheets: the list of jobs with its summary cards, search, status
// filter, paging and export; the detail page of one job with its status pipeline; the job
// invoice and job label prints; and the collection of a job's due.
//
// The stack holds the list (page 0), the detail page (page 1) and the job entry form
// (page 2), which showFormPage opens for a new job or a stored one.
class JobSheetWidget : public QWidget
{
    Q_OBJECT

public:
    explicit JobSheetWidget(QWidget* parent = nullptr);
    ~JobSheetWidget() override;

    // Reloads the count, the summary cards and the current page of the list.
    void refreshList();
    // Puts a job id picked in the global search into the list's search box.
    void applyGlobalSearch(const QString& text);
    void runJobSheetGuide();

    static QStringList statusList();
    static QString statusColor(const QString& status);
    static QString statusBg(const QString& status);
    static QString statusFg(const QString& status);

    // The job the detail page shows (or last showed); its actions act on it.
    QString currentJobId() const { return currentDetailId; }
    // The detail page of a job; nothing changes when the job is not visible.
    void showDetailPage(const QString& jobId);
    void showListPage();
    // The page's own sub-pages, as a picture of the screen asks for them: 0 the list, 1 the
    // newest job's details, 2 the form of a new job.
    Q_INVOKABLE void showSubPage(int index);
    // The job entry form for a job (empty id: a new job).
    void showFormPage(const QString& jobId);
    void printJobInvoiceHtml(const QString& jobId);
    void printJobProductLabel(const QString& jobId);

private slots:
    void onSearchChanged(const QString& text);
    void onPagePrev();
    void onPageNext();
    void onPageSizeChanged(int index);
    void onExport();
    void onCollectDue();
    void onPrintJobInvoice();
    void onPrintProductLabel();
    void onRepairTypeChanged();
    void onCheckWarranty();
    void onSaveForm();
    void onCancelForm();

private:
    void setupUI();
    void fillRowMenu(QMenu* menu, int row);
    void applyStyles();
    void setupListPage();
    void setupDetailPage();
    // The rows and the bar only; the cards follow the branch's jobs, not the search.
    void reloadRows();
    // The number of jobs the list's search and status filter match.
    int countMatches(const QString& search, const QString& status);
    void updatePaginationBar(int totalRows);
    void updateDashboardSummary();
    // The per-status counts read by the refresh that is running, for its own row count;
    // cleared once used, so a later page or search change counts afresh.
    QHash<QString, int> m_refreshCounts;
    bool m_refreshCountsValid = false;
    // A search's count, kept for its paging until the list is refreshed: read off the
    // interface thread after the search's first page is shown (m_countRead).
    struct KeptCount
    {
        QString search;
        QString status;
        int total = -1;
    };
    KeptCount m_keptCount;
    void countSearchLater(const QString& search, const QString& status);
    void updatePipelineButtons(const QString& currentStatus);
    void changeStatus(const QString& status);
    void deleteJob(const QString& id);
    void showPayments(const QString& jobId);

    // The job entry form: its widgets and handlers, the quick customer and device dialogs.
    void setupFormPage();
    void clearForm();
    void fillFormFromJob(const QVariantMap& j);
    void loadCombos();
    void loadDevicesForCustomer(const QString& customerId, const QString& selectDeviceId);
    void applySoldProduct(const QVariantMap& row);
    void updateCostVisibility();
    void updateFormSummary();
    void updateCustomerInfo();
    void updateDeviceInfo();
    void openNewCustomerDialog();
    void openAddDeviceDialog();
    // The customer's entry in the customer box, read into it when the box's page of
    // customers does not hold it; -1 when there is no such customer.
    int customerEntry(const QString& customerId);

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    // The detail's and the form's places in the stack; the pages are made on first opening.
    LazyHost* m_detailHost = nullptr;
    LazyHost* m_formHost = nullptr;
    QWidget* detailPage = nullptr;

    QLabel* countLabel = nullptr;
    QWidget* dashboardWidget = nullptr;
    QWidget* summaryTotal = nullptr;
    QWidget* summaryInProgress = nullptr;
    QWidget* summaryReady = nullptr;
    QWidget* summaryDelivered = nullptr;
    QLineEdit* searchEdit = nullptr;
    QComboBox* filterStatus = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnAdd = nullptr;
    QTableWidget* table = nullptr;
    ListPageKit::Pager m_pager;
    QTimer* m_searchPause = nullptr;

    QPushButton* btnBack = nullptr;
    QPushButton* btnEditFromDetail = nullptr;
    QPushButton* btnCollectDue = nullptr;
    QPushButton* btnPrintInvoice = nullptr;
    QPushButton* btnPrintLabel = nullptr;
    QLabel* dJobId = nullptr;
    QLabel* dStatus = nullptr;
    QLabel* dCostHeader = nullptr;
    QLabel* dDueHeader = nullptr;
    QWidget* pipelineBar = nullptr;
    QList<QPushButton*> pipelineButtons;
    QLabel* dCustomer = nullptr;
    QLabel* dDevice = nullptr;
    QLabel* dTech = nullptr;
    QLabel* dProblem = nullptr;
    QLabel* dDiagnosis = nullptr;
    QLabel* dPriority = nullptr;
    QLabel* dCost = nullptr;
    QLabel* dDue = nullptr;
    QLabel* dDates = nullptr;
    QLabel* dNotes = nullptr;
    QLabel* dRepairType = nullptr;
    QLabel* dWarranty = nullptr;

    QString currentDetailId;

    QWidget* formPage = nullptr;
    QLabel* formTitle = nullptr;
    QLineEdit* fIdEdit = nullptr;
    QButtonGroup* repairTypeGroup = nullptr;
    QRadioButton* rbNonWarranty = nullptr;
    QRadioButton* rbWarrantyFree = nullptr;
    QRadioButton* rbPaidWarranty = nullptr;
    QGroupBox* warrantySearchBox = nullptr;
    QLineEdit* fSearchInvoiceSerial = nullptr;
    QPushButton* btnCheckWarranty = nullptr;
    QLabel* fWarrantyResult = nullptr;
    QComboBox* fCustomer = nullptr;
    QComboBox* fDevice = nullptr;
    QLineEdit* fProductName = nullptr;
    QTextEdit* fProblem = nullptr;
    QTextEdit* fDiagnosis = nullptr;
    QComboBox* fTech = nullptr;
    QComboBox* fPriority = nullptr;
    QComboBox* fStatus = nullptr;
    QDoubleSpinBox* fCost = nullptr;
    QLabel* fCostLabel = nullptr;
    QDoubleSpinBox* fPaid = nullptr;
    QComboBox* fPayMethod = nullptr;
    QComboBox* fAccount = nullptr;
    QDateEdit* fJobDate = nullptr;
    QDateEdit* fDelivery = nullptr;
    QTextEdit* fNotes = nullptr;
    QPushButton* btnSaveForm = nullptr;
    QPushButton* btnCancelForm = nullptr;
    QLabel* fCustInfo = nullptr;
    QLabel* fDeviceInfo = nullptr;
    QLabel* fSumTotal = nullptr;
    QLabel* fSumPaid = nullptr;
    QLabel* fSumDue = nullptr;
    QLabel* fSumWarn = nullptr;
    // The advance chips; like the advance, they are locked while a stored job is edited.
    QList<QPushButton*> advanceChips;
    CustomerPicker* customerPicker = nullptr;

    QString editingJobId;
    QVariantMap selectedSoldProduct;
    bool costForcedZero = false;
    // The stored job the form was filled from: an edit keeps its money and sale reference.
    QVariantMap editingJob;
    // Last of the members, so its read is stopped before the others go.
    std::unique_ptr<BackgroundRead> m_countRead;
};
