#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVariantMap>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QWidget;
class VariantChipPicker;

// Editor of the size by colour table: a plain number field with `decimals` places.
class VariantCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    VariantCellDelegate(int decimals, QObject* parent);
    ~VariantCellDelegate() override;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

private:
    int m_dec = 0;
};

// The size and colour section of the product form, in the clothing and footwear modes: a
// left card to choose gender, size system, collection, sizes and colours, and the right
// "Size × Colour Stock" card with one row per combination, its stock and sale price.
// The table is written to the variant service only after the product itself is saved.
class VariantMatrixCard : public QObject
{
    Q_OBJECT

public:
    // The form's own fields the card reads or drives; any may be null.
    struct FormFields
    {
        QWidget* msgParent = nullptr;
        QScrollArea* formScroll = nullptr;
        QDoubleSpinBox* spinOpening = nullptr;
        QDoubleSpinBox* spinSale = nullptr;
        QDoubleSpinBox* spinPurchase = nullptr;
        QDoubleSpinBox* spinWholesale = nullptr;
        QLabel* lblApparelStockHint = nullptr;
        // Stock kept by size and colour carries no serial numbers: the box is switched off
        // while the table has rows.
        QCheckBox* chkSerial = nullptr;
    };

    VariantMatrixCard(const FormFields& fields, QObject* parent);
    ~VariantMatrixCard() override;

    // Builds both cards once; returns the left card, hidden. rightCard() is the table card.
    QFrame* buildVariantCard();
    QFrame* rightCard() const { return variantMatrixCard; }

    void refreshVariantSectionVisibility();
    int currentBusinessMode() const;
    bool isApparelMode() const;
    bool variantMatrixActive() const;
    void reloadVariantPresets();
    void applySizePresets(bool userChange);
    void rebuildMatrixRows(const QStringList& sizes, const QStringList& colors);
    void setMatrixRow(int row, const QString& size, const QString& color, int vid, double stock, double price,
                      double origStock, double origPrice);
    void updateVariantTotals();
    void resetVariantUi();
    // Writes the table for `itemId`: creates missing combinations, moves each changed stock
    // by the difference to the figure it was loaded with, updates changed prices. A write
    // that fails leaves its row as it was (tried again next time) and adds one line to
    // errOut; the others stay written.
    bool commitVariantMatrix(int itemId, QString* errOut);
    void loadVariantMatrixForItem(int itemId);
    void onBuildVariantMatrix();

    // The product's gender, size system and collection into the combos (for an edit).
    void loadProductFields(const QVariantMap& item);
    // "gender", "size_system", "collection" and "has_variants" of the save record, and no
    // opening stock while the product is kept by variant.
    void addProductFields(QVariantMap& data, int editingId) const;
    // Matches the table to the pickers' choice; the save does it before the commit.
    void syncRowsWithPickers();
    int rowCount() const;
    double totalStock() const;

    QComboBox* sizeSystemCombo() const { return comboSizeSystem; }
    VariantChipPicker* sizePicker() const { return pickSizes; }
    QTableWidget* table() const { return variantMatrixTable; }
    QLabel* totalLabel() const { return lblVariantTotal; }

private:
    void applyBulkStock();
    // The rows' writes of commitVariantMatrix, inside its transaction.
    void commitRows(int itemId, QStringList* errors);
    // Whether a row of the table is a variant the product already has.
    bool holdsSavedVariants() const;

    FormFields m_form;
    QFrame* variantSection = nullptr;
    QFrame* variantMatrixCard = nullptr;
    QComboBox* comboGender = nullptr;
    QComboBox* comboSizeSystem = nullptr;
    QComboBox* comboCollection = nullptr;
    VariantChipPicker* pickSizes = nullptr;
    VariantChipPicker* pickColors = nullptr;
    QTableWidget* variantMatrixTable = nullptr;
    QPushButton* btnBuildVariantMatrix = nullptr;
    QDoubleSpinBox* spinBulkStock = nullptr;
    QWidget* bulkStockRow = nullptr;
    QLabel* lblVariantTotal = nullptr;
    QLabel* lblMatrixEmpty = nullptr;
    int m_presetMode = -1;
    bool m_buildingMatrix = false;
    bool m_serialLocked = false;
    // What an edited product held, kept for the save record outside the apparel modes,
    // where the combos are not shown and a save must not blank the stored values.
    QVariantMap m_loadedFields;
};
