// The undos the module pages offer and what those pages list, as commands of the shop device
// (shopdevice.cpp), each through the call its page makes:
//
//   unadvance <employee> <amount>  the salary setup's Delete on the employee's newest advance of
//                               that amount                                   -> "OK unadvance"
//   cancelslip <employee> <month>  the Monthly Salary list's Cancel of the slip  -> "OK cancelslip"
//   leave <employee> <from> <to>  the leave form's save for those days (yyyy-MM-dd) -> "OK leave"
//   unleave <employee> <from>   the leave list's Delete of the employee's leave from that day
//                                                                              -> "OK unleave"
//   leaves                      the leave list: each leave as employee:from:to:reason
//                                                          -> "OK leaves <leave,...>" or "OK leaves -"
//   attend <employee> <day> <status>  the attendance sheet's mark of the employee on that day
//                                                                              -> "OK attend"
//   unloan <loan>               the loan's Delete (by its number or sync identity) -> "OK unloan"
//   unadjust <number>           the stock adjustment list's Reverse           -> "OK unadjust"
//   uncollect <partner>         the party payments list's Delete on the customer's or
//                               supplier's newest due payment                 -> "OK uncollect"
//   paysupplierdue <supplier> <amount> [discount]  the supplier page's Pay Due: one payment from
//                               the till spread over her purchases          -> "OK paysupplierdue"
//   unpay <document>            the invoice payments dialog's Delete on the sale's (purchase's)
//                               newest payment, found as the dialog lists it -> "OK unpay"
//   duefigures <customer> <supplier>  the customer's due and unapplied advance and the supplier's
//                               due, as their pages show them  -> "OK duefigures <due> <advance> <supplier due>"
//   payhistory <customer> <supplier>  the payments the customer's and the supplier's payment
//                               histories list, "<type>|<amount>|<reference>" -> "OK payhistory <json>"
//   undofigures                 what every device must hold alike of the records those undos
//                               touch beside the module figures (leaves, attendance, stock
//                               adjustments, expiry exchanges), row lists by key
//                                                                     -> "OK undofigures <json>"

#include "shopdevice_undos.h"

#include "data/databasemanager.h"
#include "data/hr/hrattendance.h"
#include "data/hr/hrleaves.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrsalarysetup.h"
#include "data/loans/loanservice.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using DeviceKit::data;
using DeviceKit::rowsOf;
using DeviceKit::say;
using DeviceKit::tillCash;

namespace UndoDay {

namespace {

void undoAdvance(const QStringList& w)
{
    const int id = SyncFixture::scalar(QStringLiteral("SELECT id FROM hr_salary_advances WHERE employee_id=? AND "
                                                      "ABS(amount-?)<0.005 ORDER BY id DESC LIMIT 1"),
                                       {w.value(1), w.value(2).toDouble()})
                       .toInt();
    if (id <= 0) {
        say(QStringLiteral("ERROR unadvance no such advance here"));
        return;
    }
    const HrWrite::Result done = HrSalaryAdvances::remove(id);
    say(done.ok ? QStringLiteral("OK unadvance") : QStringLiteral("ERROR unadvance ") + done.text);
}

void cancelSlip(const QStringList& w)
{
    for (const QVariantMap& s : HrPayroll::slips(w.value(2))) {
        if (s.value(QStringLiteral("employee_id")).toString() != w.value(1))
            continue;
        const HrWrite::Result done = HrPayroll::cancel(s.value(QStringLiteral("id")).toInt());
        say(done.ok ? QStringLiteral("OK cancelslip") : QStringLiteral("ERROR cancelslip ") + done.text);
        return;
    }
    say(QStringLiteral("ERROR cancelslip no slip of ") + w.value(1) + QLatin1Char(' ') + w.value(2));
}

void recordLeave(const QStringList& w)
{
    const HrLeaves::Recorded done = HrLeaves::add(w.value(1), QDate::fromString(w.value(2), Qt::ISODate),
                                                  QDate::fromString(w.value(3), Qt::ISODate), QStringLiteral("Sick"));
    say(done.ok ? QStringLiteral("OK leave") : QStringLiteral("ERROR leave ") + done.text);
}

void removeLeave(const QStringList& w)
{
    for (const QVariantMap& l : HrLeaves::page(HrLeaves::count(), 0)) {
        if (l.value(QStringLiteral("employee_id")).toString() != w.value(1)
            || l.value(QStringLiteral("from_date")).toString() != w.value(2))
            continue;
        const HrWrite::Result done = HrLeaves::remove(l.value(QStringLiteral("id")).toInt());
        say(done.ok ? QStringLiteral("OK unleave") : QStringLiteral("ERROR unleave ") + done.text);
        return;
    }
    say(QStringLiteral("ERROR unleave no such leave here"));
}

void listLeaves()
{
    QStringList out;
    for (const QVariantMap& l : HrLeaves::page(HrLeaves::count(), 0))
        out << QStringLiteral("%1:%2:%3:%4")
                   .arg(l.value(QStringLiteral("employee_id")).toString(), l.value(QStringLiteral("from_date")).toString(),
                        l.value(QStringLiteral("to_date")).toString(), l.value(QStringLiteral("reason")).toString());
    out.sort();
    say(QStringLiteral("OK leaves ") + (out.isEmpty() ? QStringLiteral("-") : out.join(QLatin1Char(','))));
}

void attend(const QStringList& w)
{
    const QString name =
        SyncFixture::scalar(QStringLiteral("SELECT name FROM hr_employees WHERE employee_id=?"), {w.value(1)}).toString();
    const HrAttendance::Mark m =
        HrAttendance::mark(w.value(1), name, QDate::fromString(w.value(2), Qt::ISODate), w.value(3));
    say(m.ok ? QStringLiteral("OK attend") : QStringLiteral("ERROR attend ") + m.text);
}

void undoLoan(const QStringList& w)
{
    int id = SyncFixture::scalar(QStringLiteral("SELECT id FROM loans WHERE sync_uid=? OR loan_no=? ORDER BY (sync_uid=?) DESC "
                                                "LIMIT 1"),
                                 {w.value(1), w.value(1), w.value(1)})
                 .toInt();
    QString err;
    if (id <= 0 || !LoanService::deleteLoan(id, &err)) {
        say(QStringLiteral("ERROR unloan ") + (id <= 0 ? QStringLiteral("no such loan here") : err));
        return;
    }
    say(QStringLiteral("OK unloan"));
}

void undoAdjustment(const QStringList& w)
{
    QString err;
    say(data().reverseStockAdjustment(w.value(1), &err) ? QStringLiteral("OK unadjust")
                                                        : QStringLiteral("ERROR unadjust ") + err);
}

bool undoTableThere(const QString& table)
{
    return SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?"), {table})
           > 0;
}

void undoFigures()
{
    QJsonObject d;
    d.insert(QStringLiteral("leaves"), rowsOf(QStringLiteral("SELECT employee_id, from_date, to_date, COALESCE(reason,''), "
                                                             "COALESCE(firestore_id,'') FROM hr_leaves "
                                                             "ORDER BY employee_id, from_date, to_date")));
    d.insert(QStringLiteral("attendance"),
             rowsOf(QStringLiteral("SELECT employee_id, substr(attendance_date,1,10), status FROM hr_attendance "
                                   "ORDER BY employee_id, attendance_date")));
    d.insert(QStringLiteral("adjustments"),
             rowsOf(QStringLiteral("SELECT adjustment_no, status, printf('%.3f', COALESCE(total_qty,0)) FROM stock_adjustments "
                                   "ORDER BY adjustment_no")));
    if (undoTableThere(QStringLiteral("expiry_exchanges")))
        d.insert(QStringLiteral("exchanges"), rowsOf(QStringLiteral("SELECT exchange_no, status, printf('%.3f', total_qty) FROM "
                                                                    "expiry_exchanges ORDER BY exchange_no")));
    say(QStringLiteral("OK undofigures ") + QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)));
}

// The party payments list names each due payment by its posting.
void undoPartnerPayment(const QStringList& w)
{
    const int id = SyncFixture::scalar(QStringLiteral("SELECT id FROM account_transactions WHERE reference = ? "
                                                      "OR reference LIKE ? || '-%' ORDER BY id DESC LIMIT 1"),
                                       {w.value(1) + QStringLiteral("-DUE"), w.value(1) + QStringLiteral("-DUE")})
                       .toInt();
    if (id <= 0) {
        say(QStringLiteral("ERROR uncollect no such payment here"));
        return;
    }
    QString err;
    say(data().deletePartnerDuePayment(id, &err) ? QStringLiteral("OK uncollect") : QStringLiteral("ERROR uncollect ") + err);
}

void paySupplierDue(const QStringList& w)
{
    QString err;
    say(data().collectSupplierDue(w.value(1), w.value(2).toDouble(), QStringLiteral("Cash"), &err, w.value(3).toDouble(),
                                  QString(), tillCash())
            ? QStringLiteral("OK paysupplierdue")
            : QStringLiteral("ERROR paysupplierdue ") + err);
}

// The dialog lists the document's payments and deletes the one picked; this picks the newest.
void undoInvoicePayment(const QStringList& w)
{
    const QString id = w.value(1);
    const bool sale = !data().getSale(id).isEmpty();
    const QList<QVariantMap> payments = data().getInvoicePayments(sale ? QStringLiteral("sale") : QStringLiteral("purchase"), id);
    if (payments.isEmpty()) {
        say(QStringLiteral("ERROR unpay no payment of it listed here"));
        return;
    }
    QString err;
    say(data().deleteInvoicePayment(payments.constLast().value(QStringLiteral("id")).toInt(), &err)
            ? QStringLiteral("OK unpay")
            : QStringLiteral("ERROR unpay ") + err);
}

void payHistory(const QStringList& w)
{
    QJsonArray rows;
    for (const QVariantMap& r : data().getCustomerPaymentHistory(w.value(1)) + data().getSupplierPaymentHistory(w.value(2)))
        rows.append(QStringLiteral("%1|%2|%3")
                        .arg(r.value(QStringLiteral("pay_type")).toString(),
                             QString::number(r.value(QStringLiteral("amount")).toDouble(), 'f', 2),
                             r.value(QStringLiteral("reference")).toString()));
    say(QStringLiteral("OK payhistory ") + QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("unadvance"))
        undoAdvance(w);
    else if (command == QLatin1String("cancelslip"))
        cancelSlip(w);
    else if (command == QLatin1String("leave"))
        recordLeave(w);
    else if (command == QLatin1String("unleave"))
        removeLeave(w);
    else if (command == QLatin1String("leaves"))
        listLeaves();
    else if (command == QLatin1String("attend"))
        attend(w);
    else if (command == QLatin1String("unloan"))
        undoLoan(w);
    else if (command == QLatin1String("unadjust"))
        undoAdjustment(w);
    else if (command == QLatin1String("uncollect"))
        undoPartnerPayment(w);
    else if (command == QLatin1String("paysupplierdue"))
        paySupplierDue(w);
    else if (command == QLatin1String("unpay"))
        undoInvoicePayment(w);
    else if (command == QLatin1String("duefigures"))
        say(QStringLiteral("OK duefigures %1 %2 %3")
                .arg(QString::number(data().getCustomerDue(w.value(1)), 'f', 2),
                     QString::number(data().getCustomerUnappliedAdvance(w.value(1)), 'f', 2),
                     QString::number(data().getSupplierDue(w.value(2)), 'f', 2)));
    else if (command == QLatin1String("payhistory"))
        payHistory(w);
    else if (command == QLatin1String("undofigures"))
        undoFigures();
    else
        return false;
    return true;
}

} // namespace UndoDay
