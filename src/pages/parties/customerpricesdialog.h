#pragma once

#include <QDialog>
#include <QString>

class QCompleter;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTableWidget;
class QTimer;

// One customer's own prices of products: the list, and a product search with a price to
// add or replace one. The point of sale and the sales form charge these prices before the
// wholesale or retail price, so adding, changing and removing one needs the right to edit
// customers; looking at them does not.
class CustomerPricesDialog : public QDialog
{
    Q_OBJECT

public:
    CustomerPricesDialog(const QString& customerId, const QString& customerName, QWidget* parent = nullptr);

    int selectedItemId() const { return m_selectedItemId; }

private:
    void reloadPrices();
    void reloadProducts();
    void pickProduct(const QModelIndex& index);
    void savePrice();
    void removePrice(int itemId);

    QString m_customerId;
    int m_selectedItemId = 0;
    QLineEdit* m_search = nullptr;
    QDoubleSpinBox* m_price = nullptr;
    QPushButton* m_btnSave = nullptr;
    QStandardItemModel* m_productModel = nullptr;
    QCompleter* m_completer = nullptr;
    // Typing pauses before the products are searched: each search reads the catalogue.
    QTimer* m_searchPause = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_empty = nullptr;
    QLabel* m_count = nullptr;
};
