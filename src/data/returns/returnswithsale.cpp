#include "data/returns/returnswithsale.h"

#include <QStringList>

namespace ReturnsWithSale {

namespace {

// Only the thread that writes the file takes documents back.
QStringList& returnsWithSaleGoing()
{
    static thread_local QStringList going;
    return going;
}

} // namespace

Scope::Scope(const QString& saleNo) : m_saleNo(saleNo.trimmed())
{
    returnsWithSaleGoing().append(m_saleNo);
}

Scope::~Scope()
{
    returnsWithSaleGoing().removeOne(m_saleNo);
}

bool goes(const QString& saleNo)
{
    const QString key = saleNo.trimmed();
    return !key.isEmpty() && returnsWithSaleGoing().contains(key);
}

} // namespace ReturnsWithSale
