#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>

class QDoubleSpinBox;
class QPushButton;
class QTableWidget;

// Size and colour picker: one row per active variant of an item with its stock and a
// quantity box. Confirming needs at least one quantity above 0.
class VariantPickDialog : public QDialog
{
    Q_OBJECT

public:
    struct Pick
    {
        int variantId = 0;
        QString size;
        QString color;
        double qty = 0;
        QVariantMap variant;
    };

    VariantPickDialog(int itemId, const QString& itemName, double defaultQty, bool allowQtyEdit, QWidget* parent,
                      bool allowOutOfStock);

    void setConfirmText(const QString& text);

    // After acceptance: one entry per row with a quantity above 0, in row order.
    QList<Pick> selections() const { return m_picks; }
    int selectedVariantId() const { return m_picks.isEmpty() ? 0 : m_picks.first().variantId; }
    QString selectedSize() const { return m_picks.isEmpty() ? QString() : m_picks.first().size; }
    QString selectedColor() const { return m_picks.isEmpty() ? QString() : m_picks.first().color; }
    double selectedQty() const { return m_picks.isEmpty() ? 0.0 : m_picks.first().qty; }
    QVariantMap selectedVariant() const { return m_picks.isEmpty() ? QVariantMap() : m_picks.first().variant; }

    QTableWidget* table() const { return m_table; }
    QDoubleSpinBox* qtyBox(int row) const;

    void accept() override;

private:
    QTableWidget* m_table = nullptr;
    QPushButton* m_confirm = nullptr;
    QList<QVariantMap> m_variants;
    QList<Pick> m_picks;
};
