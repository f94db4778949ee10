#pragma once

#include <QList>
#include <QString>

// What completed production runs of a branch made, product by product, with the
// branch's stock of each, for the finished-products view.
namespace MfgFinished {

struct Product
{
    int id = 0;
    // The name and unit of the product's latest output row: one product recorded under
    // two names is still one product, its stock counted once.
    QString name;
    QString unit;
    QString lastDate;
    QString expiry; // the earliest expiry of its batches with stock left in the branch
    double produced = 0.0;
    double available = 0.0; // the branch stock
    // What the branch stock is worth, as the balance sheet values it (StockValue), and one unit
    // of it on average: that value over the stock (the branch's moving average cost, else the
    // runs' output cost over their output, while none is held).
    double stockValue = 0.0;
    double averageCost = 0.0;
    double salePrice = 0.0;
    int batches = 0; // distinct completed runs
};

// The products of `branchId`'s completed runs, by name; `search` matches the name, the id
// as text or the unit, anywhere and in any case. False with the database's error.
bool products(int branchId, const QString& search, QList<Product>* out, QString* err = nullptr);

struct Batch
{
    QString number;
    QString date;
    double quantity = 0.0;
    double unitCost = 0.0;
    double lineCost = 0.0;
};

// The product's newest eight completed output rows in the branch, newest date first.
bool recentBatches(int productId, int branchId, QList<Batch>* out);

} // namespace MfgFinished
