// Every built-in role's everyday work, as its pages let it be done, is taken whole by the
// server. One owner's shop (a pharmacy that also sells phones, clothes by size and a dish)
// is set up once, with a station branch whose members hold each built-in role. Each row
// signs a member in on a fresh device of her own and goes through the table of works: what
// the pages let her role do (the entry check each page makes) she does, through the calls its
// window makes; then everything her device queued must be taken by the server (nothing left
// waiting, nothing refused) and the owner's device must take it in. Work her role may not
// do is refused on her device before anything is written, where its service checks it.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include "core/rolecatalogue.h"

#include <QDate>
#include <QHash>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One piece of everyday work: the rights the page that does it asks for ("a&b" all of them,
// "a|b" any of the ways), its steps, and, where its service checks the right itself, the one
// step a role without it is refused at.
struct RoleWork
{
    const char* name;
    const char* needs;
    QStringList steps;
    QString refusedStep = {};
};

// A step is a command of the shop device; "owner:" runs it on the owner's device, "$name"
// is what an earlier step kept (">> name" keeps the third word of its answer: the number
// of what it made), "$role" the member's role.
const QList<RoleWork>& roleWorks()
{
    const QString month = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    static const QList<RoleWork> works{
        // The counter.
        {"a sale", "sales.create", {QStringLiteral("sell P1 1 CUS-1 0 >> sale")}},
        {"a sale changed", "sales.create&sales.edit",
         {QStringLiteral("sell P1 1 CUS-1 0 >> sale"), QStringLiteral("editsale $sale 2")}},
        {"a sale's due collected", "sales.create&sales.edit",
         {QStringLiteral("sell P1 1 CUS-1 0 >> sale"), QStringLiteral("collect $sale 400")}},
        {"the customer's due collected", "sales.create", {QStringLiteral("collectcustomer CUS-1 100")}},
        {"a sale returned", "sales.create",
         {QStringLiteral("sell P1 1 CUS-1 0 >> sale"), QStringLiteral("return $sale P1 1 0")}},
        {"a sale deleted", "sales.create&sales.delete",
         {QStringLiteral("sell P1 1 CUS-1 0 >> sale"), QStringLiteral("deletesale $sale")}},
        {"an order with an advance made a sale", "sales.create", {QStringLiteral("order P1 1 CUS-1 200")}},
        {"a size and colour sold", "sales.create", {QStringLiteral("sellvariant SHIRT-M-BLUE 1 CUS-1")}},
        {"a size exchanged", "sales.create",
         {QStringLiteral("sellvariant SHIRT-M-BLUE 1 CUS-1 >> sizesale"), QStringLiteral("exchange $sizesale SHIRT-L-BLUE")}},
        {"a quotation", "sales.create", {QStringLiteral("quote P1 2 CUS-1")}},
        {"an installment contract and its collection", "sales.create&sales.edit",
         {QStringLiteral("contract 6 500 >> contract"), QStringLiteral("icollect $contract 500")}},
        {"an installment collection reversed", "sales.create&sales.edit&accounts.delete",
         {QStringLiteral("contract 6 500 >> contract"), QStringLiteral("icollect $contract 500 >> payment"),
          QStringLiteral("ireverse $payment")}},
        // The pharmacy counter.
        {"a medicine sold", "sales.create", {QStringLiteral("sellmedicine NAPA 2 CUS-1 >> medsale")},
         QStringLiteral("sellmedicine NAPA 1 CUS-1")},
        {"a medicine returned", "sales.create",
         {QStringLiteral("sellmedicine NAPA 2 CUS-1 >> medsale"), QStringLiteral("phreturn $medsale NAPA 1 Good")}},
        {"an expiry exchange", "sales.create",
         {QStringLiteral("sellmedicine NAPA 2 CUS-1 >> medsale"), QStringLiteral("phexchange $medsale NAPA 1")},
         QStringLiteral("phexchange $ownermedsale NAPA 1")},
        {"an expiry exchange cancelled", "sales.create&sales.delete",
         {QStringLiteral("sellmedicine NAPA 2 CUS-1 >> medsale"),
          QStringLiteral("phexchange $medsale NAPA 1 >> exchange"), QStringLiteral("xcancel $exchange")}},
        {"medicine bought", "purchase.create", {QStringLiteral("phbuy NAPA NB-$role 5 1.2")}},
        {"a batch marked damaged", "inventory.edit", {QStringLiteral("phdamage NAPA B-NAPA 1")},
         QStringLiteral("phdamage NAPA B-NAPA 1")},
        // The restaurant.
        {"an order billed", "restaurant.order.create&sales.create",
         {QStringLiteral("rstplace DISH 1 >> order"), QStringLiteral("rstpay $order")},
         QStringLiteral("rstplace DISH 1")},
        {"an order cancelled", "restaurant.order.create&restaurant.order.delete",
         {QStringLiteral("rstplace DISH 1 >> order"), QStringLiteral("rstcancel $order")}},
        {"the kitchen's dishes ready", "restaurant.kitchen",
         {QStringLiteral("owner:rstplace DISH 1 >> cooked"), QStringLiteral("owner:sync"), QStringLiteral("sync"),
          QStringLiteral("cook $cooked")}},
        // The back office.
        {"a purchase", "purchase.create", {QStringLiteral("purchase P2 2 0 >> purchase")}},
        {"a purchase changed", "purchase.create&purchase.edit",
         {QStringLiteral("purchase P2 2 0 >> purchase"), QStringLiteral("editpurchase $purchase 3")}},
        {"a supplier paid", "purchase.create",
         {QStringLiteral("purchase P2 2 0 >> purchase"), QStringLiteral("paysupplier $purchase 500")}},
        {"goods sent back to the supplier", "purchase.create",
         {QStringLiteral("purchase P2 2 0 >> purchase"), QStringLiteral("purchasereturn $purchase P2 1 0")}},
        {"a purchase deleted", "purchase.create&purchase.delete",
         {QStringLiteral("purchase P2 2 0 >> purchase"), QStringLiteral("deletepurchase $purchase")}},
        {"stock sent to another branch", "inventory.edit", {QStringLiteral("send P1 1 MAIN")}},
        {"stock written down", "inventory.create", {QStringLiteral("adjust P1 1")}},
        {"a product with opening stock", "inventory.create", {QStringLiteral("newproduct Lamp_$role 3 40")}},
        {"a repair taken in with an advance", "repair.create", {QStringLiteral("newjob CUS-1 100")}},
        {"a repair's due collected", "repair.create&repair.edit",
         {QStringLiteral("newjob CUS-1 0 >> job"), QStringLiteral("jobpay $job 500")}},
        {"an expense", "expenses.create", {QStringLiteral("expense 150")}},
        {"money brought into the till", "accounts.create", {QStringLiteral("fund 1000")}},
        {"a loan and a repayment", "accounts.create",
         {QStringLiteral("loan 6000 6 >> loan"), QStringLiteral("repay $loan 1000")}},
        {"staff marked present", "hr.create", {QStringLiteral("staff Nila_$role")}, QStringLiteral("staff Nila_$role")},
        {"a salary advance", "hr.create&salary.view",
         {QStringLiteral("staff Mina_$role >> advanced"), QStringLiteral("advance $advanced 2000")}},
        {"a month's salary paid", "hr.create&salary.view",
         {QStringLiteral("staff Rina_$role >> staff"), QStringLiteral("payroll ") + month,
          QStringLiteral("paysalary $staff ") + month}},
        {"a customer", "customers.create", {QStringLiteral("newcustomer Rafi_$role")}},
        {"a supplier", "suppliers.create", {QStringLiteral("newsupplier Karim_$role")}},
    };
    return works;
}

// The device's answer to the command, or the refusal it said instead ("ERROR ...").
QString answerOf(ShopTill& device, const QString& command)
{
    QString error;
    const QString line = device.ask(command, &error);
    const QString refused = device.name + QStringLiteral(": ERROR");
    return line.isEmpty() && error.startsWith(refused) ? error.mid(device.name.size() + 2) : line.isEmpty() ? error : line;
}

// Whether the catalogue's rights of the role grant what a work needs ("a&b|c").
bool catalogueGrants(const QString& roleId, const QString& needs)
{
    const QVariantMap granted = RoleCatalogue::defaultPermissions(roleId);
    for (const QString& way : needs.split(QLatin1Char('|'))) {
        bool all = true;
        for (const QString& key : way.split(QLatin1Char('&')))
            all = all && granted.value(key).toBool();
        if (all)
            return true;
    }
    return false;
}

QString workerEmail(const QString& role)
{
    return role + QStringLiteral("@works.test");
}

const char* const kMembers[] = {"cashier", "waiter", "technician", "sales_manager", "purchase_manager", "accountant",
                                "hr_manager", "viewer", "kitchen", "manager", "employee", "branch_admin"};

} // namespace

class TestRoleWorks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // One function a group, so that the shards share the rows.
    void atTheCounter_data();
    void atTheCounter() { everyWork(); }
    void managingSales_data();
    void managingSales() { everyWork(); }
    void inTheBackOffice_data();
    void inTheBackOffice() { everyWork(); }
    void everyOtherRole_data();
    void everyOtherRole() { everyWork(); }

private:
    void everyWork();
    static void rolesRows(std::initializer_list<const char*> roles);

    std::unique_ptr<CloudStandin> m_standin;
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<ShopTill> m_owner;
    QString m_ownerMedicineSale;
};

void TestRoleWorks::initTestCase()
{
    m_standin = std::make_unique<CloudStandin>(cloudStandinProgram());
    QVERIFY2(m_standin->start(), qPrintable(m_standin->errorString()));
    m_folders = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folders->isValid());
    m_owner = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("owner")),
                                         QStringLiteral("owner"));
    QString error;
    QVERIFY2(m_owner->start(&error), qPrintable(error));
    const QStringList setup{
        QStringLiteral("setup owner@works.test password1 Rahman_Pharma 01711000000 Mirpur_Road en Pharmacy"),
        QStringLiteral("stock"),
        QStringLiteral("branch Station STN"),
        QStringLiteral("use STN"),
        QStringLiteral("purchase P1 80 0"),
        QStringLiteral("purchase P2 40 0"),
        QStringLiteral("variantitem SHIRT 800"),
        QStringLiteral("buyvariant SHIRT-M-BLUE 20 0"),
        QStringLiteral("buyvariant SHIRT-L-BLUE 20 0"),
        QStringLiteral("dish DISH 250"),
        QStringLiteral("medicine NAPA 2"),
        QStringLiteral("phbuy NAPA NA-2 300 1.2"),
        QStringLiteral("fund 500000"),
    };
    for (const QString& command : setup) {
        const QString answer = m_owner->ask(command);
        QVERIFY2(answer.startsWith(QLatin1String("OK ")), qPrintable(command + QStringLiteral(": ") + answer));
    }
    // A medicine the owner sold, for the roles that may not make an exchange to try.
    const QString sold = m_owner->ask(QStringLiteral("sellmedicine NAPA 2 CUS-1"));
    QVERIFY2(sold.startsWith(QLatin1String("OK ")), qPrintable(sold));
    m_ownerMedicineSale = sold.section(QLatin1Char(' '), 2, 2);
    for (const char* role : kMembers) {
        const QString name = QLatin1String(role);
        QVERIFY2(m_owner->ask(QStringLiteral("hire %1 password1 %2 %3").arg(workerEmail(name), name, name.left(12)))
                     .startsWith(QLatin1String("OK ")),
                 role);
        QVERIFY2(m_owner->ask(QStringLiteral("assign %1 STN default").arg(workerEmail(name))).startsWith(QLatin1String("OK ")),
                 role);
    }
    QCOMPARE(m_owner->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    QCOMPARE(m_owner->ask(QStringLiteral("phsync")), QStringLiteral("OK phsync 0"));
}

void TestRoleWorks::cleanupTestCase()
{
    m_owner.reset();
    m_standin.reset();
}

void TestRoleWorks::rolesRows(std::initializer_list<const char*> roles)
{
    QTest::addColumn<QString>("role");
    for (const char* role : roles)
        QTest::newRow(role) << QString::fromLatin1(role);
}

void TestRoleWorks::atTheCounter_data()
{
    rolesRows({"cashier", "waiter"});
}

void TestRoleWorks::managingSales_data()
{
    rolesRows({"sales_manager", "manager"});
}

void TestRoleWorks::inTheBackOffice_data()
{
    rolesRows({"purchase_manager", "accountant", "hr_manager", "technician"});
}

void TestRoleWorks::everyOtherRole_data()
{
    rolesRows({"branch_admin", "viewer", "kitchen", "employee"});
}

void TestRoleWorks::everyWork()
{
    QFETCH(QString, role);
    ShopTill member(m_standin->baseUrl(), m_folders->filePath(role), role);
    QString error;
    QVERIFY2(member.start(&error), qPrintable(error));
    const QString signedIn = member.ask(QStringLiteral("signin %1 password1").arg(workerEmail(role)));
    const QString roleId = signedIn.section(QLatin1Char(' '), 3, 3);
    QVERIFY2(roleId.endsWith(QLatin1Char('_') + role), qPrintable(signedIn));
    // Signing in sent nothing the server refused.
    const QString first = member.ask(QStringLiteral("sync"));
    QVERIFY2(first.section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0"),
             qPrintable(first + QLatin1Char(' ') + member.ask(QStringLiteral("unsent"))));

    QHash<QString, QString> kept{{QStringLiteral("role"), role}, {QStringLiteral("ownermedsale"), m_ownerMedicineSale}};
    const auto filled = [&kept](QString step) {
        for (auto it = kept.cbegin(); it != kept.cend(); ++it)
            step.replace(QLatin1Char('$') + it.key(), it.value());
        return step;
    };
    QStringList done;
    for (const RoleWork& work : roleWorks()) {
        const QString may = member.ask(QStringLiteral("may ") + QLatin1String(work.needs));
        QVERIFY2(may.startsWith(QLatin1String("OK may ")), qPrintable(may));
        // The pages let the role do what its rights in the catalogue grant, and nothing more.
        QVERIFY2((may == QLatin1String("OK may 1")) == catalogueGrants(roleId, QLatin1String(work.needs)),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(role, QLatin1String(work.name), may)));
        if (may == QLatin1String("OK may 0")) {
            if (work.refusedStep.isEmpty())
                continue;
            // Refused where the work starts, before anything is written.
            const QString before = member.ask(QStringLiteral("queued"));
            const QString step = filled(work.refusedStep);
            const QString answer = answerOf(member, step);
            QVERIFY2(answer.startsWith(QLatin1String("ERROR ")),
                     qPrintable(QStringLiteral("%1 may not do %2, yet %3 answered %4")
                                    .arg(role, QLatin1String(work.name), step, answer)));
            QCOMPARE(member.ask(QStringLiteral("queued")), before);
            continue;
        }
        for (const QString& written : work.steps) {
            QString step = filled(written.section(QStringLiteral(" >> "), 0, 0));
            const QString keep = written.section(QStringLiteral(" >> "), 1);
            ShopTill* device = &member;
            if (step.startsWith(QLatin1String("owner:"))) {
                device = m_owner.get();
                step = step.mid(6);
            }
            const QString answer = answerOf(*device, step);
            const bool held = step == QLatin1String("sync") ? answer.section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0")
                                                            : answer.startsWith(QLatin1String("OK "));
            QVERIFY2(held, qPrintable(QStringLiteral("%1, %2: %3 on %4 answered %5")
                                          .arg(role, QLatin1String(work.name), step, device->name, answer)));
            if (!keep.isEmpty())
                kept.insert(keep, answer.section(QLatin1Char(' '), 2, 2));
        }
        done << QLatin1String(work.name);
    }

    // Everything the work queued reached the server and was taken.
    const QString sync = member.ask(QStringLiteral("sync"));
    const QString pharmacy = member.ask(QStringLiteral("phsync"));
    const QString unsent = member.ask(QStringLiteral("unsent"));
    QVERIFY2(unsent == QLatin1String("OK unsent []") && pharmacy == QLatin1String("OK phsync 0"),
             qPrintable(QStringLiteral("%1 did %2; the server did not take all of it: %3 / %4 / %5")
                            .arg(role, done.join(QStringLiteral(", ")), sync, pharmacy, unsent)));
    QCOMPARE(member.ask(QStringLiteral("parked")), QStringLiteral("PARKED []"));
    // And the owner's device took it in.
    QCOMPARE(m_owner->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    QCOMPARE(m_owner->ask(QStringLiteral("phsync")), QStringLiteral("OK phsync 0"));
    QCOMPARE(m_owner->ask(QStringLiteral("held")), QStringLiteral("HELD {\"rows\":[],\"waiting\":0}"));
}

ORVANE_TEST_GUILESS_MAIN(TestRoleWorks)
#include "tst_roleworks.moc"
