#pragma once

#include "pages/shared/listpagekit.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The purchase page: the list of the branch's purchases (stack page 0) and, later, the
// purchase form (stack page 1). The main window calls the public slots; the list's row
// menu leads to the document, editing, deleting, the due payment and the payments dialog.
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
    void startNewPurchase();
    void openPurchase(const QString& purchaseId);
    void performPurchaseAction(const QString& purchaseId, const QString& action);
    void startPurchaseFromOrder(const QString& orderId);
    void runPurchaseGuide();

signals:
    void requestPurchaseReturn(const QString& purchaseId);

private slots:
    void refreshList();
    void onSearchChanged(const QString& text);
    void onExport();
    void onView();
    void onNewPurchase();

private:
    void setupUI();
    void setupListPage();
    // Fills the table with the current page of the last counted result; page turns use it
    // alone, so the count runs once per search text and after each change of the data.
    void showPage();
    QWidget* rowActions(const QString& purchaseId, double due);
    void showPayments(const QString& purchaseId);

    // Work of the form and document that lands later: each says so plainly.
    void showPurchase(const QString& purchaseId, bool allowPrint);
    void onEditPurchase(const QString& purchaseId);
    void onDeletePurchase(const QString& purchaseId);
    void collectPurchaseDue(const QString& purchaseId);
    void notAvailableYet(const QString& title, const QString& what);

    QString m_conversionSourceId;
    QString m_editingPurchaseId;
    QList<Line> m_lines;
    ListPageKit::Pager m_pager;
    QTimer* m_searchPause = nullptr;

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnExport = nullptr;
};
