#pragma once

#include "data/reports/backgroundread.h"
#include "pages/pharmacy/batchentrydialog.h"
#include "pages/shared/listpagekit.h"
#include "pages/shared/shownstamp.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

namespace SalesDocKit {
struct ItemSearch;
}
class PartyPicker;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The purchase page: the list of the branch's purchases (stack page 0) and the purchase
// form (stack page 1) with its item search, lines, totals and payment card. The main
// window calls the public slots; the list's row menu leads to the document, editing,
// deleting, the due payment and the payments dialog.
class PurchaseWidget : public QWidget
{
    Q_OBJECT

public:
    // One line of the purchase on the form. A new line buys one unit in the item's own unit.
    struct Line
    {
        int itemId = 0;
        QString name;
        QString sku;
        double qty = 1.0;          // in the line's purchase unit
        double unitCost = 0.0;     // cost of one purchase unit
        double lineTotal = 0.0;    // qty × unitCost; bonus and free quantities are never billed
        int unitId = 0;
        double conversionRate = 1.0; // base units in one purchase unit
        QString unitShort;
        QStringList serials;
        bool trackSerial = false;
        bool serialPending = false; // tracking switched on here; the save waits for the serials
        QString batchNo;
        QString mfgDate;
        QString expiryDate; // yyyy-MM-dd
        double freeQty = 0.0;  // medicine lines, base units
        double bonusQty = 0.0; // ordinary lines, purchase unit
        double mrp = 0.0;      // per base unit
        bool isMedicine = false;
        int variantId = 0;
        QString variantSize;
        QString variantColor;
        int modelId = 0;
        QString modelName;
    };

    explicit PurchaseWidget(QWidget* parent = nullptr);
    ~PurchaseWidget() override;

public slots:
    void refreshData();
    // What each show of the page reads: nothing when no row changed since the list was read
    // in the same view.
    void refreshOnShow();
    void startNewPurchase();
    void openPurchase(const QString& purchaseId);
    void performPurchaseAction(const QString& purchaseId, const QString& action);
    void startPurchaseFromOrder(const QString& orderId);
    void runPurchaseGuide();

signals:
    void requestPurchaseReturn(const QString& purchaseId);

public:
    // The lines on the form, in table order (for the screens' tests and the save).
    const QList<Line>& formLines() const { return m_lines; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private slots:
    void refreshList();
    void onSearchChanged(const QString& text);
    void onExport();
    void onView();
    void onNewPurchase();
    void onCancel();
    void onSave();
    void onSearchItem();
    void onItemActivated(int row, int column);
    void onAddLine();
    void onRemoveLine();
    void onDiscountChanged();
    void onSupplierPicked(int index);
    void onPurchaseOrderPicked(int index);

private:
    void setupUI();
    void setupListPage();
    void setupFormPage();
    // The entry form, made on its first need (a purchase started, converted or edited).
    void ensureForm();
    // The form's warehouses, payment methods, accounts and bonus column, as each show reads them.
    void refreshFormSettings();
    QFrame* buildPaymentCard();
    void clearForm();
    void reloadSuppliers();
    void reloadAccounts();
    void reloadWarehouses();
    void reloadPaymentMethods();
    bool pharmacyModeActive() const;
    bool purePharmacyMode() const;
    bool itemIsMedicine(int itemId) const;

    // Payment card.
    void updatePaymentMethodLayout();
    void updatePaymentCardVisibility();
    void choosePaymentMethod(const QString& key);
    void markPaymentButtons();
    void onPaidChanged(double value);
    void onDueClicked();
    void onDocuments();
    void onAddSupplier();
    void onAddProduct();

    // Item search and the line being prepared.
    void searchAndShowItems(const QString& query);
    void positionItemResults();
    SalesDocKit::ItemSearch itemSearchBox();
    void selectItem(const QVariantMap& item);
    void onSearchReturn();
    void onPurchaseUnitChanged();
    bool promptBatchDialog();
    void resetSelection();

    // Lines table and totals.
    void refreshLinesTable();
    void changeLineSerials(int row, int qtyDelta);
    void editLineItem(int row);
    void recalculateTotals();
    // What a new purchase's paid amount starts as: its total, or what the chosen account
    // holds when that is less (the rest stays due).
    double paidToPrefill(double total) const;
    // The dynamic property of the paid amount holding the total it last followed (none after
    // the form is cleared): it follows again only when the total changes.
    static constexpr const char* kPaidFollowedTotal = "paidFollowedTotal";
    void updateRemainingDue();
    double formTotal() const;
    bool isMedicineLine(const Line& line, bool pharmacy) const;

    // Purchase orders.
    void reloadPurchaseOrdersForSupplier();
    Line lineFromOrder(const QVariantMap& orderLine, bool tracking, bool readItem) const;
    // Fills the table with the current page of the last counted result; page turns use it
    // alone, so the count runs once per search text and after each change of the data.
    void showPage();
    // The row's "Actions" menu, made as it opens from the row as it is then.
    void fillRowMenu(QMenu* menu, int row);
    void showPayments(const QString& purchaseId);

    // The saved purchase's document, its editing, deletion and due payment.
    void showPurchase(const QString& purchaseId, bool allowPrint);
    void onEditPurchase(const QString& purchaseId);
    void onDeletePurchase(const QString& purchaseId);
    void collectPurchaseDue(const QString& purchaseId);

    QString m_conversionSourceId;
    QString m_editingPurchaseId;
    QStringList m_pendingDocs;
    double m_editOriginalPaid = 0.0;
    QVariantMap m_currentItem;
    QList<Line> m_lines;
    Pharmacy::BatchInput m_batchInput;
    QMap<QString, QPushButton*> m_paymentButtons;
    // The warehouse chosen on the form, kept while the settings are re-read on each show.
    int m_warehouseId = -1;
    ListPageKit::Pager m_pager;
    QTimer* m_searchPause = nullptr;
    // A search's count, read on a connection of its own (it reads every purchase the
    // search holds); its first page is shown meanwhile.
    BackgroundRead m_searchCount{this};
    bool m_countPending = false;
    ShownStamp m_shown;
    // The rows the table shows, as read, and what their cells were written under.
    QList<QVariantMap> m_shownRows;
    int m_shownOffset = -1;
    QString m_shownLook;

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnExport = nullptr;

    QWidget* formPage = nullptr;
    QPushButton* btnDocs = nullptr;
    QComboBox* comboSupplier = nullptr;
    PartyPicker* m_supplierPicker = nullptr;
    QPushButton* btnAddSupplier = nullptr;
    QLabel* lblSupplierDue = nullptr;
    QLineEdit* editSupName = nullptr;
    QLineEdit* editSupPhone = nullptr;
    QLineEdit* editInvoiceNo = nullptr;
    QDateEdit* datePurchase = nullptr;
    QLabel* lblWarehouse = nullptr;
    QComboBox* comboWarehouse = nullptr;
    QComboBox* comboPay = nullptr;
    QGridLayout* m_paymentGrid = nullptr;
    QComboBox* comboAccount = nullptr;
    QLineEdit* editNotes = nullptr;
    QComboBox* comboPurchaseOrder = nullptr;
    QLineEdit* itemSearch = nullptr;
    QTimer* m_itemSearchTimer = nullptr;
    QFrame* productCard = nullptr;
    QFrame* selectionBox = nullptr;
    QPushButton* btnAddProduct = nullptr;
    QTableWidget* itemResults = nullptr;
    QLabel* selectedItemLabel = nullptr;
    QDoubleSpinBox* spinQty = nullptr;
    QDoubleSpinBox* spinBonus = nullptr;
    QDoubleSpinBox* spinCost = nullptr;
    QComboBox* comboPurchaseUnit = nullptr;
    QLabel* lblStock = nullptr;
    QLabel* lblSerialHint = nullptr;
    QPushButton* btnAddLine = nullptr;
    QTableWidget* linesTable = nullptr;
    QLabel* lblSubtotal = nullptr;
    QDoubleSpinBox* spinDiscount = nullptr;
    QLabel* lblTotal = nullptr;
    QLabel* lblRemaining = nullptr;
    QDoubleSpinBox* spinPaid = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
};
