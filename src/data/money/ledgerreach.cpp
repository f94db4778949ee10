/*
 * Answers three yes-or-no questions about the ledger from the rights keys the user holds, looked
 * up afresh on every call; where there are no keys, each answer is yes.
 */
#include "data/money/ledgerreach.h"

#include "core/recordrights.h"
#include "data/settings/permissioncheck.h"

#include <QJsonObject>

namespace LedgerReach {

bool readsEveryPosting()
{
    const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
    return !keys || RecordRights::mayReadEveryPosting(*keys);
}

bool setsServerBalance()
{
    const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
    return !keys
        || (RecordRights::mayReadEveryPosting(*keys) && RecordRights::setsKeptFigures(QStringLiteral("accounts"), *keys));
}

bool readsPostingsOf(const QStringList& postingTypes)
{
    const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
    if (!keys)
        return true;
    // The first type that may not be read settles the answer as no, and an empty list gives yes.
    for (const QString& type : postingTypes) {
        const QJsonObject posting{{QStringLiteral("type"), type}};
        if (!RecordRights::mayReadRecord(QStringLiteral("account_transactions"), posting, *keys))
            return false;
    }
    return true;
}

} // namespace LedgerReach
