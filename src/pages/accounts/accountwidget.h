#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class BackgroundRead;
namespace FinancialStatements {
struct LedgerFilter;
struct LedgerFlows;
struct LedgerPage;
}

class GuideCoach;
class QComboBox;
class QDialog;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class QTimer;

// The Accounts page: the chart of money accounts of the branch, the account types, and the
// statements built on them, one tab each. A refresh rebuilds only the tab in view.
class AccountWidget : public QWidget
{
    Q_OBJECT

public:
    // The Payment Account Report row's actions menu as it opens now (parented to the list;
    // the caller deletes it), nullptr for a row without actions.
    QMenu* reportRowMenu(int row) const;
    explicit AccountWidget(QWidget* parent = nullptr);
    ~AccountWidget() override;

    // One posting into an account of the current branch with its outbox rows; joins an
    // open transaction. False with the reason in *error (when given).
    bool addTransaction(int accountId, double debit, double credit, const QString& type, const QString& description,
                        const QString& paymentMethod, const QString& reference, const QString& note,
                        const QString& transactionTime, QString* error);
    void showDepositDialog(int accountId, const QString& accountName);
    // The statement of one account, modal; the page refreshes when it closes.
    void showAccountBookDialog(int accountId, const QString& accountName);
    // Moves money from this account to another of the branch; refreshes after a transfer.
    void showFundTransferDialog(int fromAccountId, const QString& fromAccountName);
    void showLinkAccountDialog(const QString& payRef, const QString& invoiceRef, double amount,
                               const QString& payType, const QString& description);
    // The Edit Account form; true when the account was saved.
    bool editAccountDialog(QWidget* parent, int id);

    // The first-use tour's create-account step: a coach on "+ Add"; blocks until it and the
    // Add Account dialog it led to are over.
    void runCreateAccountGuide();
    // Called by the add-account action while the tour is waiting for it: the dialog, its six
    // fields in form order and its Save button.
    void startAccountDialogCoach(QDialog* d, QWidget* name, QWidget* type, QWidget* sub, QWidget* number,
                                 QWidget* note, QWidget* balance, QWidget* saveBtn);

public slots:
    void refreshData();

private:
    void fillReportRowMenu(QMenu* menu, int row);
    void setupAccountsPage(QWidget* page);
    void setupTypesPage(QWidget* page);
    void setupBalancePage(QWidget* page);
    void refreshBalance();
    void setupTrialPage(QWidget* page);
    void refreshTrial();
    void setupCashFlowPage(QWidget* page);
    // Reads the ledger page for the filters off the interface thread and shows it when it
    // is in; `withTypes` reads the type filter's list along with it.
    void refreshCashFlow(bool withTypes = false);
    void showCashPage(const FinancialStatements::LedgerFilter& f, const FinancialStatements::LedgerPage& page);
    void setupReportPage(QWidget* page);
    void refreshReport();
    // Opens the book of the account whose id the cell keeps under the user role.
    void openBookOfCell(const QTableWidgetItem* cell);
    void refreshAll();
    void refreshTab(int index);
    void refreshLater();
    void refreshAccounts();
    void refreshTypes();
    void onAccountsHeaderClicked(int col);
    void fillAccountRow(int row, const QVariantMap& account);
    void showAddAccountDialog();
    void closeAccountAsked(int id, const QString& name);
    void deleteAccountAsked(int id, const QString& name);
    void addTypeAsked();
    void renameTypeAsked(int id, const QString& oldName);
    void deleteTypeAsked(int id, const QString& name);

    QPushButton* m_btnAddAccount = nullptr;
    QTabWidget* tabs = nullptr;
    QTableWidget* accountsTable = nullptr;
    QTableWidget* typesTable = nullptr;
    QLineEdit* searchEdit = nullptr;
    QTableWidget* balanceTable = nullptr;
    QLabel* balanceTotal = nullptr;
    QTableWidget* trialTable = nullptr;
    QLabel* trialTotal = nullptr;
    QTableWidget* cashTable = nullptr;
    QComboBox* filterAccount = nullptr;
    QComboBox* filterLocation = nullptr;
    QComboBox* filterType = nullptr;
    QDateEdit* fromDate = nullptr;
    QDateEdit* toDate = nullptr;
    QLineEdit* cashSearch = nullptr;
    QLabel* cashSummary = nullptr;
    QLabel* cashPageInfo = nullptr;
    QPushButton* cashPrev = nullptr;
    QPushButton* cashNext = nullptr;
    int cashPageStart = 0;
    // The ledger's money in and out per activity walks every posting of the range: read on
    // a connection of its own, the summary showing "…" for what it has not yet.
    std::unique_ptr<BackgroundRead> m_cashFlowRead;
    std::unique_ptr<BackgroundRead> m_cashPageRead;
    // The type filter's list is to come with the next page read (until one brings it).
    bool m_cashTypesWanted = false;
    // `flows` null: the figures are still being read. `split` false: only the totals are
    // known yet (the kept day sums), not the split per activity.
    void showCashSummary(double opening, const FinancialStatements::LedgerFlows* flows, bool split);
    void showCashPager(int count, int shownRows);
    QTableWidget* reportTable = nullptr;
    QLineEdit* reportSearch = nullptr;
    QPointer<GuideCoach> m_guideCoach;
    bool m_guideAccountPending = false;
};
