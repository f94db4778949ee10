#pragma once

#include "pages/inventory/masterdatadialog.h"

#include <QHash>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class BackgroundRead;

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;

// The full editor of one master table, embedded as a tab of the products page:
// categories, brands and units as a searchable side list with a detail column, warranties
// as one table with stat cards. Every successful change reloads the page and emits
// dataChanged(), which the products page uses to refresh its pickers and list.
class MasterDataPage : public QWidget
{
    Q_OBJECT
public:
    // With `loadWhenShown` the page reads its lists only while it is on screen: it reloads
    // at every show, and a reload asked while it is hidden is left to that show.
    explicit MasterDataPage(MasterDataDialog::Type type, QWidget* parent = nullptr, bool loadWhenShown = false);
    ~MasterDataPage() override;

    QString tableName() const;
    QString titleText() const;
    QString fkColumn() const;

signals:
    void dataChanged();

protected:
    void showEvent(QShowEvent* event) override;

public slots:
    void reload();
    void manageUnitConversions(int conversionId);

private slots:
    void onSideListSelected();
    void onAdd();
    void onEdit();
    void onDelete();
    void onSave();
    void onCancelEdit();
    void onSelectionChanged();
    void addBrandModelDialog();

private:
    void setupUI();
    void setupCategoryBrandSplit();
    void setupUnitWarrantyTable();
    void fillDetail(int id);
    void setEditMode(bool on);
    void openMasterFormPopup(bool isEdit);
    void reloadBrandModels(int brandId);
    void editBrandModelDialog(int modelId, const QString& curName, const QString& curCode);
    void deleteBrandModelAction(int modelId, const QString& name);
    void deleteConversion(int conversionId, const QString& label);
    void reloadSideList(const QList<QVariantMap>& rows, const QString& search);
    void reloadWarrantyTable(const QList<QVariantMap>& rows);
    // The selected category's or brand's products, read a batch at a time and only while
    // the page is on screen.
    void fillRelatedProducts();
    void appendRelatedProducts();
    // Counts the products of every entry on a connection of its own (it reads the whole
    // catalogue); the rows show "…" until the counts arrive. Every reload reads them again.
    void readProductCounts();
    void showProductCounts();
    QString sideRowText(const QVariantMap& row) const;
    // A row's menu, filled when it is opened (see MasterDataRows): Edit and Delete, gated.
    void fillRowMenu(QMenu* menu, const std::function<void()>& onEdit, const std::function<void()>& onDelete);
    void fillSideRowMenu(QMenu* menu, int row);
    void fillWarrantyRowMenu(QMenu* menu, int row);

    MasterDataDialog::Type m_type;
    int m_editId = 0;
    int m_selectedId = 0;
    // Products per entry as the list last read them (one grouped read of every product):
    // the detail of the entry chosen shows the same figure without counting again.
    QHash<int, int> m_productCounts;
    bool m_countsPending = false;
    // The side list's entries, row for row, to write their counts in when they arrive.
    QList<QVariantMap> m_sideRows;
    QLineEdit* editName = nullptr;
    QLineEdit* editShort = nullptr;
    QSpinBox* spinDuration = nullptr;
    QComboBox* comboDurationType = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* formBox = nullptr;
    QLabel* countLabel = nullptr;
    QListWidget* sideList = nullptr;
    QLineEdit* sideSearch = nullptr;
    QLabel* detailTitle = nullptr;
    QLabel* detailBody = nullptr;
    QTableWidget* relatedProductsTable = nullptr;
    bool m_loadWhenShown = false;
    int m_relatedId = 0;
    int m_relatedTotal = 0;
    bool m_relatedStale = false;
    QTableWidget* modelsTable = nullptr;
    QPushButton* btnAddModel = nullptr;
    QLabel* modelStatCount = nullptr;
    QLabel* modelStatStock = nullptr;
    QLabel* modelStatValue = nullptr;
    QLabel* modelsEmpty = nullptr;
    QTableWidget* conversionTable = nullptr;
    QPushButton* btnAddConversion = nullptr;
    QLabel* unitStatShort = nullptr;
    QLabel* unitStatConversions = nullptr;
    QLabel* unitStatProducts = nullptr;
    QLabel* conversionEmpty = nullptr;
    QLabel* conversionCountPill = nullptr;
    QTableWidget* table = nullptr;
    QLabel* statTotal = nullptr;
    QLabel* statActive = nullptr;
    QLabel* statExtra = nullptr;
    QLabel* statProducts = nullptr;
    // Last, so its read is stopped before the page's widgets go.
    std::unique_ptr<BackgroundRead> m_countRead;
};
