#pragma once

// The business SMS account of the companion facade's cloud tests, on the cloud stand-in:
// one registered business (made on first use, its owner signed in for every test) and the
// messages it sent since its account was last set.

#include "cloud/apiclient.h"
#include "companionfixture.h"
#include "support/cloudstandin.h"

#include <QJsonArray>
#include <QJsonObject>

class CompanionSmsAccount
{
public:
    explicit CompanionSmsAccount(CloudStandin& standin, QString email, QString device)
        : m_standin(standin), m_email(std::move(email)), m_device(std::move(device))
    {
    }

    // Points the business API at the stand-in and signs the owner in (in branch 3 of the
    // companion fixture), with "Corner Shop" as the shop name; false when a step failed.
    bool signIn()
    {
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        api.setDeviceUuid(m_device);
        if (m_businessId == 0) {
            if (!api.registerAccount(QStringLiteral("Owner"), m_email, QStringLiteral("password1"),
                                     QStringLiteral("Corner Shop"), {})) {
                qWarning().noquote() << "registerAccount:" << api.lastError();
                return false;
            }
            m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
            m_token = api.token();
        }
        if (m_businessId <= 0)
            return false;
        api.setToken(m_token);
        CompanionFixture::signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, QString::number(m_businessId));
        QString error;
        if (!CompanionFixture::dm().setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Corner Shop"), &error)) {
            qWarning().noquote() << "shop_name:" << error;
            return false;
        }
        return true;
    }

    qint64 businessId() const { return m_businessId; }

    // Sets the switch and balance; sent() counts from here.
    void set(bool enabled, int balance)
    {
        m_standin.command(QStringLiteral("sms.set"), {{QStringLiteral("business_id"), m_businessId},
                                                      {QStringLiteral("enabled"), enabled},
                                                      {QStringLiteral("balance"), balance}});
        m_sentBefore = all().size();
    }

    QJsonArray sent()
    {
        const QJsonArray everything = all();
        QJsonArray mine;
        for (qsizetype i = m_sentBefore; i < everything.size(); ++i)
            mine.append(everything.at(i));
        return mine;
    }

private:
    QJsonArray all()
    {
        return m_standin.command(QStringLiteral("sms.messages"), {{QStringLiteral("business_id"), m_businessId}})
            .value(QStringLiteral("messages"))
            .toArray();
    }

    CloudStandin& m_standin;
    QString m_email;
    QString m_device;
    qint64 m_businessId = 0;
    QString m_token;
    qsizetype m_sentBefore = 0;
};
