#pragma once

#include "data/manufacturing/mfgreturns.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

// A supplier-wise return is entered per material; this decides which of the supplier's
// Posted purchases each quantity comes from (oldest or latest first), what each purchase
// gives back, how much of that the suggestion refunds into an account rather than cutting
// it from the purchase's due, and how a confirmed refund is spread over the purchases.
// Computation over what was loaded; nothing here reads or writes a table.
namespace MfgReturnAllocation {

// One material's returnable slice of one purchase.
struct Seg
{
    QString pno;
    double rem = 0.0;   // still returnable
    double price = 0.0; // the purchase's average price of the material
};

struct MatRow
{
    QString code;
    QString name;
    QString unit;
    QList<Seg> segs; // oldest purchase first
    double remain = 0.0;
    double stock = 0.0;
    double maxQty = 0.0;
    double avgPrice = 0.0;
};

// One Posted purchase of the supplier as it stood when loaded.
struct Inv
{
    QString date;
    double net = 0.0;
    double paid = 0.0;
    double due = 0.0;
};

struct Alloc
{
    QList<QList<QVariant>> lines; // code, quantity, unit, price
    double total = 0.0;
};

// Everything returnable from one supplier in one branch.
struct Supplier
{
    QString name;
    QMap<QString, Inv> invs;
    QStringList invOrder; // oldest first
    QList<MatRow> mats;   // in the order of their first returnable slice
    double net = 0.0;
    double paid = 0.0;
    double due = 0.0;
};

// Loads the supplier's Posted purchases of the branch and what is still returnable from
// them, capped by the stock: four statements, whatever the supplier's history (and one
// stock read per material). False when a read fails.
bool load(int branchId, const QString& supplier, Supplier* result);

// Places the entered quantities (one per material of `mats`, in order) over the slices,
// latest purchase first when `latestFirst`. Only purchases that got a line are in the
// result. *matAmt (when given) gains each material's money.
QMap<QString, Alloc> allocate(const QList<MatRow>& mats, const QList<double>& entered, bool latestFirst,
                              QMap<QString, double>* matAmt = nullptr);

// The suggested refund of a purchase returning `t` worth: what was paid beyond the lowered
// net, never more than `t` nor than was paid (that maximum goes to *maxRef).
double refundOf(const Inv& inv, double t, double* maxRef = nullptr);

// The return parts of an allocation, oldest purchase first whatever the order chosen,
// with each one's maximum and suggested refund and the sums.
struct Plan
{
    QList<MfgReturns::Part> parts;
    QList<double> maxes;
    QList<double> suggs;
    double total = 0.0;
    double maxRefund = 0.0;
    double suggested = 0.0;
};
Plan plan(const QMap<QString, Alloc>& allocs, const Supplier& supplier);

// Sets each part's refund from the confirmed `refund`: each first up to its suggestion,
// oldest first, then the oldest up to their maxima; a share below a cent becomes 0.
void spreadRefund(QList<MfgReturns::Part>& parts, const QList<double>& maxes, const QList<double>& suggs,
                  double refund);

} // namespace MfgReturnAllocation
