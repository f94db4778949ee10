// One device of the two-till day, run as its own process on a data folder that outlives
// it (a restart is the process ending and a new one starting on the same folder). It signs
// in as the program does (business set-up, sign-in, or the remembered session), then takes
// commands on stdin, one a line, and answers each with one line on stdout:
//
//   setup <email> <password> <shop name> <phone> <address> [language] [mode]  a new business
//                                                                              -> "OK setup"
//   signin <email> <password>                                                  -> "OK signin <branch code> <role>"
//   restore                                                   remembered session -> "OK restore <branch code> <role>"
//   typedsignin <email> <password>  the sign-in card's typed sign-in: the device's saved login
//                               first when it has one, then the cloud  -> "OK typedsignin online|offline"
//   signout                     the header's Sign Out                         -> "OK signout"
//   header                      what the header's sync state says, and its tool tip
//                                                          -> "OK header <text>|<tool tip>" or "OK header -"
//   stock [qty]                 two products with opening stock (10), a customer and a cash account
//                                                                              -> "OK stock"
//   customer <id> <name>        a customer as the customer form adds one       -> "OK customer"
//   account <name> <opening>    a bank account of the branch in use, as the accounts page adds one
//                                                                              -> "OK account <id>"
//   party <customer>            the customer's due, unapplied advance and what she is owed in the
//                               branch in use, as her ledger shows them -> "OK party <due> <advance> <owed>"
//   branch <name> <code>        a branch with the business's details, the products and a
//                               cash account                                   -> "OK branch <local id>"
//   employee <email> <password> <branch code>  a cashier of that branch       -> "OK employee"
//   hire <email> <password> <role> [username]  an employee made as the employee form makes one: in the
//                               branch the header shows                        -> "OK hire"
//   assign <email> <branch code> [default]  the member added to a branch's users, as the
//                               branch manager's dialog does                   -> "OK assign"
//   unassign <email> <branch code>  the member removed from a branch's users   -> "OK unassign"
//   use <branch code>           the branch to work in, as the header's picker sets it -> "OK use"
//   transfer <sku> <qty> <branch code>         from the current branch        -> "OK transfer <number>"
//   sell <sku> <qty> <customer> <paid> [price [unit rate] [discount]]  in the current branch, at
//                               the product's price or the one typed (in the unit picked, `rate` of
//                               it to one of the product's: a fraction of a kg, two to a carton),
//                               less the invoice's discount          -> "OK sell <sale id>"
//   sellnoaccount <sku> <qty> <customer> <paid>  the same, the payment taken into no account
//                                                                              -> "OK sellnoaccount <sale id>"
//   walkin <sku> <qty> <name> <paid>  a sale to no customer on file, under the name typed
//                                                                              -> "OK walkin <sale id>"
//   sizes <sku> <size,size,...>  a kurta (800, cost 500) in those sizes, in black, five of each
//                                                                              -> "OK sizes"
//   sellsize <sku> <size> <qty> <customer> <paid>  that size picked on the sales form
//                                                                              -> "OK sellsize <sale id>"
//   editline <sale> name|unit|variant <value> [rate]  the invoice saved again from the sales
//                               form with only the walk-in's name, the first line's unit (and
//                               its rate) or its size changed                  -> "OK editline"
//   order <sku> <qty> <customer> <advance>  a sale order with an advance into the till,
//                               converted to a sale at once (the advance applied) -> "OK order <sale id>"
//   check                       every document whose stored figures differ from what its
//                               records here make                -> "OK check <count> <first>"
//   return <sale> <sku> <qty> <refund>  one return of the sale's goods     -> "OK return <number>"
//   link <document> [account [amount]]  the payment account report's Link Account on the
//                               document's row, into the till (or the branch's account of that
//                               name, "_" for a space), of the part (or the amount the
//                               companion's form typed)         -> "OK link <amount>|linked"
//   collect <sale> <amount> [discount]  a due collected into the branch's cash account, as the
//                               Sales list, the customer ledger and the companion take it
//                                                                              -> "OK collect"
//   conflicts                   the Sync Conflicts list as the settings page reads it
//                                                                              -> "CONFLICTS <json>"
//   resolve <record> local|remote [reason]  that record's open conflict resolved -> "OK resolve"
//   purchase <sku> <qty> <paid> [cost]  a purchase from the shop's supplier, in the current branch,
//                               at the product's price (or the one typed)      -> "OK purchase <id>"
//   editsale <sale> <qty> [paid] [discount]  the invoice saved again from the sales form with
//                               its first line's quantity changed (and the paid amount typed,
//                               the invoice's discount given)                 -> "OK editsale"
//   deletesale <sale>           the invoice deleted from the sales list       -> "OK deletesale"
//   editpurchase <purchase> <qty>  the purchase saved again from the purchase form with
//                               its first line's quantity changed             -> "OK editpurchase"
//   deletepurchase <purchase>   the purchase deleted from the purchase list   -> "OK deletepurchase"
//   rma <purchase> <sku>        an RMA case against the purchase              -> "OK rma <number>"
//   paysupplier <purchase> <amount> [discount]  a purchase due paid from the cash account, as the
//                               Pay Due dialog takes it (with what the supplier let go) -> "OK paysupplier"
//   purchasereturn <purchase> <sku> <qty> <refund>  goods of the purchase sent back to the
//                               supplier, the refund into the till        -> "OK purchasereturn <number>"
//   business                    the business's number on the server          -> "OK business <number>"
//   figures <branch code>       every document's derived figures, conflicts and what waits
//                                                                              -> "FIGURES <json>"
//   sync                        one Sync Now                 -> "OK sync <ok> <waiting> <parked> <error>"
//   push | pull                 the automatic push alone (as after a change), or the periodic
//                               pull alone                    -> "OK push|pull <ok> <waiting> <parked>"
//   bins                        the settings page's warehouse stock mode switched on, as the
//                               owner does it (the branch's Main Store seeded with the stock of its
//                               products and their sizes and colours)            -> "OK bins <warehouse id>"
//   requests                    the push and pull requests of the last Sync Now
//                                                              -> "OK requests <pushes> <pulls>"
//   stockcheck [medicines]      every product's branch stock, every size and colour's and every bin's (while the
//                               shop keeps bins; a medicine's always) that is not the sum of its movements here
//                               (`medicines`: a medicine's bin in a shop keeping no warehouse stock holds what its
//                               batches there hold to sell: its movements and what they were oversold by), and,
//                               where the shop keeps bins, every size and colour of the branch in use that holds
//                               stock outside them                        -> "OK stockcheck <count> <first>"
//   digest <branch code>        what both devices must agree on in that branch -> "DIGEST <json>"
//   parked                      every parked outbox row                        -> "PARKED <json>"
//   held                        pulled records kept aside, and how many wait  -> "HELD <json>"
//   access                      what the signed-in user may do now, nothing reloaded
//                               -> "OK access <branch code> <role branch code> <role id> <customers.view 0|1>"
//   language                    the language the window opens in               -> "OK language <code>"
//   find <text>                 what the sale form's product search finds     -> "OK find <sku|stock>,..."
//   rows <select>               what a look at the file finds, for a failing run -> "ROWS <json>"
//   quit
//   and the everyday work of each role (shopdevice_roles.cpp), stock by size, colour and bin
//   (shopdevice_stock.cpp), new records whose numbers the program draws (shopdevice_records.cpp),
//   salaries, loans and installment contracts (shopdevice_modules.cpp), a pharmacy's batches
//   (shopdevice_pharmacy.cpp), restaurant orders (shopdevice_restaurant.cpp), the balance sheet
//   against the openings and the parts paid into no account (shopdevice_books.cpp), each
//   module's figures against its records, salary advances and productions
//   (shopdevice_modulefigures.cpp), and the rest of a role's work with what its pages let it do
//   (shopdevice_works.cpp), the books record by record (shopdevice_recordbooks.cpp), the undos
//   the module pages offer (shopdevice_undos.cpp), a shop growing a branch while its members
//   work (shopdevice_branchwork.cpp) and what goods cost (shopdevice_costs.cpp); the conflicts,
//   resolve and link commands above live in shopdevice_meetings.cpp
//
//   shopdevice <stand-in url> <data folder> [--last-release] <device name>
//   (--last-release: a device of the last release, shopdevice_lastrelease.h)

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "core/paidlinevalue.h"
#include "core/passwordhash.h"
#include "cloud/apiclient.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "data/parties/customerowed.h"
#include "data/purchases/purchasedues.h"
#include "data/purchases/purchaseedits.h"
#include "data/repairs/rmaentry.h"
#include "support/readydatabases.h"
#include "support/testenvironment.h"
#include "sync/branchpull.h"
#include "sync/branchsetup.h"
#include "sync/conflictmanager.h"
#include "sync/docconflicts.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/sessionsyncbinding.h"
#include "sync/stocktransferservice.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"
#include "pharmacy/pharmacyservice.h"
#include "variant/variantservice.h"
#include "devicekit.h"
#include "shopdevice_books.h"
#include "shopdevice_branchwork.h"
#include "shopdevice_costs.h"
#include "shopdevice_lastrelease.h"
#include "shopdevice_meetings.h"
#include "shopdevice_modulefigures.h"
#include "shopdevice_recordbooks.h"
#include "shopdevice_modules.h"
#include "shopdevice_pharmacy.h"
#include "shopdevice_records.h"
#include "shopdevice_restaurant.h"
#include "shopdevice_roles.h"
#include "shopdevice_stock.h"
#include "shopdevice_undos.h"
#include "shopdevice_works.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QDate>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlRecord>
#include <QTextStream>

using namespace SyncFixture;
using DeviceKit::data;
using DeviceKit::out;
using DeviceKit::rowsOf;
using DeviceKit::say;
using DeviceKit::tillCash;

namespace {

int branchByCode(const QString& code)
{
    return scalar(QStringLiteral("SELECT id FROM branches WHERE UPPER(code)=UPPER(?) AND COALESCE(deleted_at,'')='' "
                                 "ORDER BY id LIMIT 1"),
                  {code})
        .toInt();
}

QString currentBranchCode()
{
    return scalar(QStringLiteral("SELECT code FROM branches WHERE id=?"), {BranchContext::instance().branchId()}).toString();
}

// "<branch code> <role id> <role name as shown>"
QString sessionLine()
{
    const RoleManager& roles = RoleManager::instance();
    return currentBranchCode() + QLatin1Char(' ') + roles.roleId() + QLatin1Char(' ') + roles.roleName();
}

bool syncOnce();

// What the main window does once a session is open: the branch list, the employee's role,
// then the branch this machine had chosen, when the role allows it; then the session's
// first automatic sync (a full Sync Now on the business API), after which only the branch
// list is read again, as the window's refresh does (the window reads the employee again
// only on its minute timer). The timers of the automatic sync stay off: the test
// says when to sync.
void settleSession()
{
    SyncManager::instance().stopAutoSync();
    BranchContext& branches = BranchContext::instance();
    const int saved = data().currentBranchId();
    branches.refreshBranches();
    RoleManager::instance().loadCurrentEmployee(!AuthManager::instance().isOfflineMode());
    if (saved > 0 && branches.branchId() != saved && branches.canAccessBranch(saved))
        branches.setCurrentBranch(saved);
    if (!AuthManager::instance().isOfflineMode())
        syncOnce();
}

int waiting()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('pending','failed')"));
}

int parked()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('dead','conflict')"));
}

// One Sync Now; a pull that found the branch list changed reloads it, as the window's
// refresh does.
bool syncOnce()
{
    const bool ok = DeviceKit::syncOnce();
    BranchContext::instance().refreshBranches();
    return ok;
}

bool setup(const QStringList& w)
{
    AuthManager& auth = AuthManager::instance();
    auth.setRememberMe(true);
    // Words of a name or an address are joined by "_" on the command line.
    const auto text = [&w](int i) { return QString(w.value(i)).replace(QLatin1Char('_'), QLatin1Char(' ')); };
    if (!auth.completeBusinessSetup(text(3), w.value(7, QStringLiteral("General")), QStringLiteral("Owner"), text(4),
                                    text(5), QStringLiteral("Phones and repairs"), w.value(1), QString(),
                                    QStringLiteral("BDT"), w.value(6, QStringLiteral("en")), QStringLiteral("INV"),
                                    QStringLiteral("Invoice"), QStringLiteral("A4"), QStringLiteral("Thank you"),
                                    QString(), QStringLiteral("owner"), w.value(2))) {
        say(QStringLiteral("ERROR setup ") + auth.lastError());
        return false;
    }
    settleSession();
    say(QStringLiteral("OK setup"));
    return true;
}

void signin(const QStringList& w)
{
    AuthManager& auth = AuthManager::instance();
    auth.setRememberMe(true);
    if (!auth.loginWithEmailPassword(w.value(1), w.value(2))) {
        say(QStringLiteral("ERROR signin ") + auth.lastError());
        return;
    }
    settleSession();
    say(QStringLiteral("OK signin ") + sessionLine());
}

void restore()
{
    AuthManager& auth = AuthManager::instance();
    if (!auth.rememberMe() || !auth.tryRestoreSession() || !auth.isLoggedIn()) {
        say(QStringLiteral("ERROR restore ") + auth.lastError());
        return;
    }
    settleSession();
    say(QStringLiteral("OK restore ") + sessionLine());
}

// As the sign-in card takes a typed e-mail and password.
void typedSignin(const QStringList& w)
{
    AuthManager& auth = AuthManager::instance();
    auth.setRememberMe(true);
    bool in = false;
    if (auth.hasLocalOfflineCredentials())
        in = auth.loginWithSavedLogin(w.value(1), w.value(2)) && auth.isLoggedIn();
    if (!in && auth.lastOfflineLoginFailure() != AuthManager::OfflineLoginFailure::WrongPassword)
        in = auth.loginWithEmailPassword(w.value(1), w.value(2)) && auth.isLoggedIn();
    if (!in) {
        say(QStringLiteral("ERROR typedsignin ") + auth.lastError());
        return;
    }
    settleSession();
    say(QStringLiteral("OK typedsignin ") + (auth.isOfflineMode() ? QStringLiteral("offline") : QStringLiteral("online")));
}

void headerWords()
{
    const AuthManager::CloudNotice notice = AuthManager::instance().cloudNotice();
    say(QStringLiteral("OK header ") + (notice.text.isEmpty() ? QStringLiteral("-") : notice.text + QLatin1Char('|') + notice.detail));
}

void stock(const QStringList& w)
{
    const double opening = w.size() > 1 ? w.value(1).toDouble() : 10.0;
    for (int i = 1; i <= 2; ++i) {
        QString err;
        const int id = data().addItem({{QStringLiteral("name"), QStringLiteral("Phone %1").arg(i)},
                                       {QStringLiteral("sku"), QStringLiteral("P%1").arg(i)},
                                       {QStringLiteral("sale_price"), 1000 * i},
                                       {QStringLiteral("purchase_price"), 600 * i},
                                       {QStringLiteral("is_active"), 1},
                                       {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                      {}, &err);
        if (id <= 0 || !data().stockIn(id, opening, 600 * i, QStringLiteral("opening"), {}, &err, QString())) {
            say(QStringLiteral("ERROR stock ") + err);
            return;
        }
    }
    if (data().addCustomer({{QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                            {QStringLiteral("name"), QStringLiteral("Karim")},
                            {QStringLiteral("phone"), QStringLiteral("01911000000")}})
            .isEmpty()) {
        say(QStringLiteral("ERROR stock customer ") + data().lastError());
        return;
    }
    QString err;
    const int cash = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Cash")},
                                                  {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                  {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                                 1000, &err);
    // The accounts page makes a branch's first cash account the till's.
    if (cash <= 0 || !data().setMappedAccountForPayment(QStringLiteral("Cash"), cash, &err)) {
        say(QStringLiteral("ERROR stock account ") + err);
        return;
    }
    say(QStringLiteral("OK stock"));
}

// An account of the branch in use as the accounts page adds one, with its opening balance.
void account(const QStringList& w)
{
    QString err;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), QString(w.value(1)).replace(QLatin1Char('_'), QLatin1Char(' '))},
                                                {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                {QStringLiteral("sub_type"), QStringLiteral("Bank")}},
                                               w.value(2).toDouble(), &err);
    say(id > 0 ? QStringLiteral("OK account %1").arg(id) : QStringLiteral("ERROR account ") + err);
}

void customer(const QStringList& w)
{
    const QString id = w.value(1);
    if (data().addCustomer({{QStringLiteral("customer_id"), id},
                            {QStringLiteral("name"), QString(w.value(2)).replace(QLatin1Char('_'), QLatin1Char(' '))},
                            {QStringLiteral("phone"), QStringLiteral("0191%1").arg(qHash(id) % 10000000, 7, 10, QLatin1Char('0'))}})
            .isEmpty()) {
        say(QStringLiteral("ERROR customer ") + data().lastError());
        return;
    }
    say(QStringLiteral("OK customer"));
}

void branch(const QStringList& w)
{
    BranchSetup::Request request;
    request.name = QString(w.value(1)).replace(QLatin1Char('_'), QLatin1Char(' '));
    request.code = w.value(2);
    request.assignAllProducts = true;
    request.cashAccountName = request.name + QStringLiteral(" Cash");
    BranchSetup::Result result = BranchSetup::create(BranchPull::businessNumber(), request);
    if (!result.ok) {
        say(QStringLiteral("ERROR branch ") + result.error);
        return;
    }
    say(QStringLiteral("OK branch %1").arg(result.localBranchId));
}

void employee(const QStringList& w)
{
    const int branchId = branchByCode(w.value(3));
    QString err;
    if (branchId <= 0
        || !RoleManager::instance().createEmployee(QStringLiteral("Rina Cashier"), w.value(1), QStringLiteral("rina"),
                                                   w.value(2), QStringLiteral("br_%1_cashier").arg(branchId), &err,
                                                   branchId)) {
        say(QStringLiteral("ERROR employee ") + err);
        return;
    }
    say(QStringLiteral("OK employee"));
}

// The employee form's save: its branch is the one the header shows, its role that
// branch's copy of the role chosen (the role itself while the business has one branch).
void hire(const QStringList& w)
{
    const int branchId = BranchContext::instance().branchId();
    QString err;
    if (branchId <= 0
        || !RoleManager::instance().createEmployee(QStringLiteral("Rina Cashier"), w.value(1),
                                                   w.value(4, QStringLiteral("rina")), w.value(2),
                                                   BranchContext::instance().isSingleBranchMode()
                                                       ? w.value(3)
                                                       : QStringLiteral("br_%1_%2").arg(branchId).arg(w.value(3)),
                                                   &err, branchId)) {
        say(QStringLiteral("ERROR hire ") + err);
        return;
    }
    say(QStringLiteral("OK hire"));
}

// The branch manager's users dialog: the server's branch and member, by code and e-mail.
void branchUsers(const QStringList& w, bool adding)
{
    const QString word = adding ? QStringLiteral("assign") : QStringLiteral("unassign");
    ApiClient& api = ApiClient::instance();
    const qint64 business = BranchPull::businessNumber();
    QList<QVariantMap> branches;
    QList<QVariantMap> members;
    qint64 branch = 0;
    qint64 user = 0;
    if (api.listBranches(business, &branches))
        for (const QVariantMap& b : std::as_const(branches))
            if (b.value(QStringLiteral("code")).toString().compare(w.value(2), Qt::CaseInsensitive) == 0)
                branch = b.value(QStringLiteral("id")).toLongLong();
    if (api.listMembers(business, &members))
        for (const QVariantMap& m : std::as_const(members))
            if (m.value(QStringLiteral("email")).toString().compare(w.value(1), Qt::CaseInsensitive) == 0)
                user = m.value(QStringLiteral("uid")).toString().toLongLong();
    const bool done = branch > 0 && user > 0
                      && (adding ? api.addBranchUser(business, branch, user, QStringLiteral("Staff"),
                                                     w.value(3) == QLatin1String("default"))
                                 : api.removeBranchUser(business, branch, user));
    say(done ? QStringLiteral("OK ") + word : QStringLiteral("ERROR ") + word + QLatin1Char(' ') + api.lastError());
}

void use(const QStringList& w)
{
    const int branchId = w.value(1) == QLatin1String("main") ? data().mainBranchId() : branchByCode(w.value(1));
    if (branchId <= 0 || !BranchContext::instance().setCurrentBranch(branchId)) {
        say(QStringLiteral("ERROR use ") + w.value(1));
        return;
    }
    say(QStringLiteral("OK use"));
}

int itemBySku(const QString& sku)
{
    return scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku}).toInt();
}

void transfer(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    const int to = branchByCode(w.value(3));
    StockTransferService& service = StockTransferService::instance();
    QString err;
    const QString number = service.createTransfer(
        BranchContext::instance().branchId(), to, 0, 0,
        {{{QStringLiteral("item_id"), item}, {QStringLiteral("qty"), w.value(2).toDouble()},
          {QStringLiteral("unit_cost"), data().getItem(item).value(QStringLiteral("purchase_price"))}}},
        QString(), &err);
    if (number.isEmpty() || !service.dispatchAndReceive(number, QStringLiteral("Owner"))) {
        say(QStringLiteral("ERROR transfer ") + (err.isEmpty() ? service.lastError() : err));
        return;
    }
    say(QStringLiteral("OK transfer ") + number);
}

void sell(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    const double qty = w.value(2).toDouble();
    const QString customer = w.value(3);
    const double paid = w.value(4).toDouble();
    const double price = w.size() > 5 ? w.value(5).toDouble() : data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
    const double subtotal = qty * price;
    // A word after the price that is not a number names the unit sold in, its rate after it.
    bool discountAt6 = false;
    w.value(6).toDouble(&discountAt6);
    const bool sellsInUnit = w.size() > 7 && !discountAt6;
    const double discount = qBound(0.0, w.value(sellsInUnit ? 8 : 6).toDouble(), subtotal);
    // The account box as the point of sale fills it: the branch's mapped till, else the one the
    // cashier picks (a branch that never mapped its own keeps the shop's).
    const int account = tillCash();
    QVariantMap header = DeviceKit::cashSaleHeader(customer, subtotal, discount, paid, account);
    // The invoice form's payment with no account chosen: paid, in no account yet.
    if (w.value(0) == QLatin1String("sellnoaccount")) {
        header.remove(QStringLiteral("_cash_to_post"));
        header.remove(QStringLiteral("_cash_account_id"));
    }
    QVariantMap line{{QStringLiteral("item_id"), item},
                     {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                     {QStringLiteral("qty"), qty},
                     {QStringLiteral("unit_price"), price},
                     {QStringLiteral("line_total"), subtotal},
                     {QStringLiteral("serial_no"), QString()}};
    if (const double rate = w.value(7).toDouble(); sellsInUnit && rate > 0) {
        for (const auto& [key, value] : {std::pair{"sale_unit_short", QVariant(w.value(6))}, {"conversion_rate", rate},
                                         {"sale_qty", qty * rate}, {"sale_unit_price", price / rate}})
            line.insert(QLatin1String(key), value);
    }
    QString err;
    const QString id = data().createSale(header, {line}, &err);
    if (id.isEmpty()) {
        say(QStringLiteral("ERROR %1 ").arg(w.value(0)) + err);
        return;
    }
    say(QStringLiteral("OK %1 ").arg(w.value(0)) + id);
}

// `walkin <sku> <qty> <name> <paid>`: a counter sale to no customer on file, under the name
// the customer box holds (words joined by "_").
void walkIn(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    const double qty = w.value(2).toDouble();
    const double paid = w.value(4).toDouble();
    const double price = data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
    const QVariantMap header{{QStringLiteral("customer_id"), QString()},
                             {QStringLiteral("customer_name"), QString(w.value(3)).replace(QLatin1Char('_'), QLatin1Char(' '))},
                             {QStringLiteral("sale_date"),
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                             {QStringLiteral("subtotal"), qty * price},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), qty * price},
                             {QStringLiteral("paid"), paid},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                             {QStringLiteral("_cash_to_post"), paid},
                             {QStringLiteral("_cash_account_id"), data().mappedAccountForPayment(QStringLiteral("Cash"))}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                           {QStringLiteral("sku"), w.value(1)},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("line_total"), qty * price},
                           {QStringLiteral("sale_unit_short"), QStringLiteral("pcs")},
                           {QStringLiteral("conversion_rate"), 1},
                           {QStringLiteral("variant_size"), QString()},
                           {QStringLiteral("variant_color"), QString()},
                           {QStringLiteral("serial_no"), QString()}};
    QString err;
    const QString id = data().createSale(header, {line}, &err);
    if (id.isEmpty()) {
        say(QStringLiteral("ERROR walkin ") + err);
        return;
    }
    say(QStringLiteral("OK walkin ") + id);
}

// `sizes <sku> <sizes>`: a product kept by size and colour, as the product form's matrix
// makes it, five of each in stock.
void sizes(const QStringList& w)
{
    QString err;
    const int item = data().addItem({{QStringLiteral("name"), QStringLiteral("Kurta")},
                                     {QStringLiteral("sku"), w.value(1)},
                                     {QStringLiteral("sale_price"), 800},
                                     {QStringLiteral("purchase_price"), 500},
                                     {QStringLiteral("is_active"), 1},
                                     {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                    {}, &err);
    Variant::VariantService& vs = Variant::VariantService::instance();
    const QStringList sizes = w.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (item <= 0 || vs.createVariantMatrix(item, sizes, {QStringLiteral("Black")}, {}, &err) != sizes.size()) {
        say(QStringLiteral("ERROR sizes ") + err);
        return;
    }
    for (const QVariantMap& v : vs.variantsForItem(item)) {
        if (!vs.setVariantStock(v.value(QStringLiteral("id")).toInt(), 5, 0, &err)) {
            say(QStringLiteral("ERROR sizes ") + err);
            return;
        }
    }
    say(QStringLiteral("OK sizes"));
}

// The variant of the product in that size, as the variant picker offers it.
QVariantMap variantOf(int item, const QString& size)
{
    for (const QVariantMap& v : Variant::VariantService::instance().variantsForItem(item))
        if (v.value(QStringLiteral("size")).toString() == size)
            return v;
    return {};
}

// The line of a size as the sales form builds it from the picker.
void putVariant(QVariantMap& line, int item, const QVariantMap& variant)
{
    const QString size = variant.value(QStringLiteral("size")).toString();
    const QString color = variant.value(QStringLiteral("color")).toString();
    line.insert(QStringLiteral("variant_id"), variant.value(QStringLiteral("id")));
    line.insert(QStringLiteral("variant_size"), size);
    line.insert(QStringLiteral("variant_color"), color);
    line.insert(QStringLiteral("item_name"),
                QStringLiteral("%1 (%2 / %3)").arg(data().getItem(item).value(QStringLiteral("name")).toString(), size, color));
}

// `sellsize <sku> <size> <qty> <customer> <paid>`: the size picked on the sales form, whose
// line names the product by its own SKU and the variant by its size and colour.
void sellSize(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    const QVariantMap variant = variantOf(item, w.value(2));
    const double qty = w.value(3).toDouble();
    const QString customer = w.value(4);
    const double paid = w.value(5).toDouble();
    const double price = data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
    const QVariantMap header = DeviceKit::cashSaleHeader(customer, qty * price, 0, paid,
                                                         data().mappedAccountForPayment(QStringLiteral("Cash")));
    QVariantMap line{{QStringLiteral("item_id"), item},
                     {QStringLiteral("sku"), w.value(1)},
                     {QStringLiteral("qty"), qty},
                     {QStringLiteral("unit_price"), price},
                     {QStringLiteral("line_total"), qty * price},
                     {QStringLiteral("sale_unit_short"), QString()},
                     {QStringLiteral("conversion_rate"), 1},
                     {QStringLiteral("serial_no"), QString()}};
    if (variant.isEmpty()) {
        say(QStringLiteral("ERROR sellsize no size ") + w.value(2));
        return;
    }
    putVariant(line, item, variant);
    QString err;
    const QString id = data().createSale(header, {line}, &err);
    if (id.isEmpty()) {
        say(QStringLiteral("ERROR sellsize ") + err);
        return;
    }
    say(QStringLiteral("OK sellsize ") + id);
}

// `editline <sale> name|unit|variant <value> [rate]`: the invoice opened on the sales form and
// saved with one thing changed, its figures as they stood.
void editLine(const QStringList& w)
{
    const QString saleId = w.value(1);
    const QString what = w.value(2);
    const QString value = QString(w.value(3)).replace(QLatin1Char('_'), QLatin1Char(' '));
    QVariantMap header = data().getSale(saleId);
    QList<QVariantMap> lines = data().getSaleLines(saleId);
    if (header.isEmpty() || lines.isEmpty()) {
        say(QStringLiteral("ERROR editline no such sale ") + saleId);
        return;
    }
    QVariantMap& first = lines.first();
    if (what == QLatin1String("name")) {
        header.insert(QStringLiteral("customer_name"), value);
    } else if (what == QLatin1String("unit")) {
        first.insert(QStringLiteral("sale_unit_short"), value);
        const double rate = w.size() > 4 ? w.value(4).toDouble() : 1.0;
        first.insert(QStringLiteral("conversion_rate"), rate);
        first.insert(QStringLiteral("sale_qty"), first.value(QStringLiteral("qty")).toDouble() * rate);
    } else if (what == QLatin1String("variant")) {
        const int item = first.value(QStringLiteral("item_id")).toInt();
        const QVariantMap variant = variantOf(item, value);
        if (variant.isEmpty()) {
            say(QStringLiteral("ERROR editline no size ") + value);
            return;
        }
        putVariant(first, item, variant);
    } else {
        say(QStringLiteral("ERROR editline nothing to change: ") + what);
        return;
    }
    QString err;
    if (!data().updateSale(saleId, header, lines, &err)) {
        say(QStringLiteral("ERROR editline ") + err);
        return;
    }
    say(QStringLiteral("OK editline"));
}

void saleReturn(const QStringList& w)
{
    const QString saleId = w.value(1);
    const int item = itemBySku(w.value(2));
    const double qty = w.value(3).toDouble();
    const double refund = w.value(4).toDouble();
    // At what the customer paid for a unit, as the return page values it.
    const QVariantMap sale = data().getSale(saleId);
    const double price = LastRelease::active() ? LastRelease::returnedUnitPrice(saleId, item)
        : scalar(QStringLiteral("SELECT line_total / qty FROM sale_lines WHERE sale_id=? AND item_id=? AND qty>0 LIMIT 1"),
                 {saleId, item})
                  .toDouble()
            * PaidLineValue::invoiceShare(sale.value(QStringLiteral("subtotal")).toDouble(),
                                          sale.value(QStringLiteral("discount")).toDouble());
    const QVariantMap header{{QStringLiteral("sale_invoice"), saleId},
                             {QStringLiteral("customer_id"), sale.value(QStringLiteral("customer_id"))},
                             {QStringLiteral("customer_name"), sale.value(QStringLiteral("customer_name"))},
                             {QStringLiteral("total_amount"), qty * price},
                             {QStringLiteral("refund_amount"), refund},
                             {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                             {QStringLiteral("account_id"),
                              refund > 0 ? tillCash() : 0}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("return_amount"), qty * price},
                           {QStringLiteral("serial_no"), QString()}};
    QString err;
    const QString number = LastRelease::createReturn(true, header, {line}, &err);
    if (number.isEmpty()) {
        say(QStringLiteral("ERROR return ") + err);
        return;
    }
    say(QStringLiteral("OK return ") + number);
}

// `collect <sale> <amount> [discount]`: a due collected on one invoice into the till.
void collect(const QStringList& w)
{
    QString err;
    if (!data().collectSaleDueWithPayment(w.value(1), w.value(2).toDouble(), QStringLiteral("Cash"),
                                          w.value(3).toDouble(), tillCash(),
                                          QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")), &err)) {
        say(QStringLiteral("ERROR collect ") + err);
        return;
    }
    say(QStringLiteral("OK collect"));
}

// `order <sku> <qty> <customer> <advance>`: a sale order whose advance is paid into the till,
// converted to the sale on the spot, the advance applied to it.
void order(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    const double qty = w.value(2).toDouble();
    const QString customer = w.value(3);
    const double price = data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
    const QVariantMap who = data().getCustomer(customer);
    const QVariantMap header{{QStringLiteral("customer_id"), customer},
                             {QStringLiteral("customer_name"), who.value(QStringLiteral("name"))},
                             {QStringLiteral("customer_phone"), who.value(QStringLiteral("phone"))},
                             {QStringLiteral("order_date"), QDate::currentDate().toString(Qt::ISODate)},
                             {QStringLiteral("subtotal"), qty * price},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), qty * price},
                             {QStringLiteral("status"), QStringLiteral("Confirmed")},
                             {QStringLiteral("advance_amount"), w.value(4).toDouble()},
                             {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")},
                             {QStringLiteral("advance_account_id"), tillCash()}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                           {QStringLiteral("sku"), w.value(1)},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("line_total"), qty * price}};
    QString err;
    const QString orderId = data().createSaleOrder(header, {line}, &err);
    const QString saleId = orderId.isEmpty() ? QString() : data().convertSaleOrderToSale(orderId, {}, &err);
    if (saleId.isEmpty()) {
        say(QStringLiteral("ERROR order ") + err);
        return;
    }
    say(QStringLiteral("OK order ") + saleId);
}

// Every sale and purchase whose stored figures are not what its records here make, read
// apart from the program's own sums: the postings under its number (or its number and a
// hyphen), its returns, its settlements.
void check()
{
    const QString posted = QStringLiteral(
        "COALESCE((SELECT SUM(COALESCE(t.credit,0)-COALESCE(t.debit,0)) FROM account_transactions t "
        "WHERE (t.reference=d.%1 OR t.reference LIKE d.%1 || '-%') AND COALESCE(t.type,'') NOT LIKE '%Return%'),0)");
    const QString settled = QStringLiteral(
        "COALESCE((SELECT SUM(%3) FROM due_settlements s WHERE s.document_id=d.%1 AND s.document_type='%2'),0)");
    const QJsonArray wrong = rowsOf(
        QStringLiteral("SELECT 'sale ' || d.sale_id || ' ' || printf('%.2f/%.2f/%.2f/%.2f', d.total, d.paid, "
                       "COALESCE(d.due_discount,0), COALESCE(d.advance_applied,0)) || ' records ' || "
                       "printf('%.2f/%.2f/%.2f/%.2f', tot, pd, dd, adv) FROM (SELECT d.*, "
                       "COALESCE(d.base_total,0) - COALESCE((SELECT SUM(sale_total_lowered) FROM sale_returns r "
                       "WHERE r.sale_invoice=d.sale_id),0) AS tot, "
                       "%1 + %2 - COALESCE((SELECT SUM(sale_paid_lowered) FROM sale_returns r "
                       "WHERE r.sale_invoice=d.sale_id),0) AS pd, %3 AS dd, %4 AS adv FROM sales d) d "
                       "WHERE ABS(d.total-tot)>=0.005 OR ABS(d.paid-pd)>=0.005 OR ABS(COALESCE(d.due_discount,0)-dd)>=0.005 "
                       "OR ABS(COALESCE(d.advance_applied,0)-adv)>=0.005 "
                       "UNION ALL SELECT 'purchase ' || d.purchase_id || ' ' || printf('%.2f/%.2f', d.paid, "
                       "COALESCE(d.due_discount,0)) || ' records ' || printf('%.2f/%.2f', pd, dd) FROM (SELECT d.*, "
                       "-%5 + %6 - COALESCE((SELECT SUM(purchase_paid_lowered) FROM purchase_returns r "
                       "WHERE r.purchase_invoice=d.purchase_id),0) AS pd, %7 AS dd FROM purchases d) d "
                       "WHERE ABS(d.paid-pd)>=0.005 OR ABS(COALESCE(d.due_discount,0)-dd)>=0.005")
            .arg(posted.arg(QStringLiteral("sale_id")),
                 settled.arg(QStringLiteral("sale_id"), QStringLiteral("sale"), QStringLiteral("paid_part")),
                 settled.arg(QStringLiteral("sale_id"), QStringLiteral("sale"), QStringLiteral("discount_part")),
                 settled.arg(QStringLiteral("sale_id"), QStringLiteral("sale"), QStringLiteral("advance_part")),
                 posted.arg(QStringLiteral("purchase_id")),
                 settled.arg(QStringLiteral("purchase_id"), QStringLiteral("purchase"), QStringLiteral("paid_part")),
                 settled.arg(QStringLiteral("purchase_id"), QStringLiteral("purchase"), QStringLiteral("discount_part"))));
    say(QStringLiteral("OK check %1 %2").arg(wrong.size()).arg(wrong.isEmpty() ? QStringLiteral("-")
                                                                                : wrong.first().toString().replace(QLatin1Char(' '), QLatin1Char('_'))));
}

// `collectcustomer <customer> <amount> [discount]`: the customer's payment spread over the
// opening due and the open invoices, oldest first, as the customer page takes it.
void collectCustomer(const QStringList& w)
{
    QString err;
    if (!data().collectCustomerDue(w.value(1), w.value(2).toDouble(), QStringLiteral("Cash"), &err,
                                   w.value(3).toDouble(), QString(), tillCash())) {
        say(QStringLiteral("ERROR collectcustomer ") + err);
        return;
    }
    say(QStringLiteral("OK collectcustomer"));
}

void purchase(const QStringList& w)
{
    QString err;
    if (data().getSupplier(QStringLiteral("SUP-1")).isEmpty()
        && data().addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                               {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                               {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                              &err)
               .isEmpty()) {
        say(QStringLiteral("ERROR purchase supplier ") + err);
        return;
    }
    const int item = itemBySku(w.value(1));
    const double qty = w.value(2).toDouble();
    const double paid = w.value(3).toDouble();
    const double cost = w.size() > 4 ? w.value(4).toDouble() : data().getItem(item).value(QStringLiteral("purchase_price")).toDouble();
    const QVariantMap header{{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                             {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                             {QStringLiteral("supplier_phone"), QStringLiteral("01811000000")},
                             {QStringLiteral("purchase_date"), QDate::currentDate().toString(Qt::ISODate)},
                             {QStringLiteral("invoice_no"), QStringLiteral("RT-1")},
                             {QStringLiteral("subtotal"), qty * cost},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), qty * cost},
                             {QStringLiteral("paid"), paid},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                             {QStringLiteral("_cash_account_id"), tillCash()}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_cost"), cost},
                           {QStringLiteral("line_total"), qty * cost},
                           {QStringLiteral("serials"), QStringList()},
                           {QStringLiteral("bonus_qty"), 0}};
    const QString id = data().createPurchase(header, {line}, &err);
    if (id.isEmpty()) {
        say(QStringLiteral("ERROR purchase ") + err);
        return;
    }
    say(QStringLiteral("OK purchase ") + id);
}

// The sales form's save of an invoice opened for editing: its stored header and lines, the
// first line's quantity changed, the total what the lines come to, and the paid amount the
// one typed (when given, into the till) or as it stood.
void editSale(const QStringList& w)
{
    const QString saleId = w.value(1);
    const double qty = w.value(2).toDouble();
    QVariantMap header = data().getSale(saleId);
    QList<QVariantMap> lines = data().getSaleLines(saleId);
    if (header.isEmpty() || lines.isEmpty()) {
        say(QStringLiteral("ERROR editsale no such sale ") + saleId);
        return;
    }
    QVariantMap& first = lines.first();
    const double price = first.value(QStringLiteral("unit_price")).toDouble();
    first.insert(QStringLiteral("qty"), qty);
    first.insert(QStringLiteral("sale_qty"), qty);
    first.insert(QStringLiteral("line_total"), qty * price);
    double total = 0.0;
    for (const QVariantMap& line : std::as_const(lines))
        total += line.value(QStringLiteral("line_total")).toDouble();
    const double discount = qBound(0.0, w.value(4).toDouble(), total);
    header.insert(QStringLiteral("subtotal"), total);
    header.insert(QStringLiteral("discount"), discount);
    header.insert(QStringLiteral("total"), total - discount);
    if (w.size() > 3) {
        header.insert(QStringLiteral("paid"), w.value(3).toDouble());
        header.insert(QStringLiteral("_cash_account_id"), tillCash());
    }
    QString err;
    if (!data().updateSale(saleId, header, lines, &err)) {
        say(QStringLiteral("ERROR editsale ") + err);
        return;
    }
    say(QStringLiteral("OK editsale"));
}

// The sales list's "Delete invoice", answered yes.
void deleteSale(const QStringList& w)
{
    QString err;
    bool unreconciled = false;
    if (!data().deleteSale(w.value(1), &err, false, &unreconciled)) {
        say(QStringLiteral("ERROR deletesale ") + err);
        return;
    }
    say(QStringLiteral("OK deletesale"));
}

// The purchase form's save of a purchase opened for editing: its stored header and lines,
// the first line's quantity changed.
void editPurchase(const QStringList& w)
{
    const QString purchaseId = w.value(1);
    const double qty = w.value(2).toDouble();
    QVariantMap header = data().getPurchase(purchaseId);
    QList<QVariantMap> lines = data().getPurchaseLines(purchaseId);
    if (header.isEmpty() || lines.isEmpty()) {
        say(QStringLiteral("ERROR editpurchase no such purchase ") + purchaseId);
        return;
    }
    QVariantMap& first = lines.first();
    const double cost = first.value(QStringLiteral("unit_cost")).toDouble();
    const double total = header.value(QStringLiteral("total")).toDouble() - first.value(QStringLiteral("line_total")).toDouble()
                         + qty * cost;
    first.insert(QStringLiteral("qty"), qty);
    first.insert(QStringLiteral("purchase_qty"), qty);
    first.insert(QStringLiteral("line_total"), qty * cost);
    header.insert(QStringLiteral("subtotal"), total);
    header.insert(QStringLiteral("total"), total);
    QString err;
    if (!PurchaseEdits::updatePurchase(purchaseId, header, lines, &err)) {
        say(QStringLiteral("ERROR editpurchase ") + err);
        return;
    }
    say(QStringLiteral("OK editpurchase"));
}

void deletePurchase(const QStringList& w)
{
    QString err;
    if (!data().deletePurchase(w.value(1), &err)) {
        say(QStringLiteral("ERROR deletepurchase ") + err);
        return;
    }
    say(QStringLiteral("OK deletepurchase"));
}

// A unit of the purchase that came back faulty, to go back to the supplier.
void rma(const QStringList& w)
{
    const int item = itemBySku(w.value(2));
    RmaEntry::CaseInput in;
    in.itemId = item;
    in.caseRow = {{QStringLiteral("rma_date"), QDate::currentDate().toString(Qt::ISODate)},
                  {QStringLiteral("item_id"), item},
                  {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                  {QStringLiteral("sku"), w.value(2)},
                  {QStringLiteral("reason"), QStringLiteral("No power")},
                  {QStringLiteral("customer_status"), QStringLiteral("Pending")},
                  {QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                  {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                  {QStringLiteral("purchase_id"), w.value(1)}};
    RmaEntry::SaveResult result;
    if (!RmaEntry::saveCase(in, &result)) {
        say(QStringLiteral("ERROR rma ") + data().lastError());
        return;
    }
    say(QStringLiteral("OK rma ") + result.rmaNo);
}

void paySupplier(const QStringList& w)
{
    QString err;
    if (!PurchaseDues::payPurchaseDue(w.value(1), w.value(2).toDouble(), QStringLiteral("Cash"), w.value(3).toDouble(),
                                      tillCash(), QString(), &err)) {
        say(QStringLiteral("ERROR paysupplier ") + err);
        return;
    }
    say(QStringLiteral("OK paysupplier"));
}

// The return form's save of goods of a purchase sent back: the purchase's first line of the
// product, its cost, what the supplier refunds into the till (the rest lowers the due).
void purchaseReturn(const QStringList& w)
{
    const QString purchaseId = w.value(1);
    const int item = itemBySku(w.value(2));
    const double qty = w.value(3).toDouble();
    const double refund = w.value(4).toDouble();
    const QVariantMap purchase = data().getPurchase(purchaseId);
    QVariantMap bought;
    for (const QVariantMap& line : data().getPurchaseLines(purchaseId)) {
        if (line.value(QStringLiteral("item_id")).toInt() == item) {
            bought = line;
            break;
        }
    }
    if (purchase.isEmpty() || bought.isEmpty()) {
        say(QStringLiteral("ERROR purchasereturn no such purchase line ") + purchaseId);
        return;
    }
    const double cost = bought.value(QStringLiteral("unit_cost")).toDouble();
    const QVariantMap header{{QStringLiteral("purchase_invoice"), purchaseId},
                             {QStringLiteral("supplier_id"), purchase.value(QStringLiteral("supplier_id"))},
                             {QStringLiteral("supplier_name"), purchase.value(QStringLiteral("supplier_name"))},
                             {QStringLiteral("supplier_phone"), purchase.value(QStringLiteral("supplier_phone"))},
                             {QStringLiteral("return_date"), QDate::currentDate().toString(Qt::ISODate)},
                             {QStringLiteral("reason"), QStringLiteral("Damaged")},
                             {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                             {QStringLiteral("refund_amount"), refund},
                             {QStringLiteral("total_amount"), qty * cost},
                             {QStringLiteral("account_id"), refund > 0 ? tillCash() : 0}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), bought.value(QStringLiteral("item_name"))},
                           {QStringLiteral("serial_no"), QString()},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_cost"), cost},
                           {QStringLiteral("return_amount"), qty * cost},
                           {QStringLiteral("reason"), QStringLiteral("Damaged")},
                           {QStringLiteral("variant_id"), bought.value(QStringLiteral("variant_id"))},
                           {QStringLiteral("variant_size"), bought.value(QStringLiteral("variant_size"))},
                           {QStringLiteral("variant_color"), bought.value(QStringLiteral("variant_color"))},
                           {QStringLiteral("batch_id"), 0}};
    QString err;
    const QString number = LastRelease::createReturn(false, header, {line}, &err);
    if (number.isEmpty()) {
        say(QStringLiteral("ERROR purchasereturn ") + err);
        return;
    }
    say(QStringLiteral("OK purchasereturn ") + number);
}

// Stock that is not the signed sum of its movements on this device, read apart from the
// program's own writers: a product's stock in each branch (movements naming no branch are
// the main branch's), a size and colour's in each branch, and a product's in each bin of a
// branch that keeps bins.
void stockCheck(const QStringList& w)
{
    const QString signedQty = QStringLiteral(
        "CASE WHEN UPPER(m.movement)='OUT' THEN -ABS(m.qty) WHEN UPPER(m.movement)='IN' THEN ABS(m.qty) ELSE m.qty END");
    const int mainBranch = data().mainBranchId();
    const QString branchOf = QStringLiteral("(CASE WHEN COALESCE(m.branch_id,0)>0 THEN m.branch_id ELSE %1 END)").arg(mainBranch);
    QJsonArray wrong;
    const auto add = [&wrong](const QJsonArray& rows) {
        for (const QJsonValue& row : rows)
            wrong.append(row);
    };
    add(rowsOf(QStringLiteral("SELECT 'product ' || i.sku || ' branch ' || s.branch_id || ' ' || printf('%.3f', s.qty) || "
                              "' moved ' || printf('%.3f', COALESCE((SELECT SUM(%1) FROM stock_movements m "
                              "WHERE m.item_id=s.item_id AND %2=s.branch_id),0)) FROM item_branch_stock s "
                              "JOIN items i ON i.id=s.item_id WHERE ABS(COALESCE(s.qty,0) - COALESCE((SELECT SUM(%1) "
                              "FROM stock_movements m WHERE m.item_id=s.item_id AND %2=s.branch_id),0))>=0.0005")
                   .arg(signedQty, branchOf)));
    // Movements of a product and branch that holds no stock row.
    add(rowsOf(QStringLiteral("SELECT 'product ' || i.sku || ' branch ' || %2 || ' no row, moved ' || printf('%.3f', SUM(%1)) "
                              "FROM stock_movements m JOIN items i ON i.id=m.item_id WHERE NOT EXISTS (SELECT 1 FROM "
                              "item_branch_stock s WHERE s.item_id=m.item_id AND s.branch_id=%2) GROUP BY m.item_id, %2 "
                              "HAVING ABS(SUM(%1))>=0.0005")
                   .arg(signedQty, branchOf)));
    if (count(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='item_variant_stock'")) > 0) {
        add(rowsOf(QStringLiteral("SELECT 'variant ' || v.sku || ' branch ' || s.branch_id || ' ' || printf('%.3f', SUM(s.quantity)) "
                                  "|| ' moved ' || printf('%.3f', COALESCE((SELECT SUM(%1) FROM stock_movements m "
                                  "WHERE m.variant_id=s.variant_id AND %2=s.branch_id),0)) FROM item_variant_stock s "
                                  "JOIN item_variants v ON v.id=s.variant_id GROUP BY s.variant_id, s.branch_id "
                                  "HAVING ABS(SUM(s.quantity) - COALESCE((SELECT SUM(%1) FROM stock_movements m "
                                  "WHERE m.variant_id=s.variant_id AND %2=s.branch_id),0))>=0.0005")
                       .arg(signedQty, branchOf)));
        add(rowsOf(QStringLiteral("SELECT 'variant ' || v.sku || ' branch ' || %2 || ' no row, moved ' || printf('%.3f', SUM(%1)) "
                                  "FROM stock_movements m JOIN item_variants v ON v.id=m.variant_id WHERE COALESCE(m.variant_id,0)>0 "
                                  "AND NOT EXISTS (SELECT 1 FROM item_variant_stock s WHERE s.variant_id=m.variant_id "
                                  "AND s.branch_id=%2) GROUP BY m.variant_id, %2 HAVING ABS(SUM(%1))>=0.0005")
                       .arg(signedQty, branchOf)));
        // A product kept by size and colour holds what its sizes and colours hold.
        add(rowsOf(QStringLiteral("SELECT 'sizes of ' || i.sku || ' branch ' || b.branch_id || ' ' || printf('%.3f', b.qty) || "
                                  "' sizes ' || printf('%.3f', COALESCE((SELECT SUM(s.quantity) FROM item_variant_stock s "
                                  "JOIN item_variants v ON v.id=s.variant_id WHERE v.item_id=b.item_id AND s.branch_id=b.branch_id),0)) "
                                  "FROM item_branch_stock b JOIN items i ON i.id=b.item_id WHERE EXISTS (SELECT 1 FROM item_variants v "
                                  "WHERE v.item_id=b.item_id) AND ABS(COALESCE(b.qty,0) - COALESCE((SELECT SUM(s.quantity) FROM "
                                  "item_variant_stock s JOIN item_variants v ON v.id=s.variant_id WHERE v.item_id=b.item_id "
                                  "AND s.branch_id=b.branch_id),0))>=0.0005")));
    }
    // Where the shop keeps bins, the sizes and colours of the branch in use lie in its bins.
    if (data().isWarehouseEnabled())
        add(rowsOf(QStringLiteral("SELECT 'size ' || v.sku || ' outside the bins ' || printf('%.3f', s.quantity) FROM "
                                  "item_variant_stock s JOIN item_variants v ON v.id=s.variant_id WHERE s.branch_id=? "
                                  "AND ABS(s.quantity)>=0.0005 AND NOT EXISTS (SELECT 1 FROM warehouses w WHERE "
                                  "w.id=s.warehouse_id AND w.branch_id=s.branch_id)"),
                   {data().currentBranchId()}));
    // Bins while kept (off, they wait for the next switch on; a medicine's, its batches keep); main holds what names none.
    const bool binsKept = data().isWarehouseEnabled();
    if (count(QStringLiteral("SELECT COUNT(*) FROM warehouses")) > 0
        && (binsKept || count(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('items') WHERE name='is_medicine'")) > 0)) {
        const QString binOf = QStringLiteral(
            "(CASE WHEN COALESCE(m.warehouse_id,0)>0 AND EXISTS (SELECT 1 FROM warehouses w WHERE w.id=m.warehouse_id "
            "AND COALESCE(w.branch_id,0)=%1) THEN m.warehouse_id ELSE (SELECT w.id FROM warehouses w WHERE "
            "COALESCE(w.branch_id,0)=%1 ORDER BY w.is_main DESC, w.id LIMIT 1) END)");
        add(rowsOf(QStringLiteral("SELECT 'bin ' || i.sku || ' ' || w.code || ' ' || printf('%.3f', s.qty) || ' moved ' || "
                                  "printf('%.3f', COALESCE((SELECT SUM(%1) FROM stock_movements m WHERE m.item_id=s.item_id "
                                  "AND %2=w.branch_id AND %3=s.warehouse_id),0)) FROM item_warehouse_stock s "
                                  "JOIN warehouses w ON w.id=s.warehouse_id JOIN items i ON i.id=s.item_id "
                                  "WHERE ABS(COALESCE(s.qty,0) - COALESCE((SELECT SUM(%1) FROM stock_movements m "
                                  "WHERE m.item_id=s.item_id AND %2=w.branch_id AND %3=s.warehouse_id),0))>=0.0005%4%5")
                       .arg(signedQty, branchOf, binOf.arg(branchOf), binsKept ? QString() : QStringLiteral(" AND COALESCE(i.is_medicine,0)=1"),
                            w.value(1) == QLatin1String("medicines")
                                ? QStringLiteral(" AND NOT (COALESCE((SELECT value FROM settings WHERE "
                                                 "key='warehouse_enabled'),'0')<>'1' AND COALESCE(i.is_medicine,0)=1 AND "
                                                 "ABS(COALESCE(s.qty,0) - COALESCE((SELECT SUM(%1) FROM stock_movements m "
                                                 "WHERE m.item_id=s.item_id AND %2=w.branch_id AND %3=s.warehouse_id),0) - "
                                                 "COALESCE((SELECT SUM(c.shortfall_qty) FROM pharmacy_stock_conflicts c JOIN "
                                                 "medicine_batches b ON b.uuid=c.batch_uuid WHERE b.item_id=s.item_id AND "
                                                 "c.warehouse_id=s.warehouse_id AND c.bucket='good'),0))<0.0005)")
                                      .arg(signedQty, branchOf, binOf.arg(branchOf))
                                : QString())));
    }
    say(QStringLiteral("OK stockcheck %1 %2").arg(wrong.size()).arg(wrong.isEmpty() ? QStringLiteral("-")
                                                                                      : wrong.first().toString().replace(QLatin1Char(' '), QLatin1Char('_'))));
}

// Every document's figures as this device derives them, what the Sync Conflicts list holds
// and the pulled records that wait, with their reasons.
void figures(const QStringList& w)
{
    const int branchId = branchByCode(w.value(1));
    QJsonObject d;
    d.insert(QStringLiteral("sales"),
             rowsOf(QStringLiteral("SELECT sale_id, printf('%.2f', total), printf('%.2f', paid), "
                                   "printf('%.2f', total-paid-COALESCE(due_discount,0)), "
                                   "printf('%.2f', (SELECT COALESCE(SUM(sale_total_lowered),0) FROM sale_returns r "
                                   "WHERE r.sale_invoice=s.sale_id)) FROM sales s WHERE branch_id=? ORDER BY sale_id"),
                    {branchId}));
    d.insert(QStringLiteral("due_discounts"),
             rowsOf(QStringLiteral("SELECT sale_id, printf('%.2f', COALESCE(due_discount,0)) FROM sales "
                                   "WHERE branch_id=? ORDER BY sale_id"),
                    {branchId}));
    d.insert(QStringLiteral("purchases"),
             rowsOf(QStringLiteral("SELECT purchase_id, printf('%.2f', total), printf('%.2f', paid), "
                                   "printf('%.2f', total-paid-COALESCE(due_discount,0)) FROM purchases WHERE branch_id=? "
                                   "ORDER BY purchase_id"),
                    {branchId}));
    d.insert(QStringLiteral("returns"),
             rowsOf(QStringLiteral("SELECT return_invoice, sale_invoice, printf('%.2f', total_amount), "
                                   "printf('%.2f', COALESCE(sale_total_lowered,0)) FROM sale_returns WHERE branch_id=? "
                                   "ORDER BY return_invoice"),
                    {branchId}));
    d.insert(QStringLiteral("rma"),
             rowsOf(QStringLiteral("SELECT COALESCE(purchase_id,''), COALESCE(sku,''), COALESCE(customer_status,'') "
                                   "FROM rma_records WHERE branch_id=? ORDER BY purchase_id, sku"),
                    {branchId}));
    d.insert(QStringLiteral("conflicts"),
             rowsOf(QStringLiteral("SELECT record_type, record_id, status FROM sync_conflicts "
                                   "WHERE COALESCE(status,'open')='open' ORDER BY record_type, record_id")));
    out() << "FIGURES " << QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)) << Qt::endl;
}

// The edit is stamped by this device's clock; `behind` seconds (optional) make it a clock
// that runs that much late, as the time of the stored row and of the record that goes out.
void access()
{
    const RoleManager& roles = RoleManager::instance();
    const QString roleBranch =
        scalar(QStringLiteral("SELECT code FROM branches WHERE id=?"), {roles.roleBranchId()}).toString();
    say(QStringLiteral("OK access %1 %2 %3 %4")
            .arg(currentBranchCode(), roleBranch.isEmpty() ? QStringLiteral("-") : roleBranch, roles.roleId())
            .arg(roles.hasPermission(QStringLiteral("customers.view")) ? 1 : 0));
}

void syncCommand()
{
    const bool ok = syncOnce();
    say(QStringLiteral("OK sync %1 %2 %3 %4")
            .arg(ok ? 1 : 0)
            .arg(waiting())
            .arg(parked())
            .arg(SyncManager::instance().lastSyncError().simplified()));
}

void digest(const QStringList& w)
{
    const int branchId = branchByCode(w.value(1));
    QJsonObject d;
    d.insert(QStringLiteral("branch"), branchId > 0);
    QJsonArray stock;
    QSqlQuery q(data().database());
    q.exec(QStringLiteral("SELECT id, sku FROM items ORDER BY sku"));
    while (q.next())
        stock.append(QStringLiteral("%1|%2").arg(q.value(1).toString(),
                                                QString::number(data().branchStock(q.value(0).toInt(), branchId), 'f', 3)));
    d.insert(QStringLiteral("stock"), stock);
    d.insert(QStringLiteral("sales"),
             rowsOf(QStringLiteral("SELECT sale_id, printf('%.2f', total), printf('%.2f', paid), COALESCE(customer_id,'') "
                                   "FROM sales WHERE branch_id=? ORDER BY sale_id"),
                    {branchId}));
    d.insert(QStringLiteral("sale_lines"),
             rowsOf(QStringLiteral("SELECT l.sale_id, i.sku, printf('%.3f', l.qty) FROM sale_lines l "
                                   "JOIN sales s ON s.sale_id=l.sale_id JOIN items i ON i.id=l.item_id "
                                   "WHERE s.branch_id=? ORDER BY l.sale_id, i.sku"),
                    {branchId}));
    d.insert(QStringLiteral("dues"),
             rowsOf(QStringLiteral("SELECT customer_id, printf('%.2f', SUM(total-paid)) FROM sales "
                                   "WHERE branch_id=? AND COALESCE(customer_id,'')<>'' GROUP BY customer_id "
                                   "ORDER BY customer_id"),
                    {branchId}));
    // The register of serial units: which are in stock and on which invoice the others were sold.
    d.insert(QStringLiteral("serials"),
             rowsOf(QStringLiteral("SELECT i.sku, s.serial_no, s.status, COALESCE(s.ref_note,'') FROM item_serials s "
                                   "JOIN items i ON i.id=s.item_id WHERE s.branch_id=? ORDER BY i.sku, s.serial_no"),
                    {branchId}));
    // What each sale's printed invoice is headed with (the settings kept with the sale).
    d.insert(QStringLiteral("headings"),
             rowsOf(QStringLiteral("SELECT sale_id, json_extract(invoice_settings_json, '$.shop_name'), "
                                   "json_extract(invoice_settings_json, '$.shop_phone') FROM sales WHERE branch_id=? "
                                   "ORDER BY sale_id"),
                    {branchId}));
    d.insert(QStringLiteral("customers"),
             rowsOf(QStringLiteral("SELECT customer_id, name, phone FROM customers WHERE COALESCE(deleted_at,'')='' "
                                   "ORDER BY customer_id")));
    QJsonArray balances;
    QSqlQuery a(data().database());
    a.prepare(QStringLiteral("SELECT id, name FROM accounts WHERE branch_id=? ORDER BY name"));
    a.addBindValue(branchId);
    a.exec();
    while (a.next())
        balances.append(QStringLiteral("%1|%2").arg(a.value(1).toString(),
                                                   QString::number(data().getAccountBalance(a.value(0).toInt()), 'f', 2)));
    d.insert(QStringLiteral("accounts"), balances);
    // What each account holds as far as this device can know (what its payments out are
    // held to): the whole of its postings where the role is served them all.
    QJsonArray known;
    a.exec();
    while (a.next())
        known.append(QStringLiteral("%1|%2").arg(a.value(1).toString(),
                                                QString::number(data().knownAccountBalance(a.value(0).toInt()), 'f', 2)));
    d.insert(QStringLiteral("known"), known);
    out() << "DIGEST " << QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)) << Qt::endl;
}

void parkedRows()
{
    QJsonArray list;
    QSqlQuery q(data().database());
    q.exec(QStringLiteral("SELECT record_type, record_id, status, COALESCE(last_error,'') FROM sync_outbox "
                          "WHERE status IN ('dead','conflict') ORDER BY id"));
    while (q.next())
        list.append(QJsonObject{{QStringLiteral("type"), q.value(0).toString()},
                                {QStringLiteral("id"), q.value(1).toString()},
                                {QStringLiteral("status"), q.value(2).toString()},
                                {QStringLiteral("reason"), q.value(3).toString()}});
    out() << "PARKED " << QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)) << Qt::endl;
}

// Pulled records this device keeps aside, not applied (yet), and how many of them the
// Sync Center counts as waiting.
void heldRows()
{
    QJsonArray list;
    QSqlQuery q(data().database());
    q.exec(QStringLiteral("SELECT record_type, record_id, COALESCE(error,''), COALESCE(held_for_branch,'') "
                          "FROM sync_pull_quarantine ORDER BY record_type, record_id"));
    while (q.next())
        list.append(QJsonObject{{QStringLiteral("type"), q.value(0).toString()},
                                {QStringLiteral("id"), q.value(1).toString()},
                                {QStringLiteral("reason"), q.value(2).toString()},
                                {QStringLiteral("for"), q.value(3).toString()}});
    const QJsonObject held{{QStringLiteral("waiting"), SyncManager::instance().parkedPullCount()},
                           {QStringLiteral("rows"), list}};
    out() << "HELD " << QString::fromUtf8(QJsonDocument(held).toJson(QJsonDocument::Compact)) << Qt::endl;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    // A device of the last release: what it writes and sends is that release's.
    LastRelease::setActive(args.removeAll(QStringLiteral("--last-release")) > 0);
    if (args.size() < 4)
        return 2;
    if (LastRelease::active()) {
        const QString wire = LastRelease::startWire(args.at(1));
        if (wire.isEmpty())
            return 5;
        args[1] = wire;
    }

    // Several devices write to one error output: each line named by its device, when asked.
    if (qEnvironmentVariableIsSet("ORVANE_DEVICE_LOG_NAMES"))
        qSetMessagePattern(args.at(3) + QStringLiteral(" %{message}"));
    TestEnvironment env(args.at(2));
    // Every new file of this device (the first one, the business's at sign-in) starts from
    // the copy an earlier device program of this build kept.
    ReadyDatabases::installForEveryOpen();
    // The saved logins of a device the test signs in and out by the dozen are hashed at the
    // smallest limits: what a sign-in checks is the same, at a fraction of the work.
    PasswordHash::setMinimalLimitsForTesting(true);
    RoleManager::instance();
    SessionSyncBinding::install();
    ApiClient::instance().configure(args.at(1), 10000, QString());
    if (!data().open() || !SyncManager::instance().initialize())
        return 4;
    SyncManager::instance().installPullEngine();
    PullApply::installCore();
    installPullAppliersDocuments();
    // As the main window does: the pharmacy service is ready in every mode, and takes its
    // turn after each Sync Now where the shop sells medicine.
    Pharmacy::PharmacyService::instance().initialize();

    say(QStringLiteral("READY ") + args.at(3));
    QTextStream in(stdin);
    QString line;
    while (in.readLineInto(&line)) {
        const QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        const QString command = words.first();
        // What the last command left stands as that release stored it.
        if (LastRelease::active())
            LastRelease::storeFigures();
        if (command == QLatin1String("setup"))
            setup(words);
        else if (command == QLatin1String("signin"))
            signin(words);
        else if (command == QLatin1String("restore"))
            restore();
        else if (command == QLatin1String("typedsignin"))
            typedSignin(words);
        else if (command == QLatin1String("signout"))
            say(AuthManager::instance().logout() ? QStringLiteral("OK signout")
                                                 : QStringLiteral("ERROR signout ") + AuthManager::instance().lastError());
        else if (command == QLatin1String("header"))
            headerWords();
        else if (command == QLatin1String("stock"))
            stock(words);
        else if (command == QLatin1String("branch"))
            branch(words);
        else if (command == QLatin1String("customer"))
            customer(words);
        else if (command == QLatin1String("party"))
            say(QStringLiteral("OK party %1 %2 %3")
                    .arg(QString::number(data().getCustomerDue(words.value(1)), 'f', 2),
                         QString::number(data().getCustomerUnappliedAdvance(words.value(1)), 'f', 2),
                         QString::number(CustomerOwed::inBranch(words.value(1)), 'f', 2)));
        else if (command == QLatin1String("employee"))
            employee(words);
        else if (command == QLatin1String("hire"))
            hire(words);
        else if (command == QLatin1String("assign") || command == QLatin1String("unassign"))
            branchUsers(words, command == QLatin1String("assign"));
        else if (command == QLatin1String("use"))
            use(words);
        else if (command == QLatin1String("transfer"))
            transfer(words);
        else if (command == QLatin1String("sell") || command == QLatin1String("sellnoaccount"))
            sell(words);
        else if (command == QLatin1String("walkin"))
            walkIn(words);
        else if (command == QLatin1String("sizes"))
            sizes(words);
        else if (command == QLatin1String("sellsize"))
            sellSize(words);
        else if (command == QLatin1String("editline"))
            editLine(words);
        else if (command == QLatin1String("return"))
            saleReturn(words);
        else if (command == QLatin1String("account"))
            account(words);

        else if (command == QLatin1String("collectcustomer"))
            collectCustomer(words);
        else if (command == QLatin1String("collect"))
            collect(words);
        else if (command == QLatin1String("order"))
            order(words);
        else if (command == QLatin1String("check"))
            check();
        else if (command == QLatin1String("purchase"))
            purchase(words);
        else if (command == QLatin1String("editsale"))
            editSale(words);
        else if (command == QLatin1String("deletesale")) {
            deleteSale(words);
            if (LastRelease::active())
                LastRelease::afterDeletion(QStringLiteral("sale"), words.value(1));
        }
        else if (command == QLatin1String("editpurchase"))
            editPurchase(words);
        else if (command == QLatin1String("deletepurchase"))
            deletePurchase(words);
        else if (command == QLatin1String("rma"))
            rma(words);
        else if (command == QLatin1String("paysupplier"))
            paySupplier(words);
        else if (command == QLatin1String("purchasereturn"))
            purchaseReturn(words);
        else if (command == QLatin1String("stockcheck"))
            stockCheck(words);
        else if (command == QLatin1String("bins")) {
            QString err;
            int main = data().setWarehouseEnabled(true, &err) ? data().ensureMainWarehouse(&err) : 0;
            // The page then queues the shop's settings, the switch with them, for the other devices.
            if (main > 0 && !AuthManager::instance().queueCurrentBusinessSettings(false)) {
                err = AuthManager::instance().lastError();
                main = 0;
            }
            say(main > 0 ? QStringLiteral("OK bins %1").arg(main) : QStringLiteral("ERROR bins ") + err);
        } else if (command == QLatin1String("requests"))
            say(QStringLiteral("OK requests %1 %2")
                    .arg(SyncManager::instance().passRequests().pushes)
                    .arg(SyncManager::instance().passRequests().pulls));
        else if (command == QLatin1String("figures"))
            figures(words);
        else if (command == QLatin1String("business"))
            say(QStringLiteral("OK business %1").arg(BranchPull::businessNumber()));
        else if (command == QLatin1String("sync") && LastRelease::active())
            LastRelease::syncAround([] { syncCommand(); });
        else if (command == QLatin1String("sync"))
            syncCommand();
        else if (command == QLatin1String("push") || command == QLatin1String("pull")) {
            const bool ok = command == QLatin1String("push") ? SyncManager::instance().pushPendingOnly()
                                                            : SyncManager::instance().pullAllRemote();
            say(QStringLiteral("OK %1 %2 %3 %4").arg(command).arg(ok ? 1 : 0).arg(waiting()).arg(parked()));
        }
        else if (command == QLatin1String("digest"))
            digest(words);
        else if (command == QLatin1String("parked"))
            parkedRows();
        else if (command == QLatin1String("held"))
            heldRows();
        else if (command == QLatin1String("find")) {
            // What the sale form's product search finds in the branch in use.
            QStringList found;
            for (const QVariantMap& item : data().getAllItems(words.value(1), 0, 0, false, QString(), 0, -1, -1, 40, false))
                found << item.value(QStringLiteral("sku")).toString() + QLatin1Char('|')
                             + QString::number(item.value(QStringLiteral("stock")).toDouble(), 'f', 3);
            say(QStringLiteral("OK find ") + found.join(QLatin1Char(',')));
        } else if (command == QLatin1String("access"))
            access();
        else if (command == QLatin1String("language"))
            // What the main window opens in: the language stored for the branch in use
            // (a branch that never set one reads the business's).
            say(QStringLiteral("OK language ") + data().branchSetting(QStringLiteral("language")));
        else if (command == QLatin1String("rows"))
            out() << "ROWS " << QString::fromUtf8(QJsonDocument(rowsOf(line.section(QLatin1Char(' '), 1))).toJson(QJsonDocument::Compact))
                  << Qt::endl;
        else if (command == QLatin1String("quit"))
            break;
        else if (MeetingsDay::handle(words) || RoleDay::handle(words) || StockDay::handle(words) || NewRecords::handle(words) || ModuleDay::handle(words)
                 || PharmacyDay::handle(words) || RestaurantDay::handle(words) || BooksDay::handle(words)
                 || ModuleFigures::handle(words)
                 || RoleWorks::handle(words) || ShopBooks::handle(words) || UndoDay::handle(words)
                 || BranchWork::handle(words) || CostReaders::handle(words))
            continue;
        else
            say(QStringLiteral("ERROR unknown command ") + command);
    }
    data().close();
    return 0;
}
