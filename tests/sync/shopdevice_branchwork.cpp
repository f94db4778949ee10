// A shop that grows a branch while its members work, as commands of the shop device
// (shopdevice.cpp), each through the calls its window makes:
//
//   totals                      the opening page's Total Sales and Total Stock Value of today, of
//                               the whole shop for the owner (the branch in use for a user who sees
//                               one branch)                          -> "OK totals <sales> <stock value>"
//   refresh                     the main window's minute check of who the user is: the employee
//                               read again from the cloud         -> "OK refresh <branch code> <role>"
//   push                        the automatic sync's push after a change (no pull)
//                                                          -> "OK push <ok> <waiting> <parked>"
//   sendagain                   the Sync Center's Send Again of every change the cloud did not
//                               take                                     -> "OK sendagain <queued>"
//   elsewhere                   what the cloud told this device waits on the members' devices, as
//                               the Sync page and the Sync Center show it
//                               -> "OK elsewhere <json: ["<member>|<e-mail>|<changes>|<reason>", ...]>"

#include "shopdevice_branchwork.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "sync/refusedresend.h"
#include "sync/syncmanager.h"
#include "sync/waitingelsewhere.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>

using DeviceKit::data;
using DeviceKit::say;

namespace BranchWork {

namespace {

void totals()
{
    BranchContext& ctx = BranchContext::instance();
    const bool whole = ctx.isAdminLike() && !ctx.isAllBranches() && !ctx.isSingleBranchMode();
    const int branch = ctx.branchId();
    if (whole)
        ctx.setAllBranchesMode(true);
    const QDate today = QDate::currentDate();
    const DashboardReads::PeriodFigures f = DashboardReads::readPeriod(today, today);
    if (whole) {
        ctx.setAllBranchesMode(false);
        ctx.setCurrentBranch(branch);
    }
    if (!f.salesByDay || !f.stockValue) {
        say(QStringLiteral("ERROR totals unreadable"));
        return;
    }
    say(QStringLiteral("OK totals %1 %2")
            .arg(QString::number(DashboardReads::total(*f.salesByDay), 'f', 2), QString::number(*f.stockValue, 'f', 2)));
}

void refresh()
{
    RoleManager& roles = RoleManager::instance();
    roles.loadCurrentEmployee(!AuthManager::instance().isOfflineMode());
    const QString branch =
        SyncFixture::scalar(QStringLiteral("SELECT code FROM branches WHERE id=?"), {BranchContext::instance().branchId()})
            .toString();
    say(QStringLiteral("OK refresh %1 %2").arg(branch, roles.roleId()));
}

void pushOnly()
{
    SyncManager& sync = SyncManager::instance();
    const bool ok = sync.pushPendingOnly();
    say(QStringLiteral("OK push %1 %2 %3")
            .arg(ok ? 1 : 0)
            .arg(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('pending','failed')")))
            .arg(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('dead','conflict')"))));
}

void sendAgain()
{
    say(QStringLiteral("OK sendagain %1")
            .arg(RefusedResend::sendAgain(data().database(), SessionInfo::current().businessId)));
}

void elsewhere()
{
    QJsonArray devices;
    for (const WaitingElsewhere::Device& d : WaitingElsewhere::ofSession())
        devices.append(QStringLiteral("%1|%2|%3|%4").arg(d.member, d.email).arg(d.unsent).arg(d.reason));
    say(QStringLiteral("OK elsewhere ") + QString::fromUtf8(QJsonDocument(devices).toJson(QJsonDocument::Compact)));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("totals"))
        totals();
    else if (command == QLatin1String("refresh"))
        refresh();
    else if (command == QLatin1String("push"))
        pushOnly();
    else if (command == QLatin1String("sendagain"))
        sendAgain();
    else if (command == QLatin1String("elsewhere"))
        elsewhere();
    else
        return false;
    return true;
}

} // namespace BranchWork
