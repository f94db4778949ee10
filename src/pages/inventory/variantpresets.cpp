/*
 * Supplies the preset texts for size systems, sizes, colours and collections, picked by business
 * mode. A caller first asks for the size systems of a mode, then passes one of those texts back to
 * get its sizes, so the labels in the first function and the tests in the second have to agree.
 * Nothing is kept between calls.
 */
#include "pages/inventory/variantpresets.h"

#include "data/settings/businessmode.h"

namespace {

bool footwear(int mode)
{
    return mode == Pharmacy::Footwear;
}

QStringList numberRange(int from, int to, int step)
{
    QStringList out;
    // Both ends are included when the step lands on them: 26 to 44 by 2 gives 26, 28 and so on up
    // to 44, ten entries. The step must be above zero, or n would never pass `to`.
    for (int n = from; n <= to; n += step)
        out << QString::number(n);
    return out;
}

} // namespace

QStringList variantSizeSystems(int mode)
{
    if (footwear(mode))
        return {QStringLiteral("EU"), QStringLiteral("UK"), QStringLiteral("US"), QStringLiteral("Free Size")};
    return {QStringLiteral("Alpha (S-XXL)"), QStringLiteral("Waist (26-44)"), QStringLiteral("Kids (Age)"),
            QStringLiteral("Free Size")};
}

QStringList variantSizePresets(int mode, const QString& system)
{
    // Tested before the mode because both modes offer this system.
    if (system == QLatin1String("Free Size"))
        return {QStringLiteral("Free Size")};
    if (footwear(mode)) {
        if (system == QLatin1String("UK"))
            return numberRange(2, 13, 1);
        if (system == QLatin1String("US"))
            return numberRange(4, 14, 1);
        // In footwear mode this serves EU and also an unknown or empty system: 35 to 47, thirteen
        // sizes.
        return numberRange(35, 47, 1);
    }
    // Matching on the first word lets the bracketed part of the label change without breaking this
    // branch, but the numbers below do not follow the label.
    if (system.startsWith(QLatin1String("Waist")))
        return numberRange(26, 44, 2);
    if (system.startsWith(QLatin1String("Kids")))
        return {QStringLiteral("0-3M"), QStringLiteral("3-6M"), QStringLiteral("6-12M"), QStringLiteral("1-2Y"),
                QStringLiteral("2-3Y"), QStringLiteral("3-4Y"), QStringLiteral("4-5Y"), QStringLiteral("5-6Y"),
                QStringLiteral("6-7Y"), QStringLiteral("7-8Y"), QStringLiteral("9-10Y"), QStringLiteral("11-12Y")};
    // Alpha has no test of its own: it is the fallback for clothing, so an unknown or empty system
    // gets these letters too.
    return {QStringLiteral("XS"), QStringLiteral("S"), QStringLiteral("M"), QStringLiteral("L"),
            QStringLiteral("XL"), QStringLiteral("XXL"), QStringLiteral("3XL"), QStringLiteral("4XL")};
}

QStringList variantColorPresets(int mode)
{
    QStringList colours{QStringLiteral("Black"), QStringLiteral("White"), QStringLiteral("Grey"),
                        QStringLiteral("Navy Blue"), QStringLiteral("Blue"), QStringLiteral("Sky Blue"),
                        QStringLiteral("Red"), QStringLiteral("Maroon"), QStringLiteral("Green"),
                        QStringLiteral("Olive"), QStringLiteral("Yellow"), QStringLiteral("Orange"),
                        QStringLiteral("Pink"), QStringLiteral("Purple"), QStringLiteral("Brown"),
                        QStringLiteral("Beige"), QStringLiteral("Cream"), QStringLiteral("Golden"),
                        QStringLiteral("Silver"), QStringLiteral("Multicolor")};
    // The two leather shades go at the end, so the shared colours keep the same order in both
    // modes.
    if (footwear(mode))
        colours << QStringLiteral("Tan") << QStringLiteral("Camel");
    return colours;
}

QStringList variantCollectionPresets(int mode)
{
    if (footwear(mode))
        return {QStringLiteral("Regular"), QStringLiteral("Casual"), QStringLiteral("Formal"), QStringLiteral("Sports"),
                QStringLiteral("Party"),   QStringLiteral("Summer"), QStringLiteral("Winter"), QStringLiteral("Eid")};
    return {QStringLiteral("Regular"), QStringLiteral("Casual"), QStringLiteral("Formal"), QStringLiteral("Party"),
            QStringLiteral("Sports"),  QStringLiteral("Summer"), QStringLiteral("Winter"), QStringLiteral("Spring"),
            QStringLiteral("Eid"),     QStringLiteral("Puja")};
}
