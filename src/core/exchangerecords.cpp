#include "core/exchangerecords.h"

#include <QCryptographicHash>

namespace ExchangeRecords {

namespace {

// Short enough for the server whatever the numbers.
QString exchangeRecordIdentity(const QString& oldSale, const QString& fact)
{
    const QByteArray key = (oldSale + QLatin1Char('|') + fact).toUtf8();
    return QStringLiteral("exc-") + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(32));
}

} // namespace

QString carried(const QString& oldSale, const QString& returnNo)
{
    return exchangeRecordIdentity(oldSale, QStringLiteral("carried|") + returnNo);
}

QString takenBack(const QString& oldSale, const QString& returnNo)
{
    return exchangeRecordIdentity(oldSale, QStringLiteral("taken back|") + returnNo);
}

} // namespace ExchangeRecords
