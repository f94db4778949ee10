/*
 * Makes and reads the trigram indexes that let a product search find ids without scanning the
 * catalogue. ensureAtOpen and ensure build the barcode and variant indexes; holding joins those
 * two with the name and serial indexes into one subquery, and fewHolding counts through it.
 * holding asks available on each call, so an index filled after the open is used from the next
 * search on, and until then it returns an empty string.
 */
#include "data/catalogue/itemsearchindex.h"
#include "data/schema/openschema.h"

#include "data/schema/keptafteropen.h"
#include "data/schema/trigramindex.h"

#include <QSqlQuery>

namespace ItemSearchIndex {

namespace {

bool tableExists(QSqlDatabase& db, const char* table)
{
    // Within the open, its one read of the schema answers.
    if (const std::optional<bool> known = OpenSchema::has(db, "table", QLatin1String(table)))
        return *known;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(QLatin1String(table));
    return q.exec() && q.next();
}

// A schema read that fails counts as not made, so the size of the table then decides whether the
// index is built now.
bool made(QSqlDatabase& db, const char* index)
{
    const QString name = QLatin1String(index);
    const std::optional<QList<OpenSchema::Object>> rows =
        OpenSchema::select(db, QStringLiteral("SELECT name FROM sqlite_master WHERE name=?"),
                           [&](const OpenSchema::Object& o) { return o.name == name; }, {name});
    return rows && !rows->isEmpty();
}

} // namespace

bool ensureAtOpen(QSqlDatabase& db)
{
    // An index that is there is only checked (its triggers put right); one to fill from a
    // large catalogue waits for the run.
    bool left = false;
    const auto one = [&](const char* index, const char* table, std::initializer_list<const char*> columns) {
        if (made(db, index) || KeptAfterOpen::smallEnough(db, table))
            TrigramIndex::ensure(db, index, table, columns);
        else
            left = true;
    };
    one("item_barcodes_search", "items", {"barcode"});
    if (tableExists(db, "item_variants"))
        one("item_variants_search", "item_variants", {"sku", "barcode"});
    return !left;
}

bool ensure(QSqlDatabase& db)
{
    // The variants' call stands before `&& ok` below, so that index is still made when this one
    // fails.
    bool ok = TrigramIndex::ensure(db, "item_barcodes_search", "items", {"barcode"});
    // The variants' table belongs to its module, which may be left out of a build.
    if (tableExists(db, "item_variants"))
        ok = TrigramIndex::ensure(db, "item_variants_search", "item_variants", {"sku", "barcode"}) && ok;
    return ok;
}

bool available(const QSqlDatabase& db)
{
    // The subquery of holding names all four tables; with one missing the whole statement would
    // fail to prepare.
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                                 "('items_search','item_barcodes_search','item_serials_search','item_variants_search')"))
        && q.next() && q.value(0).toInt() == 4;
}

QString holding(const QSqlDatabase& db, const QString& text, QVariantList* binds)
{
    if (!TrigramIndex::answers(text) || !available(db))
        return QString();
    const QString phrase = TrigramIndex::phrase(text);
    // Each call appends its values to `binds`, so the order of the four calls must stay that of
    // the placeholders %1 to %4 below.
    const QString names = TrigramIndex::matchingIds(db, QStringLiteral("items_search"), phrase, {text}, binds);
    const QString barcodes = TrigramIndex::matchingIds(db, QStringLiteral("item_barcodes_search"), phrase, {text}, binds);
    const QString serials = TrigramIndex::matchingIds(db, QStringLiteral("item_serials_search"), phrase, {text}, binds);
    const QString variants =
        TrigramIndex::matchingIds(db, QStringLiteral("item_variants_search"), phrase, {text}, binds);
    // The first two indexes give product ids; the other two give ids of serial and variant rows,
    // which are mapped to their item_id. UNION ALL leaves repeats, which do not matter inside IN.
    return QStringLiteral("%1 UNION ALL %2 UNION ALL SELECT sr.item_id FROM item_serials sr WHERE sr.id IN (%3) "
                          "UNION ALL SELECT iv.item_id FROM item_variants iv WHERE iv.id IN (%4)")
        .arg(names, barcodes, serials, variants);
}

bool fewHolding(const QSqlDatabase& db, const QString& text, int bound)
{
    QVariantList binds;
    const QString ids = holding(db, text, &binds);
    if (ids.isEmpty())
        return false;
    // The LIMIT ends the count at `bound` rows, however many match. Rows are counted, not distinct
    // products: with a bound of 3, one product found by three serials gives 3 and the answer is
    // false.
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT ?)").arg(ids)))
        return false;
    for (const QVariant& value : std::as_const(binds))
        q.addBindValue(value);
    // Bound last, as the LIMIT's placeholder follows those of the subquery.
    q.addBindValue(bound);
    return q.exec() && q.next() && q.value(0).toInt() < bound;
}

} // namespace ItemSearchIndex
