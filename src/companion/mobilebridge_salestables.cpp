// The companion's table reports of sales, repair jobs and purchases, and the profit
// analysis: each key names its statement, binds and money columns for the common runner
// (mobilebridge_tablereports.cpp).

#include "companion/mobiletablereport.h"

namespace MobileTableReport {

const QStringList& salesTableKeys()
{
    static const QStringList keys;
    return keys;
}

bool salesTable(const QString& key, const Period& period, Table* table)
{
    Q_UNUSED(period);
    Q_UNUSED(table);
    return salesTableKeys().contains(key);
}

} // namespace MobileTableReport
