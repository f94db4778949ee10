/*
 * Holds one process-wide set of callbacks and runs them for the data layer. The setters write into
 * registered(), and the matching callers look there, with a default where no rule was set. Schema
 * steps are picked by point and sorted by rank at each call, while item hooks and product parts
 * run in the order their keys were first registered. Nothing here locks, so registration has to be
 * over before other threads call in.
 */
#include "data/modulehooks.h"

#include "data/schema/schemamarkers.h"

#include <QDebug>

#include <algorithm>
#include <utility>

// Registration happens at start-up, before any database is opened and before any worker
// thread starts; afterwards the tables below are only read.

namespace ModuleHooks {
namespace {

struct Registered
{
    QList<SchemaStep> steps;
    std::function<bool(const QString&)> stockTracked;
    std::function<QString(const QString&)> mergedOrders;
    LineTaxRates lineTaxRates;
    QList<std::pair<QString, ItemSaved>> itemSaved;
    QList<std::pair<QString, ProductPart>> productParts;
};

Registered& registered()
{
    static Registered r;
    return r;
}

} // namespace

void addSchemaStep(SchemaStep step)
{
    // Has to come before the moves below, which may leave the step's marker empty.
    SchemaMarkers::declare(step.marker, step.markerVersion);
    QList<SchemaStep>& steps = registered().steps;
    // The label alone identifies a step, whatever its point: a label registered for Sales and then
    // for Mends leaves one step, at Mends, in its old list position.
    const auto same = std::find_if(steps.begin(), steps.end(),
                                   [&](const SchemaStep& s) { return s.label == step.label; });
    if (same != steps.end())
        *same = std::move(step);
    else
        steps.append(std::move(step));
}

QList<SchemaStep> schemaSteps(SchemaPoint point)
{
    QList<SchemaStep> out;
    for (const SchemaStep& s : registered().steps) {
        if (s.point == point)
            out.append(s);
    }
    // Stable, so steps of equal rank keep their registration order: ranks 10, 0, 10 run as second,
    // first, third.
    std::stable_sort(out.begin(), out.end(), [](const SchemaStep& a, const SchemaStep& b) { return a.rank < b.rank; });
    return out;
}

bool runSchemaSteps(SchemaPoint point, QSqlDatabase db, bool stopAtFailure, QString* failure)
{
    bool allRan = true;
    for (const SchemaStep& step : schemaSteps(point)) {
        QString err;
        // A step without a run function counts as done.
        if (!step.run || step.run(db, &err))
            continue;
        const QString text = step.label + QStringLiteral(": ") + err;
        if (stopAtFailure) {
            if (failure)
                *failure = text;
            return false;
        }
        qWarning().noquote() << text;
        allRan = false;
    }
    return allRan;
}

void setStockTrackedRule(std::function<bool(const QString&)> rule)
{
    registered().stockTracked = std::move(rule);
}

bool isStockTracked(const QString& itemType)
{
    // A registered rule decides alone, for "Service" as well; the default below is then not
    // consulted.
    if (const auto& rule = registered().stockTracked)
        return rule(itemType);
    return itemType.trimmed().compare(QLatin1String("Service"), Qt::CaseInsensitive) != 0;
}

void setMergedOrderCondition(std::function<QString(const QString&)> condition)
{
    registered().mergedOrders = std::move(condition);
}

QString mergedOrderCondition(const QString& alias)
{
    const auto& condition = registered().mergedOrders;
    return condition ? condition(alias) : QString();
}

void setLineTaxRates(LineTaxRates rule)
{
    registered().lineTaxRates = std::move(rule);
}

std::optional<QHash<int, double>> lineTaxRates(const QSqlDatabase& db, const QString& saleId, int branchId)
{
    const auto& rule = registered().lineTaxRates;
    return rule ? rule(db, saleId, branchId) : std::nullopt;
}

void setItemSavedHook(const QString& key, ItemSaved hook)
{
    auto& hooks = registered().itemSaved;
    for (auto& entry : hooks) {
        if (entry.first == key) {
            entry.second = std::move(hook);
            return;
        }
    }
    hooks.append({key, std::move(hook)});
}

void itemSaved(DatabaseManager& dm, int itemId, const QVariantMap& data)
{
    for (const auto& entry : registered().itemSaved) {
        if (entry.second)
            entry.second(dm, itemId, data);
    }
}

void setProductPart(const QString& key, ProductPart part)
{
    auto& parts = registered().productParts;
    for (auto& entry : parts) {
        if (entry.first == key) {
            entry.second = std::move(part);
            return;
        }
    }
    parts.append({key, std::move(part)});
}

void addProductParts(const QSqlDatabase& db, int itemId, QVariantMap* record)
{
    for (const auto& [key, part] : registered().productParts) {
        if (!part.read)
            continue;
        const QVariant value = part.read(db, itemId);
        // A product without the part gets no key at all, so applyProductParts skips that part on
        // the receiving side.
        if (value.isValid())
            record->insert(key, value);
    }
}

bool applyProductParts(const QSqlDatabase& db, int itemId, const QVariantMap& record, QString* err)
{
    for (const auto& [key, part] : registered().productParts) {
        const auto it = record.constFind(key);
        if (it == record.cend() || !part.apply)
            continue;
        // Parts applied before the failing one are already written on db; undoing them is left to
        // the caller's transaction.
        if (!part.apply(db, itemId, it.value(), err))
            return false;
    }
    return true;
}

} // namespace ModuleHooks
