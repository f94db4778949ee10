#pragma once

// What the facade's HR, payroll and salary set-up writes share (not part of the facade).

#include "auth/rolemanager.h"
#include "query/mobilequery.h"

#include <QRegularExpression>
#include <QString>

namespace MobileHr {

// The branch an HR write goes to, once the user holds "hr.<action>"; 0 with the reason in
// *why otherwise (the branch's refusal first, then `refusal`).
inline int writeBranch(const QString& action, const QString& refusal, QString* why)
{
    const int branch = MobileQuery::financialWriteBranch(why);
    if (branch > 0 && !RoleManager::instance().hasPermission(QStringLiteral("hr.") + action)) {
        *why = refusal;
        return 0;
    }
    return branch;
}

// A month as the screens send it: "YYYY-MM".
inline bool isMonth(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    return form.match(text).hasMatch();
}

} // namespace MobileHr
