#pragma once

#include "pages/shared/listpagekit.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The repair counter's job sheets: the list of jobs with its summary cards, search, status
// filter, paging and export; the detail page of one job with its status pipeline; the job
// invoice and job label prints; and the collection of a job's due.
//
// The stack holds the list (page 0) and the detail page (page 1). The job entry form joins
// it later; until then every way into it ends in showFormPage, which says so.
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

private:
    void setupUI();
    void applyStyles();
    void setupListPage();
    void setupDetailPage();
    // The rows and the bar only; the cards follow the branch's jobs, not the search.
    void reloadRows();
    // The number of jobs the list's search and status filter match.
    int countMatches(const QString& search, const QString& status);
    void updatePaginationBar(int totalRows);
    void updateDashboardSummary();
    void updatePipelineButtons(const QString& currentStatus);
    void changeStatus(const QString& status);
    void deleteJob(const QString& id);
    void showPayments(const QString& jobId);

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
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
};
