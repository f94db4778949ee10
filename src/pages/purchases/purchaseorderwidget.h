#pragma once

#include "pages/shared/shownstamp.h"

#include <QList>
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
class QLabel;
class QMenu;
class LazyHost;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class QTableWidget;

// The purchase order page: the list of the branch's purchase orders and the form that
// writes one. An order posts neither stock nor money; it becomes a purchase through the
// purchase entry screen, which marks it converted once that purchase is saved.
class PurchaseOrderWidget : public QWidget
{
    Q_OBJECT

public:
    struct Line
    {
        int itemId = 0;
        QString name;
        QString sku;
        double qty = 0;
        double unitCost = 0;
        double lineTotal = 0;
        double bonusQty = 0;
        QStringList serials;
        bool trackSerial = false;
    };

    explicit PurchaseOrderWidget(QWidget* parent = nullptr);
    ~PurchaseOrderWidget() override;

    // The lines of the order open in the form, for the page's tests.
    const QList<Line>& formLines() const { return m_lines; }

public slots:
    void refreshData();
    // What each show of the page reads: nothing when no row changed since the list was read
    // in the same view.
    void refreshOnShow();

signals:
    void requestPurchaseConversion(const QString& orderId);

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void onNew();
    void onCancel();
    void onSave();
    void onAddLine();
    void onSearchItem();
    void onItemActivated(int row, int column);
    void onDiscountChanged();
    void onSupplierPicked(int index);
    void onSearchChanged(const QString& text);
    void refreshList();

private:
    void setupUI();
    void setupListPage();
    void fillRowMenu(QMenu* menu, int row);
    void setupFormPage();
    void reloadSuppliers();
    void searchAndShowItems(const QString& query);
    void positionItemResults();
    SalesDocKit::ItemSearch itemSearchBox();
    void selectItem(const QVariantMap& item);
    void recalculateTotals();
    void refreshLinesTable();
    void clearForm();
    void loadDocument(const QString& orderId);
    void convertToPurchase(const QString& orderId);
    void printOrder(const QString& orderId);
    void deleteOrder(const QString& orderId);

    QString m_editId;
    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    LazyHost* m_formHost = nullptr;
    QWidget* formPage = nullptr;
    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* btnNew = nullptr;
    QComboBox* comboSupplier = nullptr;
    PartyPicker* m_supplierPicker = nullptr;
    QPushButton* btnAddSupplier = nullptr;
    QLineEdit* editSupName = nullptr;
    QLineEdit* editSupPhone = nullptr;
    QDateEdit* dateOrder = nullptr;
    QDateEdit* dateExpected = nullptr;
    QLineEdit* editNotes = nullptr;
    QLabel* lblDocNo = nullptr;
    QLineEdit* itemSearch = nullptr;
    QPushButton* btnAddProduct = nullptr;
    QTableWidget* itemResults = nullptr;
    QLabel* selectedItemLabel = nullptr;
    QDoubleSpinBox* spinQty = nullptr;
    QDoubleSpinBox* spinBonus = nullptr;
    QDoubleSpinBox* spinCost = nullptr;
    QPushButton* btnAddLine = nullptr;
    QVariantMap m_currentItem;
    QTableWidget* linesTable = nullptr;
    QLabel* lblSubtotal = nullptr;
    QDoubleSpinBox* spinDiscount = nullptr;
    QLabel* lblTotal = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QList<Line> m_lines;
    ShownStamp m_shown;
    // The rows the list shows, as read, and what their cells were written under.
    QList<QVariantMap> m_listedRows;
    QString m_listedLook;
};
