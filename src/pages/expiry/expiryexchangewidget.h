#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include "expiry/expiryservice.h"

#include <functional>
#include <memory>

class BackgroundRead;
class CustomerPicker;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTimer;

// The Expiry Exchange page: a customer's expired goods taken back against the invoice they
// were sold on and the same product handed out again, with no invoice and no cash. Tabs:
// the exchange history (with the form of a new exchange), and the Customer-wise,
// Product-wise, Monthly Loss and Expired Stock reports.
//
// A show of the page reloads the summary and the tab in front; the other tabs reload when
// they are next shown, and only when something may have changed since they were loaded.
class ExpiryExchangeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ExpiryExchangeWidget(QWidget* parent = nullptr);
    ~ExpiryExchangeWidget() override;

    // One report tab's rows, their source records and the totals line.
    struct ReportResult
    {
        QList<QStringList> rows;
        QList<QVariantMap> meta;
        QString totals;
    };
    // Runs on a connection of its own, off the interface thread: it reads only what it is
    // handed.
    using ReportLoader = std::function<ReportResult(const QSqlDatabase& db, const Expiry::ReportScope& scope,
                                                    const QString& from, const QString& to, const QString& search)>;
    struct ReportPanel
    {
        ~ReportPanel();
        QWidget* page = nullptr;
        QLineEdit* search = nullptr;
        QDateEdit* from = nullptr;
        QDateEdit* to = nullptr;
        QTableWidget* table = nullptr;
        QLabel* totals = nullptr;
        QWidget* buttonBar = nullptr;
        ReportLoader loader;
        QTimer* pause = nullptr;
        bool stale = true;
        // The tab's read, and the rows of its answer still to be put in the table (a long
        // answer goes in a slice a turn, so the window answers meanwhile).
        std::unique_ptr<BackgroundRead> read;
        std::shared_ptr<const ReportResult> filling;
        int filled = 0;
        quint64 fillRun = 0;
        // Contents-sized columns held at their width while the slices go in.
        QList<int> heldColumns;
        bool columnsHeld = false;
    };

public slots:
    void refreshData();

private:
    void buildHistoryPage();
    // The form of a new exchange, made at its first opening (once).
    void buildFormPage();
    ReportPanel* makeReport(const QStringList& headers, const QList<int>& rightCols, bool showDates,
                            ReportLoader loader);
    void reloadReport(ReportPanel* panel);
    void fillReportRows(ReportPanel* panel, quint64 run);
    void reloadHistory();
    void showHistory(const QList<QVariantMap>& rows);
    // The widgets and cells of history row `r`, made for the exchange `x`.
    void fillHistoryRow(int r, const QVariantMap& x);
    void updateSummary();
    void viewExchange(const QString& no);
    void printExchange(const QString& no);
    void cancelExchange(const QString& no);
    void startNew();
    void loadCustomers();
    void loadCustomerLines();
    // The two quantity boxes of a line are made when the line is first in view (and for the
    // first lines at once): a busy account lists 400 lines, and 800 boxes made up front held
    // the window for half a second. A line without its boxes has nothing entered.
    void makeLineEditors(int row);
    void makeShownLineEditors();
    void recalcForm();
    void saveForm(bool print);
    void disposeSelected();

    // The tab in front, when it may be out of date.
    void reloadShownTab();
    void filterLines();
    void applyReturnOnly();
    void buildReportTabs();

    QTabWidget* m_tabs = nullptr;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_historyPage = nullptr;
    QWidget* m_formPage = nullptr;
    QLineEdit* m_hSearch = nullptr;
    QTableWidget* m_hTable = nullptr;
    QLabel* m_hCount = nullptr;
    QLabel* m_cardMonth = nullptr;
    QLabel* m_cardCost = nullptr;
    QLabel* m_cardExpired = nullptr;
    QPushButton* m_btnNew = nullptr;
    QPushButton* m_pgPrev = nullptr;
    QPushButton* m_pgNext = nullptr;
    QLabel* m_pgInfo = nullptr;
    int m_page = 0;
    int m_pageSize = 25;
    int m_total = 0;
    QTimer* m_hPause = nullptr;
    bool m_historyStale = true;
    // A search of the history reads every exchange to count its matches: it runs off the
    // interface thread, the rows shown stay until its answer.
    std::unique_ptr<BackgroundRead> m_historyRead;

    QComboBox* m_customer = nullptr;
    CustomerPicker* m_customerPicker = nullptr;
    QDateEdit* m_date = nullptr;
    QComboBox* m_reason = nullptr;
    QLineEdit* m_notes = nullptr;
    QLineEdit* m_prodSearch = nullptr;
    QCheckBox* m_returnOnly = nullptr;
    QTableWidget* m_lines = nullptr;
    QLabel* m_formTotal = nullptr;
    QPushButton* m_btnSave = nullptr;
    QPushButton* m_btnSavePrint = nullptr;
    QList<QVariantMap> m_srcLines;
    QString m_customerId;
    QString m_customerName;
    QString m_customerPhone;

    ReportPanel* m_repCustomer = nullptr;
    ReportPanel* m_repProduct = nullptr;
    ReportPanel* m_repMonthly = nullptr;
    ReportPanel* m_repExpired = nullptr;
    QPushButton* m_btnDispose = nullptr;
};
