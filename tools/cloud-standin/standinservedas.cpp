/*
 * Builds the piece of an answer that tells a device what its member's pulls leave out, with a hash
 * over role, keys and branches.
 */
#include "standinservedas.h"

#include "standinreadmarks.h"
#include "standinrights.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace Standin::ServedAs {

QByteArray field(Store& store, qint64 businessId, qint64 userId, const QString& role, const Rights& rights)
{
    QStringList unreadable = rights.unreadableTypes();
    for (const QString& part : rights.unreadableScopes())
        unreadable << QStringLiteral("part:") + part;
    QString branches = QStringLiteral("*");
    if (!rights.holdsAll()) {
        const ReadMarks::GivenBranches given = ReadMarks::givenBranches(store, businessId, userId);
        // "-" stands for a member given no branch, so that an empty list is not left to be read as
        // anything else.
        if (!given.every) {
            QStringList list(given.given.cbegin(), given.given.cend());
            list.sort();
            branches = list.isEmpty() ? QStringLiteral("-") : list.join(QLatin1Char(','));
        }
    }
    // Role "cashier", key "sales.create" and branch "3" are hashed as "cashier|sales.create|3".
    const QString marked = QStringList{role.trimmed().toLower(), rights.grantedText(), branches}.join(QLatin1Char('|'));
    const QJsonObject served{
        {QStringLiteral("mark"),
         QString::fromLatin1(QCryptographicHash::hash(marked.toUtf8(), QCryptographicHash::Sha1).toHex())},
        {QStringLiteral("unreadable"), unreadable.join(QLatin1Char(','))},
        {QStringLiteral("branches"), branches}};
    // The leading comma means this must follow another field of the answer's object.
    return ",\"served_as\":" + QJsonDocument(served).toJson(QJsonDocument::Compact);
}

} // namespace Standin::ServedAs
