/*
 * Gives records numbers that do not repeat. draw() takes the table's next number and moves past
 * the largest one that retired_record_numbers or NumberMarks holds for the series, while retire()
 * fills that table on deletion. The two meet only in the series text, so the prefix given to
 * draw() must equal what retire() cuts from an id, last hyphen included.
 */
#include "data/parties/recordnumbers.h"

#include "data/databasemanager.h"
#include "data/documents/numbermarks.h"
#include "data/postingreads.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace RecordNumbers {

namespace {

// Read at every draw (each product of an import draws its code and SKU): a kept statement.
qlonglong retiredLargest(const QSqlDatabase& db, const QString& prefix)
{
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("SELECT largest FROM retired_record_numbers WHERE series=?"));
    q.addBindValue(prefix);
    // No row for the series, or a failed read, gives 0, which draw() takes as nothing retired.
    const qlonglong largest = q.exec() && q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    return largest;
}

} // namespace

QString seriesPrefix(const QString& kind)
{
    return kind + QLatin1Char('-') + DatabaseManager::numberingDeviceTag() + QLatin1Char('-');
}

QString draw(const QSqlDatabase& db, const QString& table, const QString& column, const QString& prefix, int width)
{
    const QString drawn = DatabaseManager::nextUniqueSeqId(db, table, column, prefix, width);
    // Numbers of a record deleted outright, and those this machine gave from the file before
    // an older copy of it was restored in its place, are not drawn again.
    const qlonglong retired =
        qMax(retiredLargest(db, prefix), NumberMarks::givenOnMachine(db, table, column, prefix));
    if (drawn.isEmpty() || retired <= 0 || drawn.mid(prefix.size()).toLongLong() > retired)
        return drawn;
    QSqlQuery taken(db);
    taken.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2=? LIMIT 1").arg(table, column));
    // If the table offers 5 while 12 is retired, the search starts at 13; after 99,999 numbers in
    // use it gives up with an empty result.
    for (qlonglong n = retired + 1; n > 0 && n < retired + 100000; ++n) {
        const QString candidate = prefix + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
        taken.addBindValue(candidate);
        if (!taken.exec())
            return QString();
        const bool used = taken.next();
        taken.finish();
        if (!used)
            return candidate;
    }
    return QString();
}

bool retire(const QSqlDatabase& db, const QString& id)
{
    // The lazy first group leaves all the end digits to the second: CUS-A1-0042 gives CUS-A1- and
    // 42.
    static const QRegularExpression trailingNumber(QStringLiteral("^(.*?)(\\d+)$"));
    const QRegularExpressionMatch m = trailingNumber.match(id.trimmed());
    bool ok = false;
    const qlonglong number = m.hasMatch() ? m.captured(2).toLongLong(&ok) : 0;
    // An id without a positive end number that fits 64 bits leaves nothing to keep, which counts
    // as success.
    if (!ok || number <= 0)
        return true;
    QSqlQuery q(db);
    // Retiring 7 after 12 leaves 12.
    q.prepare(QStringLiteral("INSERT INTO retired_record_numbers (series, largest) VALUES (?,?) "
                             "ON CONFLICT(series) DO UPDATE SET largest=MAX(largest, excluded.largest)"));
    q.addBindValue(m.captured(1));
    q.addBindValue(number);
    if (q.exec())
        return true;
    qWarning() << "Could not keep the deleted record number" << id << q.lastError().text();
    return false;
}

} // namespace RecordNumbers
