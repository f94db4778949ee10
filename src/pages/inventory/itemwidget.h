#pragma once

#include <QHash>
#include <QMap>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <memory>

#include "pages/inventory/masterdatadialog.h"
#include "pages/pharmacy/batchentrydialog.h"
#include "ui/guidecoach.h"

class BackgroundRead;
class CollectionPage;
class LazyHost;
class MasterDataPage;
class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;
class QTableView;
class TradeHistoryModel;
class QVBoxLayout;
class SerialInputWidget;
class StockReportWidget;
class VariantMatrixCard;
class StockInDialog;
namespace UiStyle {
class ZeroAwareDoubleSpinBox;
}

// The products page: the catalogue of the current branch with its filters, the product
// list and detail panel, the stock report and the master-data tabs.
class ItemWidget : public QWidget
{
    Q_OBJECT

public:
    // What is built: the whole page, or only what its product form needs (another screen
    // adding or editing a product: no list, no list reads; see ProductDialog).
    enum class Part { Page, FormOnly };
    explicit ItemWidget(QWidget* parent = nullptr, Part part = Part::Page);
    ~ItemWidget() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

public:

    // Rows the product list reads from the database at a time, as the list scrolls.
    static constexpr int kBatch = 120;
    // A refresh looks this far for the product that was selected before.
    static constexpr int kSelectionReach = 1500;

signals:
    void requestLabelPrint(int itemId);
    void requestSale(int itemId);
    void transactionActionRequested(const QString& type, const QString& invoiceNo, const QString& action);
    // The count of the whole list, read apart, is in (productCount() holds it).
    void productCounted();

public slots:
    void refreshData();
    void applyGlobalSearch(const QString& text);
    bool openAddProductDialog();
    bool openEditProductDialog(int id);

public:
    void refreshList();
    void onAddClicked();
    // The product save record the form holds (for the add and edit dialogs of other screens
    // and for tests).
    QVariantMap collectFormData() const;
    void stockInItem(int id);
    // The count of the whole list; while it is being read, the rows read so far.
    int productCount() const { return m_totalRows; }
    bool productCountPending() const { return m_countPending; }
    // The action menu of a listed row, made on first use.
    QMenu* productRowMenu(int row);

private:
    void setupUI();
    void setupListPage();
    QWidget* msgParent();
    void openMaster(MasterDataDialog::Type type, QComboBox* targetCombo);
    void toggleFilters();
    void onAutoSyncFinished(bool ok, const QString& message);
    void refreshCurrentView();

    // Product list.
    void setupAllProductsSplit(QWidget* parent);
    void reloadFilterCombos();
    void appendProductRows(int upto);
    void onProductListSelected();
    QPair<QString, QString> rowLines(const QVariantMap& row) const;

    // Detail panel and row actions.
    void fillProductDetailPanel(int itemId);
    void showDetails(int id);
    void showSerials(int id);
    void deleteItem(int id);
    bool editItem(int id);
    void refreshStockReport();
    void exportProducts();


    QWidget* listPage = nullptr;
    QTabWidget* mainTabs = nullptr;
    QLineEdit* searchEdit = nullptr;
    QComboBox* filterType = nullptr;
    QComboBox* filterCategory = nullptr;
    QComboBox* filterBrand = nullptr;
    QComboBox* filterUnit = nullptr;
    QComboBox* filterActive = nullptr;
    QComboBox* filterSerial = nullptr;
    QCheckBox* chkLowStock = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnFilter = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnImport = nullptr;
    QPushButton* btnTemplate = nullptr;
    QFrame* filterCard = nullptr;
    bool m_filtersVisible = false;

    QListWidget* productList = nullptr;
    QLineEdit* productSearch = nullptr;
    QLabel* detailTitle = nullptr;
    QLabel* detailBody = nullptr;
    QTableView* txnTable = nullptr;
    TradeHistoryModel* m_trades = nullptr;
    int m_selectedProductId = 0;
    // A page built in a window before it is shown waits with the selected product's detail
    // and trades until its first paint (see fillProductDetailPanel).
    bool m_paintedOnce = false;
    bool m_detailHeld = false;

    StockReportWidget* stockReport = nullptr;

    MasterDataPage* categoryPage = nullptr;
    MasterDataPage* unitPage = nullptr;
    MasterDataPage* brandPage = nullptr;
    MasterDataPage* warrantyPage = nullptr;
    // The master tabs' hosts, each with the list it shows once built.
    QList<QPair<QWidget*, MasterDataDialog::Type>> m_masterHosts;
    void ensureMasterPage(QWidget* host);

    // ---- Product form ---------------------------------------------------------------------
    // Builds the form on its first use; false when it could not be built.
    bool ensureFormDialog();
    void setupFormDialog();
    void updateUnitButton();
    static void selectById(QComboBox* combo, int id);
    void reloadFormCombos();
    void reloadConversionCombos(int selectedSecondaryUnitId, int selectedConversionId);
    void openUnitSelectionDialog();
    void clearForm();
    void loadForm(const QVariantMap& it);
    void regenerateSku();
    void onCancelClicked();
    void onChooseImage();
    void onClearImage();
    void setImagePreview(const QString& path);
    bool validateForm();
    void onSaveClicked();
    // Opening stock, models, medicine details and business-mode tailoring of the form.
    void onTypeChanged();
    void onTrackSerialToggled();
    void updateOpeningVisibility();
    void clearModelSelection();
    QString selectedModelNames() const;
    void applyProductFormBusinessMode();

    QDialog* formDialog = nullptr;
    QScrollArea* formScroll = nullptr;
    QLabel* formTitle = nullptr;
    QLineEdit* editName = nullptr;
    QLineEdit* editSku = nullptr;
    QPushButton* btnAutoSku = nullptr;
    QWidget* modelChipHost = nullptr;
    QPushButton* btnPickModels = nullptr;
    QPushButton* btnModelPrices = nullptr;
    QList<int> m_selectedModelIds;
    bool m_modelStockEdited = false;
    QMap<int, QVariantMap> m_modelRows;
    QComboBox* comboType = nullptr;
    QComboBox* comboCategory = nullptr;
    QComboBox* comboBrand = nullptr;
    QComboBox* comboUnit = nullptr;
    QComboBox* comboSecondaryUnit = nullptr;
    QPushButton* btnSelectUnit = nullptr;
    QComboBox* comboOpeningUnit = nullptr;
    QComboBox* comboWarranty = nullptr;
    QFrame* medicineSection = nullptr;
    QLabel* productInfoTitle = nullptr;
    QWidget* modelTypeRowWidget = nullptr;
    QWidget* whLocRowWidget = nullptr;
    QWidget* descGroupWidget = nullptr;
    QWidget* medBrandNameGroup = nullptr;
    QLabel* medicineSectionTitle = nullptr;
    QComboBox* comboGeneric = nullptr;
    QComboBox* comboManufacturer = nullptr;
    QComboBox* comboDosageForm = nullptr;
    QLineEdit* editStrength = nullptr;
    QLineEdit* editMedBrandName = nullptr;
    QDoubleSpinBox* spinMrp = nullptr;
    QCheckBox* chkPrescription = nullptr;
    QCheckBox* chkAntibiotic = nullptr;
    QCheckBox* chkControlled = nullptr;
    QFrame* warrantySection = nullptr;
    QDoubleSpinBox* spinPurchase = nullptr;
    QDoubleSpinBox* spinSale = nullptr;
    QDoubleSpinBox* spinWholesale = nullptr;
    UiStyle::ZeroAwareDoubleSpinBox* spinMinStock = nullptr;
    QLineEdit* editLocation = nullptr;
    QComboBox* comboActive = nullptr;
    QCheckBox* chkSerial = nullptr;
    QCheckBox* statusToggle = nullptr;
    QFrame* openingCard = nullptr;
    UiStyle::ZeroAwareDoubleSpinBox* spinOpening = nullptr;
    QVBoxLayout* leftFormLayout = nullptr;
    QVBoxLayout* rightFormLayout = nullptr;
    QFrame* imageCard = nullptr;
    QLabel* serialLabel = nullptr;
    SerialInputWidget* serialInput = nullptr;
    QFrame* stockInfoCard = nullptr;
    QLabel* stockInfoLabel = nullptr;
    QPlainTextEdit* editDescription = nullptr;
    QLabel* lblApparelStockHint = nullptr;
    QFrame* restaurantSection = nullptr;
    QSpinBox* spinCookingTime = nullptr;
    QComboBox* comboKitchenStation = nullptr;
    QComboBox* comboRecipe = nullptr;
    QCheckBox* chkVeg = nullptr;
    QCheckBox* chkAvailable = nullptr;
    QLabel* lblFoodCost = nullptr;
    QDoubleSpinBox* spinVatPercent = nullptr;
    QLabel* imagePreview = nullptr;
    QPushButton* btnChooseImage = nullptr;
    QPushButton* btnClearImage = nullptr;
    // The picture as stored on the product: a file name inside the program's picture folder.
    QString currentImagePath;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    QStringList pendingSerials;
    bool isEditMode = false;
    int editingId = 0;
    bool skuManual = false;
    bool loadingForm = false;
    bool m_editOrigTrackSerial = false;
    bool m_purePharmacyMode = false;
    QLabel* lblOpeningBatch = nullptr;
    QPushButton* btnOpeningBatch = nullptr;
    // The scan code the edited product was loaded with: the form has no field for it, so an
    // edit carries it over instead of erasing it.
    QString m_loadedBarcode;

    // The product list reads its rows page by page, with the filter the widgets show: the
    // rows read so far and the total the count label shows.
    QList<QVariantMap> m_rows;
    int m_totalRows = 0;
    // A list's count that is not kept is read on a connection of its own; until it is in,
    // m_totalRows holds the rows read so far and more are read as the list is scrolled.
    std::unique_ptr<BackgroundRead> m_countRead;
    bool m_countPending = false;
    void showProductCount();
    bool m_refilling = false;
    QPointer<QMenu> m_rowMenu;

    // ---- Size and colour variants and the Collections tab (itemwidget_variants.cpp) --------
    // The form's size and colour cards; the matrix is written after the product is saved.
    void buildVariantCard();
    void resetVariantCard();
    void loadVariantCard(const QVariantMap& item);
    void addVariantFields(QVariantMap& data) const;
    // Writes the matrix of the saved product (editingId), reports failed rows in one
    // warning; returns the line the add message gains.
    QString commitVariantCard();
    void setupCollectionsTab();
    void refreshCollectionsTab();
    VariantMatrixCard* m_variantCard = nullptr;
    // The Collections tab's place, and its page once the tab was first chosen.
    LazyHost* m_collectionsTab = nullptr;
    CollectionPage* m_collections = nullptr;
    // The pharmacy tabs: the cloud medicine catalogue and the medicine master lists, shown
    // in the pharmacy business modes and read only when one of them is the tab on show
    // (itemwidget_pharmacytabs.cpp).
    void setupPharmacyTabs();
    void reloadShownPharmacyTab();
    // The medicine tabs' places (their pages are made on first choice).
    QWidget* m_medicineCatalogTab = nullptr;
    QList<QWidget*> m_medicineMasterTabs;
    QWidget* m_batchStockTab = nullptr;
    // ---- Opening serials and batches, models, business-mode tailoring, medicine details
    // and the product tours (itemwidget_opening/_models/_modes/_medicine/_tour.cpp) --------
public:
    // The first-use tour over this page: the add-product step and its form coach; true
    // only when a product was saved and the tour was not skipped.
    bool runAddProductGuide();
    // The product list tour, handing over to a coach over the stock-in dialog.
    void runProductListGuide();
    void startProductFormCoach();
    void startStockDialogCoach(StockInDialog* dlg);
    // The coaches running now (null when none), for the launcher and tests.
    GuideCoach* pageCoach() const { return m_guideCoach; }
    GuideCoach* productFormCoach() const { return m_guideFormCoach; }
    GuideCoach* stockDialogCoach() const { return m_guideStockCoach; }
    // Tabs and titles of the page for the shop's business mode.
    void applyItemPagePharmacyTabs();

private:
    void onOpeningQtyEditingFinished();
    void onSerialRowsChanged(int count);
    bool openingNeedsBatch() const;
    bool promptOpeningBatch();
    void updateOpeningBatchSummary();
    // Turns `qty` of the product's unbatched stock (the quantity this save added) into the
    // batch entered for it.
    void applyOpeningBatch(int itemId, double qty);
    void rebuildModelChips();
    void openModelPicker();
    bool editModelStockPrices(bool newItem);
    void reloadKitchenStations();
    void reloadRecipes();
    void reloadMedicineCombos();
    void loadMedicineDetail(int itemId);
    // False with the reason when the medicine row could not be written.
    bool saveMedicineDetail(int itemId, QString* err = nullptr);
    // After the product row is stored but a later step asks the user to correct the form:
    // the form goes on as an edit of that product, so the next save does not add it again.
    void continueAsEditOf(int itemId);

    Pharmacy::BatchInput m_openingBatch;
    bool m_openingBatchSet = false;
    bool syncingQty = false;
    bool m_promptingSerials = false;
    // Stock the form stored without its batch yet (its medicine row could not be written);
    // the next successful save turns it into the batch.
    double m_unbatchedOpeningQty = 0;
    QPointer<GuideCoach> m_guideCoach;
    QPointer<GuideCoach> m_guideFormCoach;
    QPointer<GuideCoach> m_guideStockCoach;
    bool m_guideFormPending = false;
    bool m_guideStockPending = false;
    bool m_guideSaved = false;
};
