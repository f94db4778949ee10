// The cloud stand-in keeps businesses apart the way the real services do, spoken to over
// plain HTTP so that no client-side check hides a server fault: Firestore ID tokens are
// checked (issuer, audience, expiry, signature where there is one), business paths are
// open to the business's members only, and membership never changes who an account is.

#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "support/testmain.h"

#include "core/recordrights.h"
#include "core/rolecatalogue.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUuid>
#include <QtTest>

namespace {

using FirestoreTest::kProject;
using FirestoreTest::text;

using Answer = CloudStandin::Answer;

// Uses the URL alphabet and drops the padding, as the parts of a JWT are written. A trailing "="
// appears whenever the length is no multiple of three: 256 bytes would end in "==" at 344
// characters and give 342 here, while the three bytes of "sig" give four characters either way.
QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token of three parts put together by hand, for the forgeries.
QString rawToken(const QByteArray& header, const QJsonObject& claims, const QByteArray& signature)
{
    // Only the header and the claims are encoded here; the signature is appended as it comes, so a
    // caller passes it already in base64url form. An empty signature still leaves the second dot,
    // which keeps the token at three parts: "header.claims.".
    return QString::fromLatin1(base64Url(header) + '.'
                               + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.'
                               + signature);
}

// The claims of a token that would be accepted for this uid if it were properly signed. The
// forgeries start from these and spoil one thing, so the claims have to stay valid by themselves;
// otherwise a row could be refused for a reason other than the one it is named after.
QJsonObject claimsFor(const QString& uid)
{
    // JWT times are whole seconds since the epoch, not milliseconds. The issue time lies ten
    // seconds back, so that a small difference between the two clocks does not turn it into a
    // token from the future, and the expiry lies an hour ahead.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return {{QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/") + kProject},
            {QStringLiteral("aud"), kProject},
            {QStringLiteral("sub"), uid},
            {QStringLiteral("iat"), now - 10},
            {QStringLiteral("exp"), now + 3600}};
}

// The REST path of a document or, when the path ends in a collection name, of the whole
// collection: "businesses/biz-a/products/P-1" names one product and "businesses/biz-a/products"
// the list. Both arguments go in with a single arg() call, so a percent sign inside the path is
// not taken for another placeholder.
QString documentsPath(const QString& path)
{
    return QStringLiteral("/v1/projects/%1/databases/(default)/documents/%2").arg(kProject, path);
}

// The document store's request body keeps the values under "fields". The values must already be
// typed, by text() or typedFields(); an empty object still gives a body with an empty "fields"
// member, which is enough to create a document without content.
QJsonObject fieldsBody(const QJsonObject& fields)
{
    return {{QStringLiteral("fields"), fields}};
}

// Plain JSON fields as the document store's typed values.
QJsonObject typedFields(const QJsonObject& plain)
{
    // Works for flat records only. A number becomes a doubleValue even when it is whole, which is
    // why the tests read 25000 back through "doubleValue". An array, object or null would reach
    // the last branch, where toString() gives an empty string, and be stored as empty text.
    QJsonObject typed;
    for (auto it = plain.constBegin(); it != plain.constEnd(); ++it) {
        const QJsonValue v = it.value();
        if (v.isDouble())
            typed.insert(it.key(), QJsonObject{{QStringLiteral("doubleValue"), v.toDouble()}});
        else if (v.isBool())
            typed.insert(it.key(), QJsonObject{{QStringLiteral("booleanValue"), v.toBool()}});
        else
            typed.insert(it.key(), text(v.toString()));
    }
    return typed;
}

// Whether a built-in role (or the owner) holds what a change needs: "a|b" any of the ways,
// a way "a&b" all of its keys, "-" the owner's and admins' alone.
bool roleGrants(const QString& role, const QString& needs)
{
    // Asked before the "-" below, so these two roles pass whatever is needed, also a string that
    // is no permission key. For that reason a caller whose table uses "none" for nobody has to
    // test for it before calling, or the owner would be counted as allowed.
    if (role == QLatin1String("owner") || role == QLatin1String("admin"))
        return true;
    // The remaining roles do not hold this one, whatever their permissions say.
    if (needs == QLatin1String("-"))
        return false;
    // These are the built-in defaults, not what a business has stored. A role whose definition a
    // test has changed, or one it has made up such as "clerk", cannot be judged by this function.
    const QVariantMap granted = RoleCatalogue::defaultPermissions(role);
    // "|" is split first and "&" second, so "&" binds tighter.
    // "sales.edit|sales.delete|accounts.delete&sales.view" is three ways: either of the first two
    // keys is enough alone, while accounts.delete counts only together with sales.view. A key the
    // role's map does not hold gives an invalid QVariant, which reads as false.
    for (const QString& way : needs.split(QLatin1Char('|'))) {
        bool all = true;
        for (const QString& key : way.split(QLatin1Char('&')))
            all = all && granted.value(key).toBool();
        if (all)
            return true;
    }
    return false;
}

// One line of the rights table: the names a record type travels under, what creating and
// editing one needs ("a|b" any, "a&b" all, "-" the owner's and admins' alone), and the
// fields and id that make it that kind of record.
struct RightsRow
{
    // The first name is the one the settlement tests go by; the table test tries them all.
    // Singular and plural stand side by side because a record may travel under either, and a rule
    // bound to one name only would leave the other open or shut.
    QStringList names;
    QString create;
    QString edit;
    QJsonObject payload = {};
    // Set where the id itself decides the right. A "settings" record needs settings.edit in
    // general, but with an id beginning "role_def_cashier" it needs roles.manage. Left empty, the
    // table test makes an id from the name and the row's place in the table.
    QString id = {};
    // What the business API asks of a new one beside the right, as the work it is of (empty:
    // the right alone).
    QString createAsWork = {};
};

RightsRow settlementRow(const char* source, const char* documentType, const char* needs, bool partnerShare = false)
{
    QJsonObject payload{{QStringLiteral("source"), QLatin1String(source)},
                        {QStringLiteral("document_type"), QLatin1String(documentType)},
                        {QStringLiteral("document_id"), QStringLiteral("DOC-1")},
                        {QStringLiteral("paid_part"), 100}};
    if (partnerShare)
        payload.insert(QStringLiteral("partner_due_uid"), QStringLiteral("pdp-1"));
    return {{QStringLiteral("due_settlements")}, QLatin1String(needs), QLatin1String(needs), payload};
}

// The party type alone separates these rows: a customer's payment belongs to the sales desk, a
// supplier's to purchasing, and a type the desk does not handle, such as "employee", is left to
// the owner and admins.
RightsRow partnerPaymentRow(const char* partnerType, const char* needs)
{
    return {{QStringLiteral("partner_due_payments")}, QLatin1String(needs), QLatin1String(needs),
            {{QStringLiteral("partner_type"), QLatin1String(partnerType)},
             {QStringLiteral("partner_id"), QStringLiteral("P-1")},
             {QStringLiteral("amount"), 100}}};
}

// The expense an expiry exchange writes for the fresh goods it hands out, as it writes it.
QJsonObject exchangeExpense(const QString& exchange)
{
    // The notes carry the exchange's number, and together with the category, the non-cash method
    // and account 0 they make this an exchange's expense. The tests spoil the notes or the account
    // to turn it into an ordinary one. The amount of 24 has to match the total that
    // expiryExchange() gives for the same number.
    return {{QStringLiteral("title"), QStringLiteral("Expiry Exchange %1 \u2013 Karim").arg(exchange)},
            {QStringLiteral("category"), QStringLiteral("Expiry Replacement")},
            {QStringLiteral("amount"), 24},
            {QStringLiteral("payment_method"), QStringLiteral("Non-cash (stock)")},
            {QStringLiteral("notes"),
             QStringLiteral("Auto from %1 \u2013 replacement cost, no cash movement").arg(exchange)},
            {QStringLiteral("account_id"), 0}};
}

// The exchange an exchange's expense is written with, as its device sends it: its lines
// hand out goods that cost the expense's 24.
QJsonObject expiryExchange(const QString& exchange)
{
    // The figures agree with each other and with exchangeExpense(): two new units at 12 each cost
    // 24, in the line and in the total. Change one of them and the expense no longer matches the
    // exchange it is written for.
    return {{QStringLiteral("exchange_no"), exchange},
            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
            {QStringLiteral("total_cost"), 24},
            {QStringLiteral("lines"),
             QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("P1")},
                                    {QStringLiteral("qty"), 2},
                                    {QStringLiteral("new_qty"), 2},
                                    {QStringLiteral("unit_cost"), 12},
                                    {QStringLiteral("cost_total"), 24}}}}};
}

// The fields that make a row that kind of record, for its name.
QString rowKind(const RightsRow& row)
{
    // Rows of the same record type need different test names, and these fields tell them apart: a
    // settlement reads "source=reversal document_type=sale", and the variant with a partner share
    // also ends in "partner_due_uid=pdp-1". A row without any of the fields gets an empty text.
    QStringList kind;
    for (const char* field : {"source", "document_type", "partner_type", "partner_due_uid", "category"}) {
        if (row.payload.contains(QLatin1String(field)))
            kind << QLatin1String(field) + QLatin1Char('=') + row.payload.value(QLatin1String(field)).toString();
    }
    return kind.join(QLatin1Char(' '));
}

// The one table behind several tests: everyRecordTypeHasItsRights tries its rows on both back
// ends, settlementsFromEveryBuiltInRole picks the settlements and party payments out of it, and
// everyKnownTypeHasARow compares its names with the server's list. A type may stand in several
// rows when its payload or id changes what it needs; the row's place in the table then keeps the
// generated ids apart.
QList<RightsRow> recordRightsRows()
{
    // The common case, where the type alone decides: "sales" gives "sales.create" for a new record
    // and "sales.edit" for a change, for each name in the list. No payload is set, so a type whose
    // fields matter needs a row written out in full.
    const auto moduleRow = [](std::initializer_list<const char*> names, const QString& module) {
        RightsRow row;
        for (const char* name : names)
            row.names << QLatin1String(name);
        row.create = module + QStringLiteral(".create");
        row.edit = module + QStringLiteral(".edit");
        return row;
    };
    // Stock brought in under no document's kind: a receipt, an opening, a purchase.
    const QString stockIn = QStringLiteral("inventory.create|inventory.edit|purchase.create|purchase.edit");
    // Names in one moduleRow share a module's rights. Where a name occurs again further down, as
    // "expenses" does, the later row brings the fields that call for other rights; both must hold,
    // the plain record under the module's rule and the special one under its own.
    return QList<RightsRow>{
        moduleRow({"sales", "sale", "sale_lines", "sale_line", "sale_returns", "sale_return", "sale_return_items",
                   "sale_return_item", "quotations", "quotation", "estimates", "estimate", "quotation_lines",
                   "quotation_line", "sale_orders", "sale_order", "sales_orders", "sales_order", "sale_order_lines",
                   "sale_order_line", "installment_contracts", "installment_contract", "installment_schedule",
                   "installment_payments", "installment_payment", "installment_payment_allocations",
                   "installment_payment_allocation", "installment_agreements", "installment_agreement",
                   "installment_agreement_guarantors", "installment_agreement_guarantor", "expiry_exchanges",
                   "expiry_exchange"},
                  QStringLiteral("sales")),
        moduleRow({"purchases", "purchase", "purchase_lines", "purchase_line", "purchase_returns", "purchase_return",
                   "purchase_return_items", "purchase_return_item", "purchase_orders", "purchase_order",
                   "purchases_order", "purchase_order_lines", "purchase_order_line", "purchase_documents"},
                  QStringLiteral("purchase")),
        moduleRow({"customers", "customer"}, QStringLiteral("customers")),
        moduleRow({"suppliers", "supplier"}, QStringLiteral("suppliers")),
        moduleRow({"products", "product", "items", "item", "item_variants", "item_variant", "item_serials",
                   "item_serial", "item_branches", "categories", "category", "brands", "brand", "units", "unit",
                   "unit_conversions", "unit_conversion", "warranties", "warranty", "stock_adjustments",
                   "stock_adjustment", "stock_adjustment_lines", "stock_adjustment_line", "stock_transfers",
                   "stock_transfer", "warehouses", "warehouse"},
                  QStringLiteral("inventory")),
        moduleRow({"jobsheets", "jobsheet", "job", "devices", "device", "technicians", "technician", "rma_records",
                   "rma_record", "rma", "rma_extras"},
                  QStringLiteral("repair")),
        moduleRow({"accounts", "account", "loans", "loan", "loan_payments"}, QStringLiteral("accounts")),
        moduleRow({"expenses", "expense"}, QStringLiteral("expenses")),
        // The cost of the fresh goods an expiry exchange hands out, booked with the exchange:
        // the exchange's work; changed, the expenses' (anExchangesExpenseGoesWithTheExchange).
        {{QStringLiteral("expenses"), QStringLiteral("expense")}, QStringLiteral("sales.create|expenses.create"),
         QStringLiteral("expenses.edit"), exchangeExpense(QStringLiteral("STN-D-EXC-000009"))},
        moduleRow({"assets", "asset", "asset_additional_costs"}, QStringLiteral("fixed_assets")),
        moduleRow({"hr_employees", "hr_employee", "hr_employee_branches", "hr_attendance", "hr_holidays",
                   "hr_holiday", "hr_leaves", "hr_leave"},
                  QStringLiteral("hr")),
        moduleRow({"mfg_purchase", "mfg_purchases", "mfg_purchase_payment", "mfg_raw_materials", "mfg_recipes",
                   "mfg_productions", "mfg_ledger"},
                  QStringLiteral("manufacturing")),
        moduleRow({"rst_orders", "rst_tables", "rst_floors", "rst_menu_recipe", "rst_reservations"},
                  QStringLiteral("restaurant")),
        {{QStringLiteral("customer_product_prices")}, QStringLiteral("customers.create|sales.create"),
         QStringLiteral("customers.edit|sales.edit")},
        {{QStringLiteral("warranty_registrations")}, QStringLiteral("sales.create|repair.create"),
         QStringLiteral("sales.edit|repair.edit")},
        // A settlement of a due, by where it came from and the kind of document it settles,
        // and a party's due payment by its party: the right of the desk's work that writes it.
        settlementRow("collection", "sale", "sales.create|sales.edit"),
        settlementRow("partner", "sale", "sales.create|sales.edit"),
        settlementRow("advance", "sale", "sales.create|sales.edit|sales.delete"),
        settlementRow("installment", "sale", "sales.edit"),
        settlementRow("reversal", "sale", "sales.edit|sales.delete", true),
        settlementRow("reversal", "sale", "sales.edit|sales.delete|accounts.delete&sales.view"),
        settlementRow("collection", "purchase", "purchase.create|purchase.edit"),
        settlementRow("partner", "purchase", "purchase.create|purchase.edit"),
        settlementRow("reversal", "purchase", "purchase.edit|purchase.delete", true),
        settlementRow("advance", "purchase", "purchase.create|purchase.edit|purchase.delete"),
        settlementRow("installment", "purchase", "-"),
        settlementRow("collection", "loan", "-"),
        settlementRow("", "sale", "-"),
        partnerPaymentRow("customer", "sales.create|sales.edit"),
        partnerPaymentRow("supplier", "purchase.create|purchase.edit"),
        partnerPaymentRow("employee", "-"),
        // A movement is made by its document's work and never changed apart from it (what
        // each kind needs: movementsFromEveryBuiltInRole).
        {{QStringLiteral("stock_movements"), QStringLiteral("stock_movement")}, stockIn, QStringLiteral("-")},
        {{QStringLiteral("hr_payroll"), QStringLiteral("hr_payroll_items"), QStringLiteral("hr_payroll_item"),
          QStringLiteral("hr_salary_history"), QStringLiteral("hr_salary_components"),
          QStringLiteral("hr_salary_component"), QStringLiteral("hr_salary_advances"),
          QStringLiteral("hr_salary_advance")},
         QStringLiteral("salary.view&hr.create"), QStringLiteral("salary.view&hr.edit")},
        {{QStringLiteral("members"), QStringLiteral("branch_users")}, QStringLiteral("users.manage"),
         QStringLiteral("users.manage")},
        {{QStringLiteral("settings"), QStringLiteral("branch_settings")}, QStringLiteral("settings.edit"),
         QStringLiteral("settings.edit")},
        {{QStringLiteral("settings")}, QStringLiteral("roles.manage"), QStringLiteral("roles.manage"), {},
         QStringLiteral("role_def_cashier")},
        {{QStringLiteral("business_settings")}, QStringLiteral("business.settings"),
         QStringLiteral("business.settings")},
        // A posting is the work of the document it is made for; one of a sale's or a purchase's
        // kind that names no document is the accounts' own work too.
        {{QStringLiteral("account_transactions"), QStringLiteral("account_transaction")},
         QStringLiteral("sales.create"), QStringLiteral("sales.edit"), {{QStringLiteral("type"), QStringLiteral("Sell")}}, {},
         QStringLiteral("sales.create&accounts.create")},
        {{QStringLiteral("account_transactions")}, QStringLiteral("accounts.create"), QStringLiteral("accounts.edit"),
         {{QStringLiteral("type"), QStringLiteral("Fund Transfer")}, {QStringLiteral("credit"), 5000}}},
        {{QStringLiteral("account_transactions")}, QStringLiteral("expenses.create"), QStringLiteral("expenses.edit"),
         {{QStringLiteral("type"), QStringLiteral("Expense")}}},
        {{QStringLiteral("account_transactions")}, QStringLiteral("purchase.create"), QStringLiteral("purchase.edit"),
         {{QStringLiteral("type"), QStringLiteral("Purchase Return Refund")}}, {},
         QStringLiteral("purchase.create&accounts.create")},
        // A published deletion needs the right to delete what it names.
        {{QStringLiteral("sync_deletions")}, QStringLiteral("sales.delete"), QStringLiteral("sales.delete"),
         {{QStringLiteral("collection"), QStringLiteral("sales")}, {QStringLiteral("record_id"), QStringLiteral("S-9")}}},
        // A sale or purchase changed on two devices apart: listed by the work whose write was
        // refused, closed by the owner's choice. (The business API takes a new entry only as
        // the entry of a refusal of that device's: see conflictEntriesFromEveryBuiltInRole.)
        {{QStringLiteral("sync_conflicts")}, QStringLiteral("sales.create|purchase.create|sales.edit|purchase.edit"),
         QStringLiteral("settings.edit")},
        // A type the program does not send is the owner's and admins' alone.
        {{QStringLiteral("widgets")}, QStringLiteral("-"), QStringLiteral("-")},
    };
}

// The table test runs through these for each row. On the business API it looks their tokens up in
// rightsShop(), so a role added here must also be given a member there, or its token comes back
// empty and the test stops.
const QStringList kRightsRoles{QStringLiteral("cashier"), QStringLiteral("manager"), QStringLiteral("owner")};

} // namespace

class TestCloudStandinAccess : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots. A slot ending in "_data" fills the
    // table for the slot of the same name without the ending, which then runs once per row; a
    // renamed test therefore loses its rows unless both are renamed.
    void initTestCase();
    void cleanupTestCase();
    // Runs before each test function and before each row of a data-driven one, so no row can count
    // on documents an earlier row put into the document store.
    void init();

    void forgedTokensAreRefused_data();
    void forgedTokensAreRefused();
    void membersReachOnlyTheirBusiness();
    void membershipIsGrantedByManagersOnly();
    void businessesAreCreatedByTheirOwner();
    void usernamesBelongToTheirAccount_data();
    void usernamesBelongToTheirAccount();

    void usernamesTellOnlyTheEmail();
    void ownerIsNotMadeStaffElsewhere();
    void membersChangeOnlyWhatTheirRoleAllows_data();
    void membersChangeOnlyWhatTheirRoleAllows();
    void payIsReadWithTheSalaryRightOnly();
    void booksAreReadWithTheirViewRight();
    void eachRoleIsServedWhatItMayRead_data();
    void eachRoleIsServedWhatItMayRead();
    void branchRecordsGoToWhomTheBranchWasGiven();
    void everyRecordTypeHasItsRights_data();
    void everyRecordTypeHasItsRights();
    void everyKnownTypeHasARow();
    void settlementsFromEveryBuiltInRole_data();
    void settlementsFromEveryBuiltInRole();
    void partyPaymentsAreTakenBackOnlyWithTheRight_data();
    void partyPaymentsAreTakenBackOnlyWithTheRight();
    void conflictEntriesFromEveryBuiltInRole_data();
    void conflictEntriesFromEveryBuiltInRole();
    void movementsFromEveryBuiltInRole_data();
    void movementsFromEveryBuiltInRole();
    void anExchangesExpenseGoesWithTheExchange_data();
    void anExchangesExpenseGoesWithTheExchange();
    void conflictEntriesAreServedWithTheirDocument();
    void employeesPayAndRoleAreGuarded();
    void reSentFiguresPassWithoutTheEditRight();
    void pharmacyStockNeedsItsRights();
    void passwordChangeEndsOtherSessions();
    void failedSignInsBackOff();
    void recordsHaveASizeCap();

    void existingAccountJoinsUnchanged();
    void ownerCredentialsAreTheOwners();
    void managedAccountsOnlyAreRenamed();

private:
    // An empty token means a caller who has not signed in. The calls in this class leave sendBody
    // at its default.
    Answer call(const QString& method, const QString& path, const QString& token,
                const QJsonObject& body = {}, bool sendBody = false);
    // A negative lifetime gives a token that is correctly signed but already expired.
    QString signedToken(const QString& uid, qint64 expiresIn = 3600);
    // The document's typed fields as the store holds them, read past the access rules. An empty
    // result stands for a document that does not exist, but also for one that has no fields.
    QJsonObject storedDocument(const QString& path);
    // Gives the business one product, so that there is something below it to read, overwrite and
    // delete.
    void seedBusiness(const QString& businessId, const QString& owner);
    // Membership is an employee document; a status other than the default "active" is how a test
    // makes somebody who has left.
    void seedEmployee(const QString& businessId, const QString& uid, const QString& role,
                      const QString& status = QStringLiteral("active"));

    // Business API accounts.
    struct Account
    {
        // Zero ids and an empty token mean that the account could not be made. The helpers hand
        // such an account back without failing the test themselves, so the caller has to check
        // before relying on it.
        qint64 userId = 0;
        qint64 businessId = 0;
        QString token;
    };
    // Registers "<tag>@example.com" with the password "password1" and one business. The tag must
    // not have been used before in the run.
    Account registerOwner(const QString& tag);
    // An account that signed up and owns no business ("<tag>@example.com", "password1").
    Account signedUpAccount(const QString& tag, const QString& username = QString());
    // The new session's token, or an empty string when the sign-in is refused.
    QString login(const QString& identity, const QString& password);
    // A member of the business made through its member list, signed in.
    QString memberToken(const Account& owner, const QString& role);
    // The same member's account, with its user id.
    Account member(const Account& owner, const QString& role);
    // The ids of the records a member is served from the start of the feed, in order.
    QStringList pulledIds(qint64 businessId, const QString& token);
    // What the server knows about the account, over the command channel. With a password given,
    // the answer's "password_ok" tells whether it is the current one, without a sign-in that would
    // count as an attempt or open a session.
    QJsonObject accountState(const QString& email, const QString& password = QString());

    // One business of the business API with a member of each role the rights table tries.
    struct RightsShop
    {
        // Its empty token doubles as the sign that the shop has not been made yet.
        Account owner;
        QHash<QString, QString> tokens; // role -> token
    };
    // Makes the shop on first use. The reference stays tied to m_rightsShop, so tokens that a test
    // adds to the member afterwards are visible through it too.
    const RightsShop& rightsShop();
    // For pages of one record: of several refusals it would report just the first.
    static Answer recordAnswer(const Answer& page);
    // Pushes from one fixed device whoever the caller is, and sends no base version.
    Answer pushOne(const QString& token, qint64 businessId, const QString& type, const QString& id,
                   const QString& operation, const QJsonObject& payload);
    // The record as the server keeps it, payload and "deleted" mark included; empty if it was
    // never stored. Looked up by the type's exact name, so one pushed as "sale" is not found as
    // "sales".
    QJsonObject heldRecord(qint64 businessId, const QString& type, const QString& id);
    // A document-store business "biz-t" with a member of each role; the role's token.
    QString storeMember(const QString& role);

    // Only constructed here; the server itself is started in initTestCase and stopped in
    // cleanupTestCase.
    CloudStandin m_standin{cloudStandinProgram()};
    // Numbers the e-mail addresses, usernames and record ids. Accounts outlast a test, so a name
    // used twice would meet the earlier account and be refused, or worse, quietly join it. Raise
    // it before making something new; names made together may share a number.
    int m_counter = 0;
    // Shared by the tests that look at their own records by id. Its feed grows past a page during
    // the run, so a test must not count what is in it.
    RightsShop m_rightsShop;
    // Kept apart from m_rightsShop because eachRoleIsServedWhatItMayRead compares the whole list a
    // role is served. One more record from another test would make that comparison fail.
    RightsShop m_readsShop;
    RightsShop m_movementsShop; // a shop of its own: its many movements stay out of the others' feed
};

void TestCloudStandinAccess::initTestCase()
{
    // Qt Test runs no test function once initTestCase has failed, so a server that does not start
    // is reported here with its own message and not as a long row of failed requests.
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestCloudStandinAccess::cleanupTestCase()
{
    m_standin.stop();
}

void TestCloudStandinAccess::init()
{
    // Empties the document store only. Accounts, businesses and pushed records of the business API
    // stay, and the shared shops depend on that. Faults are cleared as well, so none set during
    // one test reaches into the next.
    m_standin.command(QStringLiteral("firestore.clear"));
    m_standin.clearFaults();
}

Answer TestCloudStandinAccess::call(const QString& method, const QString& path, const QString& token,
                                    const QJsonObject& body, bool sendBody)
{
    // The one way requests leave this class, so what the tests see is the plain HTTP answer,
    // without a client that could refuse or repair a request first.
    return m_standin.request(method, path, token, body, sendBody);
}

QString TestCloudStandinAccess::signedToken(const QString& uid, qint64 expiresIn)
{
    // The server signs with its own key, which the tests do not hold; a token that should be
    // accepted has to come from here. The uid needs no account behind it: any text will do, and
    // what it may open is decided by the documents the test has seeded.
    return m_standin.command(QStringLiteral("firestore.token"), {{QStringLiteral("project"), kProject},
                                                                 {QStringLiteral("uid"), uid},
                                                                 {QStringLiteral("expires_in"), expiresIn}})
        .value(QStringLiteral("token"))
        .toString();
}

QJsonObject TestCloudStandinAccess::storedDocument(const QString& path)
{
    // The answer nests the fields as document, then fields. Each step yields an empty value when
    // the level above is absent, so a document that is not there ends as an empty object without a
    // special case.
    return m_standin.command(QStringLiteral("firestore.get"), {{QStringLiteral("project"), kProject},
                                                               {QStringLiteral("path"), path}})
        .value(QStringLiteral("document"))
        .toObject()
        .value(QStringLiteral("fields"))
        .toObject();
}

void TestCloudStandinAccess::seedBusiness(const QString& businessId, const QString& owner)
{
    // The owner is named by "owner_uid" on the business itself and needs no employee document. The
    // product carries the business's id in its name, so a later check can tell whose product it is
    // reading and whether it was overwritten.
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/") + businessId,
                               {{QStringLiteral("name"), text(businessId)}, {QStringLiteral("owner_uid"), text(owner)}});
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/products/P-1").arg(businessId),
                               {{QStringLiteral("name"), text(QStringLiteral("Rice of ") + businessId)}});
}

void TestCloudStandinAccess::seedEmployee(const QString& businessId, const QString& uid, const QString& role,
                                          const QString& status)
{
    // The uid is both the document's id and a field. Tests that write employee documents through
    // the API use the same path form, "businesses/<id>/employees/<uid>".
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/employees/%2").arg(businessId, uid),
                               {{QStringLiteral("uid"), text(uid)},
                                {QStringLiteral("role_id"), text(role)},
                                {QStringLiteral("status"), text(status)}});
}

// ---- Firestore tokens ------------------------------------------------------------------------

void TestCloudStandinAccess::forgedTokensAreRefused_data()
{
    // "kind" picks the branch that builds the token, "status" is the answer expected to the
    // requests made with it.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    // The control row. It sends the same requests with the same uid, so the 401 answers in the
    // other rows can only come from the token.
    QTest::newRow("signed by the stand-in") << "signed" << 200;
    // Well formed, but without a signature: accepting it would let anybody write a token for any
    // uid.
    QTest::newRow("unsigned, as the Authentication emulator issues") << "emulator" << 401;
    QTest::newRow("wrong issuer") << "issuer" << 401;
    QTest::newRow("no issuer") << "no issuer" << 401;
    QTest::newRow("wrong audience") << "audience" << 401;
    QTest::newRow("expired, signed") << "expired signed" << 401;
    QTest::newRow("expired, unsigned") << "expired" << 401;
    QTest::newRow("no expiry") << "no expiry" << 401;
    QTest::newRow("issued in the future") << "future" << 401;
    QTest::newRow("claims changed under a signature") << "tampered" << 401;
    QTest::newRow("signed with another key") << "other key" << 401;
    QTest::newRow("signature the stand-in cannot check") << "rs256" << 401;
    QTest::newRow("unsigned with a signature part") << "none with signature" << 401;
    QTest::newRow("not a token") << "garbage" << 401;
}

// Every method on a document of the business, with the business owner's uid in the token:
// only the token decides.
void TestCloudStandinAccess::forgedTokensAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    // The rows run against a freshly cleared store, so each needs its own business. The forged
    // tokens name its owner, who would be allowed everything tried below; membership thus cannot
    // be what refuses them.
    seedBusiness(QStringLiteral("biz-a"), QStringLiteral("owner-a"));
    const QString owner = QStringLiteral("owner-a");
    // The two headers announce how the token is signed: "none" promises no signature, "HS256" an
    // HMAC with SHA-256. A server that let the token choose would accept the first without a
    // check.
    const QByteArray unsignedHeader = QByteArrayLiteral("{\"alg\":\"none\",\"typ\":\"JWT\"}");
    const QByteArray hsHeader = QByteArrayLiteral("{\"alg\":\"HS256\",\"typ\":\"JWT\"}");

    QString token;
    // Valid claims to begin with. The branches for "issuer" to "future" each change or remove one
    // of them, the signature branches leave them whole.
    QJsonObject claims = claimsFor(owner);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (kind == QLatin1String("signed")) {
        token = signedToken(owner);
    } else if (kind == QLatin1String("emulator")) {
        token = FirestoreTest::unsignedIdToken(owner);
    } else if (kind == QLatin1String("expired signed")) {
        token = signedToken(owner, -30);
    } else if (kind == QLatin1String("tampered")) {
        // The stand-in signed a token for somebody else; its claims now name the owner.
        const QStringList parts = signedToken(QStringLiteral("intruder")).split(QLatin1Char('.'));
        // The signature was made over the other account's header and claims. Checked over the text
        // now in front of it, the HMAC comes out different, although the signature itself is one
        // the server really issued.
        token = rawToken(hsHeader, claims, parts.at(2).toLatin1());
    } else if (kind == QLatin1String("other key")) {
        // The signature is computed the proper way, over "header.claims" with the dot between and
        // without the signature part, so that the key is the one thing wrong with it.
        const QByteArray signedPart = base64Url(hsHeader) + '.'
                                      + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
        token = QString::fromLatin1(signedPart + '.'
                                    + base64Url(QMessageAuthenticationCode::hash(signedPart, "not the key",
                                                                                 QCryptographicHash::Sha256)));
    } else if (kind == QLatin1String("rs256")) {
        // Claims an algorithm with a public key, which the server has no means to verify, and
        // fills the signature with arbitrary bytes. What cannot be checked must count as invalid,
        // not be passed over.
        token = rawToken(QByteArrayLiteral("{\"alg\":\"RS256\",\"kid\":\"k1\",\"typ\":\"JWT\"}"), claims,
                         base64Url(QByteArray(256, 'x')));
    } else if (kind == QLatin1String("none with signature")) {
        // A signature part under a header that promises none: its mere presence must not be taken
        // for proof.
        token = rawToken(unsignedHeader, claims, base64Url("sig"));
    } else if (kind == QLatin1String("garbage")) {
        // The bare uid, without dots, so splitting it into three parts already fails.
        token = QStringLiteral("owner-a");
    } else {
        // Each of these spoils a single claim. Absent claims are tried next to wrong ones because
        // a check that compares only what it finds would let a token without issuer or expiry
        // through. For "future", the issue time moves an hour ahead.
        if (kind == QLatin1String("issuer"))
            claims.insert(QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/other-project"));
        else if (kind == QLatin1String("no issuer"))
            claims.remove(QStringLiteral("iss"));
        else if (kind == QLatin1String("audience"))
            claims.insert(QStringLiteral("aud"), QStringLiteral("other-project"));
        else if (kind == QLatin1String("expired"))
            claims.insert(QStringLiteral("exp"), now - 5);
        else if (kind == QLatin1String("no expiry"))
            claims.remove(QStringLiteral("exp"));
        else if (kind == QLatin1String("future"))
            claims.insert(QStringLiteral("iat"), now + 3600);
        // The empty signature leaves the token ending in a dot, as an unsigned JWT is written.
        token = rawToken(unsignedHeader, claims, QByteArray());
    }
    // An empty token would be sent as a request without sign-in, and its refusal would prove
    // nothing about the forgery.
    QVERIFY(!token.isEmpty());

    const QString product = QStringLiteral("businesses/biz-a/products/P-1");
    // One document, then the whole list, then a write: each kind of request has to check the token
    // for itself.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(product), token).status, status);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products")), token).status,
             status);
    const Answer write = call(QStringLiteral("PATCH"), documentsPath(product), token,
                              fieldsBody({{QStringLiteral("name"), text(QStringLiteral("Overwritten"))}}));
    QCOMPARE(write.status, status);
    // A profile that has not been written. The accepted token gets as far as the lookup and hears
    // 404; a refused one must hear 401, so it does not even learn whether the profile exists.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("users/owner-a")), token).status,
             status == 200 ? 404 : status);
    // For the good token the write above took effect and the product is now called "Overwritten".
    // The checks below expect it untouched, so they apply to the refused rows alone.
    if (status == 200)
        return;
    // The body names the reason as well: UNAUTHENTICATED stands for a token that is not believed,
    // PERMISSION_DENIED, in the tests further down, for a known caller who may not.
    QCOMPARE(write.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toString(),
             QStringLiteral("UNAUTHENTICATED"));
    QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(product), token).status, status);
    QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(QStringLiteral("businesses/biz-a")), token).status, status);
    // Read past the rules after the write and both deletions were tried. A server that answered
    // 401 but carried out the request would be caught here.
    QCOMPARE(storedDocument(product).value(QStringLiteral("name")), QJsonValue(text(QStringLiteral("Rice of biz-a"))));
    QVERIFY(!storedDocument(QStringLiteral("businesses/biz-a")).isEmpty());
}

// ---- Firestore business rules ----------------------------------------------------------------

void TestCloudStandinAccess::membersReachOnlyTheirBusiness()
{
    // Both businesses hold a product under the same id "P-1". Only the business part of the path
    // differs, so a lookup that ignored it would show at once.
    seedBusiness(QStringLiteral("biz-a"), QStringLiteral("owner-a"));
    seedBusiness(QStringLiteral("biz-b"), QStringLiteral("owner-b"));
    seedEmployee(QStringLiteral("biz-a"), QStringLiteral("cashier-a"), QStringLiteral("cashier"));
    // An employee document alone is not enough: this one exists but is marked inactive.
    seedEmployee(QStringLiteral("biz-a"), QStringLiteral("left-a"), QStringLiteral("cashier"), QStringLiteral("inactive"));
    const QString productB = QStringLiteral("businesses/biz-b/products/P-1");
    const QJsonObject overwrite = fieldsBody({{QStringLiteral("name"), text(QStringLiteral("Overwritten"))}});

    // The owner by "owner_uid" and the cashier by an employee document reach membership in two
    // ways, and both must end at the border of biz-a.
    for (const QString& uid : {QStringLiteral("owner-a"), QStringLiteral("cashier-a")}) {
        const QString token = signedToken(uid);
        // Their own business is open to them...
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products/P-1")), token).status, 200);
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a")), token).status, 200);
        // A PATCH on a document that does not exist creates it, so this is a new sale, which a
        // cashier may write.
        QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-a/sales/S-1")), token,
                      fieldsBody({{QStringLiteral("total"), text(QStringLiteral("10"))}})).status, 200);
        // ...and no other: not a document, not a list, not the business record, not a write.
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(productB), token).status, 403);
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-b/products")), token).status, 403);
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-b")), token).status, 403);
        // This product does not exist. The answer is still 403 and not 404, since a 404 would tell
        // an outsider which ids are taken.
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-b/products/P-2")), token).status, 403);
        const Answer write = call(QStringLiteral("PATCH"), documentsPath(productB), token, overwrite);
        QCOMPARE(write.status, 403);
        QCOMPARE(write.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("PERMISSION_DENIED"));
        QCOMPARE(call(QStringLiteral("POST"), documentsPath(QStringLiteral("businesses/biz-b/products")), token,
                      overwrite).status, 403);
        QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(productB), token).status, 403);
        QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(QStringLiteral("businesses/biz-b")), token).status, 403);
        // Taking the other business over by naming oneself its owner.
        QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-b")), token,
                      fieldsBody({{QStringLiteral("owner_uid"), text(uid)}})).status, 403);
        // Every business at once.
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses")), token).status, 403);
    }
    // After both members tried everything, the other business still has its product, its owner and
    // no new document. The statuses alone would not show a write that was refused and yet carried
    // out.
    QCOMPARE(storedDocument(productB).value(QStringLiteral("name")), QJsonValue(text(QStringLiteral("Rice of biz-b"))));
    QCOMPARE(storedDocument(QStringLiteral("businesses/biz-b")).value(QStringLiteral("owner_uid")),
             QJsonValue(text(QStringLiteral("owner-b"))));
    QVERIFY(storedDocument(QStringLiteral("businesses/biz-b/products/P-2")).isEmpty());

    // A member who left, and somebody who only says in their own profile that they belong.
    const QString left = signedToken(QStringLiteral("left-a"));
    // The token is as good as anybody's; the inactive status is what closes the business.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products/P-1")), left).status, 403);
    const QString stranger = signedToken(QStringLiteral("stranger"));
    // People may write their own profile, whatever it says, so this passes. It shows that the
    // refusal after it comes from the rule and not from a failed write: the "business_id" in a
    // profile grants nothing.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("users/stranger")), stranger,
                  fieldsBody({{QStringLiteral("business_id"), text(QStringLiteral("biz-a"))}})).status, 200);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products/P-1")), stranger).status, 403);

    // The business's own owner still changes and deletes its documents.
    const QString ownerB = signedToken(QStringLiteral("owner-b"));
    // The same document and body that were refused with 403 above now pass, so those refusals
    // depended on the caller and not on a malformed request.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(productB), ownerB, overwrite).status, 200);
    QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(productB), ownerB).status, 200);
    QVERIFY(storedDocument(productB).isEmpty());
}

// Employee documents make people members: an employee can neither add themselves nor raise
// their own role; the owner and admins can.
void TestCloudStandinAccess::membershipIsGrantedByManagersOnly()
{
    // Three kinds of standing in one business: the owner, an admin and a cashier, the last two
    // through their employee documents.
    seedBusiness(QStringLiteral("biz-a"), QStringLiteral("owner-a"));
    seedEmployee(QStringLiteral("biz-a"), QStringLiteral("cashier-a"), QStringLiteral("cashier"));
    seedEmployee(QStringLiteral("biz-a"), QStringLiteral("admin-a"), QStringLiteral("admin"));
    // The cashier's own document with the role raised to admin. The cashier and the admin send the
    // very same body, so only the sender explains the different answers.
    const QJsonObject promoted = fieldsBody({{QStringLiteral("uid"), text(QStringLiteral("cashier-a"))},
                                             {QStringLiteral("role_id"), text(QStringLiteral("admin"))},
                                             {QStringLiteral("status"), text(QStringLiteral("active"))}});
    const QString ownEmployee = documentsPath(QStringLiteral("businesses/biz-a/employees/cashier-a"));

    QCOMPARE(call(QStringLiteral("PATCH"), ownEmployee, signedToken(QStringLiteral("cashier-a")), promoted).status, 403);
    // Somebody without an employee document tries to create one for themselves, and with the
    // owner's role at that.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-a/employees/stranger")),
                  signedToken(QStringLiteral("stranger")),
                  fieldsBody({{QStringLiteral("role_id"), text(QStringLiteral("owner"))}})).status, 403);
    // Neither attempt left a trace: no document for the stranger, and the cashier still has the
    // cashier's role.
    QVERIFY(storedDocument(QStringLiteral("businesses/biz-a/employees/stranger")).isEmpty());
    QCOMPARE(storedDocument(QStringLiteral("businesses/biz-a/employees/cashier-a")).value(QStringLiteral("role_id")),
             QJsonValue(text(QStringLiteral("cashier"))));

    // Members read the list; the admin and the owner write it.
    QCOMPARE(call(QStringLiteral("GET"), ownEmployee, signedToken(QStringLiteral("cashier-a"))).status, 200);
    QCOMPARE(call(QStringLiteral("PATCH"), ownEmployee, signedToken(QStringLiteral("admin-a")), promoted).status, 200);
    // By now the document says "admin", because the admin's change went through. Deleting it takes
    // that role away too, and the next request is refused although the caller signs in anew:
    // membership is read from the document and not carried in the token.
    QCOMPARE(call(QStringLiteral("DELETE"), ownEmployee, signedToken(QStringLiteral("owner-a"))).status, 200);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products/P-1")),
                  signedToken(QStringLiteral("cashier-a"))).status, 403);
}

void TestCloudStandinAccess::businessesAreCreatedByTheirOwner()
{
    // No business is seeded here; the test watches one come into being through requests alone.
    const QString token = signedToken(QStringLiteral("owner-c"));
    // Nothing exists yet: the id reads as free, but nothing below the business opens.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-c")), token).status, 404);
    // The business itself answers 404, so its id can be seen to be free, but a path below it
    // answers 403: with no business there is nobody who belongs to it.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-c/products/P-1")), token).status, 403);
    // A product before its business. Were this allowed, somebody could leave documents under an id
    // that another person takes later.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c/products/P-1")), token,
                  fieldsBody({})).status, 403);
    // A new business must name its creator as the owner. Naming somebody else is refused, and the
    // check after it makes sure that no half-made business remains.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c")), token,
                  fieldsBody({{QStringLiteral("owner_uid"), text(QStringLiteral("someone-else"))}})).status, 403);
    QVERIFY(storedDocument(QStringLiteral("businesses/biz-c")).isEmpty());

    // The same request with the caller's own uid passes, and the product refused a moment ago can
    // now be written.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c")), token,
                  fieldsBody({{QStringLiteral("owner_uid"), text(QStringLiteral("owner-c"))},
                              {QStringLiteral("name"), text(QStringLiteral("Corner"))}})).status, 200);
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c/products/P-1")), token,
                  fieldsBody({})).status, 200);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-c")), token).status, 200);
    // Its record can be rewritten, never handed to another owner.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c")), token,
                  fieldsBody({{QStringLiteral("owner_uid"), text(QStringLiteral("someone-else"))}})).status, 403);
    QCOMPARE(storedDocument(QStringLiteral("businesses/biz-c")).value(QStringLiteral("owner_uid")),
             QJsonValue(text(QStringLiteral("owner-c"))));
}

// The sign-in by username trusts "usernames/<name>" to name the account: a name is claimed
// only for oneself, and only the account it names renews or releases it.
void TestCloudStandinAccess::usernamesBelongToTheirAccount_data()
{
    // Each row starts with the name "alice" either free or held, lets one caller try one request,
    // and gives both the answer and who holds the name afterwards. The last column guards against
    // a refusal that still changes the document.
    QTest::addColumn<QString>("holder"); // uid of the seeded "usernames/alice", empty for none
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("claimedUid"); // the written "uid" field
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("holderAfter");

    // The owner of a name is the account in its "uid" field. The uids here are plain words, so
    // "alice" is the account as well as the name; usernamesTellOnlyTheEmail uses a uid that
    // differs from the name.
    const QString name = QStringLiteral("usernames/alice");
    QTest::newRow("free name claimed for oneself") << "" << "alice" << "PATCH" << name << "alice" << 200 << "alice";
    QTest::newRow("free name claimed for another account")
        << "" << "mallory" << "PATCH" << name << "alice" << 403 << "";
    QTest::newRow("someone's name pointed at oneself")
        << "alice" << "mallory" << "PATCH" << name << "mallory" << 403 << "alice";
    QTest::newRow("someone's name rewritten unchanged")
        << "alice" << "mallory" << "PATCH" << name << "alice" << 403 << "alice";
    QTest::newRow("someone's name deleted") << "alice" << "mallory" << "DELETE" << name << "" << 403 << "alice";
    QTest::newRow("own name renewed") << "alice" << "alice" << "PATCH" << name << "alice" << 200 << "alice";
    QTest::newRow("own name handed to another account")
        << "alice" << "alice" << "PATCH" << name << "mallory" << 403 << "alice";
    QTest::newRow("own name released") << "alice" << "alice" << "DELETE" << name << "" << 200 << "";
    // Posting to the collection must follow the same rule as writing to a known path: the caller
    // may claim for themselves only. When the next row passes, the new document stands beside
    // "alice" and leaves its holder as it was.
    QTest::newRow("name added under a chosen id for another account")
        << "alice" << "mallory" << "POST" << "usernames" << "alice" << 403 << "alice";
    QTest::newRow("name added under a chosen id for oneself")
        << "alice" << "mallory" << "POST" << "usernames" << "mallory" << 200 << "alice";
    // A document below the name is part of it; if others could write there, the name would not
    // belong to its account alone.
    QTest::newRow("document below someone's name")
        << "alice" << "mallory" << "PATCH" << "usernames/alice/notes/n1" << "mallory" << 403 << "alice";
    QTest::newRow("read before signing in") << "alice" << "" << "GET" << name << "" << 200 << "alice";
}

void TestCloudStandinAccess::usernamesBelongToTheirAccount()
{
    QFETCH(QString, holder);
    QFETCH(QString, caller);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, claimedUid);
    QFETCH(int, status);
    QFETCH(QString, holderAfter);

    const QString name = QStringLiteral("usernames/alice");
    // Seeded without a token, so the starting state does not depend on the rule under test.
    if (!holder.isEmpty())
        FirestoreTest::putDocument(m_standin, name,
                                   {{QStringLiteral("uid"), text(holder)},
                                    {QStringLiteral("email"), text(holder + QStringLiteral("@example.com"))}});
    // Reading and deleting carry no body, and their rows leave the claimed uid empty. A write
    // names the claimed uid and an e-mail made from it.
    const QJsonObject body =
        method == QLatin1String("DELETE") || method == QLatin1String("GET")
            ? QJsonObject()
            : fieldsBody({{QStringLiteral("uid"), text(claimedUid)},
                          {QStringLiteral("email"), text(claimedUid + QStringLiteral("@example.com"))}});
    // An empty caller means a request without a token and not a token for an empty uid.
    const Answer answer =
        call(method, documentsPath(path), caller.isEmpty() ? QString() : signedToken(caller), body);
    QCOMPARE(answer.status, status);
    if (status == 403)
        QCOMPARE(answer.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("PERMISSION_DENIED"));
    // Checked whatever the answer was. An empty holder means that the document must not exist: the
    // name was refused to the claimant, or was released.
    const QJsonObject after = storedDocument(name);
    if (holderAfter.isEmpty())
        QVERIFY(after.isEmpty());
    else
        QCOMPARE(after.value(QStringLiteral("uid")), QJsonValue(text(holderAfter)));
}

// Sign-in by name needs the e-mail behind the name: that is all a caller without a token
// learns, and nobody lists the names.
void TestCloudStandinAccess::usernamesTellOnlyTheEmail()
{
    // The uid differs from the name, so if it appeared in an answer it could not be mistaken for
    // the name from the path.
    FirestoreTest::putDocument(m_standin, QStringLiteral("usernames/alice"),
                               {{QStringLiteral("uid"), text(QStringLiteral("alice-uid"))},
                                {QStringLiteral("email"), text(QStringLiteral("alice@example.com"))}});
    const Answer anonymous = call(QStringLiteral("GET"), documentsPath(QStringLiteral("usernames/alice")), QString());
    QCOMPARE(anonymous.status, 200);
    // The document answers, but with its fields cut down: the e-mail needed for signing in is
    // there and the uid is held back.
    const QJsonObject fields = anonymous.json.value(QStringLiteral("fields")).toObject();
    QCOMPARE(fields.value(QStringLiteral("email")), QJsonValue(text(QStringLiteral("alice@example.com"))));
    QVERIFY(!fields.contains(QStringLiteral("uid")));
    // Reading one known name is allowed, listing the collection is not, with a token or without: a
    // list would hand out the e-mail of each user.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("usernames")), QString()).status, 403);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("usernames")), signedToken(QStringLiteral("bob")))
                 .status,
             403);
    // A signed-in account reads the whole record.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("usernames/alice")), signedToken(QStringLiteral("bob")))
                 .json.value(QStringLiteral("fields")).toObject().value(QStringLiteral("uid")),
             QJsonValue(text(QStringLiteral("alice-uid"))));
}

// Whoever owns a business is never made staff of another one: signing in, they would be
// led into the other business's books.
void TestCloudStandinAccess::ownerIsNotMadeStaffElsewhere()
{
    // Two owners registered under one number. The first is then entered as staff by the second,
    // through the ordinary member list and with a valid right to add members there.
    const QString tag = QStringLiteral("victim%1").arg(++m_counter);
    const Account victim = registerOwner(tag);
    const Account attacker = registerOwner(QStringLiteral("attacker%1").arg(m_counter));
    const Answer added = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(attacker.businessId),
                              attacker.token,
                              {{QStringLiteral("email"), tag + QStringLiteral("@example.com")},
                               {QStringLiteral("username"), QStringLiteral("victim_alias%1").arg(m_counter)},
                               {QStringLiteral("role"), QStringLiteral("admin")}});
    // 422 and not 403: the caller may add members, but this account cannot be one.
    QCOMPARE(added.status, 422);
    QCOMPARE(added.json.value(QStringLiteral("message")).toString(), QStringLiteral("This account already owns a business."));
    // Looked up on the account itself: it still belongs to one business, the one it registered, so
    // the refused request has not attached it anywhere.
    const QJsonArray businesses = accountState(tag + QStringLiteral("@example.com")).value(QStringLiteral("businesses")).toArray();
    QCOMPARE(businesses.size(), 1);
    QCOMPARE(businesses.at(0).toObject().value(QStringLiteral("id")).toInteger(), victim.businessId);
}

// The server grants what the program grants: a member changes, deletes and reads only what
// their role allows, on the business API and in the document store alike.
void TestCloudStandinAccess::membersChangeOnlyWhatTheirRoleAllows_data()
{
    // The first word of the action chooses the back end: "store" goes to the document store, the
    // rest to the business API. The status is what the role should hear.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("status");
    QTest::newRow("cashier deletes the owner's sale (sync)") << "cashier" << "sync delete sale" << 403;
    QTest::newRow("sales manager deletes a sale (sync)") << "sales_manager" << "sync delete sale" << 200;
    QTest::newRow("cashier grants the cashier role everything (sync)") << "cashier" << "sync branch role" << 403;
    QTest::newRow("cashier rewrites the cashier role definition (sync)") << "cashier" << "sync role setting" << 403;
    QTest::newRow("admin rewrites the cashier role definition (sync)") << "admin" << "sync role setting" << 200;
    // The exception among the refusals, 422 and not 403: a quantity of this size is rejected for
    // its value.
    QTest::newRow("cashier pushes a pharmacy movement of 1e14") << "cashier" << "pharmacy huge movement" << 422;
    QTest::newRow("cashier deletes a sale document (store)") << "cashier" << "store delete sale" << 403;
    QTest::newRow("owner deletes a sale document (store)") << "owner" << "store delete sale" << 200;
    QTest::newRow("cashier renames the business (store)") << "cashier" << "store rename" << 403;
    QTest::newRow("admin renames the business (store)") << "admin" << "store rename" << 403;
    QTest::newRow("owner renames the business (store)") << "owner" << "store rename" << 200;
    QTest::newRow("admin saves the business settings (store)") << "admin" << "store settings" << 200;
    QTest::newRow("cashier reads the payroll (store)") << "cashier" << "store payroll" << 403;
}

void TestCloudStandinAccess::membersChangeOnlyWhatTheirRoleAllows()
{
    QFETCH(QString, role);
    QFETCH(QString, action);
    QFETCH(int, status);

    Answer answer;
    // The document-store half. It seeds its business itself, since the store is empty at the start
    // of each row, and returns before the business API half.
    if (action.startsWith(QLatin1String("store"))) {
        seedBusiness(QStringLiteral("biz-r"), QStringLiteral("owner-r"));
        FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/biz-r/sales/S-1"),
                                   {{QStringLiteral("total"), text(QStringLiteral("500"))}});
        FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/biz-r/hr_payroll/PR-1"),
                                   {{QStringLiteral("net_pay"), text(QStringLiteral("25000"))}});
        // The owner is known by the business's "owner_uid", the other roles by an employee
        // document; "cashier" becomes the uid "cashier-r".
        const QString uid = role == QLatin1String("owner") ? QStringLiteral("owner-r") : role + QStringLiteral("-r");
        if (role != QLatin1String("owner"))
            seedEmployee(QStringLiteral("biz-r"), uid, role);
        const QString token = signedToken(uid);
        // The business exactly as seeded. An action changes one thing on this copy and sends the
        // rest unchanged, so the server has to judge by the difference: the admin may add
        // "settings" but not change the name, though both are writes to the same document.
        const QJsonObject business{{QStringLiteral("name"), text(QStringLiteral("biz-r"))},
                                   {QStringLiteral("owner_uid"), text(QStringLiteral("owner-r"))}};
        if (action == QLatin1String("store delete sale")) {
            answer = call(QStringLiteral("DELETE"), documentsPath(QStringLiteral("businesses/biz-r/sales/S-1")), token);
            // The document must be gone exactly when the deletion was answered with 200, and still
            // be there otherwise.
            QCOMPARE(storedDocument(QStringLiteral("businesses/biz-r/sales/S-1")).isEmpty(), status == 200);
        } else if (action == QLatin1String("store rename")) {
            QJsonObject renamed = business;
            renamed.insert(QStringLiteral("name"), text(QStringLiteral("Taken over")));
            answer = call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-r")), token,
                          fieldsBody(renamed));
            // The stored name has to follow the answer: the new one after 200, the seeded one
            // after a refusal.
            QCOMPARE(storedDocument(QStringLiteral("businesses/biz-r")).value(QStringLiteral("name")),
                     QJsonValue(text(status == 200 ? QStringLiteral("Taken over") : QStringLiteral("biz-r"))));
        } else if (action == QLatin1String("store settings")) {
            QJsonObject withSettings = business;
            withSettings.insert(QStringLiteral("settings"),
                                QJsonObject{{QStringLiteral("mapValue"),
                                             QJsonObject{{QStringLiteral("fields"),
                                                          QJsonObject{{QStringLiteral("currency"), text(QStringLiteral("BDT"))}}}}}});
            answer = call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-r")), token,
                          fieldsBody(withSettings));
        } else {
            // The payroll read is the one action left for this branch; a new "store" action needs
            // a branch of its own before it.
            answer = call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-r/hr_payroll/PR-1")), token);
        }
        QCOMPARE(answer.status, status);
        return;
    }

    // A shop of its own for each row, because the last check counts all of its records.
    const Account owner = registerOwner(QStringLiteral("roles%1").arg(++m_counter));
    const QString token = role == QLatin1String("owner") ? owner.token : memberToken(owner, role);
    QVERIFY(!token.isEmpty());
    const QString business = QString::number(owner.businessId);
    // One record per page, with a new outbox id on each push. The caller's token is a parameter
    // because the owner writes the sale and the role under test then acts on it. recordAnswer
    // turns a refusal inside the page into a status to compare.
    const auto push = [&](const QString& caller, const QString& type, const QString& id, const QString& op,
                          const QJsonObject& payload) {
        return recordAnswer(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), caller,
                    {{QStringLiteral("device_uuid"), QStringLiteral("dev-1")},
                     {QStringLiteral("records"),
                      QJsonArray{QJsonObject{{QStringLiteral("outbox_id"), QUuid::createUuid().toString()},
                                             {QStringLiteral("record_type"), type},
                                             {QStringLiteral("record_id"), id},
                                             {QStringLiteral("operation"), op},
                                             {QStringLiteral("payload"), payload}}}}}));
    };
    // The sale exists before any action, also in rows that do not touch it. It is what a deletion
    // aims at and the one record that must remain after a refused role change.
    QCOMPARE(push(owner.token, QStringLiteral("sales"), QStringLiteral("INV-1"), QStringLiteral("upsert"),
                  {{QStringLiteral("total"), 500}})
                 .status,
             200);
    if (action == QLatin1String("sync delete sale")) {
        answer = push(token, QStringLiteral("sales"), QStringLiteral("INV-1"), QStringLiteral("delete"), {});
    } else if (action == QLatin1String("sync branch role")) {
        // A role is itself a record in the feed. If a cashier could push it, she would grant
        // herself "*" and each later check would let her through.
        answer = push(token, QStringLiteral("branch_roles"), QStringLiteral("cashier"), QStringLiteral("upsert"),
                      {{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("*"), true},
                                                                   {QStringLiteral("sales.delete"), true}}}});
    } else if (action == QLatin1String("sync role setting")) {
        // The same aim by another way, the role's definition kept among the settings. The value is
        // JSON inside a string, so the permissions are not members of the payload that a field
        // check would see.
        answer = push(token, QStringLiteral("settings"), QStringLiteral("role_def_cashier"), QStringLiteral("upsert"),
                      {{QStringLiteral("key"), QStringLiteral("role_def_cashier")},
                       {QStringLiteral("value"), QStringLiteral("{\"permissions\":{\"sales.delete\":true}}")}});
    } else {
        // The pharmacy has its own endpoint, and its records are named by "record_key" where the
        // sync feed uses "record_id".
        answer = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/pharmacy/push").arg(business), token,
                      {{QStringLiteral("device_uuid"), QStringLiteral("dev-1")},
                       {QStringLiteral("records"),
                        QJsonArray{QJsonObject{{QStringLiteral("record_type"), QStringLiteral("medicine_batch_movement")},
                                               {QStringLiteral("record_key"), QStringLiteral("mv-1")},
                                               {QStringLiteral("payload"),
                                                QJsonObject{{QStringLiteral("qty_delta"), 1e14}}}}}}});
    }
    QCOMPARE(answer.status, status);

    // What stayed on the server: the sale, and the cashier's rights as they were.
    const QJsonArray records = m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"),
                                                                                   owner.businessId}})
                                   .value(QStringLiteral("records")).toArray();
    bool saleDeleted = false;
    for (const QJsonValue& r : records) {
        // A deleted record stays in the list with a mark, so looking for its absence would not
        // work.
        if (r[QStringLiteral("record_id")].toString() == QLatin1String("INV-1"))
            saleDeleted = r[QStringLiteral("deleted")].toBool();
    }
    // Marked as deleted only where the action was the deletion and it was allowed: the cashier's
    // refused attempt must leave the sale alone, and so must each of the other actions.
    QCOMPARE(saleDeleted, action == QLatin1String("sync delete sale") && status == 200);
    // The one record is the sale. A second would be the role change that had been refused and
    // stored all the same.
    if (action.startsWith(QLatin1String("sync")) && action != QLatin1String("sync delete sale") && status != 200)
        QCOMPARE(records.size(), 1);
    if (action == QLatin1String("sync role setting") && status == 200) {
        // Granted by the admin, the changed definition now rules the cashier's rights.
        const QString cashier = memberToken(owner, QStringLiteral("cashier"));
        QCOMPARE(push(cashier, QStringLiteral("sales"), QStringLiteral("INV-1"), QStringLiteral("delete"), {}).status, 200);
    }
}

// Salary records reach only members who may see pay; others get no payroll and the
// employees without their salary.
void TestCloudStandinAccess::payIsReadWithTheSalaryRightOnly()
{
    // One record of each of four types: payroll, salary history, an employee whose salary is a
    // single field, and a customer that has nothing to do with pay. They show the two ways of
    // withholding, a whole record and one field.
    const Account owner = registerOwner(QStringLiteral("payroll%1").arg(++m_counter));
    const QString business = QString::number(owner.businessId);
    QJsonArray records;
    const QList<QPair<QString, QJsonObject>> kept{
        {QStringLiteral("hr_payroll"), {{QStringLiteral("net_pay"), 25000}}},
        {QStringLiteral("hr_salary_history"), {{QStringLiteral("amount"), 24000}}},
        {QStringLiteral("hr_employees"), {{QStringLiteral("name"), QStringLiteral("Rahim")}, {QStringLiteral("salary"), 25000}}},
        {QStringLiteral("customers"), {{QStringLiteral("name"), QStringLiteral("Karim")}}}};
    // All four go in one page from the owner, who may write each of them.
    for (const auto& [type, payload] : kept)
        records.append(QJsonObject{{QStringLiteral("outbox_id"), QUuid::createUuid().toString()},
                                   {QStringLiteral("record_type"), type},
                                   {QStringLiteral("record_id"), type + QStringLiteral("-1")},
                                   {QStringLiteral("operation"), QStringLiteral("upsert")},
                                   {QStringLiteral("payload"), payload}});
    QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), owner.token,
                  {{QStringLiteral("device_uuid"), QStringLiteral("dev-owner")}, {QStringLiteral("records"), records}})
                 .status,
             200);
    // Reads the feed from its start as a device other than the one that pushed. Keyed by type,
    // which loses nothing here because there is one record of each.
    const auto pulled = [&](const QString& token) {
        QMap<QString, QJsonObject> byType;
        const Answer a = call(QStringLiteral("GET"),
                              QStringLiteral("/v1/businesses/%1/sync/pull?cursor=0&limit=100&device_uuid=other").arg(business),
                              token);
        for (const QJsonValue& r : a.json.value(QStringLiteral("records")).toArray())
            byType.insert(r[QStringLiteral("record_type")].toString(), r[QStringLiteral("payload")].toObject());
        return byType;
    };
    const auto cashier = pulled(memberToken(owner, QStringLiteral("cashier")));
    // QMap gives its keys in sorted order, so the expected list has to be alphabetical. Payroll
    // and salary history are absent altogether.
    QCOMPARE(cashier.keys(), (QStringList{QStringLiteral("customers"), QStringLiteral("hr_employees")}));
    // The employee is served, but with the field taken out; the name is checked next, to show that
    // the record was not simply emptied.
    QVERIFY(!cashier.value(QStringLiteral("hr_employees")).contains(QStringLiteral("salary")));
    QCOMPARE(cashier.value(QStringLiteral("hr_employees")).value(QStringLiteral("name")).toString(), QStringLiteral("Rahim"));
    const auto hr = pulled(memberToken(owner, QStringLiteral("hr_manager")));
    // With the salary right the four records come complete, so what the cashier lacks was withheld
    // from her and not lost when it was pushed.
    QCOMPARE(hr.size(), 4);
    QCOMPARE(hr.value(QStringLiteral("hr_employees")).value(QStringLiteral("salary")).toInt(), 25000);
}

// A loan, an installment plan and a production are served only to roles that may view their
// module; a loan's posting goes with the books, to who keeps them or reads the reports.
void TestCloudStandinAccess::booksAreReadWithTheirViewRight()
{
    // Six types of different modules are pushed as one page, each with nothing but an amount. They
    // carry no deciding fields, so the type alone settles who is served, the posting included.
    const Account owner = registerOwner(QStringLiteral("books%1").arg(++m_counter));
    const QString business = QString::number(owner.businessId);
    QJsonArray records;
    for (const QString& type : {QStringLiteral("loans"), QStringLiteral("installment_contracts"),
                                QStringLiteral("installment_payments"), QStringLiteral("mfg_productions"),
                                QStringLiteral("account_transactions"), QStringLiteral("rst_orders")})
        records.append(QJsonObject{{QStringLiteral("outbox_id"), QUuid::createUuid().toString()},
                                   {QStringLiteral("record_type"), type},
                                   {QStringLiteral("record_id"), type + QStringLiteral("-1")},
                                   {QStringLiteral("operation"), QStringLiteral("upsert")},
                                   {QStringLiteral("payload"), QJsonObject{{QStringLiteral("amount"), 200000}}}});
    QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), owner.token,
                  {{QStringLiteral("device_uuid"), QStringLiteral("dev-owner")}, {QStringLiteral("records"), records}})
                 .status,
             200);
    // Makes a new member for each role asked about. The types are sorted because the order of the
    // feed follows the push and not the alphabet; the expected lists below are in alphabetical
    // order.
    const auto pulled = [&](const QString& role) {
        QStringList types;
        const Answer a = call(QStringLiteral("GET"),
                              QStringLiteral("/v1/businesses/%1/sync/pull?cursor=0&limit=100&device_uuid=other").arg(business),
                              memberToken(owner, role));
        for (const QJsonValue& r : a.json.value(QStringLiteral("records")).toArray())
            types << r[QStringLiteral("record_type")].toString();
        types.sort();
        return types;
    };
    // The kitchen sees orders and nothing with money in it.
    QCOMPARE(pulled(QStringLiteral("kitchen")), (QStringList{QStringLiteral("rst_orders")}));
    // The waiter also sees the installment records, which go with the sales.
    QCOMPARE(pulled(QStringLiteral("waiter")),
             (QStringList{QStringLiteral("installment_contracts"), QStringLiteral("installment_payments"),
                          QStringLiteral("rst_orders")}));
    // The accountant is the reverse case: the books and the loans, but no installments.
    QCOMPARE(pulled(QStringLiteral("accountant")),
             (QStringList{QStringLiteral("account_transactions"), QStringLiteral("loans"), QStringLiteral("mfg_productions"),
                          QStringLiteral("rst_orders")}));
    // The manager opens sales, manufacturing and the reports, but not the accounts.
    QCOMPARE(pulled(QStringLiteral("manager")),
             (QStringList{QStringLiteral("account_transactions"), QStringLiteral("installment_contracts"),
                          QStringLiteral("installment_payments"), QStringLiteral("mfg_productions"),
                          QStringLiteral("rst_orders")}));
}

namespace {

// The records of a shop as the owner keeps them, and who reads each: "*" every member, else
// the view keys (ways as in roleGrants) whose holders are served it.
struct ReadRow
{
    // The pointers refer to string literals, so the rows may be copied and outlive the function
    // that built them. The id must be unique in the table, since the comparison is by id alone.
    const char* id;
    const char* type;
    QJsonObject payload;
    // In the notation of roleGrants, with one addition: "*" has to be tested before calling it,
    // because there it would be taken for a permission key.
    QString readers;
};

QList<ReadRow> readRows()
{
    // Strings meant to be joined. The first part of each combination ends in "|", so that
    // "sales.view|customers.view|" and the keepers become four separate ways. Without that bar two
    // keys would run together into one that no role holds.
    const QString keepers = QStringLiteral("accounts.edit|reports.view");
    const QString sale = QStringLiteral("sales.view|customers.view|") + keepers;
    const QString purchase = QStringLiteral("purchase.view|suppliers.view|") + keepers;
    const QString books = QStringLiteral("accounts.view|") + keepers;
    // An account that takes money in has to be seen by whoever can record a payment, in any
    // module, hence the long list of create and edit rights. It ends in the books' readers, so
    // they need not be listed again.
    const QString till = QStringLiteral(
        "sales.create|sales.edit|purchase.create|purchase.edit|expenses.create|expenses.edit|repair.create|"
        "repair.edit|hr.create|hr.edit|fixed_assets.create|fixed_assets.edit|manufacturing.create|"
        "manufacturing.edit|restaurant.create|restaurant.edit|accounts.create|")
                         + books;
    // One deciding field and an amount. Rows of one type differ in that field alone, so a "Sell"
    // and a "Purchase" posting reach different readers only because of it.
    const auto of = [](const char* field, const char* value) {
        return QJsonObject{{QLatin1String(field), QLatin1String(value)}, {QStringLiteral("amount"), 300}};
    };
    // The order of the rows carries no meaning: both lists are sorted before they are compared.
    return {
        {"INV-1", "sales", of("customer_id", "CUS-1"), QStringLiteral("*")},
        {"SR-1", "sale_returns", of("sale_invoice", "INV-1"), QStringLiteral("*")},
        {"AT-sell", "account_transactions", of("type", "Sell"), sale},
        {"AT-refund", "account_transactions", of("type", "Sale Return Refund"), sale},
        {"AT-purchase", "account_transactions", of("type", "Purchase"), purchase},
        {"AT-expense", "account_transactions", of("type", "Expense"), QStringLiteral("expenses.view|") + keepers},
        {"AT-transfer", "account_transactions", of("type", "Fund Transfer"), books},
        // Pay goes to who may see pay and who keeps the books, not to the reports' readers.
        {"AT-salary", "account_transactions", of("type", "Salary Payment"), QStringLiteral("salary.view|accounts.edit")},
        {"DS-sale", "due_settlements", of("document_type", "sale"), sale},
        {"DS-purchase", "due_settlements", of("document_type", "purchase"), purchase},
        {"PDP-customer", "partner_due_payments", of("partner_type", "customer"), sale},
        {"PDP-supplier", "partner_due_payments", of("partner_type", "supplier"), purchase},
        {"ACC-cash", "accounts", of("account_type", "Asset"), till},
        {"ACC-income", "accounts", of("account_type", "Income"), books},
        {"PUR-1", "purchases", of("supplier_id", "SUP-1"), purchase},
        {"PR-1", "purchase_returns", of("purchase_id", "PUR-1"), purchase},
        {"SUP-1", "suppliers", of("name", "Supplier A"),
         QStringLiteral("suppliers.view|purchase.view|inventory.view|repair.view|fixed_assets.view|"
                        "manufacturing.view|")
             + keepers},
        {"EXP-1", "expenses", of("category", "Rent"), QStringLiteral("expenses.view|") + keepers},
    };
}

} // namespace

// Every built-in role is served what its view rights read, and nothing else: a cashier the
// sales' postings, settlements and customer payments and the accounts she takes money into,
// not the supplier ledger, the purchases, the expenses nor the books' own entries.
void TestCloudStandinAccess::eachRoleIsServedWhatItMayRead_data()
{
    QTest::addColumn<QString>("role");
    // The roles come from the catalogue, so a new built-in role is tried without a change here.
    for (const QString& role : RoleCatalogue::builtInRoleIds())
        QTest::newRow(qPrintable(role)) << role;
}

void TestCloudStandinAccess::eachRoleIsServedWhatItMayRead()
{
    QFETCH(QString, role);
    // The first row to run makes the shop and fills it; the rest read from it. Guarded by the
    // token and not done in initTestCase, so it also works when a single row is run by itself.
    if (m_readsShop.owner.token.isEmpty()) {
        m_readsShop.owner = registerOwner(QStringLiteral("reads%1").arg(++m_counter));
        QJsonArray records;
        for (const ReadRow& row : readRows())
            records.append(QJsonObject{{QStringLiteral("outbox_id"), QUuid::createUuid().toString()},
                                       {QStringLiteral("record_type"), QLatin1String(row.type)},
                                       {QStringLiteral("record_id"), QLatin1String(row.id)},
                                       {QStringLiteral("operation"), QStringLiteral("upsert")},
                                       {QStringLiteral("payload"), row.payload}});
        // Each record has to be accepted from the owner. One left out at this point would
        // otherwise look like a record withheld from each role.
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(m_readsShop.owner.businessId),
                      m_readsShop.owner.token,
                      {{QStringLiteral("device_uuid"), QStringLiteral("dev-owner")}, {QStringLiteral("records"), records}})
                     .status,
                 200);
    }
    // The owner is not a member that could be added to the list, so the registering session serves
    // for that role.
    const QString token = role == QLatin1String("owner") ? m_readsShop.owner.token : memberToken(m_readsShop.owner, role);
    QVERIFY(!token.isEmpty());
    // One page of a hundred is read, and the table has eighteen rows, so the whole feed fits. A
    // table grown beyond a hundred would need paging here.
    QStringList pulled = pulledIds(m_readsShop.owner.businessId, token);
    QStringList expected;
    for (const ReadRow& row : readRows()) {
        // What the role should be served is worked out from its default permissions, by the same
        // notation as the rights table.
        if (row.readers == QLatin1String("*") || roleGrants(role, row.readers))
            expected << QLatin1String(row.id);
    }
    pulled.sort();
    expected.sort();
    // Compared as whole lists, so a record too many fails as well as one too few.
    QCOMPARE(pulled, expected);
    // The expected list is computed from the catalogue, so a permission changed there would move
    // it along unnoticed. For these two roles it is therefore pinned to a written-out list as
    // well.
    if (role == QLatin1String("cashier"))
        QCOMPARE(expected, (QStringList{"ACC-cash", "ACC-income", "AT-refund", "AT-sell", "AT-transfer", "DS-sale",
                                        "INV-1", "PDP-customer", "SR-1"}));
    if (role == QLatin1String("kitchen"))
        QCOMPARE(expected, (QStringList{"INV-1", "SR-1"}));
}

// A member given some branches of a business is not served the records of the others: a
// cashier of the main branch gets neither the second branch's sales nor its purchases,
// except a transfer that moves stock into her branch. A business-wide record (a product)
// reaches everyone, the owner every branch.
void TestCloudStandinAccess::branchRecordsGoToWhomTheBranchWasGiven()
{
    // A business starts with a branch called "Main Branch"; the test adds two more, gives staff
    // one branch each, and then compares what each of them is served.
    const Account owner = registerOwner(QStringLiteral("branches%1").arg(++m_counter));
    const QString business = QString::number(owner.businessId);
    // Reads the branches back from the server by name. Both keys of a branch are needed later: its
    // numeric "id" for the address of the assignment and its "branch_uuid" for the records.
    const auto branchList = [&] {
        QHash<QString, QJsonObject> byName;
        for (const QJsonValue& b : call(QStringLiteral("GET"), QStringLiteral("/v1/businesses/%1/branches").arg(business),
                                        owner.token)
                                       .json.value(QStringLiteral("branches"))
                                       .toArray())
            byName.insert(b[QStringLiteral("name")].toString(), b.toObject());
        return byName;
    };
    for (const char* name : {"Second Branch", "Third Branch"})
        QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/branches").arg(business), owner.token,
                      {{QStringLiteral("name"), QLatin1String(name)}})
                     .status,
                 201);
    // Asked for after both branches have been made, since the list is a copy and does not follow
    // later changes.
    const QHash<QString, QJsonObject> branches = branchList();
    const QString main = branches.value(QStringLiteral("Main Branch")).value(QStringLiteral("branch_uuid")).toString();
    const QString second = branches.value(QStringLiteral("Second Branch")).value(QStringLiteral("branch_uuid")).toString();
    const QString third = branches.value(QStringLiteral("Third Branch")).value(QStringLiteral("branch_uuid")).toString();
    // An empty uuid would make the records below name no branch, and the test would then pass or
    // fail for the wrong reason.
    QVERIFY(!main.isEmpty() && !second.isEmpty() && !third.isEmpty());

    // A cashier and a purchase manager, each given the main branch only, and a waiter given
    // the second.
    QHash<QString, QString> tokens;
    // Two roles share the main branch, so differences between them come from the role; the waiter
    // has the other branch, so differences to her come from the branch.
    for (const QString& role : {QStringLiteral("cashier"), QStringLiteral("purchase_manager"), QStringLiteral("waiter")}) {
        const Account staff = member(owner, role);
        QVERIFY(staff.userId > 0);
        QCOMPARE(call(QStringLiteral("POST"),
                      QStringLiteral("/v1/businesses/%1/branches/%2/users")
                          .arg(business)
                          .arg(branches
                                   .value(role == QLatin1String("waiter") ? QStringLiteral("Second Branch")
                                                                           : QStringLiteral("Main Branch"))
                                   .value(QStringLiteral("id"))
                                   .toInteger()),
                      owner.token,
                      {{QStringLiteral("user_id"), staff.userId}, {QStringLiteral("role"), role},
                       {QStringLiteral("is_default"), true}})
                     .status,
                 200);
        // The session was opened before the branch was assigned and is used as it is. The server
        // therefore has to look the assignment up on each request and cannot rely on what it knew
        // at sign-in.
        tokens.insert(role, staff.token);
    }

    // Type and id are joined as "type|id" and taken apart again below. The records cover the ways
    // in which a branch can be named: by uuid, by uuid in capitals, by the early "branch_id" of 1,
    // by the two ends of a transfer, and not at all.
    const QList<std::pair<QString, QJsonObject>> records{
        {QStringLiteral("sales|INV-main"), {{QStringLiteral("branch_uuid"), main}}},
        // Sent while the shop had one branch: the main branch's.
        {QStringLiteral("sales|INV-early"), {{QStringLiteral("branch_id"), 1}}},
        {QStringLiteral("customers|CUS-early"), {{QStringLiteral("branch_id"), 1}}},
        {QStringLiteral("sales|INV-second"), {{QStringLiteral("branch_uuid"), second}}},
        // A branch's uuid as another device may have written it.
        {QStringLiteral("sales|INV-main-upper"), {{QStringLiteral("branch_uuid"), main.toUpper()}}},
        {QStringLiteral("purchases|PUR-main"), {{QStringLiteral("branch_uuid"), main}}},
        {QStringLiteral("purchases|PUR-second"), {{QStringLiteral("branch_uuid"), second}}},
        {QStringLiteral("account_transactions|AT-second"),
         {{QStringLiteral("branch_uuid"), second}, {QStringLiteral("type"), QStringLiteral("Sell")}}},
        {QStringLiteral("stock_transfers|TR-into-main"),
         {{QStringLiteral("from_branch_uuid"), second}, {QStringLiteral("to_branch_uuid"), main}}},
        {QStringLiteral("stock_transfers|TR-elsewhere"),
         {{QStringLiteral("from_branch_uuid"), second}, {QStringLiteral("to_branch_uuid"), third}}},
        {QStringLiteral("products|SKU-1"), {{QStringLiteral("name"), QStringLiteral("Kettle")}}},
    };
    QJsonArray page;
    // section(…, 0, 0) takes the part before the bar and section(…, 1) all that follows it, so
    // "sales|INV-main" gives "sales" and "INV-main".
    for (const auto& [key, payload] : records)
        page.append(QJsonObject{{QStringLiteral("outbox_id"), QUuid::createUuid().toString()},
                                {QStringLiteral("record_type"), key.section(QLatin1Char('|'), 0, 0)},
                                {QStringLiteral("record_id"), key.section(QLatin1Char('|'), 1)},
                                {QStringLiteral("operation"), QStringLiteral("upsert")},
                                {QStringLiteral("payload"), payload}});
    QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), owner.token,
                  {{QStringLiteral("device_uuid"), QStringLiteral("dev-owner")}, {QStringLiteral("records"), page}})
                 .status,
             200);
    // Sorted, since the feed keeps the order of the push. The expected lists below are in
    // code-point order, which puts "INV-main" before "INV-main-upper".
    const auto pulled = [&](const QString& token) {
        QStringList ids = pulledIds(owner.businessId, token);
        ids.sort();
        return ids;
    };
    // No purchase here, not even the main branch's, because the cashier's role does not read them.
    // The transfer appears since it ends in her branch; the other one, from the second to the
    // third, does not.
    QCOMPARE(pulled(tokens.value(QStringLiteral("cashier"))),
             (QStringList{"CUS-early", "INV-early", "INV-main", "INV-main-upper", "SKU-1", "TR-into-main"}));
    // The same branch with a role that reads purchases: exactly PUR-main comes on top, and
    // PUR-second stays away for its branch.
    QCOMPARE(pulled(tokens.value(QStringLiteral("purchase_manager"))),
             (QStringList{"CUS-early", "INV-early", "INV-main", "INV-main-upper", "PUR-main", "SKU-1", "TR-into-main"}));
    // The second branch is the source of both transfers, so both are served. CUS-early is there
    // too although it carries branch_id 1: customers belong to the whole business, whereas
    // INV-early, a sale with the same number, is left out.
    QCOMPARE(pulled(tokens.value(QStringLiteral("waiter"))),
             (QStringList{"AT-second", "CUS-early", "INV-second", "SKU-1", "TR-elsewhere", "TR-into-main"}));
    // The owner is bound to no branch and gets all eleven.
    QCOMPARE(pulled(owner.token).size(), int(records.size()));
}

// ---- Rights of every record type ---------------------------------------------------------------

const TestCloudStandinAccess::RightsShop& TestCloudStandinAccess::rightsShop()
{
    // Making the shop takes several sign-ups, so it is done once, by whichever test asks first.
    // Four roles are made at once; tests that need others add them to m_rightsShop.tokens when
    // they get there.
    if (m_rightsShop.owner.token.isEmpty()) {
        m_rightsShop.owner = registerOwner(QStringLiteral("rights%1").arg(++m_counter));
        m_rightsShop.tokens.insert(QStringLiteral("owner"), m_rightsShop.owner.token);
        for (const QString& role : {QStringLiteral("cashier"), QStringLiteral("manager"), QStringLiteral("hr_manager"),
                                    QStringLiteral("purchase_manager")})
            m_rightsShop.tokens.insert(role, memberToken(m_rightsShop.owner, role));
    }
    return m_rightsShop;
}

// A push of one record answers for the page; a refusal of the record itself comes in the
// answer's "refused" list, with the status that refusal stands for.
CloudStandin::Answer TestCloudStandinAccess::recordAnswer(const Answer& page)
{
    // The page's own status tells how the push as a whole went, and it is 200 even when a record
    // in it was refused. An entry {"status": 403, …} in "refused" thus becomes an answer with
    // status 403 and that entry as its body. A page that failed outright is handed on as it is,
    // and so is one with "conflicts", which are no refusals.
    const QJsonArray refused = page.json.value(QStringLiteral("refused")).toArray();
    if (page.status != 200 || refused.isEmpty())
        return page;
    return {refused.at(0).toObject().value(QStringLiteral("status")).toInt(), refused.at(0).toObject()};
}

CloudStandin::Answer TestCloudStandinAccess::pushOne(const QString& token, qint64 businessId, const QString& type,
                                                     const QString& id, const QString& operation,
                                                     const QJsonObject& payload)
{
    // A new outbox id each time makes each call a push in its own right, also when the same record
    // is sent twice. The operation may be "upsert", "update" or "delete"; a deletion usually has
    // an empty payload.
    return recordAnswer(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(businessId), token,
                {{QStringLiteral("device_uuid"), QStringLiteral("dev-rights")},
                 {QStringLiteral("records"),
                  QJsonArray{QJsonObject{{QStringLiteral("outbox_id"), QUuid::createUuid().toString()},
                                         {QStringLiteral("record_type"), type},
                                         {QStringLiteral("record_id"), id},
                                         {QStringLiteral("operation"), operation},
                                         {QStringLiteral("payload"), payload}}}}}));
}

QJsonObject TestCloudStandinAccess::heldRecord(qint64 businessId, const QString& type, const QString& id)
{
    // Fetches the whole list of the business and searches it, past any rights. Deleted records are
    // still in it, so an empty result says that the record was never accepted, and a deletion has
    // to be read from its "deleted" mark.
    const QJsonArray records = m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), businessId}})
                                   .value(QStringLiteral("records"))
                                   .toArray();
    for (const QJsonValue& r : records) {
        if (r[QStringLiteral("record_type")].toString() == type && r[QStringLiteral("record_id")].toString() == id)
            return r.toObject();
    }
    return {};
}

QString TestCloudStandinAccess::storeMember(const QString& role)
{
    // The store is emptied before each row, so the first call in a row has to bring the business
    // back; later calls in the same row find it and leave it alone.
    if (storedDocument(QStringLiteral("businesses/biz-t")).isEmpty())
        seedBusiness(QStringLiteral("biz-t"), QStringLiteral("owner-t"));
    if (role == QLatin1String("owner"))
        return signedToken(QStringLiteral("owner-t"));
    // Writing the employee document again with the same content changes nothing, so a test may ask
    // for the same role repeatedly. The role may also be one that the test has defined in the
    // store, such as "clerk".
    seedEmployee(QStringLiteral("biz-t"), role + QStringLiteral("-t"), role);
    return signedToken(role + QStringLiteral("-t"));
}

// Every record type the program sends, under each of its names, on both back ends: a
// cashier, a manager and the owner create and edit it exactly when their role grants it.
void TestCloudStandinAccess::everyRecordTypeHasItsRights_data()
{
    // One row per back end, table row and name. The needs travel as text in the notation of
    // roleGrants and are worked out for the three roles when the row runs.
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("createNeeds");
    QTest::addColumn<QString>("editNeeds");

    const QList<RightsRow> rows = recordRightsRows();
    for (const QString& backend : {QStringLiteral("api"), QStringLiteral("store")}) {
        // Counts table rows and starts over for each back end. As part of the id it keeps rows of
        // one type apart: the settlements come a dozen times and more, and an id used twice would
        // turn the next creation into a change of an existing record.
        int line = 0;
        for (const RightsRow& row : std::as_const(rows)) {
            ++line;
            for (const QString& name : row.names) {
                // The row's deciding fields plus a name and a note. The note is what the edit
                // changes; it decides no right, so the changed record remains the same kind as
                // before.
                QJsonObject payload = row.payload;
                payload.insert(QStringLiteral("name"), QStringLiteral("Record ") + name);
                payload.insert(QStringLiteral("note"), QStringLiteral("first"));
                // The needs are part of the label because rowKind cannot separate all rows:
                // postings differ by their "type", which it does not list.
                const QString label = QStringLiteral("%1 %2 %3 %4").arg(backend, name, rowKind(row), row.create);
                const QString id = row.id.isEmpty() ? QStringLiteral("%1-%2").arg(name).arg(line) : row.id;
                // The two back ends part here. A posting of type "Sell" needs sales.create in the
                // document store, while the business API, which gets it without a document, asks
                // for sales.create and accounts.create together.
                const QString create =
                    backend == QLatin1String("api") && !row.createAsWork.isEmpty() ? row.createAsWork : row.create;
                QTest::newRow(qPrintable(label)) << backend << name << id << payload << create << row.edit;
            }
        }
    }
}

void TestCloudStandinAccess::everyRecordTypeHasItsRights()
{
    QFETCH(QString, backend);
    QFETCH(QString, type);
    QFETCH(QString, id);
    QFETCH(QJsonObject, payload);
    QFETCH(QString, createNeeds);
    QFETCH(QString, editNeeds);

    // Differs from the first version in the note alone, so an edit is judged by the right to edit
    // and not by some other field.
    QJsonObject changed = payload;
    changed.insert(QStringLiteral("note"), QStringLiteral("changed"));
    for (const QString& role : kRightsRoles) {
        // Two records per role. The new one tests creating; the old one is written by somebody
        // entitled, so that editing can be tried by a role that could not have created it.
        const QString newId = id + QStringLiteral("-new-") + role;
        const QString oldId = id + QStringLiteral("-old-") + role;
        const bool mayCreate = roleGrants(role, createNeeds);
        const bool mayEdit = roleGrants(role, editNeeds);
        if (backend == QLatin1String("api") && type == QLatin1String("sync_conflicts")) {
            // No refusal stands behind these entries: the business API refuses them from
            // every role, the owner's included.
            const RightsShop& shop = rightsShop();
            // Creation alone is tried here, and no role gets it. How an entry is accepted is the
            // matter of conflictEntriesFromEveryBuiltInRole.
            QCOMPARE(pushOne(shop.tokens.value(role), shop.owner.businessId, type, newId, QStringLiteral("upsert"),
                             payload)
                         .status,
                     403);
            QVERIFY(heldRecord(shop.owner.businessId, type, newId).isEmpty());
        } else if (backend == QLatin1String("api")) {
            const RightsShop& shop = rightsShop();
            const qint64 business = shop.owner.businessId;
            const QString token = shop.tokens.value(role);
            QVERIFY(!token.isEmpty());
            // An exchange's expense goes with its exchange, which the server holds.
            if (const QString exchange = RecordRights::expenseExchange(payload); !exchange.isEmpty())
                QCOMPARE(pushOne(shop.owner.token, business, QStringLiteral("expiry_exchanges"), exchange,
                                 QStringLiteral("upsert"), expiryExchange(exchange))
                             .status,
                         200);
            // Creating: the answer and the stored state must agree, so a refusal may leave nothing
            // behind.
            QCOMPARE(pushOne(token, business, type, newId, QStringLiteral("upsert"), payload).status,
                     mayCreate ? 200 : 403);
            QCOMPARE(heldRecord(business, type, newId).isEmpty(), !mayCreate);

            // Written by the owner, whose push has to pass for any type in the table.
            QCOMPARE(pushOne(shop.owner.token, business, type, oldId, QStringLiteral("upsert"), payload).status, 200);
            QCOMPARE(pushOne(token, business, type, oldId, QStringLiteral("update"), changed).status,
                     mayEdit ? 200 : 403);
            // The note tells which version is held: "changed" after an allowed edit, "first" after
            // a refused one. An edit that was answered with 200 but dropped would show here too.
            QCOMPARE(heldRecord(business, type, oldId)[QStringLiteral("payload")][QStringLiteral("note")].toString(),
                     mayEdit ? QStringLiteral("changed") : QStringLiteral("first"));
        } else {
            const QString token = storeMember(role);
            const QString newPath = QStringLiteral("businesses/biz-t/%1/%2").arg(type, newId);
            // In the document store one method does both: a PATCH creates what is not there and
            // edits what is, and the server has to tell which right applies.
            QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(newPath), token, fieldsBody(typedFields(payload))).status,
                     mayCreate ? 200 : 403);
            QCOMPARE(storedDocument(newPath).isEmpty(), !mayCreate);

            const QString oldPath = QStringLiteral("businesses/biz-t/%1/%2").arg(type, oldId);
            // Put in place without a token, so the edit meets an existing document whatever the
            // role.
            FirestoreTest::putDocument(m_standin, oldPath, typedFields(payload));
            QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(oldPath), token, fieldsBody(typedFields(changed))).status,
                     mayEdit ? 200 : 403);
            // The stored note is a typed value, so it is compared with text("changed") or
            // text("first") and not with the bare word.
            QCOMPARE(storedDocument(oldPath).value(QStringLiteral("note")), QJsonValue(text(
                         mayEdit ? QStringLiteral("changed") : QStringLiteral("first"))));
        }
    }
}

// A settlement of a due and a party's payment from each built-in role, of every kind the desk
// writes and some it never writes: the server takes one exactly when the role may do the
// work on the desk that writes it, and keeps no other.
void TestCloudStandinAccess::settlementsFromEveryBuiltInRole_data()
{
    // The table test tries three roles; here the same rows are tried with all built-in ones, for
    // these two record types.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("payload");
    QTest::addColumn<QString>("needs");
    for (const QString& role : RoleCatalogue::builtInRoleIds()) {
        for (const RightsRow& row : recordRightsRows()) {
            const QString type = row.names.first();
            // Judged by the row's first name, which for both types is the only one.
            if (type != QLatin1String("due_settlements") && type != QLatin1String("partner_due_payments"))
                continue;
            // The label needs rowKind: all settlements share the type, and two sale reversals are
            // told apart by the partner share alone.
            QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(role, type, rowKind(row))))
                << role << type << row.payload << row.create;
        }
    }
}

void TestCloudStandinAccess::settlementsFromEveryBuiltInRole()
{
    QFETCH(QString, role);
    QFETCH(QString, type);
    QFETCH(QJsonObject, payload);
    QFETCH(QString, needs);
    const RightsShop& shop = rightsShop();
    // Adds the member for a role at its first use. Written to m_rightsShop and seen through
    // "shop", which refers to the same object.
    if (!m_rightsShop.tokens.contains(role))
        m_rightsShop.tokens.insert(role, memberToken(shop.owner, role));
    const QString token = m_rightsShop.tokens.value(role);
    QVERIFY(!token.isEmpty());
    // "needs" is the right to create, since each row pushes a new record under an id of its own.
    const bool allowed = roleGrants(role, needs);
    const QString id = QStringLiteral("%1-%2").arg(role).arg(++m_counter);
    QCOMPARE(pushOne(token, shop.owner.businessId, type, id, QStringLiteral("upsert"), payload).status,
             allowed ? 200 : 403);
    // Stored exactly when allowed: a settlement refused but kept would still lower what a customer
    // owes.
    QCOMPARE(heldRecord(shop.owner.businessId, type, id).isEmpty(), !allowed);
}

// A new stock movement of each kind the desk's work writes, from each built-in role: the
// server takes one of the stock pages' own work (a transfer, an adjustment, a production, an
// RMA, an expiry exchange, a size's stock set) exactly when the role may do that work. One of
// a document's (a sale's or a purchase's, their edits, deletions and returns, a meeting over
// one) goes only with that document, which none of these pushes carries and the server does
// not hold: a member's waits for it or is refused, the owner's is taken as it comes (with its
// document: tst_documentwork; its rights: tst_salerights). The owner's alone is taken when it
// names another movement's id or more units than it moves.
void TestCloudStandinAccess::movementsFromEveryBuiltInRole_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<double>("qty");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("needs"); // "none": nobody, the owner included
    QTest::addColumn<QString>("forged"); // "id", "units", "code" or empty
    QTest::addColumn<bool>("ofDocument"); // goes only with its document
    // The last member defaults to true, so a kind is taken for a document's work unless its row
    // says otherwise; the stock pages' own kinds end in "false".
    struct Kind
    {
        const char* label;
        const char* kind;
        double qty;
        const char* note;
        const char* needs;
        const char* forged;
        bool ofDocument = true;
    };
    // What taking goods out and bringing them in need when the row names no rights of its own.
    const QString selling = QStringLiteral("sales.create|sales.edit|inventory.create|inventory.edit");
    const QString buying = QStringLiteral("inventory.create|inventory.edit|purchase.create|purchase.edit");
    // The documents the movements are of carry numbers of no device's code (as an older
    // release's do), which any member's device may give; the same under another device's code
    // is the owner's alone.
    const QList<Kind> kinds{
        {"a sale", "OUT", -1, "INV-00009", "", ""},
        {"a sale's edit", "IN", 1, "SALE_UPDATE STN-D-INV-00009", "sales.edit", ""},
        {"a sale's deletion", "IN", 1, "SALE_DELETE STN-D-INV-00009", "sales.delete", ""},
        {"a sale's return", "SALE_RETURN", 1, "Sale Return SR-9 / INV-00009", "sales.create|sales.edit|sales.delete", ""},
        {"a purchase", "IN", 1, "PO-00009", "", ""},
        {"a purchase's edit", "OUT", -1, "PURCHASE_UPDATE STN-D-PO-00009", "purchase.edit", ""},
        {"a purchase's deletion", "OUT", -1, "PURCHASE_DELETE STN-D-PO-00009", "purchase.delete", ""},
        {"a purchase's return", "PURCHASE_RETURN", -1, "Purchase Return PR-9 / PO-00009",
         "purchase.create|purchase.edit|purchase.delete", ""},
        {"a sale under another device's number", "OUT", -1, "STN-D-INV-00009", "none", "code"},
        {"a purchase's return under another device's number", "PURCHASE_RETURN", -1,
         "Purchase Return STN-D-PR-9 / STN-D-PO-00009", "none", "code"},
        {"a transfer", "OUT", -1, "Transfer OUT TR-9", "inventory.create|inventory.edit", "", false},
        {"an adjustment", "ADJUST", -1, "STN-D-SA-9 | Stock Decrease | Damage", "inventory.create|inventory.edit|inventory.delete", "",
         false},
        {"a production", "IN", 1, "MFG-9 Manufacturing", "manufacturing.create|manufacturing.edit|manufacturing.delete", "",
         false},
        {"an RMA", "RMA", -1, "RMA-9 | IMEI-9 | handed to the customer", "repair.create|repair.edit", "", false},
        {"an expiry exchange", "EXPIRY_EXCHANGE", -1, "EX-9", "sales.create|sales.edit", "", false},
        {"a meeting's choice", "IN", 1, "SALE_CONFLICT STN-D-INV-00009",
         "sales.create|sales.edit|sales.delete|settings.edit", ""},
        {"a size's stock set", "OUT", -1, "Stock set", "inventory.create|inventory.edit", "", false},
        {"under another movement's id", "IN", 1, "PO-00009", "none", "id"},
        {"more units than it moves", "IN", 1, "PO-00009", "none", "units"},
    };
    // The owner is tried whether or not the catalogue lists that role, and not twice if it does.
    QStringList roles = RoleCatalogue::builtInRoleIds();
    if (!roles.contains(QStringLiteral("owner")))
        roles.prepend(QStringLiteral("owner"));
    for (const QString& role : std::as_const(roles)) {
        for (const Kind& k : kinds) {
            // An empty entry is settled by the direction: a sale with quantity -1 gets the selling
            // rights, a purchase with +1 the buying ones.
            QString needs = QLatin1String(k.needs);
            if (needs.isEmpty())
                needs = k.qty < 0 ? selling : buying;
            // The last column is true only for a document's movement that is not forged as well. A
            // forged row keeps its own expectation, though its kind has the document mark by
            // default.
            QTest::newRow(qPrintable(role + QStringLiteral(": ") + QLatin1String(k.label)))
                << role << QString::fromLatin1(k.kind) << k.qty << QString::fromLatin1(k.note) << needs
                << QString::fromLatin1(k.forged) << (k.ofDocument && k.forged[0] == '\0');
        }
    }
}

void TestCloudStandinAccess::movementsFromEveryBuiltInRole()
{
    QFETCH(QString, role);
    QFETCH(QString, kind);
    QFETCH(double, qty);
    QFETCH(QString, note);
    QFETCH(QString, needs);
    QFETCH(QString, forged);
    QFETCH(bool, ofDocument);
    // This shop starts with the owner alone, and other roles join when their first row runs.
    // anExchangesExpenseGoesWithTheExchange uses it too and makes it in the same way, so either
    // test may come first or run by itself.
    if (m_movementsShop.owner.token.isEmpty()) {
        m_movementsShop.owner = registerOwner(QStringLiteral("movements%1").arg(++m_counter));
        m_movementsShop.tokens.insert(QStringLiteral("owner"), m_movementsShop.owner.token);
    }
    const RightsShop& shop = m_movementsShop;
    if (!m_movementsShop.tokens.contains(role))
        m_movementsShop.tokens.insert(role, memberToken(shop.owner, role));
    // The id is new for each row, for instance "movement_cashier_42", and is repeated inside the
    // payload as "firestore_id". The forged "id" row names another movement there, which the
    // server must notice.
    const QString id = QStringLiteral("movement_%1_%2").arg(role).arg(++m_counter);
    QJsonObject payload{{QStringLiteral("firestore_id"), forged == QLatin1String("id") ? QStringLiteral("movement_other") : id},
                        {QStringLiteral("item_sku"), QStringLiteral("P1")},
                        {QStringLiteral("movement"), kind},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("note"), note}};
    // Two serial numbers for a quantity of one.
    if (forged == QLatin1String("units"))
        payload.insert(QStringLiteral("serials"), QJsonArray{QStringLiteral("IMEI-A"), QStringLiteral("IMEI-B")});
    // A number under another device's code is the owner's and admins' to write, and so is a
    // document's movement without its document.
    const bool allowed = forged == QLatin1String("code") || ofDocument
        ? roleGrants(role, QStringLiteral("-"))
        : needs != QLatin1String("none") && roleGrants(role, needs);
    const Answer answer =
        pushOne(m_movementsShop.tokens.value(role), shop.owner.businessId, QStringLiteral("stock_movements"), id,
                QStringLiteral("upsert"), payload);
    // Two kinds of refusal: 403 when the sender may not, 422 when the record contradicts itself.
    // The second holds for the owner as well.
    const int refusedStatus = forged.isEmpty() || forged == QLatin1String("code") ? 403 : 422;
    // A member's movement of a document her device numbered waits for it, unstored.
    const QJsonArray conflicts = answer.json.value(QStringLiteral("conflicts")).toArray();
    // Waiting is reported inside a page answered with 200, as its one conflict with the reason
    // "waits". The status alone would thus look like acceptance.
    const bool waits = answer.status == 200 && conflicts.size() == 1
                       && conflicts.first()[QStringLiteral("reason")].toString() == QLatin1String("waits");
    // A forbidden movement may either be refused or, if it belongs to a document, be left waiting;
    // an allowed one has to be answered with 200. The body is printed on failure, because the
    // status does not tell which of these happened.
    QVERIFY2(answer.status == (allowed ? 200 : refusedStatus) || (!allowed && ofDocument && waits),
             qPrintable(QString::number(answer.status) + QLatin1Char(' ')
                        + QString::fromUtf8(QJsonDocument(answer.json).toJson(QJsonDocument::Compact))));
    // Here the two meanings of 200 part: a waiting movement must not be stored, an accepted one
    // must be.
    QCOMPARE(heldRecord(shop.owner.businessId, QStringLiteral("stock_movements"), id).isEmpty(), !allowed);
}

// The expense an expiry exchange writes for the fresh goods it hands out is the exchange's
// own: the server takes it from each built-in role that may record an exchange, and takes
// it away from one that may cancel one (a deletion that reached the server before the expense
// did names what it takes away); a change of it, an expense that pays out of an account or
// names no exchange, are the expenses' work as any other expense.
void TestCloudStandinAccess::anExchangesExpenseGoesWithTheExchange_data()
{
    // Each write is described in words, and the test below branches on these exact texts.
    // Rewording one here without changing it there would let it fall through as an unchanged
    // upsert.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("write");
    QTest::addColumn<QString>("needs");
    QStringList roles = RoleCatalogue::builtInRoleIds();
    // What is needed is a plain right in each row, which the owner holds in any case.
    roles.removeAll(QStringLiteral("owner"));
    // Three of the writes belong to the exchange's work and pass with sales rights. The later ones
    // make the expense something else, by another amount, an account or other notes, and leave
    // just the expenses' own right.
    const QList<QPair<QString, QString>> writes{
        {QStringLiteral("made with the exchange"), QStringLiteral("sales.create|expenses.create")},
        {QStringLiteral("taken away with the exchange"), QStringLiteral("sales.delete|expenses.delete")},
        {QStringLiteral("taken away before it was sent"), QStringLiteral("sales.delete|expenses.delete")},
        {QStringLiteral("sent again unchanged"), QStringLiteral("sales.create|sales.edit|expenses.edit")},
        {QStringLiteral("its amount changed"), QStringLiteral("expenses.edit")},
        {QStringLiteral("paid out of an account"), QStringLiteral("expenses.create")},
        {QStringLiteral("naming no exchange"), QStringLiteral("expenses.create")}};
    for (const QString& role : std::as_const(roles)) {
        for (const auto& [write, needs] : writes)
            QTest::newRow(qPrintable(role + QStringLiteral(": ") + write)) << role << write << needs;
    }
}

void TestCloudStandinAccess::anExchangesExpenseGoesWithTheExchange()
{
    QFETCH(QString, role);
    QFETCH(QString, write);
    QFETCH(QString, needs);
    if (m_movementsShop.owner.token.isEmpty()) {
        m_movementsShop.owner = registerOwner(QStringLiteral("movements%1").arg(++m_counter));
        m_movementsShop.tokens.insert(QStringLiteral("owner"), m_movementsShop.owner.token);
    }
    if (!m_movementsShop.tokens.contains(role))
        m_movementsShop.tokens.insert(role, memberToken(m_movementsShop.owner, role));
    const qint64 business = m_movementsShop.owner.businessId;
    const QString token = m_movementsShop.tokens.value(role);
    const QString id = QStringLiteral("exp_exchange_%1").arg(++m_counter);
    // Padded to six digits, as such numbers are written: a counter of 42 gives "STN-D-EXC-000042".
    // A number of its own for each row keeps one row's exchange from answering for another's
    // expense.
    const QString exchange = QStringLiteral("STN-D-EXC-%1").arg(m_counter, 6, 10, QLatin1Char('0'));
    QJsonObject expense = exchangeExpense(exchange);
    // The exchange it goes with, as the owner's device sent it.
    QCOMPARE(pushOne(m_movementsShop.owner.token, business, QStringLiteral("expiry_exchanges"), exchange,
                     QStringLiteral("upsert"), expiryExchange(exchange))
                 .status,
             200);
    QString operation = QStringLiteral("upsert");
    // Whether the expense is on the server before the role acts. It is for the cancellation, the
    // unchanged copy and the changed amount; in the four cases named here the role's own push is
    // the first the server hears of it.
    const bool held = write != QLatin1String("made with the exchange") && write != QLatin1String("paid out of an account")
        && write != QLatin1String("naming no exchange") && write != QLatin1String("taken away before it was sent");
    if (held)
        QCOMPARE(pushOne(m_movementsShop.owner.token, business, QStringLiteral("expenses"), id, operation, expense).status,
                 200);
    // Both deletions carry what the expense was. For the one that was never sent this is the
    // server's only way to know whose work the deletion is.
    if (write.startsWith(QLatin1String("taken away"))) {
        operation = QStringLiteral("delete");
        // What the program's deletion of an expense carries.
        expense = {{QStringLiteral("firestore_id"), id}, {QStringLiteral("branch_id"), 1},
                   {QStringLiteral("category"), expense.value(QStringLiteral("category"))},
                   {QStringLiteral("notes"), expense.value(QStringLiteral("notes"))},
                   {QStringLiteral("account_id"), 0}};
    } else if (write == QLatin1String("its amount changed")) {
        // A hundred times the amount the exchange cost, so it can no longer be the exchange's own
        // expense.
        expense.insert(QStringLiteral("amount"), 2400);
    } else if (write == QLatin1String("paid out of an account")) {
        // An account other than 0 means that money leaves it, which an exchange's expense does not
        // do.
        expense.insert(QStringLiteral("account_id"), 7);
    } else if (write == QLatin1String("naming no exchange")) {
        // Without the exchange's number in the notes nothing ties it to the exchange, although
        // title and category still look the part.
        expense.insert(QStringLiteral("notes"), QStringLiteral("Tea for the staff"));
    }
    const bool allowed = roleGrants(role, needs);
    const Answer answer = pushOne(token, business, QStringLiteral("expenses"), id, operation, expense);
    QVERIFY2(answer.status == (allowed ? 200 : 403),
             qPrintable(QString::number(answer.status) + QLatin1Char(' ')
                        + QString::fromUtf8(QJsonDocument(answer.json).toJson(QJsonDocument::Compact))));
    const QJsonObject stored = heldRecord(business, QStringLiteral("expenses"), id);
    // For an expense that was held, the mark has to follow the answer. Where nothing was held, the
    // answer alone is checked.
    if (operation == QLatin1String("delete")) {
        if (held)
            QCOMPARE(stored.value(QStringLiteral("deleted")).toBool(), allowed);
    } else if (held) {
        // The changed amount shows as 2400 where it was allowed and as 24 where it was not. For
        // the copy sent again unchanged both sides are 24, so there the status above carries the
        // test.
        QCOMPARE(stored[QStringLiteral("payload")][QStringLiteral("amount")].toDouble(), allowed ? expense.value(QStringLiteral("amount")).toDouble() : 24.0);
    } else {
        // A first push is stored when allowed and leaves nothing when not.
        QCOMPARE(stored.isEmpty(), !allowed);
    }
}

// A conflict entry pushed by each built-in role, as a device would push one and as a
// hostile member might: the server takes a new entry only from the device whose write it
// refused, as that refusal's entry (its versions the server's own), and afterwards only the
// owner's choice, from a role that may choose; an entry that met no refusal, another
// device's, one with a side rewritten or naming another business is refused from anybody.
void TestCloudStandinAccess::conflictEntriesFromEveryBuiltInRole_data()
{
    // The three columns are the role, what it tries, and what it would need. Most entries are for
    // nobody, the owner included, which "none" expresses.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("needs"); // what the role needs for the write to be taken; "none": nobody
    QStringList roles = RoleCatalogue::builtInRoleIds();
    if (!roles.contains(QStringLiteral("owner")))
        roles.prepend(QStringLiteral("owner"));
    const QList<QPair<QString, QString>> entries{
        {QStringLiteral("new, no refusal behind it"), QStringLiteral("none")},
        {QStringLiteral("new, its own refusal"), QStringLiteral("sales.create")},
        {QStringLiteral("new, another device's refusal"), QStringLiteral("none")},
        // The sides as the server met them, the pushing device named as the refused one.
        {QStringLiteral("new, another device's refusal, named as this device's"), QStringLiteral("none")},
        {QStringLiteral("new, its own refusal, sent by another member from its device"), QStringLiteral("none")},
        {QStringLiteral("new, another business"), QStringLiteral("none")},
        {QStringLiteral("resolved"), QStringLiteral("settings.edit")},
        {QStringLiteral("a side rewritten"), QStringLiteral("none")},
        {QStringLiteral("deleted"), QStringLiteral("none")}};
    for (const QString& role : std::as_const(roles)) {
        for (const auto& [entry, needs] : entries)
            QTest::newRow(qPrintable(role + QStringLiteral(": ") + entry)) << role << entry << needs;
    }
}

void TestCloudStandinAccess::conflictEntriesFromEveryBuiltInRole()
{
    QFETCH(QString, role);
    QFETCH(QString, entry);
    QFETCH(QString, needs);
    const RightsShop& shop = rightsShop();
    if (!m_rightsShop.tokens.contains(role))
        m_rightsShop.tokens.insert(role, memberToken(shop.owner, role));
    const QString token = m_rightsShop.tokens.value(role);
    QVERIFY(!token.isEmpty());
    const qint64 business = shop.owner.businessId;
    // A sale of its own for each row, so one row's refusal cannot stand behind another row's
    // entry.
    const QString sale = QStringLiteral("INV-C%1").arg(++m_counter);
    // The role under test has a fixed device, the other side a device that is new for each row:
    // whose refusal an entry reports is told by device as well as by account.
    const QString roleDevice = QStringLiteral("dev-") + role;
    const QString otherDevice = QStringLiteral("dev-other-%1").arg(m_counter);
    // Returns the page as it came and not through recordAnswer, since the steps below read "acked"
    // and "conflicts" from it.
    const auto push = [&](const QString& as, const QString& device, const QJsonObject& record) {
        QJsonObject rec = record;
        rec.insert(QStringLiteral("outbox_id"), QUuid::createUuid().toString());
        return call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), as,
                    {{QStringLiteral("device_uuid"), device}, {QStringLiteral("records"), QJsonArray{rec}}});
    };
    // A sale whose figures agree with each other: three units at 1000 make 3000 and at 1500 make
    // 4500. The total then tells which version is which.
    const auto saleCopy = [&](double price) {
        return QJsonObject{{QStringLiteral("sale_id"), sale},
                           {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                           {QStringLiteral("sale_date"), QStringLiteral("2026-12-30")},
                           {QStringLiteral("total"), 3 * price},
                           {QStringLiteral("lines"),
                            QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                   {QStringLiteral("qty"), 3},
                                                   {QStringLiteral("unit_price"), price},
                                                   {QStringLiteral("line_total"), 3 * price}}}}};
    };
    // The owner's sale, deleted on one device; an edit made apart from the first copy is
    // refused ("deleted"), on the role's device or on another.
    const Answer first = push(shop.owner.token, otherDevice,
                              {{QStringLiteral("record_type"), QStringLiteral("sales")}, {QStringLiteral("record_id"), sale},
                               {QStringLiteral("operation"), QStringLiteral("upsert")},
                               {QStringLiteral("payload"), saleCopy(1000)}});
    QCOMPARE(first.status, 200);
    // The version the server gave the first copy. The deletion that follows moves the record on,
    // so an edit that still names this version was made without knowing of it.
    const qint64 base = first.json[QStringLiteral("acked")][0][QStringLiteral("version")].toInteger();
    QCOMPARE(push(shop.owner.token, otherDevice,
                  {{QStringLiteral("record_type"), QStringLiteral("sales")}, {QStringLiteral("record_id"), sale},
                   {QStringLiteral("operation"), QStringLiteral("delete")}, {QStringLiteral("payload"), QJsonObject()}})
                 .status,
             200);
    // In these three entries the role itself sent the edit that was refused. In the others the
    // owner did, from the other device, so the role has no refusal of its own to report.
    const bool ownRefusal = entry == QLatin1String("new, its own refusal") || entry == QLatin1String("new, another business")
        || entry == QLatin1String("new, its own refusal, sent by another member from its device");
    const QString refusedAs = ownRefusal ? token : shop.owner.token;
    const QString refusedDevice = ownRefusal ? roleDevice : otherDevice;
    // Stays in use when no conflict comes about: either no stale edit is sent, or the role may not
    // write sales and its edit is refused for that reason. The entry then goes out under an id the
    // server did not give.
    QString conflictId = QStringLiteral("conflict_sale_planted_%1").arg(m_counter);
    if (entry != QLatin1String("new, no refusal behind it")) {
        // An edit from the deleted copy's version. The page is answered with 200 even so; that the
        // edit was not taken shows in "conflicts", together with the id its entry must carry.
        const Answer stale = push(refusedAs, refusedDevice,
                                  {{QStringLiteral("record_type"), QStringLiteral("sales")},
                                   {QStringLiteral("record_id"), sale},
                                   {QStringLiteral("operation"), QStringLiteral("upsert")},
                                   {QStringLiteral("base_version"), base},
                                   {QStringLiteral("figures_only"), false},
                                   {QStringLiteral("payload"), saleCopy(1500)}});
        QCOMPARE(stale.status, 200);
        const QJsonArray conflicts = stale.json[QStringLiteral("conflicts")].toArray();
        if (!conflicts.isEmpty()) {
            QCOMPARE(conflicts.first()[QStringLiteral("reason")].toString(), QStringLiteral("deleted"));
            conflictId = conflicts.first()[QStringLiteral("conflict_id")].toString();
        }
    }
    // One side of an entry: the device, whether it had deleted the document, and its copy.
    const auto side = [](const QString& device, bool deleted, const QJsonObject& copy) {
        return QJsonObject{{QStringLiteral("device_id"), device}, {QStringLiteral("device_name"), device},
                           {QStringLiteral("deleted"), deleted}, {QStringLiteral("copy"), copy}};
    };
    // The entry an honest device would send. The refused edit (4500) stands as "in_force" and the
    // deleted first copy (3000) as "set_aside"; both are the versions the server itself met.
    QJsonObject shared{{QStringLiteral("conflict_id"), conflictId},
                       {QStringLiteral("business_id"), QString::number(business)},
                       {QStringLiteral("record_type"), QStringLiteral("sale")},
                       {QStringLiteral("record_id"), sale},
                       {QStringLiteral("reason"), QStringLiteral("deleted")},
                       {QStringLiteral("status"), QStringLiteral("open")},
                       {QStringLiteral("in_force"), side(refusedDevice, false, saleCopy(1500))},
                       {QStringLiteral("set_aside"), side(otherDevice, true, saleCopy(1000))}};
    const auto entryPush = [&](const QString& as, const QString& device, const QJsonObject& payload, bool deleting = false) {
        return recordAnswer(push(as, device,
                                 {{QStringLiteral("record_type"), QStringLiteral("sync_conflicts")},
                                  {QStringLiteral("record_id"), conflictId},
                                  {QStringLiteral("operation"), deleting ? QStringLiteral("delete") : QStringLiteral("upsert")},
                                  {QStringLiteral("payload"), payload}}));
    };
    // These three start from an entry that is already on the server and try to change it; the
    // others try to bring in a new one.
    const bool existing = entry == QLatin1String("resolved") || entry == QLatin1String("a side rewritten")
        || entry == QLatin1String("deleted");
    if (existing) // the entry as the refused device (the owner's other device here) sends it
        QCOMPARE(entryPush(shop.owner.token, otherDevice, shared).status, 200);

    // Begins as the honest entry. Each case below spoils one thing or, for "resolved", makes the
    // one change that is allowed, so a refusal can be put down to that.
    QJsonObject written = shared;
    if (entry == QLatin1String("new, another business"))
        written.insert(QStringLiteral("business_id"), QString::number(business + 1000));
    if (entry == QLatin1String("resolved")) {
        // The owner's choice: the status and which side is kept. The sides themselves are not
        // touched.
        written.insert(QStringLiteral("status"), QStringLiteral("resolved"));
        written.insert(QStringLiteral("kept"), QStringLiteral("set_aside"));
    }
    if (entry == QLatin1String("a side rewritten")) {
        // A copy nobody sent: a total of 3 where it was 4500, and another customer.
        QJsonObject rewritten = saleCopy(1);
        rewritten.insert(QStringLiteral("customer_id"), QStringLiteral("Someone Else"));
        written.insert(QStringLiteral("in_force"), side(refusedDevice, false, rewritten));
    }
    // Names the role's own device as the refused one, though the refusal went to another.
    if (entry == QLatin1String("new, another device's refusal, named as this device's"))
        written.insert(QStringLiteral("in_force"), side(roleDevice, false, saleCopy(1500)));
    // For the case in which another member sends from the role's device. The owner does it for the
    // other roles, and a cashier for the owner; device and content are right, and only the account
    // differs from the one that was refused.
    QString sender = token;
    if (entry == QLatin1String("new, its own refusal, sent by another member from its device")) {
        const QString other = role == QLatin1String("owner") ? QStringLiteral("cashier") : QStringLiteral("owner");
        if (other == QLatin1String("owner")) {
            sender = shop.owner.token;
        } else {
            if (!m_rightsShop.tokens.contains(other))
                m_rightsShop.tokens.insert(other, memberToken(shop.owner, other));
            sender = m_rightsShop.tokens.value(other);
        }
    }
    // "none" must be asked first, because roleGrants would let the owner and admins through.
    const bool allowed = needs != QLatin1String("none") && roleGrants(role, needs);
    const Answer answer = entryPush(sender, roleDevice, written, entry == QLatin1String("deleted"));
    QVERIFY2(answer.status == (allowed ? 200 : 403), qPrintable(QString::number(answer.status) + QLatin1Char(' ')
                                                              + QString::fromUtf8(QJsonDocument(answer.json).toJson())));
    const QJsonObject held = heldRecord(business, QStringLiteral("sync_conflicts"), conflictId);
    if (!existing) {
        // A new entry is stored only if taken, and its side then shows 4500, the refused edit as
        // the server met it.
        QCOMPARE(held.isEmpty(), !allowed);
        if (allowed) // the versions are the ones the server met
            QCOMPARE(held[QStringLiteral("payload")][QStringLiteral("in_force")][QStringLiteral("copy")][QStringLiteral("total")]
                         .toDouble(),
                     4500.0);
        return;
    }
    // An entry that exists survives each attempt. A deletion is refused to everybody, so the mark
    // stays off.
    QVERIFY(!held.isEmpty());
    QCOMPARE(held[QStringLiteral("deleted")].toBool(), false);
    const QJsonObject stored = held[QStringLiteral("payload")].toObject();
    // Only an allowed resolution changes the status; after a refusal the entry is still open.
    QCOMPARE(stored[QStringLiteral("status")].toString(),
             entry == QLatin1String("resolved") && allowed ? QStringLiteral("resolved") : QStringLiteral("open"));
    // The sides are the ones first stored. The rewritten copy would show here as a total of 3 and
    // another customer.
    QCOMPARE(stored[QStringLiteral("in_force")][QStringLiteral("copy")][QStringLiteral("total")].toDouble(), 4500.0);
    QCOMPARE(stored[QStringLiteral("in_force")][QStringLiteral("copy")][QStringLiteral("customer_id")].toString(),
             QStringLiteral("CUS-1"));
}

// An entry holds both versions of its document: a purchase's (its costs, its supplier) is
// served to who reads purchases, not to a cashier, who reads the sale's.
void TestCloudStandinAccess::conflictEntriesAreServedWithTheirDocument()
{
    // A business of its own, so the feed holds these two entries and the few records behind them
    // and fits one page.
    const Account owner = registerOwner(QStringLiteral("entries%1").arg(++m_counter));
    const auto push = [&](const QString& device, const QJsonObject& record) {
        QJsonObject rec = record;
        rec.insert(QStringLiteral("outbox_id"), QUuid::createUuid().toString());
        return call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(owner.businessId), owner.token,
                    {{QStringLiteral("device_uuid"), device}, {QStringLiteral("records"), QJsonArray{rec}}});
    };
    QStringList entries;
    // The same course for both kinds. The documents travel under the plural type, the entry names
    // its document by the singular one.
    for (const QString& kind : {QStringLiteral("sale"), QStringLiteral("purchase")}) {
        const bool sale = kind == QLatin1String("sale");
        const QString type = sale ? QStringLiteral("sales") : QStringLiteral("purchases");
        const QString id = sale ? QStringLiteral("INV-E1") : QStringLiteral("PO-E1");
        const QJsonObject copy{{sale ? QStringLiteral("sale_id") : QStringLiteral("purchase_id"), id},
                               {QStringLiteral("total"), 1000}};
        // Written and deleted on one device; an edit made apart on another is refused.
        const Answer first = push(QStringLiteral("dev-a"), {{QStringLiteral("record_type"), type},
                                                             {QStringLiteral("record_id"), id},
                                                             {QStringLiteral("operation"), QStringLiteral("upsert")},
                                                             {QStringLiteral("payload"), copy}});
        QCOMPARE(first.status, 200);
        // The version before the deletion. Device "dev-b" edits from it later and thereby meets
        // the refusal that an entry needs.
        const qint64 base = first.json[QStringLiteral("acked")][0][QStringLiteral("version")].toInteger();
        QCOMPARE(push(QStringLiteral("dev-a"), {{QStringLiteral("record_type"), type},
                                                {QStringLiteral("record_id"), id},
                                                {QStringLiteral("operation"), QStringLiteral("delete")},
                                                {QStringLiteral("payload"), QJsonObject()}})
                     .status,
                 200);
        QJsonObject edited = copy;
        edited.insert(QStringLiteral("total"), 1500);
        const Answer refused = push(QStringLiteral("dev-b"), {{QStringLiteral("record_type"), type},
                                                              {QStringLiteral("record_id"), id},
                                                              {QStringLiteral("operation"), QStringLiteral("upsert")},
                                                              {QStringLiteral("base_version"), base},
                                                              {QStringLiteral("figures_only"), false},
                                                              {QStringLiteral("payload"), edited}});
        const QString conflictId = refused.json[QStringLiteral("conflicts")][0][QStringLiteral("conflict_id")].toString();
        // Without a refusal there would be no id, and the entry pushed below would have nothing
        // behind it.
        QVERIFY2(!conflictId.isEmpty(), qPrintable(QString::fromUtf8(QJsonDocument(refused.json).toJson())));
        const auto side = [](const QString& device, bool deleted, const QJsonObject& c) {
            return QJsonObject{{QStringLiteral("device_id"), device}, {QStringLiteral("device_name"), device},
                               {QStringLiteral("deleted"), deleted}, {QStringLiteral("copy"), c}};
        };
        // Sent from the refused device and by the same account, since an entry is taken from there
        // alone. The sides repeat both copies exactly.
        const Answer entry = push(QStringLiteral("dev-b"),
                                  {{QStringLiteral("record_type"), QStringLiteral("sync_conflicts")},
                                   {QStringLiteral("record_id"), conflictId},
                                   {QStringLiteral("operation"), QStringLiteral("upsert")},
                                   {QStringLiteral("payload"),
                                    QJsonObject{{QStringLiteral("conflict_id"), conflictId},
                                                {QStringLiteral("business_id"), QString::number(owner.businessId)},
                                                {QStringLiteral("record_type"), kind},
                                                {QStringLiteral("record_id"), id},
                                                {QStringLiteral("reason"), QStringLiteral("deleted")},
                                                {QStringLiteral("status"), QStringLiteral("open")},
                                                {QStringLiteral("in_force"), side(QStringLiteral("dev-b"), false, edited)},
                                                {QStringLiteral("set_aside"), side(QStringLiteral("dev-a"), true, copy)}}}});
        QCOMPARE(recordAnswer(entry).status, 200);
        QVERIFY(!heldRecord(owner.businessId, QStringLiteral("sync_conflicts"), conflictId).isEmpty());
        entries << conflictId;
    }
    // Turns the ids a role is served into words, going by the prefix the server gives them. The
    // words come in the order of the entries, so "sale" stands before "purchase".
    const auto served = [&](const QString& role) {
        const QStringList pulled = pulledIds(owner.businessId, memberToken(owner, role));
        QStringList listed;
        for (const QString& entry : std::as_const(entries)) {
            if (pulled.contains(entry))
                listed << (entry.startsWith(QLatin1String("conflict_sale")) ? QStringLiteral("sale")
                                                                            : QStringLiteral("purchase"));
        }
        return listed.join(QLatin1Char(','));
    };
    QCOMPARE(served(QStringLiteral("cashier")), QStringLiteral("sale"));
    QCOMPARE(served(QStringLiteral("waiter")), QStringLiteral("sale"));
    QCOMPARE(served(QStringLiteral("manager")), QStringLiteral("sale,purchase"));
    // The kitchen reads neither; an empty list joins to an empty string.
    QCOMPARE(served(QStringLiteral("kitchen")), QString());
    // The owner is served both, so what the others lack was withheld from them.
    QCOMPARE(pulledIds(owner.businessId, owner.token).filter(QStringLiteral("conflict_")).size(), 2);
}

// A customer's or supplier's payment, and each share of it on a document, is taken back by
// who may change or delete payments on the desk: deleting it, rewriting what it says, or
// writing a share of it below zero. The right to collect (create) takes nothing back; a
// copy sent again unchanged is no taking back.
void TestCloudStandinAccess::partyPaymentsAreTakenBackOnlyWithTheRight_data()
{
    // Party and change together decide what is needed, and the role is tried against it.
    // Customers' payments go by the sales rights, suppliers' by the purchase rights.
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("party");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("needs");
    for (const QString& role : RoleCatalogue::builtInRoleIds()) {
        for (const QString& party : {QStringLiteral("customer"), QStringLiteral("supplier")}) {
            const QString module = party == QLatin1String("customer") ? QStringLiteral("sales") : QStringLiteral("purchase");
            // arg() replaces each "%1", so one pattern gives "sales.edit|sales.delete".
            const QString takeBack = QStringLiteral("%1.edit|%1.delete").arg(module);
            // Writing a record and taking money back with it: (create or edit) and (edit or delete).
            const QString rewrite = QStringLiteral("%1.edit|%1.create&%1.delete").arg(module);
            // A rewrite needs a right to write (create or edit) and one to take back (edit or
            // delete). Edit covers both, and otherwise create and delete are needed together,
            // which is "sales.edit|sales.create&sales.delete". A deletion needs the second half
            // alone, an unchanged copy the first.
            for (const auto& [change, needs] :
                 {std::pair{QStringLiteral("payment deleted"), takeBack},
                  std::pair{QStringLiteral("payment rewritten to nothing"), rewrite},
                  std::pair{QStringLiteral("payment sent again unchanged"),
                            QStringLiteral("%1.create|%1.edit").arg(module)},
                  std::pair{QStringLiteral("share deleted"), takeBack},
                  std::pair{QStringLiteral("share rewritten to nothing"), rewrite},
                  // A share is the settlement of the document it was written for: moved to
                  // another, it would pay that one with money the first was paid.
                  std::pair{QStringLiteral("share moved to another document"), QStringLiteral("-")},
                  std::pair{QStringLiteral("negative share"), rewrite}})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(role, party, change)))
                    << role << party << change << needs;
        }
    }
}

void TestCloudStandinAccess::partyPaymentsAreTakenBackOnlyWithTheRight()
{
    QFETCH(QString, role);
    QFETCH(QString, party);
    QFETCH(QString, change);
    QFETCH(QString, needs);
    const RightsShop& shop = rightsShop();
    if (!m_rightsShop.tokens.contains(role))
        m_rightsShop.tokens.insert(role, memberToken(shop.owner, role));
    const QString token = m_rightsShop.tokens.value(role);
    QVERIFY(!token.isEmpty());
    const qint64 business = shop.owner.businessId;
    const bool customer = party == QLatin1String("customer");
    // Role and number give the payment and its share ids that belong together and to this row
    // alone.
    const QString tag = QStringLiteral("%1-%2").arg(role).arg(++m_counter);
    // The owner's collection of 100 from the party, spread onto one of its documents.
    const QString paymentId = QStringLiteral("pdp-") + tag;
    const QJsonObject payment{{QStringLiteral("partner_type"), party},
                              {QStringLiteral("partner_id"), customer ? QStringLiteral("CUS-1") : QStringLiteral("SUP-1")},
                              {QStringLiteral("amount"), 100},
                              {QStringLiteral("discount"), 0},
                              {QStringLiteral("opening_applied"), 0},
                              {QStringLiteral("payment_date"), QStringLiteral("2026-03-11")}};
    const QString shareId = QStringLiteral("settle-") + tag;
    // The share is tied to the payment by "partner_due_uid" and puts the full 100 on one document,
    // so nothing of the payment is left over.
    const QJsonObject share{{QStringLiteral("source"), QStringLiteral("partner")},
                            {QStringLiteral("document_type"), customer ? QStringLiteral("sale") : QStringLiteral("purchase")},
                            {QStringLiteral("document_id"), customer ? QStringLiteral("INV-1") : QStringLiteral("PUR-1")},
                            {QStringLiteral("paid_part"), 100},
                            {QStringLiteral("discount_part"), 0},
                            {QStringLiteral("advance_part"), 0},
                            {QStringLiteral("partner_due_uid"), paymentId}};
    // Both are written by the owner. What follows is therefore the role's dealing with somebody
    // else's record, which must depend on its rights and not on who wrote it.
    QCOMPARE(pushOne(shop.owner.token, business, QStringLiteral("partner_due_payments"), paymentId,
                     QStringLiteral("upsert"), payment)
                 .status,
             200);
    QCOMPARE(pushOne(shop.owner.token, business, QStringLiteral("due_settlements"), shareId, QStringLiteral("upsert"), share)
                 .status,
             200);

    // The first word of the change picks the record that is acted on, the payment or its share.
    const bool onPayment = change.startsWith(QLatin1String("payment"));
    const QString type = onPayment ? QStringLiteral("partner_due_payments") : QStringLiteral("due_settlements");
    QString id = onPayment ? paymentId : shareId;
    const QJsonObject before = onPayment ? payment : share;
    QJsonObject sent = before;
    QString operation = QStringLiteral("upsert");
    // Covers the payment and the share. The deletion says nothing about what it removes, so the
    // server has to go by the record it holds.
    if (change.endsWith(QLatin1String("deleted"))) {
        operation = QStringLiteral("delete");
        sent = {};
    } else if (change == QLatin1String("payment rewritten to nothing")) {
        // A payment of 0 leaves the record in place but takes the money back as thoroughly as a
        // deletion would, and so needs the same care.
        sent.insert(QStringLiteral("amount"), 0);
    } else if (change == QLatin1String("share rewritten to nothing")) {
        sent.insert(QStringLiteral("paid_part"), 0);
    } else if (change == QLatin1String("share moved to another document")) {
        sent.insert(QStringLiteral("document_id"), customer ? QStringLiteral("INV-2") : QStringLiteral("PUR-2"));
    } else if (change == QLatin1String("negative share")) {
        // The one case that writes a new record. The share that exists stays at 100, and a second
        // one of -100 would cancel it; the right to create alone must not be enough for that.
        id = shareId + QStringLiteral("-back");
        sent.insert(QStringLiteral("paid_part"), -100);
    }
    const bool allowed = roleGrants(role, needs);
    QCOMPARE(pushOne(token, business, type, id, operation, sent).status, allowed ? 200 : 403);
    const QJsonObject held = heldRecord(business, type, id);
    // Here the question is whether the new record was stored; the marks and fields below concern
    // records that were there before.
    if (change == QLatin1String("negative share")) {
        QCOMPARE(held.isEmpty(), !allowed);
        return;
    }
    // Refused, the owner's record stands as it was sent.
    QCOMPARE(held.value(QStringLiteral("deleted")).toBool(), allowed && operation == QLatin1String("delete"));
    if (!allowed) {
        const QJsonObject kept = held.value(QStringLiteral("payload")).toObject();
        // Compared field by field against what the owner sent, so fields the server may have added
        // are of no concern, but a changed one is found.
        for (auto it = before.constBegin(); it != before.constEnd(); ++it)
            QCOMPARE(kept.value(it.key()), it.value());
    }
}

// The server knows no record type the table above leaves out, so a type given a rule
// without a row here fails.
void TestCloudStandinAccess::everyKnownTypeHasARow()
{
    // A set, because many names stand in several rows.
    QSet<QString> tried;
    for (const RightsRow& row : recordRightsRows()) {
        for (const QString& name : row.names)
            tried.insert(name);
    }
    // The member and role documents have tests of their own above.
    tried << QStringLiteral("employees") << QStringLiteral("roles") << QStringLiteral("branch_roles");
    // The names the server has a rule for, asked of the server itself. The table is thus measured
    // against the rules in force and not against a second list in the tests.
    const QJsonArray known = m_standin.command(QStringLiteral("rights.types")).value(QStringLiteral("types")).toArray();
    // An empty or shortened answer would leave nothing to compare, and the test would pass without
    // having looked.
    QVERIFY(known.size() > 100);
    // Collected first and reported together, so one run names each type that still needs a row.
    QStringList untried;
    for (const QJsonValue& v : known) {
        if (!tried.contains(v.toString()))
            untried << v.toString();
    }
    QVERIFY2(untried.isEmpty(), qPrintable(untried.join(QLatin1String(", "))));
}

// An employee's pay and sign-in role are changed only with the salary and user rights, under
// either name of the type, and read without pay by whoever lacks the salary right.
void TestCloudStandinAccess::employeesPayAndRoleAreGuarded()
{
    // Goes through the same questions twice, first on the business API for both names of the type,
    // then on the document store.
    const RightsShop& shop = rightsShop();
    const qint64 business = shop.owner.businessId;
    const QString cashier = shop.tokens.value(QStringLiteral("cashier"));
    const QString hr = shop.tokens.value(QStringLiteral("hr_manager"));
    // A role that no built-in one matches: it may see and edit staff but has no salary right. On
    // the business API a role is defined by a settings record whose id begins with "role_def_",
    // and the definition has to be there before a member is given the role.
    QCOMPARE(pushOne(shop.owner.token, business, QStringLiteral("settings"), QStringLiteral("role_def_clerk"),
                     QStringLiteral("upsert"),
                     {{QStringLiteral("key"), QStringLiteral("role_def_clerk")},
                      {QStringLiteral("value"), QStringLiteral("{\"permissions\":{\"hr.view\":true,\"hr.edit\":true}}")}})
                 .status,
             200);
    const QString clerk = memberToken(shop.owner, QStringLiteral("clerk"));
    QVERIFY(!clerk.isEmpty());
    // The record whose pay and sign-in role are then tried one at a time, so each refusal has a
    // single cause.
    const QJsonObject rahim{{QStringLiteral("name"), QStringLiteral("Rahim")},
                            {QStringLiteral("salary"), 25000},
                            {QStringLiteral("role"), QStringLiteral("cashier")}};
    for (const QString& type : {QStringLiteral("hr_employee"), QStringLiteral("hr_employees")}) {
        const QString id = type + QStringLiteral("-pay");
        QCOMPARE(pushOne(shop.owner.token, business, type, id, QStringLiteral("upsert"), rahim).status, 200);
        // Built afresh for each attempt: first the pay alone is changed, then, from a clean copy,
        // the role alone.
        QJsonObject forged = rahim;
        forged.insert(QStringLiteral("salary"), 1);
        QCOMPARE(pushOne(cashier, business, type, id, QStringLiteral("update"), forged).status, 403);
        forged = rahim;
        forged.insert(QStringLiteral("role"), QStringLiteral("admin"));
        QCOMPARE(pushOne(cashier, business, type, id, QStringLiteral("update"), forged).status, 403);
        // The HR manager changes pay but not who signs in as what.
        QCOMPARE(pushOne(hr, business, type, id, QStringLiteral("update"), forged).status, 403);
        // The pay moves from 25000 to 26000. The new figure matters below, where it shows that the
        // clerk's later write did not bring back the old one.
        QJsonObject raised = rahim;
        raised.insert(QStringLiteral("salary"), 26000);
        QCOMPARE(pushOne(hr, business, type, id, QStringLiteral("update"), raised).status, 200);
        // A clerk who keeps the staff list but may not see pay sends the record back as read,
        // without pay: the pay stays.
        QCOMPARE(pushOne(clerk, business, type, id, QStringLiteral("update"),
                         {{QStringLiteral("name"), QStringLiteral("Rahim Uddin")}, {QStringLiteral("role"), QStringLiteral("cashier")}})
                     .status,
                 200);
        // "forged" still holds the record with the role raised to admin, which the clerk's right
        // to edit staff does not cover.
        QCOMPARE(pushOne(clerk, business, type, id, QStringLiteral("update"), forged).status, 403);
        // The three fields come from three writers: the name from the clerk, the pay from the HR
        // manager, the role from the owner. A record simply replaced by the last writer would have
        // lost the pay.
        const QJsonObject held = heldRecord(business, type, id)[QStringLiteral("payload")].toObject();
        QCOMPARE(held.value(QStringLiteral("name")).toString(), QStringLiteral("Rahim Uddin"));
        QCOMPARE(held.value(QStringLiteral("salary")).toInt(), 26000);
        QCOMPARE(held.value(QStringLiteral("role")).toString(), QStringLiteral("cashier"));

        // The whole feed, page by page: the shop the tests share holds more than a page.
        bool seen = false;
        qint64 cursor = 0;
        // Reads on for as long as the server reports more, from the cursor it gives. One page
        // would not do, since other tests have filled this shop and the record lies at the end.
        for (bool more = true; more;) {
            const Answer pulled = call(
                QStringLiteral("GET"),
                QStringLiteral("/v1/businesses/%1/sync/pull?cursor=%2&limit=1000&device_uuid=other").arg(business).arg(cursor),
                cashier);
            QCOMPARE(pulled.status, 200);
            for (const QJsonValue& r : pulled.json.value(QStringLiteral("records")).toArray()) {
                if (r[QStringLiteral("record_id")].toString() != id)
                    continue;
                seen = true;
                QVERIFY(!r[QStringLiteral("payload")].toObject().contains(QStringLiteral("salary")));
            }
            more = pulled.json.value(QStringLiteral("has_more")).toBool();
            const qint64 next = pulled.json.value(QStringLiteral("next_cursor")).toInteger();
            // While there is more, the cursor must move forward; if it stood still this loop would
            // not end.
            QVERIFY(!more || next > cursor);
            cursor = next;
        }
        // Without this the absence of the salary would also be "proved" by not having found the
        // employee at all.
        QVERIFY(seen);
    }

    // The document store: read without pay, pay and role patched only with their rights.
    const QString storeCashier = storeMember(QStringLiteral("cashier"));
    const QString storeHr = storeMember(QStringLiteral("hr_manager"));
    // Three collections that can hold staff, the technicians among them. A rule bound to one name
    // would let the pay be read through another.
    for (const QString& collection : {QStringLiteral("hr_employees"), QStringLiteral("hr_employee"), QStringLiteral("technicians")}) {
        const QString path = QStringLiteral("businesses/biz-t/%1/E-1").arg(collection);
        FirestoreTest::putDocument(m_standin, path, typedFields(rahim));
        // The read is allowed and the rest of the record is there, but the salary is cut out.
        const Answer read = call(QStringLiteral("GET"), documentsPath(path), storeCashier);
        QCOMPARE(read.status, 200);
        QVERIFY(!read.json.value(QStringLiteral("fields")).toObject().contains(QStringLiteral("salary")));
        QVERIFY(read.json.value(QStringLiteral("fields")).toObject().contains(QStringLiteral("name")));
        // The list is a way of its own to the same data, so it is checked for the field too. Each
        // collection holds one document, because the store was emptied before this test.
        const Answer listed =
            call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-t/") + collection), storeCashier);
        QCOMPARE(listed.status, 200);
        const QJsonArray documents = listed.json.value(QStringLiteral("documents")).toArray();
        QCOMPARE(documents.size(), 1);
        QVERIFY(!documents.at(0)[QStringLiteral("fields")].toObject().contains(QStringLiteral("salary")));
        QJsonObject raised = rahim;
        raised.insert(QStringLiteral("salary"), 1);
        QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(path), storeCashier, fieldsBody(typedFields(raised))).status, 403);
        // Typed as doubleValue by typedFields, and still the first figure after the refused patch.
        QCOMPARE(storedDocument(path).value(QStringLiteral("salary")).toObject().value(QStringLiteral("doubleValue")).toDouble(),
                 25000.0);
        // The same document read with the salary right has the field, so it was held back from the
        // cashier and not lost.
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(path), storeHr).json.value(QStringLiteral("fields")).toObject()
                     .value(QStringLiteral("salary")).toObject().value(QStringLiteral("doubleValue")).toDouble(),
                 25000.0);
    }
    const QString hrPath = QStringLiteral("businesses/biz-t/hr_employees/E-1");
    // In the document store a role is a document of its own, its permissions a map of booleans
    // nested as typed values. It carries the same two keys as the clerk's role on the business
    // API.
    FirestoreTest::putDocument(
        m_standin, QStringLiteral("businesses/biz-t/roles/clerk"),
        {{QStringLiteral("permissions"),
          QJsonObject{{QStringLiteral("mapValue"),
                       QJsonObject{{QStringLiteral("fields"),
                                    QJsonObject{{QStringLiteral("hr.view"), QJsonObject{{QStringLiteral("booleanValue"), true}}},
                                                {QStringLiteral("hr.edit"), QJsonObject{{QStringLiteral("booleanValue"), true}}}}}}}}}});
    const QString storeClerk = storeMember(QStringLiteral("clerk"));
    // The clerk sends the record as she reads it, without pay. An absent field must not be taken
    // for a wish to delete it.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(hrPath), storeClerk,
                  fieldsBody({{QStringLiteral("name"), text(QStringLiteral("Rahim Uddin"))},
                              {QStringLiteral("role"), text(QStringLiteral("cashier"))}}))
                 .status,
             200);
    QCOMPARE(storedDocument(hrPath).value(QStringLiteral("salary")).toObject().value(QStringLiteral("doubleValue")).toDouble(),
             25000.0);
    QCOMPARE(storedDocument(hrPath).value(QStringLiteral("name")), QJsonValue(text(QStringLiteral("Rahim Uddin"))));
    // Neither may change who signs in as what: the HR manager has the salary right but not the one
    // for users, the clerk has neither.
    for (const QString& token : {storeHr, storeClerk}) {
        QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(hrPath), token,
                      fieldsBody({{QStringLiteral("name"), text(QStringLiteral("Rahim Uddin"))},
                                  {QStringLiteral("role"), text(QStringLiteral("admin"))}}))
                     .status,
                 403);
    }
}

// A sale re-sends its customer with the opening due it settled and its account with the
// balance it moved: a cashier who may not edit either sends those figures, and nothing else.
// The account's balance is the accounts' own figure: the re-send is taken, the balance the
// server holds stays, so a cashier who rewrote it serves it to nobody.
void TestCloudStandinAccess::reSentFiguresPassWithoutTheEditRight()
{
    const RightsShop& shop = rightsShop();
    const qint64 business = shop.owner.businessId;
    const QString cashier = shop.tokens.value(QStringLiteral("cashier"));
    // The figures a later sale touches ("opening_balance_paid") stand next to those it does not
    // ("opening_balance"), so the cases can try both on the same record.
    const QJsonObject karim{{QStringLiteral("name"), QStringLiteral("Karim")},
                            {QStringLiteral("phone"), QStringLiteral("0170")},
                            {QStringLiteral("opening_balance"), 500},
                            {QStringLiteral("opening_balance_paid"), 0}};
    const QJsonObject till{{QStringLiteral("name"), QStringLiteral("Till")},
                           {QStringLiteral("account_type"), QStringLiteral("Cash")},
                           {QStringLiteral("balance"), 100}};
    // One field of a stored record changed and sent back by the cashier, with the status that
    // should follow.
    struct Case
    {
        QString type;
        QJsonObject stored;
        QString field;
        QJsonValue value;
        int status;
    };
    // Allowed are the paid part of the opening due, the time stamp and an account's balance. The
    // same records with a new name, another opening due or a closed mark need the edit right,
    // however small the change.
    const QList<Case> cases{
        {QStringLiteral("customer"), karim, QStringLiteral("opening_balance_paid"), 200, 200},
        {QStringLiteral("customer"), karim, QStringLiteral("updated_at"), QStringLiteral("2026-12-18 10:00:00"), 200},
        {QStringLiteral("customer"), karim, QStringLiteral("name"), QStringLiteral("Not Karim"), 403},
        {QStringLiteral("customer"), karim, QStringLiteral("opening_balance"), 0, 403},
        {QStringLiteral("accounts"), till, QStringLiteral("balance"), 350, 200},
        {QStringLiteral("accounts"), till, QStringLiteral("name"), QStringLiteral("Mine"), 403},
        {QStringLiteral("accounts"), till, QStringLiteral("is_closed"), 1, 403},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString id = QStringLiteral("resend-%1").arg(++n);
        // The owner stores the record first, so the cashier's push is a re-send of something that
        // exists. Each case has its own id and does not see the changes of the one before.
        QCOMPARE(pushOne(shop.owner.token, business, c.type, id, QStringLiteral("upsert"), c.stored).status, 200);
        QJsonObject sent = c.stored;
        sent.insert(c.field, c.value);
        QCOMPARE(pushOne(cashier, business, c.type, id, QStringLiteral("update"), sent).status, c.status);
        // The one field where the answer and the result differ: the push is accepted, yet the
        // stored balance of 100 is not replaced by 350.
        const bool keptAsStored = c.type == QLatin1String("accounts") && c.field == QLatin1String("balance");
        if (c.status == 200) {
            const QJsonObject held = heldRecord(business, c.type, id).value(QStringLiteral("payload")).toObject();
            // Numbers and texts are compared through their string form, so one check serves cases
            // of either kind.
            QCOMPARE(held.value(c.field).toVariant().toString(),
                     (keptAsStored ? c.stored.value(c.field) : c.value).toVariant().toString());
        }

        // The same case on the document store. The member is asked for again in each round, which
        // seeds the business on the first and repeats the same employee document afterwards.
        const QString path = QStringLiteral("businesses/biz-t/%1/%2").arg(c.type, id);
        FirestoreTest::putDocument(m_standin, path, typedFields(c.stored));
        QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(path), storeMember(QStringLiteral("cashier")),
                      fieldsBody(typedFields(sent)))
                     .status,
                 c.status);
        // As on the business API, the accepted patch must leave the balance as it was.
        if (keptAsStored)
            QCOMPARE(storedDocument(path).value(c.field), typedFields(c.stored).value(c.field));
    }
    // Who may edit the accounts sets the balance.
    QCOMPARE(pushOne(shop.owner.token, business, QStringLiteral("accounts"), QStringLiteral("resend-owner"),
                     QStringLiteral("upsert"), till)
                 .status,
             200);
    // The counterpart: the same change from 100 to 350, sent by somebody who may edit accounts,
    // does replace the figure. The balance is protected from the cashier and not frozen.
    QJsonObject moved = till;
    moved.insert(QStringLiteral("balance"), 350);
    QCOMPARE(pushOne(memberToken(shop.owner, QStringLiteral("accountant")), business, QStringLiteral("accounts"),
                     QStringLiteral("resend-owner"), QStringLiteral("update"), moved)
                 .status,
             200);
    QCOMPARE(heldRecord(business, QStringLiteral("accounts"), QStringLiteral("resend-owner"))
                 .value(QStringLiteral("payload"))
                 .toObject()
                 .value(QStringLiteral("balance"))
                 .toDouble(),
             350.0);
    // A new account is no re-send, whatever its balance.
    QCOMPARE(pushOne(cashier, business, QStringLiteral("accounts"), QStringLiteral("acc-new"), QStringLiteral("upsert"),
                     {{QStringLiteral("name"), QStringLiteral("Mine")}, {QStringLiteral("balance"), 99999999}})
                 .status,
             403);
    // A viewer does no work that re-sends anything.
    const QString viewer = memberToken(shop.owner, QStringLiteral("viewer"));
    QCOMPARE(pushOne(shop.owner.token, business, QStringLiteral("customer"), QStringLiteral("resend-v"),
                     QStringLiteral("upsert"), karim)
                 .status,
             200);
    // The very change a cashier is allowed, refused to a viewer. The exception is for those whose
    // own work sends such figures and not for each member.
    QJsonObject paid = karim;
    paid.insert(QStringLiteral("opening_balance_paid"), 100);
    QCOMPARE(pushOne(viewer, business, QStringLiteral("customer"), QStringLiteral("resend-v"), QStringLiteral("update"), paid)
                 .status,
             403);
}

// The pharmacy's records: a stock receipt needs a purchase or stock right, a sale's movement
// the sales right.
void TestCloudStandinAccess::pharmacyStockNeedsItsRights()
{
    const RightsShop& shop = rightsShop();
    // Returns the page's status as it is: this endpoint refuses the request itself, so there is no
    // list of refused records to look into. The role must be one that rightsShop() has made, or
    // the token would be empty.
    const auto push = [&](const QString& role, const QString& type, const QJsonObject& payload) {
        return call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/pharmacy/push").arg(shop.owner.businessId),
                    shop.tokens.value(role),
                    {{QStringLiteral("device_uuid"), QStringLiteral("dev-ph")},
                     {QStringLiteral("records"),
                      QJsonArray{QJsonObject{{QStringLiteral("record_type"), type},
                                             {QStringLiteral("record_key"), QUuid::createUuid().toString()},
                                             {QStringLiteral("payload"), payload}}}}})
            .status;
    };
    // Both are batch movements and differ in type and sign. The cashier is refused the first and
    // allowed the second, so the server has to look into the payload and cannot go by the record
    // type.
    const QJsonObject receipt{{QStringLiteral("movement_type"), QStringLiteral("PURCHASE")}, {QStringLiteral("qty_delta"), 100}};
    const QJsonObject sale{{QStringLiteral("movement_type"), QStringLiteral("SALE")}, {QStringLiteral("qty_delta"), -2}};
    const QJsonObject batch{{QStringLiteral("batch_no"), QStringLiteral("B-1")}, {QStringLiteral("qty"), 100}};
    QCOMPARE(push(QStringLiteral("cashier"), QStringLiteral("medicine_batch_movement"), receipt), 403);
    QCOMPARE(push(QStringLiteral("cashier"), QStringLiteral("medicine_batch"), batch), 403);
    QCOMPARE(push(QStringLiteral("cashier"), QStringLiteral("medicine_master"), {{QStringLiteral("name"), QStringLiteral("X")}}), 403);
    QCOMPARE(push(QStringLiteral("cashier"), QStringLiteral("medicine_batch_movement"), sale), 200);
    QCOMPARE(push(QStringLiteral("purchase_manager"), QStringLiteral("medicine_batch_movement"), receipt), 200);
    QCOMPARE(push(QStringLiteral("purchase_manager"), QStringLiteral("medicine_batch"), batch), 200);
    QCOMPARE(push(QStringLiteral("owner"), QStringLiteral("medicine_batch"), batch), 200);
}

// A password change ends every session opened with the old password, except the one that
// made the change.
void TestCloudStandinAccess::passwordChangeEndsOtherSessions()
{
    // The owner has two sessions: the one from registering, which makes the change, and a second
    // one opened by signing in.
    const QString tag = QStringLiteral("changer%1").arg(++m_counter);
    const Account owner = registerOwner(tag);
    const QString laptop = login(tag + QStringLiteral("@example.com"), QStringLiteral("password1"));
    QVERIFY(!laptop.isEmpty());
    // The second session works before the change; without this its 401 afterwards could mean that
    // it was never valid.
    QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), laptop).status, 200);
    QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/v1/businesses/%1/owner-credentials").arg(owner.businessId),
                  owner.token, {{QStringLiteral("password"), QStringLiteral("password2")}})
                 .status,
             200);
    QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), laptop).status, 401);
    // The session that made the change goes on, and the new password opens another, so the change
    // did take effect.
    QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), owner.token).status, 200);
    QVERIFY(!login(tag + QStringLiteral("@example.com"), QStringLiteral("password2")).isEmpty());
}

// Guessing costs time: after a few wrong passwords every attempt on the account waits out
// a delay, the right password included.
void TestCloudStandinAccess::failedSignInsBackOff()
{
    const QString tag = QStringLiteral("guessed%1").arg(++m_counter);
    registerOwner(tag);
    QList<int> statuses;
    // Thirty guesses in a row without a pause. The token stays empty, since nobody is signed in.
    for (int i = 0; i < 30; ++i)
        statuses << call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                         {{QStringLiteral("identity"), tag + QStringLiteral("@example.com")},
                          {QStringLiteral("password"), QStringLiteral("guess%1").arg(i)}})
                        .status;
    // The first five are judged and found wrong, the other 25 are turned away unjudged. Only the
    // counts are compared.
    QCOMPARE(statuses.count(401), 5);
    QCOMPARE(statuses.count(429), 25);
    const Answer right = call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                              {{QStringLiteral("identity"), tag + QStringLiteral("@example.com")},
                               {QStringLiteral("password"), QStringLiteral("password1")}});
    // The right password gets the same answer as a wrong one. Were it let through, a guesser could
    // go on trying during the delay.
    QCOMPARE(right.status, 429);
    QVERIFY(right.json.value(QStringLiteral("message")).toString().startsWith(
        QStringLiteral("Too many failed sign-in attempts. Try again in ")));
    // Another account is not slowed by it.
    const QString other = QStringLiteral("calm%1").arg(m_counter);
    registerOwner(other);
    QVERIFY(!login(other + QStringLiteral("@example.com"), QStringLiteral("password1")).isEmpty());
}

// One record holds at most a mebibyte, in a synced record as in a document.
void TestCloudStandinAccess::recordsHaveASizeCap()
{
    const Account owner = registerOwner(QStringLiteral("bulky%1").arg(++m_counter));
    // Two mebibytes, twice the limit, so the names and quotes around the text make no difference
    // to the result.
    const QString big(2 * 1024 * 1024, QLatin1Char('x'));
    const Answer pushed = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(owner.businessId),
                               owner.token,
                               {{QStringLiteral("records"),
                                 QJsonArray{QJsonObject{{QStringLiteral("outbox_id"), QStringLiteral("o-1")},
                                                        {QStringLiteral("record_type"), QStringLiteral("customers")},
                                                        {QStringLiteral("record_id"), QStringLiteral("C-1")},
                                                        {QStringLiteral("operation"), QStringLiteral("upsert")},
                                                        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("note"), big}}}}}}});
    // The two back ends refuse in their own ways, 413 here and 400 in the document store. In both
    // cases the check after it makes sure that nothing was kept, not even a shortened record.
    QCOMPARE(pushed.status, 413);
    QCOMPARE(m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), owner.businessId}})
                 .value(QStringLiteral("records")).toArray().size(),
             0);
    seedBusiness(QStringLiteral("biz-big"), QStringLiteral("owner-big"));
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-big/customers/C-1")),
                  signedToken(QStringLiteral("owner-big")), fieldsBody({{QStringLiteral("note"), text(big)}}))
                 .status,
             400);
    QVERIFY(storedDocument(QStringLiteral("businesses/biz-big/customers/C-1")).isEmpty());
}

// ---- Business API members ---------------------------------------------------------------------

TestCloudStandinAccess::Account TestCloudStandinAccess::registerOwner(const QString& tag)
{
    // The answer's status is not checked here. If the registration is refused, the members read
    // from the answer are absent and the account comes back with zero ids and an empty token,
    // which the caller then meets.
    const Answer a = call(QStringLiteral("POST"), QStringLiteral("/v1/auth/register"), QString(),
                          {{QStringLiteral("name"), QStringLiteral("Owner ") + tag},
                           {QStringLiteral("email"), tag + QStringLiteral("@example.com")},
                           {QStringLiteral("password"), QStringLiteral("password1")},
                           {QStringLiteral("business_name"), QStringLiteral("Shop ") + tag}});
    Account account;
    account.token = a.json.value(QStringLiteral("token")).toString();
    account.userId = a.json.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInteger();
    // A new owner has one business, so the first in the list is the one just made. On an empty
    // list at(0) would be out of range in a plain container, but a QJsonArray gives an undefined
    // value there and the id becomes 0.
    account.businessId = a.json.value(QStringLiteral("businesses")).toArray().at(0).toObject()
                             .value(QStringLiteral("id")).toInteger();
    return account;
}

TestCloudStandinAccess::Account TestCloudStandinAccess::signedUpAccount(const QString& tag, const QString& username)
{
    Account account;
    // Made over the command channel, because registering would give the account a business as
    // well. A caller that leaves the username out passes an empty one, and the account then signs
    // in by e-mail.
    account.userId = m_standin.command(QStringLiteral("account.create"),
                                       {{QStringLiteral("email"), tag + QStringLiteral("@example.com")},
                                        {QStringLiteral("name"), QStringLiteral("Owner ") + tag},
                                        {QStringLiteral("username"), username},
                                        {QStringLiteral("password"), QStringLiteral("password1")}})
                         .value(QStringLiteral("user_id"))
                         .toInteger();
    // A real sign-in, so the account holds a session like any other; its businessId stays 0.
    account.token = login(tag + QStringLiteral("@example.com"), QStringLiteral("password1"));
    return account;
}

QString TestCloudStandinAccess::login(const QString& identity, const QString& password)
{
    return call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                {{QStringLiteral("identity"), identity}, {QStringLiteral("password"), password}})
        .json.value(QStringLiteral("token"))
        .toString();
}

QString TestCloudStandinAccess::memberToken(const Account& owner, const QString& role)
{
    return member(owner, role).token;
}

TestCloudStandinAccess::Account TestCloudStandinAccess::member(const Account& owner, const QString& role)
{
    // Role and number form the name, such as "cashier12". It serves as username, as display name
    // and, with the domain added, as e-mail.
    const QString name = QStringLiteral("%1%2").arg(role).arg(++m_counter);
    const Answer added = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(owner.businessId),
                              owner.token,
                              {{QStringLiteral("email"), name + QStringLiteral("@example.com")},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("username"), name},
                               {QStringLiteral("password"), QStringLiteral("secret1")},
                               {QStringLiteral("role"), role}});
    Account account;
    // A refusal yields the empty account and not a failed test, so callers that depend on the
    // member check its token or user id themselves.
    if (added.status != 201)
        return account;
    account.userId = added.json.value(QStringLiteral("member")).toObject().value(QStringLiteral("id")).toInteger();
    account.businessId = owner.businessId;
    // Signs in by username, which also shows that the new member can use the name and password the
    // owner chose.
    account.token = login(name, QStringLiteral("secret1"));
    return account;
}

QStringList TestCloudStandinAccess::pulledIds(qint64 businessId, const QString& token)
{
    // Reads a single page of at most 100 records from the start. That is enough for the small
    // shops it is used with; for a shop that many tests write to, later records would be cut off,
    // as employeesPayAndRoleAreGuarded takes into account by paging.
    const Answer a = call(QStringLiteral("GET"),
                          QStringLiteral("/v1/businesses/%1/sync/pull?cursor=0&limit=100&device_uuid=other").arg(businessId),
                          token);
    QStringList ids;
    for (const QJsonValue& r : a.json.value(QStringLiteral("records")).toArray())
        ids << r[QStringLiteral("record_id")].toString();
    return ids;
}

QJsonObject TestCloudStandinAccess::accountState(const QString& email, const QString& password)
{
    // The password goes along only when there is one to test, so that a call without it is a plain
    // lookup.
    QJsonObject args{{QStringLiteral("email"), email}};
    if (!password.isEmpty())
        args.insert(QStringLiteral("password"), password);
    return m_standin.command(QStringLiteral("account.state"), args);
}

void TestCloudStandinAccess::existingAccountJoinsUnchanged()
{
    // Somebody who already has an account of their own, username included, but no business.
    // Another business then adds that account by its e-mail.
    const QString tagX = QStringLiteral("holder%1").arg(++m_counter);
    const Account holder = signedUpAccount(tagX, tagX);
    QVERIFY(holder.userId > 0);
    const Account other = registerOwner(QStringLiteral("adder%1").arg(m_counter));

    // The request also brings a new name, username and password. For a new account these would be
    // its data; for one that exists they must not count, or a business could take an account over
    // by adding it.
    const Answer added = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(other.businessId),
                              other.token,
                              {{QStringLiteral("email"), tagX + QStringLiteral("@example.com")},
                               {QStringLiteral("name"), QStringLiteral("Renamed")},
                               {QStringLiteral("username"), QStringLiteral("renamed_%1").arg(m_counter)},
                               {QStringLiteral("password"), QStringLiteral("changed1")},
                               {QStringLiteral("role"), QStringLiteral("cashier")}});
    QCOMPARE(added.status, 201);
    // 201 stands for the new membership, and this flag tells that no account was made for it.
    QCOMPARE(added.json.value(QStringLiteral("user_created")).toBool(), false);
    const QJsonObject member = added.json.value(QStringLiteral("member")).toObject();
    // The answer already shows the username the holder chose and not the one that was offered,
    // while the role is the one the business asked for.
    QCOMPARE(member.value(QStringLiteral("username")).toString(), tagX);
    QCOMPARE(member.value(QStringLiteral("role")).toString(), QStringLiteral("cashier"));

    // Asks with the password from before. "password_ok" thus shows that the one sent along with
    // the invitation was not taken.
    const QJsonObject state = accountState(tagX + QStringLiteral("@example.com"), QStringLiteral("password1"));
    const QJsonObject user = state.value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("username")).toString(), tagX);
    QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("Owner ") + tagX);
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());
    // The one business is the one just joined; the holder owned none before.
    QCOMPARE(state.value(QStringLiteral("businesses")).toArray().size(), 1);
    // The holder still signs in by the username they chose; the offered one is nobody's.
    QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                  {{QStringLiteral("identity"), tagX}, {QStringLiteral("password"), QStringLiteral("password1")}}).status,
             200);
    QCOMPARE(call(QStringLiteral("GET"),
                  QStringLiteral("/v1/auth/username-available?username=renamed_%1").arg(m_counter), other.token)
                 .json.value(QStringLiteral("available")).toBool(),
             true);
}

// The owner's name, username and password change only at the owner's own hand, also
// through the member list an admin manages.
void TestCloudStandinAccess::ownerCredentialsAreTheOwners()
{
    const QString tag = QStringLiteral("boss%1").arg(++m_counter);
    const Account owner = registerOwner(tag);
    const QString business = QString::number(owner.businessId);
    // Gives the owner a known username, which the checks below compare with after the admin's
    // attempts.
    QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/v1/businesses/%1/owner-credentials").arg(business), owner.token,
                  {{QStringLiteral("username"), tag}}).status, 200);
    // An admin holds nearly the rights of the owner, so what is refused to this account is refused
    // to any other member too.
    const QString adminName = QStringLiteral("admin%1").arg(m_counter);
    QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(business), owner.token,
                  {{QStringLiteral("email"), adminName + QStringLiteral("@example.com")},
                   {QStringLiteral("name"), QStringLiteral("Admin")},
                   {QStringLiteral("username"), adminName},
                   {QStringLiteral("password"), QStringLiteral("secret1")},
                   {QStringLiteral("role"), QStringLiteral("admin")}}).status, 201);
    const QString adminToken = call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                                    {{QStringLiteral("identity"), adminName},
                                     {QStringLiteral("password"), QStringLiteral("secret1")}})
                                   .json.value(QStringLiteral("token")).toString();
    QVERIFY(!adminToken.isEmpty());

    // The owner's own row in the member list. It is a second way to the same name and username,
    // next to the "owner-credentials" address, and both have to be guarded.
    const QString ownerMember = QStringLiteral("/v1/businesses/%1/members/%2").arg(business).arg(owner.userId);
    const Answer renamed = call(QStringLiteral("PUT"), ownerMember, adminToken,
                                {{QStringLiteral("username"), QStringLiteral("hijacked%1").arg(m_counter)}});
    QCOMPARE(renamed.status, 403);
    QCOMPARE(call(QStringLiteral("PUT"), ownerMember, adminToken, {{QStringLiteral("name"), QStringLiteral("Nobody")}}).status,
             403);
    // The direct way, with a username and a password in one request: the whole of it must be
    // refused, so that no half of it takes effect.
    QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/v1/businesses/%1/owner-credentials").arg(business), adminToken,
                  {{QStringLiteral("username"), QStringLiteral("hijacked%1").arg(m_counter)},
                   {QStringLiteral("password"), QStringLiteral("taken-over1")}}).status, 403);
    // Saving the owner's row as it is (what an employee page does) is no change and passes.
    QCOMPARE(call(QStringLiteral("PUT"), ownerMember, adminToken,
                  {{QStringLiteral("username"), tag}, {QStringLiteral("name"), QStringLiteral("Owner ") + tag}}).status,
             200);
    // After three refused attempts the username, the name and the password are the owner's own.
    // The password is tested by asking with the one from registering.
    QJsonObject state = accountState(tag + QStringLiteral("@example.com"), QStringLiteral("password1"));
    QCOMPARE(state.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(), tag);
    QCOMPARE(state.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Owner ") + tag);
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());

    // The owner changes them.
    QCOMPARE(call(QStringLiteral("PUT"), ownerMember, owner.token,
                  {{QStringLiteral("username"), tag + QStringLiteral("_new")}}).status, 200);
    QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/v1/businesses/%1/owner-credentials").arg(business), owner.token,
                  {{QStringLiteral("password"), QStringLiteral("password2")}}).status, 200);
    // Asked with the new password: both changes have taken hold, though they were made over two
    // different addresses.
    state = accountState(tag + QStringLiteral("@example.com"), QStringLiteral("password2"));
    QCOMPARE(state.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(),
             tag + QStringLiteral("_new"));
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());
}

// An account the business made is the business's to rename; one that joined from outside
// is not, by an admin or by the owner.
void TestCloudStandinAccess::managedAccountsOnlyAreRenamed()
{
    const QString tag = QStringLiteral("shop%1").arg(++m_counter);
    const Account owner = registerOwner(tag);
    // An account with no username that exists before the business adds it. Its empty username is
    // checked at the end.
    const Account outsider = signedUpAccount(QStringLiteral("outsider%1").arg(m_counter));
    const QString members = QStringLiteral("/v1/businesses/%1/members").arg(owner.businessId);
    const QString staffName = QStringLiteral("staff%1").arg(m_counter);
    const Answer staff = call(QStringLiteral("POST"), members, owner.token,
                              {{QStringLiteral("email"), staffName + QStringLiteral("@example.com")},
                               {QStringLiteral("name"), QStringLiteral("Staff")},
                               {QStringLiteral("username"), staffName},
                               {QStringLiteral("password"), QStringLiteral("secret1")},
                               {QStringLiteral("role"), QStringLiteral("cashier")}});
    QCOMPARE(staff.status, 201);
    // True here, where existingAccountJoinsUnchanged has false: the business made this account,
    // and the right to rename it hangs on that.
    QVERIFY(staff.json.value(QStringLiteral("user_created")).toBool());
    // No password is sent. The account exists, and the username offered along with the invitation
    // must not be given to it.
    QCOMPARE(call(QStringLiteral("POST"), members, owner.token,
                  {{QStringLiteral("email"), QStringLiteral("outsider%1@example.com").arg(m_counter)},
                   {QStringLiteral("username"), QStringLiteral("outsider_alias%1").arg(m_counter)},
                   {QStringLiteral("role"), QStringLiteral("cashier")}}).status, 201);

    // The member is addressed by the "uid" from the answer, while the outsider below is addressed
    // by the numeric user id; the member address takes both.
    const Answer renamedStaff = call(QStringLiteral("PUT"), members + QLatin1Char('/')
                                         + staff.json.value(QStringLiteral("member")).toObject().value(QStringLiteral("uid")).toString(),
                                     owner.token,
                                     {{QStringLiteral("username"), staffName + QStringLiteral("_b")},
                                      {QStringLiteral("name"), QStringLiteral("Staff B")}});
    QCOMPARE(renamedStaff.status, 200);
    QCOMPARE(renamedStaff.json.value(QStringLiteral("member")).toObject().value(QStringLiteral("username")).toString(),
             staffName + QStringLiteral("_b"));

    const QString outsiderMember = members + QLatin1Char('/') + QString::number(outsider.userId);
    // Refused even to the owner: what counts is who made the account and not how high the caller
    // stands.
    QCOMPARE(call(QStringLiteral("PUT"), outsiderMember, owner.token,
                  {{QStringLiteral("name"), QStringLiteral("Renamed")}}).status, 403);
    // Its role in this business is still the business's to set.
    QCOMPARE(call(QStringLiteral("PUT"), outsiderMember, owner.token, {{QStringLiteral("role"), QStringLiteral("viewer")}})
                 .status, 200);
    // The name is the one from signing up, so the refused rename left it alone, and the username
    // is still empty, so the alias offered on joining was not taken over either.
    const QJsonObject user = accountState(QStringLiteral("outsider%1@example.com").arg(m_counter))
                                 .value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("Owner outsider%1").arg(m_counter));
    QVERIFY(user.value(QStringLiteral("username")).toString().isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(TestCloudStandinAccess)
#include "tst_cloudstandinaccess.moc"
