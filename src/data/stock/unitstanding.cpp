#include "data/stock/unitstanding.h"

#include "data/stock/serialregister.h"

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

// The units a line's text names: separated by a comma, a semicolon or a line break.
QStringList unitStandingNames(const QString& text)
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

bool unitStandingNamed(const QString& text, const QString& serial)
{
    return unitStandingNames(text).contains(serial.trimmed(), Qt::CaseInsensitive);
}

} // namespace

QStringList unitsNamed(const QString& text)
{
    return unitStandingNames(text);
}

bool holders(const QSqlDatabase& db, int itemId, const QString& serial, QStringList* sales, QString* err)
{
    sales->clear();
    // The item's sale lines that name units, by the partial index of such lines.
    QSqlQuery lines(db);
    lines.prepare(QStringLiteral("SELECT l.sale_id, COALESCE(l.serial_no,'') FROM sale_lines l "
                                 "JOIN sales s ON s.sale_id=l.sale_id WHERE l.item_id=? "
                                 "AND REPLACE(COALESCE(l.serial_no,''),' ','') <> '' "
                                 "ORDER BY COALESCE(s.sale_date,''), s.sale_id"));
    lines.addBindValue(itemId);
    if (!lines.exec())
        return unitStandingFail(err, QStringLiteral("Could not read the sales of serial %1: %2")
                                         .arg(serial, lines.lastError().text()));
    QStringList naming;
    while (lines.next()) {
        const QString sale = lines.value(0).toString();
        if (!naming.contains(sale) && unitStandingNamed(lines.value(1).toString(), serial))
            naming << sale;
    }
    lines.finish();

    QSqlQuery returned(db);
    returned.prepare(QStringLiteral("SELECT COALESCE(ri.serial_no,'') FROM sale_returns r "
                                    "JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
                                    "WHERE r.sale_invoice=? AND ri.item_id=?"));
    for (const QString& sale : std::as_const(naming)) {
        returned.addBindValue(sale);
        returned.addBindValue(itemId);
        if (!returned.exec())
            return unitStandingFail(err, QStringLiteral("Could not read the returns of %1: %2")
                                             .arg(sale, returned.lastError().text()));
        bool back = false;
        while (!back && returned.next())
            back = unitStandingNamed(returned.value(0).toString(), serial);
        returned.finish();
        if (!back)
            *sales << sale;
    }
    return true;
}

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

        QSqlQuery current(db);
        current.prepare(QStringLiteral("SELECT COALESCE(ref_note,'') FROM item_serials WHERE item_id=? AND serial_no=?"));
        current.addBindValue(itemId);
        current.addBindValue(unit.serial);
        if (!current.exec() || !current.next())
            return unitStandingFail(err, QStringLiteral("Could not read serial %1: %2").arg(unit.serial, current.lastError().text()));
        const QString ref = current.value(0).toString().trimmed();
        current.finish();

        QStringList holding;
        if (!holders(db, itemId, unit.serial, &holding, err))
            return false;

        if (!holding.isEmpty()) {
            const QString holder = holding.contains(ref) ? ref : holding.first();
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
            if (unit.status != QLatin1String("Sold"))
                continue;
            bool ownSale = ref.isEmpty() || touched.contains(ref);
            if (!ownSale) {
                onFile.addBindValue(ref);
                if (!onFile.exec())
                    return unitStandingFail(err, onFile.lastError().text());
                ownSale = onFile.next();
                onFile.finish();
            }
            if (!ownSale)
                continue;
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
