/*
 * Keeps production runs as drafts, turns a draft into stock, and takes that back again. A save
 * checks and costs the run, writes its header and lines, and can finalize it in the same
 * transaction; finalizing works from the stored rows, so it runs the same for a draft saved
 * earlier. Finalizing pays the others cost, receives the goods, issues the materials and marks the
 * run Completed, and reversing undoes this and leaves a Draft. A Completed run must be reversed
 * before it can be edited or deleted. The run's number ties its stock movements, ledger rows,
 * batches and payments together, so it stays the same across edits.
 */
#include "data/manufacturing/mfgproductions.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/documents/documentday.h"
#include "data/manufacturing/mfgallocation.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgscope.h"
#include "data/manufacturing/mfgstock.h"
#include "data/money/postingidentity.h"
#include "data/parties/recordnumbers.h"
#include "data/stock/receiptreversal.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

// Quantities and amounts count as present above this.
constexpr double kMfgRunPresent = 0.0001;
// Allocation sums are accepted this close to what they must add up to.
constexpr double kMfgRunSumSlack = 0.01;

// Run days are both parsed and written in this form, so a day text in another order reads as
// invalid.
constexpr char kMfgRunDay[] = "yyyy-MM-dd";

// Runs a query that is already prepared and bound. On failure the database's own text goes to err
// and the result is false, so callers can return at once.
bool mfgRunExec(QSqlQuery& q, QString* err)
{
    return q.exec() || DataErrors::fail(err, q.lastError().text());
}

// Spaces and letter case are ignored, so " completed " counts. Any other status, an empty one
// included, is treated as not yet finalized.
bool mfgRunIsCompleted(const QString& status)
{
    return status.trimmed().compare(QLatin1String("Completed"), Qt::CaseInsensitive) == 0;
}

// This note is also a search key: finalization puts it on the goods' receipts and reversal finds
// them again by the exact text. Number "P7" gives "P7 Manufacturing"; with different wording here,
// the receipts of runs already finalized would no longer be found.
QString mfgRunMovementNote(const QString& number)
{
    return number + QStringLiteral(" Manufacturing");
}

// A stored output: what finalization received and reversal takes back.
struct MfgRunOutput
{
    int productId = 0;
    double quantity = 0.0;
    // The output's share of the run's cost divided by its quantity; the goods are received at this
    // rate and go out at it again on reversal.
    double unitCost = 0.0;
};

// The run's outputs in their order; a run stored before runs had output lines is one
// output of its finished product at the accepted quantity and the run's unit cost.
bool mfgRunOutputs(const QSqlDatabase& db, int id, int legacyProduct, double accepted, double unitCost,
                   QList<MfgRunOutput>* outputs, QString* err)
{
    // Ordering by id gives the lines in the order save inserted them, which reversal relies on
    // when it pairs each line with its receipt.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT product_id, output_qty, unit_cost FROM mfg_production_outputs "
                             "WHERE production_id=? ORDER BY id"));
    q.addBindValue(id);
    if (!mfgRunExec(q, err))
        return false;
    // Rows are added to what the list already holds, and the fallback below looks at whether the
    // list is empty, so callers hand in an empty one.
    while (q.next())
        outputs->append({q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toDouble()});
    if (outputs->isEmpty() && legacyProduct > 0)
        outputs->append({legacyProduct, accepted, unitCost});
    return true;
}

// What finalization and reversal read of a run before they change anything.
struct MfgRunHeader
{
    QString status;
    QString number;
    QString date;
    QString expiry;
    // The payment reference of the others cost. It is empty while nothing has been paid, and
    // reversal takes that as nothing to return.
    QString reference;
    QString otherMethod;
    double accepted = 0.0;
    double otherCost = 0.0;
    // The cost per unit of the first output; here it serves just a run without output lines.
    double unitCost = 0.0;
    int otherAccount = 0;
    int legacyProduct = 0;
};

// The run `id` of the branch; false when there is none.
bool mfgReadRun(const QSqlDatabase& db, int id, int branchId, MfgRunHeader* run)
{
    QSqlQuery q(db);
    // A NULL column reads as empty text or 0, so the checks that follow have no third state to
    // deal with.
    q.prepare(QStringLiteral("SELECT COALESCE(status,''), COALESCE(production_no,''), COALESCE(production_date,''), "
                             "COALESCE(expiry_date,''), COALESCE(other_cost_ref,''), COALESCE(other_cost_method,''), "
                             "COALESCE(accepted_qty,0), COALESCE(other_cost,0), COALESCE(unit_cost,0), "
                             "COALESCE(other_cost_account_id,0), COALESCE(finished_product_id,0) "
                             "FROM mfg_productions WHERE id=? AND branch_id=?"));
    // The branch is part of the search, so a run of another branch is reported as not found rather
    // than touched.
    q.addBindValue(id);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return false;
    run->status = q.value(0).toString();
    run->number = q.value(1).toString();
    run->date = q.value(2).toString().trimmed();
    // Ten characters keep the day and drop a time behind it: "2030-05-01 00:00:00" becomes
    // "2030-05-01".
    run->expiry = q.value(3).toString().trimmed().left(10);
    run->reference = q.value(4).toString().trimmed();
    run->otherMethod = q.value(5).toString();
    run->accepted = q.value(6).toDouble();
    run->otherCost = q.value(7).toDouble();
    run->unitCost = q.value(8).toDouble();
    run->otherAccount = q.value(9).toInt();
    run->legacyProduct = q.value(10).toInt();
    return true;
}

// Steps of finalization inside the transaction the caller holds.
bool mfgFinalizeIn(const QSqlDatabase& db, int id, int branchId, QString* err)
{
    // Several checks below come after writes, so a false result can leave part of the work done in
    // the transaction. The caller must not commit then.
    DatabaseManager& dm = DatabaseManager::instance();
    MfgRunHeader run;
    if (!mfgReadRun(db, id, branchId, &run))
        return DataErrors::fail(err, QStringLiteral("Production not found."));
    // A second pass would receive the goods, issue the materials and pay the others cost once
    // more.
    if (mfgRunIsCompleted(run.status))
        return DataErrors::fail(err, QStringLiteral("Already finalized."));
    if (run.accepted <= 0.0)
        return DataErrors::fail(err, QStringLiteral("Accepted quantity must be > 0."));
    // A run without a day is posted on today's; the same text dates the ledger rows further down.
    const QString date = run.date.isEmpty() ? QDate::currentDate().toString(QLatin1String(kMfgRunDay)) : run.date;
    const QString& number = run.number;
    // The goods made and the others cost paid count on the run's day, as its materials do.
    const DocumentDay::Scope runDay(date);
    QSqlQuery q(db);

    QList<MfgRunOutput> outputs;
    if (!mfgRunOutputs(db, id, run.legacyProduct, run.accepted, run.unitCost, &outputs, err))
        return false;
    if (outputs.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Production has no finished product output."));

    // The lines are read back from the database, not passed in, so a draft saved long ago and one
    // saved a moment ago are issued alike.
    QList<MfgProductions::MaterialLine> materials;
    q.prepare(QStringLiteral("SELECT COALESCE(material_code,''), COALESCE(consumed_qty,0), COALESCE(unit_cost,0) "
                             "FROM mfg_production_materials WHERE production_id=? ORDER BY id"));
    q.addBindValue(id);
    if (!mfgRunExec(q, err))
        return false;
    while (q.next())
        materials.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble()});
    q.finish();
    if (materials.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Production has no raw material consumption lines."));

    // Two lines of one material draw on the same stock: they are checked together.
    QList<QString> order;
    // Two lines of 3 and 4 of one material need 7. With 5 on hand each line would pass alone,
    // while the sum is refused. The separate list keeps the lines' order, which a hash does not,
    // so the message names the first material that falls short.
    QHash<QString, double> needed;
    for (const MfgProductions::MaterialLine& m : std::as_const(materials)) {
        if (!needed.contains(m.code))
            order.append(m.code);
        needed[m.code] += m.quantity;
    }
    for (const QString& code : std::as_const(order)) {
        // The small allowance keeps rounding from blocking a run: 6.99995 on hand is enough for 7,
        // while 6.99 is not.
        const double available = MfgStock::onHand(db, code, branchId);
        if (available + kMfgRunPresent < needed.value(code))
            return DataErrors::fail(
                err,
                QStringLiteral("Insufficient stock for %1. Available: %2, Required: %3")
                    .arg(code, QString::number(available, 'g', 6), QString::number(needed.value(code), 'g', 6)));
    }

    QString reference;
    // The account is tested again although check asks for it too, because what gets paid here is
    // the stored row and not a request that has just been checked.
    if (run.otherCost > kMfgRunPresent) {
        if (run.otherAccount < 1)
            return DataErrors::fail(err,
                                    QStringLiteral("Select the Payment Method and Account for the Others Cost, then "
                                                   "finalize again."));
        // The reference is drawn before the payment is posted and is stored on the run below.
        // Reversal needs it both to know that money went out and to name its return.
        reference = MfgProductions::nextOtherCostRef(number);
        if (reference.isEmpty())
            return DataErrors::fail(err, QStringLiteral("No free payment reference is left for this production."));
        QString postError;
        // The false argument marks money going out; reversal makes the same call with true for the
        // same amount. If a later step fails, the payment has to go with the rest of the
        // uncommitted transaction.
        if (!dm.linkPaymentToAccount(run.otherAccount, run.otherCost, false, QStringLiteral("Manufacturing Other Cost"),
                                     QStringLiteral("Production %1 \u2014 Others Cost").arg(number), run.otherMethod,
                                     reference, number, &postError, QString()))
            return DataErrors::fail(err, QStringLiteral("Others Cost payment failed: %1").arg(postError));
    }

    const QString note = mfgRunMovementNote(number);
    // Each output line gets a receipt of its own, even when two lines are of one product. Reversal
    // counts on this when it matches lines to receipts, so lines must not be merged here.
    for (const MfgRunOutput& out : std::as_const(outputs)) {
        if (out.quantity <= 0.0)
            return DataErrors::fail(err, QStringLiteral("Invalid finished product output."));
        if (out.productId <= 0)
            return DataErrors::fail(err, QStringLiteral("Invalid finished product in production output."));
        QString stockError;
        if (!dm.stockIn(out.productId, out.quantity, out.unitCost, note, {}, &stockError, QString()))
            return DataErrors::fail(
                err,
                QStringLiteral("Could not add finished stock for product %1: %2").arg(out.productId).arg(stockError));
    }

    // Prepared once and run again for each material; the values are bound anew in column order
    // every time.
    QSqlQuery ledger(db);
    if (!ledger.prepare(QStringLiteral("INSERT INTO mfg_stock_ledger(transaction_date,material_code,transaction_type,"
                                       "reference_no,qty_in,qty_out,balance_qty,unit_cost,total_value,notes,branch_id) "
                                       "VALUES(?,?,'Production Issue',?,0,?,?,?,?,?,?)")))
        return DataErrors::fail(err, ledger.lastError().text());
    const QString ledgerNote = QStringLiteral("Consumed in production ") + number;
    for (const MfgProductions::MaterialLine& m : std::as_const(materials)) {
        // The kept sums already count the rows inserted before this one.
        ledger.addBindValue(date);
        ledger.addBindValue(m.code);
        ledger.addBindValue(number);
        ledger.addBindValue(m.quantity);
        // The balance after this row. With 10 on hand, lines of 3 and 4 of one material store 7
        // and then 3, because the second reading already includes the first row.
        ledger.addBindValue(MfgStock::onHand(db, m.code, branchId) - m.quantity);
        ledger.addBindValue(m.unitCost);
        ledger.addBindValue(m.quantity * m.unitCost);
        ledger.addBindValue(ledgerNote);
        ledger.addBindValue(branchId);
        if (!mfgRunExec(ledger, err))
            return false;
    }

    q.prepare(QStringLiteral("UPDATE mfg_productions SET status='Completed', other_cost_ref=? "
                             "WHERE id=? AND branch_id=?"));
    // NULL is stored when nothing was paid. It reads back as empty text, so a later reversal skips
    // the return of money.
    q.addBindValue(reference.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(reference));
    q.addBindValue(id);
    q.addBindValue(branchId);
    if (!mfgRunExec(q, err))
        return false;

    // One batch per product under the run's number (two lines of a product add up).
    dm.removeItemBatchesByRef(QStringLiteral("production"), number, branchId);
    // The run's number is both the batch number and the source reference. Reversal looks the
    // batches up by that reference to see whether goods were drawn from them, and then removes
    // them by it.
    for (const MfgRunOutput& out : std::as_const(outputs)) {
        if (!dm.addItemBatch(out.productId, number, run.expiry, out.quantity, QStringLiteral("production"), number,
                             branchId))
            return DataErrors::fail(err,
                                    QStringLiteral("Could not record the batch of product %1.").arg(out.productId));
    }
    return true;
}

// A query that fails counts as taken: drawing a fresh number costs nothing, while reusing one
// could give two runs of a branch the same number.
bool mfgRunNumberTaken(const QSqlDatabase& db, const QString& number, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM mfg_productions WHERE production_no=? AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    return !q.exec() || q.next();
}

// Stores a missing text as NULL rather than as an empty string.
QVariant mfgRunTextOrNull(const QString& text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

} // namespace

namespace MfgProductions {

// Checks the run and works out its costs. It also changes the run: the method and the allocation
// values are filled in here, and save stores them as they are left. The figures are handed over
// just when every test has passed, so after a false result they hold what they held before.
bool check(Run* run, bool completing, Figures* figures, QString* err)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    const QString recipe = run->recipeCode.trimmed();
    const bool hasRecipe = !recipe.isEmpty();
    if (hasRecipe) {
        // A draft may name a recipe of any status as long as it exists; completing the run demands
        // an active one.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT status FROM mfg_recipes WHERE recipe_code=?"));
        q.addBindValue(recipe);
        if (!q.exec() || !q.next())
            return DataErrors::fail(err, QStringLiteral("Selected recipe is not active."));
        if (completing && q.value(0).toString().trimmed().compare(QLatin1String("Active"), Qt::CaseInsensitive) != 0)
            return DataErrors::fail(err, QStringLiteral("Selected recipe is not active."));
    }
    // The expiry must be later than the production day: goods made on 2030-05-01 may expire on
    // 2030-05-02 but not on the same day. When the production day itself cannot be read, the
    // expiry just has to be a valid day.
    if (!run->expiryDate.trimmed().isEmpty()) {
        const QDate expiry = QDate::fromString(run->expiryDate.trimmed(), QLatin1String(kMfgRunDay));
        const QDate made = QDate::fromString(run->date, QLatin1String(kMfgRunDay));
        if (!expiry.isValid() || (made.isValid() && expiry <= made))
            return DataErrors::fail(err, QStringLiteral("Expiry date must be after the production date."));
    }
    for (const MaterialLine& m : std::as_const(run->materials)) {
        // Written as "not above 0" because a NaN fails every comparison and would slip through a
        // test for 0 or less. An infinite quantity is caught by the last part.
        if (m.code.trimmed().isEmpty() || !(m.quantity > 0.0) || !std::isfinite(m.quantity))
            return DataErrors::fail(
                err, QStringLiteral("Each raw material needs a valid item and quantity greater than zero."));
        if (m.unitCost < 0.0 || !std::isfinite(m.unitCost))
            return DataErrors::fail(err, QStringLiteral("A unit cost cannot be below 0."));
    }
    if (run->materials.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Add at least one raw material to consume."));

    // A run without a recipe shares its cost by output quantity.
    if (!hasRecipe)
        run->method = QStringLiteral("weight");
    // Without a recipe the values given are replaced by the quantities. With one, a weight left at
    // 0 is filled the same way and a positive weight is kept. This must come before the tests
    // below, which judge the filled values.
    for (OutputLine& o : run->outputs) {
        if (!hasRecipe || (run->method == QLatin1String("weight") && !(o.allocationValue > 0.0)))
            o.allocationValue = o.quantity;
    }
    for (const OutputLine& o : std::as_const(run->outputs)) {
        if (o.productId < 1 || !(o.quantity > 0.0) || !std::isfinite(o.quantity))
            return DataErrors::fail(
                err, QStringLiteral("Each finished product needs a valid item and quantity greater than zero."));
        if (o.allocationValue < 0.0 || !std::isfinite(o.allocationValue))
            return DataErrors::fail(err, QStringLiteral("Cost allocation values cannot be negative."));
        if (run->method == QLatin1String("weight") && !(o.allocationValue > 0.0))
            return DataErrors::fail(err,
                                    QStringLiteral("Enter a positive equivalent weight for every finished product."));
    }
    // The first output stands for the run in its header and divides the cost into a unit cost, so
    // it has to be clearly present: 0.00005 passes the loop above but is refused here.
    if (run->outputs.isEmpty() || run->outputs.first().quantity <= kMfgRunPresent)
        return DataErrors::fail(err, QStringLiteral("Add at least one finished product."));
    // Rejects are counted just for runs of a recipe; otherwise a quantity given is ignored rather
    // than refused.
    const double rejected = hasRecipe ? run->rejectedQty : 0.0;
    if (rejected < 0.0 || !std::isfinite(rejected))
        return DataErrors::fail(err, QStringLiteral("Rejected quantity cannot be below 0."));
    if (run->labourCost < 0.0 || run->otherCost < 0.0 || !std::isfinite(run->labourCost)
        || !std::isfinite(run->otherCost))
        return DataErrors::fail(err, QStringLiteral("Costs cannot be below 0."));
    // The account is required for a draft as well, not just at finalization. An others cost of
    // 0.0001 or less counts as none.
    if (run->otherCost > kMfgRunPresent && run->otherCostAccountId < 1)
        return DataErrors::fail(
            err, QStringLiteral("Select the Payment Method and the Account from which the Others Cost is paid."));

    // Materials of 10 at 5 and 2 at 25 cost 100; with labour of 30 and others of 20 the total is
    // 150.
    Figures f;
    for (const MaterialLine& m : std::as_const(run->materials))
        f.materialCost += m.quantity * m.unitCost;
    f.totalCost = run->otherCost + (run->labourCost + f.materialCost);
    QList<double> values;
    double sum = 0.0;
    for (const OutputLine& o : std::as_const(run->outputs)) {
        values.append(o.allocationValue);
        sum += o.allocationValue;
    }
    const QString& method = run->method;
    const bool manual = method == QLatin1String("manual");
    // What the values must add up to depends on the method. Percentages must reach 100, so 60 and
    // 39.9 are refused; manual amounts must reach the total cost, so 149.9 against 150 is refused.
    // Other methods just need a sum above 0, since it is what the cost is shared by. A manual sum
    // of 0 passes when the run costs nothing.
    if ((!manual && !(sum > 0.0)) || (method == QLatin1String("percentage") && std::fabs(sum - 100.0) > kMfgRunSumSlack)
        || (manual && std::fabs(sum - f.totalCost) > kMfgRunSumSlack)) {
        if (method == QLatin1String("percentage"))
            return DataErrors::fail(err, QStringLiteral("Cost shares must add up to 100%."));
        if (manual)
            return DataErrors::fail(err, QStringLiteral("Manual allocations must add up to the full production cost."));
        return DataErrors::fail(err, QStringLiteral("Enter a positive equivalent weight for the finished products."));
    }
    f.shares = mfgAllocateCosts(f.totalCost, method, values);
    f.acceptedQty = run->outputs.first().quantity;
    f.rejectedQty = rejected;
    // The header's unit cost is that of the first output alone: a share of 90 over 60 accepted
    // units gives 1.5. Shares of other outputs stay out of it.
    f.unitCost = !f.shares.isEmpty() && f.acceptedQty > 0.0 ? f.shares.first() / f.acceptedQty : 0.0;
    if (figures)
        *figures = f;
    return true;
}

// Writes a new run or changes a draft, and finalizes it on request. The order matters: materials
// are priced first, then the run is checked and costed, and the transaction opens last, so a run
// that fails its check writes nothing of its own.
bool save(const Save& request, int* idOut, QString* numberOut, QString* err)
{
    const bool isNew = request.id < 1;
    // The branch comes from the scope and not from the request, and every header read or write
    // below is bound to it. A result of 0 or less stops the save, with the reason left in err.
    const int branchId = MfgScope::writeBranch(isNew ? QStringLiteral("create") : QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    // A working copy, since pricing and checking change the run while the request stays as the
    // caller gave it.
    Run run = request.run;
    // The rate a finalized run stores is the rate its issue takes out of the raw stock: the
    // branch's moving average, whatever the line was priced at, so the materials leave the
    // stock at the value they hold there and the goods carry exactly that.
    if (request.finalize) {
        const QSqlDatabase held = DatabaseManager::instance().database();
        for (MaterialLine& m : run.materials) {
            // A material without a positive average keeps the price of its line. For 5 units
            // priced at 12 with an average of 10, the run carries 50 and not 60. Because this
            // precedes the check, manual amounts are compared with the total at these rates, not
            // at those typed.
            if (const double average = MfgStock::movingAverageCost(held, m.code, branchId); average > 0.0)
                m.unitCost = average;
        }
    }
    Figures f;
    if (!check(&run, request.finalize, &f, err))
        return false;
    // A production day that cannot be read is replaced by today's, so the header gets a valid day
    // either way.
    const QDate date = QDate::fromString(run.date, QLatin1String(kMfgRunDay));
    const QString dateText = (date.isValid() ? date : QDate::currentDate()).toString(QLatin1String(kMfgRunDay));
    const QString expiry = run.expiryDate.trimmed();
    // Decides whether the payment method and account are stored. Without an others cost they are
    // written as NULL and 0, whatever the request holds.
    const bool paysOthers = run.otherCost > kMfgRunPresent;

    const QSqlDatabase db = DatabaseManager::instance().database();
    // Finalization writes item batches, so their schema is seen to before the transaction opens;
    // finalize does it at the same point.
    if (request.finalize)
        DatabaseManager::instance().ensureItemBatchSchema();
    TransactionGuard tx(db, QStringLiteral("mfg_production_save"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    QSqlQuery q(db);
    QString number = run.number.trimmed();
    int id = request.id;
    if (isNew) {
        // The number the dialog showed, unless another run took it meanwhile.
        if (number.isEmpty() || mfgRunNumberTaken(db, number, branchId))
            number = MfgNumbers::next(db, MfgNumbers::Series::Production);
        if (number.isEmpty())
            return DataErrors::fail(err, QStringLiteral("No production number could be drawn."));
        // The insert and the update take the same eighteen values, from the production day to the
        // payment account, bound once below for both. They differ in the number bound before these
        // and the ids bound after them. A column added to one statement needs the same place in
        // the other.
        q.prepare(QStringLiteral(
            "INSERT INTO mfg_productions(production_no,production_date,recipe_code,finished_product_id,"
            "finished_product_name,planned_qty,actual_qty,accepted_qty,rejected_qty,material_cost,labour_cost,"
            "other_cost,total_cost,unit_cost,notes,status,allocation_method,expiry_date,other_cost_method,"
            "other_cost_account_id,branch_id) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,'Draft',?,?,?,?,?)"));
        q.addBindValue(number);
    } else {
        q.prepare(QStringLiteral("SELECT COALESCE(status,''), COALESCE(production_no,'') FROM mfg_productions "
                                 "WHERE id=? AND branch_id=?"));
        q.addBindValue(id);
        q.addBindValue(branchId);
        if (!q.exec() || !q.next())
            return DataErrors::fail(err, QStringLiteral("Production not found."));
        if (mfgRunIsCompleted(q.value(0).toString()))
            return DataErrors::fail(err, QStringLiteral("A Completed production cannot be changed. Reverse it first."));
        // The stored number wins over the one in the request, since an edit must not cut the run
        // off from what is filed under its number.
        number = q.value(1).toString();
        q.finish();
        q.prepare(QStringLiteral(
            "UPDATE mfg_productions SET production_date=?,recipe_code=?,finished_product_id=?,"
            "finished_product_name=?,planned_qty=?,actual_qty=?,accepted_qty=?,rejected_qty=?,material_cost=?,"
            "labour_cost=?,other_cost=?,total_cost=?,unit_cost=?,notes=?,allocation_method=?,expiry_date=?,"
            "other_cost_method=?,other_cost_account_id=? WHERE id=? AND branch_id=?"));
    }
    // The first output fills the product columns of the header; the full list goes to the outputs
    // table. Taking the first is sound because check refuses a run without outputs.
    const OutputLine& primary = run.outputs.first();
    // Accepted and rejected together: 95 and 5 give 100, stored as both the planned and the actual
    // quantity.
    const double planned = f.acceptedQty + f.rejectedQty;
    q.addBindValue(dateText);
    q.addBindValue(run.recipeCode.trimmed());
    q.addBindValue(primary.productId);
    q.addBindValue(primary.name);
    q.addBindValue(planned);
    q.addBindValue(planned);
    q.addBindValue(f.acceptedQty);
    q.addBindValue(f.rejectedQty);
    q.addBindValue(f.materialCost);
    q.addBindValue(run.labourCost);
    q.addBindValue(run.otherCost);
    q.addBindValue(f.totalCost);
    q.addBindValue(f.unitCost);
    q.addBindValue(run.notes.trimmed());
    q.addBindValue(run.method);
    q.addBindValue(mfgRunTextOrNull(expiry));
    q.addBindValue(paysOthers ? mfgRunTextOrNull(run.otherCostMethod) : QVariant(QMetaType(QMetaType::QString)));
    q.addBindValue(paysOthers ? run.otherCostAccountId : 0);
    if (isNew) {
        q.addBindValue(branchId);
    } else {
        q.addBindValue(id);
        q.addBindValue(branchId);
    }
    if (!mfgRunExec(q, err))
        return false;
    // Read before the query object is prepared for anything else, as the new id belongs to its
    // last insert.
    if (isNew)
        id = q.lastInsertId().toInt();
    if (id <= 0)
        return DataErrors::fail(err, QStringLiteral("Could not identify the saved production record."));

    // The lines are replaced as a whole, so an edit need not match old lines to new ones. For a
    // new run there is nothing to delete.
    for (const char* sql : {"DELETE FROM mfg_production_materials WHERE production_id=?",
                            "DELETE FROM mfg_production_outputs WHERE production_id=?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(id);
        if (!mfgRunExec(q, err))
            return false;
    }
    q.prepare(QStringLiteral("INSERT INTO mfg_production_materials(production_id,material_code,required_qty,"
                             "consumed_qty,unit_cost,line_cost) VALUES(?,?,?,?,?,?)"));
    // The quantity is written as both required and consumed. Finalization reads the consumed
    // quantity and the unit cost back from these rows.
    for (const MaterialLine& m : std::as_const(run.materials)) {
        q.addBindValue(id);
        q.addBindValue(m.code);
        q.addBindValue(m.quantity);
        q.addBindValue(m.quantity);
        q.addBindValue(m.unitCost);
        q.addBindValue(m.quantity * m.unitCost);
        if (!mfgRunExec(q, err))
            return false;
    }
    q.prepare(QStringLiteral("INSERT INTO mfg_production_outputs(production_id,product_id,product_name,output_qty,"
                             "unit,unit_cost,line_cost,allocation_value) VALUES(?,?,?,?,?,?,?,?)"));
    const bool manual = run.method == QLatin1String("manual");
    // Inserting in list order lets a read by id return the same order, with the header's product
    // first.
    for (qsizetype i = 0; i < run.outputs.size(); ++i) {
        const OutputLine& o = run.outputs.at(i);
        const double share = i < f.shares.size() ? f.shares.at(i) : 0.0;
        q.addBindValue(id);
        q.addBindValue(o.productId);
        q.addBindValue(o.name);
        q.addBindValue(o.quantity);
        q.addBindValue(o.unit);
        // The rate at which finalization receives the goods: a share of 60 over 40 units is stored
        // as 1.5 each.
        q.addBindValue(o.quantity > 0.0 ? share / o.quantity : 0.0);
        q.addBindValue(share);
        // A manual run keeps the amounts it gave, the last output's remainder among them.
        q.addBindValue(manual ? share : o.allocationValue);
        if (!mfgRunExec(q, err))
            return false;
    }
    // Finalization sees the rows just written because it runs in the same transaction. If it
    // fails, the save fails with it and no commit is made, so a run asked to be finalized is not
    // left behind as a new draft.
    if (request.finalize && !mfgFinalizeIn(db, id, branchId, err))
        return false;
    if (!tx.commit())
        return DataErrors::fail(err, tx.error());
    // The id and the number are handed out after the commit, so a caller does not receive those of
    // a run that was not stored.
    if (idOut)
        *idOut = id;
    if (numberOut)
        *numberOut = number;
    return true;
}

// Takes a stored draft through the same steps as a save that finalizes, within a transaction of
// its own. The run is identified by id and branch alone.
bool finalize(int id, QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    DatabaseManager::instance().ensureItemBatchSchema();
    TransactionGuard tx(db, QStringLiteral("mfg_production_finalize"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    if (!mfgFinalizeIn(db, id, branchId, err))
        return false;
    return tx.commit() || DataErrors::fail(err, tx.error());
}

// Undoes a finalization in two halves. The first just reads: whether the goods are still there and
// what they cost before the run. These answers must be taken before the second half changes stock
// and movements, as they would come out differently afterwards.
bool reverse(int id, QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase db = dm.database();
    MfgRunHeader run;
    if (!mfgReadRun(db, id, branchId, &run))
        return DataErrors::fail(err, QStringLiteral("Production not found."));
    if (!mfgRunIsCompleted(run.status))
        return DataErrors::fail(err, QStringLiteral("Only Completed can be reversed."));
    const QString& number = run.number;
    QList<MfgRunOutput> outputs;
    if (!mfgRunOutputs(db, id, run.legacyProduct, run.accepted, run.unitCost, &outputs, err))
        return false;
    // Lines of one product are added up, since they draw on one stock: lines of 3 and 4 need 7
    // present.
    std::map<int, double> totals;
    for (const MfgRunOutput& out : std::as_const(outputs)) {
        if (out.productId < 1 || !(out.quantity > 0.0))
            return DataErrors::fail(err, QStringLiteral("Cannot reverse production: invalid finished product output."));
        totals[out.productId] += out.quantity;
    }

    // With warehouses on, the goods are looked for in the main one and taken out of it; 0 stands
    // for the branch's own stock.
    const int warehouse = dm.isWarehouseEnabled() ? dm.getMainWarehouseId() : 0;
    // What was sold or used of the goods is gone: less of a product in the branch than the
    // run made, or a sale drawn on the run's batch.
    QSqlQuery drawn(db);
    drawn.prepare(QStringLiteral("SELECT COALESCE(SUM(qty_in-qty_remaining),0) FROM item_batches "
                                 "WHERE source_type='production' AND source_ref=? AND branch_id=? AND item_id=?"));
    // What is left of each product. The loop that takes the goods out lowers it line by line, so
    // two lines of a product do not both count on the same units.
    std::map<int, double> left;
    for (const auto& [productId, total] : totals) {
        const double available =
            warehouse == 0 ? dm.branchStock(productId, branchId) : dm.getWarehouseStock(productId, warehouse);
        left[productId] = available;
        drawn.addBindValue(number);
        drawn.addBindValue(branchId);
        drawn.addBindValue(productId);
        const double used = drawn.exec() && drawn.next() ? drawn.value(0).toDouble() : 0.0;
        drawn.finish();
        // Both tests are needed. If the run made 10, 4 were sold from its batch and 20 came from
        // elsewhere, the stock of 26 covers the 10, yet the batch shows that some of these goods
        // are gone.
        if (available + kMfgRunPresent < total || used > kMfgRunPresent)
            return DataErrors::fail(
                err,
                QStringLiteral("Cannot reverse production: finished stock for product %1 has already "
                               "been used.")
                    .arg(productId));
    }

    // A product the run brought into an empty stock goes back to the cost it had before the
    // run: the run's own cost is not what the shop paid for anything it holds.
    std::map<int, double> costBeforeRun;
    for (const auto& [productId, total] : totals) {
        // With 15 in the branch and 10 made by the run, 5 remain and the recalculated average
        // applies to them. With 10 and 10 nothing remains, so the earlier cost is looked up.
        if (dm.branchStock(productId, branchId) - total > kMfgRunPresent)
            continue;
        QSqlQuery receipt(db);
        // A run finalized more than once has receipts of every round under the same note. The
        // lowest id is the first of them, so the cost found is the one from before the run touched
        // the product at all.
        receipt.prepare(QStringLiteral("SELECT MIN(id) FROM stock_movements WHERE item_id=? AND branch_id=? AND note=? "
                                       "AND qty>0"));
        receipt.addBindValue(productId);
        receipt.addBindValue(branchId);
        receipt.addBindValue(mfgRunMovementNote(number));
        if (!receipt.exec() || !receipt.next() || receipt.value(0).isNull())
            continue;
        double before = ReceiptReversal::costBefore(db, productId, receipt.value(0).toLongLong());
        // Never costed by a movement before: the catalogue's own purchase price.
        if (!(before > 0)) {
            receipt.finish();
            receipt.prepare(QStringLiteral("SELECT COALESCE(purchase_price,0) FROM items WHERE id=?"));
            receipt.addBindValue(productId);
            before = receipt.exec() && receipt.next() ? receipt.value(0).toDouble() : 0.0;
        }
        // A negative catalogue price is raised to 0 before it can be set as the cost.
        costBeforeRun[productId] = std::max(0.0, before);
    }

    TransactionGuard tx(db, QStringLiteral("mfg_production_reverse"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    // The materials' issue goes from the run's day: the goods and the others cost go back on
    // it too, and the day reads as if the run had never been finalized.
    const DocumentDay::Scope runDay(run.date);
    QSqlQuery q(db);
    // The materials come back by removing their issue rows; no opposite entry is written. Number,
    // type and branch together keep other ledger rows out of the deletion.
    q.prepare(
        QStringLiteral("DELETE FROM mfg_stock_ledger WHERE reference_no=? AND transaction_type='Production Issue' "
                       "AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!mfgRunExec(q, err))
        return false;

    // Each receipt goes out again at the cost it came in at, as a movement of its own that
    // travels to the other devices like the receipt did. Its identity comes of the receipt's,
    // every device alike: the run reversed on two devices before either heard of the other's
    // is one reversal, whichever reaches the server first.
    const QString note = ReceiptReversal::noteOf(mfgRunMovementNote(number));
    QSqlQuery movement(db);
    if (!movement.prepare(
            QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                           "movement, note, movement_date, firestore_id) VALUES (?,?,?,?,?,'OUT',?,?,?)")))
        return DataErrors::fail(err, movement.lastError().text());
    // Searched by the receipts' own note with quantities above 0, so the outgoing movements of
    // earlier reversals are not mistaken for receipts.
    QSqlQuery receipts(db);
    if (!receipts.prepare(QStringLiteral("SELECT COALESCE(firestore_id,'') FROM stock_movements WHERE item_id=? AND "
                                         "branch_id=? AND note=? AND qty>0 ORDER BY id DESC")))
        return DataErrors::fail(err, receipts.lastError().text());
    std::map<int, QStringList> receiptIds;
    // The identities are collected once per product and before the first outgoing movement is
    // written; the lines then pick theirs from the list.
    for (const auto& [productId, total] : totals) {
        Q_UNUSED(total);
        receipts.addBindValue(productId);
        receipts.addBindValue(branchId);
        receipts.addBindValue(mfgRunMovementNote(number));
        if (!mfgRunExec(receipts, err))
            return false;
        while (receipts.next())
            receiptIds[productId].append(receipts.value(0).toString());
        receipts.finish();
    }
    std::map<int, int> reversedOf;
    QList<int> movementIds;
    for (const MfgRunOutput& out : std::as_const(outputs)) {
        // The run's receipts of the product, newest first: this cycle's are the newest.
        const int nth = reversedOf[out.productId]++;
        const int outputsOfProduct = int(std::count_if(outputs.cbegin(), outputs.cend(), [&out](const MfgRunOutput& o) {
            return o.productId == out.productId;
        }));
        // Pairs the first line of a product with the older receipt of this round. For two lines
        // after two rounds the list is R4, R3, R2, R1: the first line takes index 1, R3, and the
        // second index 0, R4. An index past the end gives an empty text, and the movement then
        // gets a new identity.
        const QString receipt = receiptIds[out.productId].value(outputsOfProduct - 1 - nth);
        const QString identity = receipt.isEmpty() ? DatabaseManager::newStockMovementSyncId()
                                                   : ReceiptReversal::identityOf(receipt);
        // A shortfall the check lets pass (float noise) empties the stock, no more.
        double& stock = left[out.productId];
        // Lines of 5 and 5 against a stock of 9.99995 take 5 and then 4.99995. The lower bound
        // keeps a stock below 0 from turning the removal into a receipt.
        const double taken = std::max(0.0, std::min(out.quantity, stock));
        stock -= taken;
        // The stock and the movement must change by the same amount in the same warehouse, so both
        // use the amount taken rather than the line's quantity.
        if (!dm.adjustBranchStock(out.productId, branchId, -taken, warehouse, err))
            return false;
        movement.addBindValue(out.productId);
        movement.addBindValue(branchId);
        movement.addBindValue(warehouse);
        movement.addBindValue(-taken);
        movement.addBindValue(out.unitCost);
        movement.addBindValue(note);
        movement.addBindValue(DocumentDay::movementDate());
        movement.addBindValue(identity);
        if (!mfgRunExec(movement, err))
            return false;
        movementIds.append(movement.lastInsertId().toInt());
    }
    // Averages are worked out once every outgoing movement is in. The cost from before the run is
    // set after that, so it has the last word for a product whose stock the run alone had filled.
    for (const auto& [productId, total] : totals) {
        Q_UNUSED(total);
        QString costError;
        if (!dm.recalculateItemWeightedAverageCost(productId, &costError))
            return DataErrors::fail(err, costError);
        const auto before = costBeforeRun.find(productId);
        if (before != costBeforeRun.end() && !dm.setBranchPurchasePrice(productId, before->second))
            return DataErrors::fail(err, QStringLiteral("Could not update the purchase price."));
    }
    dm.removeItemBatchesByRef(QStringLiteral("production"), number, branchId);
    // Back to a draft that can be edited, deleted or finalized again. The stored reference is
    // cleared so the next round draws its own; the return below still has the old one, read into
    // the header at the start.
    q.prepare(
        QStringLiteral("UPDATE mfg_productions SET status='Draft', other_cost_ref='' WHERE id=? AND branch_id=?"));
    q.addBindValue(id);
    q.addBindValue(branchId);
    if (!mfgRunExec(q, err))
        return false;
    // The money comes back with the rest or not at all: a reversal that could not return it
    // would leave the payment without a way to retry its return.
    if (!run.reference.isEmpty() && run.otherAccount > 0 && run.otherCost > kMfgRunPresent) {
        QString postError;
        // One return of the payment wherever the run is reversed, as with its goods.
        const PostingIdentity::Scope returned(
            PostingIdentity::derived(QStringLiteral("production-others-returned:%1:%2").arg(number, run.reference)));
        // Posted while the identity above is in force, with true for money coming in. The "-REV"
        // ending is what nextOtherCostRef looks for when it decides whether a reference has been
        // used.
        if (!dm.linkPaymentToAccount(
                run.otherAccount, run.otherCost, true, QStringLiteral("Manufacturing Other Cost Reversal"),
                QStringLiteral("Production %1 reversed \u2014 Others Cost returned").arg(number), run.otherMethod,
                run.reference + QStringLiteral("-REV"), number, &postError, QString()))
            return DataErrors::fail(err, QStringLiteral("Others Cost return failed: %1").arg(postError));
    }
    // Queuing a movement queues its product after it, with the stock and cost it has now.
    for (int movementId : std::as_const(movementIds))
        dm.queueStockMovementSyncRecord(movementId);
    return tx.commit() || DataErrors::fail(err, tx.error());
}

// Tries the plain reference and then numbered ones: for "P7" these are MFGOC-P7, MFGOC-P7-2 and so
// on up to -999. A run finalized again after a reversal thus moves on to the next. The result is
// empty when a lookup fails or none is free, and finalization refuses to pay without a reference.
QString nextOtherCostRef(const QString& number)
{
    const QString base = QStringLiteral("MFGOC-") + number;
    QSqlQuery taken(DatabaseManager::instance().database());
    taken.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM payment_links WHERE pay_ref IN (?,?)) "
                                 "OR EXISTS(SELECT 1 FROM account_transactions WHERE reference IN (?,?))"));
    for (int n = 1; n < 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QString returned = candidate + QStringLiteral("-REV");
        // Four values for four marks: each of the two tables is asked for the reference and for
        // its return, so a reference counts as used if either one exists.
        for (const QString& v : {candidate, returned, candidate, returned})
            taken.addBindValue(v);
        if (!taken.exec() || !taken.next())
            return QString();
        const bool used = taken.value(0).toBool();
        taken.finish();
        if (!used)
            return candidate;
    }
    return QString();
}

// Deletes a run that is not Completed. A Completed one is refused because its stock, ledger rows
// and payment would stay behind without the run they belong to.
bool remove(int id, QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("delete"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(status,''), COALESCE(production_no,'') FROM mfg_productions "
                             "WHERE id=? AND branch_id=?"));
    q.addBindValue(id);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return DataErrors::fail(err, QStringLiteral("Production not found."));
    if (mfgRunIsCompleted(q.value(0).toString()))
        return DataErrors::fail(err, QStringLiteral("Completed production cannot be deleted. Reverse first."));
    const QString number = q.value(1).toString();
    // Ends the read before the transaction starts and before the same query object is prepared for
    // the deletions.
    q.finish();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    // The lines have no branch of their own: they go with a header of this branch only.
    for (const char* sql : {"DELETE FROM mfg_production_materials WHERE production_id=?",
                            "DELETE FROM mfg_production_outputs WHERE production_id=?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(id);
        if (!q.exec())
            return DataErrors::fail(err, q.lastError().text());
    }
    q.prepare(QStringLiteral("DELETE FROM mfg_productions WHERE id=? AND branch_id=?"));
    q.addBindValue(id);
    q.addBindValue(branchId);
    if (!q.exec())
        return DataErrors::fail(err, q.lastError().text());
    // Retired in the same transaction as the deletion, so the run does not go without its number
    // being set aside. A run without a number has nothing to retire.
    if (!number.isEmpty() && !RecordNumbers::retire(db, number))
        return DataErrors::fail(err, QStringLiteral("The deleted number could not be kept from being drawn again."));
    return tx.commit() || DataErrors::fail(err, tx.error());
}

// True when at least one of the products has a batch with an expiry date or is listed among the
// medicines, where a row is enough whatever it holds. An empty list, or one without a valid id,
// gives false without a query.
bool tracksExpiry(const QList<int>& productIds)
{
    QList<int> ids;
    // Ids below 1 and repeats are dropped: 5, 0, 5, 8 leaves 5 and 8.
    for (int id : productIds) {
        if (id > 0 && !ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty())
        return false;
    QSqlDatabase db = DatabaseManager::instance().database();
    // One mark per id, so the ids are bound as values and just the marks become part of the
    // statement.
    QStringList marks;
    for (qsizetype i = 0; i < ids.size(); ++i)
        marks << QStringLiteral("?");
    const QString in = marks.join(QLatin1Char(','));
    QSqlQuery q(db);
    // The medicines' table belongs to the pharmacy module and is there only where it ran.
    const bool medicines = q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND "
                                                 "name='medicine_details'"))
                           && q.next();
    QString sql = QStringLiteral("SELECT 1 FROM item_batches WHERE item_id IN (%1) AND COALESCE(expiry_date,'')<>''")
                      .arg(in);
    if (medicines)
        sql += QStringLiteral(" UNION ALL SELECT 1 FROM medicine_details WHERE item_id IN (%1)").arg(in);
    // The limit covers both halves of the union, since one row from either answers the question.
    q.prepare(sql + QStringLiteral(" LIMIT 1"));
    // The id list appears once in each half, so with the medicines' table the ids are bound twice:
    // 5, 8, 5, 8 for two products.
    for (int pass = 0; pass < (medicines ? 2 : 1); ++pass) {
        for (int id : std::as_const(ids))
            q.addBindValue(id);
    }
    return q.exec() && q.next();
}

} // namespace MfgProductions
