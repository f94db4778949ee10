#include "data/money/postingidentity.h"

#include <QUuid>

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
    static const QUuid space = QUuid::fromString(QStringLiteral("{5d1f6a86-3c0e-4f63-9a57-2f1c0b9e7d42}"));
    return QStringLiteral("atx_") + QUuid::createUuidV5(space, key).toString(QUuid::WithoutBraces);
}

} // namespace PostingIdentity
