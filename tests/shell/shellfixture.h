#pragma once

// Shared set-up of the shell tests: a private environment with the data layer open, a
// signed-in session whose employee (and so whose permissions) the test chooses, and small
// readers of the main window's sidebar and header.

#include "app/mainwindow.h"
#include "branch/branchfixture.h"
#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/settings/businessmode.h"
#include "data/databasemanager.h"
#include "support/rolemanagertestaccess.h"
#include "support/testenvironment.h"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

namespace ShellFixture {

const QString kUid = QStringLiteral("user-1");
const QString kBusiness = QStringLiteral("biz-1");

inline QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

using BranchFixture::exec;

// The signed-in employee: the owner, or a role that grants exactly `keys`. The employee is
// kept in the local cache, so every reload by the window (offline session) finds it again.
inline void setEmployee(const QStringList& keys, bool owner = false, const QString& uid = kUid)
{
    QVariantMap permissions;
    for (const QString& key : keys)
        permissions.insert(key, true);
    const QVariantMap employee{{QStringLiteral("uid"), uid},
                               {QStringLiteral("business_id"), kBusiness},
                               {QStringLiteral("name"), QStringLiteral("Rahim Uddin")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("role_id"), owner ? QStringLiteral("owner") : QStringLiteral("clerk")},
                               {QStringLiteral("branch_id"), 0}};
    const QVariantMap role{{QStringLiteral("id"), owner ? QStringLiteral("owner") : QStringLiteral("clerk")},
                           {QStringLiteral("name"), owner ? QStringLiteral("Owner") : QStringLiteral("Clerk")},
                           {QStringLiteral("permissions"), permissions}};
    QVERIFY(RoleManagerTestAccess::cacheCurrentEmployee(employee, role));
    RoleManager::instance().loadCurrentEmployee(false);
}

inline void setMode(Pharmacy::BusinessMode mode)
{
    QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("business_mode"), Pharmacy::modeToString(mode)));
}

// A private world with an offline session on the document store (no network) whose
// employee is the owner, in English, General mode.
class Environment
{
public:
    Environment()
        : m_env(std::make_unique<TestEnvironment>())
    {
        if (!TestEnvironment::openDatabase())
            return;
        AuthManager::instance().setSession({{QStringLiteral("uid"), kUid},
                                            {QStringLiteral("email"), QStringLiteral("rahim@example.com")},
                                            {QStringLiteral("display_name"), QStringLiteral("Rahim Uddin")}},
                                           kUid, kBusiness, QStringLiteral("firebase"), true);
        Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("en"));
        setEmployee({}, true);
        BranchContext::instance().refreshBranches();
    }

    TestEnvironment& env() { return *m_env; }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

inline QListWidgetItem* sidebarEntry(MainWindow& window, int page)
{
    QListWidget* list = window.sidebar();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(MainWindow::kKindRole).toInt() != 1 && item->data(MainWindow::kPageIndexRole).toInt() == page)
            return item;
    }
    return nullptr;
}

inline QListWidgetItem* groupHeader(MainWindow& window, const QString& group)
{
    QListWidget* list = window.sidebar();
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(MainWindow::kKindRole).toInt() == 1 && item->data(MainWindow::kGroupRole).toString() == group)
            return item;
    }
    return nullptr;
}

inline QString headerText(MainWindow& window, const char* objectName)
{
    auto* label = window.header()->findChild<QLabel*>(QLatin1String(objectName));
    return label ? label->text() : QString();
}

// A page the window built from its own class, not a bare widget standing in for one.
inline bool isRealPage(MainWindow& window, int page)
{
    const QWidget* widget = window.page(page);
    return widget && widget->metaObject() != &QWidget::staticMetaObject;
}

template <typename T>
T* pageAs(MainWindow& window, int index)
{
    return qobject_cast<T*>(window.page(index));
}

inline QWidget* headerWidget(MainWindow& window, const char* name)
{
    return window.header()->findChild<QWidget*>(QLatin1String(name));
}

inline QPushButton* headerButton(MainWindow& window, const char* name)
{
    return window.header()->findChild<QPushButton*>(QLatin1String(name));
}

inline void setWarehouses(bool on)
{
    QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("warehouse_enabled"), on ? QStringLiteral("1") : QStringLiteral("0")));
}

// Runs the event loop until `done` or a few seconds have passed.
inline bool settle(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 60000);
}

// The party a ledger page shows: its selector's current entry.
inline QString ledgerParty(MainWindow& window, int page)
{
    auto* selector = window.page(page)->findChild<QComboBox*>();
    return selector ? selector->currentData().toString() : QString();
}

} // namespace ShellFixture
