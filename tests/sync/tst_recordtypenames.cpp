// The three translations of record type names, one row per name: local to business API,
// business API to local, local to document-store collection.

#include "support/testmain.h"
#include "sync/recordtypenames.h"

#include <QtTest>

class TestRecordTypeNames : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
};

void TestRecordTypeNames::names_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");

    auto add = [](const char* direction, const char* name, const char* expected) {
        QTest::addRow("%s %s", direction, name) << QString::fromLatin1(direction)
                                                << QString::fromLatin1(name)
                                                << QString::fromLatin1(expected);
    };

    // Local record type -> business API.
    const char* const toApi[][2] = {
        {"category", "categories"}, {"brand", "brands"}, {"unit", "units"}, {"warranty", "warranties"},
        {"customer", "customers"}, {"supplier", "suppliers"}, {"item", "items"}, {"items", "items"},
        {"product", "items"}, {"products", "items"}, {"job", "jobsheets"}, {"device", "devices"},
        {"technician", "technicians"}, {"sale", "sales"}, {"purchase", "purchases"},
        {"quotation", "quotations"}, {"sale_order", "sale_orders"}, {"purchase_order", "purchase_orders"},
        {"stock_movement", "stock_movements"}, {"sale_return", "sale_returns"},
        {"purchase_return", "purchase_returns"}, {"installment_contract", "installment_contracts"},
        {"installment_schedule", "installment_schedule"}, {"installment_payment", "installment_payments"},
        {"installment_payment_allocation", "installment_payment_allocations"},
        {"installment_agreement", "installment_agreements"},
        {"installment_agreement_guarantor", "installment_agreement_guarantors"},
        {"account", "accounts"}, {"accounts", "accounts"}, {"account_transaction", "account_transactions"},
        {"account_transactions", "account_transactions"},
        // trimmed and lower-cased; unlisted names pass through
        {" SALE ", "sales"}, {"SALE_ORDER", "sale_orders"}, {"expense", "expense"},
        {"branch_settings", "branch_settings"}, {"hr_leave", "hr_leave"}, {"estimate", "estimate"},
        {"", ""}, {"   ", ""},
    };
    for (const auto& row : toApi)
        add("api", row[0], row[1]);

    // Business API -> local collection.
    const char* const toLocal[][2] = {
        {"item", "products"}, {"items", "products"}, {"product", "products"}, {"products", "products"},
        {"jobsheets", "jobsheets"}, {"unit_conversions", "units"}, {"item_serials", "products"},
        {"purchase_lines", "purchases"}, {"purchase_order_lines", "purchase_orders"},
        {"purchase_return_items", "purchase_returns"}, {"sale_lines", "sales"},
        {"sale_order_lines", "sale_orders"}, {"sale_return_items", "sale_returns"},
        {"stock_adjustment_lines", "stock_adjustments"},
        {"Sale_Lines ", "sales"}, {"customers", "customers"},
    };
    for (const auto& row : toLocal)
        add("local", row[0], row[1]);

    // Local record type -> document-store collection.
    const char* const toCollection[][2] = {
        {"customer", "customers"}, {"customers", "customers"}, {"product", "products"},
        {"products", "products"}, {"item", "products"}, {"supplier", "suppliers"},
        {"suppliers", "suppliers"}, {"purchase", "purchases"}, {"purchases", "purchases"},
        {"sale", "sales"}, {"sales", "sales"}, {"job", "jobsheets"}, {"jobsheet", "jobsheets"},
        {"jobsheets", "jobsheets"}, {"device", "devices"}, {"devices", "devices"},
        {"technician", "technicians"}, {"technicians", "technicians"}, {"category", "categories"},
        {"categories", "categories"}, {"brand", "brands"}, {"brands", "brands"}, {"unit", "units"},
        {"units", "units"}, {"warranty", "warranties"}, {"warranties", "warranties"},
        {"installment_contract", "installment_contracts"},
        {"installment_contracts", "installment_contracts"},
        {"installment_schedule", "installment_schedule"},
        {"installment_payment", "installment_payments"},
        {"installment_payments", "installment_payments"},
        {"installment_payment_allocation", "installment_payment_allocations"},
        {"installment_payment_allocations", "installment_payment_allocations"},
        {"installment_agreement", "installment_agreements"},
        {"installment_agreements", "installment_agreements"},
        {"installment_agreement_guarantor", "installment_agreement_guarantors"},
        {"installment_agreement_guarantors", "installment_agreement_guarantors"},
        {"expense", "expenses"}, {"expenses", "expenses"}, {"asset", "assets"}, {"assets", "assets"},
        {"account", "accounts"}, {"accounts", "accounts"},
        {"account_transaction", "account_transactions"},
        {"account_transactions", "account_transactions"}, {"stock_movement", "stock_movements"},
        {"stock_movements", "stock_movements"}, {"stock_adjustment", "stock_adjustments"},
        {"stock_adjustments", "stock_adjustments"}, {"quotation", "quotations"},
        {"quotations", "quotations"}, {"estimate", "quotations"}, {"estimates", "quotations"},
        {"sale_order", "sale_orders"}, {"sale_orders", "sale_orders"}, {"sales_order", "sale_orders"},
        {"sales_orders", "sale_orders"}, {"purchase_order", "purchase_orders"},
        {"purchase_orders", "purchase_orders"}, {"rma", "rma_records"}, {"rma_record", "rma_records"},
        {"rma_records", "rma_records"}, {"hr_employee", "hr_employees"}, {"hr_employees", "hr_employees"},
        {"hr_employee_branches", "hr_employee_branches"}, {"hr_attendance", "hr_attendance"},
        {"hr_salary_component", "hr_salary_components"},
        {"hr_salary_components", "hr_salary_components"},
        {"hr_salary_advance", "hr_salary_advances"}, {"hr_salary_advances", "hr_salary_advances"},
        {"hr_payroll", "hr_payroll"}, {"hr_payroll_item", "hr_payroll_items"},
        {"hr_payroll_items", "hr_payroll_items"}, {"hr_salary_history", "hr_salary_history"},
        {"hr_holiday", "hr_holidays"}, {"hr_holidays", "hr_holidays"}, {"hr_leave", "hr_leaves"},
        {"hr_leaves", "hr_leaves"},
        // lower-cased only: the blank stays; unlisted names are their own collection
        {"SALE", "sales"}, {" sale", " sale"}, {"items", "items"}, {"sale_return", "sale_return"},
        {"branch_settings", "branch_settings"},
    };
    for (const auto& row : toCollection)
        add("collection", row[0], row[1]);
}

void TestRecordTypeNames::names()
{
    QFETCH(QString, direction);
    QFETCH(QString, name);
    QFETCH(QString, expected);

    QString actual;
    if (direction == QLatin1String("api"))
        actual = RecordTypeNames::apiRecordType(name);
    else if (direction == QLatin1String("local"))
        actual = RecordTypeNames::localRecordType(name);
    else
        actual = RecordTypeNames::documentStoreCollection(name);
    QCOMPARE(actual, expected);
}

ORVANE_TEST_GUILESS_MAIN(TestRecordTypeNames)
#include "tst_recordtypenames.moc"
