/*
 * Names the variant, product and bin that a document's line moved, by reading item_variants and
 * stock_movements on the connection it is given. The variant look-up goes from the surest evidence
 * to the weakest and stops at the first that answers: the line's id, its words, its SKU, then the
 * document's movements. The functions write nothing and keep no state between calls. A query that
 * fails counts as one that found nothing, so 0 can mean plain stock, no match or a failed read.
 */
#include "data/stock/linevariant.h"

#include "data/stock/variantstockhooks.h"

#include <QSqlQuery>

namespace LineVariant {

namespace {

QString lineText(const QVariantMap& line, const char* key)
{
    return line.value(QLatin1String(key)).toString().trimmed();
}

bool sameWords(const QString& a, const QString& b)
{
    // Only `b` is trimmed here: `a` comes from lineText, which has trimmed it already.
    return a.compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString placesFor(const QStringList& values)
{
    // Three notes give "?,?,?". An empty list still gives one "?", for which the callers would
    // bind nothing, so they return before this when they have no notes.
    return QStringLiteral("?,").repeated(qMax(0, int(values.size()) - 1)) + QStringLiteral("?");
}

} // namespace

int of(const QSqlDatabase& db, int itemId, const QVariantMap& line, bool idIsLocal, const QStringList& notes)
{
    if (itemId < 1)
        return 0;
    const QString size = lineText(line, "variant_size");
    const QString color = lineText(line, "variant_color");
    const bool named = !size.isEmpty() || !color.isEmpty();
    // Without the variant module there is no such table: every look-up fails, plain stock.
    QSqlQuery q(db);
    const int own = line.value(QStringLiteral("variant_id")).toInt();
    // An id that is of another product, or whose size or colour differs from the line's, is not an
    // error: the look-ups below take over.
    if (idIsLocal && own > 0) {
        q.prepare(QStringLiteral("SELECT item_id, size, color FROM item_variants WHERE id=?"));
        q.addBindValue(own);
        if (q.exec() && q.next() && q.value(0).toInt() == itemId
            && (!named || (sameWords(size, q.value(1).toString()) && sameWords(color, q.value(2).toString()))))
            return own;
    }
    // Both words must match, even when the line names only one: size "L" without a colour finds
    // the variant whose colour is blank, not "L / Red". Among equals an active variant comes
    // before an inactive one, then the lowest id.
    if (named) {
        q.prepare(QStringLiteral("SELECT id FROM item_variants WHERE item_id=? AND LOWER(TRIM(size))=LOWER(?) "
                                 "AND LOWER(TRIM(color))=LOWER(?) ORDER BY is_active DESC, id LIMIT 1"));
        q.addBindValue(itemId);
        q.addBindValue(size);
        q.addBindValue(color);
        if (q.exec() && q.next())
            return q.value(0).toInt();
    }
    const QString sku = lineText(line, "sku");
    if (!sku.isEmpty()) {
        q.prepare(QStringLiteral("SELECT id FROM item_variants WHERE item_id=? AND sku=? COLLATE NOCASE "
                                 "ORDER BY is_active DESC, id LIMIT 1"));
        q.addBindValue(itemId);
        q.addBindValue(sku);
        if (q.exec() && q.next())
            return q.value(0).toInt();
    }
    // A line that says nothing of its size (stored by an earlier version from a pulled edit):
    // the document's own movements here name the variant, when they name only one.
    if (notes.isEmpty() || !VariantStockHooks::keptByVariant(db, itemId))
        return 0;
    // Two distinct ids are enough to know that the movements disagree, so no more are read.
    q.prepare(QStringLiteral("SELECT DISTINCT variant_id FROM stock_movements WHERE note IN (%1) AND item_id=? "
                             "AND COALESCE(variant_id,0)>0 LIMIT 2")
                  .arg(placesFor(notes)));
    for (const QString& note : notes)
        q.addBindValue(note);
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return 0;
    // Read before the second next(), which leaves this row. A second row means more than one
    // variant was moved, and 0 is returned rather than a guess.
    const int moved = q.value(0).toInt();
    return q.next() ? 0 : moved;
}

int productOfSku(const QSqlDatabase& db, const QString& sku)
{
    if (sku.trimmed().isEmpty())
        return 0;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT item_id FROM item_variants WHERE sku=? COLLATE NOCASE ORDER BY is_active DESC, id "
                             "LIMIT 1"));
    q.addBindValue(sku.trimmed());
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

int binOf(const QSqlDatabase& db, int itemId, int variantId, int branchId, const QStringList& notes)
{
    if (itemId < 1 || notes.isEmpty())
        return 0;
    // Read through the document's note and product, never the branch's every movement.
    QSqlQuery q(db);
    // The unary plus keeps SQLite from using an index on branch_id for this term, which steers it
    // to the note and product instead.
    q.prepare(QStringLiteral("SELECT COALESCE(warehouse_id,0) FROM stock_movements WHERE note IN (%1) AND item_id=? "
                             "AND +branch_id=? AND COALESCE(variant_id,0)=? ORDER BY id LIMIT 1")
                  .arg(placesFor(notes)));
    for (const QString& note : notes)
        q.addBindValue(note);
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    // Plain stock is NULL or 0 in the table and 0 or less from a caller; both sides come to 0
    // here, so they compare equal.
    q.addBindValue(qMax(0, variantId));
    return q.exec() && q.next() ? qMax(0, q.value(0).toInt()) : 0;
}

} // namespace LineVariant
