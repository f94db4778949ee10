#pragma once

// The trigram indexes behind a product search: every text the search matches (the
// product's name, SKU, code, model and barcode, its serial numbers, its variants' SKUs and
// barcodes) has one, so that a search of three characters or more reads the products that
// hold the text instead of the whole catalogue. Internal to src/data.

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace ItemSearchIndex {

// Makes the indexes over the products' barcodes and the variants' SKUs and barcodes (the
// names, codes and serials have theirs already), filled from the rows stored when new.
bool ensure(QSqlDatabase& db);

// At open: ensure, except that an index still to fill from a large catalogue is left to
// KeptAfterOpen's run (the search scans until it is there); false when one is left.
bool ensureAtOpen(QSqlDatabase& db);

// Whether every index the search reads is there.
bool available(const QSqlDatabase& db);

// A subquery (for "i.id IN (...)") of the products that hold `text` in any searched text,
// ignoring letter case: a superset of what the LIKE of the search matches, which still
// decides. Empty when the indexes cannot answer (a text of fewer than three characters, an
// index missing). Appends its values to `binds`.
QString holding(const QSqlDatabase& db, const QString& text, QVariantList* binds);

// Whether `holding` names fewer than `bound` products for the text (false when it cannot
// answer).
bool fewHolding(const QSqlDatabase& db, const QString& text, int bound);

} // namespace ItemSearchIndex
