// The account book: one account's statement with its brought-forward balance, running
// balance, totals, export, and per-row edit and delete. Rows come a page at a time, so the
// window opens as fast on ten years of Cash as on a new account.

#include "pages/shared/listpagekit.h"
#include "pages/accounts/accountwidget.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "core/csvwriter.h"
#include "data/money/accountbook.h"
#include "data/money/ledgerreach.h"
#include "pages/accounts/accountcategories.h"
#include "pages/accounts/accounttablekit.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Paging steps through this number: pageStart is kept a multiple of it, so 450 entries give pages
// starting at 0, 200 and 400. Changing it alters how much one reload reads and builds, and also
// the count above which the Previous and Next buttons appear.
constexpr int kBookPageRows = 200;
// Quiet time after the last keystroke in the search box before the book is read again.
constexpr int kBookSearchDelayMs = 250;
// Zero-based index of the last of the book table's ten columns. The brought-forward row uses this
// plus one as its column count, so a column added to or moved in the header list has to be matched
// here and in the fixed column numbers used for the amounts.
constexpr int kBookActionColumn = 9;
// Shown for an edit and a delete alike; only the window title tells which of the two was asked
// for.
const QString kBookDueCollectionText = QStringLiteral(
    "\u098F\u099F\u09BF \u0995\u09BE\u09B8\u09CD\u099F\u09AE\u09BE\u09B0/\u09B8\u09BE\u09AA\u09CD\u09B2\u09BE\u09AF\u09BC"
    "\u09BE\u09B0\u09C7\u09B0 Due Collection \u09AA\u09C7\u09AE\u09C7\u09A8\u09CD\u099F, \u09AF\u09BE \u098F\u0995\u09BE"
    "\u09A7\u09BF\u0995 \u0987\u09A8\u09AD\u09AF\u09BC\u09C7\u09B8\u09C7 \u09AD\u09BE\u0997 \u09B9\u09AF\u09BC\u09C7 "
    "\u0986\u099B\u09C7\u0964 \u098F\u0996\u09BE\u09A8 \u09A5\u09C7\u0995\u09C7 \u09B8\u09B0\u09BE\u09B8\u09B0\u09BF "
    "\u09AA\u09B0\u09BF\u09AC\u09B0\u09CD\u09A4\u09A8 \u0995\u09B0\u09B2\u09C7 \u0987\u09A8\u09AD\u09AF\u09BC\u09C7\u09B8"
    "\u09C7\u09B0 Due \u0986\u09B0 Account \u09AE\u09BF\u09B2\u09AC\u09C7 \u09A8\u09BE\u0964\n\n\u09B8\u0982\u09B6\u09CD"
    "\u09B2\u09BF\u09B7\u09CD\u099F \u0987\u09A8\u09AD\u09AF\u09BC\u09C7\u09B8\u09C7\u09B0 Actions \u2192 View payments "
    "\u09A5\u09C7\u0995\u09C7 \u09AA\u09C7\u09AE\u09C7\u09A8\u09CD\u099F Edit/Delete \u0995\u09B0\u09C1\u09A8\u0964");

// Keeps a table or CSV row to one line: "Sale 12\nPaid in cash" becomes "Sale 12". Text without a
// line break comes back whole, and empty text stays empty. The table keeps the full description in
// the cell's tool tip.
QString bookFirstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

// A payment that belongs to a document is changed through that document's payment editor,
// so its paid and due amounts move with the account. True when the request was dealt with.
bool bookHandleLinkedPayment(QDialog* book, int transactionId, bool isDelete, const std::function<void()>& deferRefresh)
{
    // A posting with no linked document yields an empty kind here, which matches neither test
    // below, so the function returns false and the caller goes on to change the posting itself.
    const QString kind = DatabaseManager::instance().invoiceForTransaction(transactionId).value(QStringLiteral("kind")).toString();
    // These two kinds are stopped with a message and change nothing. Returning true still matters:
    // it tells the caller the request is finished, so it does not go on to edit or delete the
    // posting directly.
    if (kind == QLatin1String("customer_due") || kind == QLatin1String("supplier_due")) {
        Dialogs::information(book, isDelete ? QStringLiteral("Delete Transaction") : QStringLiteral("Edit Transaction"),
                             kBookDueCollectionText);
        return true;
    }
    // A kind missing from this list falls through to the plain posting edit or delete, which works
    // on the account alone. A new document kind whose payments have to stay in step with the
    // document must be added here.
    static const QStringList documentKinds = {QStringLiteral("sale"), QStringLiteral("purchase"), QStringLiteral("job"),
                                              QStringLiteral("mfg"), QStringLiteral("asset")};
    if (!documentKinds.contains(kind))
        return false;
    const bool changed = isDelete ? InvoicePaymentsDialog::deletePaymentWithConfirm(transactionId, book)
                                  : InvoicePaymentsDialog::editPaymentDialog(transactionId, book);
    // The result is true even when the user backed out of the payment editor, because the request
    // was dealt with either way. Only the reload depends on whether something changed.
    if (changed)
        deferRefresh();
    return true;
}

// Gate for both row actions. Besides the right on the accounts module it needs one definite
// branch, since a posting is looked up under the current branch id. With all branches in view, or
// no branch chosen, it returns false and the caller stops.
bool bookMayChange(QWidget* parent, const QString& action)
{
    if (!requireModuleAction(parent, QStringLiteral("accounts"), action))
        return false;
    return DatabaseManager::instance().currentBranchId() >= 1 && !BranchContext::instance().isAllBranches();
}

void showBookFailure(QWidget* parent, const AccountBook::Outcome& outcome)
{
    Dialogs::warning(parent, outcome.title, outcome.message);
}

void editBookPosting(QDialog* book, int accountId, int transactionId, const std::function<void()>& deferRefresh)
{
    // The order counts: the permission test runs first and short-circuits, so the payment editor
    // of a linked document does not open for a user who may not edit. Only a posting that belongs
    // to no document gets past this line.
    if (!bookMayChange(book, QStringLiteral("edit")) || bookHandleLinkedPayment(book, transactionId, false, deferRefresh))
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    // Matching the account and the branch as well as the id means that a posting deleted or moved
    // since the table was filled finds no row, and the edit ends without opening a form. The
    // amounts are read afresh rather than taken from the table.
    q.prepare(QStringLiteral("SELECT COALESCE(debit,0), COALESCE(credit,0), payment_method, note FROM account_transactions "
                             "WHERE id=? AND account_id=? AND branch_id=?"));
    q.addBindValue(transactionId);
    q.addBindValue(accountId);
    q.addBindValue(DatabaseManager::instance().currentBranchId());
    if (!q.exec() || !q.next())
        return;
    // A posting is edited on the side it already stands on. With debit 0 and credit 500 the form
    // is labelled Credit Amount and starts at 500; the user can change the amount but not turn a
    // credit into a debit.
    const bool debitRow = q.value(0).toDouble() > 0;
    QDialog dlg(book);
    dlg.setWindowTitle(QStringLiteral("Edit Transaction"));
    dlg.setMinimumWidth(420);
    auto* form = new QFormLayout(&dlg);
    form->setVerticalSpacing(8);
    form->setContentsMargins(16, 14, 16, 14);
    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(&dlg);
    amount->setObjectName(QStringLiteral("bookEditAmount"));
    // The range has to be set before the value, because a spin box clamps what it is given: under
    // Qt's default maximum of 99.99 a stored 500 would arrive as 99.99. The lower bound keeps a
    // posting from being saved with a zero or negative amount.
    amount->setRange(0.01, 1000000000000.0);
    amount->setDecimals(2);
    amount->setValue(debitRow ? q.value(0).toDouble() : q.value(1).toDouble());
    auto* method = new QComboBox(&dlg);
    method->setObjectName(QStringLiteral("bookEditMethod"));
    method->setEditable(true);
    ComboKeys::addAll(method, DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Bank Transfer"), QStringLiteral("Cheque"), QStringLiteral("Online Payment"),
         QStringLiteral("POS Machine"), QStringLiteral("Mobile Banking"), QStringLiteral("Other")}));
    ComboKeys::show(method, q.value(2).toString());
    auto* note = new QLineEdit(q.value(3).toString(), &dlg);
    note->setObjectName(QStringLiteral("bookEditNote"));
    form->addRow(debitRow ? QStringLiteral("Debit Amount *") : QStringLiteral("Credit Amount *"), amount);
    form->addRow(QStringLiteral("Payment Method"), method);
    form->addRow(QStringLiteral("Note"), note);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
    auto* save = new QPushButton(QStringLiteral("Save"), &dlg);
    save->setObjectName(QStringLiteral("btnPrimary"));
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    form->addRow(buttons);
    ListPageKit::compactFields(&dlg);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    // Capturing the locals by reference works because the form is run modally inside this
    // function, so they outlive each click. A refused save shows its reason and leaves the form
    // open with the typed values; only a successful one accepts the dialog, which is what triggers
    // the reload below.
    QObject::connect(save, &QPushButton::clicked, &dlg, [&] {
        const AccountBook::Outcome outcome =
            AccountBook::editPosting(transactionId, accountId, amount->value(), ComboKeys::key(method), note->text());
        if (!outcome.ok) {
            showBookFailure(&dlg, outcome);
            return;
        }
        dlg.accept();
    });
    if (Dialogs::exec(&dlg) == QDialog::Accepted)
        deferRefresh();
}

// The line, amount and type come from the row as it was drawn and serve only the wording of the
// question. The deletion itself goes by transaction id and account id.
void deleteBookPosting(QDialog* book, int accountId, int transactionId, const QString& line, double amount,
                       const QString& type, const std::function<void()>& deferRefresh)
{
    // As with editing, the right is tested before the linked document's own delete question can
    // appear, and a posting handled there does not reach the general question below.
    if (!bookMayChange(book, QStringLiteral("delete")) || bookHandleLinkedPayment(book, transactionId, true, deferRefresh))
        return;
    // Passing both values to one arg call fills the two places in a single pass. With chained
    // calls, a description that itself contains "%2" would have the amount put into it.
    QString text = QStringLiteral("Delete this transaction?\n\n%1\nAmount: %2\n\nThis cannot be undone.")
                       .arg(line, UiStyle::money(amount));
    // Both sides of a transfer go together; an older transfer without a shared reference
    // can only lose this side.
    if (AccountBook::isTransferLeg(transactionId))
        text += QStringLiteral("\n\nNote: this removes both sides of the transfer, so the other account gets its "
                               "money back.");
    else if (type == QLatin1String("Fund Transfer"))
        text += QStringLiteral("\n\nNote: this removes only this side of the transfer; the other account is not changed.");
    if (Dialogs::question(book, QStringLiteral("Delete Transaction"), text) != QMessageBox::Yes)
        return;
    // On failure the table is left as it is and the reason is shown; the rows are reloaded only
    // after the posting is gone.
    const AccountBook::Outcome outcome = AccountBook::deletePosting(transactionId, accountId);
    if (!outcome.ok) {
        showBookFailure(book, outcome);
        return;
    }
    deferRefresh();
}

// One export of a book's whole range, written a chunk at a time between the dialog's events
// so a long range neither holds the window nor sits in memory: each chunk reads on from the
// last row written (not by offset), adds it to the running balance and goes to the file.
struct BookExport
{
    // A copy taken when the export starts. Changing the dates, type or search while it runs
    // reloads the table but does not alter what goes into the file.
    AccountBook::Filter filter;
    // Not owned by this struct: destroying a BookExport leaves the file object alive, so whoever
    // ends the run deletes it explicitly.
    QSaveFile* file = nullptr;
    QString lastTime;
    int lastId = 0;
    // Starts at the balance brought forward and is carried from chunk to chunk, so the balance
    // column runs on without a break across chunk borders.
    double running = 0.0;
    // False where the user is not served every posting: the balance column stays empty.
    bool balances = true;
    // Rows read so far and the count taken at the start, used for the progress text. The header
    // and the brought-forward line are not counted.
    int written = 0;
    int total = 0;
};

// A chunk shorter than this marks the end of the export. For 4500 rows the chunks are 2000, 2000
// and 500; for exactly 4000 a third, empty read is what ends it.
constexpr int kBookExportChunk = 2000;

// The byte order mark may stand only at the very start of a file, so the writer of the header asks
// for it and the writers of the later chunks do not. Line ends and quoting are set here once so
// that all parts of the file agree.
CsvWriter bookExportWriter(bool first)
{
    CsvWriter::Options options;
    options.byteOrderMark = first;
    options.lineEnd = CsvWriter::LineEnd::CrLf;
    options.quoting = CsvWriter::Quoting::Always;
    return CsvWriter(options);
}

// Writes the next chunk; false when the file could not take it.
bool writeBookExportChunk(BookExport& run, bool* finished)
{
    // Time and id are handed over together as the place to read on from, which can tell apart
    // postings that carry the same time.
    const QList<QVariantMap> rows = AccountBook::rowsAfter(run.filter, run.lastTime, run.lastId, kBookExportChunk);
    CsvWriter csv = bookExportWriter(false);
    for (const QVariantMap& row : rows) {
        const double debit = row.value(QStringLiteral("debit")).toDouble();
        const double credit = row.value(QStringLiteral("credit")).toDouble();
        // In this book a credit raises the balance and a debit lowers it. From 1000 brought
        // forward, a credit of 500 gives 1500 and a following debit of 200 gives 1300. The table
        // on screen uses the same sign.
        run.running += credit - debit;
        csv.text(AccountTableKit::fmtDate(row.value(QStringLiteral("transaction_time")).toString()))
            .text(bookFirstLine(row.value(QStringLiteral("description")).toString()))
            .text(row.value(QStringLiteral("payment_method")).toString())
            .text(row.value(QStringLiteral("reference")).toString())
            .text(row.value(QStringLiteral("note")).toString())
            .text(row.value(QStringLiteral("added_by")).toString())
            .number(debit, 2)
            .number(credit, 2);
        // The empty cell keeps each row at nine fields, in line with the header, when balances are
        // withheld.
        if (run.balances)
            csv.number(run.running, 2);
        else
            csv.text(QString());
        csv.endRow();
        run.lastTime = row.value(QStringLiteral("transaction_time")).toString();
        run.lastId = row.value(QStringLiteral("id")).toInt();
    }
    run.written += int(rows.size());
    *finished = rows.size() < kBookExportChunk;
    const QByteArray bytes = csv.data();
    // A failed write returns -1 and a partial one returns fewer bytes, so comparing with the full
    // size catches both. The caller then gives up the whole export.
    return run.file->write(bytes) == bytes.size();
}

// The label is made without a parent; the layout it is added to gives it one, and with that an
// owner.
QLabel* bookInfoLabel(const QString& text, const char* style)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QLatin1String(style));
    return l;
}

} // namespace

// The controls, the page offset and the reload function are locals that the lambdas below share by
// reference, which holds only because the dialog is run to its end within this function. Making it
// non-modal would need these moved to the heap. Each filter, paging or row action ends in
// refreshBook, which reads the controls again and rebuilds the table.
void AccountWidget::showAccountBookDialog(int accountId, const QString& accountName)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("accountBook"));
    dlg.setWindowTitle(QStringLiteral("Account Book \u2014 %1").arg(accountName));
    dlg.resize(1200, 680);
    dlg.setMinimumSize(900, 520);
    dlg.setModal(true);
    auto* outer = new QVBoxLayout(&dlg);
    outer->setContentsMargins(16, 14, 16, 14);
    outer->setSpacing(10);

    QString accountType;
    QString accountNumber;
    {
        // If the account is not found or the query fails, both texts stay empty: the type is shown
        // blank and the number as a dash. The block ends the query before the dialog starts its
        // own event loop.
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("SELECT account_type, account_number FROM accounts WHERE id=?"));
        q.addBindValue(accountId);
        if (q.exec() && q.next()) {
            accountType = q.value(0).toString();
            accountNumber = q.value(1).toString();
        }
    }
    auto* info = new QFrame(&dlg);
    info->setObjectName(QStringLiteral("bookInfo"));
    info->setStyleSheet(QStringLiteral("QFrame#bookInfo { background:#ffffff; border:1px solid #e2e8f0; border-radius:10px; }"));
    auto* grid = new QGridLayout(info);
    grid->setContentsMargins(16, 10, 16, 10);
    grid->setHorizontalSpacing(20);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    const char* labelStyle = "color:#64748b; font-size:12px;";
    const char* valueStyle = "font-weight:600; font-size:13px;";
    QLabel* balanceValue = bookInfoLabel(QString(), valueStyle);
    balanceValue->setObjectName(QStringLiteral("bookBalance"));
    grid->addWidget(bookInfoLabel(QStringLiteral("Account Name:"), labelStyle), 0, 0);
    grid->addWidget(bookInfoLabel(accountName, valueStyle), 0, 1);
    grid->addWidget(bookInfoLabel(QStringLiteral("Account Type:"), labelStyle), 0, 2);
    grid->addWidget(bookInfoLabel(accountType, valueStyle), 0, 3);
    grid->addWidget(bookInfoLabel(QStringLiteral("Account Number:"), labelStyle), 1, 0);
    grid->addWidget(bookInfoLabel(accountNumber.isEmpty() ? QStringLiteral("\u2014") : accountNumber, valueStyle), 1, 1);
    grid->addWidget(bookInfoLabel(QStringLiteral("Balance:"), labelStyle), 1, 2);
    grid->addWidget(balanceValue, 1, 3);
    outer->addWidget(info);

    auto* filter = new QFrame(&dlg);
    filter->setObjectName(QStringLiteral("bookFilter"));
    filter->setStyleSheet(QStringLiteral("QFrame#bookFilter { background:#f8fafc; border:1px solid #e2e8f0; "
                                         "border-radius:8px; }QFrame#bookFilter QLabel { color:#475569; font-weight:600; }"));
    auto* filterRow = new QHBoxLayout(filter);
    filterRow->setContentsMargins(12, 8, 12, 8);
    filterRow->setSpacing(8);
    // The range opens at the first day the account has, so the whole book is in view. For an
    // account without a valid first day it opens on the last 30 days. The signals are connected
    // further down, after these values are set, so filling the controls causes no reload.
    const QDate first = AccountBook::firstDay(accountId);
    auto* dateFrom = new QDateEdit(first.isValid() ? first : QDate::currentDate().addDays(-30), filter);
    dateFrom->setObjectName(QStringLiteral("bookFrom"));
    auto* dateTo = new QDateEdit(QDate::currentDate(), filter);
    dateTo->setObjectName(QStringLiteral("bookTo"));
    for (QDateEdit* d : {dateFrom, dateTo}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setMinimumWidth(135);
    }
    auto* txType = new QComboBox(filter);
    txType->setObjectName(QStringLiteral("bookType"));
    AccountCategories::reloadTypeCombo(txType, accountId);
    txType->setMinimumWidth(170);
    filterRow->addWidget(new QLabel(QStringLiteral("Date Range:")));
    filterRow->addWidget(dateFrom);
    filterRow->addWidget(new QLabel(QStringLiteral("to")));
    filterRow->addWidget(dateTo);
    filterRow->addSpacing(16);
    filterRow->addWidget(new QLabel(QStringLiteral("Transaction Type:")));
    filterRow->addWidget(txType);
    filterRow->addStretch();
    outer->addWidget(filter);

    auto* top = new QHBoxLayout;
    QPushButton* exportBtn = AccountTableKit::exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("bookExport"));
    top->addWidget(exportBtn);
    top->addStretch();
    auto* searchBox = new QLineEdit(&dlg);
    searchBox->setObjectName(QStringLiteral("bookSearch"));
    searchBox->setPlaceholderText(QStringLiteral("Search description, note, reference..."));
    searchBox->setMinimumWidth(280);
    searchBox->setClearButtonEnabled(true);
    top->addWidget(searchBox);
    outer->addLayout(top);

    QTableWidget* table = AccountTableKit::makeTable(
        {QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Payment Method"),
         QStringLiteral("Payment details"), QStringLiteral("Note"), QStringLiteral("Added By"), QStringLiteral("Debit"),
         QStringLiteral("Credit"), QStringLiteral("Balance"), QStringLiteral("Action")});
    table->setParent(&dlg);
    table->setObjectName(QStringLiteral("bookTable"));
    AccountTableKit::alignHeader(table, {6, 7, 8}, Qt::AlignRight);
    AccountTableKit::alignHeader(table, {kBookActionColumn}, Qt::AlignHCenter);
    AccountTableKit::layoutColumns(table, {150, 0, 120, 125, 110, 125, 105, 105, 110, 125});
    table->horizontalHeader()->setSectionResizeMode(kBookActionColumn, QHeaderView::Fixed);
    // Dates and amounts whole; the description and the other words share the rest, shortened
    // in the middle with the whole text as a tool tip.
    ColumnFit::fit(table, {0, 6, 7, 8}, {kBookActionColumn});
    outer->addWidget(table, 1);

    auto* footer = new QHBoxLayout;
    auto* summary = new QLabel(&dlg);
    summary->setObjectName(QStringLiteral("bookSummary"));
    // Rich text is needed for the coloured totals, so plain wording put into this label has to be
    // escaped first.
    summary->setTextFormat(Qt::RichText);
    summary->setStyleSheet(QStringLiteral("font-weight:600; padding:6px 4px;"));
    auto* prev = new QPushButton(QStringLiteral("\u2039 Previous"), &dlg);
    prev->setObjectName(QStringLiteral("bookPrev"));
    auto* next = new QPushButton(QStringLiteral("Next \u203A"), &dlg);
    next->setObjectName(QStringLiteral("bookNext"));
    auto* pageInfo = new QLabel(&dlg);
    pageInfo->setObjectName(QStringLiteral("bookCount"));
    pageInfo->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
    footer->addWidget(summary, 1);
    footer->addWidget(pageInfo);
    footer->addWidget(prev);
    footer->addWidget(next);
    outer->addLayout(footer);
    ListPageKit::compactFields(&dlg);

    int pageStart = 0;
    // Declared empty first because the two functions need each other: the row buttons built by
    // refreshBook call deferRefresh, and deferRefresh calls refreshBook. Both are captured by
    // reference, so the body assigned below is the one that runs.
    std::function<void()> refreshBook;
    // Reloads after a change run on the next pass of the event loop, never inside the
    // button's own click handler, and are dropped once the window has closed.
    const std::function<void()> deferRefresh = [&dlg, &refreshBook] {
        // The reload replaces the row buttons, among them the one whose click asked for it. Having
        // the dialog as context object is what cancels a pending call when the dialog is
        // destroyed.
        QTimer::singleShot(0, &dlg, [&refreshBook] { refreshBook(); });
    };
    // The book's filter as the controls stand.
    const auto bookFilter = [&, accountId] {
        // The table and the export both build their filter here, so they select the same rows. An
        // export started before the search pause has run out already uses the newly typed text.
        AccountBook::Filter f;
        f.accountId = accountId;
        f.branchId = dm.currentBranchId();
        f.from = dateFrom->date();
        f.to = dateTo->date();
        f.type = ComboKeys::key(txType);
        f.search = searchBox->text().trimmed();
        return f;
    };
    refreshBook = [&, accountId] {
        AccountTableKit::beginFill(table);
        const AccountBook::Filter f = bookFilter();
        const AccountBook::Totals totals = AccountBook::totals(f);
        // Steps back when the current page no longer exists. With 401 entries the third page
        // starts at 400; after its only row is deleted, count is 400 and (400 - 1) / 200 * 200
        // gives 200, the last page left. With no entries the integer division gives 0.
        if (pageStart >= totals.count)
            pageStart = std::max(0, (totals.count - 1) / kBookPageRows * kBookPageRows);
        const double forward = AccountBook::broughtForward(accountId, f.branchId, f.from);
        // The running balance of a later page has to include the pages before it. With 1000
        // brought forward and the first 200 entries adding 300 net, page two starts from 1300.
        double running = forward + AccountBook::netBefore(f, pageStart);
        // The postings are listed as this device holds them; their balances are not, where
        // the user is not served every posting of the account.
        const bool balancesShown = LedgerReach::readsEveryPosting();
        const auto balanceItem = [balancesShown](double balance) {
            return balancesShown ? AccountTableKit::moneyItem(balance, false, QColor(), true)
                                 : AccountTableKit::balanceNotShownItem(true);
        };
        const QList<QVariantMap> rows = AccountBook::page(f, pageStart, kBookPageRows);
        // Only the first page gets this row, and only if there are entries to follow it, so an
        // empty result shows just its message. The threshold of half of 0.01 keeps leftover
        // floating-point dust from appearing as a 0.00 opening line.
        if (pageStart == 0 && !rows.isEmpty() && std::fabs(forward) > 0.005) {
            table->insertRow(0);
            table->setRowHeight(0, 38);
            for (int c = 0; c < kBookActionColumn + 1; ++c)
                table->setItem(0, c, AccountTableKit::textItem(QString()));
            QTableWidgetItem* caption = AccountTableKit::textItem(QStringLiteral("Balance brought forward"));
            caption->setForeground(AccountTableKit::muted());
            table->setItem(0, 1, caption);
            table->setItem(0, 8, balanceItem(forward));
        }
        for (const QVariantMap& row : rows) {
            // Taken from the table rather than from a loop counter, since the brought-forward row
            // may already occupy row 0.
            const int r = table->rowCount();
            table->insertRow(r);
            table->setRowHeight(r, AccountTableKit::kRowH);
            const int id = row.value(QStringLiteral("id")).toInt();
            const QString description = row.value(QStringLiteral("description")).toString();
            const double debit = row.value(QStringLiteral("debit")).toDouble();
            const double credit = row.value(QStringLiteral("credit")).toDouble();
            const QString type = row.value(QStringLiteral("type")).toString();
            running += credit - debit;
            QTableWidgetItem* date = AccountTableKit::textItem(AccountTableKit::fmtDate(row.value(QStringLiteral("transaction_time")).toString()));
            date->setData(Qt::UserRole, id);
            table->setItem(r, 0, date);
            QTableWidgetItem* desc = AccountTableKit::textItem(bookFirstLine(description));
            desc->setToolTip(description);
            table->setItem(r, 1, desc);
            table->setItem(r, 2, AccountTableKit::textItem(row.value(QStringLiteral("payment_method")).toString()));
            table->setItem(r, 3, AccountTableKit::textItem(row.value(QStringLiteral("reference")).toString()));
            table->setItem(r, 4, AccountTableKit::textItem(row.value(QStringLiteral("note")).toString()));
            table->setItem(r, 5, AccountTableKit::textItem(row.value(QStringLiteral("added_by")).toString()));
            // A side smaller than half of 0.01 is passed as an exact zero, so a rounding remnant
            // is not treated as an amount. The running balance above still uses the unrounded
            // figures.
            table->setItem(r, 6, AccountTableKit::moneyItem(std::fabs(debit) < 0.005 ? 0.0 : debit, true, AccountTableKit::red()));
            table->setItem(r, 7, AccountTableKit::moneyItem(std::fabs(credit) < 0.005 ? 0.0 : credit, true, AccountTableKit::green()));
            table->setItem(r, 8, balanceItem(running));
            auto* cell = new QWidget;
            auto* cellRow = new QHBoxLayout(cell);
            cellRow->setContentsMargins(4, 0, 4, 0);
            cellRow->setSpacing(6);
            cellRow->setAlignment(Qt::AlignCenter);
            QPushButton* edit = AccountTableKit::pillButton(QStringLiteral("Edit"), QStringLiteral("#0d6efd"), QStringLiteral("#ffffff"), 26, 48);
            QPushButton* remove = AccountTableKit::pillButton(QStringLiteral("Delete"), QStringLiteral("#dc3545"), QStringLiteral("#ffffff"), 26, 56);
            cellRow->addWidget(edit);
            cellRow->addWidget(remove);
            // The id is copied because it belongs to this pass of the loop, while the click comes
            // later. The dialog and deferRefresh are locals of the enclosing function and are
            // still there whenever a button can be clicked.
            QObject::connect(edit, &QPushButton::clicked, &dlg, [&dlg, accountId, id, &deferRefresh] {
                editBookPosting(&dlg, accountId, id, deferRefresh);
            });
            const QString line = bookFirstLine(description);
            const double amount = debit > 0 ? debit : credit;
            QObject::connect(remove, &QPushButton::clicked, &dlg, [&dlg, accountId, id, line, amount, type, &deferRefresh] {
                deleteBookPosting(&dlg, accountId, id, line, amount, type, deferRefresh);
            });
            table->setCellWidget(r, kBookActionColumn, cell);
        }
        if (rows.isEmpty())
            AccountTableKit::showEmpty(table, QStringLiteral("No transactions found for the selected filters"));
        if (!balancesShown) {
            // Its totals and closing would be sums of part of the postings.
            balanceValue->setText(UiStyle::balanceNotShown());
            balanceValue->setToolTip(UiStyle::balanceNotShownTip());
            summary->setText(LanguageManager::currentText(UiStyle::balanceNotShownCaption()).toHtmlEscaped());
            summary->setToolTip(UiStyle::balanceNotShownTip());
        } else {
            // This is the account's own balance and takes no notice of the filters, whereas the
            // closing balance below covers the chosen range and selection. The two can differ, for
            // instance when the To date lies before the latest posting.
            balanceValue->setText(UiStyle::money(dm.getAccountBalance(accountId)));
            balanceValue->setToolTip(QString());
            // Closing is the amount brought forward plus credits minus debits over the whole
            // filtered range, not just the page: 1000 + 500 - 200 gives 1300.
            summary->setText(QStringLiteral("Total Debit: <span style='color:#dc2626'>%1</span> &nbsp;|&nbsp; Total Credit: "
                                            "<span style='color:#15803d'>%2</span> &nbsp;|&nbsp; Closing Balance: %3")
                                 .arg(UiStyle::money(totals.debit), UiStyle::money(totals.credit),
                                      UiStyle::money(forward + totals.credit - totals.debit)));
            summary->setToolTip(QString());
        }
        const QString noun = totals.count == 1 ? QStringLiteral("entry") : QStringLiteral("entries");
        // A single page states only the count, such as "Showing 35 entries". Beyond that the range
        // is named: the third page of 450 reads "Showing 401–450 of 450 entries", the upper figure
        // coming from the rows actually read.
        pageInfo->setText(totals.count <= kBookPageRows
                              ? QStringLiteral("Showing %1 %2").arg(totals.count).arg(noun)
                              : QStringLiteral("Showing %1\u2013%2 of %3 %4")
                                    .arg(pageStart + 1)
                                    .arg(pageStart + rows.size())
                                    .arg(totals.count)
                                    .arg(noun));
        prev->setVisible(totals.count > kBookPageRows);
        next->setVisible(totals.count > kBookPageRows);
        prev->setEnabled(pageStart > 0);
        // A strict comparison, so a full last page offers no empty one after it: with 400 entries
        // on the page starting at 200, 400 < 400 is false.
        next->setEnabled(pageStart + kBookPageRows < totals.count);
    };
    auto filterChanged = [&] {
        // The offset belongs to the previous result, so a new filter starts again at its first
        // page.
        pageStart = 0;
        refreshBook();
    };
    // Typing reloads once the user pauses, not on every keystroke.
    auto* searchDelay = new QTimer(&dlg);
    searchDelay->setSingleShot(true);
    searchDelay->setInterval(kBookSearchDelayMs);
    connect(searchDelay, &QTimer::timeout, &dlg, filterChanged);
    // Starting a timer that is already running restarts it, so each keystroke pushes the reload
    // back by the full interval.
    connect(searchBox, &QLineEdit::textChanged, searchDelay, qOverload<>(&QTimer::start));
    connect(dateFrom, &QDateEdit::dateChanged, &dlg, filterChanged);
    connect(dateTo, &QDateEdit::dateChanged, &dlg, filterChanged);
    connect(txType, &QComboBox::currentIndexChanged, &dlg, filterChanged);
    connect(prev, &QPushButton::clicked, &dlg, [&] {
        pageStart = std::max(0, pageStart - kBookPageRows);
        refreshBook();
    });
    connect(next, &QPushButton::clicked, &dlg, [&] {
        // No upper check is needed here, as refreshBook pulls an offset past the end back to the
        // last page.
        pageStart += kBookPageRows;
        refreshBook();
    });
    // The export writes the whole chosen range, not the page on screen.
    std::unique_ptr<BookExport> exporting;
    // Runs one chunk per pass of the event loop and is started again only once that chunk is
    // written, so chunks cannot overlap and the Cancel button stays responsive.
    auto* exportStep = new QTimer(&dlg);
    exportStep->setSingleShot(true);
    exportStep->setInterval(0);
    // The common end for success, failure and cancel. Deleting a QSaveFile that was not committed
    // discards what was written and leaves the target untouched. Resetting the pointer marks that
    // no export is running, and the reload puts the entry count back where the progress text
    // stood.
    const auto endExport = [&] {
        if (exporting)
            delete exporting->file;
        exporting.reset();
        exportBtn->setText(QStringLiteral("Export"));
        refreshBook();
    };
    connect(exportStep, &QTimer::timeout, &dlg, [&] {
        if (!exporting)
            return;
        bool finished = false;
        if (!writeBookExportChunk(*exporting, &finished)) {
            // The error text is copied before endExport, which deletes the file object it comes
            // from.
            const QString error = exporting->file->errorString();
            endExport();
            Dialogs::warning(&dlg, QStringLiteral("Export"),
                             QStringLiteral("The export file could not be written completely.\n\n%1").arg(error));
            return;
        }
        if (!finished) {
            pageInfo->setText(QStringLiteral("Exporting %1 of %2 entries…")
                                  .arg(QLocale().toString(exporting->written), QLocale().toString(exporting->total)));
            exportStep->start();
            return;
        }
        // The row count and path are read, and the file committed, before endExport destroys both
        // the run and the file. Commit is the step that puts the finished file in place under its
        // name; ending first would throw the export away.
        const int rows = exporting->written;
        const QString path = exporting->file->fileName();
        const bool committed = exporting->file->commit();
        endExport();
        if (!committed) {
            Dialogs::warning(&dlg, QStringLiteral("Export"), QStringLiteral("The export file could not be written completely."));
            return;
        }
        AccountTableKit::reportExport(&dlg, rows, path);
    });
    connect(exportBtn, &QPushButton::clicked, &dlg, [&, accountId] {
        // The same button starts and cancels: while a run exists, a click means cancel. The timer
        // is stopped first so that no further chunk is attempted for a run that is being dropped.
        if (exporting) {
            // Cancel: the half-written file is dropped, any file of that name stays as it was.
            exportStep->stop();
            exporting->file->cancelWriting();
            endExport();
            return;
        }
        const AccountBook::Filter f = bookFilter();
        const AccountBook::Totals totals = AccountBook::totals(f);
        // Counted before asking for a path, so the user is not made to choose a file for an empty
        // export. The count is kept as the total for the progress text.
        if (totals.count == 0) {
            Dialogs::information(&dlg, QStringLiteral("Export"), QStringLiteral("There are no rows to export."));
            return;
        }
        const QString path = AccountTableKit::askExportPath(&dlg, QStringLiteral("account_book_") + accountName,
                                                            QStringLiteral(".csv"), QStringLiteral("CSV Files (*.csv)"));
        if (path.isEmpty())
            return;
        auto run = std::make_unique<BookExport>();
        run->filter = f;
        run->total = totals.count;
        // Unlike a page of the table, the export begins at the first row of the range, so nothing
        // from earlier pages has to be added.
        run->running = AccountBook::broughtForward(accountId, f.branchId, f.from);
        run->balances = LedgerReach::readsEveryPosting();
        // With the dialog as parent, the file object goes with it if the window is closed in the
        // middle of an export; not being committed, the partial output is discarded.
        run->file = new QSaveFile(path, &dlg);
        if (!run->file->open(QIODevice::WriteOnly)) {
            Dialogs::warning(&dlg, QStringLiteral("Export"),
                             QStringLiteral("Could not write the export file:\n%1\n\n%2").arg(path, run->file->errorString()));
            // Letting go of the run alone would not delete the file object, which would then stay
            // with the dialog until that closes.
            delete run->file;
            return;
        }
        CsvWriter head = bookExportWriter(true);
        head.row({QStringLiteral("Date"), QStringLiteral("Description"), QStringLiteral("Payment Method"),
                  QStringLiteral("Payment details"), QStringLiteral("Note"), QStringLiteral("Added By"),
                  QStringLiteral("Debit"), QStringLiteral("Credit"), QStringLiteral("Balance")});
        // The line is laid out to match the nine header columns: an empty date, the caption, six
        // empty fields and the balance. It is left out when balances are withheld or the opening
        // amount is practically zero, as in the table.
        if (run->balances && std::fabs(run->running) > 0.005) {
            head.text(QString()).text(QStringLiteral("Balance brought forward"));
            for (int c = 0; c < 6; ++c)
                head.text(QString());
            head.number(run->running, 2).endRow();
        }
        const QByteArray bytes = head.data();
        run->file->write(bytes);
        // From here on the run counts as active. The first chunk is written only after this click
        // handler has returned, when the timer fires.
        exporting = std::move(run);
        exportBtn->setText(QStringLiteral("Cancel export"));
        exportStep->start();
    });
    // The first fill happens before the window opens, so it appears with its rows in place.
    refreshBook();
    Dialogs::exec(&dlg);
    // Runs however the window was closed, whether or not a posting was changed, so the page behind
    // it does not keep showing old balances.
    refreshLater();
}
