#pragma once

#include "data/money/postingidentity.h"

#include <QString>

// The postings of a loan and of its deletion are named by the loan's sync identity, every
// device alike: the loan deleted on two devices apart gives its money back once, and where a
// repayment made apart met the deletion, the deletion's money is taken back once, on whichever
// device finds the loan standing.
namespace LoanUndo {

// The loan's own money: its principal into (or out of) its account.
inline QString disbursementIdentity(const QString& loanUid)
{
    return PostingIdentity::derived(QStringLiteral("loan:") + loanUid);
}

// The principal given back by the loan's deletion.
inline QString deletionIdentity(const QString& loanUid)
{
    return PostingIdentity::derived(QStringLiteral("loan-deleted:") + loanUid);
}

// The deletion's money taken back: the loan stands, repaid on another device apart.
inline QString deletionTakenBackIdentity(const QString& loanUid)
{
    return PostingIdentity::derived(QStringLiteral("loan-deletion-taken-back:") + loanUid);
}

} // namespace LoanUndo
