/*
 * Compares what a pulled document or return claims of each product with what the stock movements
 * stored here carry for it, and words the reason when they fall short. Both checks add up the
 * claim per product over all lines, look the product up, sum its movements by their exact notes
 * and stop at the first product that is short. An empty text means nothing has to wait. Nothing is
 * written here.
 */
#include "sync/pulledstockcover.h"

#include "data/databasemanager.h"
#include "data/modulehooks.h"
#include "data/returns/returncondition.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>

namespace PulledStockCover {

namespace {

// Slack for sums of fractional quantities: 2.99995 moved still covers a claim of 3.
constexpr double kCoverTolerance = 0.0001;

QSqlDatabase coverDb()
{
    return DatabaseManager::instance().database();
}

// The defaults stand for a product that is not found or cannot be read: it is not stocked, so
// neither check waits for it.
struct CoverItem
{
    bool stocked = false;
    bool serial = false;
    QString name;
};

CoverItem coverItem(int itemId)
{
    CoverItem item;
    QSqlQuery q(coverDb());
    q.prepare(QStringLiteral("SELECT COALESCE(item_type,''), COALESCE(track_serial,0), COALESCE(name,'') FROM items "
                             "WHERE id=?"));
    q.addBindValue(itemId);
    if (q.exec() && q.next()) {
        item.stocked = ModuleHooks::isStockTracked(q.value(0).toString());
        item.serial = q.value(1).toInt() != 0;
        item.name = q.value(2).toString();
    }
    return item;
}

// What the movements with these notes moved of the product here, with the sign their kind
// gives them, through the note index.
double movedUnder(int itemId, const QStringList& notes)
{
    // One placeholder is made per note, so the notes must be bound first and the product last.
    QSqlQuery q(coverDb());
    QStringList marks;
    for (qsizetype i = 0; i < notes.size(); ++i)
        marks << QStringLiteral("?");
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN UPPER(movement)='OUT' THEN -ABS(qty) WHEN UPPER(movement)='IN' "
                             "THEN ABS(qty) ELSE qty END),0) FROM stock_movements WHERE note IN (%1) AND item_id=?")
                  .arg(marks.join(QLatin1Char(','))));
    for (const QString& note : notes)
        q.addBindValue(note);
    q.addBindValue(itemId);
    // A failed read counts as nothing moved, which makes the document wait instead of letting it
    // through.
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

// Blank parts are not counted, so "A1, ,B2" names 2 units; a serial written twice counts twice.
int unitsNamed(const QVariantMap& line)
{
    int count = 0;
    for (const QString& part : line.value(QStringLiteral("serial_no")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
        count += part.trimmed().isEmpty() ? 0 : 1;
    return count;
}

// Twelve significant digits hide the noise of binary sums: 0.1 + 0.2 reads 0.3, and a whole 3
// reads 3.
QString quantityText(double qty)
{
    return QString::number(qty, 'g', 12);
}

} // namespace

QString documentUnitsWait(bool purchase, const QString& documentId, const QList<QVariantMap>& lines)
{
    // Summed over the lines first, because a product on two lines shares the same movements;
    // checked line by line, each could pass on stock that covers only one of them.
    QHash<int, int> named;
    for (const QVariantMap& line : lines) {
        const int item = line.value(QStringLiteral("item_id")).toInt();
        if (item > 0)
            named[item] += unitsNamed(line);
    }
    const QString prefix = purchase ? QStringLiteral("PURCHASE_") : QStringLiteral("SALE_");
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        if (it.value() <= 0)
            continue;
        const CoverItem item = coverItem(it.key());
        if (!item.stocked || !item.serial)
            continue;
        // The document's own movements count together with those of its edits and conflicts, as an
        // edit may have added the units now named.
        const double moved = movedUnder(it.key(), {documentId, prefix + QStringLiteral("UPDATE ") + documentId,
                                                   prefix + QStringLiteral("CONFLICT ") + documentId});
        // Turned so that the expected direction is positive. A sale naming 3 units whose movements
        // sum to -2 carries 2, and waits with "only 2 of".
        const double carried = purchase ? moved : -moved;
        if (carried + kCoverTolerance < it.value())
            return QStringLiteral("%1 %2 waits for its stock movements: it names %3 unit(s) of %4 that its movements here %5 "
                                  "%6.")
                .arg(purchase ? QStringLiteral("Purchase") : QStringLiteral("Sale"), documentId)
                .arg(it.value())
                .arg(item.name, purchase ? QStringLiteral("bring in") : QStringLiteral("take out"),
                     carried > kCoverTolerance ? QStringLiteral("only %1 of").arg(quantityText(carried))
                                               : QStringLiteral("none of"));
    }
    return {};
}

QString returnWait(bool purchase, const QString& returnNo, const QString& documentId, const QVariantMap& header,
                   const QList<QVariantMap>& lines)
{
    QHash<int, double> wanted;
    for (const QVariantMap& line : lines) {
        const int item = line.value(QStringLiteral("item_id")).toInt();
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        // Written as a negated comparison so that a quantity that is not a number is dropped as
        // well.
        if (item <= 0 || !(qty > 0))
            continue;
        // Goods back in another condition than good need not go back on the shelf (a
        // medicine's damaged units stay in their batch); a unit named still comes back.
        const bool good = purchase
            || ReturnCondition::ofLine(line.value(QStringLiteral("return_condition")).toString(),
                                       line.value(QStringLiteral("reason")).toString(),
                                       header.value(QStringLiteral("reason")).toString())
                   == QLatin1String("Good");
        // A damaged line of 5 with 2 serials named asks for 2, and with none named for 0, which
        // the loop below passes over.
        wanted[item] += good ? qty : double(unitsNamed(line));
    }
    // Must match the note of the return's movements to the letter, since the sum looks notes up by
    // equality; a note worded otherwise would count as no movement.
    const QString note = QStringLiteral("%1 Return %2 / %3")
                             .arg(purchase ? QStringLiteral("Purchase") : QStringLiteral("Sale"), returnNo, documentId);
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        if (it.value() <= kCoverTolerance)
            continue;
        const CoverItem item = coverItem(it.key());
        if (!item.stocked)
            continue;
        const double moved = movedUnder(it.key(), {note});
        // The signs are the reverse of the check above: a sale's return brings goods in, a
        // purchase's return sends them out.
        const double carried = purchase ? -moved : moved;
        if (carried + kCoverTolerance < it.value())
            return QStringLiteral("The %1 return %2 waits for its stock movement: it takes back %3 of %4, and its "
                                  "movements here %5 %6.")
                .arg(purchase ? QStringLiteral("purchase") : QStringLiteral("sale"), returnNo,
                     quantityText(it.value()), item.name,
                     purchase ? QStringLiteral("send out") : QStringLiteral("bring back"),
                     carried > kCoverTolerance ? quantityText(carried) : QStringLiteral("none"));
    }
    return {};
}

// The singular is searched for because it is also the start of "movements", so one phrase finds
// both texts. Rewording either text without this one would stop its waits from being recognised.
bool waitsForMovements(const QString& reason)
{
    // Both texts above say so.
    return reason.contains(QLatin1String(" waits for its stock movement"));
}

} // namespace PulledStockCover
