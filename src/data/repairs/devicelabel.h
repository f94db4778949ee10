#pragma once

#include <QString>
#include <QStringList>

// How a customer's device is named on screens and documents: its brand and model, and what
// tells the unit apart (serial number, IMEI), each only when it is there, so an empty
// serial never shows as "[]".
namespace DeviceLabel {

inline QString name(const QString& brand, const QString& model)
{
    return (brand.trimmed() + QLatin1Char(' ') + model.trimmed()).trimmed();
}

// "SN123 / 356789012345678", either one alone, or empty.
inline QString identity(const QString& serial, const QString& imei)
{
    QStringList parts;
    for (const QString& p : {serial.trimmed(), imei.trimmed()}) {
        if (!p.isEmpty() && !parts.contains(p))
            parts << p;
    }
    return parts.join(QStringLiteral(" / "));
}

// "Zeta Z5 Lite  ·  IMEI 356789012345678" (or "SN ..."), the name alone when nothing tells it apart.
inline QString withIdentity(const QString& brand, const QString& model, const QString& serial, const QString& imei)
{
    QStringList marks;
    if (!serial.trimmed().isEmpty())
        marks << QStringLiteral("SN ") + serial.trimmed();
    if (!imei.trimmed().isEmpty() && imei.trimmed() != serial.trimmed())
        marks << QStringLiteral("IMEI ") + imei.trimmed();
    const QString n = name(brand, model);
    if (marks.isEmpty())
        return n;
    return n.isEmpty() ? marks.join(QStringLiteral("  ·  ")) : n + QStringLiteral("  ·  ") + marks.join(QStringLiteral("  ·  "));
}

} // namespace DeviceLabel
