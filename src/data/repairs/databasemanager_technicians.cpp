// The repair counter's technicians, and the employee numbers they share with the HR
// register. A number given to a technician is kept in hr_used_employee_ids, so it is never
// drawn again, also once the technician is deleted.

#include "data/databasemanager.h"

#include "data/hr/employeenumbers.h"
#include "data/parties/partywrite.h"
#include "data/parties/recordnumbers.h"
#include "data/parties/recordtext.h"
#include "data/stock/stocksql.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// addTechnician, getTechnician and getAllTechnicians append their own WHERE or ORDER BY straight
// to this text, so it has to end at the table name.
const char kTechnicianColumns[] =
    "SELECT id, employee_id, name, mobile, skill, salary, joining_date, is_active, created_at FROM technicians";
// generateEmployeeId draws the highest number from these tables and then checks its candidate
// against them. The candidate is bound a fixed three times there, so a table added here needs that
// count changed too.
const char* const kEmployeeNumberTables[] = {"hr_used_employee_ids", "technicians", "hr_employees"};
// A minimum width, not a limit: 42 is written as 00042, while 123456 keeps its six digits.
constexpr int kEmployeeNumberWidth = 5;

// Gives the WHERE clause with its leading space, or an empty string for a blank search, which
// leaves binds untouched. The list and the count both filter through here, so a page and its total
// follow the same condition.
QString technicianSearch(const QString& search, QVariantList* binds)
{
    const QString term = search.trimmed();
    if (term.isEmpty())
        return QString();
    // One pattern is bound four times, once for each LIKE below; a column added to the clause
    // needs another value here.
    const QString like = StockSql::likeContains(term);
    *binds << like << like << like << like;
    return QStringLiteral(" WHERE (name LIKE ? ESCAPE '\\' OR mobile LIKE ? ESCAPE '\\' OR employee_id LIKE ? ESCAPE "
                          "'\\' OR skill LIKE ? ESCAPE '\\')");
}

} // namespace

// Takes the highest number of the series over the three tables and tries the following ones until
// one is free. Returns an empty string when a candidate cannot be checked or no free one turns up
// in 100000 tries. Nothing is reserved here: the number is taken only once addTechnician has
// inserted and kept it.
QString DatabaseManager::generateEmployeeId()
{
    const QString prefix = RecordNumbers::seriesPrefix(QStringLiteral("EMP"));
    QStringList parts;
    QVariantList binds;
    for (const char* table : kEmployeeNumberTables) {
        // Only digits after the prefix make a number of the series: a hand-typed "EMP-T1-12A"
        // would otherwise read as 12.
        parts << QStringLiteral("SELECT MAX(CAST(substr(employee_id, ?) AS INTEGER)) AS n FROM %1 "
                                "WHERE substr(employee_id, 1, ?)=? AND length(employee_id)>? "
                                "AND substr(employee_id, ?) NOT GLOB '*[^0-9]*'")
                     .arg(QLatin1String(table));
        // Five values per table, in the order of the placeholders. For a prefix of seven
        // characters they are 8, 7, the prefix, 7 and 8, as SQLite's substr counts from 1. The
        // length test drops a bare prefix, whose empty rest holds no non-digit and would pass the
        // GLOB.
        binds << prefix.size() + 1 << prefix.size() << prefix << prefix.size() << prefix.size() + 1;
    }
    QSqlQuery q(m_db);
    // The series starts at 1 when no table holds a number of it. A failed query leaves 1 as well,
    // and the check below still has to find the candidate free.
    qlonglong n = 1;
    if (StockSql::run(q, QStringLiteral("SELECT COALESCE(MAX(n),0) FROM (") + parts.join(QStringLiteral(" UNION ALL "))
                             + QLatin1Char(')'),
                      binds)
        && q.next())
        n = q.value(0).toLongLong() + 1;
    q.finish();

    // A number typed by hand above the series may already hold the next one.
    QStringList taken;
    for (const char* table : kEmployeeNumberTables)
        taken << QStringLiteral("SELECT 1 FROM %1 WHERE employee_id=?").arg(QLatin1String(table));
    // Prepared once and run again for each candidate; LIMIT 1 is enough because only the existence
    // of a row matters.
    q.prepare(taken.join(QStringLiteral(" UNION ALL ")) + QStringLiteral(" LIMIT 1"));
    for (int attempt = 0; attempt < 100000 && n > 0; ++attempt, ++n) {
        const QString candidate = prefix + QStringLiteral("%1").arg(n, kEmployeeNumberWidth, 10, QLatin1Char('0'));
        for (int i = 0; i < 3; ++i)
            q.addBindValue(candidate);
        // A number that cannot be checked is not handed out.
        if (!q.exec())
            return QString();
        const bool used = q.next();
        q.finish();
        if (!used)
            return candidate;
    }
    return QString();
}

// Returns the technician's number, or an empty string when any step fails. The row, the kept
// number and the sync record all come before the one commit at the end, and a failing step returns
// before reaching it.
QString DatabaseManager::addTechnician(const QVariantMap& data)
{
    PartyWrite write(*this);
    if (!write.started())
        return QString();
    // A number given by the caller is used as typed, apart from outer spaces. A blank one is drawn
    // after the write has started, so drawing and inserting belong to the same write.
    QString id = data.value(QStringLiteral("employee_id")).toString().trimmed();
    if (id.isEmpty())
        id = generateEmployeeId();
    if (id.isEmpty()) {
        m_lastError = numberSeriesFullMessage();
        return QString();
    }
    const auto text = [&data](const char* key) { return RecordText::value(data, QLatin1String(key), true); };
    QSqlQuery q(m_db);
    // The values follow the column order of the INSERT. A missing salary is stored as 0, and a
    // missing is_active as 1, so a new technician is active unless the record says otherwise.
    const bool inserted = StockSql::run(
        q,
        QStringLiteral("INSERT INTO technicians (employee_id, name, mobile, skill, salary, joining_date, is_active) "
                       "VALUES (?,?,?,?,?,?,?)"),
        {id, text("name"), text("mobile"), text("skill"), data.value(QStringLiteral("salary")).toDouble(),
         RecordText::value(data, QStringLiteral("joining_date"), false),
         data.contains(QStringLiteral("is_active")) ? data.value(QStringLiteral("is_active")).toInt() : 1});
    // keep runs only after a successful insert, so the inserted flag also tells which step failed
    // and whether q holds the error to report.
    if (!inserted || !EmployeeNumbers::keep(m_db, id)) {
        m_lastError = inserted ? QStringLiteral("The employee number could not be kept.") : q.lastError().text();
        qWarning() << "addTechnician failed:" << m_lastError;
        return QString();
    }
    // The record carries the row as stored (trimmed, defaults filled in), not the input.
    QVariantMap payload;
    if (StockSql::run(q, QLatin1String(kTechnicianColumns) + QStringLiteral(" WHERE employee_id=?"), {id}) && q.next())
        payload = StockSql::rowMap(q);
    q.finish();
    // The local row id stays out of the sync record, which is queued under the employee number
    // instead.
    payload.remove(QStringLiteral("id"));
    // An empty payload means the row could not be read back, and nothing is queued for it. An
    // empty result from the queue is a failure only outside a remote sync; during one it is
    // accepted and the row is still committed.
    if (payload.isEmpty()
        || (queueLocalSyncRecord(QStringLiteral("technician"), id, QStringLiteral("create"), payload, QString()).isEmpty()
            && !isRemoteSyncInProgress())) {
        m_lastError = QStringLiteral("The change could not be queued for sync: the technician's record could not be "
                                     "written.");
        qWarning() << "addTechnician failed:" << m_lastError;
        return QString();
    }
    return write.commit() ? id : QString();
}

// Builds the SET list from the keys present: a record with mobile and salary gives "mobile=?,
// salary=?" with two values, then the number for the WHERE. An employee_id inside data does not
// renumber the technician, as the parameter alone picks the row.
bool DatabaseManager::updateTechnician(const QString& employeeId, const QVariantMap& data)
{
    PartyWrite write(*this);
    if (!write.started())
        return false;
    // Only the keys the record carries are written: a partial record keeps the rest.
    QStringList sets;
    QVariantList binds;
    // These names go into the SQL text as column names, so they must come from this fixed list and
    // not from the keys of the record.
    for (const char* key : {"name", "mobile", "skill"}) {
        if (data.contains(QLatin1String(key))) {
            sets << QLatin1String(key) + QStringLiteral("=?");
            binds << RecordText::value(data, QLatin1String(key), true);
        }
    }
    if (data.contains(QStringLiteral("salary"))) {
        sets << QStringLiteral("salary=?");
        binds << data.value(QStringLiteral("salary")).toDouble();
    }
    if (data.contains(QStringLiteral("joining_date"))) {
        sets << QStringLiteral("joining_date=?");
        binds << RecordText::value(data, QStringLiteral("joining_date"), false);
    }
    if (data.contains(QStringLiteral("is_active"))) {
        sets << QStringLiteral("is_active=?");
        binds << data.value(QStringLiteral("is_active")).toInt();
    }
    // With no known key the row is set to its own number, which keeps the statement valid and
    // still lets the affected row count tell whether the technician exists.
    if (sets.isEmpty())
        sets << QStringLiteral("employee_id=employee_id");
    binds << employeeId;

    QSqlQuery q(m_db);
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE technicians SET ") + sets.join(QStringLiteral(", "))
                           + QStringLiteral(" WHERE employee_id=?"),
                       binds)) {
        m_lastError = q.lastError().text();
        qWarning() << "updateTechnician failed:" << m_lastError;
        return false;
    }
    // SQLite counts matched rows even when their values stay the same, so zero means that no
    // technician has this number.
    if (q.numRowsAffected() <= 0)
        return false;
    // Unlike in addTechnician, the caller's partial record is queued rather than the stored row;
    // the number is put in last so that it replaces any other in data.
    QVariantMap payload = data;
    payload.insert(QStringLiteral("employee_id"), employeeId);
    queueLocalSyncRecord(QStringLiteral("technician"), employeeId, QStringLiteral("update"), payload, QString());
    return write.commit();
}

// Removes the row, keeps its number and queues the deletion before committing. An unknown number
// returns false without being kept or queued.
bool DatabaseManager::deleteTechnician(const QString& employeeId)
{
    PartyWrite write(*this);
    if (!write.started())
        return false;
    QSqlQuery q(m_db);
    if (!StockSql::run(q, QStringLiteral("DELETE FROM technicians WHERE employee_id=?"), {employeeId})) {
        m_lastError = q.lastError().text();
        return false;
    }
    // Kept also for technicians saved before numbers were kept at their creation.
    if (q.numRowsAffected() <= 0 || !EmployeeNumbers::keep(m_db, employeeId))
        return false;
    queueLocalSyncRecord(QStringLiteral("technician"), employeeId, QStringLiteral("delete"),
                         {{QStringLiteral("employee_id"), employeeId},
                          {QStringLiteral("deleted_at"),
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}},
                         QString());
    return write.commit();
}

// An empty map stands for a closed database, a failed query and an unknown number alike.
QVariantMap DatabaseManager::getTechnician(const QString& employeeId)
{
    if (!isOpen())
        return {};
    QSqlQuery q(m_db);
    if (!StockSql::run(q, QLatin1String(kTechnicianColumns) + QStringLiteral(" WHERE employee_id=?"), {employeeId})
        || !q.next())
        return {};
    return StockSql::rowMap(q);
}

// Newest row first. A limit of zero or less returns all matches and ignores the offset.
QList<QVariantMap> DatabaseManager::getAllTechnicians(const QString& search, int limit, int offset)
{
    QList<QVariantMap> rows;
    if (!isOpen())
        return rows;
    QVariantList binds;
    QString sql = QLatin1String(kTechnicianColumns) + technicianSearch(search, &binds) + QStringLiteral(" ORDER BY id DESC");
    // These values go after those of the search, as their placeholders do. A limit of 20 with an
    // offset of -5 binds 20 and 0.
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds))
        return rows;
    while (q.next())
        rows.append(StockSql::rowMap(q));
    return rows;
}

int DatabaseManager::countTechnicians(const QString& search)
{
    if (!isOpen())
        return 0;
    QVariantList binds;
    QSqlQuery q(m_db);
    return StockSql::run(q, QStringLiteral("SELECT COUNT(*) FROM technicians") + technicianSearch(search, &binds), binds)
            && q.next()
        ? q.value(0).toInt()
        : 0;
}

QVariantMap DatabaseManager::getTechnicianStats(const QString& employeeId)
{
    QVariantMap stats{{QStringLiteral("assigned"), 0},
                      {QStringLiteral("completed"), 0},
                      {QStringLiteral("pending"), 0},
                      {QStringLiteral("income"), 0.0}};
    if (!isOpen())
        return stats;
    // One pass over the technician's jobs in the branches the user may see, read off
    // idx_jobsheets_technician. A job without a status is assigned, neither done nor pending.
    QSqlQuery q(m_db);
    // A delivered job of 500, an open one of 300 and one with a NULL status give assigned 3,
    // completed 1, pending 1 and income 500, as SUM skips the NULL comparisons. COALESCE covers a
    // technician without jobs, for whom SUM itself is NULL.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT COUNT(*), COALESCE(SUM(status='Delivered'),0), "
                                      "COALESCE(SUM(status<>'Delivered'),0), "
                                      "COALESCE(SUM(CASE WHEN status='Delivered' THEN estimated_cost END),0) "
                                      "FROM jobsheets WHERE technician_id=?")
                           + branchFilterSql(QStringLiteral("jobsheets")),
                       {employeeId})
        || !q.next())
        return stats;
    stats.insert(QStringLiteral("assigned"), q.value(0).toInt());
    stats.insert(QStringLiteral("completed"), q.value(1).toInt());
    stats.insert(QStringLiteral("pending"), q.value(2).toInt());
    stats.insert(QStringLiteral("income"), q.value(3).toDouble());
    return stats;
}
