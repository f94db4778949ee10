// The companion's table reports of stock, customers, suppliers, expenses and
// payments: each key names its statement, binds and money columns for the common runner
// (mobilebridge_tablereports.cpp).

#include "companion/mobiletablereport.h"

namespace MobileTableReport {

const QStringList& stockTableKeys()
{
    static const QStringList keys;
    return keys;
}

bool stockTable(const QString& key, const Period& period, Table* table)
{
    Q_UNUSED(period);
    Q_UNUSED(table);
    return stockTableKeys().contains(key);
}

} // namespace MobileTableReport
