#pragma once

#include <QList>
#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTextEdit;
class QTimer;
class QCompleter;
class QStandardItemModel;

// The "Warehouse Management" page: the branch's warehouses with one warehouse's totals,
// the stock of every item per warehouse a page at a time, adding, editing and deleting
// warehouses, and moving stock between two warehouses of the branch at once with its
// history.
class WarehouseWidget : public QWidget
{
    Q_OBJECT

public:
    explicit WarehouseWidget(QWidget* parent = nullptr);
    ~WarehouseWidget() override;

    // Rows of the stock table read at a time.
    static constexpr int kStockPageSize = 100;

public slots:
    void refresh();

private slots:
    void onRefreshWarehouses();
    void onAddWarehouse();
    void onEditWarehouse();
    void onDeleteWarehouse();
    void onWarehouseSelected();
    void onSearchStock();
    void onShowLowStock();
    void onShowOutOfStock();
    void onNewTransfer();
    void onSaveTransfer();
    void onTransferHistory();

private:
    enum class StockView { All, LowStock, OutOfStock };

    void setupUI();
    void applyStyles();
    void loadWarehouses();
    void loadWarehouseDetails(int id);
    void loadStockTable(int warehouseId);
    void fillStockTable(const QList<QVariantMap>& rows, bool outOfStock);
    int currentWarehouseId() const;
    void clearTransferForm();
    // The stock table's current query from its first page, and the page turns.
    void showStock(int warehouseId, StockView view, bool applySearch);
    void loadStockPage();
    void addTransferLine();
    void addTransferRow(const QVariantMap& line);
    void removeTransferLine(QWidget* holder);
    void fillProductChoices(const QString& search);

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    QTableWidget* tblWarehouses = nullptr;
    QLineEdit* searchWarehouse = nullptr;
    QPushButton* btnAddWh = nullptr;
    QPushButton* btnEditWh = nullptr;
    QPushButton* btnDeleteWh = nullptr;
    QPushButton* btnTransfer = nullptr;
    QPushButton* btnHistory = nullptr;
    QLabel* lblWhCount = nullptr;
    QLabel* lblWhName = nullptr;
    QLabel* lblWhAddress = nullptr;
    QLabel* lblProductCount = nullptr;
    QLabel* lblTotalQty = nullptr;
    QLabel* lblTotalValue = nullptr;
    QTableWidget* tblStock = nullptr;
    QLineEdit* searchStock = nullptr;
    QComboBox* comboFilterWh = nullptr;
    QWidget* transferPage = nullptr;
    QComboBox* comboFrom = nullptr;
    QComboBox* comboTo = nullptr;
    QDateEdit* dateTransfer = nullptr;
    QTextEdit* editNotes = nullptr;
    QTableWidget* tblTransferLines = nullptr;
    QComboBox* comboProduct = nullptr;
    QDoubleSpinBox* spinQty = nullptr;
    QPushButton* btnAddLine = nullptr;
    QPushButton* btnSaveTransfer = nullptr;
    QPushButton* btnCancelTransfer = nullptr;
    QList<QVariantMap> m_warehouses;
    QList<QVariantMap> m_transferLines;

    // The stock table pages in the database: what it shows and where it stands.
    int m_stockWarehouse = 0;
    StockView m_stockView = StockView::All;
    QString m_stockSearch;
    int m_stockPage = 0;
    bool m_stockHasMore = false;
    QLabel* lblStockPage = nullptr;
    QPushButton* btnStockPrev = nullptr;
    QPushButton* btnStockNext = nullptr;
    QTimer* m_stockSearchTimer = nullptr;
    // The transfer form's product picker reads at most a few dozen matches per pause.
    QTimer* m_productTimer = nullptr;
    QCompleter* m_productCompleter = nullptr;
    QStandardItemModel* m_productModel = nullptr;
};
