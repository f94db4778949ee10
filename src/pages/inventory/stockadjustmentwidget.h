#pragma once

#include <QWidget>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QTableWidget;
class QTimer;

// The "Stock Adjustment" page: the branch's adjustments a page at a time with four
// summary cards for the date range, a read-only view of one adjustment, its reversal and
// the new-adjustment dialog.
class StockAdjustmentWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StockAdjustmentWidget(QWidget* parent = nullptr);
    ~StockAdjustmentWidget() override;

public slots:
    void refresh();

private slots:
    void onSearchChanged(const QString& text);
    void onFilterChanged();
    void onNewAdjustment();
    void onView();
    void onReverse();
    void onPagePrev();
    void onPageNext();

private:
    void setupUI();
    void reloadTable();
    void updateSummaryCards();
    bool showNewDialog();
    void showViewDialog(const QString& adjNo);

    QLineEdit* searchEdit = nullptr;
    QComboBox* typeFilter = nullptr;
    QComboBox* reasonFilter = nullptr;
    QDateEdit* dateFrom = nullptr;
    QDateEdit* dateTo = nullptr;
    QTableWidget* table = nullptr;
    QLabel* cardTotal = nullptr;
    QLabel* cardIncrease = nullptr;
    QLabel* cardDecrease = nullptr;
    QLabel* cardLoss = nullptr;
    QLabel* pageInfo = nullptr;
    int m_page = 0;
    int m_pageSize = 25;
    int m_total = 0;
    // Typing waits for a pause before the list is read again.
    QTimer* m_searchTimer = nullptr;
};
