/*
 * Keeps the material purchases of the manufacturing branch: header, lines, payments and the stock
 * receipt, tied together by purchase number and branch. A purchase is stored as a Draft, posting
 * writes its lines to the material ledger, and reversing takes those rows out again; a Posted one
 * has to be reversed before it can be changed or deleted. Money goes through one helper that posts
 * to the account, updates the header's paid and due amounts and adds a payment row under a shared
 * reference. The public writes first ask for a writable branch, then run the helpers inside a
 * transaction, so header, ledger and account move together.
 */
#include "data/manufacturing/mfgpurchases.h"

#include "core/money.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/documents/documentday.h"
#include "data/manufacturing/mfgnumbers.h"
#include "data/manufacturing/mfgscope.h"
#include "data/manufacturing/mfgstock.h"
#include "data/parties/mfgpurchasedue.h"
#include "data/parties/recordnumbers.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

// Slack for comparing amounts already rounded to the cent: just under 0.01, so floating-point
// noise passes while a real cent counts. With a net of 100.00, a paid amount of 100.01 is above
// 100.009 and is refused.
constexpr double kMfgPurchaseCent = 0.009;
// Slack for quantities, which are not rounded here: a stock of 9.9998 still covers a receipt of
// 10, since 9.9998 + 0.0005 is not below 10.
constexpr double kMfgPurchaseQty = 0.0005;

// Executes a query that is already prepared and bound. On failure the driver's text goes to *err,
// so callers can simply return false.
bool mfgPurchaseRun(QSqlQuery& q, QString* err)
{
    if (q.exec())
        return true;
    return DataErrors::fail(err, q.lastError().text());
}

// Whatever is not "Posted", an empty status included, counts as a Draft: it may be edited, posted
// and deleted. Case and outer spaces don't matter.
bool mfgIsPosted(const QString& status)
{
    return status.trimmed().compare(QLatin1String("Posted"), Qt::CaseInsensitive) == 0;
}

// The local calendar day of the device, in the form the date columns use, so it can be compared
// and stored as text.
QString mfgToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

// The header's status and paid amount; false when the branch has no such purchase.
bool mfgPurchaseState(const QSqlDatabase& db, const QString& number, int branchId, QString* status, double* paid,
                      QString* date = nullptr)
{
    // The out pointers are optional, and null columns come back as an empty text or 0. A query
    // that fails gives false just as a missing row does.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(status,''), COALESCE(paid_amount,0), COALESCE(purchase_date,'') "
                             "FROM mfg_purchases WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return false;
    if (status)
        *status = q.value(0).toString();
    if (paid)
        *paid = q.value(1).toDouble();
    if (date)
        *date = q.value(2).toString();
    return true;
}

// Steps of a payment inside the transaction the caller holds; `day` is the payment's
// "yyyy-MM-dd" (a payment made with the purchase is of the purchase's day).
bool mfgRecordPaymentIn(const QSqlDatabase& db, const QString& number, double givenAmount, const QString& method,
                        int accountId, bool isRefund, int branchId, const QString& day, QString* err)
{
    // To the cent, as its posting takes it.
    const double amount = Money::cents(givenAmount);
    // The header is looked up first because the posting's description needs the supplier, and
    // because a number unknown to the branch must be refused before any money moves.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(supplier,'') FROM mfg_purchases WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return DataErrors::fail(err, QStringLiteral("Purchase not found."));
    const QString supplier = q.value(0).toString();
    q.finish();
    // One reference goes to both the account posting and the payment row. mfgMovePaymentsOfDay
    // relies on that: it finds the postings to move by the references of the payment rows.
    const QString reference = MfgPurchaseDue::nextPaymentRef(db, number, isRefund);
    if (reference.isEmpty())
        return DataErrors::fail(err, QStringLiteral("No free payment reference is left for this purchase."));

    // save and remove come here with a guard of their own open, recordPayment with none, so this
    // guard works both nested and alone.
    TransactionGuard tx(db, QStringLiteral("mfg_purchase_payment"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    const QString description = QStringLiteral("Mfg purchase %1 \u2014 %2 (%3)")
                                    .arg(isRefund ? QStringLiteral("refund") : QStringLiteral("payment"), supplier,
                                         number);
    QString postError;
    // Carries the payment's day to the posting below, which has no date argument. It must stay a
    // named local: an unnamed temporary would end before the call is made.
    const DocumentDay::Scope paymentDay(day);
    // The amount goes in positive here and isRefund gives the direction, unlike the payment row
    // further down, which takes a signed amount.
    if (!DatabaseManager::instance().linkPaymentToAccount(accountId, amount, isRefund, QStringLiteral("MfgPurchase"),
                                                          description, method, reference, number, &postError,
                                                          QString()))
        return DataErrors::fail(err, postError.isEmpty() ? QStringLiteral("The account posting failed.") : postError);
    const double signedAmount = isRefund ? -amount : amount;
    // Both expressions read the row as it was before the update, so the amount is bound twice and
    // counted once in each. Net 500, paid 200 and a payment of 100 give paid 300 and due 500 -
    // (200 + 100) = 200. A refund of 50 is bound as -50 and lowers paid to 150. Due stops at 0.
    q.prepare(QStringLiteral("UPDATE mfg_purchases SET paid_amount = COALESCE(paid_amount,0) + ?, "
                             "due_amount = MAX(0, COALESCE(net_total,0) - (COALESCE(paid_amount,0) + ?)) "
                             "WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(signedAmount);
    q.addBindValue(signedAmount);
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!mfgPurchaseRun(q, err))
        return false;
    // These rows are the record remove later sums to learn what is to be refunded, so a refund has
    // to be stored negative here.
    if (!MfgPurchaseDue::recordPayment(number, day, signedAmount, method, accountId, reference, branchId, err))
        return false;
    return tx.commit() || DataErrors::fail(err, tx.error());
}

// The payments recorded on `oldDay` (those made with the purchase) and their postings go to
// `newDay`, inside the caller's transaction.
bool mfgMovePaymentsOfDay(const QSqlDatabase& db, const QString& number, int branchId, const QString& oldDay,
                          const QString& newDay, QString* err)
{
    QSqlQuery q(db);
    // The comparison takes the first ten characters, so a stored date with a time behind it still
    // matches the day. RETURNING hands back the references of exactly the rows changed, with no
    // second select that could pick others.
    q.prepare(QStringLiteral("UPDATE mfg_purchase_payments SET payment_date=? WHERE purchase_no=? AND branch_id=? "
                             "AND substr(payment_date,1,10)=? RETURNING COALESCE(pay_ref,'')"));
    q.addBindValue(newDay);
    q.addBindValue(number);
    q.addBindValue(branchId);
    q.addBindValue(oldDay);
    if (!mfgPurchaseRun(q, err))
        return false;
    QStringList references;
    while (q.next())
        references.append(q.value(0).toString());
    q.finish();
    // The postings follow in the same transaction; otherwise a payment and its account entry would
    // show different days.
    return DocumentDay::moveRecords(DatabaseManager::instance(), newDay, {}, references, branchId, err);
}

// Receives a Draft's lines into stock inside the caller's transaction.
bool mfgPostIn(const QSqlDatabase& db, const QString& number, int branchId, QString* err)
{
    // The status is read again inside the transaction, so a purchase already Posted cannot be
    // received twice. Lines and date come from the tables, which means the purchase must be stored
    // before this is called.
    QString status;
    QString date;
    if (!mfgPurchaseState(db, number, branchId, &status, nullptr, &date))
        return DataErrors::fail(err, QStringLiteral("Purchase not found."));
    if (mfgIsPosted(status))
        return DataErrors::fail(err, QStringLiteral("Already posted."));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT material_code, quantity, unit_price FROM mfg_purchase_items "
                             "WHERE purchase_no=? AND branch_id=? ORDER BY id"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!mfgPurchaseRun(q, err))
        return false;
    // The unit stays empty because the ledger rows written from these lines carry none.
    QList<MfgPurchases::Line> lines;
    while (q.next())
        lines.append({q.value(0).toString(), q.value(1).toDouble(), QString(), q.value(2).toDouble()});
    q.finish();
    if (lines.isEmpty())
        return DataErrors::fail(err, QStringLiteral("No line items."));
    // A ledger row needs a day, so a purchase stored without one is received today.
    if (date.trimmed().isEmpty())
        date = mfgToday();

    QSqlQuery material(db);
    material.prepare(QStringLiteral("SELECT id FROM mfg_raw_materials WHERE code=?"));
    QSqlQuery ledger(db);
    ledger.prepare(QStringLiteral("INSERT INTO mfg_stock_ledger(transaction_date,material_code,transaction_type,"
                                  "reference_no,qty_in,qty_out,balance_qty,unit_cost,total_value,notes,branch_id) "
                                  "VALUES(?,?,'Purchase',?,?,0,?,?,?,'Material Purchase',?)"));
    for (const MfgPurchases::Line& line : std::as_const(lines)) {
        // Written as "not above 0" rather than "at most 0", so a quantity that is not a number is
        // refused too.
        if (line.code.trimmed().isEmpty() || !(line.quantity > 0.0))
            return DataErrors::fail(err, QStringLiteral("Invalid line: material + qty > 0 required."));
        material.addBindValue(line.code);
        if (!mfgPurchaseRun(material, err))
            return false;
        const bool known = material.next();
        material.finish();
        if (!known)
            return DataErrors::fail(err, QStringLiteral("Material not found: ") + line.code);
        // The stock read sees the rows this transaction already wrote, so a second line of
        // the same material counts the first.
        ledger.addBindValue(date);
        ledger.addBindValue(line.code);
        ledger.addBindValue(number);
        ledger.addBindValue(line.quantity);
        // The balance is the stock after this line. With 20 on hand, two lines of 5 and 3 of one
        // material get the balances 25 and 28.
        ledger.addBindValue(MfgStock::onHand(db, line.code, branchId) + line.quantity);
        ledger.addBindValue(line.unitPrice);
        // The ledger value stays unrounded, unlike the document's line total: 3 at 1.112 is 3.336
        // here and 3.34 on the purchase.
        ledger.addBindValue(line.quantity * line.unitPrice);
        ledger.addBindValue(branchId);
        if (!mfgPurchaseRun(ledger, err))
            return false;
    }
    // The status changes last, once the lines are in the ledger. Those rows carry the purchase
    // number as reference_no, which is how reverse finds them again.
    q.prepare(QStringLiteral("UPDATE mfg_purchases SET status='Posted' WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    return mfgPurchaseRun(q, err);
}

// A query that fails counts as taken, so in doubt save draws a fresh number instead of risking a
// duplicate.
bool mfgPurchaseNumberTaken(const QSqlDatabase& db, const QString& number, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM mfg_purchases WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    return !q.exec() || q.next();
}

} // namespace

namespace MfgPurchases {

// A line's total to the cent, as every document is made (a unit's price keeps its places).
double lineTotalOf(const Line& line)
{
    return Money::cents(line.quantity * line.unitPrice);
}

// Adds the rounded line totals, so the subtotal agrees with the lines as printed: two lines of 3
// at 1.112 give 3.34 + 3.34 = 6.68, where the raw products would add up to 6.67. The last rounding
// removes the noise of adding doubles. No lines give 0.
double subtotalOf(const QList<Line>& lines)
{
    double sum = 0.0;
    for (const Line& line : lines)
        sum += lineTotalOf(line);
    return Money::cents(sum);
}

// Lines plus other charges less discount, each part rounded before they meet: 6.68 + 1.00 - 0.68 =
// 7.00. A discount larger than the rest gives 0, never a negative total.
double netTotalOf(const Purchase& purchase)
{
    return std::max(0.0, Money::cents(Money::cents(purchase.otherCharges) + subtotalOf(purchase.lines)
                                      - Money::cents(purchase.discount)));
}

// Reads a purchase of the given branch, whatever its status. `stored` must not be null; it is
// written at the very end, so it keeps its old content when the purchase is not found.
bool read(const QString& number, int branchId, Stored* stored)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT purchase_no, COALESCE(purchase_date,''), COALESCE(supplier,''), "
                             "COALESCE(notes,''), COALESCE(discount,0), COALESCE(other_charges,0), COALESCE(status,''), "
                             "COALESCE(payment_method,''), COALESCE(subtotal,0), COALESCE(net_total,0), "
                             "COALESCE(paid_amount,0), COALESCE(due_amount,0) FROM mfg_purchases "
                             "WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return false;
    Stored s;
    s.purchase.number = q.value(0).toString();
    s.purchase.date = q.value(1).toString();
    s.purchase.supplier = q.value(2).toString();
    s.purchase.notes = q.value(3).toString();
    s.purchase.discount = q.value(4).toDouble();
    s.purchase.otherCharges = q.value(5).toDouble();
    s.status = q.value(6).toString();
    s.paymentMethod = q.value(7).toString();
    s.subtotal = q.value(8).toDouble();
    s.netTotal = q.value(9).toDouble();
    s.paid = q.value(10).toDouble();
    s.due = q.value(11).toDouble();
    q.prepare(QStringLiteral("SELECT material_code, quantity, COALESCE(unit,''), unit_price FROM mfg_purchase_items "
                             "WHERE purchase_no=? AND branch_id=? ORDER BY id"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (q.exec()) {
        while (q.next())
            s.purchase.lines.append(
                {q.value(0).toString(), q.value(1).toDouble(), q.value(2).toString(), q.value(3).toDouble()});
    }
    // The earliest payment that names an account. Rows without one are passed over, and the field
    // keeps its initial value when none is left.
    q.prepare(QStringLiteral("SELECT account_id FROM mfg_purchase_payments WHERE purchase_no=? AND branch_id=? "
                             "AND COALESCE(account_id,0)>0 ORDER BY id LIMIT 1"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (q.exec() && q.next())
        s.firstPaymentAccount = q.value(0).toInt();
    *stored = s;
    return true;
}

// Checks the input before the transaction opens, then writes in a fixed order: header, lines, the
// day of earlier payments, the payment for a changed paid amount, and the receipt into stock. The
// later steps read what the earlier ones stored, so the order matters.
bool save(const Save& request, QString* number, QString* err)
{
    // A new purchase needs the right to create, an existing one the right to edit. The refusal's
    // reason is put into *err by this call.
    const int branchId =
        MfgScope::writeBranch(request.isNew ? QStringLiteral("create") : QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    const Purchase& p = request.purchase;
    const QString supplier = p.supplier.trimmed();
    if (supplier.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Supplier is required."));
    if (p.lines.isEmpty())
        return DataErrors::fail(err, QStringLiteral("Add at least one material line."));
    for (const Line& line : p.lines) {
        if (line.code.trimmed().isEmpty())
            return DataErrors::fail(err, QStringLiteral("Every line needs a material."));
        if (!(line.quantity > 0.0))
            return DataErrors::fail(err, QStringLiteral("Every line needs qty > 0."));
        if (line.unitPrice < 0.0)
            return DataErrors::fail(err, QStringLiteral("A unit price cannot be below 0."));
    }
    // The paid amount is checked only when it was changed; otherwise the request's value is
    // ignored and the stored one stands.
    if (p.discount < 0.0 || p.otherCharges < 0.0 || (request.paidChanged && request.paid < 0.0))
        return DataErrors::fail(err, QStringLiteral("Amounts cannot be below 0."));
    const QDate date = QDate::fromString(p.date, QStringLiteral("yyyy-MM-dd"));
    // A date that does not parse as yyyy-MM-dd becomes today.
    const QString dateText = date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : mfgToday();
    // Subtotal and net are worked out from the lines here, not taken from the request, so the
    // stored figures agree with the stored lines.
    const double subtotal = subtotalOf(p.lines);
    const double net = netTotalOf(p);

    const QSqlDatabase db = DatabaseManager::instance().database();
    // Opened before the number is checked or drawn, so that choice and the insert using it belong
    // to one transaction.
    TransactionGuard tx(db, QStringLiteral("mfg_purchase_save"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    QString no = p.number.trimmed();
    double paidNow = 0.0;
    QString storedDate;
    if (request.isNew) {
        // The number the dialog showed, unless another purchase took it meanwhile.
        if (no.isEmpty() || mfgPurchaseNumberTaken(db, no, branchId))
            no = MfgNumbers::next(db, MfgNumbers::Series::Purchase);
        if (no.isEmpty())
            return DataErrors::fail(err, QStringLiteral("No purchase number could be drawn."));
    } else {
        QString status;
        if (!mfgPurchaseState(db, no, branchId, &status, &paidNow, &storedDate))
            return DataErrors::fail(err, QStringLiteral("Purchase not found."));
        if (mfgIsPosted(status))
            return DataErrors::fail(err, QStringLiteral("A Posted purchase cannot be changed. Reverse it to Draft first."));
    }
    // The paid amount is the total wanted after saving, not an extra sum. With 300 paid, a request
    // of 500 leads to a payment of 200 and a request of 250 to a refund of 50.
    const double target = request.paidChanged ? Money::cents(request.paid) : paidNow;
    // This holds for an unchanged paid amount too: with 300 paid, an edit that brings the net down
    // to 250 is refused until the paid amount is lowered along with it.
    if (target > net + kMfgPurchaseCent)
        return DataErrors::fail(err, QStringLiteral("Paid Amount cannot be greater than Net Total (\u09F3 %1).")
                                        .arg(QString::number(net, 'f', 2)));
    const double delta = target - paidNow;
    // The header says "Due" while nothing is paid. The payment further down still uses the
    // request's own method, so a refund down to 0 is recorded under the method it was made with.
    const QString methodText = target > kMfgPurchaseCent ? request.method : QStringLiteral("Due");

    QSqlQuery q(db);
    if (request.isNew) {
        // Starts with nothing paid and the whole net due, which is why net is bound twice. The
        // payment step adds the paid amount afterwards; entering it here as well would count it
        // double.
        q.prepare(QStringLiteral("INSERT INTO mfg_purchases(purchase_no,purchase_date,supplier,subtotal,discount,"
                                 "other_charges,net_total,paid_amount,due_amount,status,notes,payment_method,branch_id) "
                                 "VALUES(?,?,?,?,?,?,?,0,?,'Draft',?,?,?)"));
        q.addBindValue(no);
        q.addBindValue(dateText);
        q.addBindValue(supplier);
        q.addBindValue(subtotal);
        q.addBindValue(Money::cents(p.discount));
        q.addBindValue(Money::cents(p.otherCharges));
        q.addBindValue(net);
        q.addBindValue(net);
        q.addBindValue(p.notes.trimmed());
        q.addBindValue(methodText);
        q.addBindValue(branchId);
    } else {
        // The paid amount is the payments' own: only a payment below changes it.
        q.prepare(QStringLiteral("UPDATE mfg_purchases SET purchase_date=?,supplier=?,subtotal=?,discount=?,"
                                 "other_charges=?,net_total=?,due_amount=MAX(0,?-COALESCE(paid_amount,0)),notes=?,"
                                 "payment_method=? WHERE purchase_no=? AND branch_id=?"));
        q.addBindValue(dateText);
        q.addBindValue(supplier);
        q.addBindValue(subtotal);
        q.addBindValue(Money::cents(p.discount));
        q.addBindValue(Money::cents(p.otherCharges));
        q.addBindValue(net);
        q.addBindValue(net);
        q.addBindValue(p.notes.trimmed());
        q.addBindValue(methodText);
        q.addBindValue(no);
        q.addBindValue(branchId);
    }
    if (!mfgPurchaseRun(q, err))
        return false;
    // The lines are replaced as a whole, not matched one by one. No ledger row can depend on the
    // old ones, because a Posted purchase was refused above.
    q.prepare(QStringLiteral("DELETE FROM mfg_purchase_items WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(no);
    q.addBindValue(branchId);
    if (!mfgPurchaseRun(q, err))
        return false;
    q.prepare(QStringLiteral("INSERT INTO mfg_purchase_items(purchase_no,material_code,quantity,unit,unit_price,"
                             "line_total,branch_id) VALUES(?,?,?,?,?,?,?)"));
    for (const Line& line : p.lines) {
        q.addBindValue(no);
        q.addBindValue(line.code.trimmed());
        q.addBindValue(line.quantity);
        q.addBindValue(line.unit.trimmed().isEmpty() ? QStringLiteral("KG") : line.unit.trimmed());
        q.addBindValue(line.unitPrice);
        q.addBindValue(lineTotalOf(line));
        q.addBindValue(branchId);
        if (!mfgPurchaseRun(q, err))
            return false;
    }
    // A new day takes the payments made with the purchase (those of its old day) along; a
    // due paid on a day of its own keeps it.
    if (!request.isNew && DocumentDay::differentDay(storedDate, dateText)
        && !mfgMovePaymentsOfDay(db, no, branchId, storedDate.trimmed().left(10), dateText, err))
        return false;
    // Less than a cent of difference moves no money, so an edit that leaves the paid amount alone
    // needs no account.
    if (std::abs(delta) > kMfgPurchaseCent) {
        if (request.accountId <= 0)
            return DataErrors::fail(err, QStringLiteral("Please select a payment account."));
        // The helper takes a positive amount and a direction: a delta of -50 becomes a refund of
        // 50.
        if (!mfgRecordPaymentIn(db, no, std::abs(delta), request.method, request.accountId, delta < 0, branchId,
                                dateText, err))
            return false;
    }
    // Comes after the header and lines are written because mfgPostIn reads them back from the
    // tables. If the receipt is refused, the save fails with it.
    if (request.post && !mfgPostIn(db, no, branchId, err))
        return false;
    if (!tx.commit())
        return DataErrors::fail(err, tx.error());
    // Set after the commit, so the caller doesn't get a number for a purchase that was not stored.
    if (number)
        *number = no;
    return true;
}

// Receives a stored Draft as it stands. The status and line checks are those of mfgPostIn, shared
// with a save that posts at once.
bool post(const QString& number, QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    if (!db.isValid() || !db.isOpen())
        return DataErrors::fail(err, QStringLiteral("Database not open."));
    TransactionGuard tx(db, QStringLiteral("mfg_purchase_post"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    if (!mfgPostIn(db, number, branchId, err))
        return false;
    return tx.commit() || DataErrors::fail(err, tx.error());
}

// Takes the receipt out of stock and makes the purchase a Draft again. Payments are left alone:
// the paid amount and the payment rows stay, and money goes back through a refund or through
// remove.
bool reverse(const QString& number, QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    QString status;
    if (!mfgPurchaseState(db, number, branchId, &status, nullptr))
        return DataErrors::fail(err, QStringLiteral("Purchase not found."));
    if (!mfgIsPosted(status))
        return DataErrors::fail(err, QStringLiteral("Only Posted purchases can be reversed."));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_returns WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (q.exec() && q.next() && q.value(0).toInt() > 0)
        return DataErrors::fail(err, QStringLiteral("This purchase has Purchase Returns. Delete the return(s) first, "
                                                   "then reverse the purchase."));
    // Taking the receipt out must not leave the branch with less than nothing: what
    // production or a return used of it is gone.
    q.prepare(QStringLiteral("SELECT material_code, SUM(quantity) FROM mfg_purchase_items WHERE purchase_no=? "
                             "AND branch_id=? GROUP BY material_code ORDER BY MIN(id)"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!mfgPurchaseRun(q, err))
        return false;
    while (q.next()) {
        const QString code = q.value(0).toString();
        // The lines are summed by material because together they must still be in stock. Lines of
        // 5 and 3 need 8 on hand; tested one at a time, a stock of 6 would pass both.
        if (MfgStock::onHand(db, code, branchId) + kMfgPurchaseQty < q.value(1).toDouble())
            return DataErrors::fail(err,
                                   QStringLiteral("Cannot reverse purchase: stock of %1 has already been used.").arg(code));
    }
    q.finish();

    TransactionGuard tx(db, QStringLiteral("mfg_purchase_reverse"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    // The type is part of the condition so that rows of another kind under the same reference stay
    // in the ledger.
    q.prepare(QStringLiteral("DELETE FROM mfg_stock_ledger WHERE reference_no=? AND transaction_type='Purchase' "
                             "AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!mfgPurchaseRun(q, err))
        return false;
    q.prepare(QStringLiteral("UPDATE mfg_purchases SET status='Draft' WHERE purchase_no=? AND branch_id=?"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!mfgPurchaseRun(q, err))
        return false;
    return tx.commit() || DataErrors::fail(err, tx.error());
}

// Pays or refunds a stored purchase on today's date, whether it is a Draft or Posted. `amount` is
// positive either way and isRefund gives the direction. The helper opens the transaction, so none
// is opened here.
bool recordPayment(const QString& number, double amount, const QString& method, int accountId, bool isRefund,
                   QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("edit"), err);
    if (branchId <= 0)
        return false;
    return mfgRecordPaymentIn(DatabaseManager::instance().database(), number, amount, method, accountId, isRefund,
                              branchId, mfgToday(), err);
}

// Deletes a Draft after paying back what is still paid on it, all in one transaction: if a refund
// fails, the purchase stays.
bool remove(const QString& number, bool* refunded, QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("delete"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    QString status;
    if (!mfgPurchaseState(db, number, branchId, &status, nullptr))
        return DataErrors::fail(err, QStringLiteral("Purchase not found."));
    if (mfgIsPosted(status))
        return DataErrors::fail(err, QStringLiteral("Posted purchase cannot be deleted. Reverse first."));

    // What goes back to one account under one method, so the money returns the way it came.
    struct MfgRefundDue
    {
        int account;
        QString method;
        double amount;
    };
    QList<MfgRefundDue> refunds;
    QSqlQuery q(db);
    // Refunds are stored as negative amounts, so each sum is what is still paid out.
    q.prepare(QStringLiteral("SELECT account_id, COALESCE(method,''), SUM(amount) FROM mfg_purchase_payments "
                             "WHERE purchase_no=? AND branch_id=? GROUP BY account_id, method ORDER BY MIN(id)"));
    q.addBindValue(number);
    q.addBindValue(branchId);
    if (!mfgPurchaseRun(q, err))
        return false;
    while (q.next()) {
        // A payment of 300 and a refund of 100 on the same account and method leave 200 to return.
        // Groups that come to nothing are skipped, as are those without an account to pay into.
        if (q.value(0).toInt() >= 1 && q.value(2).toDouble() > kMfgPurchaseCent)
            refunds.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toDouble()});
    }
    // The list is complete before any refund is made, since each refund adds a row to the table
    // just read.
    q.finish();

    TransactionGuard tx(db, QStringLiteral("mfg_purchase_delete"));
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    for (const MfgRefundDue& r : std::as_const(refunds)) {
        QString refundError;
        // Has to run before the deletes: the helper looks up the header for the supplier and
        // updates its paid amount. The refund rows it writes are then deleted with the other
        // payments.
        if (!mfgRecordPaymentIn(db, number, r.amount, r.method, r.account, true, branchId, mfgToday(), &refundError))
            return DataErrors::fail(err, QStringLiteral("Refund failed: ") + refundError);
    }
    // Lines and payments go before the header they belong to. The three statements take the same
    // two values in the same order, which lets one loop bind them.
    for (const char* sql : {"DELETE FROM mfg_purchase_items WHERE purchase_no=? AND branch_id=?",
                            "DELETE FROM mfg_purchase_payments WHERE purchase_no=? AND branch_id=?",
                            "DELETE FROM mfg_purchases WHERE purchase_no=? AND branch_id=?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(number);
        q.addBindValue(branchId);
        if (!mfgPurchaseRun(q, err))
            return false;
    }
    // Done in the same transaction, so the number is retired exactly when the purchase is gone.
    if (!RecordNumbers::retire(db, number))
        return DataErrors::fail(err, QStringLiteral("The deleted number could not be kept from being drawn again."));
    if (!tx.commit())
        return DataErrors::fail(err, tx.error());
    // Tells the caller whether money went back; left untouched when the deletion fails.
    if (refunded)
        *refunded = !refunds.isEmpty();
    return true;
}

} // namespace MfgPurchases
