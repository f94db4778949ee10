#pragma once

// Which figures of the period statements the signed-in user's device can add up whole. A
// device holds the records its user is served (core/recordrights.h): a manager without the
// salary right is sent no salary slip and none of its postings, a role without the books'
// rights no loan, a role without the assets' rights no maintenance. What such a device
// sums for a figure made of records it is not sent is part of the figure, never the figure:
// the statements show it only where every record it is made of is served, and "—" with the
// reason otherwise, as the balance sheet does (data/money/ledgerreach.h).
namespace StatementReach {

struct Reach
{
    bool sales = true;
    bool purchases = true;
    bool repairs = true;
    bool expenses = true;
    bool payroll = true;
    bool manufacturing = true;
    bool stockLosses = true;
    bool assets = true;
    bool installments = true;
    bool loans = true;
    bool postings = true; // every posting into the money accounts

    // The profit and loss, line by line.
    bool salesRevenue() const { return sales; }
    bool repairRevenue() const { return repairs; }
    bool otherIncome() const { return purchases && installments && loans; }
    bool totalRevenue() const { return salesRevenue() && repairRevenue() && otherIncome(); }
    bool cogs() const { return sales; }
    bool foodWaste() const { return manufacturing; }
    bool writtenOff() const { return stockLosses; }
    bool directCost() const { return cogs() && foodWaste() && writtenOff(); }
    bool grossProfit() const { return totalRevenue() && directCost(); }
    bool expenseHeads() const { return expenses; }
    bool salary() const { return expenses && payroll; }
    bool assetMaintenance() const { return assets; }
    bool productionLabour() const { return manufacturing; }
    bool operatingExpense() const { return expenses && payroll && assets && productionLabour(); }
    bool netProfit() const { return grossProfit() && operatingExpense(); }
    // What the payment summary and the cash report read: the money the accounts moved.
    bool moneyMoved() const { return postings; }
    bool whole() const { return netProfit() && moneyMoved(); }
};

// The signed-in user's reach, by the rights the server serves records by (read on the
// interface thread). A file nobody is signed in to yet reads its own records whole.
Reach ofUser();

} // namespace StatementReach
