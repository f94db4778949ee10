// What a medicine sale line must pass before it is posted, and the record of what the
// pharmacist confirmed for it.

#include "pharmacy/pharmacycatalog.h"

#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysettings.h"

#include <QLocale>
#include <QSqlQuery>

namespace Pharmacy {

namespace {

// Gives the fewest digits that read back as the same double, so a price in the error text shows as
// 12.5, neither padded nor rounded.
QString shortest(double v)
{
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

} // namespace

// Sorts what it finds into errors, which stop the line, and needConfirmation codes, which a second
// call clears once confirmed holds them. A line that needs RX fails with an empty confirmed and
// passes with RX in it, if nothing else stands against it.
RuleResult validateSaleLine(QSqlDatabase db, int itemId, double price, const QString& customerId,
                            const QSet<QString>& confirmed)
{
    RuleResult r;
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT mrp,prescription_required,is_antibiotic,is_controlled FROM medicine_details WHERE item_id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next()) {
        r.ok = false;
        r.errors << QStringLiteral("Item is not a medicine");
        return r;
    }
    const double mrp = q.value(0).toDouble();
    const bool rx = q.value(1).toInt() != 0;
    const bool antibiotic = q.value(2).toInt() != 0;
    const bool controlled = q.value(3).toInt() != 0;
    const Config cfg = loadConfig(db);

    // An MRP of 0 sets no ceiling. The 0.0001 absorbs floating-point noise: against an MRP of 50,
    // a price of 50.00005 passes and 50.01 is an error.
    if (cfg.mrpEnforcement && mrp > 0 && price > mrp + 0.0001)
        r.errors << QStringLiteral("Selling price %1 is above MRP %2").arg(shortest(price), shortest(mrp));
    if (rx && cfg.prescriptionConfirm && !confirmed.contains(QStringLiteral("RX")))
        r.needConfirmation << QStringLiteral("RX");
    if (antibiotic && cfg.antibioticControl && !confirmed.contains(QStringLiteral("ANTIBIOTIC")))
        r.needConfirmation << QStringLiteral("ANTIBIOTIC");
    if (controlled && cfg.controlledRules) {
        // No confirmation lifts this one: a controlled medicine goes to a named customer.
        if (customerId.trimmed().isEmpty())
            r.errors << QStringLiteral("Controlled medicine requires a named customer");
        if (!confirmed.contains(QStringLiteral("CONTROLLED")))
            r.needConfirmation << QStringLiteral("CONTROLLED");
    }
    r.ok = r.errors.isEmpty() && r.needConfirmation.isEmpty();
    return r;
}

// Writes one audit row per confirmed code; an empty set writes none and succeeds. It opens no
// transaction of its own, so when a later insert fails the rows before it stay unless the caller
// rolls back.
bool logConfirmations(QSqlDatabase db, const QString& saleId, int itemId, const QString& customerId,
                      const QSet<QString>& confirmed, const QString& user)
{
    QSqlQuery q(db);
    for (const QString& code : confirmed) {
        q.prepare(QStringLiteral("INSERT INTO pharmacy_sale_audit(uuid,sale_id,item_id,rule,confirmed_by,customer_id) "
                                 "VALUES(?,?,?,?,?,?)"));
        q.addBindValue(newUuid());
        q.addBindValue(saleId);
        q.addBindValue(itemId);
        q.addBindValue(code);
        q.addBindValue(user);
        q.addBindValue(customerId);
        if (!q.exec())
            return false;
    }
    return true;
}

} // namespace Pharmacy
