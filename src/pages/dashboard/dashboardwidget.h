#pragma once

#include "data/reports/backgroundread.h"
#include "data/settings/businessmode.h"
#include "pages/shared/shownstamp.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <array>
#include <optional>
#include <utility>

class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QTableWidget;
class QTimer;
class QVBoxLayout;
class ReportJob;
class SimpleBarChart;
namespace DashboardLists {
struct SearchGroup;
}

// The opening page: the period's figures on stat cards captioned for the business mode,
// the purchase-versus-sales chart, the cash flow and account strip, the due, stock and
// expiry tables and the latest job sheets, for the range chosen in its filter bar.
class DashboardWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardWidget(QWidget* parent = nullptr);
    ~DashboardWidget() override;

    QDate filterFrom() const { return m_filterFrom; }
    QDate filterTo() const { return m_filterTo; }

public slots:
    void refresh();
    // What showing the page runs: refresh(), unless nothing the page reads has changed since
    // it last read (no row written, the same day, branch view, user and language), when
    // the figures on screen are those it would read again.
    void refreshOnShow();

signals:
    void salesActionRequested(const QString& saleId, const QString& action);
    void searchResultActivated(const QString& type, const QString& id, const QString& name);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setupUI();
    QFrame* createStatCard(const QString& title, QLabel** valueLabel, const QString& accentColor,
                           const QString& iconEmoji, QLabel** titleLabel);
    void addStatCard(QFrame* card, int row, int column);
    void layoutStatCards();
    void applyBusinessModeLabels(Pharmacy::BusinessMode mode);
    void setFilterRange(const QDate& from, const QDate& to, QPushButton* activeBtn);
    void openCustomRangeDialog();
    void openSalesInvoices();
    void runGlobalSearch();
    // The search's reads run on a job of their own (a short text scans whole tables); the
    // popup is filled when they are done, if the text is still the same.
    void startSearchJob();
    void onSearchFinished(const QVariant& result, bool cancelled);
    void showSearchResults(const QString& text, const QList<DashboardLists::SearchGroup>& groups);
    void positionSearchPopup();
    void fillFigures(Pharmacy::BusinessMode mode);
    // The period's figure cards alone (the stock value among them), in the business's mode.
    void refreshFigureCards();
    void fillLatestJobs();
    void fillModeFigures(Pharmacy::BusinessMode mode);
    // A pharmacy's cards sum its whole medicine stock: read off the interface thread, the
    // figures on show staying until the new ones are in.
    void readPharmacyFigures(Pharmacy::BusinessMode mode);
    void showPharmacyFigures(Pharmacy::BusinessMode mode, const QMap<QString, double>& figures);
    void refreshAccountBalances();
    void refreshCashFlow(Pharmacy::BusinessMode mode);
    void loadTableData(Pharmacy::BusinessMode mode);
    void populateTable(QTableWidget* table, const QList<QStringList>& rows, int shown);
    void colorExpiryRows();
    void moveSearchSelection(int step);
    void activateSearchItem(QListWidgetItem* item);
    void onAutoSyncFinished(bool success);
    // The stock value card while the average costs are rebuilt in the background.
    void showCostsPending(qint64 done, qint64 total);

    QLineEdit* globalSearch = nullptr;
    QListWidget* searchPopup = nullptr;
    QTimer* searchTimer = nullptr;
    ReportJob* m_searchJob = nullptr;
    QString m_pendingSearch; // asked for while a search still ran
    QString m_runningSearch;
    QScrollArea* scrollArea = nullptr;
    QWidget* contentWidget = nullptr;
    QGridLayout* statsLayout = nullptr;
    QList<QFrame*> statCards;
    // The columns and the cards shown the grid was last laid out for.
    int m_statColumns = 0;
    QList<bool> m_statCardsShown;

    QLabel* valSalesToday = nullptr;
    QLabel* valInvoiceDue = nullptr;
    QLabel* valSaleReturn = nullptr;
    QLabel* valPurchase = nullptr;
    QLabel* valPurchaseDue = nullptr;
    QLabel* valPurchaseReturn = nullptr;
    QLabel* valNet = nullptr;
    QLabel* valStockValue = nullptr;
    QLabel* valJobs = nullptr;
    QLabel* valLowStock = nullptr;
    QLabel* valNearExpiry = nullptr;
    QLabel* valExpired = nullptr;

    QLabel* titleSales = nullptr;
    QLabel* titleInvoiceDue = nullptr;
    QLabel* titleSaleReturn = nullptr;
    QLabel* titlePurchase = nullptr;
    QLabel* titlePurchaseDue = nullptr;
    QLabel* titlePurchaseReturn = nullptr;
    QLabel* titleNet = nullptr;
    QLabel* titleStockValue = nullptr;
    QLabel* titleJobs = nullptr;
    QLabel* titleLowStock = nullptr;
    QLabel* titleNearExpiry = nullptr;
    QLabel* titleExpired = nullptr;

    QFrame* totalSalesCard = nullptr;
    QFrame* purchaseCard = nullptr;
    QFrame* purchaseDueCard = nullptr;
    QFrame* purchaseReturnCard = nullptr;
    QFrame* netCard = nullptr;
    QFrame* stockValueCard = nullptr;
    QFrame* openJobsCard = nullptr;
    QFrame* nearExpiryCard = nullptr;
    QFrame* expiredCard = nullptr;

    QLabel* chartTitle = nullptr;
    SimpleBarChart* salesChart = nullptr;
    QFrame* purchaseDueTableCard = nullptr;
    QVBoxLayout* jobsLayout = nullptr;
    QWidget* jobsContainer = nullptr;

    QTableWidget* salesDueTable = nullptr;
    QTableWidget* purchaseDueTable = nullptr;
    QTableWidget* stockAlertTable = nullptr;
    QTableWidget* expiryTable = nullptr;
    QPushButton* btnSalesDueMore = nullptr;
    QPushButton* btnPurchaseDueMore = nullptr;
    QPushButton* btnStockAlertMore = nullptr;
    QPushButton* btnExpiryMore = nullptr;
    QList<QStringList> m_salesDueAll;
    QList<QStringList> m_purchaseDueAll;
    QList<QStringList> m_stockAlertAll;
    QList<QStringList> m_expiryAll;
    int m_salesDueShown = 7;
    int m_purchaseDueShown = 7;
    int m_stockAlertShown = 7;
    int m_expiryShown = 7;

    QWidget* accountsContainer = nullptr;
    // One a row of the day's cash flow, in the data layer's row order: its amount, and its
    // caption, amount and badge cells.
    static constexpr int kCashFlowRows = 12;
    std::array<QLabel*, kCashFlowRows> valCashFlow{};
    std::array<std::array<QWidget*, 3>, kCashFlowRows> cashFlowCells{};
    QLabel* valCashBalance = nullptr;
    QLabel* lblCashFlowDate = nullptr;

    QDate m_filterFrom = QDate::currentDate().addDays(-6);
    QDate m_filterTo = QDate::currentDate();
    QPushButton* dateRangeBtn = nullptr;
    QPushButton* btnFilterToday = nullptr;
    QPushButton* btnFilterWeek = nullptr;
    QPushButton* btnFilterMonth = nullptr;
    QPushButton* btnFilterYear = nullptr;

    // What the database looked like when the figures were last read; a sync tick that
    // changed nothing keeps them.
    ShownStamp m_shown;
    // The account strip's rows (kind, name, amount) as last made.
    QList<QStringList> m_accountRowsShown;
    // The latest job sheets' rows as last made.
    std::optional<QList<QStringList>> m_jobRowsShown;
    bool m_costsPending = false;

    BackgroundRead m_pharmacyRead{this};
    // The pharmacy figures last shown, and the mode and period they are for.
    QMap<QString, double> m_pharmacyShown;
    QString m_pharmacyShownFor;
};
