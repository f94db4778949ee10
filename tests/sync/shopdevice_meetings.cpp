// The meetings of devices as the shop device meets them (shopdevice.cpp): the Sync Conflicts
// list and the owner's choice, and the payment account report's Link Account, each through
// the calls its page makes (a device of the last release links as that release did,
// shopdevice_lastrelease.h).

#include "shopdevice_meetings.h"

#include "data/branches/branchcontext.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "sync/conflictmanager.h"
#include "sync/docconflicts.h"
#include "devicekit.h"
#include "shopdevice_lastrelease.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using DeviceKit::out;
using DeviceKit::rowsOf;
using DeviceKit::say;
using DeviceKit::tillCash;

namespace MeetingsDay {

namespace {

QJsonObject sideJson(const DocConflicts::Side& s)
{
    QJsonObject side{{QStringLiteral("device"), s.device.isEmpty() ? QStringLiteral("here") : QStringLiteral("other")},
                     {QStringLiteral("deleted"), s.deleted},
                     {QStringLiteral("lines"), QJsonArray::fromStringList(s.lines)},
                     {QStringLiteral("qty"), s.qty},
                     {QStringLiteral("total"), s.total},
                     {QStringLiteral("paid"), s.paid},
                     {QStringLiteral("number"), s.number},
                     {QStringLiteral("collected"), s.collected},
                     {QStringLiteral("in_force"), s.inForce}};
    // A link's side: the account it went into.
    if (!s.account.isEmpty())
        side.insert(QStringLiteral("account"), s.account);
    // A side refused as "taken": the number it was entered again under.
    if (!s.enteredAs.isEmpty())
        side.insert(QStringLiteral("entered_as"), s.enteredAs);
    return side;
}

// The open conflicts as the settings page lists them.
void conflictList()
{
    QJsonArray list;
    for (const QVariantMap& row : ConflictManager::instance().openConflicts(200)) {
        bool valid = false;
        const DocConflicts::Entry e = DocConflicts::describe(row, &valid);
        if (!valid) {
            // Another kind of entry: the words the page shows of it.
            list.append(QJsonObject{{QStringLiteral("type"), row.value(QStringLiteral("record_type")).toString()},
                                    {QStringLiteral("record"), row.value(QStringLiteral("record_id")).toString()},
                                    {QStringLiteral("text"), ConflictManager::summaryOf(row)}});
            continue;
        }
        list.append(QJsonObject{{QStringLiteral("type"), e.recordType},
                                {QStringLiteral("record"), e.recordId},
                                {QStringLiteral("reason"), e.reason},
                                {QStringLiteral("owed"), e.owed},
                                {QStringLiteral("local"), sideJson(e.local)},
                                {QStringLiteral("remote"), sideJson(e.remote)}});
    }
    out() << "CONFLICTS " << QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) << Qt::endl;
}

// `resolve <record> local|remote [reason]`: the page's Keep Local / Keep Remote on that record's
// entry (of that meeting, where one record met more than one).
void resolveConflict(const QStringList& w)
{
    ConflictManager& cm = ConflictManager::instance();
    // The record's meeting of two changes is the choice asked; an overpayment listed beside it
    // (which closes by itself once the records no longer overpay) only when it is all there is.
    QString chosen;
    for (const QVariantMap& row : cm.openConflicts(200)) {
        if (row.value(QStringLiteral("record_id")).toString() != w.value(1)
            || (!w.value(3).isEmpty()
                && rowsOf(QStringLiteral("SELECT COALESCE(reason,'') FROM sync_conflicts WHERE conflict_id=?"),
                          {row.value(QStringLiteral("conflict_id"))})
                           .first()
                           .toString()
                       != w.value(3)))
            continue;
        const QString id = row.value(QStringLiteral("conflict_id")).toString();
        const bool overpaid =
            rowsOf(QStringLiteral("SELECT COALESCE(reason,'') FROM sync_conflicts WHERE conflict_id=?"), {id})
                .at(0)
                .toString()
            == QLatin1String("overpaid");
        if (chosen.isEmpty() || !overpaid)
            chosen = id;
        if (!overpaid)
            break;
    }
    if (chosen.isEmpty()) {
        say(QStringLiteral("ERROR resolve no open conflict of ") + w.value(1));
        return;
    }
    if (!cm.resolveConflict(chosen, w.value(2) == QLatin1String("local") ? ConflictManager::UseLocal
                                                                          : ConflictManager::UseRemote)) {
        say(QStringLiteral("ERROR resolve ") + cm.lastError());
        return;
    }
    say(QStringLiteral("OK resolve"));
}

// `link <sale or purchase>`: the payment account report's "Link Account" on the document's
// row, into the till, with what the row offers -> "OK link <amount>", or "OK link linked"
// where the row offers nothing.
void linkPayment(const QStringList& w)
{
    // Into the till, or the account of the branch the dialog's list names.
    int account = tillCash();
    if (w.size() > 2) {
        const QJsonArray named = rowsOf(QStringLiteral("SELECT id FROM accounts WHERE name=? AND branch_id=? AND is_closed=0"),
                                        {QString(w.value(2)).replace(QLatin1Char('_'), QLatin1Char(' ')),
                                         BranchContext::instance().branchId()});
        account = named.isEmpty() ? 0 : named.first().toString().toInt();
        if (account <= 0) {
            say(QStringLiteral("ERROR link no account ") + w.value(2));
            return;
        }
    }
    for (const FinancialStatements::PaymentRow& row : FinancialStatements::paymentReport(QString())) {
        if (row.payRef != w.value(1))
            continue;
        if (row.linked) {
            say(QStringLiteral("OK link linked"));
            return;
        }
        // The companion links the amount typed, at most the part.
        const double amount = w.size() > 3 ? w.value(3).toDouble() : row.unposted;
        QString err;
        if (!AccountChart::linkPaymentToChosenAccount(row.payRef, row.invRef, amount, row.payType, row.description,
                                                      account, &err)) {
            say(QStringLiteral("ERROR link ") + err);
            return;
        }
        say(QStringLiteral("OK link %1").arg(amount, 0, 'f', 2));
        return;
    }
    say(QStringLiteral("ERROR link no report row for ") + w.value(1));
}

} // namespace

bool handle(const QStringList& words)
{
    const QString command = words.value(0);
    if (command == QLatin1String("conflicts"))
        conflictList();
    else if (command == QLatin1String("resolve"))
        resolveConflict(words);
    else if (command == QLatin1String("link") && LastRelease::active())
        LastRelease::handle(words, tillCash());
    else if (command == QLatin1String("link"))
        linkPayment(words);
    else
        return false;
    return true;
}

} // namespace MeetingsDay
