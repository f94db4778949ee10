#pragma once

#include <QSqlDatabase>

#include <optional>

// Each branch's stock value and its count of products at or under their minimum, kept by
// triggers in the very statements that change a product's branch stock, its branch
// assignment and price, or its type, minimum and purchase price, so the opening page and
// the statements read one row a branch instead of every product. Per product and branch
// the kept mark holds what it adds (its stock at the branch's and at the product's purchase
// price, in whole millionths, and whether it is low); the branch's sums are the marks added
// up. A product counts where it is assigned to the branch and is not a service; it is low
// when its stock there is at or below 0, or above 0 and at or below a minimum it has.
// Opening a file trusts the sums when every trigger is in place word for word and the
// marks add up to them and the marks of a stretch of products picked at random equal what
// their rows say; otherwise they are made afresh (one pass).
//
// All Branches counts a product once, by its stock summed over every branch: a product is
// low there when that sum is at or below 0, or above 0 and at or below its minimum. So the
// same triggers (and those on the branches) keep a second mark per product, its stock over
// every branch and whether that is low, and the count of low products over them; the value
// across the branches is the branches' kept values added up. Internal to src/data.
namespace BranchStockSums {

// Makes or checks the marks and sums at open; those that disagree with the stock rows are
// made afresh.
// `agreementKnown`: the sums were found to agree with the documents apart from this open (see
// KeptSumsVouch); only their tables and triggers are looked at.
bool ensureSchema(QSqlDatabase& db, bool agreementKnown = false);
// Whether the file keeps the marks and sums word for word and they agree with the stock rows
// of a stretch of products; reads only.
bool sound(QSqlDatabase& db);
bool ready(const QSqlDatabase& db);
// Whether the sums are kept on the file `db` is open on, by any connection to it: another
// connection (a report job's) finds the tables and triggers as the file's own left them.
bool kept(const QSqlDatabase& db);

struct Figures
{
    double valueAtBranchPrice = 0.0;  // stock × the branch's purchase price
    double valueAtProductPrice = 0.0; // stock × the product's own purchase price
    int low = 0;
};

// The branch's figures; nullopt when they are not kept or the read failed.
std::optional<Figures> figures(const QSqlDatabase& db, int branchId);

// Whether the marks over every branch are kept on this connection.
bool allBranchesReady(const QSqlDatabase& db);

// Every branch's together, each product counted once by its stock over them all (as the
// All Branches view counts it); nullopt when they are not kept or the read failed.
std::optional<Figures> allBranchFigures(const QSqlDatabase& db);

// The kept marks as the rows now stand, every one of them: what the kept ones are checked
// against (and the tests compare with). Columns: branch_id, item_id, qty, value_micro,
// item_value_micro, low; and for the marks over every branch item_id, qty, low.
QString freshBranchMarksSql();
QString freshTotalMarksSql();

} // namespace BranchStockSums
