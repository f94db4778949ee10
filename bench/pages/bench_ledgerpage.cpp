// Cost of one show of the customer and the supplier ledger for a busy party on a large file:
// 1,000,000 sales over 20,000 customers beside a busy customer with one sale in a hundred of
// the file's (10,000 at the large size), spread over seven years so that the page's default
// range (this year) holds about one in seven of them, and a busy supplier with as many
// purchases, each paid document paid through a linked posting. Run small
// (./bench_ledgerpage 10000) and large (the default).
//
// Times, on the same file in the same run (median of ten):
// - the ledger tab's show (header, history, summary and aging, the table) of each side;
// - the same show with the range widened to the whole history;
// - each other tab's show (sales or purchases, payments, activities), this year and whole
//   history: the page re-read with that tab open;
// - the data reads alone: the whole history, and the latest page of it as the tab reads it;
// - what the triggers add to 10,000 sales written and edited;
// - once: the kept month sums made afresh over the filled file (an older file's first open);
//   and their check at every open.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/parties/partydocuments.h"
#include "data/parties/partyledger.h"
#include "data/parties/partymonthsums.h"
#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <tuple>

namespace {

using namespace Bench;

constexpr int kLedgerBenchCustomers = 20000;

bool fillLedgerBook(QSqlDatabase db, int branchId, int sales)
{
    const QString b = QString::number(branchId);
    const int busy = std::max(10, sales / 100);
    bool ok = exec(db, QStringLiteral("BEGIN")) && fillCustomers(db, kLedgerBenchCustomers);
    ok = ok && fillOwingSales(db, sales, kLedgerBenchCustomers, branchId);
    ok = ok && exec(db, QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('BUSY', 'Busy', '019')"));
    // Seven years back from today, newest last.
    const double hoursApart = 7.0 * 365 * 24 / busy;
    ok = ok && exec(db, series(busy) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) SELECT 'B-INV-' || i, 'BUSY', "
        "datetime('now', '-' || CAST((%2 - i) * %3 AS INTEGER) || ' hours'), 100, "
        "CASE WHEN i % 3 = 0 THEN 0 ELSE 100 END, %1 FROM n")
                            .arg(b).arg(busy).arg(hoursApart));
    ok = ok && exec(db, QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SBUSY', 'Busy Supplier')"));
    ok = ok && exec(db, series(busy) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_id, invoice_no, purchase_date, total, paid, branch_id) "
        "SELECT 'B-PO-' || i, 'SBUSY', 'SINV-' || i, "
        "datetime('now', '-' || CAST((%2 - i) * %3 AS INTEGER) || ' hours'), 100, "
        "CASE WHEN i % 4 = 0 THEN 0 ELSE 100 END, %1 FROM n")
                            .arg(b).arg(busy).arg(hoursApart));
    // Each paid document of the busy parties paid through a posting linked to it, as the
    // point of sale and the purchase form record them.
    for (const auto& [prefix, table, party, payType] :
         {std::tuple{"BS-", "sales", "customer_id = 'BUSY'", "Sell"},
          std::tuple{"BP-", "purchases", "supplier_id = 'SBUSY'", "Purchase"}}) {
        const QString idColumn = QLatin1String(table) == QLatin1String("sales") ? QStringLiteral("sale_id")
                                                                                : QStringLiteral("purchase_id");
        const QString dateColumn = QLatin1String(table) == QLatin1String("sales") ? QStringLiteral("sale_date")
                                                                                  : QStringLiteral("purchase_date");
        ok = ok && exec(db, QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, "
                                           "payment_method, reference, credit, branch_id) SELECT 1, %1, '%5', 'Cash', "
                                           "'%2' || %3, paid, branch_id FROM %4 WHERE %6 AND paid > 0")
                                .arg(dateColumn, QLatin1String(prefix), idColumn, QLatin1String(table),
                                     QLatin1String(payType), QLatin1String(party)));
        ok = ok && exec(db, QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, "
                                           "description, account_id, transaction_id) SELECT reference, substr(reference, 4), "
                                           "credit, '%1', 'Payment', 1, id FROM account_transactions "
                                           "WHERE reference LIKE '%2%'")
                                .arg(QLatin1String(payType), QLatin1String(prefix)));
    }
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

int shownRows(const QWidget& page)
{
    const auto* table = page.findChild<QTableWidget*>(QStringLiteral("ledgerTable"));
    return table ? table->rowCount() : -1;
}

// One show as the running program has it: the cell widgets a load replaces are deleted by
// the event loop before the next.
std::function<void()> shownOnce(const std::function<void()>& open)
{
    return [open] {
        open();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
}

template <typename Page>
void timeSide(const char* side, Page& page, const std::function<void()>& showOnce)
{
    const std::function<void()> open = shownOnce(showOnce);
    open();
    const double rangeMs = timeMedian(10, open);
    const int rangeRows = shownRows(page);
    auto* from = page.template findChild<QDateEdit*>(QStringLiteral("ledgerFrom"));
    if (from)
        from->setDate(QDate(2000, 1, 1));
    const double wholeMs = timeMedian(10, open);
    const int wholeRows = shownRows(page);
    // ORVANE_BENCH_SHOT_DIR=<dir>: a picture of the whole-history show, <dir>/<side>-all-time.png.
    const QString shots = qEnvironmentVariable("ORVANE_BENCH_SHOT_DIR");
    if (!shots.isEmpty())
        page.grab().save(shots + QLatin1Char('/') + QLatin1String(side) + QStringLiteral("-all-time.png"));
    if (from)
        from->setDate(QDate(QDate::currentDate().year(), 1, 1));
    std::printf("%s ledger show, this year (%6d table rows):   %10.3f ms\n", side, rangeRows, rangeMs);
    std::printf("%s ledger show, whole history (%6d rows):     %10.3f ms\n", side, wholeRows, wholeMs);

    // The other tabs: each shown with the party open, as a refresh on that tab reads it.
    auto* tabs = page.template findChild<QTabWidget*>();
    if (!tabs)
        return;
    const std::function<void()> again = shownOnce([&page] { page.refresh(); });
    const char* names[] = {"", "documents", "payments", "activities"};
    for (int tab = 1; tab <= 3 && tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        const auto* table = tabs->widget(tab)->template findChild<QTableWidget*>();
        for (bool whole : {false, true}) {
            if (from)
                from->setDate(whole ? QDate(2000, 1, 1) : QDate(QDate::currentDate().year(), 1, 1));
            again();
            const double ms = timeMedian(10, again);
            std::printf("%s %-10s tab show, %s (%5d rows):   %10.3f ms\n", side, names[tab],
                        whole ? "whole history" : "this year    ", table ? table->rowCount() : -1, ms);
            // ORVANE_BENCH_SHOT_DIR: the tab's whole-history show too, <dir>/<side>-<tab>.png.
            if (whole && !shots.isEmpty())
                page.grab().save(shots + QLatin1Char('/') + QLatin1String(side) + QLatin1Char('-')
                                 + QLatin1String(names[tab]) + QStringLiteral(".png"));
            // ORVANE_BENCH_PLANS=1: each statement of the show with the plan SQLite takes.
            if (whole && qEnvironmentVariableIsSet("ORVANE_BENCH_PLANS")) {
                const QSqlDatabase db = DatabaseManager::instance().database();
                StatementCounter counter(db);
                again();
                for (const QString& sql : counter.statements())
                    std::printf("  %s\n    %s\n", qPrintable(sql.simplified().left(300)),
                                qPrintable(StatementCounter::plan(db, sql).replace(QLatin1Char('\n'), QStringLiteral("\n    "))));
            }
        }
    }
    tabs->setCurrentIndex(0);
    if (from)
        from->setDate(QDate(QDate::currentDate().year(), 1, 1));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 0);
    quietLogging();

    TestEnvironment env;
    // The owner is signed in, as the page is only ever shown to a signed-in user.
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")}}, QStringLiteral("u1"),
                                       QStringLiteral("B1"), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branchId = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branchId <= 0 || !fillLedgerBook(db, branchId, sales) || !exec(db, QStringLiteral("ANALYZE"))) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    std::printf("filled %d sales over %d customers; the busy customer and supplier have %d each\n", sales,
                kLedgerBenchCustomers, std::max(10, sales / 100));

    const double wholeCustomer = timeMedian(10, [] { PartyLedger::customerLedger(QStringLiteral("BUSY"), QString()); });
    const double wholeSupplier = timeMedian(10, [] { PartyLedger::supplierLedger(QStringLiteral("SBUSY"), QString()); });
    std::printf("customer history read whole:                     %10.3f ms\n", wholeCustomer);
    std::printf("supplier history read whole:                     %10.3f ms\n", wholeSupplier);
    // The latest page of the whole history as the ledger tab reads it: the kept months
    // before it, the months it and the aging reach into.
    const QDate allTime(2000, 1, 1);
    const int latest = std::numeric_limits<int>::max() / 2;
    const double pageCustomer = timeMedian(10, [&] {
        PartyLedger::customerLedgerPage(QStringLiteral("BUSY"), allTime, QDate::currentDate(), 25, latest);
    });
    const double pageSupplier = timeMedian(10, [&] {
        PartyLedger::supplierLedgerPage(QStringLiteral("SBUSY"), allTime, QDate::currentDate(), 25, latest);
    });
    std::printf("customer whole history, latest page read:        %10.3f ms\n", pageCustomer);
    std::printf("supplier whole history, latest page read:        %10.3f ms\n", pageSupplier);
    // The other tabs' reads alone, over the whole history: the count and the latest page of
    // the party's documents, and (what the payments tab still reads whole) its payments.
    const double salesPage = timeMedian(10, [&] {
        PartyDocuments::customerSalesPage(QStringLiteral("BUSY"), allTime, QDate::currentDate(), 0, 25);
    });
    const double purchasesPage = timeMedian(10, [&] {
        PartyDocuments::supplierPurchasesPage(QStringLiteral("SBUSY"), allTime, QDate::currentDate(), 0, 25);
    });
    const double salesWhole = timeMedian(10, [] { PartyDocuments::customerSales(QStringLiteral("BUSY")); });
    const double purchasesWhole = timeMedian(10, [] { PartyDocuments::supplierPurchases(QStringLiteral("SBUSY")); });
    const double customerPayments = timeMedian(10, [] { PartyLedger::customerPaymentHistory(QStringLiteral("BUSY")); });
    const double supplierPayments = timeMedian(10, [] { PartyLedger::supplierPaymentHistory(QStringLiteral("SBUSY")); });
    std::printf("customer sales, whole history: counted + page / all:  %8.3f / %8.3f ms\n", salesPage, salesWhole);
    std::printf("supplier purchases, whole history: counted + page / all: %8.3f / %8.3f ms\n", purchasesPage,
                purchasesWhole);
    std::printf("customer / supplier payment history read whole:   %8.3f / %8.3f ms\n", customerPayments,
                supplierPayments);
    // What a file of an older version pays once, at its first open.
    const double madeAfresh = timeMedian(1, [&] { PartyMonthSums::rebuild(db); });
    std::printf("month sums made afresh over the file (once):     %10.3f ms\n", madeAfresh);
    // What every open pays: the triggers compared and a few parties' months checked against
    // their statements.
    const double openCheck = timeMedian(10, [&] { PartyMonthSums::ensureSchema(db); });
    std::printf("month sums checked at open:                      %10.3f ms\n", openCheck);

    // What the triggers add to writes: 10,000 sales written and edited, in a transaction
    // rolled back, with the triggers and with them dropped inside it.
    const auto writes = [&](bool dropped) {
        QElapsedTimer clock;
        exec(db, QStringLiteral("BEGIN"));
        if (dropped) {
            QSqlQuery names(db);
            QStringList triggers;
            names.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE 'trg_pms_%'"));
            while (names.next())
                triggers << names.value(0).toString();
            for (const QString& name : std::as_const(triggers))
                exec(db, QStringLiteral("DROP TRIGGER ") + name);
        }
        clock.start();
        exec(db, series(10000) + QStringLiteral("INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, "
                                                "branch_id) SELECT 'W-' || i, 'C-' || (i % 500), "
                                                "datetime('now', '-' || (i % 400) || ' days'), 100, 50, %1 FROM n")
                                     .arg(branchId));
        const double inserted = msSince(clock);
        clock.start();
        exec(db, QStringLiteral("UPDATE sales SET paid = paid + 1 WHERE sale_id LIKE 'W-%'"));
        const double edited = msSince(clock);
        exec(db, QStringLiteral("ROLLBACK"));
        return std::pair<double, double>(inserted, edited);
    };
    const auto kept = writes(false);
    const auto bare = writes(true);
    std::printf("10,000 sales written / edited, with the month sums:  %8.1f / %8.1f ms\n", kept.first, kept.second);
    std::printf("10,000 sales written / edited, without them:          %8.1f / %8.1f ms\n", bare.first, bare.second);

    CustomerLedgerWidget customers;
    customers.resize(1280, 720);
    timeSide("customer", customers, [&] { customers.openForCustomer(QStringLiteral("BUSY"), QString()); });
    SupplierLedgerWidget suppliers;
    suppliers.resize(1280, 720);
    timeSide("supplier", suppliers, [&] { suppliers.openForSupplier(QStringLiteral("SBUSY"), QString()); });
    return 0;
}
