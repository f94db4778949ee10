#pragma once

#include <QString>

// The returns of a sale taken back because the sale itself goes next (a deletion kept over
// a change, a sale set aside by a meeting): each return's deletion gives its units to no
// sale, since its sale is leaving too, and is not refused for a unit another sale holds
// (the other side of that very meeting). The sale's deletion then settles the units.
namespace ReturnsWithSale {

class Scope
{
public:
    explicit Scope(const QString& saleNo);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    QString m_saleNo;
};

// Whether the sale's returns are being taken back with it.
bool goes(const QString& saleNo);

} // namespace ReturnsWithSale
