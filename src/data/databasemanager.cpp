#include "data/databasemanager.h"
#include "data/searchbacklog.h"

#include "core/owneronly.h"
#include "core/testhooks.h"
#include "core/writeprobe.h"
#include "data/schema/migrationbackup.h"
#include "data/catalogue/itemlistcounts.h"
#include "data/dashboard/daysums.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/sync/deletedpostings.h"
#include "data/documents/numbermarks.h"
#include "data/documents/storedfigures.h"
#include "data/reports/bookdaysums.h"
#include "data/manufacturing/mfgschema.h"
#include "data/parties/customertypes.h"
#include "data/parties/partyduesums.h"
#include "data/parties/partymonthsums.h"
#include "data/reports/opendueranking.h"
#include "data/reports/openduesums.h"
#include "data/reports/periodlistfill.h"
#include "data/reports/periodlistsums.h"
#include "data/reports/reportconnections.h"
#include "data/reports/returnedinvoicedays.h"
#include "data/schema/keptafteropen.h"
#include "data/schema/keptsumsvouch.h"
#include "data/schema/openschema.h"
#include "data/schema/readyfilesource.h"
#include "data/stock/branchstocksums.h"
#include "data/stock/lowstockmarks.h"
#include "data/money/expensesums.h"
#include "data/repairs/rmastock.h"
#include "data/repairs/warrantylist.h"
#include "data/returns/returnsearch.h"
#include "data/mainwriterwait.h"
#include "data/modulehooks.h"
#include "data/postingreads.h"
#include "data/settings/restorefiles.h"
#include "data/repairs/deviceunlockcodes.h"
#include "data/sqlitepagecache.h"
#include "data/sync/changejournal.h"
#include "data/walcheckpointer.h"
#include "data/sync/extrassyncschema.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSqlError>
#include <QStandardPaths>

#include <sqlite3.h>

#include <atomic>
#include <chrono>

namespace {

const QString kDriver = QStringLiteral("QSQLITE");
const QString kMainConnection = QStringLiteral("KestrovaConnection");
const QString kSessionConnection = QStringLiteral("KestrovaSessionConnection");
const QString kBaseFileName = QStringLiteral("kestrova.db");

void configureSqliteConnection(QSqlDatabase& db)
{
    // Ahead of SQLite's start-up, which the first open of any connection brings.
    SqlitePageCache::install();
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(10000));
}

constexpr int kMainBusyTimeoutMs = 5000;
// The log's length (pages) at which it is copied into the file: SQLite's own default.
constexpr int kMainCheckpointPages = 1000;
// Polled every millisecond for this long, then every five.
constexpr int kMainBusyFastPollMs = 250;

// The main connection's wait for a lock another connection holds. The other writers of the
// file (the outbox clean-up, the background checkpoint, a backup's snapshot) hold the write
// lock for a few milliseconds at a time and rest between their batches. SQLite's own
// handler sleeps 1, 2, 5, 10 ... 100 ms between tries, so a waiting write slept through
// those rests again and again: batches of 20 ms became waits of 200-400 ms. Polling every
// millisecond takes the lock in the first rest.
int mainConnectionBusyPoll(void* limitMs, int tries)
{
    const int limit = limitMs ? *static_cast<const int*>(limitMs) : kMainBusyTimeoutMs;
    thread_local std::chrono::steady_clock::time_point waitingSince;
    const auto now = std::chrono::steady_clock::now();
    if (tries == 0)
        waitingSince = now;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - waitingSince).count();
    if (waited >= limit)
        return 0;
    MainWriterWait::notePoll();
    sqlite3_sleep(waited < kMainBusyFastPollMs ? 1 : 5);
    return 1;
}

// When the main connection's busy handler last polled, in steady-clock milliseconds.
std::atomic<qint64> g_mainWriterPolledAt{0};

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void installMainBusyPoll(const QSqlDatabase& db)
{
    if (sqlite3* connection = PostingReads::sqliteHandle(db))
        sqlite3_busy_handler(connection, &mainConnectionBusyPoll, nullptr);
}

struct PerfIndex
{
    const char* name;
    const char* target;
};

// Plain indexes on the hottest lookups, created at every open. Where a statement names a
// branch beside a more selective column, the index leads with that column and holds the
// branch too: each branch table also has an index on its branch alone, and without
// statistics (a file SQLite never analysed) the planner may take either when both answer
// one column, reading a whole branch for a customer's twenty sales.
constexpr PerfIndex kPerfIndexes[] = {
    {"idx_sm_item_created", "stock_movements(item_id, created_at)"},
    {"idx_items_barcode", "items(barcode)"},
    {"idx_items_item_code", "items(item_code)"},
    // A category's or brand's products in name order: a filtered product list page reads
    // its rows straight off the index and stops at the page's end.
    {"idx_items_category_name", "items(category_id, name COLLATE NOCASE)"},
    {"idx_items_brand_name", "items(brand_id, name COLLATE NOCASE)"},
    {"idx_items_active_type", "items(is_active, item_type)"},
    // The few products without a type, which the kept branch stock sums leave out and the
    // business summary's stock value counts.
    {"idx_items_untyped", "items(id) WHERE item_type IS NULL"},
    // A product's lines with their documents: its newest trades are picked off the index.
    {"idx_sale_lines_item_sale", "sale_lines(item_id, sale_id)"},
    {"idx_purchase_lines_item_purchase", "purchase_lines(item_id, purchase_id)"},
    // The expenses page reads a branch's expenses newest first, a page at a time.
    {"idx_expenses_branch_date", "expenses(branch_id, expense_date, id)"},
    // The repayment history and the loan report read a period of a branch's loan payments.
    {"idx_loan_pay_branch_date", "loan_payments(branch_id, pay_date)"},
    // A day's attendance of a branch (the daily sheet, the monthly sheet) and one employee's
    // days (each mark's own row, the absent days of a month). The unique index on the same
    // columns is partial, so statements that do not repeat its condition cannot use it.
    {"idx_hr_attendance_date_employee", "hr_attendance(attendance_date, employee_id)"},
    {"idx_hr_attendance_employee_date", "hr_attendance(employee_id, attendance_date)"},
    // The leave list, newest first, a page at a time: read off the index in its order.
    {"idx_hr_leaves_from_id", "hr_leaves(from_date, id)"},
    // The companion's raw lists: a branch's attendance or leave of a month (or of all time),
    // newest first, read off the index in its order instead of sorting the branch's history.
    {"idx_hr_attendance_branch_date", "hr_attendance(branch_id, attendance_date, id)"},
    {"idx_hr_leaves_branch_from", "hr_leaves(branch_id, from_date, id)"},
    // A salary slip's lines and history record (its payslip, its details, its cancellation
    // and the cascade check of deleting it), a month's slips (the salary tiles and list) and
    // an employee's advances due for recovery, each without reading the rest of the table.
    {"idx_hr_payroll_items_payroll", "hr_payroll_items(payroll_id, id)"},
    {"idx_hr_salary_history_payroll", "hr_salary_history(payroll_id)"},
    {"idx_hr_payroll_month_employee", "hr_payroll(month, employee_id)"},
    {"idx_hr_salary_advances_employee", "hr_salary_advances(employee_id, id)"},
    // With the two above: a product's trades (its detail panel) are found by product.
    {"idx_sri_item", "sale_return_items(item_id)"},
    {"idx_pri_item", "purchase_return_items(item_id)"},
    // A customer's sales of a branch, newest first: the returnable lines (of the walk-in
    // customer too) take their page straight off the index.
    {"idx_sales_customer_branch_date", "sales(customer_id, branch_id, sale_date)"},
    // The ledger's sales, purchases and activities tabs: a page of the party's documents in
    // the tab's order (date then row; the supplier's by row) taken off the index, and the
    // count of a range, whatever the branch view (the branch is on the index too).
    {"idx_sales_customer_date_branch", "sales(customer_id, sale_date, branch_id)"},
    {"idx_purchases_supplier_date_branch", "purchases(supplier_id, purchase_date, branch_id)"},
    {"idx_purchases_supplier_row", "purchases(supplier_id, id, branch_id, purchase_date)"},
    // The supplier's material purchases, by the name they carry as its lists compare it.
    {"idx_mfg_purchases_supplier_date", "mfg_purchases(lower(trim(supplier)), purchase_date)"},
    {"idx_acctx_account", "account_transactions(account_id, transaction_time)"},
    {"idx_acctx_time", "account_transactions(transaction_time)"},
    {"idx_acctx_reference_branch", "account_transactions(reference, branch_id)"},
    {"idx_acctx_type", "account_transactions(type)"},
    // The types a branch has posted, one seek per type (the ledger's type filter).
    {"idx_acctx_branch_type", "account_transactions(branch_id, type)"},
    // An account's opening postings, without reading its other postings.
    {"idx_acctx_account_branch_type", "account_transactions(account_id, branch_id, type)"},
    {"idx_paylinks_payref", "payment_links(pay_ref)"},
    {"idx_paylinks_invref", "payment_links(invoice_ref)"},
    {"idx_paylinks_transaction", "payment_links(transaction_id)"},
    // The due settlements made after a day, which an earlier day's balance sheet takes back
    // off the documents they moved.
    {"idx_due_settlements_settled", "due_settlements(settled_on, document_type)"},
    // The money documents took into (paid out of) no account, which the balance sheet shows
    // until it is linked: only those records are in it.
    {"idx_due_settlements_no_account",
     "due_settlements(document_type, settled_on, document_id, branch_id, paid_part) WHERE source IN ('unposted','collection')"},
    // The stock transfers still on their way, and those received after a day: the goods in
    // transit that the stock values count, now and on an earlier day's balance sheet: the first
    // holds only the few on their way, the second finds those received since a day by the
    // receipt's time.
    {"idx_st_on_the_way", "stock_transfers(status) WHERE status IN ('InTransit','PartiallyReceived')"},
    {"idx_st_received_at", "stock_transfers(received_at) WHERE status = 'Received'"},
    {"idx_quotations_customer_branch", "quotations(customer_id, branch_id)"},
    {"idx_sale_orders_customer_branch", "sale_orders(customer_id, branch_id)"},
    // Only rows that carry an advance, with the amount, so advances are summed from the index.
    {"idx_sales_advance_applied", "sales(branch_id, customer_id, advance_applied) WHERE advance_applied <> 0"},
    {"idx_quotations_advance", "quotations(branch_id, customer_id, advance_amount) WHERE advance_amount <> 0"},
    {"idx_sale_orders_advance", "sale_orders(branch_id, customer_id, advance_amount) WHERE advance_amount <> 0"},
    {"idx_cbb_advance", "customer_branch_balances(branch_id, customer_id, advance_applied) WHERE advance_applied <> 0"},
    // A sale's own movements and its RMA links, looked up when it is edited or deleted.
    {"idx_sm_note_item", "stock_movements(note, item_id)"},
    {"idx_rma_records_sale", "rma_records(sale_id)"},
    // A product's serials in stock in a branch, in the order they came in, read off the index
    // alone: every product record that goes out to other devices lists them.
    {"idx_item_serials_stock_list", "item_serials(item_id, branch_id, status, id, serial_no)"},
    // The opening page's figures: a period's sales, purchases and returns of a branch summed
    // off the index alone, the open invoices and open jobs found without reading the rest.
    // The reports' employee filter lists the names recorded on a branch's documents, one
    // index seek per name.
    {"idx_sales_branch_creator", "sales(branch_id, created_by)"},
    {"idx_purchases_branch_creator", "purchases(branch_id, created_by)"},
    {"idx_jobsheets_creator", "jobsheets(created_by)"},
    {"idx_sales_branch_date_total", "sales(branch_id, sale_date, total)"},
    // The business summary's repair income of a period in a branch.
    {"idx_jobsheets_branch_date", "jobsheets(branch_id, job_date)"},
    // The stock movement and repair parts reports: a period of a branch's movements newest
    // first, and of every movement in a view without a branch term.
    {"idx_sm_branch_created", "stock_movements(branch_id, created_at)"},
    {"idx_sm_created", "stock_movements(created_at)"},
    // The few movements that count on a day of their own, found by that day by the same
    // readers (the others by the two above): only those movements are in them.
    {"idx_sm_branch_dated", "stock_movements(branch_id, movement_date) WHERE movement_date IS NOT NULL"},
    {"idx_sm_dated", "stock_movements(movement_date) WHERE movement_date IS NOT NULL"},
    // The expiry report's batches still in stock, soonest expiry first, without a sort.
    {"idx_item_batches_branch_expiry_stock", "item_batches(branch_id, expiry_date) WHERE qty_remaining>0.000001"},
    {"idx_item_batches_expiry_stock", "item_batches(expiry_date) WHERE qty_remaining>0.000001"},
    // A period of a branch's stock adjustments, newest first.
    {"idx_sa_branch_date", "stock_adjustments(branch_id, adjustment_date)"},
    // The restaurant reports: a period of a branch's orders. The material ledger reports: a
    // period of a branch's ledger rows, and of one kind of row (ingredients used, waste).
    // Made at the open after the tables' own step; a table not there yet gets it next time.
    {"idx_rst_orders_branch_created", "rst_orders(branch_id, created_at)"},
    {"idx_mfg_stock_ledger_branch_date", "mfg_stock_ledger(branch_id, transaction_date)"},
    {"idx_mfg_stock_ledger_type_date", "mfg_stock_ledger(transaction_type, transaction_date)"},
    {"idx_purchases_branch_date_total", "purchases(branch_id, purchase_date, total)"},
    {"idx_sale_returns_branch_date", "sale_returns(branch_id, return_date, total_amount)"},
    {"idx_purchase_returns_branch_date", "purchase_returns(branch_id, return_date, total_amount)"},
    // A period of a branch's RMA records, by their RMA date or else the day they were written.
    {"idx_rma_records_branch_day", "rma_records(branch_id, COALESCE(rma_date, created_at))"},
    // Documents paid and let go beyond their totals, which the balance sheet reads apart.
    {"idx_sales_let_go_beyond", "sales(branch_id, sale_date) WHERE COALESCE(due_discount,0) > 0.005 AND "
                                "COALESCE(paid,0) + COALESCE(due_discount,0) - COALESCE(total,0) > 0.005"},
    {"idx_purchases_let_go_beyond", "purchases(branch_id, purchase_date) WHERE COALESCE(due_discount,0) > 0.005 AND "
                                    "COALESCE(paid,0) + COALESCE(due_discount,0) - COALESCE(total,0) > 0.005"},
    {"idx_sales_open_due", "sales(branch_id, customer_id, total, paid, due_discount) "
                           "WHERE (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009"},
    {"idx_jobsheets_open", "jobsheets(branch_id) WHERE status NOT IN ('Delivered','Cancelled','Closed')"},
    // Installments that still take money, by branch and due date, with what the warnings,
    // the due list and the installment figures read: those read only the installments they
    // show, never a shop's whole payment history.
    {"idx_is_open_due", "installment_schedule(branch_id, due_date, contract_id, amount_due, amount_paid, sequence_no, "
                        "status) WHERE status IN ('Pending','Partial','Overdue')"},
    // A branch's posted collections newest first off the index (the row id ends every
    // index), and today's collections by date. Contracts have no such index by branch and
    // status: the planner would take it for the branch alone and sort a whole branch's
    // contracts to show the newest page.
    {"idx_ip_branch_status", "installment_payments(branch_id, status)"},
    // The running contracts' count and sums, and the status chips' counts, off the index
    // alone; a page of one status newest first. Both lead with the status, so a list of a
    // whole branch never takes them.
    {"idx_ic_status_figures", "installment_contracts(status, branch_id, deleted_at, financed_principal, outstanding)"},
    {"idx_ic_status_branch", "installment_contracts(status, branch_id)"},
    {"idx_ip_branch_status_date", "installment_payments(branch_id, status, payment_date, amount)"},
    // A contract's installments and payments and a payment's allocations, in the branch:
    // with both columns the planner never takes the index of the branch alone.
    {"idx_is_contract_branch", "installment_schedule(contract_id, branch_id, sequence_no)"},
    {"idx_ip_contract_branch", "installment_payments(contract_id, branch_id)"},
    {"idx_ipa_payment_branch", "installment_payment_allocations(payment_id, branch_id)"},
    // The opening page's due lists: a branch's largest sale dues read off the index in due
    // order, and a purchase's returns found by the invoice they name.
    {"idx_sales_open_due_amount", "sales(branch_id, (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0))) "
                                  "WHERE (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009"},
    // The customer due report: a period's open sales of a branch, not all its sales, each
    // read off the index alone (a year of a large shop lists tens of thousands, which read
    // one by one from the table cost a page each).
    {"idx_sales_open_due_rows", "sales(branch_id, sale_date, total, paid, due_discount, customer_name, sale_id) "
                                "WHERE (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009"},
    // The same in a view with no branch term (a shop of one branch).
    {"idx_sales_open_due_day_rows", "sales(sale_date, total, paid, due_discount, customer_name, sale_id, branch_id) "
                                    "WHERE (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009"},
    // Open sales by what they owe, largest first, in a view with no branch term.
    {"idx_sales_open_due_order", "sales((COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0))) "
                                 "WHERE (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009"},
    {"idx_purchase_returns_branch_invoice", "purchase_returns(branch_id, purchase_invoice)"},
    // A supplier's due (per supplier row of its page, on every supplier pick) reads its own
    // purchases and returns in a branch, never the whole purchase book.
    {"idx_purchases_supplier_branch", "purchases(supplier_id, branch_id)"},
    {"idx_purchase_returns_supplier_branch", "purchase_returns(supplier_id, branch_id)"},
    // The open purchase invoices only, for the purchase due total of the dashboard.
    {"idx_purchases_open_due", "purchases(branch_id) WHERE total-paid-COALESCE(due_discount,0) > 0"},
    // A purchase's RMA cases, checked before it is deleted.
    {"idx_rma_records_purchase", "rma_records(purchase_id)"},
    // A serial typed into the purchase search, matched whole in any letter case.
    {"idx_purchase_lines_serial", "purchase_lines(serial_no COLLATE NOCASE) WHERE serial_no<>''"},
    // What open sale orders hold of an item, read per line of every order save and per
    // product of the order form's search: only open orders are indexed, and each one's
    // lines of the item are read off the second index alone, so the cost follows the open
    // orders, not every order ever taken.
    {"idx_sale_orders_open_branch",
     "sale_orders(branch_id, order_id) WHERE COALESCE(status,'') NOT IN ('Converted','Cancelled')"},
    {"idx_sale_order_lines_order_item", "sale_order_lines(order_id, item_id, qty, bonus_qty)"},
    // An order's reserved serials, released when it is changed, deleted or sold.
    {"idx_item_serials_reserved", "item_serials(ref_note, branch_id) WHERE status='Reserved'"},
    // A technician's jobs by branch and status, with the amount: the profile's figures are
    // read off the index.
    {"idx_jobsheets_technician", "jobsheets(technician_id, branch_id, status, estimated_cost)"},
    // The walk-in customer of the repair counter, found by its name in any letter case.
    {"idx_customers_name_key", "customers(lower(trim(name)))"},
    // The repair counter's warranty check: a sold serial typed whole is found through its
    // index instead of reading every sale line.
    {"idx_sale_lines_serial", "sale_lines(serial_no COLLATE NOCASE) WHERE serial_no<>''"},
    // A customer's jobs in a branch, for the customer's profile figures.
    {"idx_jobsheets_customer_branch", "jobsheets(customer_id, branch_id)"},
    // A party's statement: a supplier's purchases and returns by id or by the name typed on
    // them, returns found against their purchase's supplier invoice number, a customer's
    // repair jobs and returns.
    {"idx_purchases_supplier_name_branch", "purchases(supplier_name, branch_id)"},
    // (A return names its purchase by number or by the supplier's invoice number: the
    // supplier's due looks both up when it subtracts its returns.)
    {"idx_purchases_invoice_no_branch", "purchases(invoice_no, branch_id)"},
    {"idx_purchase_returns_supplier_name_branch", "purchase_returns(supplier_name, branch_id)"},
    {"idx_sale_returns_customer_branch", "sale_returns(customer_id, branch_id)"},
    // A sale's own returns in its branch: the sums a new, changed or deleted sale keeps
    // (its day, its customer's month, its items' periods) look its returns up by number
    // and branch, never through the branch's every return.
    {"idx_sr_sale_branch", "sale_returns(sale_invoice, branch_id)"},
    // The job sheet's summary cards: jobs of a branch counted per status off the index.
    {"idx_jobsheets_branch_status", "jobsheets(branch_id, status)"},
    // The account ledger reads a branch's postings of a period in time order.
    {"idx_acctx_branch_time", "account_transactions(branch_id, transaction_time)"},
    // An RMA case's timeline in the order it was written, a case by its number, and the
    // cases that name a serial (the warranty details' supplier warranty).
    {"idx_rma_histories_case", "rma_histories(rma_id, id)"},
    {"idx_rma_records_no", "rma_records(rma_no)"},
    {"idx_rma_records_old_serial", "rma_records(old_serial)"},
    {"idx_rma_records_new_serial", "rma_records(new_serial)"},
    // Records pulled from the cloud find their local row by their sync identity.
    {"idx_acctx_firestore_id", "account_transactions(firestore_id)"},
    {"idx_accounts_firestore_id", "accounts(firestore_id)"},
    // A pulled posting adopts this device's same posting saved before it had a sync id:
    // only those rows are indexed, so the look-up stays small however long the book is.
    {"idx_acctx_unsynced", "account_transactions(account_id) WHERE firestore_id IS NULL OR firestore_id=''"},
    // The supplier pickers list the first page of suppliers in name order.
    {"idx_suppliers_name_nocase", "suppliers(name COLLATE NOCASE)"},
};

// Single-column indexes that the two-column ones above begin with and so replace.
constexpr const char* kReplacedIndexes[] = {
    "idx_sales_customer", "idx_acctx_reference", "idx_quotations_customer", "idx_sale_orders_customer",
    "idx_purchases_invoice_no", "idx_sales_customer_branch", "idx_sales_open_due_date",
    // No read looks a payment's links up by their account (they are found by their payment,
    // document or posting and join the account by its id), and every payment wrote a page of it.
    "idx_paylinks_account",
    // The stock taken in outside any document was read off it by the statements, which no
    // longer read such stock at all: it is an opening.
    "idx_sm_taken_in",
};

void drainQuery(QSqlQuery& q)
{
    while (q.next()) {
    }
}

qlonglong schemaVersion(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA schema_version")) && q.next() ? q.value(0).toLongLong() : -1;
}

// SQLite's own upkeep of the planner's statistics: it analyses the tables whose statistics
// are missing or stale and that this connection's statements would have planned better
// with. Each table's analysis reads a bounded sample, so a large file costs no more.
void updatePlannerStatistics(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA analysis_limit=400"));
    drainQuery(q);
    q.exec(QStringLiteral("PRAGMA optimize"));
    drainQuery(q);
}

} // namespace

void MainWriterWait::notePoll()
{
    g_mainWriterPolledAt.store(steadyMs(), std::memory_order_relaxed);
}

bool MainWriterWait::waiting()
{
    // The handler polls every millisecond (every five after a long wait).
    const qint64 at = g_mainWriterPolledAt.load(std::memory_order_relaxed);
    return at > 0 && steadyMs() - at <= 6;
}

MainWriterWait::NoWaitScope::NoWaitScope(const QSqlDatabase& db)
    : m_db(db)
{
    if (sqlite3* connection = PostingReads::sqliteHandle(m_db))
        sqlite3_busy_handler(connection, nullptr, nullptr);
}

MainWriterWait::NoWaitScope::~NoWaitScope()
{
    installMainBusyPoll(m_db);
}

MainWriterWait::ShortWaitScope::ShortWaitScope(const QSqlDatabase& db, int ms)
    : m_db(db)
    , m_limitMs(ms)
{
    if (sqlite3* connection = PostingReads::sqliteHandle(m_db))
        sqlite3_busy_handler(connection, &mainConnectionBusyPoll, &m_limitMs);
}

MainWriterWait::ShortWaitScope::~ShortWaitScope()
{
    installMainBusyPoll(m_db);
}

bool MainWriterWait::isBusy(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // The primary code, whether or not the driver gave an extended one.
    return ok && (code & 0xff) == SQLITE_BUSY;
}

DatabaseManager& DatabaseManager::instance()
{
    static DatabaseManager mgr;
    return mgr;
}

DatabaseManager::DatabaseManager(QObject* parent)
    : QObject(parent)
{
    // Touch Qt's connection registry first so that it is built before this object and
    // therefore still alive when this object closes its connections at exit.
    (void)QSqlDatabase::connectionNames();
    TestHooks::addReset([this] { resetForTesting(); });
}

DatabaseManager::~DatabaseManager()
{
    close();
    closeSessionDatabase();
}

void DatabaseManager::resetForTesting()
{
    close();
    closeSessionDatabase();
    m_baseDbPath.clear();
    m_dbPath.clear();
    m_lastError.clear();
    m_remoteApplyDepth = 0;
    m_remoteSyncInProgress = false;
    m_currency.clear();
    m_currencyKnown = false;
}

bool DatabaseManager::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

QSqlDatabase DatabaseManager::database() const
{
    return m_db;
}

bool DatabaseManager::resolveDatabasePath()
{
    if (!m_baseDbPath.isEmpty()) {
        if (m_dbPath.isEmpty())
            m_dbPath = m_baseDbPath;
        return true;
    }

    QStringList candidates;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!appData.isEmpty())
        candidates << appData + QStringLiteral("/database");
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!docs.isEmpty())
        candidates << docs + QStringLiteral("/Brantwell/database");
    const QString exeDir = QCoreApplication::applicationDirPath();
    if (!exeDir.isEmpty())
        candidates << exeDir + QStringLiteral("/database");
    // Never a fixed folder in the shared temporary folder: anyone on the machine could
    // make it first and be handed the business data, or point its files elsewhere.

    QStringList tried;
    for (const QString& folder : candidates) {
        tried << folder;
        QDir dir(folder);
        if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
            continue;
        if (!WriteProbe::folderTakesWrites(dir.path()))
            continue;

        m_dbPath = QDir::toNativeSeparators(dir.absoluteFilePath(kBaseFileName));
        m_baseDbPath = m_dbPath;
        qInfo() << "Database path resolved:" << m_dbPath;
        return true;
    }

    m_lastError = QStringLiteral("Cannot create a writable database folder.\n\nTried:\n• %1\n\n"
                                 "Fix: run as a normal user, or create folder manually and grant "
                                 "write permission.")
                      .arg(tried.join(QStringLiteral("\n• ")));
    return false;
}

QString DatabaseManager::plannedDatabasePath()
{
    if (m_dbPath.isEmpty() && !resolveDatabasePath())
        return QString();
    return m_dbPath;
}

bool DatabaseManager::open()
{
    if (isOpen())
        return true;

    if (!QSqlDatabase::isDriverAvailable(kDriver)) {
        m_lastError = QStringLiteral("QSQLITE driver is not available.\nInstall Qt SQL (sqlite) for your kit.");
        qWarning().noquote() << m_lastError;
        emit databaseError(m_lastError);
        return false;
    }

    if (m_dbPath.isEmpty() && !resolveDatabasePath()) {
        emit databaseError(m_lastError);
        return false;
    }

    const QFileInfo fileInfo(m_dbPath);
    QDir folder = fileInfo.absoluteDir();
    if (!folder.exists() && !folder.mkpath(QStringLiteral("."))) {
        m_lastError = QStringLiteral("Cannot create folder:\n") + folder.absolutePath();
        emit databaseError(m_lastError);
        return false;
    }
    // Other accounts on the machine must not read the shop's books: the folder is the
    // owner's alone and so is every database file (SQLite gives its journal and shared
    // memory files the database's own mode).
    if (!OwnerOnly::restrictFolder(folder.absolutePath()))
        qWarning().noquote() << "Could not make the database folder private:" << folder.absolutePath();

    // A restore cut short by a crash is settled before anything reads the file, so the
    // open never finds the live path empty while the shop's data sits beside it.
    RestoreFiles::settle(m_dbPath);
    KeptSumsVouch::opening(m_dbPath);

    // Only a file that nothing has written yet (no leftover write-ahead log or journal
    // either, which SQLite would fold in) may migrate without safety backups.
    bool createdByThisOpen = true;
    for (const char* suffix : {"", "-wal", "-journal"}) {
        if (QFileInfo::exists(m_dbPath + QLatin1String(suffix)))
            createdByThisOpen = false;
    }
    // A file this open would build may come ready instead (only a test installs a source);
    // it is then opened as any up-to-date file is.
    const QString businessOfFile = currentBizId();
    if (createdByThisOpen && ReadyFileSource::lay(m_dbPath, businessOfFile))
        createdByThisOpen = false;
    const MigrationBackup::FreshFileScope freshFile(createdByThisOpen);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const QString file = m_dbPath + QLatin1String(suffix);
        if ((*suffix == '\0' || QFileInfo::exists(file)) && !OwnerOnly::restrictFile(file))
            qWarning().noquote() << "Could not make the database file private:" << file;
    }

    if (QSqlDatabase::contains(kMainConnection))
        m_db = QSqlDatabase::database(kMainConnection, false);
    else
        m_db = QSqlDatabase::addDatabase(kDriver, kMainConnection);
    PostingReads::forgetQueries();
    configureSqliteConnection(m_db);
    m_db.setDatabaseName(m_dbPath);
    if (!m_db.open()) {
        m_lastError = QStringLiteral("Unable to open database.\nPath: %1\nError: %2")
                          .arg(m_dbPath, m_db.lastError().text());
        qWarning().noquote() << m_lastError;
        emit databaseError(m_lastError);
        return false;
    }

    {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        q.exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        drainQuery(q);
        q.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        q.exec(QStringLiteral("PRAGMA cache_size = -65536"));
        q.exec(QStringLiteral("PRAGMA temp_store = MEMORY"));
        q.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(kMainBusyTimeoutMs));
    }
    // In place of the timeout's own handler.
    installMainBusyPoll(m_db);
    // The schema steps below ask the file which objects and columns it has well over a
    // thousand times: they take the answers from one read of the schema (see OpenSchema).
    // A restore's worker read the schema of the copy it put in place: that read stands for
    // this one while the schema is unchanged.
    const OpenSchema::Scope schemaReads(m_db, KeptSumsVouch::schemaRead(m_dbPath));

    const qlonglong schemaBefore = schemaVersion(m_db);
    // A pass a restore's check of the copy found nothing for is skipped only while this open
    // has written no row it reads.
    const KeptSumsVouch::RowWatch written(m_db);
    PartyMonthSums::dropWhenTablesChanged(m_db);

    // A half-built schema is worse than a clear error: any failed schema step fails the
    // open with the step's own message.
    m_lastError.clear();
    if (!createTables()) {
        QString detail = m_lastError;
        if (detail.isEmpty())
            detail = m_db.lastError().text();
        m_lastError = QStringLiteral("Failed to create database tables.\nPath: %1\nError: %2")
                          .arg(m_dbPath, detail);
        qWarning().noquote() << m_lastError;
        emit databaseError(m_lastError);
        close();
        return false;
    }

    // The stock override only lives inside one write; whatever a crash left behind must
    // not steer the stock triggers of this session.
    clearStockBranchOverride();

    struct Phase
    {
        bool (DatabaseManager::*run)();
        const char* label;
    };
    const Phase phases[] = {
        {&DatabaseManager::ensureBranchSupport, "ensureBranchSupport failed:"},
        {&DatabaseManager::ensurePhase45BranchSchema, "ensurePhase45BranchSchema failed:"},
        {&DatabaseManager::ensurePhase6BranchSchema, "ensurePhase6BranchSchema failed:"},
        {&DatabaseManager::ensurePhase3FinancialSchema, "ensurePhase3FinancialSchema failed:"},
        {&DatabaseManager::ensurePhase2InventoryCompletion, "Phase 2 inventory migration failed:"},
    };
    for (const Phase& phase : phases) {
        if (!(this->*phase.run)()) {
            qWarning().noquote() << phase.label << m_lastError;
            close();
            return false;
        }
    }

    // Manufacturing comes after the branch phases, which rebuild older manufacturing tables
    // they find, and before the branch triggers, which its ledger, productions and
    // purchases get too. The rest of the shop works without it: a failure is logged, and
    // the manufacturing page tries again.
    {
        QString mfgError;
        if (!MfgSchema::ensure(m_db, &mfgError))
            qWarning().noquote() << "Manufacturing schema not ready:" << mfgError;
    }
    // After the phases that make the extras' tables. A file it could not be added to works
    // on; its first push tries again.
    ExtrasSyncSchema::ensure(m_db);
    DueSettlements::prepare(m_db);
    DeletedPostings::prepare(m_db);
    // The settlements' table is there now: the numbers they name are marked given too, and a
    // deletion notes what it left under its number.
    NumberMarks::prepare(m_db);
    DocumentFigures::prepare(m_db);
    ensureBranchDefaultTriggers();
    adoptOrphanRowsIfSingleBranch();
    {
        addMissingTransferLegs();
        // The modules' repairs of stored rows, which need the branch tables and the
        // transfer legs in place.
        ModuleHooks::runSchemaSteps(ModuleHooks::SchemaPoint::Mends, m_db, false);
    }
    // Documents stored before their figures were made from their records are taken over once,
    // after the tables of their settlements, contracts and orders are all there; a failure is
    // tried again at the next open.
    {
        QString figuresError;
        if (!StoredFigures::settleStoredOnce(m_db, &figuresError))
            qWarning().noquote() << "Stored document figures could not be taken over:" << figuresError;
        // A file of the last release: its documents with returns read by this release's rule,
        // and sent so by the first push (OutboxGaps::queueRecountedDocumentsForSync).
        if (!StoredFigures::recountReturnsOnce(m_db, &figuresError))
            qWarning().noquote() << "Documents with returns could not be counted again:" << figuresError;
    }

    {
        // Sums a restore checked on its worker in the copy now open are not read again here
        // (see KeptSumsVouch), as long as nothing since has changed the schema.
        const qlonglong vouchedSchema = schemaVersion(m_db);
        const unsigned vouched = KeptSumsVouch::take(m_dbPath, vouchedSchema);
        const auto agreementKnown = [&](KeptSumsVouch::Sums sums) {
            return (vouched & sums) != 0 && schemaVersion(m_db) == vouchedSchema;
        };
        const auto settled = [&](KeptSumsVouch::Settled rows) {
            return (vouched & rows) != 0 && schemaVersion(m_db) == vouchedSchema && written.untouched(rows);
        };
        QSqlQuery q(m_db);
        for (const char* name : kReplacedIndexes)
            q.exec(QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(name)));
        for (const PerfIndex& idx : kPerfIndexes)
            OpenSchema::exec(m_db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2")
                                       .arg(QLatin1String(idx.name), QLatin1String(idx.target)));
        ItemListCounts::ensureSchema(m_db);
        ExpenseSums::ensureSchema(m_db);
        DocumentDaySums::ensureSchema(m_db, agreementKnown(KeptSumsVouch::DaySums));
        {
            // Made and checked at once on a small file; on a large one after the window
            // shows, the reports reading the documents meanwhile.
            unsigned left = ReturnedInvoiceDays::ensureAtOpen(m_db) ? 0u : unsigned(KeptAfterOpen::ReturnedInvoices);
            for (const BookDaySums::Book book : BookDaySums::ensureAtOpen(m_db)) {
                left |= book == BookDaySums::Book::Expenses ? KeptAfterOpen::Expenses
                    : book == BookDaySums::Book::Jobs       ? KeptAfterOpen::Jobs
                                                            : KeptAfterOpen::PurchaseReturns;
            }
            KeptAfterOpen::instance().request(left);
        }
        PartyDueSums::ensureSchema(m_db, agreementKnown(KeptSumsVouch::DueSums));
        PartyMonthSums::ensureSchema(m_db, agreementKnown(KeptSumsVouch::MonthSums));
        // Sums to fill are filled off the interface thread once the file is open.
        // The customer due report's ranking is made at once on a small file; a large one gets it
        // from the same background run (OpenDueRanking).
        const bool rankingMade = OpenDueRanking::ensureIfSmall(m_db);
        // The customer due report's count and totals by day, filled by the same run.
        const bool dueSumsToFill = OpenDueSums::ensureSchema(m_db) && OpenDueSums::fillPending(m_db);
        PeriodListSums::ensureProductIndex(m_db);
        if ((PeriodListSums::ensureSchema(m_db, agreementKnown(KeptSumsVouch::PeriodSums))
             && (PeriodListSums::fillPending(m_db) || PeriodListSums::retiredLeft(m_db) || !rankingMade))
            || dueSumsToFill)
            PeriodListFill::instance().request();
        BranchStockSums::ensureSchema(m_db, agreementKnown(KeptSumsVouch::StockSums));
        LowStockMarks::ensureSchema(m_db, agreementKnown(KeptSumsVouch::LowMarks));
        WarrantyList::ensureSchema(m_db);
        RmaStock::ensureSchema(m_db);
        ReturnSearch::ensure(m_db);
        // Search entries a pull left to write when the program stopped.
        SearchBacklog::repairAtOpen(m_db);
        // After the branch columns exist: the sale counter is kept per branch.
        ensurePointOfSaleSchema();
        // Both read a whole table: where a restore's check of the copy found nothing to do,
        // they are not read again here.
        if (!settled(KeptSumsVouch::UnlockCodes))
            DeviceUnlockCodes::sealStored(m_db);
        // Every customer ends up as a retail or a wholesale customer. A file where every one
        // is one already (each open after the first) pays one pass over the customers, not
        // the four of the mend.
        if (!settled(KeptSumsVouch::CustomerTypes) && CustomerTypes::anyToMend(m_db))
            CustomerTypes::mend(m_db);
    }

    // The kept per-account sums are read as they are; only a file whose sums are missing or
    // fail their check pays for a pass over the whole ledger.
    ensureAccountBalances();
    SyncChangeJournal::attach(m_db);

    // A migration (new tables, columns or indexes) leaves the query planner without
    // statistics for what it made; SQLite's own upkeep takes them now.
    if (schemaVersion(m_db) != schemaBefore)
        updatePlannerStatistics(m_db);

    // The log is copied into the file and started over on a thread of its own, never inside
    // one of this connection's commits (see AutoCheckpointHold).
    if (!AutoCheckpointHold::moveOffThread(m_db, m_dbPath, kMainCheckpointPages))
        qWarning() << "[DB] the log is checkpointed in the interface's own commits";

    if (createdByThisOpen)
        ReadyFileSource::built(m_db, businessOfFile);
    qInfo() << "Database opened:" << m_dbPath;
    // Another file (a business switch, a restored backup) may hold another currency.
    reloadCurrency();
    return true;
}

namespace {

struct CloseListener
{
    QPointer<QObject> owner;
    std::function<void()> run;
};

// Never destroyed: the data layer's own instance closes the file at exit, after statics
// made later than it (this list among them) are gone.
QList<CloseListener>& closeListeners()
{
    static auto* listeners = new QList<CloseListener>;
    return *listeners;
}

} // namespace

void DatabaseManager::addCloseListener(QObject* owner, std::function<void()> listener)
{
    closeListeners().append({owner, std::move(listener)});
}

void DatabaseManager::close()
{
    closeConnection(true);
}

void DatabaseManager::closeToReplace()
{
    closeConnection(false);
}

void DatabaseManager::closeConnection(bool keepStatistics)
{
    for (const CloseListener& listener : std::as_const(closeListeners())) {
        if (listener.owner)
            listener.run();
    }
    // The report reads' connections go with the file they were opened on.
    ReportConnections::closeAll();
    m_currencyKnown = false;
    ItemListCounts::forget();
    PostingReads::forgetQueries();
    PostingReads::forget();
    if (m_db.isValid() && m_db.isOpen()) {
        AutoCheckpointHold::bringBack(m_db);
        NumberMarks::noteOnMachine(m_db);
        // The statistics of what this session used, for the plans of the next one.
        if (keepStatistics)
            updatePlannerStatistics(m_db);
        m_db.close();
    }
    m_db = QSqlDatabase();
    if (QSqlDatabase::contains(kMainConnection))
        QSqlDatabase::removeDatabase(kMainConnection);
}

void DatabaseManager::closeSessionDatabase()
{
    if (!m_sessionDb.isValid())
        return;
    const QString name = m_sessionDb.connectionName();
    if (m_sessionDb.isOpen())
        m_sessionDb.close();
    m_sessionDb = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

QSqlDatabase DatabaseManager::sessionDatabase()
{
    if (m_baseDbPath.isEmpty() && !resolveDatabasePath())
        return QSqlDatabase();

    if (!m_sessionDb.isValid()) {
        if (QSqlDatabase::contains(kSessionConnection))
            m_sessionDb = QSqlDatabase::database(kSessionConnection, false);
        else
            m_sessionDb = QSqlDatabase::addDatabase(kDriver, kSessionConnection);
        configureSqliteConnection(m_sessionDb);
        m_sessionDb.setDatabaseName(m_baseDbPath);
    }
    if (!m_sessionDb.isOpen() && !m_sessionDb.open()) {
        m_lastError = m_sessionDb.lastError().text();
        return QSqlDatabase();
    }
    return m_sessionDb;
}

QString DatabaseManager::safeBusinessKey(const QString& businessId)
{
    QString safe;
    safe.reserve(businessId.size());
    for (const QChar c : businessId) {
        const ushort u = c.unicode();
        if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
            || u == '-')
            safe.append(c);
    }
    return safe;
}

bool DatabaseManager::switchToBusinessDatabase(const QString& businessId)
{
    const QString normalized = businessId.trimmed();
    if (normalized.isEmpty() || normalized == QLatin1String("default")
        || normalized == QLatin1String("default_business")) {
        m_lastError = QStringLiteral("Cannot select a local database without a valid business ID.");
        return false;
    }
    if (!isOpen() && !open())
        return false;

    const QString safeId = safeBusinessKey(normalized);
    if (safeId.isEmpty()) {
        m_lastError = QStringLiteral("Business ID cannot be used as a local database key.");
        return false;
    }

    const QString targetPath = QDir::toNativeSeparators(
        QFileInfo(m_baseDbPath).absoluteDir().filePath(QStringLiteral("kestrova_%1.db").arg(safeId)));

    // Whether the business file exists is asked only once an interrupted restore of it
    // is settled.
    RestoreFiles::settle(targetPath);
    const QFileInfo target(targetPath);
    if (target.exists()) {
        if (target.canonicalFilePath() == QFileInfo(m_dbPath).canonicalFilePath())
            return true;
    } else if (targetPath == m_dbPath) {
        return true;
    }

    bool migrateLegacyData = false;
    if (!target.exists()) {
        QSqlDatabase session = sessionDatabase();
        if (session.isValid()) {
            QSqlQuery q(session);
            if (q.exec(QStringLiteral(
                    "SELECT DISTINCT business_id FROM sync_state "
                    "WHERE TRIM(COALESCE(business_id,'')) <> '' "
                    "AND business_id NOT IN ('default','default_business') "
                    "AND TRIM(COALESCE(last_sync_time,'')) <> ''"))) {
                QStringList ids;
                while (q.next())
                    ids << q.value(0).toString();
                migrateLegacyData = ids.size() == 1 && ids.first() == normalized;
            }
        }
    }

    {
        QSqlQuery q(m_db);
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        drainQuery(q);
    }
    if (migrateLegacyData) {
        QSqlQuery q(sessionDatabase());
        q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        drainQuery(q);
    }

    const QString previousPath = m_dbPath;
    close();

    if (!target.exists() && migrateLegacyData) {
        if (!QFile::copy(m_baseDbPath, targetPath)) {
            const QString message =
                QStringLiteral("Could not migrate the existing local database for this business.");
            m_dbPath = previousPath;
            // A successful reopen clears the error slot; only its own failure may replace
            // the message.
            if (open())
                m_lastError = message;
            return false;
        }
    }

    m_dbPath = targetPath;
    if (!open()) {
        const QString saved = m_lastError;
        m_dbPath = previousPath;
        open();
        m_lastError = saved;
        return false;
    }

    qInfo() << "Business-scoped database selected for" << normalized << ":" << m_dbPath;
    return true;
}

bool DatabaseManager::execute(const QString& sql)
{
    // A CREATE ... IF NOT EXISTS of what the open's read of the schema knows is there is not
    // run again (SQLite would leave it as it is).
    QString error;
    if (OpenSchema::exec(m_db, sql, &error))
        return true;
    qWarning() << "execute failed:" << error << sql;
    return false;
}

QSqlQuery DatabaseManager::query(const QString& sql)
{
    QSqlQuery q(m_db);
    q.exec(sql);
    return q;
}

bool DatabaseManager::hasColumn(const QString& tableName, const QString& columnName)
{
    if (tableName.isEmpty() || columnName.isEmpty())
        return false;
    if (const std::optional<bool> known = OpenSchema::hasColumn(m_db, tableName, columnName))
        return *known;
    QString escaped = tableName;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    const QString sql = QStringLiteral("PRAGMA table_info('%1')").arg(escaped);
    QSqlQuery q(m_db);
    if (!q.exec(sql)) {
        qWarning() << "hasColumn failed:" << q.lastError().text() << sql;
        return false;
    }
    while (q.next()) {
        if (q.value(1).toString() == columnName)
            return true;
    }
    return false;
}

bool DatabaseManager::addColumnIfMissing(const QString& tableName, const QString& columnName,
                                         const QString& columnDefinition)
{
    if (hasColumn(tableName, columnName))
        return true;
    // SQLite would read "ADD COLUMN  TEXT" as a column named TEXT.
    if (tableName.trimmed().isEmpty() || columnName.trimmed().isEmpty()) {
        qWarning() << "addColumnIfMissing failed: empty table or column name" << tableName << columnName;
        return false;
    }
    return execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                       .arg(tableName, columnName, columnDefinition.trimmed()));
}

bool DatabaseManager::tableExists(const QString& tableName)
{
    if (const std::optional<bool> known = OpenSchema::has(m_db, "table", tableName))
        return *known;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(tableName);
    return q.exec() && q.next();
}
