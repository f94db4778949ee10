#pragma once

#include "data/databasemanager.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QByteArray>
#include <QVariant>
#include <QString>

// Answers, for one stored document, which value of a shop or invoice setting applies: the
// value saved with the document when it has one, else today's setting. A reprint thus
// shows the header of the day the document was posted.
class InvoiceSettings
{
public:
    explicit InvoiceSettings(const QString& snapshotJson)
    {
        if (snapshotJson.trimmed().isEmpty())
            return;
        const QJsonDocument doc = QJsonDocument::fromJson(snapshotJson.toUtf8());
        if (doc.isObject())
            m_snap = doc.object();
    }

    QString get(const QString& key, const QString& def = QString()) const
    {
        const QString saved = valueText(m_snap.value(key)).trimmed();
        if (!saved.isEmpty())
            return saved;
        // A snapshot written for a branch carries its own logo; today's logo may belong to
        // another shop, so it must not leak onto an old document.
        if (!m_snap.isEmpty() && m_snap.contains(QStringLiteral("branch_uuid")) && key == QLatin1String("shop_logo"))
            return QString();
        const QString live = DatabaseManager::instance().branchSetting(key, def, 0);
        return live.trimmed().isEmpty() ? def : live;
    }

    QString snapshotLogoUri() const
    {
        const QJsonValue v = m_snap.value(QStringLiteral("shop_logo_thumb"));
        if (!v.isString())
            return QString();
        return logoDataUri(v.toString());
    }

    bool hasSnapshot() const { return !m_snap.isEmpty(); }

    // A data URI for Base64 logo bytes, or empty unless they decode to a PNG or JPEG image:
    // the text is placed inside an HTML attribute, so nothing else may pass.
    static QString logoDataUri(const QString& base64)
    {
        if (base64.isEmpty() || containsNonBase64(base64))
            return QString();
        const auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return QString();
        const QByteArray& bytes = *decoded;
        if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
            return QStringLiteral("data:image/png;base64,") + base64;
        if (bytes.startsWith("\xff\xd8\xff"))
            return QStringLiteral("data:image/jpeg;base64,") + base64;
        return QString();
    }

private:
    static bool containsNonBase64(const QString& s)
    {
        for (const QChar c : s) {
            const char16_t u = c.unicode();
            const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '+'
                || u == '/' || u == '=';
            if (!ok)
                return true;
        }
        return false;
    }

    static QString valueText(const QJsonValue& v)
    {
        switch (v.type()) {
        case QJsonValue::String:
            return v.toString();
        case QJsonValue::Double:
            return v.toVariant().toString();
        case QJsonValue::Bool:
            return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        default:
            return QString();
        }
    }

    QJsonObject m_snap;
};
