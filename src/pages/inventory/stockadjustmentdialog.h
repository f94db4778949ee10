#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QCompleter;
class QDateEdit;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPlainTextEdit;
class QPushButton;
class QStandardItemModel;
class QTableWidget;
class QTimer;

// Records one stock adjustment: a dated increase or decrease of several products with a
// reason, an optional warehouse, reference and note. Products are found through the
// search field and its suggestion list; the posting itself is the data layer's.
class StockAdjustmentDialog : public QDialog
{
    Q_OBJECT

public:
    explicit StockAdjustmentDialog(QWidget* parent = nullptr);
    ~StockAdjustmentDialog() override;

    // The number of the saved adjustment; empty until a save succeeds.
    QString savedAdjustmentNo() const;

    struct Line
    {
        int itemId = 0;
        QString name;
        QString sku;
        QString unit;
        QString secondaryUnit;
        double conversionRate = 0;
        double stock = 0;
        double qty = 0;
        double unitCost = 0;
        int modelId = 0;
        int variantId = 0;
        QString variantSize;
        QString variantColor;
    };

private slots:
    void onTypeChanged(int index);
    void onAddProduct();
    void onRemoveProduct();
    void onQtyChanged();
    void onSave();

private:
    void setupUI();
    void rebuildReasonList();
    void rebuildLinesTable();
    void updateTotals();
    bool validate() const;
    void addItemToLines(const QVariantMap& item);
    void addVariantLines(const QVariantMap& item);
    void lineAdded();
    void setupProductSuggestions();
    void refreshSuggestions();
    void onSuggestionActivated(const QModelIndex& index);
    bool isDecrease() const;

    QLabel* lblAdjNo = nullptr;
    QDateEdit* dateEdit = nullptr;
    QComboBox* typeCombo = nullptr;
    QComboBox* reasonCombo = nullptr;
    QComboBox* warehouseCombo = nullptr;
    QLineEdit* refEdit = nullptr;
    QLineEdit* productSearch = nullptr;
    QTableWidget* linesTable = nullptr;
    QPlainTextEdit* noteEdit = nullptr;
    QLabel* lblTotalItems = nullptr;
    QLabel* lblTotalQty = nullptr;
    QLabel* lblTotalValue = nullptr;
    QPushButton* btnSave = nullptr;
    QCompleter* m_completer = nullptr;
    QStandardItemModel* m_suggestModel = nullptr;
    QTimer* m_suggestTimer = nullptr;
    QString m_adjNo;
    QString m_savedNo;
    QList<Line> m_lines;
};
