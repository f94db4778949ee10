#pragma once

// Small helpers shared by the return postings, their deletion and the returnable-line
// reads. Internal to src/data.

#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/stock/serialregister.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cmath>

namespace ReturnRules {

// Returned quantities and refunds are compared with this tolerance: a line whose remainder
// is this or less is fully returned, and a refund counts only above it.
inline constexpr double kReturnTolerance = 0.0001;

// The units an invoice line's serial text names, for the item. A unit's number never holds
// a list separator now, but the register may keep one stored before that was refused
// ("C,D"): where the text holds such a registered number, it is one unit, taken whole, and
// its pieces are never units of their own. Only text with a separator is looked up, a few
// candidates through the register's number index, so a line costs its own serials.
inline QStringList lineSerialUnits(const QSqlDatabase& db, int itemId, const QString& raw)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\r\\n]"));
    // A number with more separators than this is no number anyone typed.
    constexpr int kMaxPiecesOfOneNumber = 4;
    const QString text = raw.trimmed();
    if (!text.contains(separators))
        return text.isEmpty() ? QStringList() : QStringList{text};
    // The pieces between separators, by where they stand in the text.
    QList<QPair<qsizetype, qsizetype>> pieces;
    qsizetype from = 0;
    for (auto it = separators.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        pieces.append({from, m.capturedStart()});
        from = m.capturedEnd();
    }
    pieces.append({from, text.size()});
    QStringList out;
    for (qsizetype i = 0; i < pieces.size();) {
        qsizetype next = i + 1;
        QString unit = text.mid(pieces.at(i).first, pieces.at(i).second - pieces.at(i).first).trimmed();
        if (itemId > 0 && !unit.isEmpty()) {
            for (qsizetype j = qMin<qsizetype>(pieces.size(), i + kMaxPiecesOfOneNumber) - 1; j > i; --j) {
                const QString whole = text.mid(pieces.at(i).first, pieces.at(j).second - pieces.at(i).first).trimmed();
                const SerialRegister::Entry held = SerialRegister::find(db, itemId, whole);
                if (held.found && held.serial.trimmed().compare(whole, Qt::CaseInsensitive) == 0) {
                    unit = held.serial;
                    next = j + 1;
                    break;
                }
            }
        }
        if (!unit.isEmpty())
            out.append(unit);
        i = next;
    }
    return out;
}

inline double returnNumber(const QVariantMap& m, const char* key)
{
    const double v = m.value(QLatin1String(key)).toDouble();
    return std::isfinite(v) ? v : 0.0;
}

inline QString returnText(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

} // namespace ReturnRules

namespace ReturnRules {

// The warehouse a returned line's goods go to (or leave from): the line's, else the
// header's; with warehouse mode off always none, with it on the branch's main warehouse
// when neither names one.
inline int returnWarehouse(DatabaseManager& dm, const QVariantMap& line, const QVariantMap& header)
{
    if (!dm.isWarehouseEnabled())
        return 0;
    int warehouse = line.value(QStringLiteral("warehouse_id")).toInt();
    if (warehouse < 1)
        warehouse = header.value(QStringLiteral("warehouse_id")).toInt();
    return warehouse >= 1 ? warehouse : dm.getMainWarehouseId();
}

// Services and menu items carry no stock; an unknown item reads as not found.
struct ReturnItemInfo
{
    bool found = false;
    bool stocked = false;
    double purchasePrice = 0.0;
};

inline ReturnItemInfo returnItemInfo(const QSqlDatabase& db, int itemId, int branchId)
{
    ReturnItemInfo info;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(i.item_type,''), COALESCE(ib.purchase_price, i.purchase_price, 0) "
                             "FROM items i LEFT JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=? "
                             "WHERE i.id=?"));
    q.addBindValue(branchId);
    q.addBindValue(itemId);
    if (q.exec() && q.next()) {
        info.found = true;
        const QString type = q.value(0).toString().trimmed();
        info.stocked = type.compare(QLatin1String("Service"), Qt::CaseInsensitive) != 0
            && type.compare(QLatin1String("Menu"), Qt::CaseInsensitive) != 0;
        info.purchasePrice = q.value(1).toDouble();
    }
    return info;
}

// One stock movement of a return or of its deletion; its id, or 0 with the driver's
// message in *err.
inline int insertReturnMovement(const QSqlDatabase& db, int itemId, int branchId, int warehouseId, double qty,
                                const QVariant& unitCost, const QString& movement, const QString& note, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, "
                             "note, movement_date) VALUES (?,?,?,?,?,?,?,?)"));
    for (const QVariant& v : {QVariant(itemId), QVariant(branchId), QVariant(warehouseId), QVariant(qty), unitCost,
                              QVariant(movement), QVariant(note), DocumentDay::movementDate()})
        q.addBindValue(v);
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

// The model a return line's stock belongs to: the line's, else the one the invoice used.
inline int returnLineModel(const QVariantMap& line, int resolved)
{
    const int model = line.value(QStringLiteral("model_id")).toInt();
    return model >= 1 ? model : resolved;
}

} // namespace ReturnRules
