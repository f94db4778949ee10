#pragma once

#include "core/undonames.h"
#include "data/money/postingidentity.h"
#include "data/money/postingorigin.h"

#include <QSqlDatabase>
#include <QString>

// The postings of a loan and of its deletion are named by the loan's sync identity, every
// device alike: the loan deleted on two devices apart gives its money back once, and where a
// repayment made apart met the deletion, the deletion's money is taken back once, on whichever
// device puts the loan back. A loan put back so may be deleted again: each deletion is named by
// how many before it were taken back, so a later one is a record of its own.
namespace LoanUndo {

// The loan's own money: its principal into (or out of) its account.
inline QString disbursementIdentity(const QString& loanUid)
{
    return PostingIdentity::derived(QStringLiteral("loan:") + loanUid);
}

// The principal given back by the loan's deletion, the loan having been put back `generation`
// times before it.
inline QString deletionIdentity(const QString& loanUid, int generation = 0)
{
    return UndoNames::loanDeletion(loanUid, generation);
}

// That deletion's money taken back: the loan stands, repaid on another device apart.
inline QString deletionTakenBackIdentity(const QString& loanUid, int generation = 0)
{
    return PostingIdentity::derived(QStringLiteral("loan-deletion-taken-back:") + loanUid
                                    + (generation > 0 ? QStringLiteral(":%1").arg(generation) : QString()));
}

// How many of the loan's deletions were taken back, as the postings here say: the generation
// of its next deletion.
inline int deletionsTakenBack(QSqlDatabase db, const QString& loanUid)
{
    int generation = 0;
    while (PostingOrigin::exists(db, deletionTakenBackIdentity(loanUid, generation)))
        ++generation;
    return generation;
}

} // namespace LoanUndo
