/*
 * Translates record type names between local, API and document-store vocabularies through fixed
 * tables. Two of the functions share one hash lookup that trims and lower-cases the name, while
 * the third walks an array of rows and only lower-cases. None of them reports an unknown name: it
 * comes back normalised, so a caller cannot tell a listed name from an unlisted one. The tables
 * for the two directions between local and API names are separate and do not undo each other, so a
 * new alias has to be considered in each.
 */
#include "sync/recordtypenames.h"

#include <QHash>

namespace RecordTypeNames {

namespace {

// The key serves as its own default, so a miss returns the normalised name and not the caller's
// spelling: with the table of apiRecordType, " Sale " gives "sales", while the unlisted " Expense
// " gives "expense".
QString lookup(const QHash<QString, QString>& table, const QString& name)
{
    const QString key = name.trimmed().toLower();
    return table.value(key, key);
}

} // namespace

// Product and item names, singular or plural, meet in "items". Entries that map a name to itself,
// such as "installment_schedule", give what the fallback would give anyway.
QString apiRecordType(const QString& recordType)
{
    // Built on the first call and only read afterwards. Keys must be written trimmed and in lower
    // case, since the lookup normalises the name but not the table.
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("category"), QStringLiteral("categories")},
        {QStringLiteral("brand"), QStringLiteral("brands")},
        {QStringLiteral("unit"), QStringLiteral("units")},
        {QStringLiteral("warranty"), QStringLiteral("warranties")},
        {QStringLiteral("customer"), QStringLiteral("customers")},
        {QStringLiteral("supplier"), QStringLiteral("suppliers")},
        {QStringLiteral("item"), QStringLiteral("items")},
        {QStringLiteral("items"), QStringLiteral("items")},
        {QStringLiteral("product"), QStringLiteral("items")},
        {QStringLiteral("products"), QStringLiteral("items")},
        {QStringLiteral("job"), QStringLiteral("jobsheets")},
        {QStringLiteral("device"), QStringLiteral("devices")},
        {QStringLiteral("technician"), QStringLiteral("technicians")},
        {QStringLiteral("sale"), QStringLiteral("sales")},
        {QStringLiteral("purchase"), QStringLiteral("purchases")},
        {QStringLiteral("quotation"), QStringLiteral("quotations")},
        {QStringLiteral("sale_order"), QStringLiteral("sale_orders")},
        {QStringLiteral("purchase_order"), QStringLiteral("purchase_orders")},
        {QStringLiteral("stock_movement"), QStringLiteral("stock_movements")},
        {QStringLiteral("sale_return"), QStringLiteral("sale_returns")},
        {QStringLiteral("purchase_return"), QStringLiteral("purchase_returns")},
        {QStringLiteral("installment_contract"), QStringLiteral("installment_contracts")},
        {QStringLiteral("installment_schedule"), QStringLiteral("installment_schedule")},
        {QStringLiteral("installment_payment"), QStringLiteral("installment_payments")},
        {QStringLiteral("installment_payment_allocation"),
         QStringLiteral("installment_payment_allocations")},
        {QStringLiteral("installment_agreement"), QStringLiteral("installment_agreements")},
        {QStringLiteral("installment_agreement_guarantor"),
         QStringLiteral("installment_agreement_guarantors")},
        {QStringLiteral("account"), QStringLiteral("accounts")},
        {QStringLiteral("accounts"), QStringLiteral("accounts")},
        {QStringLiteral("account_transaction"), QStringLiteral("account_transactions")},
        {QStringLiteral("account_transactions"), QStringLiteral("account_transactions")},
    };
    return lookup(aliases, recordType);
}

// Several API types land on one collection, so the result does not tell which kind arrived:
// "sale_lines" and "sales" both give "sales". Nor is this the inverse of apiRecordType:
// "item_serials" gives "products", which that table turns into "items".
QString localRecordType(const QString& apiType)
{
    // Apart from "item" and "product", singular names are not listed: "sale" stays "sale" here,
    // although apiRecordType makes it "sales".
    static const QHash<QString, QString> aliases = {
        {QStringLiteral("item"), QStringLiteral("products")},
        {QStringLiteral("items"), QStringLiteral("products")},
        {QStringLiteral("product"), QStringLiteral("products")},
        {QStringLiteral("products"), QStringLiteral("products")},
        {QStringLiteral("jobsheets"), QStringLiteral("jobsheets")},
        {QStringLiteral("unit_conversions"), QStringLiteral("units")},
        {QStringLiteral("item_serials"), QStringLiteral("products")},
        {QStringLiteral("purchase_lines"), QStringLiteral("purchases")},
        {QStringLiteral("purchase_order_lines"), QStringLiteral("purchase_orders")},
        {QStringLiteral("purchase_return_items"), QStringLiteral("purchase_returns")},
        {QStringLiteral("sale_lines"), QStringLiteral("sales")},
        {QStringLiteral("sale_order_lines"), QStringLiteral("sale_orders")},
        {QStringLiteral("sale_return_items"), QStringLiteral("sale_returns")},
        {QStringLiteral("stock_adjustment_lines"), QStringLiteral("stock_adjustments")},
    };
    return lookup(aliases, apiType);
}

// Several spellings share a collection: "repair", "job" and "jobsheet" all give "jobsheets". A
// name with blanks around it matches no row and is returned with them.
QString documentStoreCollection(const QString& recordType)
{
    struct Row
    {
        // Four is the widest row below; a fifth name in a row would not compile until this is
        // raised.
        const char* names[4]; // unused slots stay null
        const char* collection;
    };
    // Tested in this order; the first row naming the type wins.
    static const Row rows[] = {
        {{"customer", "customers"}, "customers"},
        {{"product", "products", "item"}, "products"},
        {{"supplier", "suppliers"}, "suppliers"},
        {{"purchase", "purchases"}, "purchases"},
        {{"sale", "sales"}, "sales"},
        {{"job", "jobsheet", "jobsheets", "repair"}, "jobsheets"},
        {{"device", "devices"}, "devices"},
        {{"technician", "technicians"}, "technicians"},
        {{"category", "categories"}, "categories"},
        {{"brand", "brands"}, "brands"},
        {{"unit", "units"}, "units"},
        {{"warranty", "warranties"}, "warranties"},
        {{"installment_contract", "installment_contracts"}, "installment_contracts"},
        {{"installment_schedule"}, "installment_schedule"},
        {{"installment_payment", "installment_payments"}, "installment_payments"},
        {{"installment_payment_allocation", "installment_payment_allocations"},
         "installment_payment_allocations"},
        {{"installment_agreement", "installment_agreements"}, "installment_agreements"},
        {{"installment_agreement_guarantor", "installment_agreement_guarantors"},
         "installment_agreement_guarantors"},
        {{"expense", "expenses"}, "expenses"},
        {{"asset", "assets"}, "assets"},
        {{"account", "accounts"}, "accounts"},
        {{"account_transaction", "account_transactions"}, "account_transactions"},
        {{"stock_movement", "stock_movements"}, "stock_movements"},
        {{"stock_adjustment", "stock_adjustments"}, "stock_adjustments"},
        {{"quotation", "quotations", "estimate", "estimates"}, "quotations"},
        {{"sale_order", "sale_orders", "sales_order", "sales_orders"}, "sale_orders"},
        {{"purchase_order", "purchase_orders", "purchases_order"}, "purchase_orders"},
        {{"rma", "rma_record", "rma_records"}, "rma_records"},
        {{"hr_employee", "hr_employees"}, "hr_employees"},
        {{"hr_employee_branches"}, "hr_employee_branches"},
        {{"hr_attendance"}, "hr_attendance"},
        {{"hr_salary_component", "hr_salary_components"}, "hr_salary_components"},
        {{"hr_salary_advance", "hr_salary_advances"}, "hr_salary_advances"},
        {{"hr_payroll"}, "hr_payroll"},
        {{"hr_payroll_item", "hr_payroll_items"}, "hr_payroll_items"},
        {{"hr_salary_history"}, "hr_salary_history"},
        {{"hr_holiday", "hr_holidays"}, "hr_holidays"},
        {{"hr_leave", "hr_leaves"}, "hr_leaves"},
        {{"expiry_exchange", "expiry_exchanges"}, "expiry_exchanges"},
    };
    const QString type = recordType.toLower();
    for (const Row& row : rows) {
        for (const char* name : row.names) {
            // The null test has to come first: a QLatin1String made from null is empty and equals
            // an empty type, so without it an empty name would match an unused slot of the first
            // row and come back as "customers".
            if (name && type == QLatin1String(name))
                return QLatin1String(row.collection);
        }
    }
    return type;
}

} // namespace RecordTypeNames
