#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

class CustomerPicker;
class LazyHost;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTimer;

// What the tab pages hold beside widgets: their pagers, and the collection picker's matches.
#include "pages/shared/listpagekit.h"

class QCompleter;
class QModelIndex;
class QStandardItemModel;

// The installment (hire-purchase) page: a header bar, a tab bar and a stack of six pages,
// the dashboard, the contract list, the warnings, the collection and the collection
// history with a tab each, and the contract form without one. The main window builds it
// once and calls refreshData whenever it navigates here; that is the page's one refresh per
// show. Automatic due reminders are not sent from here (InstallmentReminderRun does, off
// the page).
//
// The page is split over source files by what they build, so that each part can change
// on its own: the shell (installmentwidget.cpp), its helpers (installmentwidget_kit.cpp,
// installmentwidget_p.h), the form's layout (installmentwidget_form.cpp), the customer and
// product selection (installmentwidget_pick.cpp); the cart, terms, reload and saving, and
// the five tab pages, each in their own files.
class InstallmentWidget : public QWidget
{
    Q_OBJECT

public:
    explicit InstallmentWidget(QWidget* parent = nullptr);
    ~InstallmentWidget() override;

    // The screenshot tool's way to a sub-page: 0 to 4 the tabs, 5 a new contract form.
    Q_INVOKABLE void showSubPage(int index);

public slots:
    // Payment-method buttons, deposit accounts and the page that is showing, then the badge.
    void refreshData();
    // An empty contract form, with the focus in the product search.
    void startNewInstallmentSale();
    // The collection page on that contract.
    void openCollection(const QString& contractId);
    void showDashboard();
    void showContracts();
    void showWarnings();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend class TstInstallmentShell;
    friend class TstInstallmentForm;
    friend class TstInstallmentPick;

    // ---- Shell (installmentwidget.cpp) ----------------------------------------------------
    void setupUI();
    void setupChrome();
    // Shows one page of the stack; an index outside it changes nothing. A tab's page is
    // reloaded, the form is not.
    void setPage(int index);
    // The page of the stack at `index`, made now when it was not yet; nullptr outside it.
    QWidget* builtPage(int index);
    bool isPageBuilt(int index) const;
    void showFormMode(bool on);
    void refreshCurrentTab();
    // The warnings tab's "(n)" and alert colour, from a count of the contracts that need
    // attention: never capped, never a read of the rows themselves.
    void updateWarningBadge();
    void afterContractChanged();

    QStackedWidget* stack = nullptr;
    QFrame* topBar = nullptr;
    QFrame* tabBarFrame = nullptr;
    QButtonGroup* tabGroup = nullptr;
    QList<QPushButton*> tabButtons;
    // The place of each page in the stack that is made when first opened (none for the
    // dashboard), by page index.
    QList<LazyHost*> m_pageHosts;
    QPushButton* btnTabWarning = nullptr;
    QPushButton* btnNewSale = nullptr;
    int warningCount = 0;

    // ---- Contract form: layout (installmentwidget_form.cpp) -----------------------------
    void setupFormPage();
    // Back to an empty new contract, in place.
    void clearForm();
    void onInterestMethodChanged(int index);
    void onProductSearchTyped(const QString& text);
    void onProductSearchEnter();
    void pickAndAdd(int row);
    void addCustomerFromForm();
    void addProductToCatalogue();
    void onNewContract();
    void onCancelForm();

    QWidget* formPage = nullptr;
    QScrollArea* formScroll = nullptr;
    QLabel* formTitle = nullptr;
    QLabel* lblContractNo = nullptr;
    QLabel* lblContractDate = nullptr;
    QLabel* lblCustomerDue = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnDraft = nullptr;
    QPushButton* btnConfirm = nullptr;
    QTimer* searchTimer = nullptr;

    // ---- Contract form: customer and product selection (installmentwidget_pick.cpp) -----
    // The customer box: the newest customers, and any other found by typing (a page a
    // keystroke), so every customer of the shop can be chosen.
    void loadCustomers();
    // Chooses the customer's entry, adding it when the box does not hold it yet, as a pick
    // does (name, phone, due, prices); false for an unknown or deleted customer.
    bool selectCustomer(const QString& customerId);
    QString currentCustomerId() const;
    bool currentCustomerIsWholesale() const;
    void onCustomerPicked(int index);
    void onProductSearchChanged(const QString& text);
    void refreshProductResults(const QString& query);
    void positionProductResults();
    void onProductActivated(int row, int column);
    void selectProduct(const QVariantMap& item);
    void onAddProduct();
    // The unit price of the product for the customer chosen now.
    double customerPrice(const QVariantMap& item) const;

    QComboBox* customerCombo = nullptr;
    CustomerPicker* m_customerPicker = nullptr;
    QPushButton* btnAddCustomer = nullptr;
    QLineEdit* customerNameEdit = nullptr;
    QLineEdit* customerPhoneEdit = nullptr;
    QLineEdit* notesEdit = nullptr;
    QString editingContractId;
    QString linkedSaleId;

    QFrame* prodCard = nullptr;
    QLineEdit* productSearchEdit = nullptr;
    QTableWidget* productResultsTable = nullptr;
    QDoubleSpinBox* productQtySpin = nullptr;
    QDoubleSpinBox* productPriceSpin = nullptr;
    QPushButton* btnAddProduct = nullptr;
    QVariantMap selectedProduct;

    // ---- Contract form: cart (installmentwidget_cart.cpp) ----------------------------------
    friend class TstInstallmentCart;
    friend class TstInstallmentSave;
    friend class TstInstallmentConfirm;
    friend class TstPharmacyDay;
    // `saleQty` is in the sale unit; the price is productPriceSpin's.
    void addCartLine(const QVariantMap& item, const QStringList& serials, int saleUnitId, double conversionRate,
                     double saleQty);
    void onRemoveCartLine();
    void refreshProductCart();
    void recalculateCartTotal();
    // The handlers of one cart row's cells, bound to the row when the table is built; a row
    // the cart no longer has changes nothing. Prices and quantities are in the sale unit.
    void onCartPriceEdited(int row, double salePrice);
    void onCartDiscountEdited(int row, double percent);
    void onCartQtyEdited(int row, double saleQty);
    void removeCartLineAt(int row);
    void refreshCartRowTotal(int row);
    // Whatever is still typed in a cart cell goes to its line, as leaving the cell would do;
    // false when a typed quantity was refused (the user has been told).
    bool commitCartEditors();

    QTableWidget* productCartTable = nullptr;
    QLabel* cartSubtotalLabel = nullptr;
    QLabel* lblItemsCount = nullptr;
    QLabel* lblSaleTotal = nullptr;
    QPushButton* btnRemoveProduct = nullptr;
    QList<QVariantMap> cartLines;
    // Quantity edits the stock refused, counted so a save can tell one happened.
    int m_cartRefusals = 0;

    // ---- Contract form: payment, terms and schedule preview -----------------------------
    void setPaymentMethod(const QString& method);
    void reloadAccounts();
    void onEmiInputsChanged();
    void onPreviewSchedule();
    // The schedule rows of the terms on the form (installmentwidget_terms.cpp), empty when
    // the calculator refuses them (said under "Schedule" when `interactive`); writes the
    // summary labels.
    QList<QVariantMap> buildScheduleFromCalculator(bool interactive) const;
    void updateSchedulePreview(const QList<QVariantMap>& lines);

    QPushButton* btnPayCash = nullptr;
    QPushButton* btnPayCard = nullptr;
    QPushButton* btnPayBkash = nullptr;
    QPushButton* btnPayNagad = nullptr;
    QComboBox* comboAccount = nullptr;
    QString m_payMethod = QStringLiteral("Cash");
    QDoubleSpinBox* saleTotalSpin = nullptr;
    QDoubleSpinBox* downPaymentSpin = nullptr;
    QComboBox* interestMethodCombo = nullptr;
    QDoubleSpinBox* rateSpin = nullptr;
    QSpinBox* countSpin = nullptr;
    QComboBox* freqCombo = nullptr;
    QSpinBox* customDaysSpin = nullptr;
    QDateEdit* startDateEdit = nullptr;
    QDateEdit* firstDueEdit = nullptr;
    QPushButton* btnPreviewSchedule = nullptr;
    QTableWidget* scheduleTable = nullptr;
    QLabel* lblPrincipal = nullptr;
    QLabel* lblInterest = nullptr;
    QLabel* lblTotalPayable = nullptr;
    QLabel* lblInstallmentAmt = nullptr;

    // ---- Contract form: header, reload, Draft save and confirmation (installmentwidget_save.cpp)
    // The contract record of the form as the contracts data takes it, `items_json` and the
    // totals of the terms included; changes nothing.
    QVariantMap buildHeaderFromForm() const;
    // True when the selected branch may be written; otherwise the user is told, under
    // `title`, why not (All Branches, a branch not theirs).
    bool mayWriteHere(const QString& title);
    // A stored Draft back on the form, to be saved again or confirmed; an unknown id leaves
    // the form as it is.
    void fillFormFromContract(const QString& contractId);
    void onSaveDraft();
    // Stores the Draft, then sells, links and confirms in one transaction: a refusal at any
    // step leaves the Draft alone, with no sale, stock movement or posting.
    void onConfirmContract();

    // ---- Confirmed contract edit (installmentwidget_confirmededit.cpp) -----------------
    // Phone, notes and the due dates of unpaid installments of a contract in effect.
    void editConfirmedContract(const QString& contractId);

    // ---- Dashboard ------------------------------------------------------------------------
    void setupDashboardPage();
    // The figures, the first contracts that need attention and the latest collections.
    void refreshDashboardCards();

    QWidget* dashPage = nullptr;
    QLabel* lblActive = nullptr;
    QLabel* lblFinanced = nullptr;
    QLabel* lblOutstanding = nullptr;
    QLabel* lblTodayExpected = nullptr;
    QLabel* lblTodayCollected = nullptr;
    QLabel* lblOverdue = nullptr;
    QLabel* lblActiveSub = nullptr;
    QLabel* lblFinancedSub = nullptr;
    QLabel* lblOutstandingSub = nullptr;
    QLabel* lblTodayExpectedSub = nullptr;
    QLabel* lblTodayCollectedSub = nullptr;
    QLabel* lblOverdueSub = nullptr;
    QTableWidget* dashWarnTable = nullptr;
    QTableWidget* dashRecentTable = nullptr;

    // ---- Contract list (installmentwidget_list.cpp) ---------------------------------------
    friend class TstInstallmentList;
    void setupListPage();
    // One page of the contracts that match the search and the chip, counted first.
    void refreshList();
    void updateListPager(int total);
    // Every matching contract, all pages of them, to a CSV file.
    void exportList();

    QWidget* listPage = nullptr;
    QTableWidget* listTable = nullptr;
    QLineEdit* searchEdit = nullptr;
    QButtonGroup* statusChips = nullptr;
    QString listStatus;
    QLabel* listCountLabel = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnExport = nullptr;
    // Page, page size and total of the list, and its bar (rows per page, ‹ Prev, Next ›).
    ListPageKit::Pager listPager;
    QTimer* listSearchPause = nullptr;

    // ---- Contract row actions (installmentwidget_actions.cpp) -----------------------------
    // The last cell of a contract row: "💰 Collect" while the contract takes money, and the
    // "⋯  Actions  ▾" menu (view, collect, print, SMS, edit, delete, agreement).
    QWidget* makeActionCell(const QString& contractId, const QString& status, double outstanding, QWidget* parent,
                            bool showQuickCollect);
    void viewContract(const QString& id);
    void printContract(const QString& id);
    void collectContract(const QString& id);
    void editContract(const QString& id);
    void deleteContract(const QString& id);

    // ---- Warnings (installmentwidget_warnings.cpp) -----------------------------------------
    friend class TstInstallmentWarnings;
    void setupWarningPage();
    // The three cards (counted by level, never capped) and one page of the table.
    void refreshWarnings();
    // The due reminder of the contract's earliest unpaid installment, by SMS.
    void sendDueSms(const QString& contractId);

    QWidget* warnPage = nullptr;
    QTableWidget* warnTable = nullptr;
    QLineEdit* warnSearch = nullptr;
    QButtonGroup* warnChips = nullptr;
    QString warnLevel;
    QComboBox* warnWindowCombo = nullptr;
    QLabel* warnOverdueVal = nullptr;
    QLabel* warnOverdueSub = nullptr;
    QLabel* warnTodayVal = nullptr;
    QLabel* warnTodaySub = nullptr;
    QLabel* warnSoonVal = nullptr;
    QLabel* warnSoonSub = nullptr;
    ListPageKit::Pager warnPager;
    QTimer* warnSearchPause = nullptr;

    // ---- Collection (installmentwidget_collection.cpp) -------------------------------------
    friend class TstInstallmentCollection;
    void setupCollectionPage();
    // The picker's newest collectable contracts, `selectId` among them (read by its id when
    // it is older), and that contract shown.
    void reloadCollectContracts(const QString& selectId);
    void loadCollectContract(const QString& id);
    void refillCollectSchedule();
    // The amount preset: 0 what is due now, 1 the next installment, 2 the whole outstanding.
    void fillCollectAmount(int mode);
    void onCollectPayment();
    // The contracts matching the text typed into the picker, offered in its pop-up.
    void searchCollectContracts();
    void chooseCollectMatch(const QModelIndex& index);
    // The picker's entry of the contract, added when missing; -1 when it cannot be collected.
    int collectEntryFor(const QString& contractId);

    QWidget* collectPage = nullptr;
    QComboBox* collectContractCombo = nullptr;
    QLabel* collectCustomerLbl = nullptr;
    QLabel* collectPhoneLbl = nullptr;
    QLabel* collectContractNoLbl = nullptr;
    QLabel* collectPlanLbl = nullptr;
    QLabel* collectTotalLbl = nullptr;
    QLabel* collectPaidLbl = nullptr;
    QLabel* collectOutstandingLbl = nullptr;
    QLabel* collectNextDueLbl = nullptr;
    QLabel* collectDueNowLbl = nullptr;
    QProgressBar* collectProgress = nullptr;
    QLabel* collectProgressLbl = nullptr;
    QLabel* collectHint = nullptr;
    QTableWidget* collectScheduleTable = nullptr;
    QDoubleSpinBox* collectAmountSpin = nullptr;
    QComboBox* collectMethodCombo = nullptr;
    QComboBox* collectAccountCombo = nullptr;
    QLineEdit* collectRefEdit = nullptr;
    QLineEdit* collectNotesEdit = nullptr;
    QPushButton* btnCollectPost = nullptr;
    QString collectContractId;
    QString collectPaymentRequestKey;
    bool m_loadingCollect = false;
    QTimer* collectSearchPause = nullptr;
    QStandardItemModel* collectMatches = nullptr;
    QCompleter* collectCompleter = nullptr;

    // ---- Collection history (installmentwidget_history.cpp) -------------------------------
    void setupHistoryPage();
    void refreshHistory();
    void updateHistoryPager(int total);
    QWidget* makeReceiptActionCell(const QString& paymentId, const QString& contractId, QWidget* parent);
    void reverseCollection(const QString& paymentId);

    QWidget* histPage = nullptr;
    QTableWidget* histTable = nullptr;
    QLineEdit* histSearch = nullptr;
    QLabel* histCountLabel = nullptr;
    ListPageKit::Pager histPager;
    QTimer* histSearchPause = nullptr;
};
