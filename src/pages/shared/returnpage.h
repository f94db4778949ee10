#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <set>

class PartyPicker;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

namespace ReturnAllocation {
struct Alloc;
}

// The return page, built once for both directions: goods coming back from a customer
// (sale) or going back to a supplier (purchase). What differs between the two is one row
// of a small table in the source; everything else is shared.
//
// The page is a stack of two sub-pages: the return history (index 0) and the return form
// (index 1). The form lists what the chosen party can still return, one row per invoice
// line or per serial, each with a quantity stepper, a reason and a condition (sale) or a
// batch choice (purchase).
class ReturnPage : public QWidget
{
    Q_OBJECT

public:
    enum class Direction { Sale, Purchase };
    // The texts, columns and keys that differ between the two directions.
    struct Side;

    ~ReturnPage() override;

    // Reloads the count, the paging bar and the current page of saved returns.
    void refreshHistory();

protected:
    ReturnPage(Direction direction, QWidget* parent);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Starts a new return on one invoice: the invoice's party selected and its lines listed.
    void openForInvoice(const QString& invoiceId);

private:
    void setupUI();
    void setupHistoryPage();
    void setupFormPage();
    // The form, made the first time a return is started.
    void ensureFormPage();

    void onHistorySearch();
    void onPagePrev();
    void onPageNext();
    void onPageSizeChanged(int index);
    void updatePaginationBar(int total);
    int pageCount() const;
    QWidget* rowActions(const QString& returnId);
    void onViewReturn(const QString& returnId);
    void onPrintReturn(const QString& returnId);
    void onDeleteReturn(const QString& returnId);
    void showReturnDetails(const QString& returnId);
    void onSizeExchange();

    void onNewReturn();
    bool startNewReturn();
    void clearForm();
    void populateAccountsCombo();
    void onRefundMethodChanged(int index);
    void onPartyChanged(int index);
    // Builds the rows of one party; with `invoiceId` only that invoice's lines are read.
    void loadParty(const QString& partyId, const QString& invoiceId = QString());
    void clearParty();
    void buildRows(const QList<QVariantMap>& records);
    // Cell widgets exist only for the rows on screen (and a few beyond); a long list of a
    // party's lines builds them as it is scrolled.
    void ensureRowWidgets();
    void buildRowWidgets(int row);
    void setRowQty(int row, double qty);
    void applyFilter(const QString& text);
    void filterRows(const QString& trimmed);
    void onRowQtyChanged(QObject* spin);
    void recalculate();
    void refreshAlloc();
    void refreshWhere();
    // Per invoice: the value going back, the due it settles and the cash it can still refund.
    QList<ReturnAllocation::Alloc> computeAlloc() const;
    // computeAlloc() with the refund box's amount spread over the invoices, earliest first.
    QList<ReturnAllocation::Alloc> allocWithRefund() const;
    void onSaveReturn();
    void onCancelForm();

    bool isSale() const { return m_direction == Direction::Sale; }
    int column(int saleColumn) const;

    const Direction m_direction;
    const Side& m_side;

    QStackedWidget* stack = nullptr;
    QWidget* historyPage = nullptr;
    QWidget* formPage = nullptr;
    QPushButton* btnNew = nullptr;
    QPushButton* btnExchange = nullptr;
    QTableWidget* histTable = nullptr;
    QLineEdit* histSearch = nullptr;
    QLabel* histCount = nullptr;
    QPushButton* btnPagePrev = nullptr;
    QPushButton* btnPageNext = nullptr;
    QLabel* pageInfoLabel = nullptr;
    QComboBox* comboPageSize = nullptr;
    QTimer* m_historySearch = nullptr;
    int m_page = 0;
    int m_pageSize = 25;
    int m_total = 0;

    QComboBox* comboParty = nullptr;
    QLineEdit* editFilter = nullptr;
    QLineEdit* editReturnId = nullptr;
    QLineEdit* editInvoices = nullptr;
    QLineEdit* editPartyName = nullptr;
    QLineEdit* editPartyPhone = nullptr;
    QLineEdit* editPartyDue = nullptr;
    QDateEdit* dateReturn = nullptr;
    QComboBox* comboReason = nullptr;
    QPlainTextEdit* editNotes = nullptr;
    QTableWidget* linesTable = nullptr;
    QTableWidget* allocTable = nullptr;
    QLabel* lblTotal = nullptr;
    QLabel* lblWarn = nullptr;
    // Sale side: where each returned line's goods go (back on sale, or damaged stock).
    QLabel* lblWhere = nullptr;
    QDoubleSpinBox* spinRefund = nullptr;
    QComboBox* comboRefundMethod = nullptr;
    QComboBox* comboAccount = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
    PartyPicker* m_partyPicker = nullptr;

    // The party whose lines are loaded; empty when none is, and for the walk-in entry.
    QString m_partyId;
    // Sale side: a customer or the walk-in entry is loaded.
    bool m_loaded = false;
    // The invoice a return was opened on while only its lines are listed; the party's other
    // lines are read when the filter is cleared.
    QString m_onlyInvoice;
    // One record per row of linesTable, in row order.
    QList<QVariantMap> m_lines;
    // The rows of m_lines with a quantity entered, so totals and the allocation read only
    // what is being returned.
    std::set<int> m_returnedRows;
    // Batch choices of the purchase rows' items, read once per item while rows are built.
    QHash<int, QList<QVariantMap>> m_batchChoices;
};
