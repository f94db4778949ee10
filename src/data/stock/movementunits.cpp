#include "data/stock/movementunits.h"

#include "data/stock/serialregister.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace MovementUnits {

namespace {

bool fail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

} // namespace

QString toText(const QStringList& serials)
{
    QJsonArray list;
    for (const QString& serial : serials) {
        if (!serial.trimmed().isEmpty())
            list.append(serial.trimmed());
    }
    return list.isEmpty() ? QString() : QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

QStringList fromValue(const QVariant& value)
{
    QStringList serials;
    QVariantList items;
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        items = value.toList();
    } else {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return serials;
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isArray())
            return serials;
        items = document.array().toVariantList();
    }
    for (const QVariant& item : std::as_const(items)) {
        // Only text names a unit: a number or a map sent in its place names nothing.
        if (item.typeId() != QMetaType::QString)
            continue;
        const QString serial = item.toString().trimmed();
        if (!serial.isEmpty() && !serials.contains(serial, Qt::CaseInsensitive))
            serials << serial;
    }
    return serials;
}

bool keep(const QSqlDatabase& db, int movementId, const QStringList& serials, QString* err)
{
    const QString text = toText(serials);
    if (movementId <= 0 || text.isEmpty())
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE stock_movements SET serials_json=? WHERE id=?"));
    q.addBindValue(text);
    q.addBindValue(movementId);
    if (!q.exec())
        return fail(err, QStringLiteral("Could not keep the movement's serials: %1").arg(q.lastError().text()));
    return true;
}

bool applyPulled(const QSqlDatabase& db, const Pulled& movement, QString* err)
{
    if (movement.serials.isEmpty() || movement.itemId <= 0 || movement.branchId <= 0)
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(track_serial,0) FROM items WHERE id=?"));
    q.addBindValue(movement.itemId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    if (!q.next() || q.value(0).toInt() == 0)
        return true;
    q.finish();

    for (const QString& serial : movement.serials) {
        const SerialRegister::Entry onFile = SerialRegister::find(db, movement.itemId, serial);
        if (!onFile.readOk)
            return fail(err, onFile.error);
        if (movement.in) {
            if (onFile.found || !SerialRegister::separatorRefusal(serial).isEmpty())
                continue;
            q.prepare(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_date, purchase_cost, "
                                     "ref_note, warehouse_id, branch_id) VALUES (?,?,'In Stock',?,?,?,?,?)"));
            for (const QVariant& v : {QVariant(movement.itemId), QVariant(serial), QVariant(movement.day),
                                      QVariant(movement.unitCost), QVariant(movement.reference),
                                      QVariant(movement.warehouseId), QVariant(movement.branchId)})
                q.addBindValue(v);
        } else {
            if (!movement.takeOutHere || !SerialRegister::isHeld(onFile) || onFile.branchId != movement.branchId)
                continue;
            q.prepare(QStringLiteral("DELETE FROM item_serials WHERE item_id=? AND serial_no=? AND branch_id=? "
                                     "AND status='In Stock'"));
            q.addBindValue(movement.itemId);
            q.addBindValue(onFile.serial);
            q.addBindValue(movement.branchId);
        }
        if (!q.exec())
            return fail(err, QStringLiteral("Serial '%1': %2").arg(serial, q.lastError().text()));
    }
    return true;
}

} // namespace MovementUnits
