#pragma once

#include <QDialog>
#include <QVariantMap>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SerialInputWidget;
namespace UiStyle {
class ZeroAwareDoubleSpinBox;
}

// Receives new stock of one product outside any purchase: quantity, unit cost, a supplier
// remembered on the product only, a note, one serial per unit for serial-tracked products,
// or one chosen size/colour variant. No purchase, ledger entry or money movement.
class StockInDialog : public QDialog
{
    Q_OBJECT

public:
    StockInDialog(int itemId, QWidget* parent = nullptr);
    ~StockInDialog() override;

    // The widget the guided tour points at for "qty", "cost", "supplier", "note", "serial" or
    // "ok" (exact); null for anything else.
    QWidget* guideField(const QString& key) const;

private slots:
    void onQtyChanged(double v);
    void onSerialRowsChanged(int count);
    void onAccept();

private:
    int m_itemId = 0;
    bool m_trackSerial = false;
    bool m_syncing = false;
    bool m_hasVariants = false;
    QVariantMap m_item;
    UiStyle::ZeroAwareDoubleSpinBox* spinQty = nullptr;
    UiStyle::ZeroAwareDoubleSpinBox* spinCost = nullptr;
    QComboBox* supplierCombo = nullptr;
    QLineEdit* editNote = nullptr;
    SerialInputWidget* serialInput = nullptr;
    QLabel* serialLabel = nullptr;
    QPushButton* btnOk = nullptr;
    QComboBox* variantCombo = nullptr;
    QLabel* variantStockLabel = nullptr;
};
