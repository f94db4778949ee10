/*
 * Keeps the list of accessory keys and rewrites a stored, comma-separated accessories text so that
 * translated names become their keys. names() decides which translations count; ComboKeys supplies
 * the English word.
 */
#include "pages/repairs/deviceaccessories.h"

#include "ui/combokeys.h"

namespace DeviceAccessories {

const QStringList& names()
{
    static const QStringList list{QStringLiteral("Charger"),  QStringLiteral("Bag"),         QStringLiteral("Mouse"),
                                  QStringLiteral("Battery"),  QStringLiteral("Box"),         QStringLiteral("Cable"),
                                  QStringLiteral("SIM Tray"), QStringLiteral("Memory Card"), QStringLiteral("Stylus"),
                                  QStringLiteral("Stand / Dock")};
    return list;
}

QString asKeys(const QString& stored)
{
    QStringList parts;
    bool changed = false;
    for (const QString& part : stored.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString kept = part.trimmed();
        const QString english = ComboKeys::english(kept);
        if (english != kept && names().contains(english)) {
            parts << english;
            changed = true;
        } else {
            parts << kept;
        }
    }
    // Without a translated part the stored text comes back untouched, so its own spacing and empty
    // parts survive: "A,B" stays "A,B".
    return changed ? parts.join(QStringLiteral(", ")) : stored;
}

} // namespace DeviceAccessories
