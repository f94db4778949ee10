#pragma once

#include "data/reports/reportreads.h"
#include "pages/reports/reportcells.h"

#include <QDate>
#include <QList>
#include <QMargins>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <initializer_list>
#include <memory>

class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QPrinter;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class LazyHost;
class QTableWidget;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;
class QBoxLayout;
class QVBoxLayout;
class ReportJob;
class CustomerPicker;
namespace StatementReads {
struct Scope;
}
namespace Pharmacy {
enum class ReportId : int;
struct ReportFilter;
struct ReportResult;
}

// The Reports page: a tree of every report the program offers, grouped by subject and
// shown by business mode, a period and employee filter, and one page per report in a
// stack. Table reports keep their rows per report key and show twenty at a time with a
// totals row; a report over a period of a busy shop is paged in the database instead, with
// its count and totals read off the interface thread.
class ReportsWidget : public QWidget
{
    Q_OBJECT

public:
    // The rows of one table report. An in-memory report keeps every row as display text;
    // a paged one keeps only its statement, the page on show and what its summary read.
    struct ReportTableState
    {
        QList<QStringList> rows;
        QStringList totals;
        int page = 0;
        QList<ReportCells::Column> columns; // per column; empty: every column may be summed
        // A long in-memory report keeps its values instead of `rows`, written out per page.
        std::shared_ptr<const ReportCells::ValueRows> values;

        std::shared_ptr<const ReportReads::PagedStatement> statement;
        int total = 0;          // paged: rows the summary counted (-1 while it runs)
        bool summaryFailed = false;
        bool fitColumns = true; // the next render fits the column widths to its rows (or, with none, to the headers)
    };

    // What a whole read on the job's thread hands back: the display rows and, when it
    // worked them out there, the totals row (empty: totalled from the rows' texts).
    struct StoredRows
    {
        QList<QStringList> rows;
        QStringList totals;
        bool failed = false;
        std::shared_ptr<const ReportCells::ValueRows> values; // instead of `rows`, totals given
    };

    // An export's rows, produced on the export job's thread: each line's cells go to `add`
    // in order, which says false once the export is to stop (the producer then returns
    // true at once). `totals` gets the closing line, if the file has one. False, with
    // `error` set, when the rows could not be read.
    using ExportLine = std::function<bool(const QStringList& cells)>;
    using ExportRowsFn = std::function<bool(const QSqlDatabase& db, const ExportLine& add, QStringList* totals,
                                            QString* error)>;

    static constexpr int kPageSize = 20;
    static constexpr int kBalanceSheetPageSize = 100;

    explicit ReportsWidget(QWidget* parent = nullptr);
    ~ReportsWidget() override;

    QString currentKey() const { return currentReportKey; }
    // The table of a table report, its page built first when it was not yet.
    QTableWidget* reportTable(const QString& key);
    // True while a paged report's count and totals or an export are still being read.
    bool isBusy() const;

    // The rows of a table report as display texts; `columns` says which columns add up and
    // with how many decimals (empty: every numeric column adds up). Shows the first page.
    void setReportRows(const QString& key, const QList<QStringList>& rows,
                       const QList<ReportCells::Column>& columns = {});
    // A table report paged in the database: the first page is read now, the count and the
    // totals in the background. A block hands over a statement whose period compares the
    // stored date text (`col >= from AND col < ReportReads::dayAfter(to)`), never date(col),
    // so its date index serves it and no report reads the whole shop to show one page.
    void setPagedReport(const QString& key, const ReportReads::PagedStatement& statement,
                        const QList<ReportCells::Column>& columns);

    // Shows the n-th report of the tree in its order (0: the business summary), for the
    // window's screenshots.
    Q_INVOKABLE void showSubPage(int n);

public slots:
    void refreshData();
    void onTreeItemClicked(QTreeWidgetItem* item, int column);
    void refreshCurrent();
    void onQuickDate(int index);
    void exportCurrent();
    void printCurrent();
    void saveCurrentPdf();

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    // A paged report's summary or an export finished (tests and benchmarks wait for it).
    void backgroundWorkDone();

private:
    friend class ReportsTestAccess;
    friend class TestReportsFrame;
    friend class TestReportTables;
    friend class TestBusinessSummary;
    friend class TestStatements;
    friend class TestPartyReports;
    friend class TestReportOutput;
    friend class TestStockReports;
    friend class TestRepairReports;
    friend class TestModuleReports;
    friend class TestReconciliation;
    friend class TestSummaryLists;
    friend class TestBalanceSheetDated;
    friend class TestSheetDays;
    friend class TestStockInTransit;

    void setupUI();
    void buildNavigation();
    // Every report's place in the stack; a report's page is built when it is first shown
    // (showReportPage) or its widgets are needed (ensureReportPage).
    void buildPages();
    QWidget* ensureReportPage(const QString& key);
    void showReportPage(const QString& key);
    // The report page on show (its content, not its place), nullptr before any.
    QWidget* currentReportPage() const;
    void fillEmployees();
    void updateSubtitle();
    void refreshTableReport(const QString& key);
    bool runTableBlock(const QString& key);
    // The blocks of the sales reports; false for a key they do not own.
    bool runSalesBlock(const QString& key);
    void showReportFailed(const QString& key);
    // The document of one production of the manufacturing report.
    void showMfgDetail(const QString& productionNo);
    // The production document as HTML: the production `onlyProductionNo`, or every one of
    // the period when it is empty, in the branch view; `forPrint` for paper and PDF.
    QString buildMfgReportHtml(bool forPrint, const QString& onlyProductionNo) const;
    // A grand total in words: whole taka in crore, lakh and thousand ("… Only (TK.)").
    static QString mfgAmountWords(double amount);
    // The manufacturing and restaurant reports; false for other keys.
    bool runManufacturingBlock(const QString& key);
    bool runRestaurantBlock(const QString& key);

    // The card and the table are made in `parent` when given one: a part made in its place is
    // styled once, a part made apart again as it moves in.
    QFrame* makeStatCard(const QString& title, QLabel** valueLabel, const QString& accent, QWidget* parent = nullptr);
    // A frameless page that scrolls as a whole; the column of its body comes back in
    // *column (the body is column->parentWidget()).
    // A report page's scrolling column, made in the place the page is being built in.
    QScrollArea* makeScrollPage(QVBoxLayout** column, int spacing, const QMargins& margins) const;
    QTableWidget* makeStyledTable(const QStringList& headers, QWidget* parent = nullptr);
    void styleTable(QTableWidget* t);
    QWidget* createTablePage(const QString& title, const QStringList& headers, const QString& reportKey);
    QWidget* wrapTableWithPagination(QTableWidget* table, const QString& key);
    QWidget* createExpenseSummaryPage();
    QWidget* createBalanceSheetPage();
    QWidget* createCashReportPage();

    void renderTablePage(const QString& key);
    void goPrevPage(const QString& key);
    void goNextPage(const QString& key);
    QStringList computeTotals(const QList<QStringList>& rows, int colCount,
                              const QList<ReportCells::Column>& columns = {}) const;
    void appendTotalsRow(QTableWidget* t);
    void startSummary(const QString& key);
    // The CSV file of one table report: the rows it holds, or every row of a paged one.
    void exportReportCsv(const QString& key);
    void exportPaged(const QString& key, const QString& title);
    // Runs an export to `path` on the export job (Cancel shown, progress on the pager line)
    // and says what became of it; `expected` rows, or -1 when not counted yet.
    void startExport(const QString& key, const QString& path, const QStringList& headers, qint64 expected,
                     const ExportRowsFn& rows);
    static QStringList headerTexts(const QTableWidget* table);
    // The print document of a table report: every title, header and cell escaped.
    QString buildReportHtml(const QString& title, const QStringList& headers, const QList<QStringList>& rows,
                            const QStringList& totals) const;
    // Draws the report on show onto a printer set up already; false after telling why.
    bool printCurrentReport(QPrinter& printer);
    // Whether the printer took the job; a warning with the reason when it did not.
    bool reportPrinted(const QPrinter& printer);
    // The rows a table report prints (at most kPrintRowCap, asked first) and its totals;
    // false when the user declined or the rows could not be read.
    bool reportRowsToPrint(const QString& key, QList<QStringList>* rows, QStringList* totals);
    static constexpr int kPrintRowCap = 5000;

    QString money(double v) const;
    void setMoney(QLabel* lbl, double v);
    void showBalancesNotShown();
    void setInt(QLabel* lbl, int v);
    QString dateFromStr() const;
    QString dateToStr() const;
    // The employee filter: the chosen name, empty for every employee.
    QString employeeFilter() const;
    // Whether the user may see costs and profits (the profit figures of every report).
    static bool mayViewProfit();

public:
    // The day the quick periods count from: today, unless a test has set another.
    static QDate today();
    static void setTodayForTests(const QDate& day);
    // What runs a pharmacy report: the pharmacy's runner unless a test has set another
    // (called on the reports job's thread).
    using PharmacyRunner = std::function<Pharmacy::ReportResult(Pharmacy::ReportId, const Pharmacy::ReportFilter&)>;
    static void setPharmacyRunnerForTests(const PharmacyRunner& runner);
    // The values a long list keeps instead of its texts (null for any other report).
    std::shared_ptr<const ReportCells::ValueRows> storedValues(const QString& key) const
    {
        return reportStates.value(key).values;
    }

private:
    QWidget* createBusinessSummaryPage();
    void refreshBusinessSummary();
    // Says which of the business summary's figures wait for a background run of the file.
    void showSummaryWaits();
    void applyRepairVisibility(bool showRepair);
    // The expense, profit analysis and payment method reports; false for other keys.
    bool runMoneyBlock(const QString& key);
    // The period statements.
    QWidget* createProfitLossPage();
    QWidget* createSalesSummaryPage();
    QWidget* createPurchaseSummaryPage();
    QWidget* createPaymentSummaryPage();
    // A page of stat cards, `columns` to a row, their value labels kept as prefix + key.
    QWidget* createCardGridPage(const QString& prefix, const QList<std::pair<QString, QString>>& cards,
                                const QStringList& accents, int columns);
    void writeSummaryCard(const QString& key, double v, bool count = false);
    void refreshProfitLoss();
    void refreshSalesSummary();
    void refreshPurchaseSummary();
    void refreshExpenseSummary();
    void refreshPaymentSummary();
    void refreshCashReport();
    // The balance sheet as on the To date, and its cards drawn from the stored rows.
    void refreshBalanceSheet();
    void renderBalanceSheetCards();
    // A statement read on the figures job's thread: `read` runs there and returns the
    // writing of its figures, done here when they arrive unless a newer refresh started.
    void startStatement(const std::function<std::function<void()>(const QSqlDatabase&)>& read);
    // A period statement of the chosen period and branch: `read` runs on the job's thread,
    // `apply` writes what it read here.
    template<class Figures>
    void startPeriodStatement(Figures (*read)(const QSqlDatabase&, const QString&, const QString&,
                                              const StatementReads::Scope&),
                              std::function<void(const Figures&)> apply);
    // A table of the chosen period and branch read whole on the reports job's thread.
    using PeriodRowsFn = std::function<QList<QStringList>(const QSqlDatabase&, const QString&, const QString&,
                                                          const StatementReads::Scope&, const ReportCells::Formatter&)>;
    void startPeriodRows(const QString& key, const PeriodRowsFn& read, const QList<ReportCells::Column>& columns);
    // Money and count cards of one summary page, their keys without the page's prefix.
    void writeSummaryCards(const QString& prefix, std::initializer_list<std::pair<const char*, double>> money,
                           std::initializer_list<std::pair<const char*, int>> counts = {});
    // The blocks of the employee reports; false for a key they do not own.
    bool runEmployeeBlock(const QString& key);
    // The purchase, customer and supplier reports; false for other keys.
    bool runPartyBlock(const QString& key);
    // The pharmacy reports ("ph_" keys, through the pharmacy's runner); false for others.
    bool runPharmacyBlock(const QString& key);
    // The runner's own title of a "ph_" report; the key itself for one it does not know.
    static QString pharmacyReportTitle(const QString& key);
    // The payment account report and the trial balance; false for other keys.
    bool runAccountBlock(const QString& key);
    // The party boxes of the two ledger pages.
    // The party box above a ledger report's table, added as its page is built.
    void buildLedgerChooser(const QString& key, QWidget* page);
    void fillLedgerSuppliers();
    // True for a report that shows stock figures (read again after a rebuild of the stock).
    static bool showsStock(const QString& key);
    // The stock, expiry, variant and adjustment reports; false for other keys.
    bool runStockBlock(const QString& key);
    // The warehouse reports ("wh_" keys).
    bool runWarehouseBlock(const QString& key);
    // Items with their stock per warehouse in scope: the warehouses (main first, then by
    // name), the ids of those the user may read, the condition on items "i" in scope and
    // the SQL of an item's branch stock over the branches in scope.
    struct ItemWarehouseScope
    {
        QList<QVariantMap> warehouses;
        QStringList readable;
        QString items;
        QString totalStock;
    };
    static ItemWarehouseScope itemWarehouseScope();
    // "current_stock" in warehouse mode: one column per warehouse.
    void runCurrentStockByWarehouse(const QString& key);
    // The job sheet, parts and technician reports.
    bool runRepairBlock(const QString& key);
    // Stock movements "alias" that belong to their own branch: no warehouse or one of that
    // branch, and no purchase or sale of another branch named in the note.
    static QString stockMovementOwnershipSql(const QString& alias);
    // The unit joins of items "i" and the values a stock quantity column (ReportCells::stockQty)
    // reads after a row's report columns.
    static QString stockUnitJoins();
    static QStringList stockUnitCells();
    // The variant stock of the branch view, one row per variant ("variant_id", "quantity");
    // a table without rows when the user may see no branch. Its binds go to `binds`.
    static QString variantBranchStockSubquery(QVariantList* binds);
    // The RMA report: six cards and the supplier-wise and product-wise tables.
    QWidget* createRmaReportPage();
    void refreshRmaReport();
    QLabel* valRmaTotal = nullptr;
    QLabel* valRmaPending = nullptr;
    QLabel* valRmaApproved = nullptr;
    QLabel* valRmaRejected = nullptr;
    QLabel* valRmaReplaced = nullptr;
    QLabel* valRmaOverdue = nullptr;
    QTableWidget* supplierRmaTable = nullptr;
    QTableWidget* productRmaTable = nullptr;
    // A report read whole (one row per group) on the reports job's thread: `read` runs
    // there on the job's connection and returns the display rows, stored under `key` when
    // they arrive unless a newer refresh has started meanwhile.
    using GroupedRowsFn = std::function<QList<QStringList>(QList<QVariantList>, const ReportCells::Formatter&)>;
    // The same for a list that can run to tens of thousands of rows: the job reads the
    // values of every row and adds up the totals; only the rows shown are written as texts.
    void startValueReport(const QString& key, const std::function<QList<QVariantList>(const QSqlDatabase&)>& read,
                          const QList<ReportCells::Column>& columns);
    // The same for a reader that keeps its rows in its own form: `read` fills the rows'
    // values (or their maker) and the job adds up the totals from them.
    void startMadeReport(const QString& key, const std::function<void(const QSqlDatabase&, ReportCells::ValueRows*)>& read,
                         const QList<ReportCells::Column>& columns);
    void startGroupedReport(const QString& key, const std::function<QList<QStringList>(const QSqlDatabase&)>& read,
                            const QList<ReportCells::Column>& columns);
    // A report whose order no index can serve (a value or a shortfall worked out from two
    // tables): every row is read in that order, formatted, counted and totalled on the
    // reports job's thread, so sorting the catalogue costs the window nothing; the page then
    // shows twenty of the stored rows at a time. The statement's `summed` cells give the
    // totals, as a paged report's would.
    void startOrderedReport(const QString& key, const ReportReads::PagedStatement& statement,
                            const QList<ReportCells::Column>& columns);
    using StoredRowsFn = std::function<StoredRows(const QSqlDatabase& db, const std::function<bool()>& stopped)>;
    void startStoredRows(const QString& key, const StoredRowsFn& read, const QList<ReportCells::Column>& columns);
    void storeReportRows(const QString& key, const StoredRows& stored, const QList<ReportCells::Column>& columns);

    // The business summary.
    QLabel* bsTotalSales = nullptr;
    QLabel* bsRepairIncome = nullptr;
    QLabel* bsTotalPurchase = nullptr;
    QLabel* bsTotalExpense = nullptr;
    QLabel* bsTotalCollection = nullptr;
    QLabel* bsCustomerDue = nullptr;
    QLabel* bsSupplierDue = nullptr;
    QLabel* bsGrossProfit = nullptr;
    QLabel* bsNetProfit = nullptr;
    QLabel* bsStockValue = nullptr;
    QLabel* bsExpiredStock = nullptr;
    QLabel* bsRawMaterials = nullptr;
    QLabel* bsCashBalance = nullptr;
    QLabel* bsBankBalance = nullptr;
    QLabel* bsSalesRev = nullptr;
    QLabel* bsRepairRev = nullptr;
    QLabel* bsOtherInc = nullptr;
    QLabel* bsTotalRev = nullptr;
    QLabel* bsCogs = nullptr;
    QLabel* bsPartsCost = nullptr;
    QLabel* bsRepairDirect = nullptr;
    QLabel* bsOpEx = nullptr;
    QLabel* bsTotalCost = nullptr;
    QLabel* bsGpCalc = nullptr;
    QLabel* bsNpCalc = nullptr;
    QWidget* bsRepairRevenueRow = nullptr;
    QWidget* bsRepairPartsRow = nullptr;
    QWidget* bsRepairDirectRow = nullptr;
    QTableWidget* bsTrendTable = nullptr;
    QTableWidget* bsTopItems = nullptr;
    QTableWidget* bsTopCustomers = nullptr;
    QTableWidget* bsLowStockTable = nullptr;
    QLabel* bsWaitNotice = nullptr;
    ReportJob* figuresJob = nullptr;
    // The business summary's lists, read beside its figures so those show first: the top
    // items on one job, the top customers and low stock on another.
    ReportJob* listsJob = nullptr;
    ReportJob* topItemsJob = nullptr;
    quint64 figuresGeneration = 0;

    // The frame.
    QDateEdit* dateFrom = nullptr;
    QDateEdit* dateTo = nullptr;
    QComboBox* quickDateCombo = nullptr;
    QComboBox* comboEmployee = nullptr;
    QTreeWidget* navTree = nullptr;
    QStackedWidget* stack = nullptr;
    QLabel* pageTitleLabel = nullptr;
    QLabel* pageSubtitleLabel = nullptr;
    QString currentReportKey;
    // While a report's page is being built: the place it goes in, which the page is made in,
    // so that it is styled once there rather than once outside and again when put in place.
    QWidget* m_pagePlace = nullptr;

    QMap<QString, int> pageIndex;
    QMap<QString, LazyHost*> reportHosts;
    bool m_showRepair = true; // the repair figures' visibility, for pages built later
    QMap<QString, QTableWidget*> tables;
    QMap<QString, QLabel*> summaryLabels;
    QMap<QString, QLabel*> plLabels;
    QMap<QString, QLabel*> pageLabels;
    QMap<QString, QPushButton*> prevBtns;
    QMap<QString, QPushButton*> nextBtns;
    QMap<QString, ReportTableState> reportStates;
    // The line each page shows when its report has not been built yet.
    QMap<QString, QLabel*> failedLabels;

    QVBoxLayout* balanceSheetLayout = nullptr;
    QString balanceSheetAsOf; // the day the sheet shown stands on ("yyyy-MM-dd")
    QStringList balanceSheetTodayOnly; // its lines read as they stand today
    QComboBox* ledgerCustomerBox = nullptr;
    QComboBox* ledgerSupplierBox = nullptr;
    CustomerPicker* ledgerCustomerPicker = nullptr;
    QTextBrowser* mfgReportView = nullptr;

    // Count and totals of the paged report on show, and a running export.
    ReportJob* summaryJob = nullptr;
    ReportJob* exportJob = nullptr;
    QPushButton* cancelButton = nullptr; // shown while an export runs
    QBoxLayout* toolbarLayout = nullptr;
    static constexpr int kOneLineToolbarWidth = 1240;
    quint64 summaryGeneration = 0;
};
