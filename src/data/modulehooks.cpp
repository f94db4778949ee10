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
};

Registered& registered()
{
    static Registered r;
    return r;
}

} // namespace

void addSchemaStep(SchemaStep step)
{
    SchemaMarkers::declare(step.marker, step.markerVersion);
    QList<SchemaStep>& steps = registered().steps;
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
    std::stable_sort(out.begin(), out.end(), [](const SchemaStep& a, const SchemaStep& b) { return a.rank < b.rank; });
    return out;
}

bool runSchemaSteps(SchemaPoint point, QSqlDatabase db, bool stopAtFailure, QString* failure)
{
    bool allRan = true;
    for (const SchemaStep& step : schemaSteps(point)) {
        QString err;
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

} // namespace ModuleHooks
