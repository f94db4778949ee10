#pragma once

#include <QString>
#include <QVariantMap>

// Where an order stands once the returns of its sale took their part off it: the bill as
// it was ordered, what came back, what it comes to now and what of it is paid. The order
// book, the reprinted bill and the reports all read an order this one way, so a returned
// bill reads the same wherever it is shown (the sale, the customer and the lists agree).
namespace Restaurant {

struct OrderStanding
{
    double ordered = 0.0;  // the grand total as billed
    double returned = 0.0; // what returns of its sale took off that total
    double total = 0.0;    // what the order comes to after them
    double paid = 0.0;     // paid less what was refunded
    double due = 0.0;
    double change = 0.0;
    // "PAID", "DUE", "PARTIAL" or "RETURNED" for a completed order; empty for an open one
    // (each screen names that its own way).
    QString label;
    bool completed = false;
};

// The order's row as read with "returned_amount" and "refunded_amount" (what its sale's
// returns took off its total and its paid amount; 0 when absent).
OrderStanding orderStanding(const QVariantMap& order);

// An order row of the branch view read by id with those two figures; empty when it is not
// there or not in view.
QVariantMap orderWithReturns(int orderId);

// The two figures as columns of a statement on orders "alias".
QString returnedColumnsSql(const QString& alias);

// The dish lines on orders "o" and lines "oi" (`joins` added after them) that `where`
// keeps, cancelled lines left out, as a FROM clause on "k" with one row a line: k.grp, the
// line's `group`; k.qty, its quantity less what returns of its order's sale took back of
// its dish; k.sold, its value without its VAT less the value (without the VAT it carried)
// that came back; k.cost, the food it took (a returned dish was cooked all the same). A
// dish's returned quantity and value are shared over its live lines on the bill by their
// quantity. Every reader of dishes sold reads them through this.
QString dishLinesFromSql(const QString& group, const QString& joins, const QString& where);

} // namespace Restaurant
