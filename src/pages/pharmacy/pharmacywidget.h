#pragma once

#include "pages/pharmacy/pharmacybackgroundread.h"
#include "pages/shared/listpagekit.h"
#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyinvoice.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacyservice.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class CustomerPicker;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

// The pharmacy workspace: one page of nine tabs. Each tab is built by its own builder in
// a source file of its own (pharmacywidget_<tab>.cpp); the shell here builds them in their
// fixed order, reloads the tab in view when it is shown or when pharmacy stock changes,
// and reports every failure in one "Pharmacy" warning box. Changes go through the pharmacy
// service, which checks the right, the branch and the stock again.
class PharmacyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyWidget(QWidget* parent = nullptr);
    ~PharmacyWidget() override;

    // The tab in view, up to date; tabs holding the user's input (the cart, a purchase
    // being entered, edited settings) keep it.
    void refresh();
    // "dashboard", "pos", "medicines", "masters", "batches", "purchase", "returns",
    // "reports" or "settings", in any letter case; another name changes nothing.
    void showTab(const QString& name);

    // Called first in every background read of the Reports and Dashboard tabs, on the
    // read's own thread; empty: none. Lets a test hold a read where it runs.
    using BackgroundProbe = PharmacyBackgroundRead::Probe;
    static void setBackgroundProbe(BackgroundProbe probe);

signals:
    // A background read of the Reports or Dashboard tab ended: shown, or dropped when a
    // newer one had been asked for meanwhile.
    void backgroundWorkDone();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // Reads `read` off the interface thread and hands its result to `apply` here; a newer
    // call on the same slot drops the older one's result.
    void runInBackground(PharmacyBackgroundRead& slot, PharmacyBackgroundRead::Read read,
                         PharmacyBackgroundRead::Apply apply);
    // Cancels every read still running and waits for it.
    void stopBackgroundReads();
    void showReportResult(const Pharmacy::ReportResult& result);
    void showDashboard(const Pharmacy::Dashboard& d);

    void error(const QString& msg);
    // The tab's content, made now when it was not yet.
    QWidget* tabPage(int index);

    // ---- Tab builders and reloaders, one source file per tab ----
    QWidget* buildDashboard();
    QWidget* buildPos();
    QWidget* buildMedicines();
    QWidget* buildMasters();
    QWidget* buildBatches();
    QWidget* buildPurchase();
    QWidget* buildReturns();
    QWidget* buildReports();
    QWidget* buildSettings();
    void refreshDashboard();
    void refreshMedicines();
    // `recount`: the search or the stock changed; moving between pages keeps the count,
    // which adds up the branch and arrives from the background.
    void refreshBatches(bool recount = true);
    void showBatchCount();
    void runCurrentReport();
    // The Reports tab on report `id`, from its first page; the stock reports over every
    // expiry and sale day up to today.
    void openReport(Pharmacy::ReportId id);
    // The filter of the Reports tab's controls (period, search, page size, page).
    Pharmacy::ReportFilter reportFilter() const;
    // The whole selected report into a file, PDF or CSV.
    void exportReport(bool pdf);
    void printReport();
    // The Reports tab's filter for the whole report, on one page, the branch choice taken here.
    Pharmacy::ReportFilter wholeReportFilter() const;
    // Reads the whole selected report off the interface thread (and writes it to `csvPath`
    // there when one is given), telling `doing` with a Cancel meanwhile; `use` gets a report
    // read whole; a failure is told instead.
    void readWholeReport(const QString& doing, const QString& csvPath,
                         std::function<void(const Pharmacy::ReportResult&)> use);

    // ---- Pharmacy POS ----
    void posSearch();
    void posAdd(int itemId);
    // Adds the line to the cart, or to the automatic line of the same medicine already there.
    void posMerge(const Pharmacy::SaleLineIn& line);
    void posRecalc();
    QStringList posResultHeads() const;
    // The result columns measured again and fitted to the table's width.
    void posFitResults();
    QStringList posCartHeads() const;
    void posPay();
    // The open payment accounts of the current branch, keeping the chosen one.
    void posReloadAccounts();
    // A print preview of the HTML laid out for the paper, printed from there.
    void printHtml(const QString& html, Pharmacy::PaperSize paper);

    QTabWidget* m_tabs = nullptr;

    // Dashboard
    QGridLayout* m_cards = nullptr;
    QTableWidget* m_fast = nullptr;
    QTableWidget* m_slow = nullptr;
    QLabel* m_dashboardStatus = nullptr;
    PharmacyBackgroundRead m_dashboardRead{this};
    // Medicines
    QLineEdit* m_medSearch = nullptr;
    QTableWidget* m_medTable = nullptr;
    QTimer* m_medPause = nullptr;
    void toggleMedicineActive();
    void detectCatalogUnits();
    void importFromCatalog();
    // The medicine editor (0: a new medicine); open until saved or cancelled.
    void editMedicine(int itemId);
    // Batches & Stock
    QLineEdit* m_batchSearch = nullptr;
    QTableWidget* m_batchTable = nullptr;
    QTimer* m_batchPause = nullptr;
    QLabel* m_batchCount = nullptr;
    ListPageKit::Pager m_batchPager;
    PharmacyBackgroundRead m_batchCountRead{this};
    int m_batchTotal = 0;
    int m_batchShown = 0;         // rows on the page in view
    bool m_batchCounting = false; // m_batchTotal is being read again
    int selectedBatchId() const;
    int selectedBatchWarehouse() const;
    void runBatchTabAction(int action);
    void batchTabOpeningStock();
    // Purchase
    QComboBox* m_supplier = nullptr;
    QLineEdit* m_invoiceNo = nullptr;
    QTableWidget* m_purchTable = nullptr;
    QDoubleSpinBox* m_purchDiscount = nullptr;
    QDoubleSpinBox* m_purchPaid = nullptr;
    QLabel* m_purchTotal = nullptr;
    QList<Pharmacy::PurchaseLineIn> m_purchLines;
    QComboBox* m_purchAccount = nullptr;
    void purchaseAddLine();
    void purchaseRemoveLine();
    void purchaseRedraw();
    void purchaseSave();
    // The suppliers and open payment accounts, read again when the tab is shown.
    void purchaseReloadLists();
    // Pharmacy POS
    QLineEdit* m_posSearch = nullptr;
    QTableWidget* m_posResults = nullptr;
    QTableWidget* m_cart = nullptr;
    QComboBox* m_customer = nullptr;
    CustomerPicker* m_customerPicker = nullptr;
    QComboBox* m_payMethod = nullptr;
    QComboBox* m_posAccount = nullptr;
    QComboBox* m_paper = nullptr;
    QDoubleSpinBox* m_posDiscount = nullptr;
    QDoubleSpinBox* m_posPaid = nullptr;
    QLabel* m_posTotal = nullptr;
    QLabel* m_posDue = nullptr;
    QList<Pharmacy::SaleLineIn> m_cartLines;
    QSet<QString> m_confirmed; // rule codes the pharmacist confirmed for this cart
    // Returns
    QLineEdit* m_retInvoice = nullptr;
    QLineEdit* m_retReason = nullptr;
    QTableWidget* m_retTable = nullptr;
    QLineEdit* m_prInvoice = nullptr;
    QLineEdit* m_prReason = nullptr;
    QComboBox* m_prSupplier = nullptr;
    QComboBox* m_prBucket = nullptr;
    QComboBox* m_prBatch = nullptr;
    QDoubleSpinBox* m_prQty = nullptr;
    QComboBox* m_retAccount = nullptr;
    QLabel* m_retRefund = nullptr;
    QLineEdit* m_prBatchSearch = nullptr;
    QTimer* m_prBatchPause = nullptr;
    void loadSaleForReturn();
    // The refund of the quantities entered, from the stored lines, and what of it the
    // sale's due takes.
    void returnRecount();
    void saveSaleReturn();
    void savePurchaseReturn();
    // The branch's stocked batches matching the picker's text, one search at a time.
    void searchReturnBatches();
    void returnsReloadLists();
    // Reports
    QComboBox* m_reportBox = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QLineEdit* m_reportSearch = nullptr;
    QComboBox* m_pageSize = nullptr;
    QTableWidget* m_reportTable = nullptr;
    QLabel* m_reportInfo = nullptr;
    QLabel* m_reportTotals = nullptr;
    int m_reportPage = 1;
    Pharmacy::ReportResult m_lastReport; // the last good run shown; `error` holds a later failure
    PharmacyBackgroundRead m_reportRead{this};
    PharmacyBackgroundRead m_reportOutputRead{this}; // a file or print of the whole report
    QList<QPushButton*> m_reportOutputs;             // CSV, PDF, Print: one at a time
    QLabel* m_reportOutputLine = nullptr;
    QPushButton* m_reportOutputCancel = nullptr;
    // Pharmacy Settings
    QComboBox* m_warnDays = nullptr;
    QComboBox* m_batchSel = nullptr;
    QMap<QString, QLineEdit*> m_edits;
    QMap<QString, QWidget*> m_checks;
    QLabel* m_syncInfo = nullptr;
    bool m_settingsLoaded = false; // the form holds the stored settings
    void loadSettings();
    void saveSettings();
    void syncPharmacyNow();
};
