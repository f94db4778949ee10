// Which documents print in the pharmacy layout, and which page layout renders them.

#include "pharmacy/pharmacydocs.h"

#include "data/settings/businessmode.h"
#include "pharmacy/pharmacydocs_p.h"
#include "pharmacy/pharmacydocstext.h"
#include "pharmacy/pharmacyinvoice.h"

namespace Pharmacy::Docs {

// Picks the page layout for a printed document by passing a layout name from function to function.
// Paper text becomes a PaperSize, layoutFor turns that into a name, and the sale builder hands the
// name to render. The names in layoutFor and render must stay identical, because an unmatched name
// falls through to A4.
bool pharmacyOnly(QSqlDatabase db)
{
    if (!db.isOpen())
        return false;
    return businessMode(db) == BusinessMode::Pharmacy;
}

QString invoiceTypeSetting(QSqlDatabase db)
{
    return Text::setting(db, QStringLiteral("invoice_type"), QStringLiteral("a4"));
}

QString render(QSqlDatabase db, const Doc& d, const QString& invoiceType)
{
    if (invoiceType == QLatin1String("thermal80"))
        return Layout::thermal(db, d, false);
    if (invoiceType == QLatin1String("thermal58"))
        return Layout::thermal(db, d, true);
    return Layout::a4(db, d);
}

} // namespace Pharmacy::Docs

namespace Pharmacy {

PaperSize paperFromString(const QString& s)
{
    // Only the start of the trimmed text counts, so " 58mm " gives Thermal58, while "roll 80" or
    // an empty string gives A4.
    const QString t = s.trimmed().toLower();
    if (t.startsWith(QLatin1String("58")))
        return Thermal58;
    if (t.startsWith(QLatin1String("80")))
        return Thermal80;
    return A4;
}

QString layoutFor(PaperSize size)
{
    switch (size) {
    case Thermal58:
        return QStringLiteral("thermal58");
    case Thermal80:
        return QStringLiteral("thermal80");
    default:
        return QStringLiteral("a4");
    }
}

QString buildInvoiceHtml(QSqlDatabase db, const QString& saleId, PaperSize size)
{
    return Docs::saleInvoice(db, saleId, layoutFor(size));
}

} // namespace Pharmacy
