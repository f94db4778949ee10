#include "cloud/cloudmask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>

namespace {

const QString kMask = QStringLiteral("[masked]");

// Shorter values would mask ordinary words of a message.
constexpr int kShortestSecret = 4;

// The forms a value takes when a server quotes it back.
QStringList quotedForms(const QString& secret)
{
    QStringList forms{secret};
    const QString percent = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    const QString html = secret.toHtmlEscaped();
    const QByteArray json = QJsonDocument(QJsonArray{secret}).toJson(QJsonDocument::Compact);
    const QString jsonForm = QString::fromUtf8(json.mid(2, json.size() - 4)); // inside ["..."]
    for (const QString& form : {percent, html, jsonForm}) {
        if (!forms.contains(form))
            forms << form;
    }
    return forms;
}

} // namespace

namespace CloudMask {

QString masked(const QString& text, const QStringList& secrets)
{
    QString out = text;

    // Longest first, so that a value holding another is masked whole.
    QStringList forms;
    for (const QString& secret : secrets) {
        if (secret.size() >= kShortestSecret)
            forms << quotedForms(secret);
    }
    std::sort(forms.begin(), forms.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    for (const QString& form : std::as_const(forms))
        out.replace(form, kMask);

    static const QRegularExpression param(
        QStringLiteral("(?<![A-Za-z0-9_])(key|api_?key|token|access_token|id_token|idToken|refresh_token|"
                       "refreshToken|oobCode|password|client_secret)=[^&\\s\"'<>#]*"),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(param, QStringLiteral("\\1=") + kMask);

    static const QRegularExpression member(
        QStringLiteral("\"(idToken|id_token|refreshToken|refresh_token|accessToken|access_token|token|"
                       "password|apiKey|api_key|key|oobCode|client_secret|secret|postBody)\"(\\s*):(\\s*)"
                       "\"(?:[^\"\\\\]|\\\\.)*\""),
        QRegularExpression::CaseInsensitiveOption);
    out.replace(member, QStringLiteral("\"\\1\"\\2:\\3\"") + kMask + QLatin1Char('"'));

    static const QRegularExpression bearer(QStringLiteral("\\bBearer\\s+[^\\s\"',;]+"),
                                           QRegularExpression::CaseInsensitiveOption);
    out.replace(bearer, kMask);

    // Unsigned tokens end in a dot and short test tokens fall below the run length, so
    // JSON Web Tokens are recognised by their shape.
    static const QRegularExpression jwt(
        QStringLiteral("eyJ[A-Za-z0-9_-]{6,}\\.[A-Za-z0-9_-]*(?:\\.[A-Za-z0-9_-]*)?"));
    out.replace(jwt, kMask);

    // Record ids are UUIDs, which a message about a record should keep.
    static const QRegularExpression tokenRun(QStringLiteral("[A-Za-z0-9+/_=-]{32,}"));
    static const QRegularExpression uuid(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    QString result;
    qsizetype from = 0;
    for (auto it = tokenRun.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch run = it.next();
        if (uuid.match(run.captured()).hasMatch())
            continue;
        result += QStringView(out).mid(from, run.capturedStart() - from);
        result += kMask;
        from = run.capturedEnd();
    }
    result += QStringView(out).mid(from);
    return result;
}

QString masked(const QByteArray& text, const QStringList& secrets)
{
    return masked(QString::fromUtf8(text), secrets);
}

} // namespace CloudMask
