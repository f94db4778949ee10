#pragma once

#include <QStyledItemDelegate>
#include <QWidget>

class QComboBox;
class QCompleter;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableWidget;

// The "Expenses" page: the current branch's expenses newest first, a page at a time, with
// a search that suggests values in use, the count and total of every match, a CSV export,
// and per-row edit and delete. Adding and changing go through the entry dialog.
class ExpenseWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ExpenseWidget(QWidget* parent = nullptr);
    ~ExpenseWidget() override;

    // Kind of a suggestion item ("Title", "Category", "Payment", "Date").
    static constexpr int kSuggestKindRole = Qt::UserRole + 1;

    // A page show, or after a change: the suggestions are read again with the list.
    void refresh();

    // The entry dialog: a new expense (0) or a change of one; true when it was saved.
    bool showExpenseDialog(int expenseId);
    void deleteExpense(int id, const QString& title);

private slots:
    void onSearchChanged(const QString& text);
    void onPagePrev();
    void onPageNext();
    void onPageSizeChanged(int index);
    void onExport();

private:
    void setupUI();
    void applyStyles();
    void setupSearchSuggestions();
    void rebuildSuggestions();
    // The list, its count and its total, without reading the suggestions again.
    void reloadList();
    void updatePaginationBar(int totalRows);
    QWidget* actionButton(int id, const QString& title);

    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QCompleter* m_completer = nullptr;
    QStandardItemModel* m_suggestModel = nullptr;
    QLabel* countLabel = nullptr;
    QLabel* totalLabel = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnNew = nullptr;
    int m_page = 0;
    int m_pageSize = 25;
    int m_total = 0;
    QPushButton* btnPagePrev = nullptr;
    QPushButton* btnPageNext = nullptr;
    QLabel* pageInfoLabel = nullptr;
    QComboBox* comboPageSize = nullptr;
};

// Paints a suggestion with its kind as a coloured badge and the typed text in bold.
class SuggestDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    SuggestDelegate(QCompleter* completer, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QCompleter* m_c = nullptr;
};
