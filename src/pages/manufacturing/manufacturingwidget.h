#pragma once

#include "data/manufacturing/mfgreturns.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <memory>

class BackgroundRead;

class QComboBox;
class QDate;
class QDateEdit;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QModelIndex;
class QPoint;
class QPushButton;
class QResizeEvent;
class QScrollArea;
class QStackedWidget;
class QTableView;
class QTimer;
class MfgListModel;

namespace MfgLists {
struct ListQuery;
}

// The Manufacturing page: a dark section list on the left and, on the right, a header card
// (title, hint, row count, search, date filter, Add New and Refresh) above the section's
// list, the finished products or the reports. Raw materials, material purchases and
// purchase returns are listed here; recipes, production, finished products and reports are
// sections of their own source file (manufacturingwidget_production.cpp).
//
// The static members are the module's shared services for every manufacturing screen:
// schema, numbering, material stock and the look of buttons and tables.
class ManufacturingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ManufacturingWidget(QWidget* parent = nullptr);
    ~ManufacturingWidget() override;

    // The main window calls these: before showing the page with the text of its clicked
    // sidebar entry, and each time it shows the page.
    void setSection(const QString& section);
    void refreshData();

    // The key of the section shown ("raw" when none is selected).
    QString currentSectionKey() const;

    // Selects, shows and loads a section ("raw", "purchase", "return", "recipe",
    // "production", "finished", "reports"); an unknown key loads nothing.
    void loadSection(const QString& key);

    // The date filter of the purchase and production lists: active for every preset but
    // "All Dates"; the dates as yyyy-MM-dd.
    bool dateFilterActive() const;
    QString dateFilterFrom() const;
    QString dateFilterTo() const;
    void resetDateFilter();

    // The period of a date preset (0 "All Dates" .. 6 "This Year") on the given day; false
    // for "Custom Range" (7) and unknown indexes, which keep the dates shown.
    static bool datePresetRange(int index, const QDate& today, QDate* from, QDate* to);

    // Makes sure the manufacturing tables exist; one settings read once they do.
    static void ensureSchema();
    // The next number of a manufacturing series, with this device's code: table, column
    // and prefix as the screens name them ("mfg_raw_materials", "code", "RM-"). Empty for a
    // combination that is not one of the five series.
    static QString nextNo(const QString& table, const QString& column, const QString& prefix);
    // Stock on hand and moving average cost of a material in the manufacturing branch
    // (0 without one). The second argument of the stock reader is not used.
    static double currentMaterialStock(const QString& code, const QString& unused = QString());
    static double currentMaterialAvgCost(const QString& code);

    static QString primaryBtnStyle();
    static QString ghostBtnStyle();
    static QString dangerBtnStyle();
    static QString successBtnStyle();
    static QString tableStyle();

    // A result ("Success") or error ("Error") message over the page; returns when closed.
    void showToast(const QString& msg, bool error);

    // ---- Raw materials (manufacturingwidget_material.cpp) --------------------------------
    // The raw material dialog: a new material for an id below 1, else that material, with
    // the current branch's opening stock. True when it was saved.
    bool showRawMaterialDialog(int id);

    // ---- Material purchases (manufacturingwidget_purchase.cpp) ---------------------------
    // The purchase dialog: a new purchase for an empty number, else that one (read-only once
    // Posted). True when it was saved (as a Draft, or finalized).
    bool showPurchaseDialog(const QString& purchaseNo);
    // "Pay Supplier Due" for a purchase with a due; true when a payment was recorded.
    bool showDuePaymentDialog(const QString& purchaseNo);
    static bool postPurchase(const QString& purchaseNo, QString* error);
    static bool reversePurchase(const QString& purchaseNo, QString* error);
    // `amount` is positive both ways; `isRefund` brings the money back into the account.
    static bool recordPurchasePayment(const QString& purchaseNo, double amount, const QString& method, int accountId,
                                      bool isRefund, QString* error);

    // ---- Purchase returns (manufacturingwidget_returns.cpp) ------------------------------
    using MfgReturnPart = MfgReturns::Part;
    // Edits the return `editNo`; an empty number opens the supplier-wise dialog, where every
    // new return is made. True when a return was saved.
    bool showPurchaseReturnDialog(const QString& editNo);
    bool showSupplierReturnDialog();
    // The return read-only, with Edit and Delete; true when either changed it.
    bool showPurchaseReturnView(const QString& returnNo);
    bool confirmDeletePurchaseReturn(const QString& returnNo);
    static bool saveMfgPurchaseReturnCore(const QString& editNo, const QString& purchaseNo, const QDate& date,
                                          const QString& reason, const QString& notes,
                                          const QList<QList<QVariant>>& lines, double refund, const QString& method,
                                          int accountId, QStringList* codesOut, QString* newNo, QString* err);
    static bool saveMfgPurchaseReturn(const QString& editNo, const QString& purchaseNo, const QDate& date,
                                      const QString& reason, const QString& notes, const QList<QList<QVariant>>& lines,
                                      double refund, const QString& method, int accountId, QString* newNo,
                                      QString* err);
    static bool saveMfgSupplierReturn(const QDate& date, const QString& reason, const QString& notes,
                                      const QList<MfgReturnPart>& parts, const QString& method, int accountId,
                                      QStringList* newNos, QString* err);
    static bool reverseMfgPurchaseReturn(const QString& returnNo, QStringList* codes, QString* err, double newInflow,
                                         int newAccount);
    static bool deleteMfgPurchaseReturn(const QString& returnNo, QString* err);

    // ---- Recipes and production (manufacturingwidget_production.cpp) ---------------------
    bool showRecipeDialog(const QString& recipeCode);
    bool showProductionDialog(int id);
    bool finalizeProduction(int id, QString* error);
    bool reverseProduction(int id, QString* error);

    // ---- Row menu (manufacturingwidget_actions.cpp) -------------------------------------
    // The row menu of the current section for list row `row` (null for the finished
    // products and reports, or a row that is not there); each entry carries its action
    // ("edit", "delete", "view", "payments", "due", "finalize", "reverse") as data.
    QMenu* buildRowMenu(int row, QWidget* parent);
    // The entries of that menu put into `menu`; false when the row has none.
    bool fillRowMenu(QMenu* menu, int row);
    // Runs one entry of the row menu on list row `row`.
    void runRowAction(const QString& action, int row);

private slots:
    void onSidebarClicked(QListWidgetItem* item);
    void onAddClicked();
    void onRefreshClicked();
    void onSearchChanged(const QString& text);
    void onDatePresetChanged(int index);
    void onDateRangeEdited();
    void onTableDoubleClicked(const QModelIndex& index);
    void showRowContextMenu(const QPoint& pos);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildUi();
    void placeDateBar();
    QWidget* buildSidebar();
    QWidget* buildHeader();
    QWidget* buildDateBar();
    QWidget* buildReportPage();
    void reloadIfDated();

    void loadRawMaterials();
    void loadMaterialPurchase();
    void loadPurchaseReturns();
    // Shows one list: its rows in the table with these headers (column 0 hidden) and, last
    // (with `rowButtons`), the "Actions" column of the rows' menu buttons; its count in the
    // badge; an empty list when there is no branch or a read fails. The `giveWay` columns
    // (names) give up room so that the list never scrolls sideways.
    void showList(const MfgLists::ListQuery& query, QStringList headers, const QList<int>& giveWay,
                  bool rowButtons = true);
    void clearList();
    // The one-line explanation of the section, in the window's language.
    void setHint(const QString& english);
    // The "Actions  ▾" buttons of list rows `first` to `last`.
    void placeRowButtons(int first, int last);

    // Recipes, production, finished products and reports (manufacturingwidget_production.cpp,
    // manufacturingwidget_finished.cpp).
    void loadRecipes();
    void loadProduction();
    void loadFinishedProducts();
    void loadReports();
    void showReport(const QString& key);

    // The row menu's deletions.
    void deleteRawMaterialRow(int row);
    void deletePurchaseRow(int row);
    void deleteRecipeRow(int row);
    void deleteProductionRow(int row);
    // A list cell of the current section as text.
    QString rowText(int row, int column) const;

    QMap<QString, QString> m_sectionTitles;
    // In a restaurant the page is its kitchen's stock: ingredients, recipes and dishes.
    bool m_kitchenWords = false;
    QListWidget* m_sidebar = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_dateBar = nullptr;
    QComboBox* m_datePreset = nullptr;
    QDateEdit* m_dateFrom = nullptr;
    QDateEdit* m_dateTo = nullptr;
    QPushButton* m_addBtn = nullptr;
    QPushButton* m_refreshBtn = nullptr;
    QStackedWidget* m_stack = nullptr;
    QTableView* m_table = nullptr;
    MfgListModel* m_model = nullptr;
    // The list's column of row buttons; -1 while the list has none.
    int m_actionColumn = -1;
    QWidget* m_reportPage = nullptr;
    QLabel* m_reportTitle = nullptr;
    QTableView* m_reportTable = nullptr;
    MfgListModel* m_reportModel = nullptr;
    QWidget* m_tablePage = nullptr;
    QWidget* m_finishedPage = nullptr;
    QScrollArea* m_finishedScroll = nullptr;
    // Typing reloads the list once the user pauses, not at every key.
    QTimer* m_searchPause = nullptr;
    // The date bar sits in the tool row when it fits there, else in a row of its own.
    QHBoxLayout* m_toolRow = nullptr;
    QHBoxLayout* m_dateRow = nullptr;
    // A search's count, read on a connection of its own while the first page is shown
    // ("256+" until it arrives). Last, so its read is stopped before the page's widgets go.
    std::unique_ptr<BackgroundRead> m_countRead;
};
