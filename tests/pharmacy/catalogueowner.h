#pragma once

// A shop owner signed in to the loopback stand-in, whose medicine catalogue holds exactly
// the entries a test gives it.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/apiclienttestutil.h"

#include <QJsonArray>

namespace CatalogueOwner {

// `count` entries "<prefix>0001"... named "Brand 0001"..., odd ones tablets, even ones syrups.
inline QJsonArray entries(int count, const QString& prefix = QStringLiteral("C"))
{
    QJsonArray items;
    for (int i = 1; i <= count; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        items.append(QJsonObject{{"cid", prefix + n},
                                 {"brand_name", QStringLiteral("Brand ") + n},
                                 {"generic_name", "Generic"},
                                 {"strength", QStringLiteral("%1 mg").arg(i)},
                                 {"dosage_form", i % 2 ? "Tablet" : "Syrup"},
                                 {"manufacturer", "Maker"},
                                 {"category", "General"},
                                 {"use_for", "Human"},
                                 {"ref_price", "2"}});
    }
    return items;
}

// Replaces the catalogue with `catalogue`, registers a new owner under `email` and signs
// them in locally as admin; the business id.
inline qint64 signIn(CloudStandin& standin, const QJsonArray& catalogue, const QString& email)
{
    standin.command(QStringLiteral("pharmacy.catalog.clear"));
    standin.command(QStringLiteral("pharmacy.catalog.add"), {{"items", catalogue}});
    ApiClient::instance().configure(standin.baseUrl(), 10000, QString());
    const ApiTest::Owner owner = ApiTest::registerOwner(email);
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                       QString::number(owner.businessId), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), 0);
    return owner.businessId;
}

} // namespace CatalogueOwner
