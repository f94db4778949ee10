#include "data/money/startingcash.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"

#include <QDebug>
#include <QObject>
#include <QSqlQuery>

namespace StartingCash {

namespace {

// Kept on this device only (the "_" keys never travel): the till is still to be opened,
// once the branch is known to the cloud by its uuid, so that other devices can place it.
const QString kTillPendingKey = QStringLiteral("_first_till_pending");

void setTillPending(QSqlDatabase db, bool pending)
{
    QSqlQuery q(db);
    if (pending) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,'1')"));
    } else {
        q.prepare(QStringLiteral("DELETE FROM settings WHERE key=?"));
    }
    q.addBindValue(kTillPendingKey);
    q.exec();
}

bool tillPending(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM settings WHERE key=? AND value='1'"));
    q.addBindValue(kTillPendingKey);
    return q.exec() && q.next();
}

// The branch's name when the cloud knows it (a uuid); empty while it does not.
QString placedTillBranchName(QSqlDatabase db, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM branches WHERE id=? AND COALESCE(branch_uuid,'')<>''"));
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return QString();
    const QString name = q.value(0).toString().trimmed();
    return name.isEmpty() ? QStringLiteral("Main Branch") : name;
}

void retryTillWhenPlaced()
{
    static bool armed = false;
    if (armed)
        return;
    armed = true;
    QObject::connect(&BranchContext::instance(), &BranchContext::branchesListChanged, [] {
        DatabaseManager& dm = DatabaseManager::instance();
        if (!dm.isOpen() || !tillPending(dm.database()))
            return;
        QString err;
        if (!openForNewBusiness(nullptr, &err))
            qWarning().noquote() << err;
    });
}

} // namespace

bool openForNewBusiness(int* accountId, QString* err)
{
    if (accountId)
        *accountId = 0;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return true;
    QSqlDatabase db = dm.database();
    // Any account at all, open or closed, of any branch: a business with books of its own
    // (or a device that already took them from the cloud) keeps them as they are.
    QSqlQuery any(db);
    if (!any.exec(QStringLiteral("SELECT 1 FROM accounts LIMIT 1"))) {
        if (err)
            *err = QStringLiteral("The money accounts could not be read.");
        return false;
    }
    if (any.next()) {
        setTillPending(db, false);
        return true;
    }
    BranchContext& ctx = BranchContext::instance();
    // Right after setup the branch list may still be the one of the file open before.
    if (ctx.branchId() != dm.currentBranchId())
        ctx.refreshBranches();
    const QString branch = placedTillBranchName(db, dm.currentBranchId());
    if (branch.isEmpty() || !ctx.mayWriteIn(dm.currentBranchId())) {
        // Opened once the branch is placed: an account queued before would reach the
        // other devices naming no branch they know.
        setTillPending(db, true);
        retryTillWhenPlaced();
        return true;
    }
    QString why;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("%1 Cash").arg(branch)},
                                                {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                               0.0, &why);
    if (id <= 0) {
        if (err)
            *err = QStringLiteral("The cash account was not opened: %1").arg(why);
        return false;
    }
    setTillPending(db, false);
    if (accountId)
        *accountId = id;
    if (dm.mappedAccountForPayment(QStringLiteral("Cash")) <= 0
        && !dm.setMappedAccountForPayment(QStringLiteral("Cash"), id, &why)) {
        if (err)
            *err = QStringLiteral("The cash account was not made the till's account: %1").arg(why);
        return false;
    }
    return true;
}

} // namespace StartingCash
