/*
 * Builds the sidebar's menu as plain data: a fixed list of top-level pages and groups, each with
 * an icon code point, a label, a tool tip and a page number. build() writes the list through small
 * helpers, and entries() keeps the one copy that callers share. Neither permissions nor the
 * business mode are looked at here, so the list is the same for every user.
 */
#include "app/shellmenu.h"

namespace ShellMenu {

namespace {

// The texts are decoded as UTF-8 because not all are ASCII: the Kitchen Dashboard tool tip has a
// long dash.
SubEntry sub(char16_t icon, const char* text, const char* tooltip, int page)
{
    return {icon, QString::fromUtf8(text), QString::fromUtf8(tooltip), page};
}

// A top-level page entry, or a group (page -1) with its entries.
MenuEntry entry(const SubEntry& head, QList<SubEntry> children = {})
{
    // The values are filled in by position, so their order has to follow the fields of MenuEntry.
    // The list arrives by value and is moved on, which saves a copy.
    return {head.icon, head.text, head.tooltip, head.page, std::move(children)};
}

// A page without children: the default empty list of entry() is kept.
MenuEntry top(char16_t icon, const char* text, const char* tooltip, int page)
{
    return entry(sub(icon, text, tooltip, page));
}

// Passes -1 as the page, since a group opens none itself. Its children carry the page numbers.
MenuEntry group(char16_t icon, const char* text, const char* tooltip, QList<SubEntry> children)
{
    return entry(sub(icon, text, tooltip, -1), std::move(children));
}

// The order here is the order of the menu, but page numbers do not follow it: RMA Replace is 11
// and stands before Warranty, which is 10. An entry that is moved keeps its number. Each number
// appears once, between 0 and 40; 19, 20 and 33 have no entry. A new icon also needs a row in the
// table of ShellGlyphs, or glyph() returns the code point as it is.
QList<MenuEntry> build()
{
    return {
        top(0xE80F, "Dashboard", "Overview", 0),
        group(0xE716, "Customers", "Customers & Ledger",
              {sub(0xE77B, "Customer List", "Customer Database", 1),
               sub(0xE8F1, "Customer Ledger", "Customer Ledger", 2)}),
        group(0xE90F, "Repair", "Repair Module",
              {sub(0xE770, "Devices", "Device Registration", 3), sub(0xE8C8, "Job Sheet", "Repair Ticket", 4),
               sub(0xE716, "Technicians", "Repair Technicians", 5),
               sub(0xE895, "RMA Replace", "Serial Replace", 11), sub(0xE72E, "Warranty", "Warranty Tracking", 10)}),
        group(0xE71D, "Item", "Items and label printing",
              {sub(0xE71D, "Item Inventory", "Item inventory", 7), sub(0xE8A5, "Label Print", "Print SKU labels", 23),
               sub(0xE8B5, "Stock Adjustment", "Stock Increase / Decrease", 24),
               sub(0xE8B4, "Warehouse", "Multi-warehouse & transfer", 32),
               sub(0xE8AB, "Branch Transfer", "Move stock between branches", 40),
               sub(0xE95E, "Batch & Expiry", "Batch, expiry and medicine stock", 34),
               sub(0xE000, "Medicine Alerts", "Expiring / low stock medicines", 35)}),
        group(0xE719, "Sales", "Sales & Returns",
              {sub(0xE8FD, "Restaurant Order", "Restaurant POS, Tables & Orders", 37),
               sub(0xE719, "Sales Invoice", "Billing & Invoice", 8), sub(0xE8CC, "POS", "Point of Sale", 26),
               sub(0xE8A1, "Estimate/Quotation", "Quotation & Estimate", 27),
               sub(0xE8C8, "Sale Order", "Sales Order", 28),
               sub(0xE72C, "Sale Return", "Sale Return & History", 9),
               sub(0xE777, "Expiry Exchange", "Expired product exchange & loss", 38),
               sub(0xE8D4, "Installment / EMI", "Installment Sales & Collection", 30)}),
        group(0xE896, "Purchase", "Purchases & Returns",
              {sub(0xE896, "Purchase Entry", "Purchase Entry", 12), sub(0xE8C7, "Purchase Order", "Purchase Order", 29),
               sub(0xE74D, "Purchase Return", "Purchase Return & History", 13)}),
        top(0xE7BE, "Manufacturing", "Manufacturing & Production", 31),
        top(0xE7BE, "Kitchen Dashboard", "Kitchen Display – Accept & Serve Orders", 39),
        group(0xE7E3, "Suppliers", "Suppliers & Ledger",
              {sub(0xE7E3, "Supplier List", "Suppliers", 14), sub(0xE8F1, "Supplier Ledger", "Supplier Ledger", 15)}),
        group(0xE1D0, "Accounts", "Accounts and loans",
              {sub(0xE1D0, "Account Management", "Accounts and financial reports", 22),
               sub(0xE825, "Loan Management", "Bank & personal loans, repayments", 36)}),
        group(0xE77B, "HR", "Human Resources", {sub(0xE7BE, "Employees", "Employee Directory", 6)}),
        top(0xE8C7, "Expenses", "Expense Management", 16),
        top(0xE8B7, "Fixed Assets", "Company Fixed Assets", 17),
        top(0xE9D2, "Reports", "Analytics", 18),
        top(0xE74C, "Backup", "Backup & Restore", 25),
        top(0xE713, "Settings", "Configuration", 21),
    };
}

} // namespace

const QList<MenuEntry>& entries()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and later calls cost nothing. The language makes this first initialisation happen once
    // even if two threads arrive together.
    static const QList<MenuEntry> menu = build();
    return menu;
}

} // namespace ShellMenu
