/*
 * Turns the signed-in user's held rights into one flag per kind of record, which Reach's own
 * methods then combine into the statement lines that can be shown whole.
 */
#include "data/reports/statementreach.h"

#include "core/recordrights.h"
#include "data/settings/permissioncheck.h"

#include <initializer_list>

namespace StatementReach {

Reach ofUser()
{
    Reach r;
    const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
    // Every flag of Reach starts true, so returning it untouched means full reach; past this point
    // `keys` holds a value and may be dereferenced.
    if (!keys || keys->all())
        return r;
    // One unreadable type fails the group: with sales readable but sale_returns not, `sales` is
    // false, and so are cogs() and netProfit().
    const auto served = [&keys](std::initializer_list<const char*> types) {
        for (const char* type : types) {
            if (!RecordRights::mayRead(QLatin1String(type), *keys))
                return false;
        }
        return true;
    };
    r.sales = served({"sales", "sale_returns"});
    r.purchases = served({"purchases"});
    r.repairs = served({"jobsheets"});
    r.expenses = served({"expenses"});
    r.payroll = served({"hr_payroll"});
    r.manufacturing = served({"mfg_productions", "mfg_ledger"});
    r.stockLosses = served({"stock_adjustments", "stock_transfers"});
    // A fixed asset's maintenance travels with the asset.
    r.assets = served({"assets"});
    r.installments = served({"installment_payments", "installment_contracts"});
    // A loan's repayments and collections travel with the loan.
    r.loans = served({"loans"});
    r.postings = RecordRights::mayReadEveryPosting(*keys);
    return r;
}

} // namespace StatementReach
