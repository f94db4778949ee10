/*
 * Reads purchases and job sheets for lists, counts and, for jobs, a single sheet. Every query
 * starts from a SELECT ending in "WHERE 1=1", to which branch, search and page conditions are
 * appended together with their values, in placeholder order. The job list and its count share
 * jobFilterSql, so their joins must offer the same table aliases. A failed read gives an empty
 * result or 0.
 */
#include "data/databasemanager.h"

#include "data/purchases/purchasefigures.h"
#include "data/purchases/purchaselistreads.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

// The purchase and job sheet lists of the print center and their counts: one page per
// query, the same search and branch scope for the page and its count.

using namespace StockSql;

namespace {

// The LEFT JOINs keep jobs that have no matching customer, device or technician. For the
// technician the name written on the job wins, unless it is blank; then comes the one from
// technicians, then ''.
const char* const kJobSelect =
    "SELECT j.*, c.name AS customer_name, c.phone AS customer_phone, c.address AS customer_address, "
    "d.brand AS device_brand, d.model AS device_model, d.serial_number AS serial_number, d.imei AS device_imei, "
    "d.category AS device_category, "
    "COALESCE(NULLIF(TRIM(j.technician_name),''), t.name, '') AS technician_name "
    "FROM jobsheets j LEFT JOIN customers c ON c.customer_id=j.customer_id "
    "LEFT JOIN devices d ON d.device_id=j.device_id "
    "LEFT JOIN technicians t ON t.employee_id=j.technician_id WHERE 1=1";

// The conditions use the aliases j, c, d and t, so they fit only a query that joins all four
// tables. A blank status or "All" sets no status condition.
QString jobFilterSql(const QString& search, const QString& status, QVariantList* binds)
{
    QString sql;
    const QString st = status.trimmed();
    if (!st.isEmpty() && st != QLatin1String("All")) {
        sql += QStringLiteral(" AND j.status=?");
        *binds << st;
    }
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        const QString pattern = likeContains(text);
        // Six values for the six LIKE placeholders below. The last one searches the same
        // technician name that kJobSelect displays.
        for (int i = 0; i < 6; ++i)
            *binds << pattern;
        sql += QStringLiteral(" AND (j.job_id LIKE ? ESCAPE '\\' OR c.name LIKE ? ESCAPE '\\' "
                              "OR c.phone LIKE ? ESCAPE '\\' OR d.serial_number LIKE ? ESCAPE '\\' "
                              "OR d.model LIKE ? ESCAPE '\\' "
                              "OR COALESCE(NULLIF(TRIM(j.technician_name),''), t.name, '') LIKE ? ESCAPE '\\')");
    }
    return sql;
}

// Must be called last, after ORDER BY, as its two values close the bind list. Without a positive
// limit the whole list is read.
void appendPage(QString& sql, QVariantList& binds, int limit, int offset)
{
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
}

} // namespace

QList<QVariantMap> DatabaseManager::getAllPurchases(const QString& search, int limit, int offset)
{
    QVariantList binds;
    // With what its returns took back: its due is read from the page's rows (DocumentDue::ofPurchase).
    QString sql = QStringLiteral("SELECT p.*, %1 AS returned_value FROM purchases p WHERE 1=1")
                      .arg(PurchaseFigures::returnedTerm(QStringLiteral("p")));
    sql += invoiceBranchPredicate(QStringLiteral("p"), &binds, remoteApplying());
    sql += PurchaseListReads::searchSql(search, &binds);
    sql += QStringLiteral(" ORDER BY p.id DESC");
    appendPage(sql, binds, limit, offset);
    QSqlQuery q(m_db);
    if (!run(q, sql, binds))
        return {};
    return allRows(q);
}

int DatabaseManager::countPurchases(const QString& search)
{
    // A negative result of runCount is reported as 0.
    return qMax(0, PurchaseListReads::runCount(m_db, PurchaseListReads::countRead(search)));
}

QList<QVariantMap> DatabaseManager::getAllJobs(const QString& search, const QString& status, int limit, int offset)
{
    QVariantList binds;
    QString sql = QLatin1String(kJobSelect);
    sql += invoiceBranchPredicate(QStringLiteral("j"), &binds, remoteApplying());
    sql += jobFilterSql(search, status, &binds);
    sql += QStringLiteral(" ORDER BY j.id DESC");
    appendPage(sql, binds, limit, offset);
    QSqlQuery q(m_db);
    if (!run(q, sql, binds))
        return {};
    return allRows(q);
}

int DatabaseManager::countJobs(const QString& search, const QString& status)
{
    return runListCount(m_db, jobCountRead(search, status));
}

// Builds the count without running it, so statement and values can be handed on together.
DatabaseManager::ListCountRead DatabaseManager::jobCountRead(const QString& search, const QString& status)
{
    ListCountRead read;
    // The joins are needed although only rows are counted, because the search looks at customer,
    // device and technician columns.
    read.sql = QStringLiteral("SELECT COUNT(*) FROM jobsheets j LEFT JOIN customers c ON c.customer_id=j.customer_id "
                              "LEFT JOIN devices d ON d.device_id=j.device_id "
                              "LEFT JOIN technicians t ON t.employee_id=j.technician_id WHERE 1=1");
    read.sql += invoiceBranchPredicate(QStringLiteral("j"), &read.binds, remoteApplying());
    read.sql += jobFilterSql(search, status, &read.binds);
    return read;
}

// Uses only the connection and the read it is given, not m_db, so a prepared count can run on
// another connection.
int DatabaseManager::runListCount(const QSqlDatabase& db, const ListCountRead& read)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    return run(q, read.sql, read.binds) && q.next() ? q.value(0).toInt() : 0;
}

// Applies the same branch condition as the job list, so a job of a branch outside it comes back
// empty, just like an unknown number.
QVariantMap DatabaseManager::getJob(const QString& jobId)
{
    if (jobId.isEmpty())
        return {};
    QVariantList binds{jobId};
    const QString sql = QLatin1String(kJobSelect) + QStringLiteral(" AND j.job_id=?")
        + invoiceBranchPredicate(QStringLiteral("j"), &binds, remoteApplying());
    QSqlQuery q(m_db);
    return run(q, sql, binds) && q.next() ? rowMap(q) : QVariantMap();
}
