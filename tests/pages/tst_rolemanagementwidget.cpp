// The employees and roles page, offscreen against the cloud stand-in: the roles it offers,
// creating an employee from the form, the permission matrix and its save with one branch
// and with several, creating and deleting roles, the read-only All Branches view, the
// freshness of the team list, and the refusals a manager with lesser rights meets.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "branch/branchfixture.h"
#include "cloud/firebaseclient.h"
#include "data/branches/branchcontext.h"
#include "pages/roles/rolemanagementwidget.h"
#include "pages/settings/settingswidget.h"
#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStandardPaths>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <memory>

using BranchFixture::scalar;

namespace {

// These ids appear in the configured client, in the document paths and in the fault's path
// pattern, so they must stay the same in all of them.
const QString kProject = QStringLiteral("demo-orvane");
const QString kBusiness = QStringLiteral("biz-page");
const QString kOwner = QStringLiteral("owner-1");

using FirestoreTest::idToken;
using FirestoreTest::text;

// Firestore wraps each value in an object naming its type, as in {"role_id": {"stringValue":
// "cashier"}}. A missing field or one of another type gives an empty string, so the integer
// branch_id has to be read separately.
QString field(const QJsonObject& fields, const QString& name)
{
    return fields.value(name).toObject().value(QStringLiteral("stringValue")).toString();
}

} // namespace

class TestRoleManagementWidget : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void cleanupTestCase() { m_standin.stop(); }
    void init();
    void cleanup();

    void listsRolesAndCreatesEmployee();
    void matrixRules();
    void savingTheMatrix_data();
    void savingTheMatrix();
    void newRoleIds_data();
    void newRoleIds();
    void deletingARoleInUseIsRefused();
    void allBranchesModeIsReadOnly();
    void freshnessRule();
    void lesserManagerIsRefused();
    void settingsPageHostsTheSectionForManagersOnly();
    void iconsAreDrawnIntoTheUsersOwnCache();
    void teamListSearchAndEmptyTexts();
    void ownerIsListedByTheNameGivenAtSetup();
    void theFormShowsTheEmployeesBranchAndRole();

private:
    // Signed in as uid with the role, with `branches` branches (the current one the last).
    void signInAs(const QString& uid, const QString& roleId, int branches = 1);
    // Without a branchId the record carries no branch_id field at all, rather than a zero.
    void putEmployee(const QString& uid, const QString& roleId, int branchId = 0);
    QJsonObject storedFields(const QString& path);
    int employeeReads();
    // Looks the checkbox up by the two halves of a permission name: "sales" and "create" give the
    // box for sales.create. The names must match the page's own keys, since an unknown one has no
    // box.
    static QCheckBox* box(RoleManagementWidget& page, const char* module, const char* action)
    {
        return page.m_matrix.value(QLatin1String(module)).value(QLatin1String(action));
    }
    static void selectRole(RoleManagementWidget& page, const QString& id)
    {
        const int index = page.m_roleSel->findData(id);
        // A failed check here returns from this helper alone. The calling test is marked as failed
        // but goes on with whatever role was selected before.
        QVERIFY2(index >= 0, qPrintable(id));
        page.m_roleSel->setCurrentIndex(index);
    }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    // Filled by signInAs(): the main branch comes first, the added ones follow in order, and the
    // last is the current branch.
    QList<int> m_branchIds;
};

void TestRoleManagementWidget::init()
{
    // A new environment for each test, made before the client is configured or a database opened.
    m_env = std::make_unique<TestEnvironment>();
    useFirestoreStandin(m_standin);
    m_standin.command(QStringLiteral("firebaseauth.clear"));
    qputenv("FIREBASE_AUTH_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(m_standin.port()));
    FirebaseClient& fc = FirebaseClient::instance();
    fc.configure(kProject, QStringLiteral("test-key"));
    fc.setBusinessId(kBusiness);
    // The business document is written under the owner's token. signInAs() later puts in the token
    // of the user the test is about.
    QVERIFY(fc.setAuthToken(idToken(kOwner)));
    QVERIFY2(fc.writeRootDocument(QStringLiteral("businesses"), kBusiness,
                                  {{QStringLiteral("id"), kBusiness}, {QStringLiteral("owner_uid"), kOwner}}),
             qPrintable(fc.lastError()));
}

void TestRoleManagementWidget::cleanup()
{
    // Environment variables belong to the whole process and would otherwise outlast the test.
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    qunsetenv("FIREBASE_AUTH_EMULATOR_HOST");
    // Released here and not left to init(), whose assignment builds the new environment before it
    // drops the old one, so that two would exist at the same time.
    m_env.reset();
}

void TestRoleManagementWidget::signInAs(const QString& uid, const QString& roleId, int branches)
{
    // The session comes first, then the database, the branches and the current employee. Tests
    // that need rows of their own in the database must add them after this function, since it is
    // what opens it.
    AuthManager::instance().setSession({{QStringLiteral("uid"), uid}}, uid, kBusiness, QStringLiteral("firebase"), false);
    QVERIFY(BranchFixture::openDatabase());
    m_branchIds = {DatabaseManager::instance().mainBranchId()};
    // Counting starts at 2 because the main branch already exists: a count of 3 adds "Branch 2"
    // with code B2 and "Branch 3" with code B3.
    for (int i = 2; i <= branches; ++i)
        m_branchIds << BranchFixture::addBranch(QStringLiteral("Branch %1").arg(i), QStringLiteral("B%1").arg(i),
                                                QStringLiteral("Active"), false, kBusiness);
    // The rows were added straight to the database, so the context has to reread them before one
    // of them can be made current.
    BranchContext::instance().refreshBranches();
    const int current = m_branchIds.last();
    // The employee is tied to the current branch only when there are several branches and the role
    // is not owner. In the other cases 0 is passed, so an owner with two branches gets 0 as well.
    RoleManager::instance().setCurrentEmployee(uid, roleId, branches > 1 && roleId != QLatin1String("owner") ? current : 0);
    QVERIFY(BranchContext::instance().setCurrentBranch(current));
    QVERIFY(FirebaseClient::instance().setAuthToken(idToken(uid)));
}

void TestRoleManagementWidget::putEmployee(const QString& uid, const QString& roleId, int branchId)
{
    // The name is the uid in capitals, "nadia" becoming "NADIA". Tests rely on this to recognise a
    // name that was left unchanged.
    QJsonObject fields{{QStringLiteral("uid"), text(uid)},
                       {QStringLiteral("name"), text(uid.toUpper())},
                       {QStringLiteral("email"), text(uid + QStringLiteral("@example.com"))},
                       {QStringLiteral("role_id"), text(roleId)},
                       {QStringLiteral("status"), text(QStringLiteral("active"))}};
    // Firestore's JSON form carries integers as strings, hence the conversion of the number.
    if (branchId > 0)
        fields.insert(QStringLiteral("branch_id"), QJsonObject{{QStringLiteral("integerValue"), QString::number(branchId)}});
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/employees/%2").arg(kBusiness, uid), fields);
}

QJsonObject TestRoleManagementWidget::storedFields(const QString& path)
{
    return m_standin.command(QStringLiteral("firestore.get"), {{QStringLiteral("project"), kProject},
                                                              {QStringLiteral("path"), path}})
        .value(QStringLiteral("document"))
        .toObject()
        .value(QStringLiteral("fields"))
        .toObject();
}

int TestRoleManagementWidget::employeeReads()
{
    int reads = 0;
    for (const QJsonValue& entry : m_standin.journal()) {
        const QJsonObject request = entry.toObject();
        // Counts reads of the whole list. A read of one member, with a path such as
        // .../employees/emp-1, does not end in /employees and is left out. The count covers what
        // the journal holds since it was last cleared.
        if (request.value(QStringLiteral("method")).toString() == QLatin1String("GET")
            && request.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/employees")))
            ++reads;
    }
    return reads;
}

void TestRoleManagementWidget::listsRolesAndCreatesEmployee()
{
    signInAs(kOwner, QStringLiteral("owner"));
    RoleManagementWidget page;
    QStringList ids;
    // The ids are collected in the order the combo box shows them, so the comparison checks the
    // sorting as well as the contents.
    for (int i = 0; i < page.m_roleSel->count(); ++i)
        ids << page.m_roleSel->itemData(i).toString();
    // Built-ins in their display order first, the rest by name.
    QCOMPARE(ids, (QStringList{QStringLiteral("sales_manager"), QStringLiteral("purchase_manager"),
                               QStringLiteral("accountant"), QStringLiteral("hr_manager"), QStringLiteral("technician"),
                               QStringLiteral("viewer"), QStringLiteral("employee"), QStringLiteral("cashier"),
                               QStringLiteral("kitchen"), QStringLiteral("manager"), QStringLiteral("waiter")}));
    // A page that has just been built has its form set for a new employee, with the plain employee
    // role chosen.
    QCOMPARE(page.m_role->currentData().toString(), QStringLiteral("employee"));
    QCOMPARE(page.m_saveEmployee->text(), QStringLiteral("💾  Create Employee"));

    page.m_name->setText(QStringLiteral("Nadia Rahman"));
    // Typed with capitals on purpose: the stored address is expected in lower case further down.
    page.m_email->setText(QStringLiteral("Nadia@Example.com"));
    page.m_username->setText(QStringLiteral("nadia"));
    // The length sign-in asks for, stated in the hint and checked on save.
    QCOMPARE(page.m_password->placeholderText(), QStringLiteral("At least 8 characters"));
    // Seven characters, one short of the limit; the next attempt has exactly eight and must pass.
    page.m_password->setText(QStringLiteral("secret1"));
    page.m_saveEmployee->click();
    QCOMPARE(page.m_formError->text(), QStringLiteral("⚠  Password must be at least 8 characters."));

    // Only the password and the role are set again. The name, e-mail and username must have
    // survived the refusal for this second press to succeed.
    page.m_password->setText(QStringLiteral("secret12"));
    page.m_role->setCurrentIndex(page.m_role->findData(QStringLiteral("cashier")));
    page.m_saveEmployee->click();
    QVERIFY2(page.m_formError->isHidden(), qPrintable(page.m_formError->text()));
    QCOMPARE(page.m_toast->text(), QStringLiteral("✅  Employee created successfully."));
    // Said beside the button too: the page's toast may be scrolled out of sight.
    auto* saved = page.findChild<QLabel*>(QStringLiteral("employeeSaved"));
    QVERIFY(saved);
    QVERIFY(!saved->isHidden());
    QCOMPARE(saved->text(), QStringLiteral("✅  Employee created successfully."));

    // After creation the new employee becomes the selected one and the form turns to editing, so
    // the uid can be taken from the page.
    const QString uid = page.m_selectedUid;
    QVERIFY(!uid.isEmpty());
    QCOMPARE(page.m_formTitle->text(), QStringLiteral("✏️  Edit Employee"));
    page.selectEmployeeByUid(QString()); // no such entry: nothing changes
    QCOMPARE(page.m_list->currentItem()->data(Qt::UserRole).toString(), uid);
    // One press of the button leaves four traces, checked in turn: the employee document, the user
    // document with the role, the username document pointing to the uid, and a local row linking
    // the user to the branch.
    const QJsonObject employee = storedFields(QStringLiteral("businesses/%1/employees/%2").arg(kBusiness, uid));
    QCOMPARE(field(employee, QStringLiteral("role_id")), QStringLiteral("cashier"));
    QCOMPARE(field(employee, QStringLiteral("email")), QStringLiteral("nadia@example.com"));
    QCOMPARE(field(storedFields(QStringLiteral("users/") + uid), QStringLiteral("role")), QStringLiteral("cashier"));
    QCOMPARE(field(storedFields(QStringLiteral("usernames/nadia")), QStringLiteral("uid")), uid);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_users WHERE user_id=? AND branch_id=? AND business_id=?"),
                    {uid, m_branchIds.first(), kBusiness})
                 .toInt(),
             1);
}

void TestRoleManagementWidget::matrixRules()
{
    signInAs(kOwner, QStringLiteral("owner"));
    RoleManagementWidget page;
    selectRole(page, QStringLiteral("cashier"));
    // A starting condition: with the box already off, the clearing checked below would prove
    // nothing.
    QVERIFY(box(page, "sales", "create")->isChecked());

    // Unchecking view clears the row; checking another right checks view.
    box(page, "sales", "view")->setChecked(false);
    for (QCheckBox* b : page.m_matrix.value(QStringLiteral("sales")))
        QVERIFY(!b->isChecked());
    box(page, "inventory", "edit")->setChecked(true);
    QVERIFY(box(page, "inventory", "view")->isChecked());

    // The ALL box follows its row, and sets the whole row when clicked.
    QCheckBox* all = page.m_rowAll.value(QStringLiteral("reports"));
    QVERIFY(!all->isChecked());
    // Ticking the boxes one at a time must bring the ALL box on by itself, and taking one away
    // must turn it off again.
    for (QCheckBox* b : page.m_matrix.value(QStringLiteral("reports")))
        b->setChecked(true);
    QVERIFY(all->isChecked());
    box(page, "reports", "print")->setChecked(false);
    QVERIFY(!all->isChecked());
    // The ALL box is off at this point because of the one missing right, so the click switches the
    // full row on.
    all->click();
    for (QCheckBox* b : page.m_matrix.value(QStringLiteral("reports")))
        QVERIFY(b->isChecked());

    // The View column title clears the matrix only when every view is on; Export switches
    // export on in every row, and view with it.
    page.m_columnButtons.at(5)->click();
    QVERIFY(box(page, "backup", "export")->isChecked());
    QVERIFY(box(page, "backup", "view")->isChecked());

    // Sixteen permissions over sixteen accessible modules means one for each, the view right. That
    // is why no ALL box may be on afterwards.
    page.applyPreset(1);
    QVERIFY(page.m_roleSummary->text().contains(QStringLiteral("<b>16</b> of 16 modules accessible  ·  16 module "
                                                               "permissions + 0 special permissions")));
    for (QCheckBox* rowAll : std::as_const(page.m_rowAll))
        QVERIFY(!rowAll->isChecked());
    // This preset grants everything, special permissions included. It also sets up the next click,
    // which clears the matrix only when all the view boxes are on.
    page.applyPreset(0);
    for (QCheckBox* rowAll : std::as_const(page.m_rowAll))
        QVERIFY(rowAll->isChecked());
    for (QCheckBox* special : std::as_const(page.m_special))
        QVERIFY(special->isChecked());
    page.m_columnButtons.at(0)->click(); // every view was on: the whole matrix clears
    for (const auto& row : std::as_const(page.m_matrix)) {
        for (QCheckBox* b : row)
            QVERIFY(!b->isChecked());
    }
    page.applyPreset(2);
    for (QCheckBox* special : std::as_const(page.m_special))
        QVERIFY(!special->isChecked());

    // A label with an ampersand shows it.
    QCOMPARE(page.m_special.value(QStringLiteral("profit.view"))->text(), QStringLiteral("See profit && cost prices"));

    // Owner and admin are shown with every right and cannot be touched.
    QVERIFY(page.m_lockBanner->isHidden());
}

void TestRoleManagementWidget::savingTheMatrix_data()
{
    // The number of branches decides both the role's id and the table it is saved in, so the two
    // rows take different paths through the same test.
    QTest::addColumn<int>("branches");
    QTest::newRow("one branch: a role definition row") << 1;
    QTest::newRow("two branches: a branch role and its outbox row") << 2;
}

void TestRoleManagementWidget::savingTheMatrix()
{
    QFETCH(int, branches);
    signInAs(kOwner, QStringLiteral("owner"), branches);
    RoleManagementWidget page;
    const int branch = m_branchIds.last();
    // With several branches each has its own copy of a role, with the branch id in its name: for
    // branch 2 the cashier is br_2_cashier.
    const QString id = branches == 1 ? QStringLiteral("cashier") : QStringLiteral("br_%1_cashier").arg(branch);
    selectRole(page, id);
    // Only create is ticked, yet inventory.view is expected in the stored rights as well, because
    // the matrix adds view by itself.
    box(page, "inventory", "create")->setChecked(true);
    page.m_special.value(QStringLiteral("salary.view"))->setChecked(true);
    page.m_saveRoleTop->click();
    QCOMPARE(page.m_toast->text(), QStringLiteral("✅  Permissions saved for “Cashier”."));

    QVariantMap stored;
    if (branches == 1) {
        // The settings row holds an object with the rights under "permissions", while the
        // branch_roles column read in the other case holds the rights directly. The two are
        // unwrapped differently to give the same map.
        stored = QJsonDocument::fromJson(
                     scalar(QStringLiteral("SELECT value FROM settings WHERE key='role_def_cashier'")).toString().toUtf8())
                     .object()
                     .toVariantMap()
                     .value(QStringLiteral("permissions"))
                     .toMap();
        // A business with one branch must leave the branch table alone and queue nothing for it.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_roles")).toInt(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='branch_roles'")).toInt(), 0);
    } else {
        stored = QJsonDocument::fromJson(scalar(QStringLiteral("SELECT permissions_json FROM branch_roles WHERE role_id=? "
                                                               "AND branch_id=?"),
                                                {id, branch})
                                             .toString()
                                             .toUtf8())
                     .object()
                     .toVariantMap();
        // Exactly one queued upsert is expected for the save, found by the branch role's own id.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='branch_roles' AND "
                                       "record_id=? AND operation='upsert'"),
                        {id})
                     .toInt(),
                 1);
        // An underscore matches any character in LIKE, so it is escaped here to count only keys
        // that really begin with role_def_.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key LIKE 'role\\_def\\_%' ESCAPE '\\'")).toInt(), 0);
        // A branch role never holds the business-wide settings, and shows them locked.
        QVERIFY(!page.m_special.value(QStringLiteral("business.settings"))->isEnabled());
    }
    // The save stores an entry for each permission in the catalogue, refused ones too.
    // business.settings can therefore be compared with false below; a missing key would give an
    // invalid value, which is not equal to false.
    QCOMPARE(stored.size(), RoleManager::permissionCatalog().size() + 0);
    QCOMPARE(stored.value(QStringLiteral("inventory.create")), QVariant(true));
    QCOMPARE(stored.value(QStringLiteral("inventory.view")), QVariant(true));
    QCOMPARE(stored.value(QStringLiteral("salary.view")), QVariant(true));
    QCOMPARE(stored.value(QStringLiteral("business.settings")), QVariant(false));
}

void TestRoleManagementWidget::newRoleIds_data()
{
    QTest::addColumn<int>("branches");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    // The id comes from the typed name without its outer spaces, in lower case and with an
    // underscore between the words.
    QTest::newRow("one branch") << 1 << "  Store Keeper " << "store_keeper";
    QTest::newRow("current branch 3") << 3 << "  Store Keeper " << "br_3_store_keeper";
    // Nothing in this name can be used in an id, so the page makes one up. The name itself is
    // still accepted and shown as typed.
    QTest::newRow("no usable characters") << 1 << "!!!" << "role_12";
}

void TestRoleManagementWidget::newRoleIds()
{
    QFETCH(int, branches);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    signInAs(kOwner, QStringLiteral("owner"), branches);
    // The expected ids contain a literal branch number, so the current branch must really have the
    // id that the data row counts on.
    QCOMPARE(BranchContext::instance().branchId(), branches);
    RoleManagementWidget page;
    Dialogs::ScriptedHandler dialogs;
    // The answer is queued before the click, because the click opens the prompt and waits for it.
    dialogs.answerText(typed);
    page.m_btnNewRole->click();
    QCOMPARE(dialogs.last().title, QStringLiteral("New Role"));
    QVERIFY2(page.m_rolesCache.contains(expected), qPrintable(page.m_toast->text()));
    // The new role must also be the selected one, so that the matrix checked below is the new
    // role's and not that of the role shown before.
    QCOMPARE(page.m_roleSel->currentData().toString(), expected);
    QCOMPARE(page.m_stack->currentIndex(), 1);
    const QString name = typed.trimmed();
    QCOMPARE(page.m_toast->text(),
             QStringLiteral("✅  Role “%1” created. Now choose its permissions and press Save.").arg(name));
    // A new role starts with the viewer's rights.
    QVERIFY(box(page, "dashboard", "view")->isChecked());
    QVERIFY(!box(page, "sales", "create")->isChecked());

    // The same name again is refused (a made-up id is new every time).
    if (!expected.startsWith(QLatin1String("role_"))) {
        // The second attempt types the same name, spaces included, and so arrives at the same id
        // as the first.
        dialogs.answerText(typed);
        page.m_btnNewRole->click();
        QCOMPARE(page.m_toast->text(), QStringLiteral("⚠  A role with this name already exists."));
    }
}

void TestRoleManagementWidget::deletingARoleInUseIsRefused()
{
    signInAs(kOwner, QStringLiteral("owner"));
    // The role is saved through RoleManager, which puts it in the settings row counted below. It
    // must exist before the page is built so that its role list offers it.
    QVERIFY(RoleManager::instance().saveRole(QStringLiteral("till"), QStringLiteral("Till"), {}));
    putEmployee(QStringLiteral("emp-1"), QStringLiteral("till"));
    RoleManagementWidget page;
    selectRole(page, QStringLiteral("till"));
    Dialogs::ScriptedHandler dialogs;
    page.m_btnDeleteRole->click();
    QCOMPARE(page.m_toast->text(), QStringLiteral("⚠  1 employee(s) still use this role. Move them to another role first."));
    // The refusal comes before any question: no confirmation may have been asked for a role that
    // cannot go.
    QCOMPARE(dialogs.requests().size(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='role_def_till'")).toInt(), 1);

    // Once nobody uses it, it goes after a Yes.
    putEmployee(QStringLiteral("emp-1"), QStringLiteral("viewer"));
    page.refreshEmployees();
    selectRole(page, QStringLiteral("till"));
    dialogs.answerButton(QMessageBox::Yes);
    page.m_btnDeleteRole->click();
    QCOMPARE(dialogs.last().text, QStringLiteral("Delete the role “Till”? This cannot be undone."));
    QCOMPARE(page.m_toast->text(), QStringLiteral("🗑  Role “Till” deleted."));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='role_def_till'")).toInt(), 0);
}

// With several branches the form names the branch: a new employee's is the branch the
// header shows, and an employee opened while another branch is shown keeps their own branch
// and role (the first role of the list would be saved at the next press).
void TestRoleManagementWidget::theFormShowsTheEmployeesBranchAndRole()
{
    signInAs(kOwner, QStringLiteral("owner"), 2);
    const int main = m_branchIds.first();
    const int second = m_branchIds.last();
    // The record disagrees with itself on purpose: its role id names the main branch while
    // branch_id names the second. With ids 1 and 2 it holds br_1_cashier in branch 2, and the form
    // is expected to show br_2_cashier.
    putEmployee(QStringLiteral("emp-9"), QStringLiteral("br_%1_cashier").arg(main), second);
    RoleManagementWidget page;
    page.reload();
    auto* branch = page.findChild<QComboBox*>(QStringLiteral("employeeBranch"));
    QVERIFY(branch);
    QVERIFY(!branch->isHidden());
    page.newEmployee();
    QCOMPARE(branch->currentData().toInt(), second);
    QCOMPARE(page.m_role->currentData().toString(), QStringLiteral("br_%1_employee").arg(second));

    page.selectEmployeeByUid(QStringLiteral("emp-9"));
    QCOMPARE(page.m_selectedUid, QStringLiteral("emp-9"));
    QCOMPARE(branch->currentData().toInt(), second);
    // The name shown has no trace of the branch; only the id behind it differs between branches.
    QCOMPARE(page.m_role->currentText(), QStringLiteral("Cashier"));
    QCOMPARE(page.m_role->currentData().toString(), QStringLiteral("br_%1_cashier").arg(second));

    // Another branch chosen in the form: the same role of that branch.
    branch->setCurrentIndex(branch->findData(main));
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it to set off the page's reaction.
    emit branch->activated(branch->currentIndex());
    QCOMPARE(page.m_role->currentData().toString(), QStringLiteral("br_%1_cashier").arg(main));
    // Saved there: the employee works in that branch now.
    page.m_saveEmployee->click();
    QVERIFY2(page.m_formError->isHidden(), qPrintable(page.m_formError->text()));
    // Read back from the server: the role id and the branch must both have moved to the main
    // branch, so that the record now agrees with itself.
    const QJsonObject stored = storedFields(QStringLiteral("businesses/%1/employees/emp-9").arg(kBusiness));
    QCOMPARE(field(stored, QStringLiteral("role_id")), QStringLiteral("br_%1_cashier").arg(main));
    QCOMPARE(stored.value(QStringLiteral("branch_id")).toObject().value(QStringLiteral("integerValue")).toString(),
             QString::number(main));
}

void TestRoleManagementWidget::allBranchesModeIsReadOnly()
{
    signInAs(kOwner, QStringLiteral("owner"), 2);
    // Switched on before the page is built, so the page must come up locked without having seen
    // the change happen.
    QVERIFY(BranchContext::instance().setAllBranchesMode(true));
    RoleManagementWidget page;
    QVERIFY(!page.m_lockBanner->isHidden());
    for (const auto& row : std::as_const(page.m_matrix)) {
        for (QCheckBox* b : row)
            QVERIFY(!b->isEnabled());
    }
    for (QCheckBox* b : std::as_const(page.m_rowAll))
        QVERIFY(!b->isEnabled());
    for (QCheckBox* b : std::as_const(page.m_special))
        QVERIFY(!b->isEnabled());
    for (QPushButton* b : page.m_presetButtons + page.m_columnButtons)
        QVERIFY(!b->isEnabled());
    // Covers what changes data outside the matrix: creating, deleting and saving roles, and the
    // employee form with its name field.
    for (QWidget* w : QList<QWidget*>{page.m_btnNewRole, page.m_btnDeleteRole, page.m_saveRoleTop, page.m_saveEmployee,
                                      page.m_newEmployee, page.m_name})
        QVERIFY(!w->isEnabled());
    // The branch selector stays usable as the way back to a single branch. Its value 0 stands for
    // all branches.
    QVERIFY(page.m_branchSel->isEnabled());
    QCOMPARE(page.m_branchSel->currentData().toInt(), 0);
}

void TestRoleManagementWidget::freshnessRule()
{
    signInAs(kOwner, QStringLiteral("owner"));
    putEmployee(QStringLiteral("emp-1"), QStringLiteral("cashier"));
    qint64 now = 1'000'000;
    RoleManagementWidget page;
    // The clock reads the local variable by reference, so changing the number is enough to move
    // time. It is set before the load so that the time of loading is taken from it too.
    page.setClock([&now] { return now; });
    page.reload();
    QVERIFY(page.m_lastLoadOk);
    // The load just made is itself a read of the list and must not be counted.
    m_standin.clearJournal();

    // Exactly 15000 after the load the list still counts as fresh, so showing the page reads
    // nothing.
    now += 15000;
    page.show();
    QCoreApplication::processEvents();
    QCOMPARE(employeeReads(), 0);
    page.hide();
    // One more makes the age 15001, past the limit, and showing the page reads the list once. That
    // load starts the count again, which is why the next step adds a full 15001.
    now += 1;
    page.show();
    QCoreApplication::processEvents();
    QCOMPARE(employeeReads(), 1);

    // The Employees tab obeys the same rule.
    now += 15001;
    page.m_tabEmployees->click();
    QCoreApplication::processEvents();
    QCOMPARE(employeeReads(), 2);
    // No time has passed since the last load, so a second click on the tab adds no read.
    page.m_tabEmployees->click();
    QCoreApplication::processEvents();
    QCOMPARE(employeeReads(), 2);
}

// A cashier whose role lets them manage people and roles, but nothing business-wide.
void TestRoleManagementWidget::lesserManagerIsRefused()
{
    putEmployee(kOwner, QStringLiteral("owner"));
    putEmployee(QStringLiteral("cashier-1"), QStringLiteral("cashier"));
    // The cashier's usual rights plus the two that open this page. Business settings stay out,
    // which makes that the right this user cannot hand on.
    QVariantMap rights = RoleManager::defaultPermissionsForRole(QStringLiteral("cashier"));
    rights.insert(QStringLiteral("users.manage"), true);
    rights.insert(QStringLiteral("roles.manage"), true);
    signInAs(QStringLiteral("cashier-1"), QStringLiteral("cashier"));
    // Placed after signInAs(), which opens the database this row goes into.
    QVERIFY(BranchFixture::exec(QStringLiteral("INSERT INTO settings(key,value) VALUES('role_def_cashier',?)"),
                                {QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(
                                                                     {{QStringLiteral("name"), QStringLiteral("Cashier")},
                                                                      {QStringLiteral("permissions"), rights}}))
                                                       .toJson(QJsonDocument::Compact))}));
    // The employee is set a second time because signInAs() did so before the role row existed. The
    // check that follows confirms that the added rights are now in force.
    RoleManager::instance().setCurrentEmployee(QStringLiteral("cashier-1"), QStringLiteral("cashier"), 0);
    QVERIFY(RoleManager::instance().hasPermission(QStringLiteral("roles.manage")));

    RoleManagementWidget page;
    selectRole(page, QStringLiteral("cashier"));
    QCheckBox* businessSettings = page.m_special.value(QStringLiteral("business.settings"));
    // The box can be ticked here, so the refusal has to come from the save and not from a disabled
    // control.
    QVERIFY(businessSettings->isEnabled());
    businessSettings->setChecked(true);
    page.m_saveRoleTop->click();
    QCOMPARE(page.m_toast->text(), QStringLiteral("⚠  You can only grant permissions that you hold yourself."));
    QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("business.settings")));

    // Opening the owner's record is allowed; it is saving a change to it that must be refused.
    page.selectEmployeeByUid(kOwner);
    QCOMPARE(page.m_selectedUid, kOwner);
    page.m_name->setText(QStringLiteral("Taken Over"));
    page.m_role->setCurrentIndex(page.m_role->findData(QStringLiteral("cashier")));
    page.m_saveEmployee->click();
    QCOMPARE(page.m_formError->text(),
             QStringLiteral("⚠  You cannot change the owner, an administrator or your own account."));
    // The stored name is still the one putEmployee() gave, so the refused save wrote nothing over
    // it.
    QCOMPARE(field(storedFields(QStringLiteral("businesses/%1/employees/%2").arg(kBusiness, kOwner)),
                   QStringLiteral("name")),
             QStringLiteral("OWNER-1"));
}

void TestRoleManagementWidget::settingsPageHostsTheSectionForManagersOnly()
{
    signInAs(kOwner, QStringLiteral("owner"));
    // Matches the end of the text, so whatever stands before the words does not matter. The double
    // ampersand is how a button's text holds a single visible one. Null means the section is not
    // offered.
    const auto rolesButton = [](SettingsWidget& settings) -> QPushButton* {
        for (QPushButton* b : settings.findChildren<QPushButton*>()) {
            if (b->text().endsWith(QStringLiteral("Employees && Roles")))
                return b;
        }
        return nullptr;
    };
    {
        SettingsWidget settings;
        QVERIFY(settings.findChildren<RoleManagementWidget*>().isEmpty()); // nothing is loaded before it shows
        settings.show();
        // Offered, and built when its panel is first opened (once).
        QPushButton* open = rolesButton(settings);
        QVERIFY(open);
        QVERIFY(settings.findChildren<RoleManagementWidget*>().isEmpty());
        open->click();
        QCOMPARE(settings.findChildren<RoleManagementWidget*>().size(), 1);
        QVERIFY(settings.findChildren<RoleManagementWidget*>().first()->isVisible());
        // Hiding, showing and opening again must find the section already built and not add a
        // second one.
        settings.hide();
        settings.show();
        open->click();
        QCOMPARE(settings.findChildren<RoleManagementWidget*>().size(), 1);
    }
    // The role changes before the second settings page is built, so that page meets a cashier from
    // the start.
    RoleManager::instance().setCurrentEmployee(QStringLiteral("cashier-1"), QStringLiteral("cashier"), 0);
    SettingsWidget settings;
    settings.show();
    QVERIFY(!rolesButton(settings));
    QVERIFY(settings.findChildren<RoleManagementWidget*>().isEmpty());
}

// Never a fixed name in the shared temporary folder, where another account could plant a file.
void TestRoleManagementWidget::iconsAreDrawnIntoTheUsersOwnCache()
{
    signInAs(kOwner, QStringLiteral("owner"));
    // Brought to forward slashes because the path is compared with a url inside the style sheet.
    const QString cache = QDir::fromNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
    const QString check = cache + QStringLiteral("/ui-icons/role_check.png");
    {
        RoleManagementWidget page;
        QVERIFY(page.styleSheet().contains(QStringLiteral("image:url(%1)").arg(check)));
        QVERIFY(!page.styleSheet().contains(QDir::fromNativeSeparators(QDir::tempPath()) + QStringLiteral("/orvane_ui_")));
        const QImage tick(check);
        // A file that is missing or unreadable gives an empty image, so this size check fails
        // before any pixel is read.
        QCOMPARE(tick.size(), QSize(48, 48));
        QCOMPARE(QColor(tick.pixel(21, 35)), QColor(Qt::white)); // on the tick's corner
        // The corner must be transparent, so that the tick is drawn over whatever colour lies
        // beneath it.
        QCOMPARE(qAlpha(tick.pixel(2, 2)), 0);
    }
    // With the file gone, a second page in the same process must draw it again and not assume that
    // the first one's work is still there.
    QVERIFY(QFile::remove(check));
    RoleManagementWidget again;
    QVERIFY(QFileInfo::exists(check));
}

// The server names the owner's member record after the e-mail's local part; the team list
// shows the name the owner gave at setup instead, and says nothing about Google.
void TestRoleManagementWidget::ownerIsListedByTheNameGivenAtSetup()
{
    signInAs(kOwner, QStringLiteral("owner"));
    // Replaces the session signInAs() made, keeping the uid and business but adding the e-mail and
    // the display name the list is expected to use.
    AuthManager::instance().setSession({{QStringLiteral("uid"), kOwner},
                                        {QStringLiteral("email"), QStringLiteral("rahim.store@example.com")},
                                        {QStringLiteral("display_name"), QStringLiteral("Rahim Uddin")}},
                                       kOwner, kBusiness, QStringLiteral("firebase"), false);
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/employees/%2").arg(kBusiness, kOwner),
                               {{QStringLiteral("uid"), text(kOwner)},
                                {QStringLiteral("name"), text(QStringLiteral("rahim.store"))},
                                {QStringLiteral("email"), text(QStringLiteral("rahim.store@example.com"))},
                                {QStringLiteral("role_id"), text(QStringLiteral("owner"))},
                                {QStringLiteral("status"), text(QStringLiteral("active"))}});
    putEmployee(QStringLiteral("nadia"), QStringLiteral("cashier"));
    RoleManagementWidget page;
    page.refreshEmployees();
    QStringList shown;
    for (int i = 0; i < page.m_list->count(); ++i) {
        // Gathers all the text a row shows, both the item's own and that of the labels in its
        // widget, as uid=text|label|label. A name is thus found wherever the row puts it.
        const QListWidgetItem* item = page.m_list->item(i);
        QString texts = item->text();
        if (QWidget* row = page.m_list->itemWidget(page.m_list->item(i))) {
            for (QLabel* label : row->findChildren<QLabel*>())
                texts += QLatin1Char('|') + label->text();
        }
        shown << item->data(Qt::UserRole).toString() + QLatin1Char('=') + texts;
    }
    // An owner missing from the list gives an empty string here, and the check below then fails
    // with the full list in its message.
    const QString owner = shown.filter(kOwner + QLatin1Char('=')).value(0);
    QVERIFY2(owner.contains(QStringLiteral("Rahim Uddin")), qPrintable(shown.join(QLatin1Char('\n'))));
    // The bars make this match only a label that is exactly the server's name. The e-mail address
    // begins with the same letters and may well be shown.
    QVERIFY2(!owner.contains(QStringLiteral("|rahim.store|")), qPrintable(owner));
    // Another member keeps the name the server holds for them.
    QVERIFY2(shown.filter(QStringLiteral("nadia=")).value(0).contains(QStringLiteral("NADIA")),
             qPrintable(shown.join(QLatin1Char('\n'))));
    for (QLabel* label : page.findChildren<QLabel*>())
        QVERIFY2(!label->text().contains(QStringLiteral("Google")), qPrintable(label->text()));
}

void TestRoleManagementWidget::teamListSearchAndEmptyTexts()
{
    signInAs(kOwner, QStringLiteral("owner"));
    RoleManagementWidget page;
    // Checked before any employee is written, while the list is really empty; the same label has
    // other texts for a search without results and for a failed load.
    QCOMPARE(page.m_emptyLabel->text(), QStringLiteral("No team members yet.\nUse the form on the right to add your first employee."));

    putEmployee(QStringLiteral("nadia"), QStringLiteral("cashier"));
    putEmployee(QStringLiteral("rafi"), QStringLiteral("viewer"));
    // The status is stored in capitals and there is no e-mail field; the form must still recognise
    // the status below.
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/employees/off").arg(kBusiness),
                               {{QStringLiteral("uid"), text(QStringLiteral("off"))},
                                {QStringLiteral("name"), text(QStringLiteral("Off Duty"))},
                                {QStringLiteral("role_id"), text(QStringLiteral("viewer"))},
                                {QStringLiteral("status"), text(QStringLiteral("DISABLED"))}});
    page.refreshEmployees();
    QCOMPARE(page.m_toast->text(), QStringLiteral("✅  Team list refreshed (3)."));
    QCOMPARE(page.m_countPill->text(), QStringLiteral("3"));
    // A search hides rows without removing them, so the list's count stays the same and the hidden
    // flag has to be looked at.
    const auto visible = [&page] {
        QStringList uids;
        for (int i = 0; i < page.m_list->count(); ++i) {
            if (!page.m_list->item(i)->isHidden())
                uids << page.m_list->item(i)->data(Qt::UserRole).toString();
        }
        return uids;
    };
    // The spaces around the word and its capitals must not matter.
    page.m_search->setText(QStringLiteral(" CASHIER "));
    QCOMPARE(visible(), QStringList{QStringLiteral("nadia")}); // found by its role's name
    // Spaces alone count as no search, so all three members show again.
    page.m_search->setText(QStringLiteral("   "));
    QCOMPARE(visible().size(), 3);
    page.m_search->setText(QStringLiteral("zzz"));
    QVERIFY(visible().isEmpty());
    QCOMPARE(page.m_emptyLabel->text(), QStringLiteral("No one matches your search."));
    page.m_search->clear();

    // A disabled employee opens with the disabled status; e-mail and password are not editable.
    page.selectEmployeeByUid(QStringLiteral("off"));
    QCOMPARE(page.m_status->currentData().toString(), QStringLiteral("disabled"));
    QVERIFY(page.m_email->isReadOnly());
    QVERIFY(page.m_passwordBox->isHidden());
    // The employee is a viewer, and the hint counts the modules that role can open.
    QCOMPARE(page.m_roleHint->text(), QStringLiteral("🔑  Can open 16 of 16 modules. Change this in the “Roles & Permissions” tab."));

    // A list that cannot be read says why, and a forced refresh shows it as a failure.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 503},
                        {QStringLiteral("times"), -1},
                        {QStringLiteral("path"), QStringLiteral("/v1/projects/%1/databases/(default)/documents/businesses/%2/employees*")
                                                     .arg(kProject, kBusiness)}});
    page.refreshEmployees();
    // The page must show the same reason RoleManager holds. Its beginning is checked first, since
    // an empty reason would let both comparisons below pass without saying anything.
    const QString reason = RoleManager::instance().lastEmployeesError();
    QVERIFY(reason.startsWith(QStringLiteral("Firestore fetch failed")));
    QCOMPARE(page.m_toast->text(), QStringLiteral("⚠  ") + reason);
    QCOMPARE(page.m_emptyLabel->text(), QStringLiteral("Could not load team members:\n") + reason);
    QVERIFY(!page.m_lastLoadOk);
}

ORVANE_TEST_MAIN(TestRoleManagementWidget)
#include "tst_rolemanagementwidget.moc"
