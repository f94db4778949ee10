// The customer ledger page's tabs (ledger with summary and aging, sales, payments,
// activities) and its statement.

#include "pages/parties/customerledgerwidget.h"

#include "data/databasemanager.h"
#include "data/parties/customerowed.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger.h"
#include "pages/parties/ledgerkit.h"
#include "pages/parties/ledgerrows.h"
#include "printing/ledgerstatementprint.h"
#include "core/documentdue.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Shared by the ledger and Sales tabs, whose rows open invoices through the same action cell.
const QString kCustomerInvoiceTip = QStringLiteral("Open this sale invoice (view / print)");

} // namespace

// Clears rows and summary before the check for a chosen customer, so deselecting one leaves no
// figures of the previous account behind. Then it draws the page's rows, and last fills the
// labels, which mix range totals with live balances read from the database.
void CustomerLedgerWidget::loadLedgerTab()
{
    QTableWidget* table = ui.ledgerTable;
    table->setRowCount(0);
    clearSummary();
    if (currentId.isEmpty())
        return;
    DatabaseManager& db = DatabaseManager::instance();
    const QDate from = ui.dateFrom->date();
    const QDate to = ui.dateTo->date();
    // The helper supplies page size and number, and this callback adds the customer and dates. The
    // result also tells which layout applies, the row to start at and the column for the buttons.
    const LedgerRange range = prepareLedgerTable([&](int pageSize, int page) {
        return PartyLedger::customerLedgerPage(currentId, from, to, pageSize, page);
    });
    const bool compact = range.compact;
    const int actionCol = range.actionColumn;
    int at = range.firstRow;

    // The summary and the aging are the whole range's; only the page's rows are drawn.
    double buckets[5];
    // Copied because the range is const and the unpaid opening balance is added to the last bucket
    // further down. The source must not hold more than five entries.
    std::copy(std::begin(range.page.aging), std::end(range.page.aging), std::begin(buckets));
    for (const QVariantMap& row : range.page.rows) {
        const QString type = row.value(QStringLiteral("type")).toString();
        const QString ref = row.value(QStringLiteral("ref")).toString();
        const QString date = row.value(QStringLiteral("date")).toString();
        // Matched on words within the type, so the exclusions matter: "Sale Return" and "Sale
        // Order" both contain "Sale" but must not get a due, a payment status or a collect button.
        const bool isSale = type.contains(QStringLiteral("Sale"), Qt::CaseInsensitive)
            && !type.contains(QStringLiteral("Return"), Qt::CaseInsensitive)
            && !type.contains(QStringLiteral("Order"), Qt::CaseInsensitive);
        const bool isReturn = type.contains(QStringLiteral("Return"), Qt::CaseInsensitive);
        const bool isAdvance = type.contains(QStringLiteral("Advance"), Qt::CaseInsensitive);
        const double debit = row.value(QStringLiteral("debit")).toDouble();
        const double credit = row.value(QStringLiteral("credit")).toDouble();
        const double advance = row.value(QStringLiteral("applied_advance")).toDouble();
        const double discount = row.value(QStringLiteral("discount")).toDouble();
        const double balance = row.value(QStringLiteral("balance")).toDouble();
        const QString method = row.value(QStringLiteral("payment_method")).toString().trimmed();
        const QString related = row.value(QStringLiteral("related_ref")).toString().trimmed();
        const QString notes = row.value(QStringLiteral("notes")).toString().trimmed();
        // What the sale still lacks after payments and applied advance: debit 1000, credit 600 and
        // advance 150 leave 250. An overpaid sale gives 0, not a negative due.
        const double rowDue = isSale ? qMax(0.0, debit - credit - advance) : 0.0;

        QString status;
        if (isSale) {
            // The margin of 0.01 absorbs rounding in doubles: 999.995 settled against 1000 counts
            // as paid. Payments and advance count alike, so an invoice covered by advance alone is
            // also paid.
            if (credit + advance >= debit - 0.01)
                status = QStringLiteral("Paid");
            else if (credit + advance > 0.009)
                status = QStringLiteral("Partial");
            else
                status = QStringLiteral("Due");
        } else if (isReturn) {
            status = QStringLiteral("Returned");
        } else if (isAdvance) {
            status = QStringLiteral("Advance");
        }
        QString methodDisplay = method;
        // A sale with money received but no recorded method shows a dash; one with no payment
        // stays blank, so the two can be told apart.
        if (methodDisplay.isEmpty() && isSale && credit > 0.009)
            methodDisplay = QStringLiteral("—");
        QString others;
        if (isReturn && !related.isEmpty())
            others = QStringLiteral("Against: ") + related;
        // The separator appears only when a return reference is already there, giving "Against: X
        // | note", or just the note.
        if (!notes.isEmpty())
            others += (others.isEmpty() ? QString() : QStringLiteral(" | ")) + notes;
        // The return colour wins if a type contains both words; other rows pass an empty colour.
        const QString color = isReturn ? QStringLiteral("#0f766e")
                                       : (isAdvance ? QStringLiteral("#0369a1") : QString());
        const QString debitText = debit > 0 ? money(debit) : QString();
        const QString creditText = credit > 0 ? money(credit) : QString();
        // Five cells in the compact layout, eleven in the full one. Their order must match the
        // column headings of each layout, and actionColumn has to follow the last of them.
        const QStringList cells = compact
            ? QStringList{formatDate(date), type + QStringLiteral("  ") + ref, debitText, creditText,
                          LedgerRows::balanceText(balance, false)}
            : QStringList{formatDate(date), ref, type, QStringLiteral("ORVANE"), status, debitText, creditText,
                          discount > 0 ? money(discount) : QString(), LedgerRows::balanceText(balance, false),
                          methodDisplay, others};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(at, c, LedgerRows::cell(cells.at(c), color));

        if (isSale) {
            // Stays null when nothing is left to collect, and the action cell is then built with
            // the invoice link alone. The row's ref serves as the sale id for both actions.
            QPushButton* collect = nullptr;
            if (rowDue > 0.009) {
                collect = LedgerRows::rowButton(false);
                // Captured by value, since the click comes long after this loop has moved on. The
                // amount is the due as it stood when the row was drawn.
                connect(collect, &QPushButton::clicked, this,
                        [this, ref, rowDue] { payDocumentDue(ref, rowDue); });
            }
            table->setCellWidget(at, actionCol,
                                 LedgerKit::makeActionCell(collect, ref, kCustomerInvoiceTip, this,
                                                           [this](const QString& id) { emit openInvoiceRequested(id); }));
        } else {
            table->setItem(at, actionCol, LedgerRows::cell(QString()));
        }
        ++at;
    }

    // Read live and not taken from the rows, so the balance covers the whole account whatever
    // dates or page are on display.
    const double liveDue = db.getCustomerDue(currentId);
    const QVariantMap info = db.getCustomer(currentId);
    const double opening = info.value(QStringLiteral("opening_balance")).toDouble();
    const double openingPaid = openingPaidIn(from, to);
    ui.lblOpening->setText(money(opening));
    ui.lblTotalDocuments->setText(money(range.page.documents));
    // Payments against the opening balance are not part of the settled total and are added here:
    // 500 settled, 200 paid on the opening balance and 100 of advance applied to it show as 800.
    ui.lblTotalPaid->setText(
        money(range.page.settled + openingPaid + info.value(QStringLiteral("opening_balance_advance_applied")).toDouble()));
    ui.lblAdvance->setText(money(db.getCustomerUnappliedAdvance(currentId)));
    // What she is owed where records made apart paid her invoices beyond their totals: her
    // balance below nothing.
    const double owed = liveDue > 0.009 ? 0.0 : CustomerOwed::inBranch(currentId);
    // A credit balance is shown as a negative due: nothing due and 150 owed to the customer give
    // -150. While any due above 0.009 remains, owed is 0 and the due itself is shown.
    ui.lblBalanceDue->setText(money(owed > 0.009 ? -owed : liveDue));

    // The unpaid part of the opening balance goes into the last aging bucket: 1000 opening with
    // 300 paid adds 700. It must be added before the total of the five is taken on the next line.
    buckets[4] += qMax(0.0, opening - info.value(QStringLiteral("opening_balance_paid")).toDouble());
    LedgerRows::showAging(ui, buckets, buckets[0] + buckets[1] + buckets[2] + buckets[3] + buckets[4]);
    LedgerPageLayout::showDue(ui.lblDueBadge, liveDue);
    // Has to come after showDue, as both write to the same badge and the later call decides what
    // it says.
    if (owed > 0.009)
        LedgerPageLayout::showOwed(ui.lblDueBadge, owed);
}

// Reads one pager page of the sales in the chosen range. Status follows what has been settled,
// discount included, while the collect button follows DocumentDue.
void CustomerLedgerWidget::loadDocumentsTab()
{
    QTableWidget* table = ui.documentsTable;
    table->setRowCount(0);
    if (currentId.isEmpty())
        return;
    const QDate from = ui.dateFrom->date();
    const QDate to = ui.dateTo->date();
    // Only the page is read: the pager's page of the sales in the range, and their count.
    const QList<QVariantMap> rows =
        PartyDocuments::customerSalesPage(currentId, from, to, pagerWindow(documentsPager)).rows;
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < int(rows.size()); ++r) {
        const QVariantMap& sale = rows.at(r);
        const QString saleId = sale.value(QStringLiteral("sale_id")).toString();
        const double total = sale.value(QStringLiteral("total")).toDouble();
        const double paid = sale.value(QStringLiteral("paid")).toDouble();
        // A discount given at collection settles the invoice as money does.
        const double settled = paid + sale.value(QStringLiteral("due_discount")).toDouble();
        const double due = DocumentDue::of(sale);
        QString status;
        QString color;
        // With total 1000, paid 600 and a collection discount of 400, settled is 1000 and the sale
        // is paid, though only 600 came in as money.
        if (settled < 0.01) {
            status = QStringLiteral("Due");
            color = QStringLiteral("#dc2626");
        } else if (total > settled + 0.01) {
            status = QStringLiteral("Partial");
            color = QStringLiteral("#d97706");
        } else {
            status = QStringLiteral("Paid");
            color = QStringLiteral("#16a34a");
        }
        const QStringList cells{formatDate(sale.value(QStringLiteral("sale_date")).toString()), saleId,
                                sale.value(QStringLiteral("customer_name")).toString(),
                                sale.value(QStringLiteral("customer_phone")).toString(), QStringLiteral("ORVANE"),
                                status, sale.value(QStringLiteral("payment_method")).toString(), money(total),
                                money(paid) + QStringLiteral(" / ") + money(due)};
        // Column 5 is the status, the one cell that takes the status colour; moving a cell in the
        // list above means changing this index.
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, LedgerRows::cell(cells.at(c), c == 5 ? color : QString()));
        QPushButton* collect = nullptr;
        if (due > 0.009) {
            collect = LedgerRows::rowButton(false);
            connect(collect, &QPushButton::clicked, this, [this, saleId, due] { payDocumentDue(saleId, due); });
        }
        // The nine cells above fill columns 0 to 8, so the buttons go in 9.
        table->setCellWidget(r, 9,
                             LedgerKit::makeActionCell(collect, saleId, kCustomerInvoiceTip, this,
                                                       [this](const QString& id) { emit openInvoiceRequested(id); }));
    }
}

// Lists the customer's sales as activities, a page at a time with its own pager. The page's date
// pickers are not applied: null dates are passed instead.
void CustomerLedgerWidget::loadActivitiesTab()
{
    QTableWidget* table = ui.activitiesTable;
    table->setRowCount(0);
    if (currentId.isEmpty())
        return;
    const QList<QVariantMap> sales =
        PartyDocuments::customerSalesPage(currentId, {}, {}, pagerWindow(activitiesPager)).rows;
    table->setRowCount(int(sales.size()));
    for (int r = 0; r < int(sales.size()); ++r) {
        const QVariantMap& sale = sales.at(r);
        const QStringList cells{formatDate(sale.value(QStringLiteral("sale_date")).toString()),
                                QStringLiteral("Sale ") + sale.value(QStringLiteral("sale_id")).toString(),
                                QStringLiteral("System"), sale.value(QStringLiteral("notes")).toString()};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, LedgerRows::cell(cells.at(c)));
    }
}

// Gathers ledger, payments, returns and due payments for the customer without dates, merges them
// into one list of lines, and only then hands the chosen range to the HTML builder. The builder
// thus also has the lines outside the range to work with.
QString CustomerLedgerWidget::statementHtml(const QString& name) const
{
    DatabaseManager& db = DatabaseManager::instance();
    const QList<QVariantMap> ledger = PartyLedger::customerLedger(currentId, QString());
    const QList<QVariantMap> payments = PartyLedger::customerPaymentHistory(currentId);
    const QList<QVariantMap> returns = PartyDocuments::customerSaleReturns(currentId);
    const QList<QVariantMap> duePayments = db.getPartnerDuePaymentHistory(QStringLiteral("customer"), currentId);
    const QList<LedgerPrint::Line> lines = LedgerPrint::buildCustomerLines(ledger, payments, returns, duePayments);
    return LedgerPrint::buildHtml(LedgerPrint::Customer, name, ui.dateFrom->date(), ui.dateTo->date(), lines);
}
