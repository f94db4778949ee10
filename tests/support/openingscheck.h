#pragma once

// An independent check of the balance sheet: what the shop recorded as brought in before it
// traded (the openings), added up from the records themselves, against the sheet's Opening
// Balance Equity, the line that makes the sheet balance. On sound books the two agree on
// every day; a line the sheet leaves out, or reads as it stands today rather than as on the
// day, shows as a difference on the days it touches.
//
// The openings of a day, in the user's branch view, each counted from the day it was
// recorded for:
//   opening stock        the stock movements noted as openings (the product forms' opening
//                        stock, a size and colour's) at the cost they were recorded at, the
//                        stock brought in without being bought (a Stock In of a product or a
//                        size) at the cost it came in at, and stock adjustments for an
//                        opening correction (not reversed), signed by their direction;
//   raw materials        their ledger's opening entries at the value recorded;
//   money accounts       the "Opening Balance" postings of the tills, banks and loan accounts
//                        (a loan account's as owed), an account never posted to at its stored
//                        balance;
//   capital put in       "Deposit" postings less "Withdrawal" postings on the tills and banks;
//   customers, suppliers their opening balances (owed to the shop, owed by it);
//   old loans            a loan entered as taken (or given) before the program, as owed less
//                        what was repaid of its principal before.

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace OpeningsCheck {

// The openings recorded up to the end of `day` ("yyyy-MM-dd").
double recordedOpenings(const QSqlDatabase& db, const QString& day);

// One day's comparison.
struct Day
{
    QString day;
    double openings = 0;  // recordedOpenings
    double equity = 0;    // the sheet's Opening Balance Equity
    double difference = 0; // the sheet's own balance check
    QStringList todayOnly; // the lines the sheet names as read as they stand today
    bool agrees() const;
};
Day compare(const QSqlDatabase& db, const QString& day);

// Every day from `from` to `to`: those where the openings and the equity differ (or the
// sheet does not balance), one text each, naming the lines the sheet reads as of today. An
// empty list: the sheet stands on its openings every day.
QStringList disagreements(const QSqlDatabase& db, const QDate& from, const QDate& to);

// What the steps of a test do to the sheet: each day's gap (the equity less the openings,
// and the sheet's own balance check), read as the Reports page reads the sheet (the average
// costs brought up to date first). A step that moves no gap left every reader line as
// recorded; a fixture whose set-up is not made of recorded openings (rows put in by hand)
// still shows what its steps alone did (the sales and purchases it put in by hand are taken
// over before the watch begins, as the program takes them over when they are next touched).
// One day (today, which every document up to now is in) unless a range is given.
class Watch
{
public:
    explicit Watch(const QSqlDatabase& db, const QDate& from = QDate(), const QDate& to = QDate());
    // The days whose gap moved since the watch began or was last asked, one text each
    // ("was yyyy-MM-dd: equity - openings .., sheet off by ..; now ..", then the sheet's lines
    // that moved with it and the openings, each as it was and is); the watch then stands on
    // the gaps as they are.
    QStringList moved();

private:
    struct DayRead
    {
        QString gap;
        QList<QStringList> rows; // the sheet's rows, with the openings last
    };
    QList<DayRead> read() const;

    QSqlDatabase m_db;
    QDate m_from, m_to;
    QList<DayRead> m_days;
};

} // namespace OpeningsCheck
