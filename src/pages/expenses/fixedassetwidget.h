#pragma once

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTableWidget;

// The register of the shop's fixed assets: a header with the list's count and value, and
// four tabs (the asset form, the asset list, the maintenance history, the asset report).
// The form, the list's rows, the maintenance entries and the report's figures are not
// available yet: their tabs say so and their tables stay empty.
class FixedAssetWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FixedAssetWidget(QWidget* parent = nullptr);
    ~FixedAssetWidget() override;

    int currentListPage() const { return listPage; }
    int currentListPageSize() const { return listPageSize; }

public slots:
    void refresh();

private slots:
    void onListFilterChanged();
    void onListPagePrev();
    void onListPageNext();
    void onListPageSizeChanged(int index);
    void onReportFilterChanged();

private:
    void setupUI();
    void ensureTables();
    QWidget* buildListTab();
    QWidget* buildMaintenanceTab();
    QWidget* buildReportTab();
    void loadList();
    void loadReport();
    void loadMaintenanceHistory(int assetId);
    void updateListPaginationBar(int total);
    int listPageCount() const;

    QTabWidget* tabs = nullptr;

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
