#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QCompleter;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStringListModel;
class QTableWidget;
class QTimer;

// The "Branch Transfer" page: products collected against the stock of a source branch and
// sent to another branch as one transfer, received there at once or later from the list
// of recent transfers. Every change goes through StockTransferService.
class BranchTransferWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BranchTransferWidget(QWidget* parent = nullptr);
    ~BranchTransferWidget() override;

    struct Line
    {
        int itemId = 0;
        QString name;
        QString sku;
        QString unit;
        double qty = 0;
        double cost = 0;
        int variantId = 0;
        QString variantSize;
        QString variantColor;
    };

public slots:
    void refresh();

private slots:
    void onFromChanged();
    void onItemChanged();
    void onSwap();
    void onAddLine();
    void onTransfer();

private:
    void setupUI();
    void reloadBranches();
    // The products the source branch can send that match the typed text. `typing`: the
    // user is still in the box, so the typed text stays and the suggestions open.
    void reloadItems(bool typing = false);
    void reloadLines();
    void reloadHistory();
    void updateAvailableLabel();
    void receiveTransfer(const QString& transferNo);
    void cancelTransfer(const QString& transferNo);
    double availableAt(int itemId, int branchId) const;
    double lineQty(int itemId) const;
    int sourceBranchId() const;
    int selectedItemId() const;

    QComboBox* m_from = nullptr;
    QComboBox* m_to = nullptr;
    QLineEdit* m_notes = nullptr;
    QComboBox* m_item = nullptr;
    QCompleter* m_itemCompleter = nullptr;
    QStringListModel* m_itemCompleterModel = nullptr;
    QDoubleSpinBox* m_qty = nullptr;
    QLabel* m_avail = nullptr;
    QLabel* m_hint = nullptr;
    QTableWidget* m_lines = nullptr;
    QCheckBox* m_instant = nullptr;
    QPushButton* m_btnTransfer = nullptr;
    QTableWidget* m_history = nullptr;
    QTimer* m_searchTimer = nullptr;

    QList<Line> m_cart;
    // What the user typed into the product box, and the source branch the product list
    // was last read for (-1: never read).
    QString m_searchText;
    int m_itemsSource = -1;
};
