#pragma once

#include <QList>
#include <QString>

// Production runs of the manufacturing branch. A run consumes raw materials and makes one
// or more finished products (its outputs; the first is the primary one, whose quantity is
// the run's accepted quantity), and divides its total cost (materials + labour + others)
// over the outputs by percentage, equivalent weight or manual amounts (mfgAllocateCosts).
//
// Saving stores a Draft and changes no stock or money. Finalizing issues the materials
// from the material ledger ("Production Issue" rows under the run's number), pays the
// others cost out of its account, receives every output into the branch's product stock
// at its allocated unit cost (a stock movement "IN" noted "<number> Manufacturing") with a
// batch numbered like the run, and marks it Completed; all of it is one transaction,
// outbox rows included, so a failure anywhere leaves nothing. Reversing undoes exactly
// that, while the finished goods are still in stock.
//
// Every write checks the manufacturing right it needs and a writable branch first.
namespace MfgProductions {

struct MaterialLine
{
    QString code;
    double quantity = 0.0;
    double unitCost = 0.0;
};

struct OutputLine
{
    int productId = 0;
    QString name;
    double quantity = 0.0;
    QString unit;
    // The percent, equivalent weight or manual amount, by the run's method.
    double allocationValue = 0.0;
};

// A run as the entry dialog edits it.
struct Run
{
    QString number; // the number shown for a new run; ignored for an edited one
    QString date; // yyyy-MM-dd
    QString recipeCode; // empty for a run entered without a recipe
    QString method = QStringLiteral("percentage");
    QString expiryDate; // yyyy-MM-dd, empty for none
    double rejectedQty = 0.0; // counts only for a run with a recipe
    double labourCost = 0.0;
    double otherCost = 0.0;
    QString otherCostMethod;
    int otherCostAccountId = 0;
    QString notes;
    QList<MaterialLine> materials;
    QList<OutputLine> outputs;
};

// The cost figures of a run (nothing rounded).
struct Figures
{
    double materialCost = 0.0;
    double totalCost = 0.0;
    double acceptedQty = 0.0;
    double rejectedQty = 0.0;
    // The run's own unit cost: the primary output's share over its quantity.
    double unitCost = 0.0;
    QList<double> shares;
};

// Checks a run in the entry dialog's order, with its messages, and works out its figures.
// A run without a recipe always shares its cost by output quantity: its method becomes
// "weight" and each output's value its quantity; under "weight" an output of a recipe run
// without a positive value takes its quantity. Both changes are made on *run, so the
// dialog shows what is stored. `completing` also asks for an active recipe.
bool check(Run* run, bool completing, Figures* figures, QString* err = nullptr);

struct Save
{
    Run run;
    // The Draft being edited; below 1 for a new run, which takes the number shown unless
    // another run of the branch took it meanwhile (then a fresh one).
    int id = 0;
    // Finalize the run too, in the same transaction: a refused finalization stores
    // nothing.
    bool finalize = false;
};

// Stores the run as a Draft with its material and output lines (replacing the lines of
// an edited run); with `finalize` completes it, each material line priced at the branch's
// moving average of its stock (when it holds some), the rate its issue leaves the stock at.
// *id and *number get the run stored.
bool save(const Save& request, int* id = nullptr, QString* number = nullptr, QString* err = nullptr);

// Completes a Draft of the manufacturing branch.
bool finalize(int id, QString* err = nullptr);

// Takes a Completed run back to Draft: its issue rows leave the material ledger, the
// finished goods leave stock (a counter-movement "OUT" for each output, so every device
// sees them go), their average cost and batches are as before, and the others cost comes
// back into its account. Refused when less of a product is left in the branch than the run
// made, or its batch was drawn on.
bool reverse(int id, QString* err = nullptr);

// The reference of the next others-cost payment of run `number`: "MFGOC-<number>" the
// first time, then "-2", "-3", ... after it, so that every payment of a run, and its
// return ("-REV"), can be found on its own. Empty when none is free.
QString nextOtherCostRef(const QString& number);

// Whether a run making these products should carry an expiry date: one of them is a
// medicine, or stock of it was received with an expiry date before. A run of products
// that keep none (phone covers, furniture) is entered without one.
bool tracksExpiry(const QList<int>& productIds);

// Deletes a production of the current branch that is not Completed, with its material and
// output lines; its number is never drawn again. Needs the right to delete and a writable
// branch. False with the reason.
bool remove(int id, QString* err = nullptr);

} // namespace MfgProductions
