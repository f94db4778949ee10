/*
 * Counts pharmacy stock that needs attention and checks the stock records, both through a
 * BackgroundRead, then tells the user in the status bar and in a message box that does not block.
 * For the counts, startPharmacyAlertCount fixes the branch scope, countPharmacyAlerts turns it
 * into SQL on the background connection, and the result comes back as a plain list that fills
 * m_pharmacyAlerts. The stock check takes the same path with a text as its result, where an empty
 * text means there is nothing to show.
 */
#include "app/mainwindow.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockcheck.h"

#include <QMessageBox>
#include <QSqlQuery>
#include <QStatusBar>

namespace {

// Batch stock rows of warehouses that belong to the row's branch, for medicines assigned to
// that branch; the branch filter follows.
const char* const kBatchStockFrom =
    "SELECT COUNT(*) FROM medicine_batches b JOIN batch_warehouse_stock s ON s.batch_id=b.id "
    "JOIN warehouses w ON w.id=s.warehouse_id AND w.branch_id=s.branch_id WHERE ";
// Relies on the aliases b and s of kBatchStockFrom, and opens with AND because it follows other
// conditions.
const char* const kAssignedToBranch =
    " AND EXISTS(SELECT 1 FROM item_branches ib WHERE ib.item_id=b.item_id AND ib.branch_id=s.branch_id)";

// Binds the values in placeholder order. A query that cannot be prepared or run gives 0, so its
// alert is left out.
int countRows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return 0;
    for (const QVariant& value : binds)
        q.addBindValue(value);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

int expiryWarningDays(const QSqlDatabase& db)
{
    const int days = Pharmacy::settingValue(db, QStringLiteral("ph_expiry_warning_days"), 90).toInt();
    // Zero, negative and non-numeric settings give 90, since toInt() turns unreadable text into 0;
    // a stored 30 stays 30.
    return days < 1 ? 90 : days;
}

// Active medicines with a minimum that their stock in scope does not exceed, counted in one
// query: in one branch, those assigned to it; in All Branches mode (administrators only),
// all of them against their stock summed over the branches.
int lowStockCount(const QSqlDatabase& db, const MainWindow::PharmacyAlertScope& scope)
{
    if (!scope.readsLowStock)
        return 0;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM items i JOIN medicine_details md ON md.item_id=i.id "
                                 "WHERE i.is_active=1 AND i.min_stock>0");
    QVariantList binds;
    // A value is bound only when its placeholder is added. stockExpr is joined in as text and must
    // bring no placeholder of its own.
    if (scope.branchId > 0) {
        sql += QStringLiteral(" AND EXISTS(SELECT 1 FROM item_branches ib WHERE ib.item_id=i.id AND ib.branch_id=?)");
        binds << scope.branchId;
    }
    // Equality counts: a minimum of 10 with a stock of 10 is low, with a stock of 11 it is not.
    return countRows(db, sql + QStringLiteral(" AND i.min_stock >= ") + scope.stockExpr, binds);
}

} // namespace

// Reads the session's singletons once and packs what the counts need into plain values. The
// background job can then do without them, and a branch switch during the count cannot mix two
// scopes.
MainWindow::PharmacyAlertScope MainWindow::pharmacyAlertScope()
{
    PharmacyAlertScope scope;
    DatabaseManager& data = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    // The aliases must match the queries that take these fragments: s is batch_warehouse_stock in
    // kBatchStockFrom, i is items in lowStockCount.
    scope.batchFilter = data.branchFilterSql(QStringLiteral("s"));
    scope.stockExpr = data.branchStockExpr(QStringLiteral("i"));
    if (ctx.isAllBranches()) {
        scope.readsLowStock = RoleManager::instance().isAdminLike();
    } else {
        const int branch = data.currentBranchId();
        // A branch id of 0 or below, or a branch the user may not access, turns the low stock
        // count off. The batch counts go by batchFilter instead.
        scope.readsLowStock = branch > 0 && ctx.canAccessBranch(branch);
        scope.branchId = branch;
    }
    return scope;
}

// Works from the given connection and scope without window state, because the background job calls
// it without an object. In General mode the counts stay at their defaults.
MainWindow::PharmacyAlertCounts MainWindow::countPharmacyAlerts(const QSqlDatabase& db, const PharmacyAlertScope& scope)
{
    PharmacyAlertCounts counts;
    if (Pharmacy::businessMode(db) == Pharmacy::General)
        return counts;
    counts.warningDays = expiryWarningDays(db);
    // Stock of 0.0001 or less counts as used up. A batch whose expiry date is missing or
    // unreadable matches neither date query, because SQLite's date() then gives NULL.
    counts.expired = countRows(db, QLatin1String(kBatchStockFrom)
                                       + QStringLiteral("s.qty_good > 0.0001 AND date(b.expiry_date) < date('now')")
                                       + QLatin1String(kAssignedToBranch) + scope.batchFilter);
    // Starts where the expired query stops, so no row is in both. With 90 days, a batch that
    // expires today or in 90 days counts here, yesterday's is expired, and one that expires in 91
    // days is in neither. The number is joined with || because a placeholder inside a quoted
    // literal would not be bound.
    counts.nearExpiry = countRows(db,
                                  QLatin1String(kBatchStockFrom)
                                      + QStringLiteral("s.qty_good > 0.0001 AND date(b.expiry_date) >= date('now') "
                                                       "AND date(b.expiry_date) <= date('now', '+' || ? || ' days')")
                                      + QLatin1String(kAssignedToBranch) + scope.batchFilter,
                                  {counts.warningDays});
    counts.lowStock = lowStockCount(db, scope);
    return counts;
}

void MainWindow::startPharmacyAlertCount()
{
    // The service makes its tables once; the counts themselves read every batch and
    // medicine of the scope, so they run on a connection of their own.
    if (!Pharmacy::PharmacyService::instance().initialize(nullptr))
        return;
    if (!m_alertCount)
        m_alertCount = std::make_unique<BackgroundRead>(this);
    const PharmacyAlertScope scope = pharmacyAlertScope();
    m_alertCount->run(
        [scope](const QSqlDatabase& db) -> QVariant {
            const PharmacyAlertCounts counts = countPharmacyAlerts(db, scope);
            // The order of these values is a contract with the handler below, which reads them by
            // position.
            return QVariantList{counts.expired, counts.nearExpiry, counts.lowStock, counts.warningDays};
        },
        [this](const QVariant& result) {
            const QVariantList values = result.toList();
            // A result of another length leaves the last counts in place; they are then shown and
            // signalled as they are.
            if (values.size() == 4) {
                m_pharmacyAlerts.expired = values.at(0).toInt();
                m_pharmacyAlerts.nearExpiry = values.at(1).toInt();
                m_pharmacyAlerts.lowStock = values.at(2).toInt();
                m_pharmacyAlerts.warningDays = values.at(3).toInt();
            }
            showPharmacyStartupAlerts(m_pharmacyAlerts);
            // Sent after the result is handled, even when the counts are zero and nothing was
            // shown.
            emit pharmacyAlertsCounted();
        });
}

void MainWindow::showPharmacyStartupAlerts(const PharmacyAlertCounts& counts)
{
    if (counts.expired == 0 && counts.nearExpiry == 0 && counts.lowStock == 0)
        return;
    // One list feeds both outputs. With 2 expired, 0 near expiry and 5 low it holds two lines,
    // joined by a dot in the status bar for 12 seconds and by a line break in the box.
    QStringList lines;
    if (counts.expired > 0)
        lines << tr("%1 expired batch(es) still have stock").arg(counts.expired);
    if (counts.nearExpiry > 0)
        lines << tr("%1 batch(es) near expiry (within %2 days)").arg(counts.nearExpiry).arg(counts.warningDays);
    if (counts.lowStock > 0)
        lines << tr("%1 medicine(s) at or below min stock").arg(counts.lowStock);
    statusBar()->showMessage(tr("Pharmacy alerts: %1").arg(lines.join(QStringLiteral(" · "))), 12000);

    auto* box = new QMessageBox(this);
    // The box outlives this method and no pointer to it is kept, so it deletes itself on closing.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("pharmacyAlertsBox"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Pharmacy stock alerts"));
    box->setTextFormat(Qt::PlainText);
    box->setText(lines.join(QLatin1Char('\n')));
    box->setInformativeText(tr("Open Item → Medicine Alerts or Batch & Expiry for details."));
    box->setStandardButtons(QMessageBox::Ok);
    box->setModal(false);
    box->show();
}

void MainWindow::startPharmacyStockCheck()
{
    if (!m_stockCheck)
        m_stockCheck = std::make_unique<BackgroundRead>(this);
    m_stockCheck->run(
        [](const QSqlDatabase& db) -> QVariant {
            // Modes without pharmacy features skip the check and give an empty text, which
            // showPharmacyStockCheck takes as nothing to report.
            if (!Pharmacy::hasPharmacyFeatures(Pharmacy::businessMode(db)))
                return QString();
            return Pharmacy::StockCheck::message(Pharmacy::StockCheck::run(db));
        },
        [this](const QVariant& result) { showPharmacyStockCheck(result.toString()); });
}

void MainWindow::showPharmacyStockCheck(const QString& message)
{
    if (message.isEmpty())
        return;
    // The status bar gets only the text up to the first line break, for 15 seconds; the box below
    // holds the whole message.
    statusBar()->showMessage(message.section(QLatin1Char('\n'), 0, 0), 15000);
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("pharmacyStockCheckBox"));
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr("Pharmacy stock check"));
    box->setTextFormat(Qt::PlainText);
    box->setText(message);
    box->setStandardButtons(QMessageBox::Ok);
    box->setModal(false);
    box->show();
}
