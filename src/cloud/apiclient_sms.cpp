// SMS through the business API: status, settings and sending one message.

#include "cloud/apiclient.h"

#include "cloud/cloudmessages.h"

namespace {
using CloudMessages::kInvalidBusiness;
}

// Reads the SMS state of a business, changes its settings and sends single messages, each through
// requireIds and then request(). A false result can come from the id check, the request or the
// content of the answer: the status must hold an object, and a send can be turned down in an
// answer that itself arrived properly.
bool ApiClient::getSmsStatus(qint64 businessId, QVariantMap* outSms)
{
    if (!requireIds({businessId}, kInvalidBusiness))
        return false;
    QVariantMap answer;
    if (!request(QStringLiteral("GET"), QStringLiteral("/businesses/%1/sms").arg(businessId), nullptr,
                 &answer))
        return false;
    const QVariant sms = answer.value(QStringLiteral("sms"));
    // A missing "sms" fails here as well, and outSms then keeps what it held.
    if (sms.typeId() != QMetaType::QVariantMap) {
        m_lastError = QStringLiteral("Invalid SMS response");
        return false;
    }
    if (outSms)
        *outSms = sms.toMap();
    return true;
}

bool ApiClient::setSmsSettings(qint64 businessId, bool enabled, const QString& senderId)
{
    if (!requireIds({businessId}, kInvalidBusiness))
        return false;
    QVariantMap body{{QStringLiteral("enabled"), enabled}};
    // Null and empty differ here: QString() leaves sender_id out of the body, while "" is sent as
    // an empty value.
    if (!senderId.isNull())
        body.insert(QStringLiteral("sender_id"), senderId);
    return request(QStringLiteral("POST"), QStringLiteral("/businesses/%1/sms/settings").arg(businessId),
                   &body, nullptr);
}

bool ApiClient::sendSms(qint64 businessId, const QString& number, const QString& message,
                        const QString& refType, const QString& refId, int* outBalance)
{
    if (!requireIds({businessId}, kInvalidBusiness))
        return false;
    // Blank text counts as missing. The number is sent trimmed, but the message goes out exactly
    // as written.
    if (number.trimmed().isEmpty() || message.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("number and message required");
        return false;
    }
    QVariantMap body{{QStringLiteral("number"), number.trimmed()},
                     {QStringLiteral("message"), message},
                     {QStringLiteral("ref_type"), refType.isEmpty() ? QStringLiteral("manual") : refType},
                     {QStringLiteral("device_uuid"), deviceUuid()}};
    if (!refId.isEmpty())
        body.insert(QStringLiteral("ref_id"), refId);
    QVariantMap answer;
    if (!request(QStringLiteral("POST"), QStringLiteral("/businesses/%1/sms/send").arg(businessId),
                 &body, &answer))
        return false;
    // Written before the answer's verdict is looked at, so a refused message still reports the
    // balance; an answer without one gives 0.
    if (outBalance)
        *outBalance = answer.value(QStringLiteral("balance")).toInt();
    // Only an "ok" that is present and false is a refusal; an answer without the key counts as
    // accepted.
    if (answer.contains(QStringLiteral("ok")) && !answer.value(QStringLiteral("ok")).toBool()) {
        // The server's own reason when it gives one; otherwise a plain text, so that a caller
        // that shows lastError() never shows an empty message.
        m_lastError = answer.value(QStringLiteral("message")).toString();
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral("The server did not accept the SMS.");
        return false;
    }
    return true;
}
