#pragma once

#include "pages/shared/listpagekit.h"

#include <QString>
#include <QWidget>

class GuideCoach;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The customer page: one page of the business's customers at a time with each one's
// outstanding due, a CSV export and a row menu leading to the ledger, the payments and a
// manual SMS. Other pages build it hidden to reach its customer dialog.
class CustomerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CustomerWidget(QWidget* parent = nullptr);
    ~CustomerWidget() override;

    // Applies the customers' unapplied advances, then reloads the current page. The main
    // window calls it on every show.
    void refreshList();
    // The add (empty id) or edit form; true only when the customer was saved.
    bool openCustomerDialog(const QString& customerId);
    // Points the quick-start guide at "+ New Customer" and waits for it.
    void runAddCustomerGuide();

signals:
    void openLedgerRequested(const QString& customerId, const QString& name);

private slots:
    void onSearchChanged(const QString& text);
    void onExport();

private:
    void setupUI();
    void setupListPage();
    // Reads the count and the current page; no writes, so typing and paging stay cheap.
    void reloadList();
    QWidget* rowActions(const QString& id, const QString& name, double due);
    void sendCustomerSms(const QString& id, const QString& name, double due);
    void onNewCustomer();
    bool showCustomerDialog(const QString& customerId);
    void showProfilePage(const QString& customerId);
    void showListPage();
    // Says plainly that an action of this page has not come yet.
    void reportNotAvailable(const QString& title, const QString& what);

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    QLineEdit* searchEdit = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnExport = nullptr;
    QLabel* countLabel = nullptr;
    // Page, rows per page, the last total and the bar under the table.
    ListPageKit::Pager m_pager;
    // Typing pauses before the list is read again: each read asks every shown row's due.
    QTimer* m_searchPause = nullptr;
    bool m_addCustomerGuidePending = false;
    GuideCoach* m_addCustomerGuideCoach = nullptr;
};
