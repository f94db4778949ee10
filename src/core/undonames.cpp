/*
 * Turns a text key into a posting identity by hashing it within a fixed namespace, so identities
 * need no stored state or lookup. The builders differ only in the key text they pass to
 * postingIdentity(), and mayBeOneUndo() recognises the result by its prefix and UUID version.
 */
#include "core/undonames.h"

#include <QUuid>

#include <cmath>

namespace UndoNames {

QString postingIdentity(const QString& key)
{
    // Changing this namespace or any key text below gives new identities that no longer match
    // those already written.
    static const QUuid space = QUuid::fromString(QStringLiteral("{5d1f6a86-3c0e-4f63-9a57-2f1c0b9e7d42}"));
    return QStringLiteral("atx_") + QUuid::createUuidV5(space, key).toString(QUuid::WithoutBraces);
}

QString deletionPutBack(const QString& postingId)
{
    return postingIdentity(QStringLiteral("deletion-put-back:") + postingId);
}

QString repaymentPosting(const QString& what, const QString& repaymentId)
{
    return postingIdentity(QStringLiteral("loan-repayment-%1:%2").arg(what, repaymentId));
}

QString repaymentReversal(const QString& what, const QString& repaymentId)
{
    // For "principal" and "r1" the hashed key is "loan-repayment-principal:r1:deleted".
    return repaymentPosting(what, repaymentId + QStringLiteral(":deleted"));
}

QString loanDeletion(const QString& loanUid, int generation)
{
    // Generation 0 adds no suffix; generation 2 of "L1" gives "loan-deleted:L1:2".
    return postingIdentity(QStringLiteral("loan-deleted:") + loanUid
                           + (generation > 0 ? QStringLiteral(":%1").arg(generation) : QString()));
}

namespace {

// An identity this release gave a posting by what it is for (postingIdentity()).
bool namedUndoIdentity(const QString& identity)
{
    // Version 5 UUIDs report Sha1; random ones and unparsable text do not.
    return identity.startsWith(QLatin1String("atx_"))
        && QUuid::fromString(QStringView(identity).mid(4)).version() == QUuid::Sha1;
}

} // namespace

bool mayBeOneUndo(const QString& identity, double debit, double credit, const QString& otherIdentity,
                  double otherDebit, double otherCredit)
{
    constexpr double kSameMoney = 0.005;
    if (std::abs(debit - otherDebit) > kSameMoney || std::abs(credit - otherCredit) > kSameMoney)
        return false;
    const QString one = identity.trimmed();
    const QString other = otherIdentity.trimmed();
    // Two different hashed names are two undos; if either is not hashed, the names cannot settle
    // it.
    return one == other || !namedUndoIdentity(one) || !namedUndoIdentity(other);
}

QStringList undoIdentitiesOf(const QString& recordType, const QString& recordId)
{
    const QString id = recordId.trimmed();
    if (id.isEmpty())
        return {};
    if (recordType == QLatin1String("loan_payments"))
        return {repaymentReversal(QStringLiteral("principal"), id), repaymentReversal(QStringLiteral("interest"), id),
                repaymentReversal(QStringLiteral("expense"), id)};
    if (recordType == QLatin1String("loans"))
        return {loanDeletion(id)};
    return {};
}

} // namespace UndoNames
