/*
 * Builds the single map that feeds the phone's dashboard for a date range. dashboardSummary()
 * settles the dates, asks whether the branch view may be read, and then fills the map section by
 * section from counts, period figures and capped lists. The helpers before it turn each reader's
 * rows into plain maps, mostly with the title, subtitle, amount and value keys. Many readers
 * return an optional, so whoever consumes the map must test whether a key is there before using
 * it. The branch check has to stay ahead of the reads.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "data/parties/partyledger.h"
#include "data/settings/quantitytext.h"
#include "sync/syncmanager.h"

#include <QDate>
#include <QDebug>
#include <QSqlQuery>

#include <optional>

// The phone's dashboard reads the same figures as the desktop's opening page, through the
// same readers: each is scoped to the user's branch view and costs what the period and the
// open documents touch, never one statement per customer or supplier. Nothing here writes:
// the writers already settle customer advances, and the weighted-average pass runs inside
// DashboardReads::readPeriod as it does for the desktop.
// A figure whose read failed is left out of the record (and logged), never shown as 0;
// only a refused branch view fails the whole call.

namespace {

const QString kDashboardBadRange = QStringLiteral("Invalid dashboard date range.");
const QString kDashboardFailed = QStringLiteral("Could not load the dashboard: %1");

// One scoped aggregate; nullopt (logged) when the statement fails.
std::optional<double> dashboardScalar(const QString& key, const QString& sql)
{
    QString error;
    const QVariantList rows =
        MobileQuery::queryRows(DatabaseManager::instance().database(), sql, {}, &error);
    // An aggregate without GROUP BY returns one row even when nothing matches, so an empty list
    // means the statement failed, not that the count is zero.
    if (rows.isEmpty()) {
        qWarning().noquote() << "[ANDROID-MB] dashboard figure" << key << "failed:" << error;
        return std::nullopt;
    }
    const QVariantMap row = rows.first().toMap();
    // Takes the value by position, so the SQL needs no alias for its COUNT. The map is sorted by
    // key, not by column order, so a statement passed here should select a single column.
    return row.isEmpty() ? 0.0 : row.constBegin().value().toDouble();
}

// Tests the optional and not the number in it: a figure of 0 is still written, and only a missing
// one leaves its key out.
void putOptional(QVariantMap* summary, const QString& key, const std::optional<double>& value)
{
    if (value)
        summary->insert(key, *value);
}

QVariantList dashboardChart(const DashboardReads::Series& series)
{
    QVariantList points;
    points.reserve(series.size());
    for (const auto& [label, value] : series)
        points << QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
    return points;
}

// The due is sent under both amount and value, as a number in each.
QVariantMap dashboardDueRow(const QVariant& title, const QVariant& ref, double due)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), ref},
            {QStringLiteral("amount"), due},
            {QStringLiteral("value"), due}};
}

QVariantList dashboardDues(const QList<DashboardLists::DueRow>& dues)
{
    QVariantList rows;
    // An opening balance has no document behind it to name, so a fixed label takes the place of
    // the reference.
    for (const DashboardLists::DueRow& d : dues)
        rows << dashboardDueRow(d.party, d.opening ? QStringLiteral("Opening Balance") : d.reference, d.due);
    return rows;
}

// Open accounts: one row each, or, for an owner or administrator in All Branches, one
// header per account name (the text before " – ") over its branches' lines and a total.
QVariantList dashboardAccounts()
{
    const QList<QVariantMap> accounts = DatabaseManager::instance().getOpenAccounts();
    const BranchContext& ctx = BranchContext::instance();
    QVariantList out;
    // An en dash with a space on each side. The same string joins account and branch in the plain
    // list and splits them in the grouped one, so both uses must change together.
    const QString separator = QStringLiteral(" \u2013 ");
    // Both conditions are needed for the grouped form. A single-branch view, or a user who is not
    // admin-like, gets the plain list.
    if (!(ctx.isAllBranches() && RoleManager::instance().isAdminLike())) {
        for (const QVariantMap& a : accounts) {
            QString name = a.value(QStringLiteral("name")).toString();
            const QString branch = a.value(QStringLiteral("branch_name")).toString();
            // "Cash" in branch "North" becomes "Cash – North"; an account without a branch keeps
            // its bare name.
            if (!branch.isEmpty())
                name += separator + branch;
            QVariantMap row{{QStringLiteral("name"), name},
                            {QStringLiteral("balance_known"), a.value(QStringLiteral("balance_known"))}};
            // A balance this user's device cannot add up whole is not sent as one.
            if (a.contains(QStringLiteral("balance")))
                row.insert(QStringLiteral("balance"), a.value(QStringLiteral("balance")).toDouble());
            out << row;
        }
        return out;
    }
    // QHash has no stable order, so this list remembers the account names as they first appear and
    // decides the order of the headers.
    QStringList order;
    QHash<QString, QVariantList> lines;
    QHash<QString, double> sums;
    double grand = 0.0;
    for (const QVariantMap& a : accounts) {
        QString base = a.value(QStringLiteral("name")).toString();
        // Cuts at the first separator: "Cash – North" is found at 4 and leaves "Cash". A name
        // without one gives -1 and forms a group under its full text.
        const int cut = base.indexOf(separator);
        if (cut >= 0)
            base = base.left(cut).trimmed();
        // Must run before lines[base] below, which creates the entry; after it the name would
        // never be seen as new.
        if (!lines.contains(base))
            order << base;
        const double balance = a.value(QStringLiteral("balance")).toDouble();
        const QString branch = a.value(QStringLiteral("branch_name")).toString();
        lines[base] << QVariantMap{{QStringLiteral("name"), branch.isEmpty() ? QStringLiteral("\u2014") : branch},
                                   {QStringLiteral("balance"), balance},
                                   {QStringLiteral("is_branch"), true}};
        // The first use of a name starts from 0.0, since operator[] on a QHash inserts a default
        // value.
        sums[base] += balance;
        grand += balance;
    }
    // With Cash – North 100, Cash – South 50 and Bank 30, the output is a Cash header of 150, its
    // two lines, a Bank header of 30, its one line, and a Total of 180: six rows. as_const keeps
    // the loop from detaching the list.
    for (const QString& base : std::as_const(order)) {
        out << QVariantMap{{QStringLiteral("name"), base},
                           {QStringLiteral("balance"), sums.value(base)},
                           {QStringLiteral("is_header"), true}};
        // Streaming one list into another appends its elements, so the result stays flat instead
        // of holding nested lists.
        out << lines.value(base);
    }
    // Without accounts there is no Total row either, and the list stays empty.
    if (!order.isEmpty())
        out << QVariantMap{{QStringLiteral("name"), QStringLiteral("Total")},
                           {QStringLiteral("balance"), grand},
                           {QStringLiteral("is_header"), true}};
    return out;
}

QVariantList dashboardExpiryAlerts(int window)
{
    QVariantList out;
    // Asks for at most 50 batches; the window is the number of warning days that the caller read
    // from the settings.
    const QList<QVariantMap> batches = DatabaseManager::instance().expiryAlertBatches(window, 50);
    for (const QVariantMap& b : batches) {
        const QString status = b.value(QStringLiteral("status")).toString();
        const int daysLeft = b.value(QStringLiteral("days_left")).toInt();
        // The two-argument arg() fills both markers in one pass, so a batch number that itself
        // contains "%2" is not replaced by the date.
        QString subtitle = QStringLiteral("Batch %1 \u00b7 Exp %2")
                               .arg(b.value(QStringLiteral("batch_no")).toString(),
                                    b.value(QStringLiteral("expiry_date")).toString());
        // Only a batch near expiry gets the countdown. With 5 days left the text ends in "5d
        // left", and on the last day in "0d left"; other statuses show just batch and date.
        if (status == QLatin1String("Near Expiry") && daysLeft >= 0)
            subtitle += QStringLiteral(" \u00b7 %1d left").arg(daysLeft);
        out << QVariantMap{{QStringLiteral("title"), b.value(QStringLiteral("name"))},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("amount"), b.value(QStringLiteral("qty"))},
                           {QStringLiteral("value"), status}};
    }
    return out;
}

// Counts run straight on the connection; -1 when one fails.
int dashboardCount(const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // next() and value() are reached only after exec() succeeds. -1 cannot be a real count, so
    // callers can tell a failure from an empty table.
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// Returns an empty map, with the error set, for an unreadable date or a refused branch view; past
// those two checks it returns whatever could be read.
QVariantMap MobileBridge::dashboardSummary(const QString& from, const QString& to)
{
    const QDate today = QDate::currentDate();
    // Empty arguments mean the current month so far: on 2024-05-17 the range is 2024-05-01 to
    // 2024-05-17.
    QDate fromDate = from.isEmpty() ? QDate(today.year(), today.month(), 1) : QDate::fromString(from, Qt::ISODate);
    QDate toDate = to.isEmpty() ? today : QDate::fromString(to, Qt::ISODate);
    // QDate::fromString gives an invalid date for text that is not ISO and for days that do not
    // exist, such as 2024-02-30.
    if (!fromDate.isValid() || !toDate.isValid()) {
        setError(kDashboardBadRange);
        return {};
    }
    // A range given backwards is turned round rather than refused; the readers below rely on from
    // not being later than to.
    if (fromDate > toDate)
        std::swap(fromDate, toDate);

    // The branch view first: without one nothing may be read at all.
    {
        // This statement is never run here. It only gives the scope check something to work on,
        // and what counts is whether that check refuses and with what text.
        QString probe = QStringLiteral("SELECT COUNT(*) FROM sales");
        QVariantList binds;
        QString refusal;
        if (!MobileQuery::mobileBranchScope(&probe, &binds, &refusal)) {
            setError(kDashboardFailed.arg(refusal));
            return {};
        }
    }

    DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    QVariantMap summary;

    // Counts customers that are not deleted and have at least one linked record. EXISTS is used
    // rather than a join so that a customer with five sales counts once, not five times.
    // deleted_at is tested for NULL and for an empty string, since either marks a live row.
    putOptional(&summary, QStringLiteral("customers"),
                dashboardScalar(QStringLiteral("customers"),
                                QStringLiteral(
                                    "SELECT COUNT(*) FROM customers c WHERE (c.deleted_at IS NULL OR c.deleted_at='') "
                                    "AND (EXISTS(SELECT 1 FROM sales s WHERE s.customer_id=c.customer_id) "
                                    "OR EXISTS(SELECT 1 FROM jobsheets j WHERE j.customer_id=c.customer_id) "
                                    "OR EXISTS(SELECT 1 FROM quotations q WHERE q.customer_id=c.customer_id) "
                                    "OR EXISTS(SELECT 1 FROM sale_orders o WHERE o.customer_id=c.customer_id) "
                                    "OR EXISTS(SELECT 1 FROM customer_branch_balances b WHERE b.customer_id=c.customer_id) "
                                    "OR EXISTS(SELECT 1 FROM partner_due_payments pdp WHERE pdp.partner_type='customer' "
                                    "AND pdp.partner_id=c.customer_id))")));
    // The same pattern for suppliers, where assets and their additional costs also count as a
    // link, so a supplier used only for an asset is included.
    putOptional(&summary, QStringLiteral("suppliers"),
                dashboardScalar(QStringLiteral("suppliers"),
                                QStringLiteral(
                                    "SELECT COUNT(*) FROM suppliers s WHERE (s.deleted_at IS NULL OR s.deleted_at='') "
                                    "AND (EXISTS(SELECT 1 FROM purchases p WHERE p.supplier_id=s.supplier_id) "
                                    "OR EXISTS(SELECT 1 FROM purchase_returns r WHERE r.supplier_id=s.supplier_id) "
                                    "OR EXISTS(SELECT 1 FROM supplier_branch_balances b WHERE b.supplier_id=s.supplier_id) "
                                    "OR EXISTS(SELECT 1 FROM partner_due_payments pdp WHERE pdp.partner_type='supplier' "
                                    "AND pdp.partner_id=s.supplier_id) "
                                    "OR EXISTS(SELECT 1 FROM assets a WHERE a.supplier_id=s.supplier_id) "
                                    "OR EXISTS(SELECT 1 FROM asset_additional_costs ac WHERE ac.supplier_id=s.supplier_id))")));
    // An item has a row for each branch it belongs to, so DISTINCT keeps one held in three
    // branches from counting three times. Inactive items are left out.
    putOptional(&summary, QStringLiteral("products"),
                dashboardScalar(QStringLiteral("products"),
                                QStringLiteral("SELECT COUNT(DISTINCT ib.item_id) FROM item_branches ib "
                                               "JOIN items i ON i.id=ib.item_id WHERE i.is_active=1")));
    // The kept sale counter, not a count over every sale.
    summary.insert(QStringLiteral("sales"), double(dm.countSales(QString())));
    putOptional(&summary, QStringLiteral("purchases"),
                dashboardScalar(QStringLiteral("purchases"), QStringLiteral("SELECT COUNT(*) FROM purchases p")));
    putOptional(&summary, QStringLiteral("jobs"),
                dashboardScalar(QStringLiteral("jobs"), QStringLiteral("SELECT COUNT(*) FROM jobsheets j")));

    // The range is sent back as it was really used, after the defaults and the swap, so the screen
    // can label the figures correctly.
    const QString fromText = fromDate.toString(Qt::ISODate);
    const QString toText = toDate.toString(Qt::ISODate);
    summary.insert(QStringLiteral("date"), today.toString(Qt::ISODate));
    summary.insert(QStringLiteral("from"), fromText);
    summary.insert(QStringLiteral("to"), toText);

    // One read supplies the sales, purchase, return, stock and job figures below. Each part is
    // optional on its own, so one failed part does not remove the others.
    const DashboardReads::PeriodFigures period = DashboardReads::readPeriod(fromDate, toDate);
    // The total and the chart come from the same daily series, so they appear or go missing
    // together; netSales can be missing alone.
    if (period.salesByDay) {
        const double sales = DashboardReads::total(*period.salesByDay);
        summary.insert(QStringLiteral("totalSales"), sales);
        // The desktop's net sales: the invoices as they stand (a return has already written
        // its invoice down) less the due discounts allowed on them and the tax they collected.
        if (const std::optional<double> net = DashboardReads::netSales(period))
            summary.insert(QStringLiteral("netSales"), *net);
        summary.insert(QStringLiteral("chartSales"),
                       dashboardChart(DashboardReads::chartSeries(*period.salesByDay, fromDate, toDate)));
    }
    putOptional(&summary, QStringLiteral("invoiceDue"), period.customerDue);
    putOptional(&summary, QStringLiteral("totalSaleReturn"), period.saleReturns);
    if (period.purchasesByDay) {
        summary.insert(QStringLiteral("totalPurchase"), DashboardReads::total(*period.purchasesByDay));
        summary.insert(QStringLiteral("chartPurchases"),
                       dashboardChart(DashboardReads::chartSeries(*period.purchasesByDay, fromDate, toDate)));
    }
    // This total is a plain value, not an optional, so its key is always present.
    summary.insert(QStringLiteral("purchaseDue"), dm.getPurchaseInvoiceDueTotal());
    putOptional(&summary, QStringLiteral("totalPurchaseReturn"), period.purchaseReturns);
    putOptional(&summary, QStringLiteral("totalStockValue"), period.stockValue);
    // The value is at costs still being rebuilt in the background.
    summary.insert(QStringLiteral("stockValuePending"), period.costsPending);
    // Tests whether the count was read, not whether it is above zero: no open jobs still sends 0.
    if (period.openJobs)
        summary.insert(QStringLiteral("openJobs"), double(*period.openJobs));
    if (period.lowStock)
        summary.insert(QStringLiteral("lowStock"), double(*period.lowStock));

    // Takes the ISO text of the range, not the dates. A key missing from the result reads as 0.
    const QVariantMap adjustments = dm.getStockAdjustmentSummary(fromText, toText);
    summary.insert(QStringLiteral("stockDecreaseCount"), adjustments.value(QStringLiteral("decrease")).toInt());
    summary.insert(QStringLiteral("stockLossValue"), adjustments.value(QStringLiteral("loss_value")).toDouble());

    const bool expiryOn = dm.isBatchExpiryEnabled();
    summary.insert(QStringLiteral("batch_expiry_enabled"), expiryOn);
    if (expiryOn) {
        const int window = dm.expiryWarningDays();
        summary.insert(QStringLiteral("expiry_warning_days"), window);
        // If the counts cannot be read, their two keys are left out while the alert list below is
        // still sent.
        if (const auto counts = DashboardLists::generalExpiryCounts(window)) {
            summary.insert(QStringLiteral("near_expiry"), double(counts->nearExpiry));
            summary.insert(QStringLiteral("expired"), double(counts->expired));
        }
        summary.insert(QStringLiteral("expiryAlerts"), dashboardExpiryAlerts(window));
    } else {
        // With expiry tracking off, zeros and an empty list are the true answer, so these keys are
        // sent rather than left out.
        summary.insert(QStringLiteral("near_expiry"), 0);
        summary.insert(QStringLiteral("expired"), 0);
        summary.insert(QStringLiteral("expiryAlerts"), QVariantList());
    }

    if (const auto dues = DashboardLists::salesDues(100))
        summary.insert(QStringLiteral("salesDue"), dashboardDues(*dues));
    // The mfgDuePurchases rows follow the others under the same key, each source with its own
    // limit of 100. If the first read fails, neither set is sent.
    if (const auto dues = DashboardLists::purchaseDues(100)) {
        QVariantList rows = dashboardDues(*dues);
        for (const QVariantMap& m : PartyLedger::mfgDuePurchases(100))
            rows << dashboardDueRow(m.value(QStringLiteral("supplier")), m.value(QStringLiteral("purchase_no")),
                                    m.value(QStringLiteral("due")).toDouble());
        summary.insert(QStringLiteral("purchaseDueRows"), rows);
    }

    if (const auto alerts = DashboardLists::stockAlerts(100)) {
        QVariantList rows;
        for (const DashboardLists::StockAlertRow& a : *alerts) {
            const QString status = a.outOfStock ? QStringLiteral("Out of Stock") : QStringLiteral("Low Stock");
            // The amount is text already formatted with its units, while the raw unit, conversion
            // rate and secondary unit travel beside it. The status is sent under both value and
            // status.
            rows << QVariantMap{{QStringLiteral("title"), a.name},
                                {QStringLiteral("subtitle"), a.sku},
                                {QStringLiteral("amount"),
                                 QuantityText::stockQty(a.stock, a.unit, a.conversionRate, a.secondaryUnit)},
                                {QStringLiteral("value"), status},
                                {QStringLiteral("unit_short"), a.unit},
                                {QStringLiteral("conversion_rate"), a.conversionRate},
                                {QStringLiteral("secondary_unit_short"), a.secondaryUnit},
                                {QStringLiteral("status"), status}};
        }
        summary.insert(QStringLiteral("stockAlerts"), rows);
    }

    summary.insert(QStringLiteral("accounts"), dashboardAccounts());

    if (const auto jobs = DashboardReads::latestJobs(6)) {
        QVariantList rows;
        const QString bullet = QStringLiteral(" \u2022 ");
        // left(10) keeps the date part of an ISO date and time: "2024-05-17 09:30" becomes
        // "2024-05-17".
        for (const DashboardReads::JobRow& j : *jobs)
            rows << QVariantMap{{QStringLiteral("title"), j.jobId},
                                {QStringLiteral("value"), j.status},
                                {QStringLiteral("subtitle"), j.customerName + bullet + j.deviceName + bullet
                                                                 + j.technicianName},
                                {QStringLiteral("date"), j.jobDate.left(10)}};
        summary.insert(QStringLiteral("recentJobs"), rows);
    }

    // Always covers today, whatever range was asked for.
    if (const auto flow = DashboardLists::cashFlow(today)) {
        using namespace DashboardLists;
        // The six entries carry no labels, so the order of this list is what tells the receiver
        // which is which. Moving or inserting an item shifts the meaning of those after it.
        QVariantList six;
        for (int row : {CashSalesCollection, CashPurchasePayment, CashSalesDueCollection, CashPurchaseDuePayment,
                        CashExpense, CashRepairCollection})
            six << (*flow)[row];
        summary.insert(QStringLiteral("cashFlow"), six);
    }

    // The whole-phone counts describe the device, not the branch: only an owner or an
    // administrator is told them.
    if (!ctx.isAllBranches() && RoleManager::instance().isAdminLike()) {
        const QString id = QString::number(ctx.branchId());
        // One arg() call replaces every %1, so the same branch id lands in all three subqueries.
        // It is made from a number, so it needs no quoting.
        const int held = dashboardCount(QStringLiteral("SELECT (SELECT COUNT(*) FROM sales WHERE branch_id=%1)"
                                                       "+(SELECT COUNT(*) FROM purchases WHERE branch_id=%1)"
                                                       "+(SELECT COUNT(*) FROM item_branch_stock WHERE branch_id=%1)")
                                            .arg(id));
        // Counts are not negative, so a sum of 0 means that all three tables hold nothing for this
        // branch. A failed count gives -1 and brings no notice.
        if (held == 0) {
            // Each arg() fills the lowest marker still left, so the calls must follow the order of
            // the text. Apart from the id, the table counts here span all branches, and one that
            // fails shows as -1.
            const QString notice =
                QStringLiteral("No data for this branch (id %1). On this phone: sales %2, purchases %3, stock rows "
                               "%4, waiting records %5.")
                    .arg(id)
                    .arg(dashboardCount(QStringLiteral("SELECT COUNT(*) FROM sales")))
                    .arg(dashboardCount(QStringLiteral("SELECT COUNT(*) FROM purchases")))
                    .arg(dashboardCount(QStringLiteral("SELECT COUNT(*) FROM item_branch_stock")))
                    // Counted as the Sync Center counts them: records kept for a branch this
                    // device may not open are not waiting for anything.
                    .arg(SyncManager::instance().parkedPullCount());
            summary.insert(QStringLiteral("branchInfo"), notice);
            qWarning().noquote() << QStringLiteral("[DASH]") + notice;
        }
    }
    return summary;
}
