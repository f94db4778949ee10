#pragma once

#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QDateEdit;
class LazyHost;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTextEdit;
class QTimer;

namespace UiStyle {
class ZeroAwareDoubleSpinBox;
}

// The register of the shop's fixed assets: a header with the list's count and value, and
// four tabs (the asset form, the asset list, the maintenance history, the asset report).
// From the list an asset is viewed, edited, deleted, paid, maintained or given additional
// costs; the report lists the assets bought in a period and exports or prints them.
class FixedAssetWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FixedAssetWidget(QWidget* parent = nullptr);
    ~FixedAssetWidget() override;

    // The printed report: the cards' figures and the rows the report table shows (the
    // report tab is made for it when it was not yet).
    QString reportHtml();

    int currentListPage() const { return listPage; }
    int currentListPageSize() const { return listPageSize; }
    int currentEditingAssetId() const { return editingAssetId; }

    // Puts the form into edit mode for the asset of the current branch; false when there is
    // no such asset.
    bool fillFormFromAsset(int assetId);

public slots:
    void refresh();
    void onSaveAsset();
    void onClearForm();
    void onBrowseImage();

private slots:
    void onListFilterChanged();
    void onListPagePrev();
    void onListPageNext();
    void onListPageSizeChanged(int index);
    void onReportFilterChanged();

private:
    void setupUI();
    void ensureTables();
    QWidget* buildFormTab();
    void onAddCategory();
    void reloadCategoryCombos(const QString& select);
    void rebuildAccountCombo(QComboBox* combo, int selectedId);
    void rebuildSupplierCombo(QComboBox* combo, const QString& selectedId);
    void clearForm();
    void updateDueLabel();
    QString money(double v) const;
    QWidget* buildListTab();
    QWidget* buildMaintenanceTab();
    QWidget* buildReportTab();
    void loadList();
    void fillListRow(int row, const QVariantMap& asset);
    int currentListAssetId() const;
    void onDeleteAsset();
    void viewAssetPayments(int assetId);
    void payAssetDueDialog(int assetId);
    // True when asset writes may go to the current branch; otherwise says why and is false.
    bool requireAssetWrite();
    void addAdditionalCostDialog(int assetId);
    void payAdditionalCostDueDialog(int costId);
    void showAssetDetailsDialog(int assetId);
    void onAddMaintenance(int preselectAssetId);
    void rebuildAssetCombo(QComboBox* combo, int selectedId);
    void onExportReport();
    void onPrintReport();
    void loadReport();
    void loadMaintenanceHistory(int assetId);
    void updateListPaginationBar(int total);
    int listPageCount() const;

    // Each tab is made when first opened or filled; the list, shown first, at once.
    void ensureFormTab();
    void ensureReportTab();
    void formTabBuilt();
    void maintenanceTabBuilt();

    QTabWidget* tabs = nullptr;
    LazyHost* formHost = nullptr;
    LazyHost* listHost = nullptr;
    LazyHost* maintHost = nullptr;
    LazyHost* reportHost = nullptr;

    QLineEdit* editName = nullptr;
    QComboBox* comboCategory = nullptr;
    QLineEdit* editBrand = nullptr;
    QLineEdit* editModel = nullptr;
    QLineEdit* editSerial = nullptr;
    QDateEdit* datePurchase = nullptr;
    UiStyle::ZeroAwareDoubleSpinBox* spinPrice = nullptr;
    UiStyle::ZeroAwareDoubleSpinBox* spinPaid = nullptr;
    QLabel* lblDueNow = nullptr;
    bool paidTouched = false;
    QComboBox* comboAccount = nullptr;
    QComboBox* comboPayMethod = nullptr;
    QComboBox* comboLocation = nullptr;
    QComboBox* comboSupplier = nullptr;
    // Narrows the supplier choice to the suppliers holding the typed text, a page at a time.
    QLineEdit* editImagePath = nullptr;
    QTextEdit* editNote = nullptr;
    QLabel* lblFormMode = nullptr;
    QPushButton* btnSave = nullptr;
    int editingAssetId = 0;
    // The stored purchase date of the asset being edited when it is no date (shown as it
    // is in the date field); empty once a date is chosen.
    QString unreadPurchaseDate;
    void showPurchaseDate(const QDate& date, const QString& unread);

    QLineEdit* listSearch = nullptr;
    QComboBox* listCategory = nullptr;
    QComboBox* listLocation = nullptr;
    QComboBox* listStatus = nullptr;
    QTableWidget* listTable = nullptr;
    QLabel* listCountLabel = nullptr;
    QLabel* listTotalLabel = nullptr;
    QPushButton* listPagePrev = nullptr;
    QPushButton* listPageNext = nullptr;
    QLabel* listPageInfoLabel = nullptr;
    QComboBox* listPageSizeCombo = nullptr;
    int listPage = 0;
    int listPageSize = 25;
    int listTotal = 0;

    QTableWidget* maintHistory = nullptr;
    QPushButton* maintMore = nullptr;
    int maintHistoryLimit = 200;

    QDateEdit* reportFrom = nullptr;
    QDateEdit* reportTo = nullptr;
    QComboBox* reportCategory = nullptr;
    QComboBox* reportLocation = nullptr;
    QLabel* cardTotalAssets = nullptr;
    QLabel* cardTotalValue = nullptr;
    QLabel* cardUnderMaint = nullptr;
    QLabel* cardMonthValue = nullptr;
    QTableWidget* reportTable = nullptr;
};
