/*
 * Lets a document entered late count on its own day, and moves its records when that day changes.
 * A Scope puts the document's day and time in force for the current thread, stamp() and
 * movementDate() give it to code that writes records meanwhile, and the Scope's end restores what
 * was there before. moveRecords() works apart from that state: it rewrites the dates of stored
 * movements and postings, then queues the changed ones for sync.
 */
#include "data/documents/documentday.h"

#include "data/databasemanager.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QTime>

namespace DocumentDay {

namespace {

// Each connection lives on one thread, and a document is written on its connection's
// thread: the day in force is that thread's.
thread_local QString t_documentDay;
// Means something only while a day is set; empty then stands for a document date without a time.
thread_local QString t_documentTime;

// Reads the first ten characters, so "2024-03-05 14:20:00" gives "2024-03-05". Anything that is
// not a real date in that form gives an empty string, which callers take as no day.
QString dayOf(const QString& documentDate)
{
    const QDate day = QDate::fromString(documentDate.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
    return day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

QString timeOf(const QString& documentDate)
{
    const QString text = documentDate.trimmed();
    // A full date and time has 19 characters, the time starting at position 11; a shorter text has
    // no time to read.
    if (text.size() < 19)
        return {};
    const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
    return time.isValid() ? time.toString(QStringLiteral("HH:mm:ss")) : QString();
}

bool moveFailed(QString* err, const QSqlQuery& q, const QString& fallback)
{
    if (err) {
        const QString text = q.lastError().text().trimmed();
        *err = text.isEmpty() ? fallback : text;
    }
    return false;
}

} // namespace

// Saves the day in force before replacing it, so scopes can be nested. Today's date, like an
// unreadable one, sets no day at all and hides an outer scope's day until this one ends.
Scope::Scope(const QString& documentDate)
    : m_day(t_documentDay),
      m_time(t_documentTime)
{
    const QString day = dayOf(documentDate);
    const bool ofToday = day == QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    t_documentDay = ofToday ? QString() : day;
    t_documentTime = t_documentDay.isEmpty() ? QString() : timeOf(documentDate);
}

Scope::~Scope()
{
    t_documentDay = m_day;
    t_documentTime = m_time;
}

QString stamp()
{
    if (t_documentDay.isEmpty())
        return {};
    // A date without a time takes the clock's: "2024-03-05" saved at 09:15:30 on a later day gives
    // "2024-03-05 09:15:30".
    return t_documentDay + QLatin1Char(' ')
        + (t_documentTime.isEmpty() ? QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) : t_documentTime);
}

QVariant movementDate()
{
    const QString s = stamp();
    // With no day in force this is a null value, not an empty text, so the column is stored as
    // NULL and moveRecords() falls back to created_at.
    return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s);
}

bool differentDay(const QString& a, const QString& b)
{
    const QString first = dayOf(a), second = dayOf(b);
    // An unreadable date on either side counts as no change, and two times on one day are the same
    // day.
    return !first.isEmpty() && !second.isEmpty() && first != second;
}

// Expects to run inside the caller's transaction: a failure partway leaves earlier updates for the
// caller to roll back.
bool moveRecords(DatabaseManager& dm, const QString& newDate, const QStringList& notes, const QStringList& references,
                 int branchId, QString* err)
{
    const QString day = dayOf(newDate);
    if (day.isEmpty()) {
        if (err)
            *err = QStringLiteral("Enter a valid date.");
        return false;
    }
    const QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    // Each keeps its time of day on the new day. One entered on that day and never moved
    // counts there already; a moved one says its day even where it is the day it was
    // entered, so the record other devices get names it (one without the field is read at
    // its created_at there).
    const QString movedTo = QStringLiteral("? || substr(COALESCE(movement_date, created_at), 11)");
    QList<int> movements;
    for (const QString& note : notes) {
        if (note.trimmed().isEmpty())
            continue;
        // Character 11 is the space before the time, so " 14:20:00" is joined to the new day. IS
        // NOT also compares NULLs, and rows already holding the result are not returned or queued.
        q.prepare(QStringLiteral("UPDATE stock_movements SET movement_date = %1 WHERE note = ? AND branch_id = ? "
                                 "AND NOT (movement_date IS NULL AND substr(created_at,1,10) = ?) "
                                 "AND movement_date IS NOT (%1) RETURNING id")
                      .arg(movedTo));
        for (const QVariant& v : {QVariant(day), QVariant(note), QVariant(branchId), QVariant(day), QVariant(day)})
            q.addBindValue(v);
        if (!q.exec())
            return moveFailed(err, q, QStringLiteral("Could not move the stock movements to the new date."));
        while (q.next())
            movements.append(q.value(0).toInt());
    }
    QList<int> postings;
    for (const QString& reference : references) {
        if (reference.trimmed().isEmpty())
            continue;
        q.prepare(QStringLiteral("UPDATE account_transactions SET transaction_time = ? || substr(transaction_time, 11) "
                                 "WHERE reference = ? AND branch_id = ? AND substr(transaction_time,1,10) <> ? "
                                 "RETURNING id"));
        for (const QVariant& v : {QVariant(day), QVariant(reference), QVariant(branchId), QVariant(day)})
            q.addBindValue(v);
        if (!q.exec())
            return moveFailed(err, q, QStringLiteral("Could not move the payments to the new date."));
        while (q.next())
            postings.append(q.value(0).toInt());
    }
    // The ids were collected first, so queueing starts only after every update has succeeded and
    // the statement is closed.
    q.finish();
    for (int id : std::as_const(movements))
        dm.queueStockMovementRecordOnly(id);
    for (int id : std::as_const(postings))
        dm.queueAccountTransactionUpsert(id);
    return true;
}

} // namespace DocumentDay
