#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

class DatabaseManager;

// The modules above the data layer (pharmacy, sizes and colours, expiry exchange,
// restaurant) own tables and a few rules that the data layer has to apply. The data layer
// names none of them: each module registers its parts here at start-up, and the data layer
// calls what is registered. Registration is an explicit call (the program's start-up, the
// test fixture and the benchmarks all make it before the first open): a part that was not
// registered is absent, and so are its tables.
namespace ModuleHooks {

// Where in the schema sequence a module's step runs.
enum class SchemaPoint {
    Catalogue, // after the item and category columns; a failure is retried at the next open
    Sales,     // after the sale line columns; a failure is retried at the next open
    Modules,   // after the sync tables; a failure stops the open with the step's label and reason
    Mends,     // after the branch phases and the transfer legs; a failure is logged
};

struct SchemaStep
{
    SchemaPoint point = SchemaPoint::Modules;
    // Steps of one point run by rank, lowest first: a module whose tables build on another
    // module's takes a higher rank than that module.
    int rank = 0;
    // Names the step in the open's error ("Pharmacy schema: <reason>"). Registering a step
    // of a label already registered replaces it, so registering twice changes nothing.
    QString label;
    std::function<bool(QSqlDatabase db, QString* err)> run;
    // The `settings` marker the step writes when it is done, and the version this program's
    // step writes; declared (SchemaMarkers) when the step is registered. Empty for a step
    // that keeps no marker.
    QString marker = {};
    int markerVersion = 0;
};

void addSchemaStep(SchemaStep step);
// The steps of a point in the order they run.
QList<SchemaStep> schemaSteps(SchemaPoint point);
// Runs the steps of a point in order. With stopAtFailure, the first failing step ends the
// run: false, and *failure (when given) says "<label>: <reason>". Without it every step
// runs and each failure is logged.
bool runSchemaSteps(SchemaPoint point, QSqlDatabase db, bool stopAtFailure, QString* failure = nullptr);

// Whether a line of this item type takes and checks stock. A module that sells items
// without stock (menu dishes) registers the rule; without one, every type but "Service"
// (trimmed, any letter case) does, the empty type too.
void setStockTrackedRule(std::function<bool(const QString& itemType)> rule);
bool isStockTracked(const QString& itemType);

// A condition (" AND ...", on the order table's alias) that leaves out of a count of
// orders those that were merged into another order: they were neither sold nor
// cancelled by anyone. Empty while no module merges orders.
void setMergedOrderCondition(std::function<QString(const QString& alias)> condition);
QString mergedOrderCondition(const QString& alias);

// The VAT each product's lines of a sale carried, per unit of their price without it, for a
// sale whose lines keep their own VAT (a restaurant bill's dishes each carry theirs, a dish
// without VAT none): a returned unit goes back with that VAT. Read on the return's
// connection. None for a sale whose tax is the invoice's alone (no module keeps its lines'
// tax): a return takes that back in the share of the value it takes back.
using LineTaxRates =
    std::function<std::optional<QHash<int, double>>(const QSqlDatabase& db, const QString& saleId, int branchId)>;
void setLineTaxRates(LineTaxRates rule);
std::optional<QHash<int, double>> lineTaxRates(const QSqlDatabase& db, const QString& saleId, int branchId);

// Called by addItem and updateItem, inside their transaction after the item is written,
// with the map they were given: a module keeps its own fields of the product form (a menu
// dish's recipe) this way. One hook a key; registering a key again replaces its hook.
using ItemSaved = std::function<void(DatabaseManager& dm, int itemId, const QVariantMap& data)>;
void setItemSavedHook(const QString& key, ItemSaved hook);
void itemSaved(DatabaseManager& dm, int itemId, const QVariantMap& data);

// A module's own part of a product's sync record, under the module's key (a medicine's
// details): it goes out in every record of the product and is written with the pulled
// product, in its apply, so a device that holds the product holds it too. One part a key;
// registering a key again replaces it.
struct ProductPart
{
    // The product's part as it stands here; an invalid value when it has none.
    std::function<QVariant(const QSqlDatabase& db, int itemId)> read;
    // Writes a pulled product's part here, on `db` inside the product's apply; false with
    // the reason (the product is then applied again at a later pull).
    std::function<bool(const QSqlDatabase& db, int itemId, const QVariant& part, QString* err)> apply;
};
void setProductPart(const QString& key, ProductPart part);
// Adds each registered part the product has to its record.
void addProductParts(const QSqlDatabase& db, int itemId, QVariantMap* record);
// Applies each registered part a pulled record carries.
bool applyProductParts(const QSqlDatabase& db, int itemId, const QVariantMap& record, QString* err);

} // namespace ModuleHooks
