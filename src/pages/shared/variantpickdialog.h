#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QDoubleSpinBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The size and colour picker of the selling and buying screens: one row card per variant of
// a product with its stock, price and a quantity stepper, size and colour filter chips and a
// live summary. Reads the matrix once when built; a pick carries the variant record the row
// showed. Writes nothing.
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
    ~VariantPickDialog() override;

    void setConfirmText(const QString& text);
    // Buying screens: each row, and the summary, at the variant's purchase price (or
    // `fallbackCost` where it has none) rather than its sale price.
    void setPricedAtCost(double fallbackCost);

    // After acceptance: one entry per row with a quantity above 0, in row order.
    QList<Pick> selections() const { return m_picks; }
    int selectedVariantId() const { return m_picks.isEmpty() ? 0 : m_picks.first().variantId; }
    QString selectedSize() const { return m_picks.isEmpty() ? QString() : m_picks.first().size; }
    QString selectedColor() const { return m_picks.isEmpty() ? QString() : m_picks.first().color; }
    double selectedQty() const { return m_picks.isEmpty() ? 0.0 : m_picks.first().qty; }
    QVariantMap selectedVariant() const { return m_picks.isEmpty() ? QVariantMap() : m_picks.first().variant; }

    // The row cards, for the screens' tests: how many, and a row's quantity box.
    int rowCount() const { return int(m_rows.size()); }
    QDoubleSpinBox* qtyBox(int row) const;
    QFrame* rowCard(int row) const;
    bool rowEnabled(int row) const;
    QPushButton* confirmButton() const { return m_okBtn; }
    QLabel* summaryLabel() const { return m_summary; }

    // The confirm: the picks of every row with a quantity, or a warning and the dialog
    // stays open.
    void accept() override;

private:
    struct Row
    {
        QFrame* frame = nullptr;
        QDoubleSpinBox* spin = nullptr;
        QString size;
        QString color;
        int variantId = 0;
        double stock = 0;
        double price = 0;
        bool enabled = false;
        QVariantMap record; // the variant as the matrix read it
    };

    QWidget* buildFilterRow(const QString& caption, const QStringList& values, bool sizes);
    void buildFilters(const QStringList& sizes, const QStringList& colors);
    QFrame* buildRowCard(Row& row);
    void applyFilter();
    void styleRow(const Row& row);
    void refreshSummary();
    void step(int index, int direction);

    double m_defaultQty = 1;
    bool m_allowQtyEdit = false;
    bool m_allowOutOfStock = false;
    QString m_filterSize;
    QString m_filterColor;
    QList<Row> m_rows;
    QList<Pick> m_picks;
    QWidget* m_sizeFilterWrap = nullptr;
    QWidget* m_colorFilterWrap = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_empty = nullptr;
    QPushButton* m_okBtn = nullptr;
};
