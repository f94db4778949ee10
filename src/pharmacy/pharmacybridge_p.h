#pragma once

// What the pharmacy facade's source files share: the refusal map, the list conversion and
// the entry check every method makes. Internal to the facade.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace Pharmacy::BridgeDetail {

// Rights of the desktop's pharmacy pages: the workspace opens for either.
inline const QStringList kWorkspaceRights{QStringLiteral("sales.view"), QStringLiteral("inventory.view")};

// {ok: false, error: text}: the answer of every refused or failed operation.
inline QVariantMap bridgeFailure(const QString& text)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

inline QVariantList bridgeRows(const QList<QVariantMap>& rows)
{
    QVariantList out;
    out.reserve(rows.size());
    for (const QVariantMap& row : rows)
        out.append(row);
    return out;
}

// Empty when the shop is a pharmacy, the user holds one of `rights` and the pharmacy
// service is ready; else the refusal ("You do not have permission to <doing>.").
// `prepare` false leaves the service's preparation to the caller's service call.
QString bridgeEntryRefusal(const QStringList& rights, const QString& doing, bool prepare = true);

} // namespace Pharmacy::BridgeDetail
