#include "core/recordrights.h"

#include "core/rolecatalogue.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <optional>

namespace RecordRights {

namespace {

// What guards a record type beyond membership.
enum class RecordGuard {
    Module,        // the create, edit and delete rights of its modules
    Posting,       // a money posting: the module of the document it posts for
    Movement,      // a stock movement: the work of the document that makes it (movementWork)
    Salary,        // pay records: "salary.view" beside the module's right
    People,        // member and employee accounts: "users.manage"
    Roles,         // role definitions: "roles.manage"
    Settings,      // shop settings: "settings.edit" ("roles.manage" for a role definition)
    BusinessWide,  // the business's own settings map: "business.settings"
    Tombstone,     // a published deletion: the delete right of the collection it names
    Settlement,    // what a due collection settled: the right of the work that wrote it
    PartnerPayment, // a party's due payment: the right to collect from or pay that party
    ConflictEntry  // a sale's or purchase's conflict entry: made by the work the server refused,
                   // closed by the owner's choice ("settings.edit"), never deleted by a member
};

struct RecordRule
{
    QStringList names;        // every name the type travels under
    QStringList modules;      // any of these grants the write
    RecordGuard guard = RecordGuard::Module;
    bool document = true;     // deleting needs the delete right; a line follows the edit right
    RecordRead read = RecordRead::Open;
    QStringList alsoCreate;   // special keys that grant the create too
    QStringList alsoEdit;     // ... the edit
    QStringList alsoDelete;   // ... the deletion
    bool payFields = false;   // carries pay: written only with "salary.view"
    bool roleFields = false;  // carries a sign-in role: written only with "users.manage"
    QStringList followUp;     // figures the program's own work on other pages re-sends
    QStringList keptFigures;  // of those, the ones that stay as stored unless the member may edit
    // A document's figures its returns and payments move: re-sent by who may make those
    // (the module's create right) without its edit right, only these are taken and the
    // rest of the document stays as stored.
    QStringList derivedFigures;
    // For a type read by view right: the view keys whose holders read it (empty: the view
    // keys of `modules`). A document's records are read by whoever reads the document.
    QStringList readViews;
};

QStringList rightsNames(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QLatin1String(name);
    return list;
}

// The parts of the books a record of a shared type (a posting, an account, a settlement, a
// party's payment) belongs to for reading. Each is read by the holders of its view keys: a
// sale's postings and settlements by whoever reads its sales (at the counter, in the
// customer's ledger), a purchase's by whoever reads purchases (or a supplier's ledger); and
// every part by who keeps the books ("accounts.edit") and, pay aside, by who reads the
// reports. Looking at the accounts ("accounts.view", a cashier's right) reads the books' own
// entries (transfers, deposits, the income and expense heads) and the payment accounts, not
// the other modules' documents.
constexpr const char* kScopeSale = "sale";
constexpr const char* kScopePurchase = "purchase";
constexpr const char* kScopeExpense = "expense";
constexpr const char* kScopeBooks = "books";
constexpr const char* kScopePayroll = "payroll";
constexpr const char* kScopeRepair = "repair";
constexpr const char* kScopeAssets = "assets";
constexpr const char* kScopeManufacturing = "manufacturing";
constexpr const char* kScopeRestaurant = "restaurant";
// A payment account: read by every member whose work posts money to one.
constexpr const char* kScopeTill = "till";

struct ScopeRule
{
    const char* name;
    std::initializer_list<const char*> views;
};

const QHash<QString, QStringList>& scopeTable()
{
    static const QHash<QString, QStringList> table = [] {
        static const ScopeRule rules[] = {
            {kScopeSale, {"sales.view", "customers.view"}},
            {kScopePurchase, {"purchase.view", "suppliers.view"}},
            {kScopeExpense, {"expenses.view"}},
            {kScopeBooks, {"accounts.view"}},
            {kScopePayroll, {"salary.view"}},
            {kScopeRepair, {"repair.view", "customers.view"}},
            {kScopeAssets, {"fixed_assets.view"}},
            {kScopeManufacturing, {"manufacturing.view"}},
            {kScopeRestaurant, {"restaurant.view", "sales.view"}},
            // Posting is the create and edit work of the modules that take or pay money.
            {kScopeTill, {"accounts.view", "sales.create", "sales.edit", "purchase.create", "purchase.edit",
                          "expenses.create", "expenses.edit", "repair.create", "repair.edit", "hr.create", "hr.edit",
                          "fixed_assets.create", "fixed_assets.edit", "manufacturing.create", "manufacturing.edit",
                          "restaurant.create", "restaurant.edit", "accounts.create"}},
        };
        QHash<QString, QStringList> map;
        for (const ScopeRule& rule : rules) {
            QStringList views;
            for (const char* key : rule.views)
                views << QLatin1String(key);
            views << QStringLiteral("accounts.edit");
            if (QLatin1String(rule.name) != QLatin1String(kScopePayroll))
                views << QStringLiteral("reports.view");
            map.insert(QLatin1String(rule.name), views);
        }
        return map;
    }();
    return table;
}

QStringList scopeViews(const QString& scope)
{
    return scopeTable().value(scope);
}

// Every record type the program sends (its outbox, the change journal's tables, the
// business-wide types and their aliases on both back ends), with the rule that guards it.
const QList<RecordRule>& recordRules()
{
    static const QList<RecordRule> rules = [] {
        QList<RecordRule> r;
        r.reserve(128); // the rules below hand out pointers while the list grows
        const auto add = [&r](std::initializer_list<const char*> names, std::initializer_list<const char*> modules,
                              bool document = true) {
            RecordRule rule;
            rule.names = rightsNames(names);
            rule.modules = rightsNames(modules);
            rule.document = document;
            r << rule;
            return &r.last();
        };
        // Sales and what travels with them.
        const QStringList documentFigures =
            rightsNames({"total", "paid", "due", "due_amount", "status", "payment_status", "returned_amount",
                         "total_returned", "return_amount", "advance_applied", "due_discount"});
        add({"sales", "sale"}, {"sales"})->derivedFigures = documentFigures;
        add({"sale_lines", "sale_line"}, {"sales"}, false);
        add({"sale_returns", "sale_return"}, {"sales"});
        add({"sale_return_items", "sale_return_item"}, {"sales"}, false);
        add({"quotations", "quotation", "estimates", "estimate"}, {"sales"});
        add({"quotation_lines", "quotation_line"}, {"sales"}, false);
        add({"sale_orders", "sale_order", "sales_orders", "sales_order"}, {"sales"});
        add({"sale_order_lines", "sale_order_line"}, {"sales"}, false);
        add({"installment_contracts", "installment_contract"}, {"sales"});
        add({"installment_schedule"}, {"sales"}, false);
        add({"installment_payments", "installment_payment"}, {"sales"});
        add({"installment_payment_allocations", "installment_payment_allocation"}, {"sales"}, false);
        add({"installment_agreements", "installment_agreement"}, {"sales"});
        add({"installment_agreement_guarantors", "installment_agreement_guarantor"}, {"sales"}, false);
        add({"warranty_registrations"}, {"sales", "repair"});
        // An exchange of expired goods is recorded against the sale they came from.
        add({"expiry_exchanges", "expiry_exchange"}, {"sales"});
        // Purchases: read by who may see them, on their own pages, in a supplier's ledger,
        // the books or the reports; a counter's roles have no use for them.
        add({"purchases", "purchase"}, {"purchase"})->derivedFigures = documentFigures;
        add({"purchase_lines", "purchase_line"}, {"purchase"}, false);
        add({"purchase_returns", "purchase_return"}, {"purchase"});
        add({"purchase_return_items", "purchase_return_item"}, {"purchase"}, false);
        add({"purchase_orders", "purchase_order", "purchases_order"}, {"purchase"});
        add({"purchase_order_lines", "purchase_order_line"}, {"purchase"}, false);
        add({"purchase_documents"}, {"purchase"}, false);
        for (RecordRule& rule : r) {
            if (rule.modules == QStringList{QStringLiteral("purchase")}) {
                rule.read = RecordRead::ModuleView;
                rule.readViews = scopeViews(QLatin1String(kScopePurchase));
            }
        }
        // Parties: a sale or a due payment re-sends its customer or supplier with the
        // opening due it settled.
        add({"customers", "customer"}, {"customers"})->followUp =
            rightsNames({"opening_balance_paid", "opening_balance_advance_applied", "due", "total_due", "balance",
                         "advance", "advance_balance"});
        add({"customer_product_prices"}, {"customers", "sales"}, false);
        // A supplier is read by the work that buys from one or keeps its books: purchases,
        // stock receipts, repairs sent back (RMA), assets, materials, the books, reports.
        RecordRule* suppliers = add({"suppliers", "supplier"}, {"suppliers"});
        suppliers->followUp = rightsNames({"opening_balance_paid", "due", "total_due", "balance"});
        suppliers->read = RecordRead::ModuleView;
        suppliers->readViews = rightsNames({"suppliers.view", "purchase.view", "inventory.view", "repair.view",
                                            "fixed_assets.view", "manufacturing.view", "accounts.edit",
                                            "reports.view"});
        // A party's due payment is written by whoever may collect from (pay) that party,
        // and read with the party's documents.
        RecordRule* partnerPayments = add({"partner_due_payments"}, {"sales", "purchase"});
        partnerPayments->guard = RecordGuard::PartnerPayment;
        partnerPayments->read = RecordRead::Scoped;
        // What a due collection settled of a document beyond its postings (a discount, a
        // share of a party's payment, an advance): written by whoever may do the work that
        // writes that kind of settlement on that kind of document, read with the document.
        RecordRule* settlements = add({"due_settlements"}, {"sales", "purchase"});
        settlements->guard = RecordGuard::Settlement;
        settlements->read = RecordRead::Scoped;
        // The catalogue: a sale re-sends its products with their stock and serials, and
        // a product its masters unchanged.
        add({"products", "product", "items", "item"}, {"inventory"})->followUp =
            rightsNames({"stock", "qty", "serials", "opening_qty", "variants", "branch_assignments", "branch_stock"});
        add({"item_variants", "item_variant"}, {"inventory"}, false)->followUp = rightsNames({"stock", "qty"});
        add({"item_serials", "item_serial"}, {"inventory"}, false);
        add({"item_branches"}, {"inventory"}, false);
        add({"categories", "category"}, {"inventory"});
        add({"brands", "brand"}, {"inventory"});
        add({"units", "unit"}, {"inventory"});
        add({"unit_conversions", "unit_conversion"}, {"inventory"}, false);
        add({"warranties", "warranty"}, {"inventory"});
        add({"stock_adjustments", "stock_adjustment"}, {"inventory"});
        add({"stock_adjustment_lines", "stock_adjustment_line"}, {"inventory"}, false);
        add({"stock_transfers", "stock_transfer"}, {"inventory"});
        // A bin is made, changed and deleted on the warehouse page with the stock's rights; every
        // member of its branch reads it, as their movements name it.
        add({"warehouses", "warehouse"}, {"inventory"});
        add({"stock_movements", "stock_movement"}, {}, false)->guard = RecordGuard::Movement;
        // Repairs.
        add({"jobsheets", "jobsheet", "job"}, {"repair"});
        add({"devices", "device"}, {"repair"});
        RecordRule* technicians = add({"technicians", "technician"}, {"repair"});
        technicians->read = RecordRead::WithoutPay;
        technicians->payFields = true;
        add({"rma_records", "rma_record", "rma"}, {"repair"});
        add({"rma_extras"}, {"repair"});
        // Money.
        // A posting re-sends its account with the balance it moved. Only who may edit the
        // accounts sets that figure here: anybody else's copy keeps the balance the server
        // holds, so a rewritten one is never served to the other devices.
        // An account is read by whoever may post to it (a payment account) or keep the books;
        // a posting with the document it is made for (see readScope).
        RecordRule* accounts = add({"accounts", "account"}, {"accounts"});
        // The balance goes with the stamp of the books it was read from (a device tells a new
        // figure by it), set and kept together.
        accounts->followUp = rightsNames({"balance", "current_balance", "balance_stamp"});
        // The code of the account's branch rides with it for devices that keep branches by
        // their codes; the server keeps its own copy of that too.
        accounts->followUp << QStringLiteral("branch_code");
        accounts->keptFigures = accounts->followUp;
        accounts->read = RecordRead::Scoped;
        RecordRule* postings = add({"account_transactions", "account_transaction"}, {}, false);
        postings->guard = RecordGuard::Posting;
        postings->read = RecordRead::Scoped;
        // A sale or purchase changed on two devices apart, listed on every device: made by the
        // device whose write of the document was refused (the server takes it only as that
        // refusal's entry), then changed only by the owner's choice.
        RecordRule* entries = add({"sync_conflicts"}, {"sales", "purchase"}, false);
        entries->guard = RecordGuard::ConflictEntry;
        // An entry carries both versions of its document: it is read as that document is.
        entries->read = RecordRead::Scoped;
        RecordRule* expenses = add({"expenses", "expense"}, {"expenses"});
        expenses->read = RecordRead::ModuleView;
        expenses->readViews = scopeViews(QLatin1String(kScopeExpense));
        add({"loans", "loan"}, {"accounts"});
        // A loan's repayment, a record of its own beside the loan that lists it.
        add({"loan_payments"}, {"accounts"});
        add({"assets", "asset"}, {"fixed_assets"});
        add({"asset_additional_costs"}, {"fixed_assets"}, false);
        // People and pay.
        RecordRule* employees = add({"hr_employees", "hr_employee"}, {"hr"});
        employees->read = RecordRead::WithoutPay;
        employees->payFields = true;
        employees->roleFields = true;
        add({"hr_employee_branches"}, {"hr"}, false);
        add({"hr_attendance"}, {"hr"});
        add({"hr_holidays", "hr_holiday"}, {"hr"});
        add({"hr_leaves", "hr_leave"}, {"hr"});
        for (RecordRule* pay : {add({"hr_payroll"}, {"hr"}), add({"hr_payroll_items", "hr_payroll_item"}, {"hr"}, false),
                                add({"hr_salary_history"}, {"hr"}),
                                add({"hr_salary_components", "hr_salary_component"}, {"hr"}),
                                add({"hr_salary_advances", "hr_salary_advance"}, {"hr"})}) {
            pay->guard = RecordGuard::Salary;
            pay->read = RecordRead::SalaryOnly;
        }
        add({"employees", "members", "branch_users"}, {})->guard = RecordGuard::People;
        add({"roles", "branch_roles"}, {})->guard = RecordGuard::Roles;
        add({"settings", "branch_settings"}, {"settings"})->guard = RecordGuard::Settings;
        add({"business_settings"}, {})->guard = RecordGuard::BusinessWide;
        add({"sync_deletions"}, {})->guard = RecordGuard::Tombstone;
        // The restaurant: floors and tables are set up with the tables right, an order is
        // placed, changed, billed and cooked by the work of the waiter, the cashier and the
        // kitchen, a dish's recipe set with the restaurant's settings or the stock's edit right.
        for (RecordRule* layout : {add({"rst_floors"}, {"restaurant"}),
                                   add({"rst_tables"}, {"restaurant"})}) {
            layout->alsoCreate = rightsNames({"restaurant.tables.manage"});
            layout->alsoEdit = layout->alsoCreate;
            layout->alsoDelete = layout->alsoCreate;
        }
        RecordRule* orders = add({"rst_orders"}, {"restaurant"});
        orders->alsoCreate = rightsNames({"restaurant.order.create"});
        orders->alsoEdit = rightsNames({"restaurant.order.create", "restaurant.order.edit", "restaurant.kitchen",
                                        "sales.create"});
        orders->alsoDelete = rightsNames({"restaurant.order.delete"});
        RecordRule* recipes = add({"rst_menu_recipe"}, {"restaurant"});
        recipes->alsoCreate = rightsNames({"restaurant.settings", "inventory.edit"});
        recipes->alsoEdit = recipes->alsoCreate;
        recipes->alsoDelete = recipes->alsoCreate;
        add({"rst_reservations"}, {"restaurant"});
        // Manufacturing: its masters are read by the work that uses them (a dish's
        // ingredients), its productions, purchases and ledger by who may see the module.
        add({"mfg_raw_materials", "mfg_recipes"}, {"manufacturing"});
        add({"mfg_purchase", "mfg_purchases", "mfg_purchase_payment", "mfg_productions", "mfg_ledger"},
            {"manufacturing"})
            ->read = RecordRead::ModuleView;
        // The documents of a module no other module's work reads: an installment plan and
        // its payments, a loan, a fixed asset. Their postings travel on their own and are
        // read with the accounts.
        for (const char* type : {"installment_contracts", "installment_schedule", "installment_payments",
                                 "installment_payment_allocations", "installment_agreements",
                                 "installment_agreement_guarantors", "loans", "loan_payments", "assets", "asset_additional_costs"}) {
            for (RecordRule& rule : r) {
                if (rule.names.first() == QLatin1String(type))
                    rule.read = RecordRead::ModuleView;
            }
        }
        Q_ASSERT(r.size() <= 128);
        return r;
    }();
    return rules;
}

const QHash<QString, const RecordRule*>& rulesByName()
{
    static const QHash<QString, const RecordRule*> byName = [] {
        QHash<QString, const RecordRule*> map;
        for (const RecordRule& rule : recordRules()) {
            for (const QString& name : rule.names)
                map.insert(name, &rule);
        }
        return map;
    }();
    return byName;
}

// The restaurant's records all carry its prefix.
const RecordRule& restaurantRule()
{
    static const RecordRule rule{{}, rightsNames({"restaurant"})};
    return rule;
}

const RecordRule* ruleOf(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    if (const RecordRule* rule = rulesByName().value(type))
        return rule;
    if (type.startsWith(QLatin1String("rst_")))
        return &restaurantRule();
    return nullptr;
}

// Fields that change with every re-send and say nothing about the record.
bool isSyncStamp(const QString& key)
{
    static const QSet<QString> stamps{QStringLiteral("updated_at"), QStringLiteral("updatedAt"),
                                      QStringLiteral("business_id"), QStringLiteral("firestore_id"),
                                      QStringLiteral("synced_at"), QStringLiteral("last_synced_at"),
                                      QStringLiteral("sync_status"), QStringLiteral("sync_version"),
                                      QStringLiteral("device_id"), QStringLiteral("device_uuid"),
                                      QStringLiteral("version")};
    return stamps.contains(key);
}

const QStringList& payFieldNames()
{
    static const QStringList names = rightsNames({"salary", "basic_salary", "salary_amount", "hourly_rate",
                                                  "allowance", "deduction", "net_pay", "overtime_rate"});
    return names;
}

const QStringList& roleFieldNames()
{
    static const QStringList names = rightsNames({"role", "role_id", "user_role", "access_role"});
    return names;
}

bool sameValue(const QJsonValue& a, const QJsonValue& b)
{
    const bool aEmpty = a.isUndefined() || a.isNull();
    const bool bEmpty = b.isUndefined() || b.isNull();
    if (aEmpty || bEmpty)
        return aEmpty == bEmpty;
    if (a.isDouble() || b.isDouble()) {
        // A figure may come back as text ("25000") or as a number.
        bool aOk = true;
        bool bOk = true;
        const double x = a.isDouble() ? a.toDouble() : a.toString().toDouble(&aOk);
        const double y = b.isDouble() ? b.toDouble() : b.toString().toDouble(&bOk);
        return aOk && bOk && qAbs(x - y) < 0.005;
    }
    return a == b;
}

// The fields, besides the sync stamps, in which the written record differs from the stored one.
QStringList changedFields(const QJsonObject& stored, const QJsonObject& written)
{
    QStringList keys = stored.keys() + written.keys();
    keys.removeDuplicates();
    QStringList changed;
    for (const QString& key : std::as_const(keys)) {
        if (!isSyncStamp(key) && !sameValue(stored.value(key), written.value(key)))
            changed << key;
    }
    return changed;
}

// A pay or role field that the written record sets (a create) or changes (an edit). A field
// left out keeps its stored value (see keptRecord), so leaving it out changes nothing.
bool touchesAny(const QStringList& fields, const RecordWrite& write)
{
    for (const QString& field : fields) {
        const QJsonValue value = write.written.value(field);
        if (value.isUndefined())
            continue;
        if (write.exists) {
            if (!sameValue(write.stored.value(field), value))
                return true;
            continue;
        }
        const bool unset = value.isNull() || (value.isDouble() && value.toDouble() == 0)
                           || (value.isString() && (value.toString().trimmed().isEmpty()
                                                    || value.toString().trimmed() == QLatin1String("0")));
        if (!unset)
            return true;
    }
    return false;
}

// The module whose document a posting is made for, from the posting's type ("Sell",
// "Purchase Return Refund", "Fund Transfer", ...). A posting of no document's type (a
// transfer between accounts, an opening balance, a deposit) is the accounts' own.
QString postingModule(const QJsonObject& posting)
{
    const QString type = posting.value(QStringLiteral("type")).toString().trimmed().toLower();
    const auto has = [&type](const char* word) { return type.contains(QLatin1String(word)); };
    if (has("asset"))
        return QStringLiteral("fixed_assets");
    if (has("salary") || has("payroll"))
        return QStringLiteral("hr");
    if (has("expense"))
        return QStringLiteral("expenses");
    if (has("job") || has("repair"))
        return QStringLiteral("repair");
    if (has("mfg"))
        return QStringLiteral("manufacturing");
    if (has("purchase"))
        return QStringLiteral("purchase");
    if (type.startsWith(QLatin1String("sell")) || has("sale") || has("quotation") || has("installment"))
        return QStringLiteral("sales");
    if (has("restaurant"))
        return QStringLiteral("restaurant");
    return QStringLiteral("accounts");
}

// The part of the books a posting made for a document of each module belongs to; a posting
// of any other module (a transfer, an opening balance, a deposit) is the books' own.
const QHash<QString, QString>& postingScopeOfModule()
{
    static const QHash<QString, QString> byModule{
        {QStringLiteral("sales"), QLatin1String(kScopeSale)},
        {QStringLiteral("purchase"), QLatin1String(kScopePurchase)},
        {QStringLiteral("expenses"), QLatin1String(kScopeExpense)},
        {QStringLiteral("hr"), QLatin1String(kScopePayroll)},
        {QStringLiteral("repair"), QLatin1String(kScopeRepair)},
        {QStringLiteral("fixed_assets"), QLatin1String(kScopeAssets)},
        {QStringLiteral("manufacturing"), QLatin1String(kScopeManufacturing)},
        {QStringLiteral("restaurant"), QLatin1String(kScopeRestaurant)},
    };
    return byModule;
}

QString scopeOfModule(const QString& module)
{
    return postingScopeOfModule().value(module, QLatin1String(kScopeBooks));
}

QString lowerText(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toString().trimmed().toLower();
}

using Needs = QList<QStringList>;

bool holdsNeeds(const Keys& rights, const Needs& needs)
{
    for (const QStringList& together : needs) {
        bool all = !together.isEmpty();
        for (const QString& key : together)
            all = all && rights.holds(key);
        if (all)
            return true;
    }
    return rights.all();
}

QString needsText(const Needs& needs)
{
    if (needs.isEmpty())
        return QStringLiteral("the owner's or an admin's role");
    QStringList ways;
    for (const QStringList& together : needs)
        ways << together.join(QLatin1String(" and "));
    return ways.join(QLatin1String(" or "));
}

// What writing (or taking back) a settlement or a party's due payment needs.
Needs moneyRecordNeeds(RecordGuard guard, const QJsonObject& record, bool takingBack)
{
    if (guard == RecordGuard::Settlement) {
        const QString documentType = lowerText(record, "document_type");
        if (takingBack)
            return settlementNeeds(QLatin1String(DueSources::kReversal), documentType, true);
        return settlementNeeds(lowerText(record, "source"), documentType,
                               !record.value(QStringLiteral("partner_due_uid")).toString().trimmed().isEmpty());
    }
    return partnerPaymentNeeds(lowerText(record, "partner_type"), takingBack);
}

// Whether a write of a settlement or a party's due payment takes money back from the party:
// it changes what a stored one says (its amounts, its party, its document, where it came
// from), or it is a share of a party's payment with a negative amount. Re-sending a record
// unchanged (a re-upload, a repair) takes nothing back.
bool takesPaymentBack(RecordGuard guard, const RecordWrite& write)
{
    const bool settlement = guard == RecordGuard::Settlement;
    static const QStringList settlementFields = rightsNames(
        {"document_type", "document_id", "paid_part", "discount_part", "advance_part", "source", "partner_due_uid"});
    static const QStringList paymentFields =
        rightsNames({"partner_type", "partner_id", "amount", "discount", "opening_applied"});
    if (write.exists) {
        for (const QString& field : settlement ? settlementFields : paymentFields) {
            const QJsonValue value = write.written.value(field);
            if (!value.isUndefined() && !sameValue(write.stored.value(field), value))
                return true;
        }
    }
    const auto negative = [&write](const char* field) {
        const QJsonValue value = write.written.value(QLatin1String(field));
        return value.toVariant().toDouble() < -0.005;
    };
    if (!settlement)
        return negative("amount") || negative("discount");
    const QString from = lowerText(write.written, "source");
    return (from == QLatin1String(DueSources::kCollection) || from == QLatin1String(DueSources::kPartnerCollection))
           && (negative("paid_part") || negative("discount_part"));
}

// "customer" or "supplier" for the posting of a party's due payment over her invoices ("Sell"
// or "Purchase" under "<party>-DUE", a dated one "<party>-DUE-<n>"), where the party is not a
// document's number (a device's "<branch>-<device>-<series>-<counter>"); empty otherwise.
QString partyOfDuePosting(const QJsonObject& posting)
{
    static const QRegularExpression due(QStringLiteral("^(.+)-DUE(?:-\\d+)?$"));
    static const QRegularExpression numbered(QStringLiteral("^(?:[A-Z0-9]+-)?[A-Z0-9]+-[A-Z]+-\\d+$"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString type = lowerText(posting, "type");
    if (type != QLatin1String("sell") && type != QLatin1String("purchase"))
        return {};
    const QRegularExpressionMatch m = due.match(posting.value(QStringLiteral("reference")).toString().trimmed());
    if (!m.hasMatch() || numbered.match(m.captured(1)).hasMatch())
        return {};
    return type == QLatin1String("sell") ? QStringLiteral("customer") : QStringLiteral("supplier");
}

QStringList keysFor(const QStringList& modules, const char* action)
{
    QStringList keys;
    for (const QString& module : modules)
        keys << module + QLatin1Char('.') + QLatin1String(action);
    return keys;
}

// The modules whose everyday work writes records of other modules as it goes (a sale
// re-sends its customer, products and account).
const QStringList& workingModules()
{
    static const QStringList modules =
        rightsNames({"sales", "purchase", "inventory", "repair", "customers", "suppliers", "accounts", "expenses",
                     "fixed_assets", "hr", "manufacturing", "restaurant"});
    return modules;
}

// An edit of a document by a member who may make its returns and payments but not edit
// it: taken for its derived figures alone (see RecordRule::derivedFigures).
bool derivedOnly(const RecordRule& rule, const RecordWrite& write, const Keys& rights)
{
    return !rule.derivedFigures.isEmpty() && write.exists && !write.deleting
           && rights.holdsAny(keysFor(rule.modules, "create"));
}


// ---- Stock movements ------------------------------------------------------------------

// The keys of `modules` for each of `actions`.
QStringList workKeys(std::initializer_list<const char*> modules, std::initializer_list<const char*> actions)
{
    QStringList keys;
    for (const char* module : modules) {
        for (const char* action : actions)
            keys << QLatin1String(module) + QLatin1Char('.') + QLatin1String(action);
    }
    return keys;
}

QString movementNote(const QJsonObject& movement)
{
    return movement.value(QStringLiteral("note")).toString().trimmed();
}

QString movementKind(const QJsonObject& movement)
{
    return movement.value(QStringLiteral("movement")).toString().trimmed().toUpper();
}

// Whether a movement's note is a document's number, as every device writes one: a word of
// letters, digits and hyphens that ends in the number's counter ("STN-D2-INV-00004"). Any
// other note names no document.
bool namesDocumentNumber(const QString& note)
{
    static const QRegularExpression number(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_/-]*\\d$"));
    return number.match(note).hasMatch();
}

// The work that writes a movement, by what its kind and its document's note say it is: the
// keys any one of which its writer holds. A sale's movement is the sale's work, its edit's
// the sale's edit, a return's the return's, a transfer's, an adjustment's or an opening's
// the stock pages'; stock brought in or taken out with no document of its own (a receipt, a
// size's stock set on the stock page) is the stock pages' work too.
QStringList movementWork(const QJsonObject& movement)
{
    const QString note = movementNote(movement);
    const QString kind = movementKind(movement);
    const auto starts = [&note](const char* prefix) { return note.startsWith(QLatin1String(prefix)); };
    // A meeting of two versions: the device whose write was refused takes its own stock
    // back, and the owner's choice moves it to the version kept.
    if (starts("SALE_CONFLICT "))
        return workKeys({"sales"}, {"create", "edit", "delete"}) << QStringLiteral("settings.edit");
    if (starts("PURCHASE_CONFLICT "))
        return workKeys({"purchase"}, {"create", "edit", "delete"}) << QStringLiteral("settings.edit");
    if (starts("SALE_UPDATE "))
        return workKeys({"sales"}, {"edit"});
    if (starts("SALE_DELETE "))
        return workKeys({"sales"}, {"delete"});
    if (starts("PURCHASE_UPDATE "))
        return workKeys({"purchase"}, {"edit"});
    if (starts("PURCHASE_DELETE "))
        return workKeys({"purchase"}, {"delete"});
    if (kind == QLatin1String("SALE_RETURN") || starts("Sale Return "))
        return workKeys({"sales"}, {"create", "edit", "delete"});
    if (kind == QLatin1String("PURCHASE_RETURN") || starts("Purchase Return "))
        return workKeys({"purchase"}, {"create", "edit", "delete"});
    if (kind.startsWith(QLatin1String("EXPIRY_EXCHANGE")))
        return workKeys({"sales"}, {"create", "edit"});
    if (kind == QLatin1String("RMA"))
        return workKeys({"repair"}, {"create", "edit"});
    if (kind == QLatin1String("TRANSFER") || starts("Transfer IN ") || starts("Transfer OUT "))
        return workKeys({"inventory"}, {"create", "edit"});
    if (kind == QLatin1String("ADJUST"))
        return workKeys({"inventory"}, {"create", "edit", "delete"});
    if (note.endsWith(QLatin1String(" Manufacturing")) || note.endsWith(QLatin1String(" Manufacturing (reversed)")))
        return workKeys({"manufacturing"}, {"create", "edit", "delete"});
    // The item-level mirror of a medicine batch's movement is written on every device that
    // applies the batch's records (a cashier's till mirrors the owner's receipt), by the
    // pharmacy's work of whatever role: any work that moves stock.
    static const QRegularExpression batchNote(QStringLiteral("^\\w+ \\| Batch "));
    if (batchNote.match(note).hasMatch())
        return workKeys({"sales", "purchase", "inventory", "repair", "manufacturing", "restaurant"}, {"create", "edit"});
    QStringList keys = workKeys({"inventory"}, {"create", "edit"});
    // Stock moved under no document's number is the stock pages' own work.
    if (!namesDocumentNumber(note))
        return keys;
    const double qty = movementSignedQty(movement);
    // Taken out under its document's number: a sale (a dish's ingredients, an exchange's new
    // sale too); brought in under it: a purchase.
    if (qty < 0)
        keys << workKeys({"sales"}, {"create", "edit"});
    else
        keys << workKeys({"purchase"}, {"create", "edit"});
    return keys;
}

QString jsonText(const QJsonObject& record, const char* field)
{
    const QJsonValue v = record.value(QLatin1String(field));
    return v.isString() ? v.toString().trimmed() : v.isDouble() ? v.toVariant().toString() : QString();
}

// The serial numbers a movement record names, as text.
QStringList movementUnits(const QJsonObject& movement)
{
    QStringList units;
    const QJsonValue value = movement.value(QStringLiteral("serials"));
    QJsonArray list;
    if (value.isArray())
        list = value.toArray();
    else if (value.isString())
        list = QJsonDocument::fromJson(value.toString().toUtf8()).array();
    for (const QJsonValue& unit : std::as_const(list)) {
        if (unit.isString())
            units << unit.toString();
    }
    return units;
}

// What a movement moves: its quantity with its sign, its branch and its document. A copy sent
// again names the same; a change of any of them moves stock that its document did not move.
// (Its product's SKU may have been renamed since on the sending device: the copy is kept as
// stored whatever it names, see keptMovement.)
bool sameMovement(const QJsonObject& stored, const QJsonObject& written)
{
    if (written.contains(QStringLiteral("branch_uuid")) && !jsonText(stored, "branch_uuid").isEmpty()
        && jsonText(stored, "branch_uuid").compare(jsonText(written, "branch_uuid"), Qt::CaseInsensitive) != 0)
        return false;
    return movementKind(stored) == movementKind(written) && movementNote(stored) == movementNote(written)
           && std::fabs(movementSignedQty(stored) - movementSignedQty(written)) < 1e-6;
}

// Whether the written units are the stored ones with others added (in any letter case).
bool unitsOnlyAdded(const QJsonObject& stored, const QJsonObject& written)
{
    QSet<QString> now;
    for (const QString& unit : movementUnits(written))
        now.insert(unit.trimmed().toCaseFolded());
    for (const QString& unit : movementUnits(stored)) {
        if (!now.contains(unit.trimmed().toCaseFolded()))
            return false;
    }
    return true;
}

// A movement is written with its document, and never changed or taken away apart from it:
// copies sent again (an upload, a bin's re-send) are taken as the stored one, with the day
// it counts on moved with its document's date, and the units a device that holds the
// purchases adds to an older receipt (MovementUnits::sendOlderUnits).
QString movementRefusal(const RecordWrite& write, const Keys& rights)
{
    const QString nobody = QStringLiteral("the owner's or an admin's role");
    if (write.deleting)
        return write.exists ? nobody : QString();
    const QStringList work = movementWork(write.exists ? write.stored : write.written);
    const auto need = [&rights](const QStringList& keys) {
        return rights.holdsAny(keys) ? QString() : keys.join(QLatin1String(" or "));
    };
    if (!write.exists)
        return need(work);
    if (!sameMovement(write.stored, write.written))
        return nobody;
    const QJsonValue day = write.written.value(QStringLiteral("movement_date"));
    if (!day.isUndefined() && !sameValue(day, write.stored.value(QStringLiteral("movement_date")))) {
        if (const QString missing = need(work); !missing.isEmpty())
            return missing;
    }
    if (write.written.contains(QStringLiteral("serials")) && !unitsOnlyAdded(write.stored, write.written))
        return nobody;
    if (movementUnits(write.written).size() > movementUnits(write.stored).size())
        return need(work + workKeys({"purchase"}, {"create", "edit"}));
    return {};
}

// The copy kept of an allowed change of a stored movement by a member: the stored one, with
// only what a change may move.
QJsonObject keptMovement(const RecordWrite& write)
{
    QJsonObject kept = write.stored;
    for (const char* field : {"movement_date", "serials"}) {
        if (write.written.contains(QLatin1String(field)))
            kept.insert(QLatin1String(field), write.written.value(QLatin1String(field)));
    }
    return kept;
}

// ---- Records a document writes as part of its own work ---------------------------------

// The cost of the fresh goods an expiry exchange hands out is booked by the exchange as an
// expense of its own category that leaves no account, its notes naming the exchange
// ("Auto from <exchange> – ..."; expiry/expiryservice_post.cpp). The exchange's number, or
// empty for any other expense.
QString exchangeOfExpense(const QJsonObject& expense)
{
    if (expense.value(QStringLiteral("category")).toString().trimmed() != QLatin1String("Expiry Replacement"))
        return {};
    const QJsonValue account = expense.value(QStringLiteral("account_id"));
    if (account.toVariant().toLongLong() != 0
        || !expense.value(QStringLiteral("account_firestore_id")).toString().trimmed().isEmpty())
        return {};
    static const QRegularExpression carried(QStringLiteral("^Auto from (\\S+-EXC-\\d+) "));
    return carried.match(expense.value(QStringLiteral("notes")).toString().trimmed()).captured(1);
}

// A record a document makes as part of its own work is taken with that document's work, as
// a movement is: an exchange's expense is written by who may record the exchange, and taken
// away with it by who may cancel one (or by the expenses' own rights, as any expense).
// Changing what it says, or making it another expense, is the expenses' work. Empty when
// the write is no such record's (its type's own rule decides it); otherwise what it needs,
// empty when it is held.
std::optional<QString> carriedRecordRefusal(const RecordWrite& write, const Keys& rights)
{
    if (canonicalType(write.recordType) != QLatin1String("expenses"))
        return std::nullopt;
    // A deletion of one the server does not hold (made and taken back before its device
    // synced) names what it takes away.
    const QString exchange = exchangeOfExpense(write.exists ? write.stored : write.written);
    if (exchange.isEmpty())
        return std::nullopt;
    QStringList keys;
    if (write.deleting) {
        keys = rightsNames({"sales.delete", "expenses.delete"});
    } else if (!write.exists) {
        keys = rightsNames({"sales.create", "expenses.create"});
    } else {
        // A copy sent again as it stands (an upload, a repair) is the exchange's; a change is not.
        if (exchangeOfExpense(write.written) != exchange || !changedFields(write.stored, write.written).isEmpty())
            return std::nullopt;
        keys = rightsNames({"sales.create", "sales.edit", "expenses.edit"});
    }
    return rights.holdsAny(keys) ? QString() : keys.join(QLatin1String(" or "));
}

} // namespace

Keys Keys::ofRole(const QString& roleId, const QVariantMap& permissions)
{
    const QString id = roleId.trimmed().toLower();
    if (id == QLatin1String("owner") || id == QLatin1String("admin"))
        return Keys({}, true);
    QSet<QString> keys;
    for (auto it = permissions.cbegin(); it != permissions.cend(); ++it) {
        if (it.value().toBool() && RoleCatalogue::isCatalogKey(it.key()))
            keys.insert(it.key());
    }
    return Keys(keys, false);
}

bool Keys::holdsAny(const QStringList& keys) const
{
    if (m_all)
        return true;
    for (const QString& key : keys) {
        if (m_keys.contains(key))
            return true;
    }
    return false;
}

QString refusalFor(const RecordWrite& write, const Keys& rights)
{
    if (rights.all())
        return {};
    const RecordRule* rule = ruleOf(write.recordType);
    if (!rule)
        return QStringLiteral("the owner's or an admin's role");
    const auto need = [&rights](const QStringList& keys) {
        return rights.holdsAny(keys) ? QString() : keys.join(QLatin1String(" or "));
    };
    const char* action = write.deleting ? "delete" : write.exists ? "edit" : "create";
    if (const std::optional<QString> carried = carriedRecordRefusal(write, rights))
        return *carried;

    switch (rule->guard) {
    case RecordGuard::People:
        return need({QStringLiteral("users.manage")});
    case RecordGuard::Roles:
        return need({QStringLiteral("roles.manage")});
    case RecordGuard::Settings:
        if (write.recordId.trimmed().toLower().startsWith(QLatin1String("role_def_")))
            return need({QStringLiteral("roles.manage")});
        // The restaurant's own settings are the restaurant settings right's.
        if (write.recordId.trimmed().toLower().startsWith(QLatin1String("rst_")))
            return need({QStringLiteral("settings.edit"), QStringLiteral("restaurant.settings")});
        return need({QStringLiteral("settings.edit")});
    case RecordGuard::BusinessWide:
        return need({QStringLiteral("business.settings")});
    case RecordGuard::Tombstone: {
        // Publishing a deletion deletes the record on every device; taking one back brings
        // the record back, as creating it would.
        const QJsonObject tombstone = write.deleting ? write.stored : write.written;
        RecordWrite named;
        named.recordType = tombstone.value(QStringLiteral("collection")).toString();
        named.recordId = tombstone.value(QStringLiteral("record_id")).toString();
        named.deleting = !write.deleting;
        named.exists = named.deleting;
        if (named.recordType.trimmed().isEmpty() || ruleOf(named.recordType) == rulesByName().value(QStringLiteral("sync_deletions")))
            return QStringLiteral("the owner's or an admin's role");
        return refusalFor(named, rights);
    }
    case RecordGuard::Posting: {
        // A posting is part of the document it is made for: a cashier's sale posts its cash,
        // while a transfer between accounts or an opening balance is the accounts' own work.
        QStringList modules{postingModule(write.deleting ? write.stored : write.written)};
        if (write.exists && !write.deleting)
            modules << postingModule(write.stored);
        modules.removeDuplicates();
        // Taking a document's posting away takes back its money, as deleting a payment in the
        // invoice's payments window does: its module's delete right, never its edit right
        // alone. A party's due payment over her invoices is taken back as that payment is (its
        // change in her payments window takes it back and collects anew).
        if (write.deleting) {
            if (const QString party = partyOfDuePosting(write.stored); !party.isEmpty()) {
                const Needs needs = partnerPaymentNeeds(party, true);
                return holdsNeeds(rights, needs) ? QString() : needsText(needs);
            }
        }
        for (const QString& module : std::as_const(modules)) {
            if (const QString missing = need(keysFor({module}, action)); !missing.isEmpty())
                return missing;
            if (module == QLatin1String("hr") && !rights.holds(QStringLiteral("salary.view")))
                return QStringLiteral("salary.view");
        }
        return {};
    }
    case RecordGuard::Movement:
        return movementRefusal(write, rights);
    case RecordGuard::Settlement:
    case RecordGuard::PartnerPayment: {
        // Taken back by who may take back that payment; written by who may do the work that
        // writes it, under what it says now and under what the server held.
        if (write.deleting) {
            if (!write.exists)
                return {};
            const Needs needs = moneyRecordNeeds(rule->guard, write.stored, true);
            return holdsNeeds(rights, needs) ? QString() : needsText(needs);
        }
        for (const QJsonObject* record : {&write.written, write.exists ? &write.stored : nullptr}) {
            if (!record)
                continue;
            const Needs needs = moneyRecordNeeds(rule->guard, *record, false);
            if (!holdsNeeds(rights, needs))
                return needsText(needs);
        }
        // Rewriting what a payment says, or writing one that takes money back, takes the
        // payment back as surely as deleting it: the right to collect is not enough.
        if (takesPaymentBack(rule->guard, write)) {
            const Needs needs = moneyRecordNeeds(rule->guard, write.exists ? write.stored : write.written, true);
            if (!holdsNeeds(rights, needs))
                return needsText(needs);
        }
        return {};
    }
    case RecordGuard::ConflictEntry:
        if (write.deleting)
            return QStringLiteral("the owner's or an admin's role");
        if (write.exists)
            return need({QStringLiteral("settings.edit")});
        // A salary slip's entry is made by the payment the server refused: the payroll's work.
        if (lowerText(write.written, "record_type") == QLatin1String("payroll"))
            return need({QStringLiteral("hr.create"), QStringLiteral("hr.edit")});
        // An order's entry is made by the device whose cancel met the order's bill: the
        // restaurant's work.
        if (lowerText(write.written, "record_type") == QLatin1String("restaurant_order"))
            return need({QStringLiteral("restaurant.order.create"), QStringLiteral("restaurant.order.edit"),
                         QStringLiteral("restaurant.order.delete"), QStringLiteral("restaurant.kitchen"),
                         QStringLiteral("sales.create")});
        return need(keysFor(rule->modules, "create") + keysFor(rule->modules, "edit"));
    case RecordGuard::Salary:
        if (!rights.holds(QStringLiteral("salary.view")))
            return QStringLiteral("salary.view");
        break;
    case RecordGuard::Module:
        break;
    }

    QStringList keys = keysFor(rule->modules, action);
    keys += write.deleting ? rule->alsoDelete : write.exists ? rule->alsoEdit : rule->alsoCreate;
    if (write.deleting && !rule->document)
        keys = keysFor(rule->modules, "edit") + keys;
    if (!rights.holdsAny(keys) && derivedOnly(*rule, write, rights))
        return {};
    if (!rights.holdsAny(keys)) {
        // A re-send by another page's work (a sale re-sends its customer's settled opening
        // due, its products' stock, its account) changes nothing but those figures.
        bool followUp = write.exists && !write.deleting && rights.holdsAny(keysFor(workingModules(), "create"));
        if (followUp) {
            for (const QString& field : changedFields(write.stored, write.written)) {
                if (!rule->followUp.contains(field)) {
                    followUp = false;
                    break;
                }
            }
        }
        if (!followUp)
            return keys.join(QLatin1String(" or "));
    }
    if (!write.deleting && rule->payFields && !rights.holds(QStringLiteral("salary.view")) && touchesAny(payFieldNames(), write))
        return QStringLiteral("salary.view");
    if (!write.deleting && rule->roleFields && !rights.holds(QStringLiteral("users.manage"))
        && touchesAny(roleFieldNames(), write))
        return QStringLiteral("users.manage");
    return {};
}

QStringList movementWorkKeys(const QJsonObject& movement)
{
    return movementWork(movement);
}

MovementDocument movementDocument(const QJsonObject& movement)
{
    QString note = movementNote(movement);
    for (const char* prefix : {"SALE_UPDATE ", "SALE_DELETE ", "SALE_CONFLICT "}) {
        if (note.startsWith(QLatin1String(prefix)))
            return {QStringLiteral("sales"), note.mid(qstrlen(prefix)).trimmed()};
    }
    for (const char* prefix : {"PURCHASE_UPDATE ", "PURCHASE_DELETE ", "PURCHASE_CONFLICT "}) {
        if (note.startsWith(QLatin1String(prefix)))
            return {QStringLiteral("purchases"), note.mid(qstrlen(prefix)).trimmed()};
    }
    // A return's note names it and its document: "Sale Return <return> / <sale>".
    static const QRegularExpression returned(QStringLiteral("^(Sale|Purchase) Return (\\S+) / (\\S+)$"));
    if (const QRegularExpressionMatch m = returned.match(note); m.hasMatch())
        return {m.captured(1) == QLatin1String("Sale") ? QStringLiteral("sale_returns") : QStringLiteral("purchase_returns"),
                m.captured(2)};
    const QString kind = movementKind(movement);
    if (kind == QLatin1String("IN") || kind == QLatin1String("OUT")) {
        if (!namesDocumentNumber(note))
            return {};
        return {movementSignedQty(movement) < 0 ? QStringLiteral("sales") : QStringLiteral("purchases"), note};
    }
    return {};
}

QString expenseExchange(const QJsonObject& expense)
{
    return exchangeOfExpense(expense);
}

QStringList derivedFigures(const QString& recordType)
{
    const RecordRule* rule = ruleOf(recordType);
    return rule ? rule->derivedFigures : QStringList();
}

bool setsKeptFigures(const QString& recordType, const Keys& rights)
{
    const RecordRule* rule = ruleOf(recordType);
    return !rule || rule->keptFigures.isEmpty() || rights.holdsAny(keysFor(rule->modules, "edit"));
}

QJsonObject keptRecord(const RecordWrite& write, const Keys& rights)
{
    const RecordRule* rule = ruleOf(write.recordType);
    if (rule && rule->guard == RecordGuard::Movement && write.exists && !write.deleting && !rights.all())
        return keptMovement(write);
    if (rule && !rights.holdsAny(keysFor(rule->modules, "edit")) && derivedOnly(*rule, write, rights)) {
        QJsonObject kept = write.stored;
        for (const QString& field : rule->derivedFigures) {
            if (write.written.contains(field))
                kept.insert(field, write.written.value(field));
        }
        return kept;
    }
    if (rule && write.exists && !write.deleting && !setsKeptFigures(write.recordType, rights)) {
        QJsonObject kept = write.written;
        for (const QString& field : rule->keptFigures) {
            if (write.stored.contains(field))
                kept.insert(field, write.stored.value(field));
            else
                kept.remove(field);
        }
        return kept;
    }
    if (!rule || !rule->payFields || rights.holds(QStringLiteral("salary.view")) || !write.exists)
        return write.written;
    // A member who reads employees without their pay sends them back without it: the pay
    // stays as stored.
    QJsonObject kept = write.written;
    for (const QString& field : payFieldNames()) {
        if (write.stored.contains(field) && !kept.contains(field))
            kept.insert(field, write.stored.value(field));
    }
    return kept;
}

RecordRead readRule(const QString& recordType)
{
    const RecordRule* rule = ruleOf(recordType);
    return rule ? rule->read : RecordRead::Open;
}

bool mayRead(const QString& recordType, const Keys& keys)
{
    const RecordRule* rule = ruleOf(recordType);
    if (!rule || keys.all())
        return true;
    switch (rule->read) {
    case RecordRead::Open:
    case RecordRead::WithoutPay:
        return true;
    case RecordRead::SalaryOnly:
        return keys.holds(QStringLiteral("salary.view"));
    case RecordRead::ModuleView:
        return keys.holdsAny(rule->readViews.isEmpty() ? keysFor(rule->modules, "view") : rule->readViews);
    case RecordRead::Scoped:
        // Each record by its part of the books (mayReadRecord).
        return true;
    }
    return true;
}

QString readScope(const QString& recordType, const QJsonObject& payload)
{
    const RecordRule* rule = ruleOf(recordType);
    if (!rule || rule->read != RecordRead::Scoped)
        return {};
    const QString type = rule->names.first();
    if (type == QLatin1String("account_transactions"))
        return scopeOfModule(postingModule(payload));
    if (type == QLatin1String("accounts")) {
        // Income and expense heads are the books' own; every other account takes and pays money.
        const QString kind = lowerText(payload, "account_type");
        return QLatin1String(kind == QLatin1String("income") || kind == QLatin1String("expense") ? kScopeBooks
                                                                                                  : kScopeTill);
    }
    const QString party = type == QLatin1String("due_settlements")   ? lowerText(payload, "document_type")
                          : type == QLatin1String("sync_conflicts") ? lowerText(payload, "record_type")
                                                                    : lowerText(payload, "partner_type");
    // A salary slip's entry carries both payments of the pay: read with the pay.
    if (type == QLatin1String("sync_conflicts") && party == QLatin1String("payroll"))
        return QLatin1String(kScopePayroll);
    // An order's entry carries its bill: read with the restaurant.
    if (type == QLatin1String("sync_conflicts") && party == QLatin1String("restaurant_order"))
        return QLatin1String(kScopeRestaurant);
    if (party == QLatin1String("sale") || party == QLatin1String("customer"))
        return QLatin1String(kScopeSale);
    if (party == QLatin1String("purchase") || party == QLatin1String("supplier"))
        return QLatin1String(kScopePurchase);
    return QLatin1String(kScopeBooks);
}

QStringList readScopes()
{
    QStringList names = scopeTable().keys();
    names.sort();
    return names;
}

bool mayReadScope(const QString& scope, const Keys& keys)
{
    return keys.all() || scope.isEmpty() || (scopeTable().contains(scope) && keys.holdsAny(scopeViews(scope)));
}

QStringList unreadableScopes(const Keys& keys)
{
    QStringList names;
    for (const QString& scope : readScopes()) {
        if (!mayReadScope(scope, keys))
            names << scope;
    }
    return names;
}

bool mayReadRecord(const QString& recordType, const QJsonObject& payload, const Keys& keys)
{
    return mayRead(recordType, keys) && mayReadScope(readScope(recordType, payload), keys);
}

QStringList postingScopes()
{
    QStringList scopes = postingScopeOfModule().values();
    scopes << QLatin1String(kScopeBooks);
    scopes.removeDuplicates();
    scopes.sort();
    return scopes;
}

bool mayReadEveryPosting(const Keys& keys)
{
    if (keys.all())
        return true;
    for (const QString& scope : postingScopes()) {
        if (!mayReadScope(scope, keys))
            return false;
    }
    return true;
}

bool isBusinessWideType(const QString& recordType)
{
    static const QSet<QString> businessWide = {
        QStringLiteral("customers"),       QStringLiteral("customer"),
        QStringLiteral("suppliers"),       QStringLiteral("supplier"),
        QStringLiteral("products"),        QStringLiteral("product"),
        QStringLiteral("categories"),      QStringLiteral("category"),
        QStringLiteral("brands"),          QStringLiteral("brand"),
        QStringLiteral("units"),           QStringLiteral("unit"),
        QStringLiteral("warranties"),      QStringLiteral("warranty"),
        QStringLiteral("technicians"),     QStringLiteral("technician"),
        QStringLiteral("item_variants"),   QStringLiteral("hr_employees"),
        QStringLiteral("hr_employee"),     QStringLiteral("hr_salary_components"),
        QStringLiteral("hr_salary_component"), QStringLiteral("hr_holidays"),
        QStringLiteral("hr_holiday"),          QStringLiteral("settings"),
        QStringLiteral("business_settings"), QStringLiteral("stock_transfers"),
        QStringLiteral("item_branches"),   QStringLiteral("rst_menu_recipe"),
        QStringLiteral("mfg_raw_materials"), QStringLiteral("mfg_recipes"),
    };
    return businessWide.contains(recordType.trimmed().toLower());
}

QStringList recordBranches(const QString& recordType, const QJsonObject& payload, const QString& mainBranch)
{
    QStringList branches;
    for (const char* field : {"branch_uuid", "from_branch_uuid", "to_branch_uuid"}) {
        const QString uuid = lowerText(payload, field);
        if (!uuid.isEmpty() && !branches.contains(uuid))
            branches << uuid;
    }
    // Sent while its business had one branch, a branch's record names that branch by the
    // sender's own number alone: it is the main branch's.
    if (branches.isEmpty() && !isBusinessWideType(recordType)
        && payload.value(QStringLiteral("branch_id")).toVariant().toInt() > 0 && !mainBranch.trimmed().isEmpty())
        branches << mainBranch.trimmed().toLower();
    return branches;
}

QList<QStringList> settlementNeeds(const QString& source, const QString& documentType, bool namesPartnerPayment)
{
    const QString kind = documentType.trimmed().toLower();
    const QString from = source.trimmed().toLower();
    const bool sale = kind == QLatin1String("sale");
    if (!sale && kind != QLatin1String("purchase"))
        return {};
    const QString module = sale ? QStringLiteral("sales") : QStringLiteral("purchase");
    const auto key = [&module](const char* action) { return QStringList{module + QLatin1Char('.') + QLatin1String(action)}; };
    // A collection on the document and a party's payment spread over its documents: the
    // party's Collect (Pay) Due and the ledger take the create right, the document's own
    // page and the change of a party's payment the edit right.
    if (from == QLatin1String(DueSources::kCollection) || from == QLatin1String(DueSources::kPartnerCollection))
        return {key("create"), key("edit")};
    if (from == QLatin1String(DueSources::kReversal)) {
        // A party's payment changed or deleted; a sale's installment payment reversed, on the
        // installment page, by who may delete the accounts' entries.
        QList<QStringList> needs{key("edit"), key("delete")};
        if (sale && !namesPartnerPayment)
            needs << QStringList{QStringLiteral("accounts.delete"), QStringLiteral("sales.view")};
        return needs;
    }
    // A customer's (supplier's) advance is applied when a sale (purchase) is saved, changed
    // or deleted, and before a payment of his dues.
    if (from == QLatin1String(DueSources::kAdvance))
        return {key("create"), key("edit"), key("delete")};
    if (sale && from == QLatin1String(DueSources::kInstallment))
        return {key("edit")};
    // Written with the document that was paid so: the sale converted from an order, the
    // contract's sale, the exchange's new sale; and money taken into no account, with the
    // document or at a collection on it.
    if (sale
        && (from == QLatin1String(DueSources::kOrderAdvance) || from == QLatin1String(DueSources::kDownPayment)
            || from == QLatin1String(DueSources::kExchange)))
        return {key("create")};
    if (from == QLatin1String(DueSources::kUnposted))
        return {key("create"), key("edit")};
    return {};
}

QList<QStringList> partnerPaymentNeeds(const QString& partnerType, bool takingBack)
{
    const QString party = partnerType.trimmed().toLower();
    QString module;
    if (party == QLatin1String("customer"))
        module = QStringLiteral("sales");
    else if (party == QLatin1String("supplier"))
        module = QStringLiteral("purchase");
    else
        return {};
    const auto key = [&module](const char* action) { return QStringList{module + QLatin1Char('.') + QLatin1String(action)}; };
    // Collected on the party's page or ledger (create), changed in its payments (edit, which
    // takes the old one back and collects anew), deleted there (delete).
    if (takingBack)
        return {key("edit"), key("delete")};
    return {key("create"), key("edit")};
}

QStringList unreadableTypes(const Keys& keys)
{
    QStringList names;
    for (const RecordRule& rule : recordRules()) {
        if (!rule.names.isEmpty() && !mayRead(rule.names.first(), keys))
            names += rule.names;
    }
    return names;
}

QJsonObject forReader(const QString& recordType, const QJsonObject& payload, const Keys& keys)
{
    if (readRule(recordType) != RecordRead::WithoutPay || keys.holds(QStringLiteral("salary.view")))
        return payload;
    QJsonObject copy = payload;
    for (const QString& field : payFieldNames())
        copy.remove(field);
    return copy;
}

QStringList knownTypes()
{
    QStringList names = rulesByName().keys();
    names.sort();
    return names;
}

bool isKnownType(const QString& recordType)
{
    return ruleOf(recordType) != nullptr;
}

QString canonicalType(const QString& recordType)
{
    const RecordRule* rule = ruleOf(recordType);
    return rule && !rule->names.isEmpty() ? rule->names.first() : recordType.trimmed().toLower();
}

double movementSignedQty(const QJsonObject& movement)
{
    const double qty = movement.value(QStringLiteral("qty")).toVariant().toDouble();
    const QString kind = movementKind(movement);
    if (kind == QLatin1String("OUT"))
        return -std::fabs(qty);
    if (kind == QLatin1String("IN"))
        return std::fabs(qty);
    return qty;
}

} // namespace RecordRights
