// A job's due collected at the counter, and the sold product a repair refers to.

#include "data/branches/branchcontext.h"

#include "core/money.h"
#include "data/databasemanager.h"
#include "data/repairs/heldunits.h"
#include "data/repairs/jobrecord.h"
#include "data/repairs/warrantylist.h"
#include "data/repairs/repairjobs.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"
#include "core/documentdue.h"

#include <QDate>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

constexpr double kJobMoneyTolerance = 0.009;
constexpr double kSmallestJobAmount = 0.0001;
constexpr int kSoldProductRows = 50;

const char kSoldProductSelect[] =
    "SELECT sl.sale_id, sl.item_id, sl.item_name, sl.sku, sl.serial_no, sl.warranty_id, sl.warranty_label, "
    "sl.warranty_end, s.customer_id, s.customer_name, s.customer_phone, s.sale_date "
    "FROM sale_lines sl CROSS JOIN sales s ON s.sale_id=sl.sale_id WHERE ";

QVariantMap soldProductRecord(const QSqlQuery& q)
{
    QVariantMap row = StockSql::rowMap(q);
    const QString end = row.value(QStringLiteral("warranty_end")).toString().left(10);
    const QDate endDate = QDate::fromString(end, QStringLiteral("yyyy-MM-dd"));
    const bool active = endDate.isValid() && endDate >= QDate::currentDate();
    row.insert(QStringLiteral("warranty_active"), active);
    if (active)
        row.insert(QStringLiteral("warranty_status"), QStringLiteral("Active until %1").arg(end));
    else if (end.isEmpty())
        row.insert(QStringLiteral("warranty_status"), QStringLiteral("No warranty"));
    else
        row.insert(QStringLiteral("warranty_status"), QStringLiteral("Expired (%1)").arg(end));
    return row;
}

// The serials the customer holds under each line, exchanged units in place.
QList<QVariantMap> heldSoldProducts(QList<QVariantMap> rows)
{
    QStringList sales;
    for (const QVariantMap& row : std::as_const(rows))
        sales << row.value(QStringLiteral("sale_id")).toString();
    const QList<HeldUnits::Exchange> exchanges = HeldUnits::forSales(sales);
    if (exchanges.isEmpty())
        return rows;
    for (QVariantMap& row : rows)
        row.insert(QStringLiteral("serial_no"),
                   HeldUnits::heldSerials(row.value(QStringLiteral("serial_no")).toString(),
                                          row.value(QStringLiteral("sale_id")).toString(),
                                          row.value(QStringLiteral("item_id")).toInt(), exchanges));
    return rows;
}

} // namespace

bool RepairJobs::collectJobPayment(const QString& jobId, double givenAmount, const QString& paymentMethod,
                                   int accountId, QString* err, double givenDiscount, const QString& paymentDate)
{
    using StockSql::fail;
    // The collection and its discount to the cent, as its posting takes them.
    const double amount = Money::cents(givenAmount);
    double discount = Money::cents(givenDiscount);
    DatabaseManager& dm = DatabaseManager::instance();
    int branchId = 0;
    if (!dm.selectedBranchForWrite(&branchId, err))
        return false;
    if (!(discount > 0.0))
        discount = 0.0;
    if (!dm.isOpen() || jobId.isEmpty() || !(amount >= 0.0)
        || (amount <= kSmallestJobAmount && discount <= kSmallestJobAmount))
        return fail(err, QStringLiteral("Invalid payment data."));
    const bool carriesCash = amount > kSmallestJobAmount;
    // Cash with no account would raise the job's paid total while no account holds it.
    if (carriesCash && accountId <= 0)
        return fail(err, QStringLiteral("Select a valid account and amount."));

    const QVariantMap job = dm.getJob(jobId);
    if (job.isEmpty())
        return fail(err, QStringLiteral("Job not found."));
    const double paid = job.value(QStringLiteral("paid_amount")).toDouble();
    const double settled = paid > 0.0 ? paid : job.value(QStringLiteral("advance")).toDouble();
    const double due = DocumentDue::ofJob(job.value(QStringLiteral("estimated_cost")).toDouble(), paid,
                                          job.value(QStringLiteral("advance")).toDouble());
    // More than the due would be money recorded against nothing: the job's paid total
    // would pass its price and the surplus would show nowhere.
    if (amount + discount > due + kJobMoneyTolerance)
        return fail(err, (discount > kSmallestJobAmount ? QStringLiteral("Amount + discount cannot exceed the due (%1).")
                                                        : QStringLiteral("Amount cannot exceed the due (%1)."))
                             .arg(QString::number(qMax(0.0, due), 'f', 2)));
    const double total = settled + amount + discount;

    TransactionGuard tx(dm.database(), QStringLiteral("collect_job_payment"));
    if (!tx.isActive())
        return fail(err, QStringLiteral("Could not start transaction."));
    QSqlQuery q(dm.database());
    const bool ran = StockSql::run(
        q,
        QStringLiteral("UPDATE jobsheets SET paid_amount=?, advance=?, payment_method=?, account_id=?, "
                       "due_discount=COALESCE(due_discount,0)+?, updated_at=datetime('now','localtime') "
                       "WHERE job_id=? AND branch_id=?"),
        {total, total, carriesCash ? QVariant(paymentMethod) : job.value(QStringLiteral("payment_method")),
         carriesCash ? accountId : job.value(QStringLiteral("account_id")).toInt(), discount, jobId, branchId});
    if (!ran)
        return fail(err, StockSql::errorText(q, QStringLiteral("Job not found.")));
    // No row of this branch took the collection: nothing may be posted for it.
    if (q.numRowsAffected() <= 0)
        return fail(err, QStringLiteral("Job not found."));
    if (carriesCash) {
        QString linkError;
        if (!dm.linkPaymentToAccount(accountId, amount, true, QStringLiteral("Job Collection"),
                                     QStringLiteral("Job Sheet Collection"), paymentMethod, jobId, jobId, &linkError,
                                     paymentDate))
            return fail(err, linkError.isEmpty() ? QStringLiteral("Account link failed.") : linkError);
    }
    if (!JobRecord::queueWholeJob(dm, jobId, branchId, QStringLiteral("update")))
        return fail(err, dm.lastError());
    if (!tx.commit())
        return fail(err, QStringLiteral("Commit failed."));
    return true;
}

QList<QVariantMap> RepairJobs::findSoldProductByInvoiceOrSerial(const QString& query)
{
    QList<QVariantMap> rows;
    DatabaseManager& dm = DatabaseManager::instance();
    const QString text = query.trimmed();
    if (!dm.isOpen() || text.isEmpty())
        return rows;
    const BranchContext& ctx = BranchContext::instance();
    const QString scope = ctx.branchFilterSql(QStringLiteral("s.branch_id"));
    const QVariantList scopeBinds = ctx.branchFilterBindValues();
    const QString tail = scope + QStringLiteral(" ORDER BY s.sale_date DESC LIMIT %1").arg(kSoldProductRows);

    // A whole invoice number or serial is found through its index; a pattern inside every
    // line's number and serial reads the whole sale book, so it is only the fallback. The
    // lines lead the join (CROSS JOIN keeps that order): led by the sales in date order,
    // the planner would walk every sale to find the few lines.
    QSqlQuery q(dm.database());
    // A unit an RMA case handed over carries the warranty of the line it was handed over for.
    const HeldUnits::Origin origin = HeldUnits::originOf(text);
    QVariantList binds{text, text.toUpper(), text,
                       origin.saleId.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(origin.saleId),
                       origin.itemId, origin.itemId};
    binds += scopeBinds;
    bool ran = StockSql::run(q,
                             QLatin1String(kSoldProductSelect)
                                 + QStringLiteral("sl.rowid IN (SELECT rowid FROM sale_lines WHERE sale_id IN (?,?) "
                                                  "UNION SELECT rowid FROM sale_lines "
                                                  "WHERE serial_no=? COLLATE NOCASE AND serial_no<>'' "
                                                  "UNION SELECT rowid FROM sale_lines WHERE sale_id=? "
                                                  "AND (?=0 OR item_id=?))")
                                 + tail,
                             binds);
    if (ran) {
        while (q.next())
            rows.append(soldProductRecord(q));
        if (!rows.isEmpty())
            return heldSoldProducts(rows);
        // Part of a number or serial: the lines holding it come off the trigram indexes, as
        // on the warranty page; only a text too short for them reads every line.
        binds.clear();
        QString match = WarrantyList::indexedLineMatch(text, QStringLiteral("sl"), WarrantyList::LineMatch::SerialOrInvoice,
                                                       &binds);
        if (match.isEmpty()) {
            const QString pattern = StockSql::likeContains(text);
            binds = {pattern, pattern, pattern};
            match = QStringLiteral("(sl.sale_id LIKE ? ESCAPE '\\' OR sl.serial_no LIKE ? ESCAPE '\\' "
                                   "OR s.sale_id LIKE ? ESCAPE '\\')");
        }
        binds += scopeBinds;
        ran = StockSql::run(q, QLatin1String(kSoldProductSelect) + match + tail, binds);
    }
    if (!ran) {
        qWarning() << "findSoldProductByInvoiceOrSerial:" << q.lastError().text();
        return {};
    }
    while (q.next())
        rows.append(soldProductRecord(q));
    return heldSoldProducts(rows);
}
