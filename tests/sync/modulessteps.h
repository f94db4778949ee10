#pragma once

// The kinds of step of the modules' randomized day (modulesrun.h), their names, the roles that
// may take each, and the devices that take them.

#include "shoptill.h"

#include <QString>

#include <memory>

namespace ModulesRun {

enum class Role { Owner, Office, Cashier };

enum class Step {
    BuyBatch,
    SellMedicine,
    ReturnOnTab,
    ReturnOnForm,
    ExpiryExchange,
    MarkDamaged,
    Hire,
    GenerateSalaries,
    PaySalary,
    SalaryAdvance,
    TakeLoan,
    Repay,
    DeleteRepayment,
    Contract,
    Collect,
    ReverseCollection,
    Produce,
    ReverseProduction,
    PlaceOrder,
    AddDish,
    MergeOrders,
    PayOrder,
    CancelOrder,
    ReturnDish,
    SalaryPaidApart,
    BatchOversoldApart,
    RepaidApart,
    CollectedApart,
    PaidCancelledApart,
    MergedWhileAddedApart,
    ChangedWhileMovedApart,
    BilledTwiceApart,
    ReturnedTwiceApart,
    DeleteAdvance,
    CancelSlip,
    RecordLeave,
    RemoveLeave,
    DeleteLoan,
    UndoneApart,
    DeletedWhileRepaidApart,
    SlipPaidCancelledApart,
    AdjustStock,
    ReverseAdjustment,
    CancelExchange,
    MarkAttendance,
    Choose,
    ServerDown,
    ServerUp,
    Restart,
    Sync,
    Count
};

inline const char* stepName(Step s)
{
    static const char* const names[] = {"buy batch", "sell medicine", "return on tab", "return on form", "expiry exchange",
                                        "mark damaged", "hire", "generate salaries", "pay salary", "salary advance",
                                        "take loan", "repay", "delete repayment", "contract", "collect",
                                        "reverse collection", "produce", "reverse production", "place order",
                                        "add dish", "merge orders", "pay order", "cancel order", "return dish",
                                        "salary paid apart", "batch oversold apart", "repaid apart", "collected apart",
                                        "paid cancelled apart", "merged while added apart", "changed while moved apart", "billed twice apart", "returned twice apart",
                                        "delete advance", "cancel slip", "record leave", "remove leave", "delete loan",
                                        "undone apart", "deleted while repaid apart", "slip paid cancelled apart", "adjust stock",
                                        "reverse adjustment", "cancel exchange", "mark attendance", "choose", "server down",
                                        "server up", "restart", "sync"};
    static_assert(sizeof(names) / sizeof(names[0]) == int(Step::Count));
    return names[int(s)];
}

// The kind of step of that name; Step::Count for none.
inline Step stepNamed(const QString& name)
{
    return stepOfName<Step>(name, stepName);
}

// What each role's rights let it do here: the cashier sells, takes returns and exchanges,
// collects installments and takes, adds to, changes, merges, splits and bills restaurant orders; buying, stock,
// staff and pay, attendance, loans, contracts, reversals, cancelling an order or an exchange
// and the workshop are the owner's, on either of her devices, and only the owner chooses a side of a meeting.
inline bool mayTake(Role role, Step s)
{
    switch (s) {
    case Step::SellMedicine:
    case Step::ReturnOnTab:
    case Step::ReturnOnForm:
    case Step::ExpiryExchange:
    case Step::Collect:
    case Step::PlaceOrder:
    case Step::AddDish:
    case Step::MergeOrders:
    case Step::PayOrder:
    case Step::ReturnDish:
    case Step::MergedWhileAddedApart:
    case Step::ChangedWhileMovedApart:
    case Step::BilledTwiceApart:
    case Step::ReturnedTwiceApart:
    case Step::BatchOversoldApart:
    case Step::CollectedApart:
    case Step::ServerDown:
    case Step::ServerUp:
    case Step::Restart:
    case Step::Sync:
    case Step::Count:
        return true;
    case Step::Choose:
        return role == Role::Owner;
    default:
        return role != Role::Cashier;
    }
}

// Requests one sync may make, whatever the day did: the shop's push and pull and the
// pharmacy's, each a page or a few, a page taken whose answer was lost sent once more.
inline constexpr int kMostRequests = 24;

inline const char* const kMedicines[] = {"NAPA", "SECLO"};

struct Device
{
    Role role;
    std::unique_ptr<ShopTill> till;
    QString name() const { return till->name; }
    // What the role is served of the modules: the cashier no pay, no workshop, no purchases.
    bool readsPay() const { return role != Role::Cashier; }
    bool readsWorkshop() const { return role != Role::Cashier; }
};

} // namespace ModulesRun
