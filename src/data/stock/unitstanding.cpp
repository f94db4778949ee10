#include "data/stock/unitstanding.h"

#include "data/repairs/rmaunits.h"
#include "data/stock/serialregister.h"
#include "data/stock/stocksql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace UnitStanding {

namespace {

bool unitStandingFail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

} // namespace

QStringList unitsNamed(const QString& text)
{
    QStringList out;
    QString flat = text;
    flat.replace(QLatin1Char(';'), QLatin1Char(',')).replace(QLatin1Char('\n'), QLatin1Char(','));
    for (const QString& part : flat.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString s = part.trimmed();
        if (!s.isEmpty())
            out.append(s);
    }
    return out;
}

namespace {

bool unitStandingNamed(const QString& text, const QString& serial)
{
    return unitsNamed(text).contains(serial.trimmed(), Qt::CaseInsensitive);
}

} // namespace

namespace {

// Whether a line of the item on `sale` (on file) names the unit, whatever its returns did.
bool unitStandingOnSale(const QSqlDatabase& db, int itemId, const QString& serial, const QString& sale, bool* named,
                        QString* err)
{
    *named = false;
    if (sale.trimmed().isEmpty())
        return true;
    // Its own lines of the item, by the index of a sale's lines.
    QSqlQuery lines(db);
    lines.prepare(QStringLiteral("SELECT COALESCE(l.serial_no,'') FROM sale_lines l JOIN sales s ON s.sale_id=l.sale_id "
                                 "WHERE l.sale_id=? AND l.item_id=?"));
    lines.addBindValue(sale);
    lines.addBindValue(itemId);
    if (!lines.exec())
        return unitStandingFail(err, QStringLiteral("Could not read the sales of serial %1: %2")
                                         .arg(serial, lines.lastError().text()));
    while (!*named && lines.next())
        *named = unitStandingNamed(lines.value(0).toString(), serial);
    return true;
}

} // namespace

bool holds(const QSqlDatabase& db, int itemId, const QString& serial, const QString& sale, bool* held, QString* err)
{
    *held = false;
    bool named = false;
    if (!unitStandingOnSale(db, itemId, serial, sale, &named, err))
        return false;
    if (!named)
        return true;

    QSqlQuery returned(db);
    returned.prepare(QStringLiteral("SELECT COALESCE(ri.serial_no,'') FROM sale_returns r "
                                    "JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
                                    "WHERE r.sale_invoice=? AND ri.item_id=?"));
    returned.addBindValue(sale);
    returned.addBindValue(itemId);
    if (!returned.exec())
        return unitStandingFail(err, QStringLiteral("Could not read the returns of %1: %2")
                                         .arg(sale, returned.lastError().text()));
    bool back = false;
    while (!back && returned.next())
        back = unitStandingNamed(returned.value(0).toString(), serial);
    returned.finish();
    *held = !back;
    return true;
}

namespace {

// The earliest of `sales` (by sale date, then number), as the register orders a unit's sales.
bool unitStandingEarliest(const QSqlDatabase& db, const QStringList& sales, QString* first, QString* err)
{
    *first = sales.value(0);
    if (sales.size() < 2)
        return true;
    QSqlQuery date(db);
    date.prepare(QStringLiteral("SELECT COALESCE(sale_date,'') FROM sales WHERE sale_id=?"));
    QString firstDate;
    for (qsizetype i = 0; i < sales.size(); ++i) {
        date.addBindValue(sales.at(i));
        if (!date.exec())
            return unitStandingFail(err, date.lastError().text());
        const QString day = date.next() ? date.value(0).toString() : QString();
        date.finish();
        if (i == 0 || day < firstDate || (day == firstDate && sales.at(i) < *first)) {
            firstDate = day;
            *first = sales.at(i);
        }
    }
    return true;
}

} // namespace

bool otherHolder(const QSqlDatabase& db, int itemId, const QString& serial, const QStringList& besides, QString* sale,
                 QString* err)
{
    sale->clear();
    // SQLite keeps to the item's lines that name units (their partial index) and to the text
    // that contains the number; the exact reading of the line is the one every read makes.
    QSqlQuery lines(db);
    lines.prepare(QStringLiteral("SELECT l.sale_id, COALESCE(l.serial_no,'') FROM sale_lines l "
                                 "JOIN sales s ON s.sale_id=l.sale_id WHERE l.item_id=? "
                                 "AND REPLACE(COALESCE(l.serial_no,''),' ','') <> '' "
                                 "AND l.serial_no LIKE ? ESCAPE '\\' "
                                 "ORDER BY COALESCE(s.sale_date,''), s.sale_id"));
    lines.addBindValue(itemId);
    lines.addBindValue(StockSql::likeContains(serial.trimmed()));
    if (!lines.exec())
        return unitStandingFail(err, QStringLiteral("Could not read the sales of serial %1: %2")
                                         .arg(serial, lines.lastError().text()));
    QStringList naming;
    while (lines.next()) {
        const QString id = lines.value(0).toString();
        if (!besides.contains(id) && !naming.contains(id) && unitStandingNamed(lines.value(1).toString(), serial))
            naming << id;
    }
    lines.finish();
    for (const QString& id : std::as_const(naming)) {
        bool held = false;
        if (!holds(db, itemId, serial, id, &held, err))
            return false;
        if (held) {
            *sale = id;
            return true;
        }
    }
    return true;
}

namespace {

// Whether a purchase return on file sent the unit back to its supplier from its branch.
bool unitStandingSentBack(const QSqlDatabase& db, int itemId, const SerialRegister::Entry& unit, bool* back,
                          QString* err)
{
    *back = false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(ri.serial_no,'') FROM purchase_return_items ri "
                             "JOIN purchase_returns r ON r.return_invoice=ri.return_invoice WHERE ri.item_id=? "
                             "AND r.branch_id=? AND ri.serial_no LIKE ? ESCAPE '\\'"));
    q.addBindValue(itemId);
    q.addBindValue(unit.branchId);
    q.addBindValue(StockSql::likeContains(unit.serial.trimmed()));
    if (!q.exec())
        return unitStandingFail(err, QStringLiteral("Could not read the purchase returns of serial %1: %2")
                                         .arg(unit.serial, q.lastError().text()));
    while (!*back && q.next())
        *back = unitStandingNamed(q.value(0).toString(), unit.serial);
    return true;
}

// The unit's row made to read `status` under `ref`; a unit becoming sold is sold on `soldDay`
// (now when empty).
bool unitStandingWrite(const QSqlDatabase& db, int itemId, const SerialRegister::Entry& unit, const QString& status,
                       const QString& ref, const QString& soldDay, QString* err)
{
    if (unit.status == status && unit.holder == ref)
        return true;
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE item_serials SET status=?, ref_note=?, sold_at=CASE WHEN ?='Sold' AND "
                                 "COALESCE(status,'')<>'Sold' THEN COALESCE(NULLIF(?,''), datetime('now','localtime')) "
                                 "ELSE sold_at END WHERE item_id=? AND serial_no=?"));
    write.addBindValue(status);
    write.addBindValue(ref.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(ref));
    write.addBindValue(status);
    write.addBindValue(soldDay);
    write.addBindValue(itemId);
    write.addBindValue(unit.serial);
    if (!write.exec())
        return unitStandingFail(err, QStringLiteral("Could not settle serial %1: %2").arg(unit.serial, write.lastError().text()));
    return true;
}

QString unitStandingSaleDay(const QSqlDatabase& db, const QString& sale)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(sale_date,'') FROM sales WHERE sale_id=?"));
    q.addBindValue(sale);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// What an RMA case (or its movements) on file says of the unit, settled: a unit the case holds
// away reads as it holds it, whatever sale names it; one it let go of reads, once, as where it
// went (sent back to the supplier by a purchase return, sold by a sale that holds it, else as
// the case left it); a unit it handed over from stock stays sold. Otherwise the sales decide,
// besides the case's own sale where the case took the unit from that sale's customer into stock
// (`*notHolder`).
bool unitStandingByCase(const QSqlDatabase& db, int itemId, const SerialRegister::Entry& unit, bool* settled,
                        QString* notHolder, QString* err)
{
    *settled = false;
    notHolder->clear();
    const RmaUnits::Word word = RmaUnits::wordOn(db, itemId, unit.branchId, unit.serial);
    if (!word.readOk)
        return unitStandingFail(err, word.error);
    if (!word.named)
        return true;
    if (RmaUnits::holdsAway(word.status)) {
        *settled = true;
        return unitStandingWrite(db, itemId, unit, word.status, word.ref, QString(), err);
    }
    const bool intoStock = word.status == QLatin1String("In Stock");
    if (intoStock)
        *notHolder = word.caseSale;
    bool onCaseSale = false;
    if (word.status == QLatin1String("Sold") && !unitStandingOnSale(db, itemId, unit.serial, word.caseSale, &onCaseSale, err))
        return false;
    const bool handedOver = word.status == QLatin1String("Sold") && !onCaseSale;
    if (!RmaUnits::holdsAway(unit.status)) {
        if (!handedOver)
            return true;
        *settled = true;
        return unit.status == QLatin1String("Sold") || unitStandingWrite(db, itemId, unit, word.status, word.ref, QString(), err);
    }
    *settled = true;
    bool sentBack = false;
    if (!unitStandingSentBack(db, itemId, unit, &sentBack, err))
        return false;
    if (sentBack)
        return unitStandingWrite(db, itemId, unit, QStringLiteral("Supplier Return"), unit.holder, QString(), err);
    QString holder;
    if (!handedOver && !otherHolder(db, itemId, unit.serial, intoStock ? QStringList{word.caseSale} : QStringList{},
                                    &holder, err))
        return false;
    if (!holder.isEmpty())
        return unitStandingWrite(db, itemId, unit, QStringLiteral("Sold"), holder, unitStandingSaleDay(db, holder), err);
    return unitStandingWrite(db, itemId, unit, word.status, word.ref, QString(), err);
}

} // namespace

bool settle(const QSqlDatabase& db, int itemId, const QStringList& serials, const QStringList& touched, QString* err)
{
    if (itemId <= 0 || serials.isEmpty())
        return true;
    QSqlQuery onFile(db);
    onFile.prepare(QStringLiteral("SELECT 1 FROM sales WHERE sale_id=?"));
    QSqlQuery write(db);

    for (const QString& named : serials) {
        const SerialRegister::Entry unit = SerialRegister::find(db, itemId, named);
        if (!unit.readOk)
            return unitStandingFail(err, unit.error);
        if (!unit.found)
            continue;

        bool byCase = false;
        QString notHolder;
        if (!unitStandingByCase(db, itemId, unit, &byCase, &notHolder, err))
            return false;
        if (byCase)
            continue;

        const QString ref = unit.holder;

        // The sales that can hold the unit are the one the row names and the ones this
        // operation touches: any other sale naming it would hold it already, had it been
        // the only one.
        bool refHolds = false;
        if (ref != notHolder && !holds(db, itemId, unit.serial, ref, &refHolds, err))
            return false;
        QString holder = refHolds ? ref : QString();
        QStringList looked{ref};
        if (!notHolder.isEmpty())
            looked << notHolder;
        if (!refHolds) {
            QStringList holding;
            for (const QString& sale : touched) {
                if (sale.trimmed().isEmpty() || looked.contains(sale))
                    continue;
                looked << sale;
                bool held = false;
                if (!holds(db, itemId, unit.serial, sale, &held, err))
                    return false;
                if (held)
                    holding << sale;
            }
            if (!unitStandingEarliest(db, holding, &holder, err))
                return false;
        }

        bool ownSale = false;
        if (holder.isEmpty()) {
            if (unit.status != QLatin1String("Sold"))
                continue;
            ownSale = ref.isEmpty() || touched.contains(ref);
            if (!ownSale) {
                onFile.addBindValue(ref);
                if (!onFile.exec())
                    return unitStandingFail(err, onFile.lastError().text());
                ownSale = onFile.next();
                onFile.finish();
            }
            if (!ownSale)
                continue;
            // About to come back in stock: a unit sold twice apart is still held by the
            // other sale.
            if (!otherHolder(db, itemId, unit.serial, looked, &holder, err))
                return false;
        }

        if (!holder.isEmpty()) {
            if (unit.status == QLatin1String("Sold") && ref == holder)
                continue;
            write.prepare(QStringLiteral("UPDATE item_serials SET status='Sold', ref_note=?, "
                                         "sold_at=COALESCE((SELECT sale_date FROM sales WHERE sale_id=?), "
                                         "datetime('now','localtime')) WHERE item_id=? AND serial_no=?"));
            write.addBindValue(holder);
            write.addBindValue(holder);
            write.addBindValue(itemId);
            write.addBindValue(unit.serial);
        } else {
            // A unit its sale's return brought back keeps naming that sale, as a return
            // leaves it; one whose sale is gone names nothing.
            write.prepare(QStringLiteral("UPDATE item_serials SET status='In Stock', sold_at=NULL, "
                                         "ref_note=CASE WHEN EXISTS (SELECT 1 FROM sales WHERE sale_id=ref_note) "
                                         "THEN ref_note END WHERE item_id=? AND serial_no=?"));
            write.addBindValue(itemId);
            write.addBindValue(unit.serial);
        }
        if (!write.exec())
            return unitStandingFail(err, QStringLiteral("Could not settle serial %1: %2").arg(unit.serial, write.lastError().text()));
    }
    return true;
}

} // namespace UnitStanding
