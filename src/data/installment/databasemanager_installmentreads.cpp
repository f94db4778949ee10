// The read side of installment contracts: single records, the contract list with its
// display status, the collection history, the warnings, the due list and the dashboard
// figures. Every statement is scoped by the branch read clause and reports nothing: a failed
// query reads as nothing found.
//
// A list page or a figure costs what it shows, not what the shop holds: installments that
// still take money are read through the partial index of open installments by branch and
// due date, and due dates are compared as stored text (yyyy-MM-dd, which the writers
// enforce) with the day bounds, never through date(), so that index is used.

#include "data/databasemanager.h"
#include "data/catalogue/itemlistcounts.h"

#include "data/installment/installmentagreements.h"
#include "data/installment/installmentsql.h"
#include "data/stock/stocksql.h"

#include <QDate>
#include <QSqlQuery>

#include <algorithm>

namespace {

// An unpaid installment: still open and more than a rounding cent left to pay.
constexpr char kInstallmentUnpaid[] = "%1.status IN ('Pending','Partial','Overdue') AND %1.amount_due>%1.amount_paid+0.009";

QString unpaidInstallmentOf(const char* alias)
{
    return QString::fromLatin1(kInstallmentUnpaid).arg(QLatin1String(alias));
}

QList<QVariantMap> installmentRows(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    QList<QVariantMap> rows;
    if (!StockSql::run(q, sql, binds))
        return rows;
    while (q.next())
        rows.append(InstallmentAgreementDb::rowToMap(q));
    return rows;
}

QVariantMap installmentRow(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    if (!StockSql::run(q, sql, binds) || !q.next())
        return {};
    return InstallmentAgreementDb::rowToMap(q);
}

int installmentCountOf(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    if (!StockSql::run(q, sql, binds) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// The same pattern bound once per searched column.
QString installmentSearch(const QString& search, const QStringList& columns, QVariantList* binds)
{
    if (search.isEmpty())
        return QString();
    const QString pattern = StockSql::likeContains(search);
    QStringList likes;
    for (const QString& column : columns) {
        likes << column + QStringLiteral(" LIKE ? ESCAPE '\\'");
        binds->append(pattern);
    }
    return QStringLiteral(" AND (") + likes.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// The contract's own installments are looked up by the contract: the "+" keeps the branch,
// status and date terms off the indexes, so the planner cannot walk every open installment
// of the branch once per contract instead.
QString installmentHasOverdueRow()
{
    return QStringLiteral("EXISTS (SELECT 1 FROM installment_schedule sx WHERE sx.contract_id=c.contract_id "
                          "AND +sx.branch_id=c.branch_id AND +sx.status IN ('Pending','Partial','Overdue') "
                          "AND sx.amount_due>sx.amount_paid+0.009 AND +sx.due_date<?)");
}

// The display status as a set condition: the contracts with a past-due unpaid installment
// are one pass over the open installments due before today, made once for the statement.
// Contract ids are unique, and the set is read in the list's own branch, so the contract
// id alone names the contract (a set of pairs is searched row by row under NOT IN).
QString overdueInstallmentContracts(const DatabaseManager& dm)
{
    return QStringLiteral("c.contract_id IN (SELECT so.contract_id FROM installment_schedule so WHERE ")
        + unpaidInstallmentOf("so") + QStringLiteral(" AND so.due_date<?") + dm.branchReadClause(QStringLiteral("so"))
        + QLatin1Char(')');
}

// The contract list's conditions, shared by the page and its count so they always agree.
// A page of running contracts walks the branch newest first and stops when it is full (they
// are common); the "+" keeps the planner from reading every running contract to sort them.
QString installmentListWhere(const DatabaseManager& dm, const QString& search, const QString& status,
                             const QString& today, bool newestFirst, QVariantList* binds)
{
    QString where = QStringLiteral(" WHERE (c.deleted_at IS NULL OR c.deleted_at='')") + dm.branchReadClause(QStringLiteral("c"));
    const QString stored = newestFirst ? QStringLiteral("+c.status") : QStringLiteral("c.status");
    if (status == QLatin1String("Overdue")) {
        where += QStringLiteral(" AND %1 IN ('Active','Overdue') AND (%1='Overdue' OR ").arg(stored)
            + overdueInstallmentContracts(dm) + QLatin1Char(')');
        binds->append(today);
    } else if (status == QLatin1String("Active")) {
        where += QStringLiteral(" AND %1='Active' AND NOT ").arg(stored) + overdueInstallmentContracts(dm);
        binds->append(today);
    } else if (!status.isEmpty()) {
        // Every other display status is the stored one.
        where += QStringLiteral(" AND c.status=?");
        binds->append(status);
    }
    where += installmentSearch(search,
                               {QStringLiteral("c.contract_no"), QStringLiteral("c.customer_name"),
                                QStringLiteral("c.customer_phone"), QStringLiteral("c.sale_id")},
                               binds);
    return where;
}

// One row per contract with unpaid installments due before `windowEnd` (exclusive), with
// their unpaid amounts by when they fall due and the earliest installment as
// "due date|sequence" (sequences padded so the text sorts as the pair). The installments
// are summed off the open-installment index first; only the contracts they name are read.
QString installmentWarningGroups(const DatabaseManager& dm, const QString& search, const QString& today,
                                 const QString& tomorrow, const QString& windowEnd, QVariantList* binds)
{
    const QString remainder = QStringLiteral("MAX(0, s.amount_due-s.amount_paid)");
    QString sql = QStringLiteral(
        "SELECT c.contract_id, c.contract_no, c.customer_name, c.customer_phone, c.first_due_date, "
        "c.installment_count, c.outstanding, g.overdue_amount, g.today_amount, g.soon_amount, g.first_key FROM ("
        "SELECT s.contract_id AS group_contract, s.branch_id AS group_branch, "
        "COALESCE(SUM(CASE WHEN s.due_date<? THEN {left} END),0) AS overdue_amount, "
        "COALESCE(SUM(CASE WHEN s.due_date>=? AND s.due_date<? THEN {left} END),0) AS today_amount, "
        "COALESCE(SUM(CASE WHEN s.due_date>=? THEN {left} END),0) AS soon_amount, "
        "MIN(s.due_date || '|' || printf('%06d', s.sequence_no)) AS first_key "
        "FROM installment_schedule s WHERE ")
                      .replace(QStringLiteral("{left}"), remainder)
        + unpaidInstallmentOf("s") + QStringLiteral(" AND s.due_date<?") + dm.branchReadClause(QStringLiteral("s"))
        + QStringLiteral(" GROUP BY s.contract_id, s.branch_id) g JOIN installment_contracts c "
                         "ON c.contract_id=g.group_contract AND c.branch_id=g.group_branch "
                         "WHERE c.status IN ('Active','Overdue') AND (c.deleted_at IS NULL OR c.deleted_at='')");
    *binds << today << today << tomorrow << tomorrow << windowEnd;
    sql += installmentSearch(search,
                             {QStringLiteral("c.contract_no"), QStringLiteral("c.customer_name"),
                              QStringLiteral("c.customer_phone")},
                             binds);
    return QStringLiteral("SELECT *, CASE WHEN overdue_amount>0.009 THEN 'Overdue' WHEN today_amount>0.009 "
                          "THEN 'Due Today' ELSE 'Due Soon' END AS level FROM (")
        + sql + QLatin1Char(')');
}

struct InstallmentWarningWindow
{
    QString today;
    QString tomorrow;
    QString end; // the day after the window's last day
};

InstallmentWarningWindow installmentWarningWindow(int days)
{
    const QDate today = QDate::currentDate();
    // A negative window is none; a window beyond a century only reads every installment.
    const int window = std::clamp(days, 0, 36500);
    return {InstallmentSql::dayText(today), InstallmentSql::dayText(today.addDays(1)),
            InstallmentSql::dayText(today.addDays(window + 1))};
}

} // namespace

QVariantMap DatabaseManager::getInstallmentContract(const QString& contractId)
{
    if (contractId.isEmpty())
        return {};
    QSqlQuery q(m_db);
    return installmentRow(q,
                          QStringLiteral("SELECT * FROM installment_contracts WHERE contract_id=? "
                                         "AND (deleted_at IS NULL OR deleted_at='')")
                              + branchReadClause(),
                          {contractId});
}

QList<QVariantMap> DatabaseManager::getInstallmentSchedule(const QString& contractId)
{
    QSqlQuery q(m_db);
    return installmentRows(q,
                           QStringLiteral("SELECT * FROM installment_schedule WHERE contract_id=?%1 "
                                          "ORDER BY sequence_no ASC")
                               .arg(branchReadClause()),
                           {contractId});
}

QList<QVariantMap> DatabaseManager::getInstallmentPayments(const QString& contractId)
{
    QSqlQuery q(m_db);
    return installmentRows(
        q, QStringLiteral("SELECT * FROM installment_payments WHERE contract_id=?%1 ORDER BY id DESC").arg(branchReadClause()),
        {contractId});
}

QVariantMap DatabaseManager::getInstallmentPayment(const QString& paymentId)
{
    if (paymentId.isEmpty())
        return {};
    QSqlQuery q(m_db);
    return installmentRow(q, QStringLiteral("SELECT * FROM installment_payments WHERE payment_id=?") + branchReadClause(),
                          {paymentId});
}

QList<QVariantMap> DatabaseManager::getInstallmentPaymentAllocations(const QString& paymentId)
{
    QSqlQuery q(m_db);
    return installmentRows(q,
                           QStringLiteral("SELECT a.*, s.sequence_no, s.due_date FROM installment_payment_allocations a "
                                          "JOIN installment_schedule s ON s.schedule_id=a.schedule_id "
                                          "AND s.branch_id=a.branch_id WHERE a.payment_id=?%1 ORDER BY s.sequence_no")
                               .arg(branchReadClause(QStringLiteral("a"))),
                           {paymentId});
}

QList<QVariantMap> DatabaseManager::getInstallmentContracts(const QString& search, const QString& status, int limit)
{
    QVariantList binds;
    QString sql = QStringLiteral("SELECT * FROM installment_contracts WHERE (deleted_at IS NULL OR deleted_at='')")
        + branchReadClause();
    if (!status.isEmpty()) {
        sql += QStringLiteral(" AND status=?");
        binds << status;
    }
    sql += installmentSearch(search,
                             {QStringLiteral("contract_no"), QStringLiteral("customer_name"),
                              QStringLiteral("customer_phone"), QStringLiteral("sale_id")},
                             &binds);
    sql += QStringLiteral(" ORDER BY id DESC LIMIT ?");
    binds << limit;
    QSqlQuery q(m_db);
    return installmentRows(q, sql, binds);
}

QList<QVariantMap> DatabaseManager::getInstallmentContractList(const QString& search, const QString& status,
                                                               int limit, int offset)
{
    const QString today = InstallmentSql::todayText();
    QVariantList binds{today};
    // The page's contracts are found first, by their ids alone, so the figures below are
    // worked out for the rows shown and never for every contract the planner sorts.
    QString sql = QStringLiteral("SELECT c.*, CASE WHEN c.status IN ('Active','Overdue') AND ") + installmentHasOverdueRow()
        + QStringLiteral(" THEN 'Overdue' ELSE c.status END AS eff_status, "
                         "(SELECT COUNT(*) FROM installment_schedule sp WHERE sp.contract_id=c.contract_id "
                         "AND +sp.branch_id=c.branch_id AND +sp.status='Paid') AS paid_count, "
                         "(SELECT MIN(sn.due_date) FROM installment_schedule sn WHERE sn.contract_id=c.contract_id "
                         "AND +sn.branch_id=c.branch_id AND +sn.status IN ('Pending','Partial','Overdue') "
                         "AND sn.amount_due>sn.amount_paid+0.009) AS next_due_date "
                         "FROM installment_contracts c WHERE c.id IN (SELECT c.id FROM installment_contracts c");
    sql += installmentListWhere(*this, search, status, today, true, &binds);
    sql += QStringLiteral(" ORDER BY c.id DESC LIMIT ? OFFSET ?) ORDER BY c.id DESC");
    binds << limit << std::max(0, offset);
    QSqlQuery q(m_db);
    return installmentRows(q, sql, binds);
}

int DatabaseManager::countInstallmentContractList(const QString& search, const QString& status)
{
    QVariantList binds;
    const QString where = installmentListWhere(*this, search, status, InstallmentSql::todayText(), false, &binds);
    QSqlQuery q(m_db);
    return installmentCountOf(q, QStringLiteral("SELECT COUNT(*) FROM installment_contracts c") + where, binds);
}

namespace {

// The payments the history lists: posted, in the readable branches, matching the search in
// their own receipt or reference or in their contract's number or customer. The contracts
// that match are one set, so the payments are read once and never joined for the test.
QString installmentHistoryWhere(const DatabaseManager& dm, const QString& search, QVariantList* binds)
{
    QString where = QStringLiteral(" WHERE p.status='Posted'") + dm.branchReadClause(QStringLiteral("p"));
    if (search.isEmpty())
        return where;
    const QString pattern = StockSql::likeContains(search);
    where += QStringLiteral(" AND (p.receipt_no LIKE ? ESCAPE '\\' OR p.reference_no LIKE ? ESCAPE '\\' "
                            "OR p.contract_id IN (SELECT hc.contract_id FROM installment_contracts hc WHERE 1=1")
        + dm.branchReadClause(QStringLiteral("hc"))
        + QStringLiteral(" AND (hc.contract_no LIKE ? ESCAPE '\\' OR hc.customer_name LIKE ? ESCAPE '\\' "
                         "OR hc.customer_phone LIKE ? ESCAPE '\\')))");
    for (int i = 0; i < 5; ++i)
        binds->append(pattern);
    return where;
}

} // namespace

QList<QVariantMap> DatabaseManager::getInstallmentPaymentHistory(const QString& search, int limit, int offset)
{
    QVariantList binds;
    // A payment is listed whether or not its contract can be found, as it is counted.
    QString sql = QStringLiteral("SELECT p.*, c.contract_no, c.customer_name, c.customer_phone "
                                 "FROM installment_payments p LEFT JOIN installment_contracts c "
                                 "ON c.contract_id=p.contract_id AND c.branch_id=p.branch_id")
        + installmentHistoryWhere(*this, search, &binds) + QStringLiteral(" ORDER BY p.id DESC LIMIT ? OFFSET ?");
    binds << limit << std::max(0, offset);
    QSqlQuery q(m_db);
    return installmentRows(q, sql, binds);
}

int DatabaseManager::countInstallmentPaymentHistory(const QString& search)
{
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT COUNT(*) FROM installment_payments p")
        + installmentHistoryWhere(*this, search, &binds);
    QSqlQuery q(m_db);
    return installmentCountOf(q, sql, binds);
}

QList<QVariantMap> DatabaseManager::getInstallmentWarnings(const QString& search, const QString& level, int days,
                                                           int limit, int offset)
{
    // Kept for the day while no contract, installment or payment changes: the page's cards
    // and badge read them at every show.
    const QString key = QStringLiteral("installment-warnings|%1|%2|%3|%4|%5|%6|%7")
                            .arg(branchReadClause(QStringLiteral("s")), InstallmentSql::todayText(), search, level)
                            .arg(days)
                            .arg(limit)
                            .arg(offset);
    const QVariant kept = ItemListCounts::keptOr(m_db, ItemListCounts::List::Installments, key, [&] {
        QVariantList out;
        for (const QVariantMap& row : readInstallmentWarnings(search, level, days, limit, offset))
            out << row;
        return QVariant(out);
    });
    QList<QVariantMap> rows;
    for (const QVariant& row : kept.toList())
        rows << row.toMap();
    return rows;
}

QList<QVariantMap> DatabaseManager::readInstallmentWarnings(const QString& search, const QString& level, int days,
                                                            int limit, int offset)
{
    const InstallmentWarningWindow window = installmentWarningWindow(days);
    QVariantList binds;
    QString sql = QStringLiteral("SELECT * FROM (")
        + installmentWarningGroups(*this, search, window.today, window.tomorrow, window.end, &binds) + QStringLiteral(")");
    if (!level.isEmpty()) {
        sql += QStringLiteral(" WHERE level=?");
        binds << level;
    }
    // Contracts of one level by their earliest installment; the contract breaks ties so
    // pages never overlap.
    sql += QStringLiteral(" ORDER BY CASE level WHEN 'Overdue' THEN 0 WHEN 'Due Today' THEN 1 ELSE 2 END, "
                          "first_key, contract_id LIMIT ? OFFSET ?");
    binds << limit << std::max(0, offset);
    QSqlQuery q(m_db);
    QList<QVariantMap> rows = installmentRows(q, sql, binds);
    const QDate today = QDate::currentDate();
    for (QVariantMap& row : rows) {
        const QString key = row.take(QStringLiteral("first_key")).toString();
        const QString dueDay = key.section(QLatin1Char('|'), 0, 0).left(10);
        const QDate due = QDate::fromString(dueDay, Qt::ISODate);
        row.insert(QStringLiteral("first_seq"), key.section(QLatin1Char('|'), -1).toInt());
        row.insert(QStringLiteral("due_date"), dueDay);
        row.insert(QStringLiteral("days_diff"), due.isValid() ? int(today.daysTo(due)) : 0);
        row.insert(QStringLiteral("installment_count"), row.value(QStringLiteral("installment_count")).toInt());
        row.insert(QStringLiteral("outstanding"), row.value(QStringLiteral("outstanding")).toDouble());
    }
    return rows;
}

QVariantMap DatabaseManager::countInstallmentWarnings(const QString& search, int days)
{
    const QString key = QStringLiteral("installment-warning-counts|%1|%2|%3|%4")
                            .arg(branchReadClause(QStringLiteral("s")), InstallmentSql::todayText(), search)
                            .arg(days);
    return ItemListCounts::keptOr(m_db, ItemListCounts::List::Installments, key, [&] {
               return QVariant(readInstallmentWarningCounts(search, days));
           })
        .toMap();
}

QVariantMap DatabaseManager::readInstallmentWarningCounts(const QString& search, int days)
{
    const InstallmentWarningWindow window = installmentWarningWindow(days);
    QVariantList binds;
    // Each level's own amount: what is overdue on the overdue contracts, due today on those
    // due today, and coming within the window on the rest.
    const QString sql = QStringLiteral("SELECT level, COUNT(*), COALESCE(SUM(CASE level WHEN 'Overdue' THEN overdue_amount "
                                       "WHEN 'Due Today' THEN today_amount ELSE soon_amount END),0) FROM (")
        + installmentWarningGroups(*this, search, window.today, window.tomorrow, window.end, &binds)
        + QStringLiteral(") GROUP BY level");
    QVariantMap counts{{QStringLiteral("Overdue"), 0},        {QStringLiteral("Due Today"), 0},
                       {QStringLiteral("Due Soon"), 0},       {QStringLiteral("All"), 0},
                       {QStringLiteral("overdue_amount"), 0.0}, {QStringLiteral("today_amount"), 0.0},
                       {QStringLiteral("soon_amount"), 0.0}};
    QSqlQuery q(m_db);
    if (!StockSql::run(q, sql, binds))
        return counts;
    int all = 0;
    while (q.next()) {
        const QString level = q.value(0).toString();
        const int n = q.value(1).toInt();
        counts.insert(level, n);
        all += n;
        const char* amountKey = level == QLatin1String("Overdue")     ? "overdue_amount"
                                : level == QLatin1String("Due Today") ? "today_amount"
                                                                      : "soon_amount";
        counts.insert(QLatin1String(amountKey), q.value(2).toDouble());
    }
    counts.insert(QStringLiteral("All"), all);
    return counts;
}

QList<QVariantMap> DatabaseManager::getCollectableInstallmentContracts(const QString& search, int limit)
{
    QVariantList binds;
    // Newest first along the row ids, stopping when the page is full: the "+" keeps the
    // planner from reading every running contract through the status index to sort them.
    QString sql = QStringLiteral("SELECT c.id, c.contract_id, c.contract_no, c.customer_name, c.customer_phone, "
                                 "c.outstanding, c.status FROM installment_contracts c "
                                 "WHERE (c.deleted_at IS NULL OR c.deleted_at='') AND +c.status IN ('Active','Overdue') "
                                 "AND c.outstanding>0.009")
        + branchReadClause(QStringLiteral("c"));
    sql += installmentSearch(search.trimmed(),
                             {QStringLiteral("c.contract_no"), QStringLiteral("c.customer_name"),
                              QStringLiteral("c.customer_phone")},
                             &binds);
    sql += QStringLiteral(" ORDER BY c.id DESC LIMIT ?");
    binds << std::max(0, limit);
    QSqlQuery q(m_db);
    return installmentRows(q, sql, binds);
}

QList<QVariantMap> DatabaseManager::getDueInstallments(const QString& asOfDate, bool overdueOnly, int limit)
{
    QDate asOf = QDate::currentDate();
    if (!asOfDate.trimmed().isEmpty()) {
        asOf = QDate::fromString(asOfDate.trimmed().left(10), Qt::ISODate);
        if (!asOf.isValid())
            return {};
    }
    // Due strictly before the date, or on or before it.
    const QString bound = InstallmentSql::dayText(overdueOnly ? asOf : asOf.addDays(1));
    const QString sql = QStringLiteral("SELECT s.*, c.contract_no, c.customer_name, c.customer_phone, c.customer_id "
                                       "FROM installment_schedule s JOIN installment_contracts c "
                                       "ON c.contract_id=s.contract_id AND c.branch_id=s.branch_id "
                                       "WHERE c.status IN ('Active','Overdue') AND ")
        + unpaidInstallmentOf("s") + QStringLiteral(" AND s.due_date<?") + branchReadClause(QStringLiteral("s"))
        + QStringLiteral(" ORDER BY s.due_date ASC, s.sequence_no ASC LIMIT ?");
    QSqlQuery q(m_db);
    return installmentRows(q, sql, {bound, limit});
}

QVariantMap DatabaseManager::getInstallmentDashboardStats()
{
    const QString key = QStringLiteral("installment-cards|%1|%2").arg(branchReadClause(), InstallmentSql::todayText());
    return ItemListCounts::keptOr(m_db, ItemListCounts::List::Installments, key,
                                  [this] { return QVariant(readInstallmentDashboardStats()); })
        .toMap();
}

QVariantMap DatabaseManager::readInstallmentDashboardStats()
{
    QVariantMap stats{{QStringLiteral("active_contracts"), 0},    {QStringLiteral("financed_principal"), 0.0},
                      {QStringLiteral("outstanding"), 0.0},       {QStringLiteral("today_expected"), 0.0},
                      {QStringLiteral("today_collected"), 0.0},   {QStringLiteral("overdue_count"), 0},
                      {QStringLiteral("overdue_amount"), 0.0}};
    const QString today = InstallmentSql::todayText();
    const QString tomorrow = InstallmentSql::dayText(QDate::currentDate().addDays(1));
    QSqlQuery q(m_db);
    if (StockSql::run(q,
                      QStringLiteral("SELECT COUNT(*), COALESCE(SUM(financed_principal),0), COALESCE(SUM(outstanding),0) "
                                     "FROM installment_contracts WHERE status IN ('Active','Overdue') "
                                     "AND (deleted_at IS NULL OR deleted_at='')")
                          + branchReadClause(),
                      {})
        && q.next()) {
        stats.insert(QStringLiteral("active_contracts"), q.value(0).toInt());
        stats.insert(QStringLiteral("financed_principal"), q.value(1).toDouble());
        stats.insert(QStringLiteral("outstanding"), q.value(2).toDouble());
    }
    // Today's and the overdue installments in one pass over the open installments due
    // before tomorrow.
    if (StockSql::run(q,
                      QStringLiteral("SELECT COALESCE(SUM(CASE WHEN s.due_date>=? THEN s.amount_due-s.amount_paid END),0), "
                                     "COALESCE(SUM(CASE WHEN s.due_date<? AND s.amount_due>s.amount_paid+0.009 "
                                     "THEN 1 ELSE 0 END),0), "
                                     "COALESCE(SUM(CASE WHEN s.due_date<? AND s.amount_due>s.amount_paid+0.009 "
                                     "THEN s.amount_due-s.amount_paid END),0) "
                                     "FROM installment_schedule s JOIN installment_contracts c "
                                     "ON c.contract_id=s.contract_id AND c.branch_id=s.branch_id "
                                     "WHERE s.status IN ('Pending','Partial','Overdue') AND s.due_date<?")
                          + branchReadClause(QStringLiteral("s"))
                          + QStringLiteral(" AND c.status IN ('Active','Overdue')"),
                      {today, today, today, tomorrow})
        && q.next()) {
        stats.insert(QStringLiteral("today_expected"), q.value(0).toDouble());
        stats.insert(QStringLiteral("overdue_count"), q.value(1).toInt());
        stats.insert(QStringLiteral("overdue_amount"), q.value(2).toDouble());
    }
    if (StockSql::run(q,
                      QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM installment_payments WHERE status='Posted' "
                                     "AND payment_date>=? AND payment_date<?")
                          + branchReadClause(),
                      {today, tomorrow})
        && q.next())
        stats.insert(QStringLiteral("today_collected"), q.value(0).toDouble());
    return stats;
}
