#include "core/exchangerecords.h"

#include <QCryptographicHash>
#include <QRegularExpression>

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

QString newSaleNote(const QString& oldSale, const QString& returnNo)
{
    return QStringLiteral("Exchange from %1 (return %2)").arg(oldSale, returnNo);
}

bool madeBy(const QString& notes, QString* oldSale, QString* returnNo)
{
    static const QRegularExpression made(QStringLiteral("^Exchange from (\\S+) \\(return (\\S+)\\)$"));
    const QRegularExpressionMatch from = made.match(notes.trimmed());
    if (!from.hasMatch())
        return false;
    *oldSale = from.captured(1);
    *returnNo = from.captured(2);
    return true;
}

} // namespace ExchangeRecords
