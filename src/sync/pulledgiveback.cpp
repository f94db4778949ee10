/*
 * Settles a pulled deletion's give-back against the stock movement stored here under the same
 * identity. The stored row is found first and compared with the copy; where they differ in
 * quantity alone, it is rewritten to cancel the sum of the document's other movements. The pulled
 * quantity itself is never written.
 */
#include "sync/pulledgiveback.h"

#include "data/stock/givebacknames.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace PulledGiveBack {

namespace {

constexpr double kGiveBackTolerance = 0.0005;

// OUT reads negative and IN positive whatever sign the quantity carries, so OUT 3 and OUT -3 are
// both -3; another kind keeps its quantity's sign.
double signedGiveBack(const QString& kind, double qty)
{
    const QString upper = kind.trimmed().toUpper();
    return upper == QLatin1String("OUT") ? -std::fabs(qty) : upper == QLatin1String("IN") ? std::fabs(qty) : qty;
}

} // namespace

Met meet(const QSqlDatabase& db, const QString& movementId, const QVariantMap& copy, int itemId, int variantId,
         int branchId)
{
    Met met;
    const QString note = copy.value(QStringLiteral("note")).toString().trimmed();
    if (!GiveBackNames::isDeletionNote(note))
        return met;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, item_id, COALESCE(variant_id,0), COALESCE(branch_id,0), COALESCE(movement,''), "
                             "COALESCE(qty,0), COALESCE(note,'') FROM stock_movements WHERE firestore_id=? LIMIT 1"));
    q.addBindValue(movementId);
    if (!q.exec() || !q.next())
        return met;
    const int row = q.value(0).toInt();
    const double here = signedGiveBack(q.value(4).toString(), q.value(5).toDouble());
    const double pulled =
        signedGiveBack(copy.value(QStringLiteral("movement")).toString(), copy.value(QStringLiteral("qty")).toDouble());
    // The branch is compared only when the caller names one (1 or more). Equal quantities leave
    // here too, with `held` still false.
    if (q.value(1).toInt() != itemId || q.value(2).toInt() != variantId
        || (branchId >= 1 && q.value(3).toInt() != branchId) || q.value(6).toString().trimmed() != note
        || (here < 0) != (pulled < 0) || std::fabs(here - pulled) <= kGiveBackTolerance)
        return met;
    q.finish();
    // Set before the sum is read, so a failure below comes back as held together with an error.
    met.held = true;

    // The document's other movements here: as made, its edits, earlier give-backs and what
    // took them back.
    const QString document = note.section(QLatin1Char(' '), 1);
    const QString kind = note.section(QLatin1Char('_'), 0, 0);
    // The row itself is left out by its id: counted in, it would offset the very movements it has
    // to undo.
    q.prepare(QStringLiteral("SELECT TOTAL(CASE WHEN UPPER(movement)='OUT' THEN -ABS(qty) WHEN UPPER(movement)='IN' THEN "
                             "ABS(qty) ELSE qty END) FROM stock_movements WHERE item_id=? AND COALESCE(variant_id,0)=? "
                             "AND id<>? AND note IN (?,?,?,?)"));
    q.addBindValue(itemId);
    q.addBindValue(variantId);
    q.addBindValue(row);
    q.addBindValue(document);
    q.addBindValue(kind + QStringLiteral("_UPDATE ") + document);
    q.addBindValue(kind + QStringLiteral("_DELETE ") + document);
    q.addBindValue(kind + QStringLiteral("_CONFLICT ") + document);
    if (!q.exec() || !q.next()) {
        met.error = q.lastError().text();
        return met;
    }
    const double moved = q.value(0).toDouble();
    q.finish();
    // A document this device holds nothing else of keeps its give-back as it stands.
    if (std::fabs(moved) <= kGiveBackTolerance || std::fabs(here + moved) <= kGiveBackTolerance)
        return met;
    // A sale that took out 5 and got 2 back by an edit sums to -3, so the row becomes IN 3; a
    // purchase summing to 4 makes it OUT -4.
    q.prepare(QStringLiteral("UPDATE stock_movements SET qty=?, movement=? WHERE id=?"));
    q.addBindValue(-moved);
    q.addBindValue(moved > 0 ? QStringLiteral("OUT") : QStringLiteral("IN"));
    q.addBindValue(row);
    if (!q.exec()) {
        met.error = q.lastError().text();
        return met;
    }
    met.changed = true;
    return met;
}

} // namespace PulledGiveBack
