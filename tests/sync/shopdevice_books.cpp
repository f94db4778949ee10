// The books as the randomized runs read them, as commands of the shop device (shopdevice.cpp):
//
//   sheetcheck [days]           the balance sheet of today and of the `days` before it (1 by
//                               default), in the branch view, as the reports page reads it, against
//                               the openings the shop recorded (tests/support/openingscheck.h): the
//                               days they differ on where the sheet names no line read as it stands
//                               today, and those where it names some; "notshown" where the device
//                               does not show the sheet (it is not served every posting)
//                               -> "OK sheetcheck <unnamed> <named> <first>" or "OK sheetcheck notshown"
//   sheetrows                   today's balance sheet in the branch view, its rows as the page
//                               shows them, and the profit and loss figures it stands on, for a
//                               look at a failing run                      -> "OK sheetrows <json>"
//   unposted                    the documents the payment account report offers for Link Account: a
//                               part paid into (or out of) no account         -> "OK unposted <ref,...>"
//   supplierbooks <supplier>    what the shop owes the supplier on the supplier list and in his
//                               ledger, the sheet's payables and supplier advances, and what it
//                               holds out for repair, in the branch view
//                               -> "OK supplierbooks <due> <ledger> <payable> <advances> <out for repair>"

#include "shopdevice_books.h"

#include "data/databasemanager.h"
#include "data/reports/balancesheetreads.h"
#include "data/money/financialstatements.h"
#include "data/money/ledgerreach.h"
#include "data/parties/partyledger.h"
#include "support/openingscheck.h"
#include "devicekit.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>

using DeviceKit::data;
using DeviceKit::say;

namespace BooksDay {

namespace {

void sheetCheck(const QStringList& w)
{
    // As the page: the sheet stands on the accounts' balances and is not shown where they
    // cannot be added up whole.
    if (!LedgerReach::readsEveryPosting()) {
        say(QStringLiteral("OK sheetcheck notshown"));
        return;
    }
    data().recalculateChangedItemWeightedAverageCosts();
    const int days = w.size() > 1 ? w.value(1).toInt() : 1;
    const QDate today = QDate::currentDate();
    int unnamed = 0;
    int named = 0;
    QString firstUnnamed;
    QString firstNamed;
    for (QDate day = today.addDays(-days); day <= today; day = day.addDays(1)) {
        const OpeningsCheck::Day d = OpeningsCheck::compare(data().database(), day.toString(QStringLiteral("yyyy-MM-dd")));
        if (d.agrees())
            continue;
        QString text = QStringLiteral("%1:equity_%2_openings_%3_off_%4")
                           .arg(d.day, QString::number(d.equity, 'f', 2), QString::number(d.openings, 'f', 2),
                                QString::number(d.difference, 'f', 2));
        if (d.todayOnly.isEmpty()) {
            if (unnamed++ == 0)
                firstUnnamed = text;
        } else if (named++ == 0) {
            firstNamed = text + QStringLiteral("_named_") + d.todayOnly.join(QLatin1Char(';')).replace(QLatin1Char(' '), QLatin1Char('_'));
        }
    }
    const QString first = !firstUnnamed.isEmpty() ? firstUnnamed : firstNamed;
    say(QStringLiteral("OK sheetcheck %1 %2 %3").arg(unnamed).arg(named).arg(first.isEmpty() ? QStringLiteral("-") : first));
}

void sheetRows()
{
    data().recalculateChangedItemWeightedAverageCosts();
    const BalanceSheetReads::Figures f = BalanceSheetReads::read(data().database(), BalanceSheetReads::branchViewScope());
    QJsonArray rows;
    for (const QStringList& row : BalanceSheetReads::statementRows(f, [](double v) { return QString::number(v, 'f', 2); })) {
        if (!row.value(1).isEmpty() && row.value(1) != QLatin1String("0.00"))
            rows.append(row.join(QLatin1Char('=')));
    }
    const StatementReads::Figures& p = f.toDate;
    rows.append(QStringLiteral("net profit=%1, later changes=%2").arg(p.netProfit(), 0, 'f', 2).arg(f.laterChanges, 0, 'f', 2));
    say(QStringLiteral("OK sheetrows ") + QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact)));
}

void unposted()
{
    QStringList refs;
    for (const FinancialStatements::PaymentRow& row : FinancialStatements::paymentReport(QString())) {
        if (!row.linked && row.unposted >= 0.005 && !refs.contains(row.payRef))
            refs << row.payRef;
    }
    refs.sort();
    say(QStringLiteral("OK unposted ") + refs.join(QLatin1Char(',')));
}

void supplierBooks(const QStringList& w)
{
    const QString supplier = w.value(1);
    const QList<QVariantMap> ledger = PartyLedger::supplierLedger(supplier, QString());
    const BalanceSheetReads::Figures f = BalanceSheetReads::read(data().database(), BalanceSheetReads::branchViewScope());
    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    say(QStringLiteral("OK supplierbooks %1 %2 %3 %4 %5")
            .arg(money(data().getSupplierDue(supplier)),
                 money(ledger.isEmpty() ? 0.0 : ledger.last().value(QStringLiteral("balance")).toDouble()),
                 money(BalanceSheetReads::totals(f).supplierPayable), money(f.supplierAdvance + f.supplierReturnCredit),
                 money(f.outForRepair)));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("sheetcheck"))
        sheetCheck(w);
    else if (command == QLatin1String("sheetrows"))
        sheetRows();
    else if (command == QLatin1String("unposted"))
        unposted();
    else if (command == QLatin1String("supplierbooks"))
        supplierBooks(w);
    else
        return false;
    return true;
}

} // namespace BooksDay
