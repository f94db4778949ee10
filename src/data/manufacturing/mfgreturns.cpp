/*
 * Writes, undoes and reads the returns of purchased materials. One return touches its header and
 * lines, the stock ledger, the purchase's net, paid and due figures and, when money comes back, an
 * account posting and a negative payment, so these are written or undone together in one
 * transaction. save and saveSupplierWise open that transaction and hand the work to saveCore; an
 * edit there first takes the old return back through mfgReverseIn and then writes it anew under
 * the same number. reverse and remove use the same undo, so whatever saveCore comes to write,
 * mfgReverseIn must be able to take back.
 */
#include "data/manufacturing/mfgreturns.h"
#include "data/money/ledgerreach.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/documents/documentday.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgscope.h"
#include "data/manufacturing/mfgstock.h"
#include "data/money/accountpostings.h"
#include "data/parties/mfgpurchasedue.h"
#include "data/parties/recordnumbers.h"
#include "data/settings/permissioncheck.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Money tolerance: a refund up to this counts as no refund, and limits on money may be passed by
// this much, so rounding does not refuse a valid return.
constexpr double kMfgReturnCent = 0.009;
// The same kind of slack for quantities: 10.0003 against 10 purchased still passes, 10.001 does
// not.
constexpr double kMfgReturnQty = 0.0005;
// A return must be worth more than this in total; lines that are all priced 0 are refused on it.
constexpr double kMfgReturnNoAmount = 0.0001;

bool mfgReturnRun(QSqlQuery& q, QString* err)
{
    if (q.exec())
        return true;
    return DataErrors::fail(err, q.lastError().text());
}

QString mfgReturnMoneyText(double value)
{
    return QString::number(value, 'f', 2);
}

// A null list means the caller does not want the codes. Each code goes in once, however many lines
// carry it.
void mfgAddCode(QStringList* codes, const QString& code)
{
    if (codes && !codes->contains(code))
        codes->append(code);
}

// Reads one number from the first row and column. No row, a NULL and a query that does not run all
// come out as 0. Values in binds must follow the order of the question marks in sql.
double mfgScalar(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

// What the material cost on the purchase it is returned against: what its receipts there
// came in at; the stock's moving average when the purchase took none of it in here.
double mfgReturnedCost(const QSqlDatabase& db, const QString& purchaseNo, const QString& code, int branchId)
{
    QSqlQuery q(db);
    // Receipts are weighted by quantity: 10 at 5 and 30 at 7 give 260 / 40 = 6.5. TOTAL yields 0.0
    // instead of NULL when nothing matches, so the check below sees 0 and the moving average is
    // used. Rows written by returns have another transaction_type and do not shift this cost.
    q.prepare(QStringLiteral("SELECT TOTAL(qty_in * COALESCE(unit_cost,0)), TOTAL(qty_in) FROM mfg_stock_ledger "
                             "WHERE material_code=? AND branch_id=? AND reference_no=? AND transaction_type='Purchase' "
                             "AND qty_in > 0"));
    q.addBindValue(code);
    q.addBindValue(branchId);
    q.addBindValue(purchaseNo);
    if (q.exec() && q.next() && q.value(1).toDouble() > kMfgReturnQty)
        return q.value(0).toDouble() / q.value(1).toDouble();
    return MfgStock::movingAverageCost(db, code, branchId);
}

// Takes a stored return back: checks the account can give up the refund, notes the materials,
// restores the purchase's figures, then deletes the rows and the posting. It opens no transaction
// itself; a failure halfway leaves earlier statements carried out, so every caller must hold one
// and not commit on false. newInflow and newAccount describe the refund that an edit is about to
// write in its place.
bool mfgReverseIn(const QSqlDatabase& db, int branchId, const QString& returnNo, QStringList* codes, double newInflow,
                  int newAccount, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT purchase_no,total_amount,COALESCE(refund_amount,0),COALESCE(account_id,0),"
                             "COALESCE(adjusted,0),net_reduction FROM mfg_purchase_returns "
                             "WHERE return_no=? AND branch_id=?"));
    q.addBindValue(returnNo);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return DataErrors::fail(err, QStringLiteral("Return not found."));
    const QString purchaseNo = q.value(0).toString();
    const double total = q.value(1).toDouble();
    const double refund = q.value(2).toDouble();
    const int account = q.value(3).toInt();
    const bool adjusted = q.value(4).toInt() == 1;
    // A return stored before the reduction was kept took its whole amount off the net.
    const double reduction = q.value(5).isNull() ? total : q.value(5).toDouble();
    q.finish();

    DatabaseManager& dm = DatabaseManager::instance();
    // Held to what the account holds as far as this device knows, named only where the user
    // may see it (see hasSufficientBalance).
    if (refund > kMfgReturnCent && account > 0) {
        const double balance = dm.knownAccountBalance(account);
        // An edit that refunds into the same account again counts the new money. With a balance of
        // 300, an old refund of 500 and a new one of 400, that is 300 - 500 + 400 = 200 and
        // passes; into another account it would be -200 and is refused.
        const double after = balance - refund + (newAccount == account ? newInflow : 0.0);
        if (after < -kMfgReturnCent)
            return DataErrors::fail(err, LedgerReach::readsEveryPosting()
                                             ? QStringLiteral("The refund of %1 was deposited in an account that no longer "
                                                              "holds enough balance to take it back (balance %2).")
                                                   .arg(mfgReturnMoneyText(refund), mfgReturnMoneyText(balance))
                                             : QStringLiteral("The refund of %1 was deposited in an account that no longer "
                                                              "holds enough balance to take it back.")
                                                   .arg(mfgReturnMoneyText(refund)));
    }
    // Must run before the deletes below, which remove the lines these codes are read from.
    if (codes) {
        q.prepare(QStringLiteral("SELECT DISTINCT material_code FROM mfg_purchase_return_items WHERE return_no=?"));
        q.addBindValue(returnNo);
        if (!mfgReturnRun(q, err))
            return false;
        while (q.next())
            mfgAddCode(codes, q.value(0).toString());
        q.finish();
    }
    // saveCore stores adjusted as 1, meaning the return lowered the purchase's net and paid
    // amounts; those are put back here. For other rows only the returned and due amounts are
    // changed.
    if (adjusted) {
        // SQL evaluates the right-hand sides on the row's old values, so the due repeats the
        // additions made to net and paid. Net 600 and paid 600 with a reduction of 400 and a
        // refund of 100 go back to net 1000, paid 700 and due 300. The values are bound in the
        // order of the question marks, hence reduction and refund twice.
        q.prepare(QStringLiteral("UPDATE mfg_purchases SET net_total=net_total+?, "
                                 "returned_amount=MAX(0,COALESCE(returned_amount,0)-?), paid_amount=paid_amount+?, "
                                 "due_amount=MAX(0,(net_total+?)-(paid_amount+?)) WHERE purchase_no=? AND branch_id=?"));
        q.addBindValue(reduction);
        q.addBindValue(total);
        q.addBindValue(refund);
        q.addBindValue(reduction);
        q.addBindValue(refund);
    } else {
        // The net was left alone for such a return, so the due gets the total back, but never
        // beyond what is unpaid. Net 1000, paid 800, due 0 and a total of 300: MIN(200, 300) makes
        // the due 200, not 300.
        q.prepare(QStringLiteral("UPDATE mfg_purchases SET returned_amount=MAX(0,COALESCE(returned_amount,0)-?), "
                                 "due_amount=MAX(0,MIN(net_total-paid_amount,due_amount+?)) "
                                 "WHERE purchase_no=? AND branch_id=?"));
        q.addBindValue(total);
        q.addBindValue(total);
    }
    // Both statements end in the same WHERE, so these two values must be bound last in either
    // case.
    q.addBindValue(purchaseNo);
    q.addBindValue(branchId);
    if (!mfgReturnRun(q, err))
        return false;

    // One delete and the values it needs: the return number first, a second time when twice is
    // set, then the branch when withBranch is set. The flags must match the question marks in sql.
    struct MfgReturnDelete
    {
        const char* sql;
        bool withBranch;
        bool twice;
    };
    // The lines go through their header, which carries the branch.
    static const MfgReturnDelete kDeletes[] = {
        {"DELETE FROM mfg_stock_ledger WHERE reference_no=? AND transaction_type='Supplier Return' AND branch_id=?", true,
         false},
        {"DELETE FROM mfg_purchase_payments WHERE pay_ref=? AND branch_id=?", true, false},
        {"DELETE FROM payment_links WHERE pay_ref=?", false, false},
        {"DELETE FROM mfg_purchase_return_items WHERE return_no=? AND EXISTS (SELECT 1 FROM mfg_purchase_returns h "
         "WHERE h.return_no=? AND h.branch_id=?)",
         true, true},
        {"DELETE FROM mfg_purchase_returns WHERE return_no=? AND branch_id=?", true, false},
    };
    // The order of the table matters: the lines are deleted through an EXISTS on their header, so
    // the header has to go last. If it went first, the lines would match nothing and stay behind.
    for (const MfgReturnDelete& d : kDeletes) {
        q.prepare(QLatin1String(d.sql));
        q.addBindValue(returnNo);
        if (d.twice)
            q.addBindValue(returnNo);
        if (d.withBranch)
            q.addBindValue(branchId);
        if (!mfgReturnRun(q, err))
            return false;
    }
    // The refund's posting goes with it, or the return stays: a posting left behind would
    // keep money in the account that the purchase no longer shows as given back.
    QString postingError;
    if (!AccountPostings::deleteByReference(returnNo, branchId, &postingError))
        return DataErrors::fail(err, postingError.isEmpty() ? QStringLiteral("The refund posting could not be removed.")
                                                         : postingError);
    return true;
}

// Quantity of one material summed over a return's lines, for the limit checks in saveCore.
struct MfgReturnSum
{
    QString code;
    double quantity = 0.0;
};

} // namespace

namespace MfgReturns {

// Up to three decimals without trailing zeros: 2.500 becomes 2.5 and 3.000 becomes 3. Zeros are
// cut only while a point is in the text, so 100.000 stops at "100." and keeps its own zeros. A
// tiny negative such as -0.0001 rounds to -0.000 and would end as -0, which is shown as 0.
QString qtyText(double value)
{
    QString text = QString::number(value, 'f', 3);
    while (text.contains(QLatin1Char('.')) && text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Writes one return inside the caller's transaction; an empty editNo makes a new one. Lines are
// code, quantity, unit, price. The input is checked first, then an edited return is reversed, then
// purchase, quantities and stock are checked, and only then are rows written. A refusal after the
// reversal returns false with the old return already gone, so the caller must not commit then.
bool saveCore(const QString& editNo, const QString& purchaseNo, const QDate& date, const QString& reason,
              const QString& notes, const QList<QList<QVariant>>& lines, double refund, const QString& method,
              int accountId, QStringList* codesOut, QString* newNo, QString* err)
{
    const int branchId = MfgScope::writeBranch(editNo.isEmpty() ? QStringLiteral("create") : QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    // Refused rather than run alone: without a surrounding transaction a failure partway would
    // leave, say, a header without its stock rows.
    if (TransactionGuard::depth(db) <= 0)
        return DataErrors::fail(err, QStringLiteral("A return is written inside its save's transaction."));

    // Lines of one material are checked as one quantity.
    QList<MfgReturnSum> sums;
    double total = 0.0;
    for (const QList<QVariant>& line : lines) {
        const QString code = line.value(0).toString().trimmed();
        const double qty = line.value(1).toDouble();
        const double price = line.value(3).toDouble();
        // Written as !(qty > 0.0) so that NaN is refused too, which qty <= 0.0 would let through.
        // A price of 0 is allowed on a single line.
        if (code.isEmpty() || !(qty > 0.0) || price < 0.0)
            return DataErrors::fail(err, QStringLiteral("Invalid return line: material + qty > 0 required."));
        total += qty * price;
        // Two lines of 3 and 4 become one sum of 7. Checked singly against 5 remaining, both would
        // pass and 7 would go back.
        auto it = std::find_if(sums.begin(), sums.end(), [&code](const MfgReturnSum& s) { return s.code == code; });
        if (it == sums.end())
            sums.append({code, qty});
        else
            it->quantity += qty;
    }
    if (!(total > kMfgReturnNoAmount))
        return DataErrors::fail(err, QStringLiteral("Return amount must be greater than zero."));
    // A negative refund is taken as none.
    if (refund < 0.0)
        refund = 0.0;
    if (refund > kMfgReturnCent && accountId <= 0)
        return DataErrors::fail(err, QStringLiteral("Select the account that receives the refund."));
    // The supplier cannot give back more money than the returned goods are worth; the limit by
    // what was paid follows once the purchase is read.
    if (refund > total + kMfgReturnCent)
        return DataErrors::fail(err, QStringLiteral("Refund cannot exceed the return total."));

    // Has to come before the purchase, earlier returns and stock are read, so that the old return
    // no longer counts in them. With 10 bought and 4 on this return, raising it to 7 would
    // otherwise test 7 + 4 against 10 and be refused. The new refund and account go along for the
    // balance check.
    if (!editNo.isEmpty()) {
        QString message;
        if (!mfgReverseIn(db, branchId, editNo, codesOut, refund, accountId, &message))
            return DataErrors::fail(err, message);
    }

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(supplier,''),COALESCE(net_total,0),COALESCE(paid_amount,0),"
                             "COALESCE(status,'') FROM mfg_purchases WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(purchaseNo);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return DataErrors::fail(err, QStringLiteral("Purchase not found."));
    const QString supplier = q.value(0).toString();
    const double net = q.value(1).toDouble();
    const double paid = q.value(2).toDouble();
    const QString status = q.value(3).toString();
    q.finish();
    // Compared without regard to case or surrounding spaces.
    if (status.trimmed().compare(QLatin1String("Posted"), Qt::CaseInsensitive) != 0)
        return DataErrors::fail(err, QStringLiteral("Only a Posted purchase can be returned."));
    // paid is read after the reversal, so on an edit it includes the old refund put back.
    if (refund > paid + kMfgReturnCent)
        return DataErrors::fail(err, QStringLiteral("Refund (%1) is more than the amount paid on this purchase (%2).")
                                      .arg(mfgReturnMoneyText(refund), mfgReturnMoneyText(paid)));

    // Two separate limits per material: what is left of the purchase, and what is in stock now.
    // Goods already used up cannot go back even if the purchase has room for them.
    for (const MfgReturnSum& s : std::as_const(sums)) {
        const double purchased =
            mfgScalar(db,
                      QStringLiteral("SELECT COALESCE(SUM(quantity),0) FROM mfg_purchase_items WHERE purchase_no=? "
                                     "AND branch_id=? AND material_code=?"),
                      {purchaseNo, branchId, s.code});
        // Counts the returns of this purchase that are still stored, whoever wrote them; deleted
        // and just reversed ones are gone from these tables.
        const double already = mfgScalar(
            db,
            QStringLiteral("SELECT COALESCE(SUM(ri.quantity),0) FROM mfg_purchase_returns rh JOIN "
                           "mfg_purchase_return_items ri ON ri.return_no=rh.return_no WHERE rh.purchase_no=? "
                           "AND rh.branch_id=? AND ri.material_code=?"),
            {purchaseNo, branchId, s.code});
        // 10 bought and 6 returned earlier allow 4 more; 5 is refused with a remaining quantity of
        // 4 in the message.
        if (s.quantity + already > purchased + kMfgReturnQty)
            return DataErrors::fail(err, QStringLiteral("Return qty of %1 exceeds the remaining purchased qty (%2).")
                                          .arg(s.code, MfgReturns::qtyText(purchased - already)));
        const double stock = MfgStock::onHand(db, s.code, branchId);
        if (s.quantity > stock + kMfgReturnQty)
            return DataErrors::fail(err, QStringLiteral("Not enough stock of %1 to return (available %2).")
                                          .arg(s.code, MfgReturns::qtyText(stock)));
    }

    // A number is drawn only after all checks have passed, and an edit keeps the one it had, so
    // references to the return stay valid.
    const QString number = editNo.isEmpty() ? MfgNumbers::next(db, MfgNumbers::Series::Return) : editNo;
    if (number.isEmpty())
        return DataErrors::fail(err, QStringLiteral("No return number could be drawn."));
    // An invalid date falls back to today. The same text dates the header, the stock rows, the
    // posting's day and the payment.
    const QString dateText = (date.isValid() ? date : QDate::currentDate()).toString(QStringLiteral("yyyy-MM-dd"));
    // From here on only refunded is used, so an amount within the tolerance is stored as 0 and
    // makes no posting.
    const double refunded = refund > kMfgReturnCent ? refund : 0.0;
    // What the net really loses, since it stops at 0: a net of 250 and a total of 300 give 250, a
    // net of 1000 gives 300. It is stored with the return so that mfgReverseIn adds back just this
    // much; adding 300 to the first purchase would raise its net above 250.
    const double reduction = net - std::max(0.0, net - total);
    // The literal 1 is the adjusted flag that sends a later reversal down the branch restoring net
    // and paid.
    q.prepare(QStringLiteral("INSERT INTO mfg_purchase_returns(return_no,purchase_no,return_date,supplier,total_amount,"
                             "notes,refund_amount,refund_method,account_id,reason,adjusted,branch_id,net_reduction) "
                             "VALUES(?,?,?,?,?,?,?,?,?,?,1,?,?)"));
    q.addBindValue(number);
    q.addBindValue(purchaseNo);
    q.addBindValue(dateText);
    q.addBindValue(supplier);
    q.addBindValue(total);
    q.addBindValue(notes.trimmed());
    q.addBindValue(refunded);
    q.addBindValue(method);
    q.addBindValue(accountId);
    q.addBindValue(reason.trimmed());
    q.addBindValue(branchId);
    q.addBindValue(reduction);
    if (!mfgReturnRun(q, err))
        return false;

    // Both inserts are prepared once and bound anew for each line, so every line must bind all its
    // values in column order.
    QSqlQuery item(db);
    item.prepare(QStringLiteral("INSERT INTO mfg_purchase_return_items(return_no,material_code,quantity,unit,unit_price,"
                                "line_total) VALUES(?,?,?,?,?,?)"));
    QSqlQuery ledger(db);
    // The return number as reference_no together with the type 'Supplier Return' is what
    // mfgReverseIn finds these rows by; changing either here means changing the delete there.
    ledger.prepare(QStringLiteral("INSERT INTO mfg_stock_ledger(transaction_date,material_code,transaction_type,"
                                  "reference_no,qty_in,qty_out,balance_qty,unit_cost,total_value,notes,branch_id) "
                                  "VALUES(?,?,'Supplier Return',?,0,?,?,?,?,?,?)"));
    const QString ledgerNote = QStringLiteral("Purchase Return %1").arg(purchaseNo);
    for (const QList<QVariant>& line : lines) {
        const QString code = line.value(0).toString().trimmed();
        const double qty = line.value(1).toDouble();
        const double price = line.value(3).toDouble();
        item.addBindValue(number);
        item.addBindValue(code);
        item.addBindValue(qty);
        item.addBindValue(line.value(2).toString());
        item.addBindValue(price);
        item.addBindValue(qty * price);
        if (!mfgReturnRun(item, err))
            return false;
        // The goods leave the stock at what they cost on the purchase; what the supplier
        // allows for them beyond (or short of) that is the profit and loss's.
        const double cost = mfgReturnedCost(db, purchaseNo, code, branchId);
        ledger.addBindValue(dateText);
        ledger.addBindValue(code);
        ledger.addBindValue(number);
        ledger.addBindValue(qty);
        // onHand is read before this row is inserted, so the quantity is taken off by hand: 20 on
        // hand and 5 returned store a balance of 15.
        ledger.addBindValue(MfgStock::onHand(db, code, branchId) - qty);
        ledger.addBindValue(cost);
        ledger.addBindValue(qty * cost);
        ledger.addBindValue(ledgerNote);
        ledger.addBindValue(branchId);
        if (!mfgReturnRun(ledger, err))
            return false;
        mfgAddCode(codesOut, code);
    }

    // The right-hand sides see the old values, so the due repeats the new net and paid. Net 1000
    // and paid 700 with a reduction of 400 and a refund of 100 become net 600, paid 600 and due 0.
    // With no refund, paid stays 700 above a net of 600 and the due is held at 0 instead of -100.
    q.prepare(QStringLiteral("UPDATE mfg_purchases SET net_total=MAX(0,net_total-?), "
                             "returned_amount=COALESCE(returned_amount,0)+?, paid_amount=MAX(0,paid_amount-?), "
                             "due_amount=MAX(0,MAX(0,net_total-?)-MAX(0,paid_amount-?)) "
                             "WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(reduction);
    q.addBindValue(total);
    q.addBindValue(refunded);
    q.addBindValue(reduction);
    q.addBindValue(refunded);
    q.addBindValue(purchaseNo);
    q.addBindValue(branchId);
    if (!mfgReturnRun(q, err))
        return false;

    // Money moved means two records: the posting in the account and a payment on the purchase.
    // Both are handed the return number, by which a reversal removes them.
    if (refunded > 0.0) {
        QString postError;
        // The refund comes in on the return's day, however late the return is entered.
        const DocumentDay::Scope returnDay(dateText);
        if (!DatabaseManager::instance().linkPaymentToAccount(
                accountId, refunded, true, QStringLiteral("Mfg Purchase Return"),
                QStringLiteral("Mfg purchase return %1 \u2014 %2 (%3)").arg(number, supplier, purchaseNo), method,
                number, purchaseNo, &postError, QString()))
            return DataErrors::fail(err, postError.isEmpty() ? QStringLiteral("The refund posting failed.") : postError);
        // Negative, because the money comes back: a refund of 100 is recorded as a payment of
        // -100, in step with the paid amount lowered above.
        if (!MfgPurchaseDue::recordPayment(purchaseNo, dateText, -refunded, method, accountId, number, branchId, err))
            return false;
    }
    // Set before the caller commits, so the number counts only once the caller's own save has
    // succeeded.
    if (newNo)
        *newNo = number;
    return true;
}

// Wraps saveCore in a transaction for a return against a single purchase. Each early return leaves
// without commit, which is what keeps an edit from losing its old return when the new one is
// refused.
bool save(const QString& editNo, const QString& purchaseNo, const QDate& date, const QString& reason,
          const QString& notes, const QList<QList<QVariant>>& lines, double refund, const QString& method,
          int accountId, QString* newNo, QString* err)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db, QStringLiteral("mfg_return_save"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    QStringList codes;
    if (!saveCore(editNo, purchaseNo, date, reason, notes, lines, refund, method, accountId, &codes, newNo, err))
        return false;
    return tx.commit() || DataErrors::fail(err, tx.error());
}

// Writes one return per purchase, all with the same date, reason, notes and method, in a single
// transaction: either all parts worth something are stored or none. Each part's purchase is
// checked by saveCore in turn. newNos and skipped are filled only after the commit and left alone
// on failure.
bool saveSupplierWise(const QDate& date, const QString& reason, const QString& notes, const QList<Part>& parts,
                      const QString& method, int accountId, QStringList* newNos, QString* err, QStringList* skipped)
{
    if (parts.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Nothing to return."));
    // saveCore asks for the branch again per part; asking here refuses a user without the right
    // before a transaction is opened.
    if (MfgScope::writeBranch(QStringLiteral("create"), err) <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db, QStringLiteral("mfg_supplier_return"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    QStringList numbers;
    QStringList left;
    QStringList codes;
    for (const Part& part : parts) {
        double total = 0.0;
        for (const QList<QVariant>& line : part.lines)
            total += line.value(1).toDouble() * line.value(3).toDouble();
        // The same limit as in saveCore, which would refuse such a part and with it the whole
        // return. A part of 5 units at price 0 is therefore set aside and reported through
        // skipped.
        if (!(total > kMfgReturnNoAmount)) {
            left.append(part.purchaseNo);
            continue;
        }
        QString number;
        QString message;
        // A part without a refund gets account 0, so its return does not name an account that
        // received nothing. The purchase number is put before the message because the user entered
        // materials, not purchases.
        if (!saveCore(QString(), part.purchaseNo, date, reason, notes, part.lines, part.refund, method,
                      part.refund > kMfgReturnCent ? accountId : 0, &codes, &number, &message))
            return DataErrors::fail(err, QStringLiteral("%1: %2").arg(part.purchaseNo, message));
        numbers.append(number);
    }
    // Reached when every part was set aside above; nothing has been written then.
    if (numbers.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Return amount must be greater than zero."));
    if (!tx.commit())
        return DataErrors::fail(err, tx.error());
    if (newNos)
        *newNos = numbers;
    if (skipped)
        *skipped = left;
    return true;
}

// The undo for callers that go on working in their own transaction. Unlike remove it does not
// retire the number, so the caller can write under it again. newInflow and newAccount matter only
// when money is about to go back into the same account.
bool reverse(const QString& returnNo, QStringList* codes, QString* err, double newInflow, int newAccount)
{
    // An edit or a deletion reverses a return; either right will do here, the caller
    // checked its own.
    if (!PermissionCheck::hasAny({QStringLiteral("manufacturing.edit"), QStringLiteral("manufacturing.delete")}))
        return DataErrors::fail(err, QStringLiteral("You do not have permission to edit in the manufacturing module."));
    const int branchId = MfgScope::branch(true, err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    // The caller decides whether the undo stands, so it must already hold the transaction.
    if (TransactionGuard::depth(db) <= 0)
        return DataErrors::fail(err, QStringLiteral("A return is reversed inside its caller's transaction."));
    return mfgReverseIn(db, branchId, returnNo, codes, newInflow, newAccount, err);
}

// Deletes a return for good. With no new inflow, the account must be able to give up the whole
// refund, or the deletion is refused.
bool remove(const QString& returnNo, QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("delete"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    TransactionGuard tx(db, QStringLiteral("mfg_return_delete"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    QStringList codes;
    if (!mfgReverseIn(db, branchId, returnNo, &codes, 0.0, 0, err))
        return false;
    // Done in the same transaction as the deletes, so the number is retired only if the return
    // really goes, and the return goes only if its number could be retired.
    if (!RecordNumbers::retire(db, returnNo))
        return DataErrors::fail(err, QStringLiteral("The deleted number could not be kept from being drawn again."));
    return tx.commit() || DataErrors::fail(err, tx.error());
}

// Reads one return of the given branch with its lines. *stored is written only when the header was
// found.
bool read(const QString& returnNo, int branchId, Stored* stored)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    // A row without net_reduction shows its total instead, the same reading mfgReverseIn uses when
    // it gives the net back. The account is joined loosely, so a return whose account no longer
    // exists is still found, with an empty name.
    q.prepare(QStringLiteral("SELECT r.return_no,r.purchase_no,COALESCE(r.return_date,''),COALESCE(r.supplier,''),"
                             "COALESCE(r.total_amount,0),COALESCE(r.refund_amount,0),COALESCE(r.refund_method,''),"
                             "COALESCE(r.account_id,0),COALESCE(r.reason,''),COALESCE(r.notes,''),"
                             "COALESCE(r.created_at,''),COALESCE(r.adjusted,0),COALESCE(a.name,''),"
                             "COALESCE(r.net_reduction,r.total_amount,0) "
                             "FROM mfg_purchase_returns r LEFT JOIN accounts a ON a.id=r.account_id "
                             "WHERE r.return_no=? AND r.branch_id=?"));
    q.addBindValue(returnNo);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return false;
    Stored s;
    s.returnNo = q.value(0).toString();
    s.purchaseNo = q.value(1).toString();
    s.date = q.value(2).toString();
    s.supplier = q.value(3).toString();
    s.total = q.value(4).toDouble();
    s.refund = q.value(5).toDouble();
    s.refundMethod = q.value(6).toString();
    s.accountId = q.value(7).toInt();
    s.reason = q.value(8).toString();
    s.notes = q.value(9).toString();
    s.createdAt = q.value(10).toString();
    s.adjusted = q.value(11).toInt() == 1;
    s.accountName = s.accountId > 0 ? q.value(12).toString() : QString();
    s.netReduction = q.value(13).toDouble();
    // A material missing from mfg_raw_materials is shown by its code. Ordering by id keeps the
    // lines as they were entered.
    q.prepare(QStringLiteral("SELECT ri.material_code, COALESCE(r.name,ri.material_code), ri.quantity, "
                             "COALESCE(ri.unit,''), ri.unit_price, ri.line_total FROM mfg_purchase_return_items ri "
                             "LEFT JOIN mfg_raw_materials r ON r.code=ri.material_code WHERE ri.return_no=? "
                             "ORDER BY ri.id"));
    q.addBindValue(returnNo);
    if (q.exec()) {
        while (q.next()) {
            Item item{q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(),
                      q.value(3).toString(), q.value(4).toDouble(), q.value(5).toDouble()};
            // Adds up, as one material may stand on several lines: 3 and 4 give 7 here while items
            // keeps both.
            s.quantity[item.code] += item.quantity;
            s.items.append(item);
        }
    }
    *stored = s;
    return true;
}

// Finds the purchase whatever its status and hands the status back, so the caller has to check it;
// saveCore accepts only Posted ones.
bool purchaseFigures(const QString& purchaseNo, int branchId, PurchaseFigures* figures)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COALESCE(supplier,''),COALESCE(purchase_date,''),COALESCE(net_total,0),"
                             "COALESCE(paid_amount,0),COALESCE(due_amount,0),COALESCE(status,'') FROM mfg_purchases "
                             "WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(purchaseNo);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return false;
    *figures = {q.value(0).toString(), q.value(1).toString(), q.value(2).toDouble(),
                q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toString()};
    return true;
}

// Lists each material of a purchase once, with the quantity bought, its average price and what
// other returns took. While a return is edited it is passed as exceptReturn, so that its own
// quantities count as still returnable, matching saveCore, which reverses it before checking.
bool purchaseMaterials(const QString& purchaseNo, int branchId, const QString& exceptReturn,
                       QList<PurchaseMaterial>* materials)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT ri.material_code, SUM(ri.quantity) FROM mfg_purchase_returns rh "
                             "JOIN mfg_purchase_return_items ri ON ri.return_no=rh.return_no "
                             "WHERE rh.purchase_no=? AND rh.branch_id=? AND rh.return_no<>? GROUP BY ri.material_code"));
    q.addBindValue(purchaseNo);
    q.addBindValue(branchId);
    q.addBindValue(exceptReturn);
    QMap<QString, double> returned;
    if (q.exec()) {
        while (q.next())
            returned.insert(q.value(0).toString(), q.value(1).toDouble());
    }
    // The price is weighted by quantity: 10 at 5 and 30 at 7 give 6.5, and a quantity of 0 gives 0
    // instead of a division. MIN(pi.id) keeps the materials in the order of their first line.
    q.prepare(QStringLiteral("SELECT pi.material_code, COALESCE(MAX(r.name),pi.material_code), COALESCE(MAX(pi.unit),''), "
                             "SUM(pi.quantity), CASE WHEN SUM(pi.quantity)>0 THEN "
                             "SUM(pi.quantity*pi.unit_price)/SUM(pi.quantity) ELSE 0 END FROM mfg_purchase_items pi "
                             "LEFT JOIN mfg_raw_materials r ON r.code=pi.material_code WHERE pi.purchase_no=? "
                             "AND pi.branch_id=? GROUP BY pi.material_code ORDER BY MIN(pi.id)"));
    q.addBindValue(purchaseNo);
    q.addBindValue(branchId);
    if (!q.exec())
        return false;
    // Cleared only after the query ran, so on false the caller's list is unchanged.
    materials->clear();
    while (q.next()) {
        const QString code = q.value(0).toString();
        // A material that no other return holds is not in the map and reads as 0.
        materials->append({code, q.value(1).toString(), q.value(2).toString(), q.value(3).toDouble(),
                           q.value(4).toDouble(), returned.value(code)});
    }
    return true;
}

// Lists the suppliers with Posted purchases in the branch, each once and sorted without regard to
// case. One short query runs per name plus a last one that finds nothing, so 5 suppliers take 6
// queries however many purchases they have.
QStringList suppliers(int branchId)
{
    QStringList names;
    QSqlQuery q(DatabaseManager::instance().database());
    // Each step seeks the next name past the last one on the (branch, status, name) index.
    q.prepare(QStringLiteral("SELECT lower(trim(supplier)), trim(supplier) FROM mfg_purchases WHERE branch_id=? "
                             "AND status='Posted' AND lower(trim(supplier))>? ORDER BY lower(trim(supplier)) LIMIT 1"));
    // Empty, not null: a null text would bind as NULL and compare to nothing.
    QString last = QStringLiteral("");
    for (;;) {
        q.addBindValue(branchId);
        q.addBindValue(last);
        if (!q.exec() || !q.next())
            break;
        // The search goes on from the lowered, trimmed form, while the list gets the name as
        // written. The strict > steps over all purchases with the same form, so spellings that
        // differ only in case or outer spaces appear once and the loop moves forward to its end.
        last = q.value(0).toString();
        names.append(q.value(1).toString());
        q.finish();
    }
    return names;
}

} // namespace MfgReturns
