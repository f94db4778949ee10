/*
 * Tells whether a page's last read is still current by comparing a stored pair of SQLite counters
 * and a text key with fresh ones. mark() stores both and unchanged() compares them.
 */
#include "pages/shared/shownstamp.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "ui/languagemanager.h"

#include <QDate>
#include <QSqlQuery>

ShownStamp::Stamp ShownStamp::fileStamp()
{
    QSqlQuery q(DatabaseManager::instance().database());
    // SQLite's total_changes() counts rows changed through this connection, while data_version
    // moves when another connection commits, so both are needed. A failed query gives -1.
    const qint64 ownChanges = q.exec(QStringLiteral("SELECT total_changes()")) && q.next() ? q.value(0).toLongLong() : -1;
    const qint64 otherCommits =
        q.exec(QStringLiteral("PRAGMA data_version")) && q.next() ? q.value(0).toLongLong() : -1;
    return {ownChanges, otherCommits};
}

QString ShownStamp::currentView()
{
    const BranchContext& branch = BranchContext::instance();
    const RoleManager& role = RoleManager::instance();
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(QDate::currentDate().toString(Qt::ISODate))
        .arg(branch.branchId())
        .arg(int(branch.isAllBranches()))
        .arg(role.employeeUid(), role.roleId())
        .arg(int(LanguageManager::bengaliInForce()));
}

void ShownStamp::mark()
{
    m_stamp = fileStamp();
    m_view = currentView();
}

bool ShownStamp::unchanged() const
{
    // The view first: it costs no read.
    return m_stamp && m_view == currentView() && *m_stamp == fileStamp();
}
