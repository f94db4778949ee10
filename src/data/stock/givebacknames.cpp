#include "data/stock/givebacknames.h"

#include <QCryptographicHash>
#include <QSqlQuery>

namespace GiveBackNames {

namespace {

QString hashedMovementId(const QString& text)
{
    return QStringLiteral("movement_")
        + QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex().left(32));
}

} // namespace

bool isDeletionNote(const QString& note)
{
    return note.startsWith(QLatin1String("SALE_DELETE ")) || note.startsWith(QLatin1String("PURCHASE_DELETE "));
}

QString putBackOf(const QString& deletionMovement)
{
    return hashedMovementId(deletionMovement + QStringLiteral("|put back"));
}

bool held(const QSqlDatabase& db, const QString& movementSyncId)
{
    if (movementSyncId.isEmpty())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM stock_movements WHERE firestore_id=? LIMIT 1"));
    q.addBindValue(movementSyncId);
    return q.exec() && q.next();
}

QString giveBackOf(const QSqlDatabase& db, const QString& note, int itemId, int variantId, int movementId)
{
    // The product and the size by what every device names them (the movement's record names
    // them so too), never by this device's row numbers.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(NULLIF(TRIM(i.sku),''), NULLIF(TRIM(i.item_code),''), CAST(i.id AS TEXT)), "
                             "COALESCE((SELECT NULLIF(TRIM(v.sku),'') FROM item_variants v WHERE v.id=?),'') "
                             "FROM items i WHERE i.id=?"));
    q.addBindValue(variantId);
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return {};
    const QString product = q.value(0).toString();
    const QString size = variantId > 0 ? q.value(1).toString() : QString();
    q.finish();
    // The deletions of it already taken back: each stood once, and was followed here by a
    // movement that took it back (a put-back, a choice that kept the document), however
    // written; this one undoes the document as it stands since. A give-back with nothing
    // after it is another device's deletion of the same standing, pulled: this one is it.
    QString conflictNote = note;
    conflictNote.replace(QLatin1String("_DELETE "), QLatin1String("_CONFLICT "));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM stock_movements g WHERE g.note=? AND g.item_id=? "
                             "AND COALESCE(g.variant_id,0)=? AND g.id<>? AND EXISTS (SELECT 1 FROM stock_movements c "
                             "WHERE c.note=? AND c.item_id=g.item_id AND COALESCE(c.variant_id,0)=COALESCE(g.variant_id,0) "
                             "AND c.id>g.id)"));
    q.addBindValue(note);
    q.addBindValue(itemId);
    q.addBindValue(variantId > 0 ? variantId : 0);
    q.addBindValue(movementId);
    q.addBindValue(conflictNote);
    if (!q.exec() || !q.next())
        return {};
    const int takenBack = q.value(0).toInt();
    q.finish();
    return hashedMovementId(QStringLiteral("%1|%2|%3|%4").arg(note, product, size).arg(takenBack));
}

void dropGivenBack(const QSqlDatabase& db, const QString& note, std::map<int, double>* byItem,
                   std::map<int, double>* byVariant)
{
    for (auto it = byItem->begin(); it != byItem->end();)
        it = held(db, giveBackOf(db, note, it->first, 0)) ? byItem->erase(it) : std::next(it);
    if (!byVariant)
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT item_id FROM item_variants WHERE id=?"));
    for (auto it = byVariant->begin(); it != byVariant->end();) {
        q.addBindValue(it->first);
        const int itemId = q.exec() && q.next() ? q.value(0).toInt() : 0;
        q.finish();
        it = itemId > 0 && held(db, giveBackOf(db, note, itemId, it->first)) ? byVariant->erase(it) : std::next(it);
    }
}

} // namespace GiveBackNames
