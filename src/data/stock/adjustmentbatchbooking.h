#pragma once

#include <QString>

#include <functional>

// The batch side of the shop's own stock adjustments. A medicine's stock lives in its
// dated batches, which only the pharmacy module above this layer may change; it installs
// how an adjustment line moves them, and the adjustment posting and its reversal call it
// on this layer's connection inside their transaction, after the item's own stock moved.
// A refusal rolls the whole adjustment back, so the item's stock never leaves its batches.
namespace AdjustmentBatchBooking {

struct Line
{
    QString adjustmentNo;
    int itemId = 0;
    QString itemName;
    double qty = 0;      // signed: below 0 takes stock away
    int warehouseId = 0; // 0: none named by the adjustment
    qint64 batchId = 0;  // the batch the user chose; 0 lets the module name one
    QString reason;
};

using Booking = std::function<bool(const Line& line, QString* err)>;
// Takes back what the adjustment's lines of one item did to their batches.
using Reversal = std::function<bool(const QString& adjustmentNo, int itemId, QString* err)>;

// Installed once at start-up (and by a test that needs it); empty ones uninstall.
void install(Booking booking, Reversal reversal);
bool installed();

bool book(const Line& line, QString* err);
bool reverse(const QString& adjustmentNo, int itemId, QString* err);

} // namespace AdjustmentBatchBooking
