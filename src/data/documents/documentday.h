#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

class DatabaseManager;

// The day a document's records count on. A sale, purchase or return may be entered after the
// day it carries (a bill written up the next morning): its stock movements and its money
// postings count on that day, not when they were typed in. The document's write holds a
// Scope for its date around everything it writes; the movement writers and the posting
// routine ask for the stamp, whoever calls them (the variant and pharmacy modules too).
//
// A movement keeps its entry time in created_at and its own day in movement_date, NULL
// where the two agree (a document of the day it was entered, or a movement written by
// anything but a document): such a movement, and every movement stored before the column
// or pulled from a device that does not send it, counts at created_at. A posting's
// transaction_time is its day; a posting written in a scope keeps its caller's reference.
namespace DocumentDay {

class Scope
{
public:
    // `documentDate` is the document's "yyyy-MM-dd", with or without a time of day after
    // it. A date that does not read, or today's, asks for no stamp.
    explicit Scope(const QString& documentDate);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    QString m_day;
    QString m_time;
};

// "yyyy-MM-dd HH:mm:ss": the day of the document being written with its own time of day, or
// the time now; empty outside a scope and for a document of today.
QString stamp();

// stamp() as a movement's movement_date: NULL where there is none.
QVariant movementDate();

// What a document wrote moves to its new date, inside the caller's transaction: its stock
// movements (by the notes they carry; a moved one names its day even where it is the day it
// was entered) and the branch's postings of its own money (by their exact references; a due
// collected later keeps its own day). Each goes to the outbox again, so other devices move it
// too. `newDate` as for Scope; false with the reason in *err.
bool moveRecords(DatabaseManager& dm, const QString& newDate, const QStringList& notes,
                 const QStringList& references, int branchId, QString* err);

// Whether two document dates are both dates, of different days.
bool differentDay(const QString& a, const QString& b);

} // namespace DocumentDay
