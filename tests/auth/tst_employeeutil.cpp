/*
 * Checks which name and role text currentEmployeeName() and currentEmployeeRole() give for the
 * person at work. Each data row seeds two singletons, the AuthManager session first and the cached
 * employee in RoleManager second, and then compares the answer with the expected text. The name
 * rows walk down a chain of sources: employee name, user record, business record and last a fixed
 * word. The same name is also read through ActingEmployee::name(), so the two must stay in step.
 */
#include "auth/employeeutil.h"
#include "data/settings/actingemployee.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>

// The role manager's cached employee, set without a cloud or a cache table.
class RoleManagerTestAccess
{
public:
    static void setEmployee(const QString& name, const QString& roleName, const QString& roleId)
    {
        // Writes the singleton's fields directly, so the values stand exactly as the row gives
        // them, spaces included.
        RoleManager& roles = RoleManager::instance();
        roles.m_employeeName = name;
        roles.m_roleName = roleName;
        roles.m_roleId = roleId;
    }
};

class TstEmployeeUtil : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs init() and cleanup() around each data row, not just around each test function,
    // so a row starts with an environment of its own.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void name_data()
    {
        QTest::addColumn<QString>("employeeName");
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QVariantMap>("business");
        QTest::addColumn<QString>("expected");

        using M = QVariantMap;
        QTest::newRow("no session") << "" << M{} << M{} << "Admin";
        QTest::newRow("employee name wins") << "Rahim" << M{{"display_name", "Disp"}, {"username", "user1"}}
                                            << M{} << "Rahim";
        // A display name of blanks counts as missing, so the search moves on to the username,
        // which is then trimmed from " user1 " to "user1".
        QTest::newRow("blank display name skipped") << "" << M{{"display_name", "   "}, {"username", " user1 "}}
                                                    << M{} << "user1";
        QTest::newRow("member named after the e-mail gives way to the display name")
            << "Owner.Newcomer" << M{{"email", "owner.newcomer@example.com"}, {"display_name", "Nadia Rahman"}} << M{}
            << "Nadia Rahman";
        // The same kind of name is still used when the record offers no display name; the result
        // is "owner.newcomer", not the whole address.
        QTest::newRow("member named after the e-mail, no display name")
            << "owner.newcomer" << M{{"email", "owner.newcomer@example.com"}} << M{} << "owner.newcomer";
        QTest::newRow("member's own name wins over the display name")
            << "Nadia" << M{{"email", "owner.newcomer@example.com"}, {"display_name", "Nadia Rahman"}} << M{}
            << "Nadia";
        QTest::newRow("trimmed") << "  Karim  " << M{} << M{} << "Karim";
        QTest::newRow("user record owner name") << "" << M{{"owner_name", "Owner O"}} << M{} << "Owner O";
        QTest::newRow("user record: full name after display keys") << "" << M{{"full_name", "Full F"}} << M{}
                                                                   << "Full F";
        // Any usable entry in the user record, even a bare e-mail, comes before the business
        // record.
        QTest::newRow("e-mail before the business") << "" << M{{"email", "a@b.c"}} << M{{"owner_name", "Biz O"}}
                                                    << "a@b.c";
        QTest::newRow("business owner before shop") << "" << M{} << M{{"owner_name", "Biz O"}, {"shop_name", "Shop"}}
                                                    << "Biz O";
        QTest::newRow("shop name only") << "" << M{} << M{{"shop_name", "Shop"}} << "Shop";
        QTest::newRow("a number as text") << "" << M{{"owner_name", 42}} << M{} << "42";
    }

    void name()
    {
        QFETCH(QString, employeeName);
        QFETCH(QVariantMap, user);
        QFETCH(QVariantMap, business);
        QFETCH(QString, expected);
        // The employee is written after the session, so the row's own value is what stands when
        // the name is read.
        AuthManager::instance().setSession(user, QString(), QString(), QString(), false, business);
        RoleManagerTestAccess::setEmployee(employeeName, QString(), QString());
        QCOMPARE(currentEmployeeName(), expected);
        // The data layer stamps postings with the same name.
        QCOMPARE(ActingEmployee::name(), expected);
    }

    // The session's own record: "name" comes before "full_name" (display_name is taken
    // by the session itself, so it is left out here).
    void userRecordOrder()
    {
        AuthManager& auth = AuthManager::instance();
        auth.setSession({{QStringLiteral("full_name"), QStringLiteral("Full")}}, QString(), QString(), QString(), false);
        RoleManagerTestAccess::setEmployee(QString(), QString(), QString());
        // Shows that "full_name" works alone, so the second half of the test can only pass through
        // the order of the keys.
        QCOMPARE(currentEmployeeName(), QStringLiteral("Full"));
        auth.setSession({{QStringLiteral("full_name"), QStringLiteral("Full")}, {QStringLiteral("name"), QStringLiteral("Name")}},
                        QString(), QString(), QString(), false);
        RoleManagerTestAccess::setEmployee(QString(), QString(), QString());
        QCOMPARE(currentEmployeeName(), QStringLiteral("Name"));
    }

    void role_data()
    {
        QTest::addColumn<QString>("roleName");
        QTest::addColumn<QString>("roleId");
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("expected");

        using M = QVariantMap;
        QTest::newRow("no session") << "" << "" << M{} << "Staff";
        QTest::newRow("role name") << " Cashier " << "cashier" << M{} << "Cashier";
        QTest::newRow("no role name: the session's") << "" << "" << M{{"role", "Manager"}} << "Manager";
        // Blanks count as no role name, and with no session role either the answer falls back to
        // "Staff".
        QTest::newRow("blank role name and no session role") << "  " << "" << M{} << "Staff";
        // A role without a name of its own reads as its built-in role's name, never its id.
        QTest::newRow("owner without names") << "" << "owner" << M{} << "Owner";
        // The branch part of the ID is dropped: "br_2_cashier" reads as "Cashier", the same as the
        // plain built-in role.
        QTest::newRow("branch cashier without names") << "" << "br_2_cashier" << M{} << "Cashier";
    }

    void role()
    {
        QFETCH(QString, roleName);
        QFETCH(QString, roleId);
        QFETCH(QVariantMap, user);
        QFETCH(QString, expected);
        AuthManager::instance().setSession(user, QString(), QString(), QString(), false);
        RoleManagerTestAccess::setEmployee(QString(), roleName, roleId);
        QCOMPARE(currentEmployeeRole(), expected);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TstEmployeeUtil)
#include "tst_employeeutil.moc"
