/*
 * Passes an identity down the call stack through one thread-local slot that take() empties.
 */
#include "data/money/postingidentity.h"

#include "core/undonames.h"


namespace PostingIdentity {

namespace {

thread_local QString t_nextPostingIdentity;

} // namespace

Scope::Scope(const QString& identity)
    : m_before(t_nextPostingIdentity)
{
    t_nextPostingIdentity = identity.trimmed();
}

Scope::~Scope()
{
    // Gives an enclosing scope its identity back, or nothing if that was already taken.
    t_nextPostingIdentity = m_before;
}

QString take()
{
    QString identity;
    identity.swap(t_nextPostingIdentity);
    return identity;
}

QString derived(const QString& key)
{
    return UndoNames::postingIdentity(key);
}

} // namespace PostingIdentity
