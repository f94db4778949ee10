#include "core/linkplaces.h"

#include <QCryptographicHash>

#include <cmath>

namespace LinkPlaces {

namespace {

// Short enough for the server whatever the document's number.
QString linkPlaceIdentity(const char* kind, const QString& facts)
{
    return QLatin1String(kind)
        + QString::fromLatin1(QCryptographicHash::hash(facts.toUtf8(), QCryptographicHash::Sha1).toHex().left(32));
}

} // namespace

QString cents(double amount)
{
    return QString::number(std::round(std::fabs(amount) * 100.0) / 100.0, 'f', 2);
}

QString place(const QString& documentType, const QString& documentId, int before)
{
    return linkPlaceIdentity("lnk-", QStringLiteral("%1|%2|linked|%3").arg(documentType, documentId).arg(before));
}

QString takeBackRecord(const QString& place, double amount)
{
    return linkPlaceIdentity("lnt-", place + QLatin1Char('|') + cents(amount));
}

QString refusedRecord(const QString& place, double amount)
{
    return linkPlaceIdentity("lnt-", place + QLatin1Char('|') + cents(amount) + QStringLiteral("|refused"));
}

QString lastReleaseRecord(const QString& documentId, int before)
{
    return QStringLiteral("unp-")
        + QString::fromLatin1((documentId + QStringLiteral("|linked|%1").arg(before)).toUtf8().toHex());
}

QString lastReleaseGiveBack(const QString& linkRecord)
{
    return linkPlaceIdentity("lnt-", linkRecord + QStringLiteral("|refused"));
}

} // namespace LinkPlaces
