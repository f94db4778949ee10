#include "data/schema/keptsumsvouch.h"

#include "data/dashboard/daysums.h"
#include "data/parties/partymonthsums.h"
#include "data/reports/periodlistsums.h"
#include "data/stock/branchstocksums.h"
#include "data/stock/lowstockmarks.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>

#include <mutex>

namespace KeptSumsVouch {

namespace {

struct Vouched
{
    std::mutex mutex;
    QHash<QString, Checked> byPath;
};

Vouched& vouched()
{
    static Vouched v;
    return v;
}

QString key(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

Checked checkFile(const QString& path)
{
    Checked checked;
    checked.size = QFileInfo(path).size();
    static QAtomicInteger<quint64> serial;
    const QString connection = QStringLiteral("kept_sums_check_%1").arg(serial.fetchAndAddRelaxed(1));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // Immutable: no lock, no write-ahead log or shared memory file made beside a file
        // nothing else has open.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setQuery(QStringLiteral("immutable=1"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI"));
        if (db.open()) {
            {
                QSqlQuery q(db);
                if (q.exec(QStringLiteral("PRAGMA schema_version")) && q.next())
                    checked.schemaVersion = q.value(0).toLongLong();
            }
            if (checked.schemaVersion >= 0) {
                if (DocumentDaySums::sound(db))
                    checked.sound |= DaySums;
                if (PartyMonthSums::sound(db))
                    checked.sound |= MonthSums;
                if (BranchStockSums::sound(db))
                    checked.sound |= StockSums;
                if (LowStockMarks::sound(db))
                    checked.sound |= LowMarks;
                if (PeriodListSums::sound(db))
                    checked.sound |= PeriodSums;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return checked;
}

void vouch(const QString& live, const Checked& checked)
{
    Vouched& v = vouched();
    const std::lock_guard<std::mutex> lock(v.mutex);
    if (checked.sound == 0 || checked.schemaVersion < 0)
        v.byPath.remove(key(live));
    else
        v.byPath.insert(key(live), checked);
}

unsigned take(const QString& live, qlonglong schemaVersion)
{
    Vouched& v = vouched();
    Checked checked;
    {
        const std::lock_guard<std::mutex> lock(v.mutex);
        if (v.byPath.isEmpty())
            return 0;
        checked = v.byPath.take(key(live));
    }
    if (checked.sound == 0 || schemaVersion < 0 || checked.schemaVersion != schemaVersion
        || QFileInfo(live).size() != checked.size)
        return 0;
    return checked.sound;
}

void forget(const QString& live)
{
    Vouched& v = vouched();
    const std::lock_guard<std::mutex> lock(v.mutex);
    v.byPath.remove(key(live));
}

} // namespace KeptSumsVouch
