#pragma once

// The one rule that makes a sale's or a purchase's derived figures from the sums of its own
// records, shared by every device (data/documents/documentfigures.h reads the sums from its
// file) and the server (which sums the records it holds), so that both state the same figures
// of the same records, whoever wrote the document's copy last:
//   sale      total  = base total − what its returns took off the total
//             tax    = base tax   − what they took off the tax
//             paid   = the postings that name it (credit − debit, return refunds aside)
//                      + what its due settlements paid − what its returns took off the paid
//                        amount (no more than it was paid)
//             due discount    = what its due settlements let go
//             applied advance = of its settlements' paid part, what came from an advance
//   purchase  paid   = the postings that name it (debit − credit) + settled − returned paid
//             due discount = what its due settlements let go

#include <QJsonObject>

namespace RecordFigures {

// The figures' records of a sale, or of a purchase (`posted` then debit − credit, its
// returns lower only its paid amount).
struct Sums
{
    double posted = 0.0;          // credit − debit of the postings naming the sale, return refunds aside
    double returnedTotal = 0.0;   // what its returns took off the total
    double returnedPaid = 0.0;    // ... off the paid amount
    double returnedTax = 0.0;     // ... off the tax
    double settledPaid = 0.0;     // what its due settlements added to the paid amount
    double settledDiscount = 0.0; // ... to its due discount
    double settledAdvance = 0.0;  // ... to its applied advance (part of settledPaid)
    int records = 0;              // how many postings, returns and settlements these sums hold
};

// A document's derived figures (a purchase has no tax nor applied advance: 0).
struct Figures
{
    double total = 0.0;
    double paid = 0.0;
    double tax = 0.0;
    double dueDiscount = 0.0;
    double advanceApplied = 0.0;
    double baseTotal = 0.0; // a sale's total before its returns (a purchase: its total)
    double baseTax = 0.0;
};

// What the document states beside its records: its base (what a sale came to as saved or
// last edited, before any return) when it is known, else its total and tax after the returns
// counted; and what a copy of an older version stated beyond the records (its own part).
struct Stated
{
    bool baseKnown = false;
    double baseTotal = 0.0;
    double baseTax = 0.0;
    double total = 0.0;
    double tax = 0.0;
    double olderPaid = 0.0;
    double olderDiscount = 0.0;
    double olderAdvance = 0.0;
};

Figures fromRecords(bool sale, const Stated& stated, const Sums& sums);

double cents(double v);

// The sums as a copy of the document carries them ("figures_posted", ...), and its stated
// figures ("total", "paid", ...; a sale's base and tax too).
void writeSums(QJsonObject& copy, const Sums& sums);
void writeFigures(QJsonObject& copy, bool sale, const Figures& figures);

inline constexpr char kFiguresPosted[] = "figures_posted";
inline constexpr char kFiguresReturnedTotal[] = "figures_returned_total";
inline constexpr char kFiguresReturnedPaid[] = "figures_returned_paid";
inline constexpr char kFiguresReturnedTax[] = "figures_returned_tax";
inline constexpr char kFiguresRecords[] = "figures_records";
inline constexpr char kFiguresSettledPaid[] = "figures_settled_paid";
inline constexpr char kFiguresSettledDiscount[] = "figures_settled_discount";
inline constexpr char kFiguresSettledAdvance[] = "figures_settled_advance";
inline constexpr char kBaseTotal[] = "base_total";
inline constexpr char kBaseTax[] = "base_tax";

} // namespace RecordFigures
