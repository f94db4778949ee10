#pragma once

// What a money account stands for in the statements, from its name, type and sub-type as
// the account form writes them: the till and the bank on the assets' side, capital and
// loans on the other, the accounts whose amounts the statements take from the modules
// (payables, receivables, stock) and the income and expense accounts the balance sheet
// leaves out. One reading for the balance sheet, the trial balance and the cash report.

#include <QString>

#include <initializer_list>

namespace AccountKinds {

enum Kind {
    Skipped,                // type "income" or "expense": no balance sheet line
    PersonalLoanReceivable, // a personal loan the shop gave, kept in the ledger
    Equity,                 // capital
    LoanLiability,          // a loan taken, kept in the ledger
    Derived,                // stands for a module's figure (payable, receivable, stock...)
    Bank,
    Cash,
    Other,                  // none of the above: no balance sheet line
};

inline bool hasAny(const QString& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text.contains(QLatin1String(w)))
            return true;
    return false;
}

// `name`, `type` and `sub` as stored; compared in lower case, type and sub-type trimmed.
inline Kind kindOf(const QString& name, const QString& type, const QString& sub)
{
    const QString n = name.toLower();
    const QString t = type.trimmed().toLower();
    const QString s = sub.trimmed().toLower();
    if (t == QLatin1String("income") || t == QLatin1String("expense"))
        return Skipped;
    if (s.contains(QLatin1String("receivable personal loan")))
        return PersonalLoanReceivable;
    const bool derivedSub =
        hasAny(s, {"fixed", "inventory", "receivable", "work in", "wip", "raw", "payable", "customer advance"});
    const bool nameLoan = n.contains(QLatin1String("loan"));
    const bool equity = !nameLoan
        && (hasAny(t, {"equity", "capital", "owner"}) || hasAny(s, {"capital", "equity", "retained"})
            || hasAny(n, {"capital", "equity"}));
    if (equity)
        return Equity;
    if (!derivedSub && (s.contains(QLatin1String("loan")) || t.contains(QLatin1String("liabilit")) || nameLoan))
        return LoanLiability;
    if (derivedSub)
        return Derived;
    if (hasAny(s, {"bank", "saving"}) || t.contains(QLatin1String("saving"))
        || hasAny(n, {"bank", "dbbl", "saving", "save", "bkash", "nagad", "rocket", "upay"}))
        return Bank;
    if (s.contains(QLatin1String("cash")) || t.contains(QLatin1String("cash")) || t == QLatin1String("current")
        || t == QLatin1String("asset") || n.contains(QLatin1String("cash")))
        return Cash;
    return Other;
}

// Whether the account's balance is a credit by nature (capital, loans, payables, income),
// so the trial balance shows it on the credit side and counts its transfers the other way
// round: money moved out of a capital or loan account into the till adds to it.
inline bool creditByNature(const QString& name, const QString& type, const QString& sub)
{
    const Kind k = kindOf(name, type, sub);
    if (k == Equity || k == LoanLiability)
        return true;
    const QString t = type.trimmed().toLower();
    const QString s = sub.trimmed().toLower();
    if (t == QLatin1String("income") || hasAny(t, {"revenue", "liabilit", "payable"}))
        return true;
    return k == Derived && hasAny(s, {"payable", "customer advance"});
}

} // namespace AccountKinds
