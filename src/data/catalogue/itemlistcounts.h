#pragma once

// The product list's and the sales list's counts are kept between reads. A count holds
// while its list's version is unchanged: triggers give the version a new random value
// whenever what the list counts may have changed. For products: a product, a branch
// assignment, a branch stock row or a branch is added or removed, or a product's type,
// category, brand, unit, state or serial tracking changes; stock quantities and prices do
// not touch it, so a sale leaves the counts standing. For sales: any change of a sale or a
// branch, so that a count stays right whichever of their columns its filter reads.
// A third version changes with the category list (names in name order) as the sale
// screen's category bar shows it. A fourth changes with the HR histories that grow with the
// years (recorded leave, salary advances) and with the assignments that scope them. A fifth
// changes with anything the open supplier dues read (purchases, their returns, the
// suppliers' opening balances and names), so the opening page reads them once per change.
// A sixth with the installment contracts, their schedules and payments, which the
// installment page's cards, warnings and badge read. A seventh with anything the
// Collections page shows (products, their branch rows, stock and prices, their sizes and
// colours), which the variant reads keep their figures by. An eighth with the shop's and
// the branches' settings and the branch rows, which every invoice's settings snapshot reads.
// Internal to src/data and the data-side reads of its modules (src/variant).

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace ItemListCounts {

enum class List { Items, Sales, Categories, HrHistories, PurchaseDues, Installments, Collections, InvoiceSettings };

// Creates the version rows and their triggers; safe to run at every open.
bool ensureSchema(QSqlDatabase& db);
// Whether every watch of the list was made at the last open (nothing is kept otherwise).
bool watched(List list);
// The list's current version, or nullopt when it cannot be read (or a watch is missing).
std::optional<qint64> version(QSqlDatabase& db, List list = List::Items);
// Keys name the list and the whole filter; the lists' keys never meet.
std::optional<int> lookup(const QString& key, qint64 version);
void store(const QString& key, qint64 version, int count);
// The same for the product list, also kept in the file (table list_counts), so the first
// show of the products page in a session reads its count instead of counting every
// product. Only the current version's counts are kept there.
// A key's part up to its first '|' names its list: a list's rows of other versions are
// dropped as a new one is kept.
std::optional<int> lookupKept(QSqlDatabase& db, const QString& key, qint64 version);
void storeKept(QSqlDatabase& db, const QString& key, qint64 version, int count);
// A kept figure of the file given as text (a short list of counts, say).
std::optional<QString> lookupKeptText(QSqlDatabase& db, const QString& key, qint64 version);
void storeKeptText(QSqlDatabase& db, const QString& key, qint64 version, const QString& text);
// Any other figure kept the same way (a sum, a short list), under a key of its own.
std::optional<QVariant> lookupValue(const QString& key, qint64 version);
void storeValue(const QString& key, qint64 version, const QVariant& value);
// The figure kept under `key` for the list's current version; `read` gives it (and it is
// kept) when there is none. Without a version it is read every time.
QVariant keptOr(QSqlDatabase& db, List list, const QString& key, const std::function<QVariant()>& read);
// Drops every kept count and figure (the database is being closed or switched).
void forget();

} // namespace ItemListCounts
