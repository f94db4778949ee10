#pragma once

// A member of the shop signed in with her own token from a device she registered, pushing
// through a client of her own what no device of this program sends, as the tests of the
// server's checks do it.

#include "shoptill.h"
#include "support/cloudstandin.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QUuid>

namespace {

struct MemberClient
{
    QString token, device;

    bool signIn(CloudStandin& standin, qint64 business, const QString& email, QString* error)
    {
        device = QStringLiteral("till-") + QUuid::createUuid().toString(QUuid::Id128);
        const CloudStandin::Answer in = standin.request(
            QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
            {{QStringLiteral("identity"), email}, {QStringLiteral("email"), email},
             {QStringLiteral("password"), QStringLiteral("password1")}, {QStringLiteral("device_uuid"), device}});
        token = in.json.value(QStringLiteral("token")).toString();
        const CloudStandin::Answer registered = standin.request(
            QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/devices").arg(business), token,
            {{QStringLiteral("device_uuid"), device}, {QStringLiteral("name"), QStringLiteral("Till")},
             {QStringLiteral("platform"), QStringLiteral("desktop")}});
        if (token.isEmpty() || registered.json.value(QStringLiteral("device_code")).toString().isEmpty()) {
            *error = compactJson(in.json) + compactJson(registered.json);
            return false;
        }
        return true;
    }

    static QJsonObject record(const QString& type, const QString& id, const QJsonObject& payload, bool deleting = false)
    {
        return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                {QStringLiteral("record_type"), type},
                {QStringLiteral("record_id"), id},
                {QStringLiteral("operation"), deleting ? QStringLiteral("delete") : QStringLiteral("upsert")},
                {QStringLiteral("payload"), payload}};
    }

    // What the server said of each record of the push, by record id: "taken", or why not.
    QHash<QString, QString> push(CloudStandin& standin, qint64 business, const QJsonArray& records)
    {
        const CloudStandin::Answer a = standin.request(
            QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), token,
            {{QStringLiteral("device_uuid"), device}, {QStringLiteral("records"), records}});
        QHash<QString, QString> said;
        for (const QJsonValue& v : a.json.value(QStringLiteral("acked")).toArray())
            said.insert(v[QStringLiteral("record_id")].toString(), QStringLiteral("taken"));
        for (const QJsonValue& v : a.json.value(QStringLiteral("refused")).toArray())
            said.insert(v[QStringLiteral("record_id")].toString(), v[QStringLiteral("message")].toString());
        for (const QJsonValue& v : a.json.value(QStringLiteral("conflicts")).toArray())
            said.insert(v[QStringLiteral("record_id")].toString(), v[QStringLiteral("reason")].toString());
        return said;
    }
};

} // namespace
