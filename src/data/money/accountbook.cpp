/*
 * Reads one account's postings in one branch, by page or by cursor, works out totals and balances,
 * and edits or deletes a posting. With no type or search set, page, totals and netBefore use the
 * per-day figures in account_day_sums, kept in millionths, and work from account_transactions
 * alone when those cannot be read. Edits and deletes load the posting's legs, have DatabaseManager
 * accept the change for each, then write the rows and queue sync records before a single commit.
 * page, rowsAfter and netBefore share one order, time then id, which has to stay the same in all
 * three.
 */
#include "data/money/accountbook.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace {

// Type and reference prefix together mark the legs of a fund transfer. Both are stored in the
// rows, so with other values here the existing transfers would load as single postings.
constexpr char kBookTransferType[] = "Fund Transfer";
constexpr char kBookTransferRefPrefix[] = "FT-";
const QString kBookNotFound = QStringLiteral("Transaction was not found in the current branch.");

// The filter as a WHERE clause whose range reads the (account, time) index directly.
QString bookWhere(const AccountBook::Filter& f)
{
    QString sql = QStringLiteral(" WHERE account_id=? AND branch_id=? AND transaction_time >= ? AND transaction_time < ? ");
    if (!f.type.isEmpty() && f.type != QLatin1String("All"))
        sql += QStringLiteral(" AND type=? ");
    if (!f.search.trimmed().isEmpty())
        sql += QStringLiteral(" AND (description LIKE ? OR note LIKE ? OR reference LIKE ?) ");
    return sql;
}

// Binds the placeholders of bookWhere in their order and under the same two tests, so the
// conditions of both functions have to change together. Callers bind their own values, such as
// LIMIT, after this.
void bindBook(QSqlQuery& q, const AccountBook::Filter& f)
{
    q.addBindValue(f.accountId);
    q.addBindValue(f.branchId);
    q.addBindValue(f.from.toString(QStringLiteral("yyyy-MM-dd")));
    // The range ends before the day after To, because the times are compared as text: for a To of
    // the 31st the bound is the 1st, and a posting late on the 31st still falls inside.
    q.addBindValue(f.to.addDays(1).toString(QStringLiteral("yyyy-MM-dd")));
    if (!f.type.isEmpty() && f.type != QLatin1String("All"))
        q.addBindValue(f.type);
    const QString search = f.search.trimmed();
    if (!search.isEmpty()) {
        const QString like = QLatin1Char('%') + search + QLatin1Char('%');
        q.addBindValue(like);
        q.addBindValue(like);
        q.addBindValue(like);
    }
}

AccountBook::Outcome bookRefused(const QString& title, const QString& message)
{
    return AccountBook::Outcome{false, title, message};
}

struct BookLeg
{
    int id = 0;
    int accountId = 0;
    double debit = 0.0;
    double credit = 0.0;
};

// The posting itself and, for a fund transfer, the other leg with the same reference. An
// older transfer without a shared reference stays a single leg.
bool bookLoadLegs(int transactionId, int accountId, int branchId, QList<BookLeg>* legs)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COALESCE(debit,0), COALESCE(credit,0), type, reference FROM account_transactions "
                             "WHERE id=? AND account_id=? AND branch_id=?"));
    q.addBindValue(transactionId);
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return false;
    // The posting asked for is always the first leg; the other leg of a transfer, when found,
    // comes second.
    legs->append({transactionId, accountId, q.value(0).toDouble(), q.value(1).toDouble()});
    const QString reference = q.value(3).toString();
    if (q.value(2).toString() != QLatin1String(kBookTransferType)
        || !reference.startsWith(QLatin1String(kBookTransferRefPrefix)))
        return true;
    QSqlQuery other(DatabaseManager::instance().database());
    other.prepare(QStringLiteral("SELECT id, account_id, COALESCE(debit,0), COALESCE(credit,0) FROM account_transactions "
                                 "WHERE branch_id=? AND reference=? AND type=? AND id<>?"));
    other.addBindValue(branchId);
    other.addBindValue(reference);
    other.addBindValue(QLatin1String(kBookTransferType));
    other.addBindValue(transactionId);
    QList<BookLeg> found;
    if (other.exec()) {
        while (other.next())
            found.append({other.value(0).toInt(), other.value(1).toInt(), other.value(2).toDouble(),
                          other.value(3).toDouble()});
    }
    // Exactly one match counts as the other leg. With several rows of the same reference there is
    // no telling which one belongs to this posting, so none is taken.
    if (found.size() == 1)
        legs->append(found.first());
    return true;
}

// A filter of no type and no search is answered from the account's kept day sums: a range
// costs one row a day, and a later page starts at its own day instead of counting every
// earlier row of the range.
bool bookPlain(const AccountBook::Filter& f)
{
    // True exactly when bookWhere adds neither of its optional conditions. The day sums know
    // nothing of types or texts, so they can answer no other filter.
    return (f.type.isEmpty() || f.type == QLatin1String("All")) && f.search.trimmed().isEmpty();
}

// One kept day of an account in a branch. The amounts are whole millionths (12.50 is 12500000), so
// adding days up does not round; net is credit minus debit.
struct BookDay
{
    QString day;
    qlonglong net = 0;
    qlonglong debit = 0;
    qlonglong credit = 0;
    qlonglong count = 0;
};

// The account's kept days of the filter's range in order; false when the sums cannot be
// read on this file.
bool bookDays(const AccountBook::Filter& f, QList<BookDay>* days)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.prepare(QStringLiteral("SELECT day, net_micro, debit_micro, credit_micro, posting_count FROM account_day_sums "
                                  "WHERE account_id=? AND branch_id=? AND day >= ? AND day <= ? ORDER BY day")))
        return false;
    q.addBindValue(f.accountId);
    q.addBindValue(f.branchId);
    q.addBindValue(f.from.toString(QStringLiteral("yyyy-MM-dd")));
    // To itself is the last day here, with no day added as in bindBook, since the kept rows carry
    // a plain day without a time.
    q.addBindValue(f.to.toString(QStringLiteral("yyyy-MM-dd")));
    if (!q.exec())
        return false;
    while (q.next()) {
        // A day whose postings are all gone holds no row to seek or count, so it is left out.
        if (q.value(4).toLongLong() != 0)
            days->append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                          q.value(3).toLongLong(), q.value(4).toLongLong()});
    }
    return true;
}

// Where the row at `offset` of a plain filter lies: the day it falls on, how many rows of
// that day come before it, and the net of every row of the range before that day.
struct BookSeek
{
    bool found = false;
    QString day;
    int withinDay = 0;
    qlonglong netBeforeDay = 0;
};

// The return value says whether the day sums could be read; seek->found says whether the range has
// a row at this offset. With days of 3, 5 and 4 rows, offset 6 passes the first day (3) and stops
// at the second (3 + 5 > 6), with withinDay 3 and netBeforeDay the first day's net. Offset 8 gives
// the third day with withinDay 0, and offset 12 finds nothing.
bool bookSeek(const AccountBook::Filter& f, int offset, BookSeek* seek)
{
    QList<BookDay> days;
    if (!bookDays(f, &days))
        return false;
    qlonglong passed = 0;
    for (const BookDay& d : std::as_const(days)) {
        if (passed + d.count > offset) {
            seek->found = true;
            seek->day = d.day;
            seek->withinDay = int(offset - passed);
            return true;
        }
        passed += d.count;
        seek->netBeforeDay += d.net;
    }
    return true;
}

// The current branch when the user may write in it, else 0; editPosting and deletePosting refuse
// anything below 1.
int bookWritableBranch()
{
    const int branchId = DatabaseManager::instance().currentBranchId();
    return BranchContext::instance().mayWriteIn(branchId) ? branchId : 0;
}

} // namespace

// The day of the account's earliest posting, over all its branches. The stored time is text that
// starts with the day, so the first ten characters are enough. An account without postings gives
// an invalid date.
QDate AccountBook::firstDay(int accountId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE account_id=? "
                             "ORDER BY transaction_time LIMIT 1"));
    q.addBindValue(accountId);
    if (!q.exec() || !q.next())
        return {};
    return QDate::fromString(q.value(0).toString().left(10), QStringLiteral("yyyy-MM-dd"));
}

// The balance (credit minus debit) of everything before From, by up to three routes: kept branch
// sum less kept days, kept branch sum less the postings themselves, and last the sum of the
// earlier postings. Each route is tried only when the query of the one before it fails.
double AccountBook::broughtForward(int accountId, int branchId, const QDate& from)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const QString fromText = from.toString(QStringLiteral("yyyy-MM-dd"));
    // The kept sum is the account's whole balance in the branch; taking off the kept days
    // since From leaves what came before, one row a day.
    {
        // The days taken off have no upper end, because the branch sum also holds postings later
        // than any range being shown. An account with no kept branch row reads as NULL, which
        // counts as 0.
        QSqlQuery kept(db);
        kept.prepare(QStringLiteral("SELECT (SELECT net_micro FROM account_branch_sums WHERE account_id=? AND "
                                    "branch_id=?), (SELECT COALESCE(SUM(net_micro),0) FROM account_day_sums "
                                    "WHERE account_id=? AND branch_id=? AND day >= ?)"));
        for (const QVariant& v : {QVariant(accountId), QVariant(branchId), QVariant(accountId), QVariant(branchId),
                                  QVariant(fromText)})
            kept.addBindValue(v);
        // Subtracts in whole millionths and rounds to cents once at the end: 12345678 / 10000 is
        // 1234.5678, rounded to 1235, which gives 12.35.
        if (kept.exec() && kept.next())
            return std::round(double(kept.value(0).toLongLong() - kept.value(1).toLongLong()) / 10000.0) / 100.0;
    }
    QSqlQuery kept(db);
    kept.prepare(QStringLiteral("SELECT net_micro FROM account_branch_sums WHERE account_id=? AND branch_id=?"));
    kept.addBindValue(accountId);
    kept.addBindValue(branchId);
    // Reached when the query above failed, for instance because the file has no day sums. The
    // branch sum may still be readable, and then only the postings since From need adding up.
    if (kept.exec()) {
        const qlonglong whole = kept.next() ? kept.value(0).toLongLong() : 0;
        QSqlQuery since(db);
        since.prepare(QStringLiteral("SELECT COALESCE(SUM(credit-debit),0) FROM account_transactions "
                                     "WHERE account_id=? AND branch_id=? AND transaction_time >= ?"));
        since.addBindValue(accountId);
        since.addBindValue(branchId);
        since.addBindValue(fromText);
        if (since.exec() && since.next())
            return std::round((whole / 1000000.0 - since.value(0).toDouble()) * 100.0) / 100.0;
    }
    // No kept sums on this file: add up the earlier postings themselves.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(credit-debit),0) FROM account_transactions "
                             "WHERE account_id=? AND branch_id=? AND transaction_time < ?"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    q.addBindValue(fromText);
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

QList<QVariantMap> AccountBook::page(const Filter& filter, int offset, int limit)
{
    QList<QVariantMap> out;
    // A later page of a plain filter starts at the day its first row falls on.
    Filter from = filter;
    BookSeek seek;
    if (offset > 0 && bookPlain(filter) && bookSeek(filter, offset, &seek)) {
        // The offset lies past the last row, so the page is empty and the ledger need not be read.
        if (!seek.found)
            return out;
        // Only the start of the range moves; To stays, so that the page can run on into later
        // days. With days of 3, 5 and 4 rows, offset 6 and limit 5, the query starts at the second
        // day, skips 3 rows, and returns its last 2 and the third day's first 3.
        from.from = QDate::fromString(seek.day, QStringLiteral("yyyy-MM-dd"));
        if (from.from.isValid())
            offset = seek.withinDay;
        else
            from = filter;
    }
    QSqlQuery q(DatabaseManager::instance().database());
    // The id settles the order of postings with the same time. Without it such rows could change
    // places between two queries, and a page could repeat one and miss another.
    q.prepare(QStringLiteral("SELECT id, transaction_time, description, payment_method, reference, note, added_by, "
                             "COALESCE(debit,0) AS debit, COALESCE(credit,0) AS credit, type FROM account_transactions")
              + bookWhere(from) + QStringLiteral(" ORDER BY transaction_time ASC, id ASC LIMIT ? OFFSET ?"));
    bindBook(q, from);
    q.addBindValue(limit);
    q.addBindValue(offset);
    if (!q.exec())
        return out;
    while (q.next()) {
        QVariantMap row;
        // The ten columns of the SELECT, keyed by the names it gives them; the count has to change
        // with the column list.
        for (int i = 0; i < 10; ++i)
            row.insert(q.record().fieldName(i), q.value(i));
        out.append(row);
    }
    return out;
}

// Continues from a row instead of an offset: the caller passes the time and id of the last row it
// got, and an empty afterTime starts at the beginning of the range. The pair is compared as a
// whole, so after id 7 come the rows of the same time with a higher id, then those of later times.
QList<QVariantMap> AccountBook::rowsAfter(const Filter& filter, const QString& afterTime, int afterId, int limit)
{
    QList<QVariantMap> out;
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    const bool resume = !afterTime.isEmpty();
    q.prepare(QStringLiteral("SELECT id, transaction_time, description, payment_method, reference, note, added_by, "
                             "COALESCE(debit,0) AS debit, COALESCE(credit,0) AS credit, type FROM account_transactions")
              + bookWhere(filter) + (resume ? QStringLiteral(" AND (transaction_time, id) > (?, ?)") : QString())
              + QStringLiteral(" ORDER BY transaction_time ASC, id ASC LIMIT ?"));
    bindBook(q, filter);
    // Bound between the filter's values and the limit, as the placeholders stand in the statement.
    if (resume) {
        q.addBindValue(afterTime);
        q.addBindValue(afterId);
    }
    q.addBindValue(limit);
    if (!q.exec())
        return out;
    const QSqlRecord record = q.record();
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < 10; ++i)
            row.insert(record.fieldName(i), q.value(i));
        out.append(row);
    }
    return out;
}

AccountBook::Totals AccountBook::totals(const Filter& filter)
{
    Totals t;
    QList<BookDay> days;
    // The filter's range covers whole days, so adding up the kept days gives the same rows as the
    // query below. The division by a million waits until the end, which keeps the additions exact.
    if (bookPlain(filter) && bookDays(filter, &days)) {
        qlonglong debit = 0;
        qlonglong credit = 0;
        qlonglong count = 0;
        for (const BookDay& d : std::as_const(days)) {
            debit += d.debit;
            credit += d.credit;
            count += d.count;
        }
        t.count = int(count);
        t.debit = double(debit) / 1000000.0;
        t.credit = double(credit) / 1000000.0;
        return t;
    }
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(debit),0), COALESCE(SUM(credit),0) FROM account_transactions")
              + bookWhere(filter));
    bindBook(q, filter);
    if (q.exec() && q.next()) {
        t.count = q.value(0).toInt();
        t.debit = q.value(1).toDouble();
        t.credit = q.value(2).toDouble();
    }
    return t;
}

// The net of the filter's first `offset` rows in page's order. For a plain filter, adding it to
// broughtForward gives the balance just before the page's first row.
double AccountBook::netBefore(const Filter& filter, int offset)
{
    if (offset <= 0)
        return 0.0;
    BookSeek seek;
    if (bookPlain(filter) && bookSeek(filter, offset, &seek)) {
        const double daysBefore = double(seek.netBeforeDay) / 1000000.0;
        const QDate day = QDate::fromString(seek.day, QStringLiteral("yyyy-MM-dd"));
        // An offset past the end has passed every day, so netBeforeDay is the net of the whole
        // range. With withinDay 0 the page starts on a day's first row, and the days before it are
        // all there is to add.
        if (!seek.found || seek.withinDay == 0)
            return daysBefore;
        if (day.isValid()) {
            // The rows of the page's first day that come before it, read off the account's
            // time index.
            Filter oneDay = filter;
            oneDay.from = day;
            oneDay.to = day;
            QSqlQuery q(DatabaseManager::instance().database());
            // The LIMIT belongs in the inner query, where it picks the rows to add; on the outer
            // one it would act on the single row of the sum. For days of 3, 5 and 4 rows and
            // offset 6, this adds the second day's first 3 rows to the first day's kept net.
            q.prepare(QStringLiteral("SELECT COALESCE(SUM(n),0) FROM (SELECT COALESCE(credit,0)-COALESCE(debit,0) AS n "
                                     "FROM account_transactions")
                      + bookWhere(oneDay) + QStringLiteral(" ORDER BY transaction_time ASC, id ASC LIMIT ?)"));
            bindBook(q, oneDay);
            q.addBindValue(seek.withinDay);
            if (q.exec() && q.next())
                return daysBefore + q.value(0).toDouble();
        }
    }
    // For a filter with a type or a search, or when the shorter way failed: adds up every row of
    // the range before the offset.
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(n),0) FROM (SELECT COALESCE(credit,0)-COALESCE(debit,0) AS n "
                             "FROM account_transactions")
              + bookWhere(filter) + QStringLiteral(" ORDER BY transaction_time ASC, id ASC LIMIT ?)"));
    bindBook(q, filter);
    q.addBindValue(offset);
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

bool AccountBook::isTransferLeg(int transactionId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    // The pattern repeats kBookTransferRefPrefix and has to change with it. A transfer without
    // such a reference does not count as a leg.
    q.prepare(QStringLiteral("SELECT 1 FROM account_transactions WHERE id=? AND type=? AND reference LIKE 'FT-%'"));
    q.addBindValue(transactionId);
    q.addBindValue(QLatin1String(kBookTransferType));
    return q.exec() && q.next();
}

// Changes the amount, payment method and note of a posting and, for a transfer, of its other leg
// too; time, type, description and reference stay. Setting a transfer of 100 to 80 turns its legs
// from (100, 0) and (0, 100) into (80, 0) and (0, 80), so the two accounts still agree.
AccountBook::Outcome AccountBook::editPosting(int transactionId, int accountId, double amount, const QString& method,
                                              const QString& note)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int branchId = bookWritableBranch();
    if (branchId < 1)
        return bookRefused(QStringLiteral("Insufficient Balance"),
                           QStringLiteral("Transaction changes require an authorized current branch."));
    // The finite test is needed as well: NaN compares false with everything and would pass the
    // lower bound.
    if (!std::isfinite(amount) || amount < 0.01)
        return bookRefused(QStringLiteral("Validation"), QStringLiteral("Amount must be greater than 0."));
    QList<BookLeg> legs;
    if (!bookLoadLegs(transactionId, accountId, branchId, &legs))
        return bookRefused(QStringLiteral("Error"), kBookNotFound);
    // Each leg keeps its side; the amount moves on every leg alike.
    QList<QPair<double, double>> next;
    for (const BookLeg& leg : std::as_const(legs)) {
        const bool debitSide = leg.debit > 0;
        next.append({debitSide ? amount : 0.0, debitSide ? 0.0 : amount});
        QString error;
        // Every leg is checked before the first one is written, so a refusal for the second
        // account leaves the first untouched.
        if (!dm.canChangeTransaction(leg.id, next.last().first, next.last().second, &error))
            return bookRefused(QStringLiteral("Insufficient Balance"), error);
    }
    TransactionGuard tx(dm.database());
    if (!tx.isActive())
        return bookRefused(QStringLiteral("Error"), QStringLiteral("Could not start the edit transaction: %1").arg(tx.error()));
    for (int i = 0; i < legs.size(); ++i) {
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("UPDATE account_transactions SET debit=?, credit=?, payment_method=?, note=? "
                                 "WHERE id=? AND account_id=? AND branch_id=?"));
        q.addBindValue(next.at(i).first);
        q.addBindValue(next.at(i).second);
        q.addBindValue(method.trimmed());
        q.addBindValue(note.trimmed());
        q.addBindValue(legs.at(i).id);
        q.addBindValue(legs.at(i).accountId);
        q.addBindValue(branchId);
        if (!q.exec())
            return bookRefused(QStringLiteral("Error"), q.lastError().text());
        QString error;
        // Queued before the commit, so that a refused sync record ends the edit with nothing
        // committed.
        if (q.numRowsAffected() > 0 && !AccountChart::queueAccountTransactionSyncRecord(legs.at(i).id, &error))
            return bookRefused(QStringLiteral("Sync error"),
                               QStringLiteral("The transaction was not changed because its sync update could not be "
                                              "queued: %1")
                                   .arg(error));
    }
    if (!tx.commit())
        return bookRefused(QStringLiteral("Error"), QStringLiteral("Could not commit the transaction edit: %1").arg(tx.error()));
    return Outcome{true, {}, {}};
}

// Deletes a posting and, for a transfer, its other leg in the same transaction, so that no half of
// a transfer stays behind. The rows, their tombstones and the records of the accounts concerned
// all have to succeed before the commit.
AccountBook::Outcome AccountBook::deletePosting(int transactionId, int accountId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int branchId = bookWritableBranch();
    if (branchId < 1)
        return bookRefused(QStringLiteral("Insufficient Balance"),
                           QStringLiteral("Transaction changes require an authorized current branch."));
    QList<BookLeg> legs;
    if (!bookLoadLegs(transactionId, accountId, branchId, &legs))
        return bookRefused(QStringLiteral("Error"), kBookNotFound);
    QStringList syncIds;
    for (const BookLeg& leg : std::as_const(legs)) {
        QString error;
        // Asks about the posting with nothing on either side, which is what the account is left
        // with once the row is gone.
        if (!dm.canChangeTransaction(leg.id, 0.0, 0.0, &error))
            return bookRefused(QStringLiteral("Insufficient Balance"), error);
        // Taken before the row goes: the tombstone must name the row other devices know.
        syncIds.append(dm.accountTransactionSyncId(leg.id));
    }
    TransactionGuard tx(dm.database());
    if (!tx.isActive())
        return bookRefused(QStringLiteral("Error"),
                           QStringLiteral("Could not start the delete transaction: %1").arg(tx.error()));
    for (int i = 0; i < legs.size(); ++i) {
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("DELETE FROM account_transactions WHERE id=? AND account_id=? AND branch_id=?"));
        q.addBindValue(legs.at(i).id);
        q.addBindValue(legs.at(i).accountId);
        q.addBindValue(branchId);
        if (!q.exec())
            return bookRefused(QStringLiteral("Error"), q.lastError().text());
        // The legs were read before the transaction began. If one has gone since, nothing is
        // committed, the other leg included.
        if (q.numRowsAffected() != 1)
            return bookRefused(QStringLiteral("Error"), kBookNotFound);
        QString error;
        // syncIds was filled in the order of legs, so one index serves both lists.
        if (!dm.queueAccountTransactionDelete(syncIds.at(i), &error))
            return bookRefused(QStringLiteral("Sync error"),
                               QStringLiteral("The transaction was not deleted because its sync tombstone could not "
                                              "be queued: %1")
                                   .arg(error));
        if (!AccountChart::queueAccountRecord(legs.at(i).accountId))
            return bookRefused(QStringLiteral("Sync error"),
                               QStringLiteral("The transaction was not deleted because its sync tombstone could not "
                                              "be queued: %1")
                                   .arg(QStringLiteral("the account's record was refused")));
    }
    if (!tx.commit())
        return bookRefused(QStringLiteral("Error"),
                           QStringLiteral("Could not commit the transaction deletion: %1").arg(tx.error()));
    return Outcome{true, {}, {}};
}
