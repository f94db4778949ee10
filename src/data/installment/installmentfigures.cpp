/*
 * Rebuilds a contract's paid and outstanding amounts from its posted payments instead of adjusting
 * the stored ones. The rederive function loads the schedule and the collections into memory,
 * spreads the money over the installments, writes the rows whose amount differs, then does the
 * same for the contract, whose reopened status depends on the overdue flag found in the schedule
 * pass. It opens no transaction itself, so after a failure only the caller's rollback undoes rows
 * already updated. The other two functions serve the sync side: a record count that travels with
 * each copy, and the queueing of those copies.
 */
#include "data/installment/installmentfigures.h"

#include "data/installment/installmentsql.h"

#include <QDate>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace InstallmentFigures {

namespace {

// Half a cent: amounts are rounded to cents before most comparisons, so a smaller gap is binary
// noise and not money.
constexpr double kFiguresTolerance = 0.005;

// Rounds to cents, halves away from zero; applied after each addition or subtraction so that
// binary remainders don't pile up over many collections.
double figureMoney(double v)
{
    return std::round(v * 100.0) / 100.0;
}

// The result is false in every case, so a caller can report the statement's error and leave in one
// return.
bool failed(const QSqlQuery& q, QString* error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

bool rederive(QSqlDatabase db, const QString& contractId, int branchId, QString* error, bool* changed)
{
    if (changed)
        *changed = false;
    // A blank id is a success with nothing to do, not an error.
    if (contractId.trimmed().isEmpty())
        return true;
    QSqlQuery q(db);
    struct Row
    {
        QString id;
        double due = 0;
        double stored = 0;
        double derived = 0;
        QString status;
        QString dueDate;
        bool takes = false; // an installment that takes money (not one set aside by another status)
    };
    QList<Row> rows;
    q.prepare(QStringLiteral("SELECT schedule_id, COALESCE(amount_due,0), COALESCE(amount_paid,0), COALESCE(status,''), "
                             "COALESCE(due_date,'') FROM installment_schedule WHERE contract_id=? AND branch_id=? "
                             "ORDER BY sequence_no, schedule_id"));
    q.addBindValue(contractId);
    q.addBindValue(branchId);
    if (!q.exec())
        return failed(q, error);
    while (q.next()) {
        Row row{q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(), 0.0, q.value(3).toString(),
                q.value(4).toString()};
        // A row with any other status is passed over by the spread and never written below, so its
        // stored amount and status stay.
        row.takes = row.status == QLatin1String("Pending") || row.status == QLatin1String("Partial")
                    || row.status == QLatin1String("Paid") || row.status == QLatin1String("Overdue");
        rows.append(row);
    }
    q.finish();

    // The posted collections in the one order every device reads them in, each spread over
    // the installments oldest first: what an installment received is what that spread puts
    // on it, whichever device collected and whatever it allocated when it did (a collection's
    // allocations stay as its receipt was handed over).
    QList<double> collections;
    q.prepare(QStringLiteral("SELECT COALESCE(amount,0) FROM installment_payments WHERE contract_id=? "
                             "AND branch_id=? AND status='Posted' ORDER BY COALESCE(payment_date,''), "
                             "COALESCE(created_at,''), payment_id"));
    q.addBindValue(contractId);
    q.addBindValue(branchId);
    if (!q.exec())
        return failed(q, error);
    while (q.next())
        collections.append(q.value(0).toDouble());
    q.finish();
    // With three installments of 100 and collections of 150 and 80, the first fills row one and
    // puts 50 on row two; the second adds 50 to row two and 30 to row three. Money left after the
    // last open row lands on no installment, but still counts in the contract's sum below.
    for (const double amount : std::as_const(collections)) {
        double left = figureMoney(amount);
        for (Row& row : rows) {
            if (left <= kFiguresTolerance)
                break;
            if (!row.takes)
                continue;
            const double open = figureMoney(row.due - row.derived);
            if (open <= kFiguresTolerance)
                continue;
            const double take = std::min(left, open);
            row.derived = figureMoney(row.derived + take);
            left = figureMoney(left - take);
        }
    }

    const QDate today = QDate::currentDate();
    bool anyOverdue = false;
    for (const Row& row : std::as_const(rows)) {
        QString status = row.status;
        if (row.takes) {
            // Only the first ten characters are parsed, so a time after the day does no harm. An
            // unreadable date never makes a row overdue, nor does one that falls today.
            const QDate due = QDate::fromString(row.dueDate.left(10), Qt::ISODate);
            // The due > 0 test keeps an installment of zero from counting as Paid merely because
            // nothing is owed on it.
            if (row.derived + kFiguresTolerance >= row.due && row.due > 0)
                status = QStringLiteral("Paid");
            else if (row.derived > kFiguresTolerance)
                status = QStringLiteral("Partial");
            else
                status = due.isValid() && due < today ? QStringLiteral("Overdue") : QStringLiteral("Pending");
        }
        if (status == QLatin1String("Overdue"))
            anyOverdue = true;
        // The amount alone decides whether a row is written; the overdue flag is set before this
        // test so that unchanged rows count too.
        if (!row.takes || std::fabs(row.derived - row.stored) < kFiguresTolerance)
            continue;
        // An existing paid_at survives a rewrite that leaves the row Paid, and is cleared once the
        // row no longer is. The status is bound twice, for the column and for the CASE.
        q.prepare(QStringLiteral("UPDATE installment_schedule SET amount_paid=?, status=?, "
                                 "paid_at=CASE WHEN ?='Paid' THEN COALESCE(paid_at, datetime('now','localtime')) "
                                 "ELSE NULL END WHERE schedule_id=? AND branch_id=?"));
        q.addBindValue(row.derived);
        q.addBindValue(status);
        q.addBindValue(status);
        q.addBindValue(row.id);
        q.addBindValue(branchId);
        if (!q.exec())
            return failed(q, error);
        if (changed)
            *changed = true;
    }

    // The contract: its down payment and every posted payment.
    q.prepare(QStringLiteral("SELECT COALESCE(c.down_payment,0), COALESCE(c.total_obligation,0), "
                             "COALESCE(c.amount_paid,0), COALESCE(c.outstanding,0), COALESCE(c.status,''), "
                             "(SELECT COALESCE(SUM(p.amount),0) FROM installment_payments p "
                             "WHERE p.contract_id=c.contract_id AND p.status='Posted') "
                             "FROM installment_contracts c WHERE c.contract_id=? AND c.branch_id=?"));
    q.addBindValue(contractId);
    q.addBindValue(branchId);
    if (!q.exec())
        return failed(q, error);
    if (!q.next())
        return true; // the contract is not here yet: its copy is derived when it arrives
    const QString status = q.value(4).toString();
    // A draft has no payments; a cancelled or closed contract keeps what it was closed with.
    if (status != QLatin1String("Active") && status != QLatin1String("Overdue") && status != QLatin1String("Completed"))
        return true;
    const double posted = q.value(5).toDouble();
    const double paid = figureMoney(q.value(0).toDouble() + posted);
    // The down payment counts as paid but doesn't reduce the obligation: with 200 down, an
    // obligation of 1000 and 300 posted, paid is 500 and outstanding 700. Overpayment stops at
    // zero.
    const double outstanding = figureMoney(std::max(0.0, q.value(1).toDouble() - posted));
    QString newStatus = status;
    // A Completed contract that owes money again, as after a reversed payment, is reopened; an
    // Active or Overdue one with a balance keeps its status.
    if (outstanding <= kFiguresTolerance)
        newStatus = QStringLiteral("Completed");
    else if (status == QLatin1String("Completed"))
        newStatus = anyOverdue ? QStringLiteral("Overdue") : QStringLiteral("Active");
    // Compared before finish(), since the stored figures are still read from the current row.
    const bool same = std::fabs(paid - q.value(2).toDouble()) < kFiguresTolerance
                      && std::fabs(outstanding - q.value(3).toDouble()) < kFiguresTolerance && newStatus == status;
    q.finish();
    if (same)
        return true;
    q.prepare(QStringLiteral("UPDATE installment_contracts SET amount_paid=?, outstanding=?, status=? "
                             "WHERE contract_id=? AND branch_id=?"));
    q.addBindValue(paid);
    q.addBindValue(outstanding);
    q.addBindValue(newStatus);
    q.addBindValue(contractId);
    q.addBindValue(branchId);
    if (!q.exec())
        return failed(q, error);
    if (changed)
        *changed = true;
    return true;
}

int recordCount(QSqlDatabase db, const QString& contractId, int branchId)
{
    QSqlQuery q(db);
    // TOTAL gives 0.0 over no rows where SUM would give NULL, which would make the whole
    // expression NULL. Three payments with one reversed count as 4, so a reversal raises the
    // number though it adds no row. A failed query reads as 0.
    q.prepare(QStringLiteral("SELECT COUNT(*) + TOTAL(status='Reversed') FROM installment_payments WHERE contract_id=? "
                             "AND branch_id=?"));
    q.addBindValue(contractId);
    q.addBindValue(branchId);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// The empty list means no schedule row is sent as a delete. The local text is needed because the
// queueing helpers write through their error pointer unchecked, while the caller here may pass
// null.
bool queueCopies(const QString& contractId, int branchId, QString* error)
{
    QString why;
    const bool queued =
        InstallmentSql::queueContractAndSchedule(DatabaseManager::instance(), contractId, {}, branchId, &why);
    if (!queued && error)
        *error = why;
    return queued;
}

} // namespace InstallmentFigures
