// The item-wise sale's read from the kept sums on a shop file as it is: the file is opened
// read-only (as the report jobs open it) and PeriodListSums::itemWiseRead is run for the
// period given, the first 100 rows put in order as the Reports page asks, `repeats` times
// on one connection (its page cache warm after the first). Printed: the rows, and the
// thread's CPU time and the wall time, minimum and median, in ms. The file must hold the
// kept sums (a copy of a shop the program has opened and filled).
//
//   bench_itemwiseread [--name-categories] <shop.db> [from yyyy-MM-dd] [to yyyy-MM-dd] [repeats, default 9]
//
// The period defaults to the month of the file's last sale up to that sale's day.
// --name-categories first writes to the file (give it a copy): a shop that names no category
// and no brand gets 40 categories and 25 brands, each product one of each in turn by its id,
// and the products' indexes the program makes at open; then the read is timed as above.
// Last, a SHA-1 over every row in order, as the page writes them and as the companion's
// read (its lines priced) gives them, to hold two builds' rows against each other.

#include "benchsupport.h"
#include "data/reports/periodlistsums.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

using Bench::threadMs;
using Bench::wallMs;


void addText(QCryptographicHash& h, const QString& t)
{
    const char mark = t.isNull() ? 'N' : 'T';
    h.addData(QByteArrayView(&mark, 1));
    const qint64 size = t.size();
    h.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
    h.addData(QByteArrayView(reinterpret_cast<const char*>(t.constData()), t.size() * qsizetype(sizeof(QChar))));
}

template <typename T>
void addBits(QCryptographicHash& h, T v)
{
    h.addData(QByteArrayView(reinterpret_cast<const char*>(&v), sizeof v));
}

// The rows as the page writes them (all in order) and as the companion reads them.
QByteArray rowsDigest(const QSqlDatabase& db, const QString& from, const QString& to)
{
    QCryptographicHash page(QCryptographicHash::Sha1);
    auto read = PeriodListSums::itemWiseRead(db, from, to, QString(), PeriodListSums::LineSale::Stored, 100);
    if (!read)
        return QByteArrayLiteral("(not read)");
    read->orderRest();
    for (const int i : read->order) {
        const PeriodListSums::ItemWiseRow r = read->row(size_t(i));
        addBits(page, r.unnamed);
        addText(page, r.name);
        addText(page, r.sku);
        addText(page, QString::fromUtf8(r.category));
        addText(page, QString::fromUtf8(r.brand));
        addBits(page, r.sale);
        addBits(page, r.sold);
        addBits(page, r.bonus);
        addBits(page, r.cost);
    }
    QCryptographicHash companion(QCryptographicHash::Sha1);
    const auto values = PeriodListSums::itemWiseSale(db, from, to, QString(), PeriodListSums::LineSale::Priced);
    if (!values)
        return QByteArrayLiteral("(not read)");
    for (const QVariantList& row : *values) {
        for (const QVariant& v : row) {
            addBits(companion, v.typeId());
            if (v.typeId() == QMetaType::Double)
                addBits(companion, v.toDouble());
            else
                addText(companion, v.toString());
        }
    }
    return page.result().toHex() + " " + companion.result().toHex() + " (" + QByteArray::number(values->size())
        + " rows)";
}

// Gives a shop without categories and brands 40 and 25 of them, every product one of each,
// in one transaction, and the products' indexes the open makes. False when it fails.
bool nameCategories(const QString& path)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("itemwise-name"));
        db.setDatabaseName(path);
        if (!db.open()) {
            std::fprintf(stderr, "could not open %s to write\n", qPrintable(path));
        } else {
            QSqlQuery q(db);
            const bool named = q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM categories) + "
                                                     "(SELECT COUNT(*) FROM brands)"))
                && q.next() && q.value(0).toLongLong() > 0;
            q.finish();
            if (named) {
                std::printf("the shop names categories or brands already: left as it is\n");
                ok = true;
            } else {
                ok = db.transaction()
                    && Bench::exec(db, Bench::series(40) + QStringLiteral(" INSERT INTO categories (name) "
                                                                          "SELECT printf('Category %02d', i) FROM n"))
                    && Bench::exec(db, Bench::series(25) + QStringLiteral(" INSERT INTO brands (name) "
                                                                          "SELECT printf('Brand %02d', i) FROM n"))
                    && Bench::exec(db, QStringLiteral(
                           "UPDATE items SET category_id = (SELECT MIN(id) FROM categories) + id % 40, "
                           "brand_id = (SELECT MIN(id) FROM brands) + (id / 40) % 25"))
                    && db.commit();
                if (ok)
                    std::printf("gave the products 40 categories and 25 brands\n");
            }
            ok = ok && PeriodListSums::ensureProductIndex(db);
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("itemwise-name"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool name = argc > 1 && qstrcmp(argv[1], "--name-categories") == 0;
    if (name) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_itemwiseread [--name-categories] <shop.db> [from] [to] [repeats]\n");
        return 2;
    }
    Bench::quietLogging();
    if (name && !nameCategories(QString::fromLocal8Bit(argv[1])))
        return 1;
    if (!Bench::openShopFileReadOnly(QString::fromLocal8Bit(argv[1]), QStringLiteral("itemwise-read")))
        return 1;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("itemwise-read"));
    QSqlQuery q(db);
    QString from = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    QString to = argc > 3 ? QString::fromLatin1(argv[3]) : QString();
    const int repeats = argc > 4 ? std::max(1, atoi(argv[4])) : 9;
    if (from.isEmpty() || to.isEmpty()) {
        if (!q.exec(QStringLiteral("SELECT substr(MAX(sale_date),1,10) FROM sales")) || !q.next()) {
            std::fprintf(stderr, "no sales to take a month from\n");
            return 1;
        }
        const QDate last = QDate::fromString(q.value(0).toString(), Qt::ISODate);
        from = QDate(last.year(), last.month(), 1).toString(Qt::ISODate);
        to = last.toString(Qt::ISODate);
    }
    std::vector<double> cpu, wall;
    size_t rows = 0;
    for (int r = 0; r < repeats; ++r) {
        const double c0 = threadMs();
        const double w0 = wallMs();
        const auto read = PeriodListSums::itemWiseRead(db, from, to, QString(), PeriodListSums::LineSale::Stored, 100);
        cpu.push_back(threadMs() - c0);
        wall.push_back(wallMs() - w0);
        if (!read) {
            std::fprintf(stderr, "the kept sums could not be read (not kept in this file?)\n");
            return 1;
        }
        rows = read->rows.size();
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf("item-wise sale %s..%s: %zu rows; CPU min %.1f median %.1f ms; wall min %.1f median %.1f ms (%d runs)\n",
                qPrintable(from), qPrintable(to), rows, cpu.front(), Bench::median(cpu), wall.front(),
                Bench::median(wall), repeats);
    std::printf("rows digest (page, companion): %s\n", rowsDigest(db, from, to).constData());
    return 0;
}
