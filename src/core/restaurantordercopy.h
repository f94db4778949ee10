#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// A restaurant order as it travels: its header and its lines under "items", each line known
// by its uuid. Two copies of one order made apart meet by one rule, on every device and on
// the server, in whatever order they arrive:
//
// - A paid order ("Completed") stands: a copy that cancels it, or merges it into another
//   order, changes nothing of it (that meeting is reported, for the owner to see listed). Its
//   lines are those of its bill; a dish added to it apart is not on the bill and is kept
//   cancelled with a word saying so.
// - Two bills of one order made apart are two sales whose money was taken: both stand. The
//   order carries the bill taken first (then the sale numbered first), and the other is
//   reported as a meeting of the order, for the owner to see listed.
// - Otherwise a cancelled order stays cancelled (its live lines cancelled with it), and an
//   order merged into another stays so: its lines belong to the order it went into.
// - A running order takes the header of its newer copy. Its lines are merged by their ids,
//   each as its newer copy has it (a line of a bill before any other, a cancelled line
//   before a live one), and its status and figures are what its live lines make.
//
// A line carries the time it last changed (`updated_at`) and, apart from it, the time it came
// to the order that holds it (`moved_at`: placed there, or moved there by a merge or a split).
// What a line is (its quantity, its kitchen status) and where it is meet each by its own time:
// a dish's quantity changed on one device while another moves it to another order ends up
// with the new quantity in the order it was moved to. A copy that carries no time of its own
// (a device of the last release) is read as changed when its order last did, one that carries
// no move time as moved when it last changed (that release stamped a move as a change), and
// the line keeps those times from then on.
namespace RestaurantOrderCopy {

// A paid order met a cancel made apart.
inline constexpr char kPaidCancelled[] = "paid_cancelled";
// An order billed on two devices apart.
inline constexpr char kBilledTwice[] = "billed_twice";
// What a conflict entry of an order names as its record type.
inline constexpr char kMeetingKind[] = "restaurant_order";
// The word a dish added apart to a paid order keeps.
inline constexpr char kNotOnTheBill[] = "Not on the bill: added on another device after the order was paid";

struct Figures
{
    double subtotal = 0.0;
    double discount = 0.0;
    double vat = 0.0;
    double serviceCharge = 0.0;
    double grandTotal = 0.0;
};

// What an order comes to: its live lines' totals (VAT inside) and VAT, the discount taken
// down to the subtotal at most, and the service charge on what is left.
Figures figures(double lineTotals, double lineVat, double discount, double serviceChargePct);

// The running status the kitchen statuses of an order's live lines make; empty when no line
// is live.
QString runningStatus(const QStringList& liveKitchenStatuses);

bool isPaid(const QJsonObject& order);
// Cancelled, merged into another order or not.
bool isCancelled(const QJsonObject& order);
bool isMergedAway(const QJsonObject& order);
bool isCancelledLine(const QJsonObject& line);

// Of two copies of one line (each with the copy of the order that holds it), whether the
// first stands.
bool lineStands(const QJsonObject& line, const QJsonObject& order, const QJsonObject& other,
                const QJsonObject& otherOrder);

// When the line came to the order that holds it (see above).
QString placeStamp(const QJsonObject& line, const QJsonObject& order);
// Of two copies of one line held in two orders, whether the first is where the line is: a
// bill's line stays on it, a line cancelled stays with the order that cancelled it, else
// the later move stands.
bool placeStands(const QJsonObject& line, const QJsonObject& order, const QJsonObject& other,
                 const QJsonObject& otherOrder);
// The line as both copies make it: what the copy that stands says, moved when the later of
// them was.
QJsonObject metLine(const QJsonObject& line, const QJsonObject& order, const QJsonObject& other,
                    const QJsonObject& otherOrder);

struct Placed
{
    QJsonObject one;
    QJsonObject other;
};
// Two orders holding copies of one line (moved from one to the other apart from a change of
// it): each shared line stays in the order where its place stands and leaves the other, as
// both copies make it, and each order's figures are those of the lines it keeps. The orders
// as they were when they share none.
Placed placeShared(const QJsonObject& one, const QJsonObject& other);

struct Merged
{
    QJsonObject order;           // the order as both copies make it
    QJsonArray forwarded;        // lines of an order merged away: they belong to `merged_into`
    bool paidOverCancel = false; // a paid copy met a copy that cancelled it (or merged it away)
    QJsonObject cancelled;       // that copy
    bool billedTwice = false;    // two copies billed it, each with a sale of its own
    QJsonObject secondBill;      // the copy whose bill the order does not carry
};

// `held` as this side holds it (empty when it has none), `written` the copy that comes.
Merged merge(const QJsonObject& held, const QJsonObject& written);
// Whether two paid copies of one order name two sales.
bool billedTwice(const QJsonObject& one, const QJsonObject& other);
// Lines of an order merged into `order`, taken into it by the same rule.
QJsonObject takeLines(const QJsonObject& order, const QJsonArray& lines);

// `order` without the lines `other` holds in a copy of theirs that stands (a cancel of the
// order they came from, met apart with its merge into this one), its figures again those of
// the lines left; `order` itself when none leaves it.
QJsonObject withoutLinesOf(const QJsonObject& order, const QJsonObject& other);
// What an order's side of a conflict entry says: which order, its state and its bill.
QString signature(const QJsonObject& order);
// The mark that names a second bill among the meetings of an order: its sale.
QString billMark(const QJsonObject& secondBill);
// The mark that names one cancel among the meetings of an order.
QString cancelMark(const QJsonObject& cancelled);

} // namespace RestaurantOrderCopy
