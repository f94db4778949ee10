// The gating helpers: widgets, actions and menu entries disabled for a denied permission,
// re-enabled when access returns, and the "Permission denied" warning of a handler.

#include "auth/authmanager.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/permissionguard.h"
#include "ui/scripteddialogs.h"

#include <QPushButton>
#include <QtTest>

#include <memory>

// Drives the gating helpers through real access changes: a test loads an employee into
// RoleManager, gates a control, then swaps or clears the employee and reads the enabled flag,
// tooltip and permDenied property. A widget's gate acts in the call that sets it and again on
// later changes. RoleManager and AuthManager are shared singletons, so each test starts with a new
// environment and with u-1 signed in, the same user the tests load as employee.
class TestPermissionGuard : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        AuthManager::instance().setSession({}, QStringLiteral("u-1"), QStringLiteral("B1"), QStringLiteral("php_api"), false);
    }
    void cleanup() { m_env.reset(); }

    void widgetFollowsAccess()
    {
        RoleManager& rm = RoleManager::instance();
        rm.setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), 0);

        QPushButton removeButton;
        removeButton.setToolTip(QStringLiteral("Delete the sale"));
        // The cashier lacks sales.delete, so the gate already blocks in this call, before any
        // access change.
        gateWidget(&removeButton, QStringLiteral("sales"), QStringLiteral("delete"));
        QVERIFY(!removeButton.isEnabled());
        QCOMPARE(removeButton.property("permDenied").toBool(), true);
        QCOMPARE(removeButton.toolTip(), QStringLiteral("You do not have permission (sales.delete)"));

        // A button allowed from the start is not touched; the page disabled it itself.
        QPushButton pageDisabled;
        pageDisabled.setEnabled(false);
        pageDisabled.setToolTip(QStringLiteral("Select a sale first"));
        gateWidget(&pageDisabled, QStringLiteral("sales"), QStringLiteral("view"));
        QVERIFY(!pageDisabled.isEnabled());
        QCOMPARE(pageDisabled.toolTip(), QStringLiteral("Select a sale first"));

        // Same user, other role: the manager holds sales.delete, so the gate lifts its own block.
        // It never blocked the page's button, which therefore stays disabled.
        rm.setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("manager"), 0);
        QVERIFY(removeButton.isEnabled());
        QCOMPARE(removeButton.property("permDenied").toBool(), false);
        QCOMPARE(removeButton.toolTip(), QString()); // an earlier tooltip is not restored
        QVERIFY(!pageDisabled.isEnabled());

        // With no employee loaded even sales.view is denied, so the second button now gets the
        // permDenied mark too.
        rm.clearCurrentEmployee();
        QVERIFY(!removeButton.isEnabled());
        QVERIFY(!pageDisabled.isEnabled());
        QCOMPARE(pageDisabled.property("permDenied").toBool(), true);

        // The gate ends with its widget.
        {
            QPushButton shortLived;
            gateWidget(&shortLived, QStringLiteral("sales"), QStringLiteral("create"));
        }
        rm.setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("owner"), 0);
        QVERIFY(removeButton.isEnabled());
        // The gate marked this button when access was lost, so regaining access enables it; that
        // the page had disabled it earlier is not remembered.
        QVERIFY(pageDisabled.isEnabled());
        gateWidget(nullptr, QStringLiteral("sales"), QStringLiteral("create"));
    }

    void actionsAndMenus()
    {
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), 0);

        QAction allowed(QStringLiteral("Print"));
        allowed.setEnabled(false);
        gateAction(&allowed, QStringLiteral("sales"), QStringLiteral("print"));
        QVERIFY(!allowed.isEnabled()); // stays as the page left it
        // Qt returns the action's text when no tooltip was set, so this shows that the gate set
        // none.
        QCOMPARE(allowed.toolTip(), QStringLiteral("Print"));

        QAction denied(QStringLiteral("Remove"));
        gateAction(&denied, QStringLiteral("sales"), QStringLiteral("delete"));
        QVERIFY(!denied.isEnabled());
        QCOMPARE(denied.toolTip(), QStringLiteral("You do not have permission (sales.delete)"));
        gateAction(nullptr, QStringLiteral("sales"), QStringLiteral("delete"));

        QMenu menu;
        QAction* del = menu.addAction(QStringLiteral("Delete"));
        QAction* delAll = menu.addAction(QStringLiteral("Delete All"));
        QAction* edit = menu.addAction(QStringLiteral("Edit"));
        QMenu* sub = menu.addMenu(QStringLiteral("More"));
        QAction* nested = sub->addAction(QStringLiteral("Delete line"));
        // The search text ignores case and need not be the whole label: "delete" hits "Delete" and
        // "Delete All" but not "Edit".
        gateMenuText(&menu, QStringLiteral("delete"), QStringLiteral("sales"), QStringLiteral("delete"));
        QVERIFY(!del->isEnabled());
        QVERIFY(!delAll->isEnabled());
        QVERIFY(edit->isEnabled());
        QVERIFY(nested->isEnabled()); // submenus are not searched

        // An empty search text matches every entry of the menu. The cashier is denied
        // inventory.view, which is what turns Edit off here.
        gateMenuText(&menu, QString(), QStringLiteral("inventory"), QStringLiteral("view"));
        QVERIFY(!edit->isEnabled());
        QVERIFY(!sub->menuAction()->isEnabled()); // the entry that opens the submenu is the menu's own
        QVERIFY(nested->isEnabled());
        gateMenuText(nullptr, QString(), QStringLiteral("sales"), QStringLiteral("view"));
    }

    void requireModuleActionWarns()
    {
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u-1"), QStringLiteral("cashier"), 0);
        // Has to exist before the first guarded call, so that the warning is recorded for the
        // checks below.
        Dialogs::ScriptedHandler dialogs;
        QWidget page;

        QVERIFY(requireModuleAction(&page, QStringLiteral("sales"), QStringLiteral("create")));
        QCOMPARE(dialogs.requests().size(), 0);

        QVERIFY(!requireModuleAction(&page, QStringLiteral("sales"), QStringLiteral("delete")));
        QCOMPARE(dialogs.requests().size(), 1);
        const Dialogs::Request shown = dialogs.last();
        QCOMPARE(shown.kind, Dialogs::Kind::Warning);
        QCOMPARE(shown.title, QStringLiteral("Permission denied"));
        QCOMPARE(shown.text, QStringLiteral("You do not have permission to delete in the sales module."));
        QCOMPARE(shown.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shown.defaultButton, QMessageBox::NoButton);
        QCOMPARE(shown.parent.data(), &page);

        // Names are filled in one pass: a "%" in them stays as it is.
        QVERIFY(!requireModuleAction(&page, QStringLiteral("%2"), QStringLiteral("%1")));
        // Two chained arg() calls would fail this check: once "%1" is put in for the action, the
        // second call finds that "%1" again and gives "to %2 in the %2 module".
        QCOMPARE(dialogs.last().text, QStringLiteral("You do not have permission to %1 in the %2 module."));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// The buttons, menus and page widget need a QApplication, so the guiless main would not do.
ORVANE_TEST_MAIN(TestPermissionGuard)
#include "tst_permissionguard.moc"
