#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// Whether a file's two stocks of its medicines agree: what the item holds in a branch and
// what its batches hold there. Every sale, purchase, return and adjustment moves both
// together; a file written before they did (or by a path that moved only one) can hold
// batches with more in them than the shelf has, and then every batch figure is too high.
// The check is one grouped pass over the batch stock, meant for a connection of its own
// off the interface thread.
namespace Pharmacy::StockCheck {

struct Disagreement
{
    int itemId = 0;
    QString itemName;
    int branchId = 0;
    QString branchName;
    double itemStock = 0;  // the item's stock in the branch
    double batchStock = 0; // the good stock of its batches there
};

struct Result
{
    bool ran = false; // false: the file keeps no batches (no pharmacy tables) or could not be read
    int total = 0;    // medicines and branches that disagree
    QList<Disagreement> first; // the first of them, by medicine name
};

// Medicines whose batches hold more than their item stock in a branch (beyond the batch
// tolerance). Stock outside any batch (kept from before batch tracking) is no disagreement.
Result run(const QSqlDatabase& db, int keep = 5);

// The warning for the shop, empty when nothing disagrees.
QString message(const Result& result);

} // namespace Pharmacy::StockCheck
