#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// Turning entries of the cloud medicine catalogue into the shop's own medicines.
namespace Pharmacy {

struct ImportResult
{
    int added = 0;        // new medicines with their unit hints and catalogue link
    int alreadyThere = 0; // imported before, or the same medicine entered by hand
    QStringList failed;   // one text per entry that failed, in entry order
};

// Imports catalogue entries ("cid", "brand_name", "generic_name", "strength",
// "dosage_form", "manufacturer", "category", "use_for", "ref_price"). Each entry is
// all or nothing: one that fails leaves no medicine, master or mapping of its own behind.
ImportResult importCatalogEntries(QSqlDatabase db, const QList<QVariantMap>& entries);
// The item imported from catalogue entry `cid`, 0 when there is none.
int importedItemId(QSqlDatabase db, const QString& cid);
// The first number in a price text ("Tk 12.50" gives 12.5), 0 when there is none or it is
// no price (see readCatalogPrice).
double parseCatalogPrice(const QVariant& value);
// As parseCatalogPrice, false for a figure that is no price: a number written with an
// exponent ("1e300", which would otherwise read as its first digit), one that is not finite,
// or one beyond the largest amount the program keeps. *price is 0 then.
bool readCatalogPrice(const QVariant& value, double* price);

} // namespace Pharmacy
