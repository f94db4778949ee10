#pragma once

#include <QList>
#include <QPair>

// A take-back after two devices met (the record the server refused, taken back on the device
// that made it; the record the owner did not choose, taken out): its units go back, or come
// out, whatever the stock holds now, as the same movements pulled would count them. A
// shortfall reads as one, as two tills that sold the last unit apart already read it; refused
// as short, the meeting could not be taken at all and the device would hold both records.
//
// While a Scope lives on this thread, a stock write that would take a product (a size and
// colour, a bin) below zero is made below zero. A bin is written below zero only from its
// movements: the write leaves it, notes its product and branch, and the caller makes their
// stock again from the movements once the take-back has written them (recounts()).
namespace StockShortfall {

class Scope
{
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // The products and branches whose bins the take-back left to count again.
    QList<QPair<int, int>> recounts() const;
};

// Whether a take-back is being written on this thread.
bool allowed();
// A bin of the product in the branch went short under the scope.
void noteRecount(int itemId, int branchId);
bool recountNoted(int itemId, int branchId);

} // namespace StockShortfall
