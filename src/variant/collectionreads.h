#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <optional>

// The reads of the Collections page: the catalogue's products grouped by collection, in the
// read scope (the current branch's products, or every branch's for an administrator in All
// Branches mode), services left out. A product's stock is its variants' stock where it is
// kept by variant, else its own. The page's figures are read in one pass the first time,
// kept by product in the file, and afterwards brought up to date by reading again only the
// products that changed; its cards are read a batch at a time, never the whole catalogue
// into memory.
namespace Variant::Collections {

struct Tab
{
    QString key;  // the collection in lower case, without outer blanks
    QString name; // as the first product in name order spells it
    int count = 0;
};

struct Overview
{
    QList<Tab> tabs; // in key order
    int products = 0;
    int withoutCollection = 0;
    int variants = 0;
    double stock = 0.0;
    double value = 0.0; // stock at sale price
    // Names the figures' scope and the catalogue's state they were read in ("" when they
    // cannot be kept): equal names, equal figures and equal pages of cards.
    QString keptAs;
};

enum class Order { Name, StockHighFirst, StockLowFirst, PriceHighFirst };

struct Filter
{
    bool everyCollection = true;
    QString collectionKey; // with everyCollection false: this key, or "" for no collection
    QString text;          // in the name or SKU, any letter case
    Order order = Order::Name;
};

struct Entry
{
    QVariantMap row; // id, name, sku, image_path, gender, size_system, min_stock
    QString collection;
    double stock = 0.0;
    double price = 0.0;
    QList<QVariantMap> variants; // as VariantService::variantsByItem gives them
    int id = 0;
};

// nullopt when the read failed or the user may see nothing.
std::optional<Overview> overview();

// The figures as overview() gives them where that needs no pass over a large catalogue
// (the kept figures brought up to date, or a catalogue of a few thousand products at
// most). nullopt otherwise, with *wholePassWanted set where the pass over the whole
// catalogue is what they need: run wholePass() off the interface thread, then ask again.
std::optional<Overview> quickOverview(bool* wholePassWanted);

// The read scope as the interface thread sees it, for a pass on another thread.
struct PassScope
{
    bool allowed = false;
    bool all = false;
    int branchId = 0;
};
PassScope passScope();

// The pass over the whole catalogue in `scope` on `db`, a connection of the calling
// thread's own that may write: it keeps its figures in the file, so that quickOverview()
// finds them (where they cannot be kept, only the figures are given).
std::optional<Overview> wholePass(QSqlDatabase db, const PassScope& scope);
// Up to `limit` products from `offset` in the filter's order (name, then id, breaks ties),
// with their variants.
std::optional<QList<Entry>> page(const Filter& filter, int offset, int limit);

} // namespace Variant::Collections
