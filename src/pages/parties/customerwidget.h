#pragma once

#include "pages/shared/listpagekit.h"

#include <QByteArray>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

class BackgroundRead;
class GuideCoach;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The customer page: one page of the business's customers at a time with each one's
// outstanding due, a CSV export and a row menu leading to the profile, the ledger, the
// special prices, due collection, the payments, a manual SMS, the form and deletion.
// Other pages build it hidden to reach its customer dialog.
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

    // The photo cut to a circle `size` logical pixels wide (drawn at twice that for sharp
    // screens); null when the bytes are not a picture.
    static QPixmap circularPhoto(const QByteArray& bytes, int size);

signals:
    void openLedgerRequested(const QString& customerId, const QString& name);

private slots:
    void onSearchChanged(const QString& text);
    void onExport();

private:
    // The newcomer's walk collects and pays dues through these pages' own dialogs.
    friend class TestNewcomerWalk;

    void setupUI();
    void setupListPage();
    void setupProfilePage();
    // Reads the count and the current page; no writes, so typing and paging stay cheap.
    void reloadList();
    // The row's menu, made as it opens from what the row shows (its id, name and due).
    void fillRowMenu(QMenu* menu, int row);
    void sendCustomerSms(const QString& id, const QString& name, double due);
    void sendProfileSms();
    void onNewCustomer();
    bool showCustomerDialog(const QString& customerId);
    void deleteCustomer(const QString& id, const QString& name);
    void collectCustomerDue(const QString& customerId, const QString& customerName);
    void showCustomerProductPrices(const QString& customerId, const QString& customerName);
    void showProfilePage(const QString& customerId);
    void showListPage();

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    QWidget* profilePage = nullptr;
    QLineEdit* searchEdit = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnExport = nullptr;
    QLabel* countLabel = nullptr;
    // Page, rows per page, the last total and the bar under the table.
    ListPageKit::Pager m_pager;
    // Typing pauses before the list is read again: each read asks every shown row's due.
    QTimer* m_searchPause = nullptr;

    QLabel* profileName = nullptr;
    QLabel* profileId = nullptr;
    QLabel* profilePhone = nullptr;
    QLabel* profileEmail = nullptr;
    QLabel* profileAddress = nullptr;
    QLabel* profileType = nullptr;
    QLabel* profileCreated = nullptr;
    QLabel* statTotalJobs = nullptr;
    QLabel* statWarranty = nullptr;
    QLabel* statPaid = nullptr;
    QLabel* statDue = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnEditFromProfile = nullptr;
    // The customer on the profile view; its buttons act on this one.
    QString currentProfileId;

    bool m_addCustomerGuidePending = false;
    GuideCoach* m_addCustomerGuideCoach = nullptr;
    // A search's count, kept for its paging until the list is shown again: read off the
    // interface thread after the search's first page is shown (m_countRead).
    struct KeptCount
    {
        QString search;
        int total = -1;
    };
    KeptCount m_keptCount;
    // Last of the members, so its read is stopped before the others go.
    std::unique_ptr<BackgroundRead> m_countRead;
};
