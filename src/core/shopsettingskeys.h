#pragma once

#include <QSet>
#include <QString>

// The shop's own switches: one value for the whole business, kept in the shop settings on
// every branch and device. The settings page writes the first four; what other devices send
// under these keys is taken over here.
namespace ShopSettingsKeys {

inline const QString& serialTracking()
{
    static const QString key = QStringLiteral("serial_tracking_enabled");
    return key;
}
inline const QString& bonus()
{
    static const QString key = QStringLiteral("bonus_enabled");
    return key;
}
inline const QString& batchExpiry()
{
    static const QString key = QStringLiteral("batch_expiry_enabled");
    return key;
}
inline const QString& expiryWarningDays()
{
    static const QString key = QStringLiteral("expiry_warning_days");
    return key;
}
inline const QString& warehouses()
{
    static const QString key = QStringLiteral("warehouse_enabled");
    return key;
}
inline const QString& smsReminderSender()
{
    static const QString key = QStringLiteral("sms_reminder_sender");
    return key;
}

inline const QSet<QString>& businessWideKeys()
{
    static const QSet<QString> keys = {serialTracking(), bonus(),      batchExpiry(),
                                       expiryWarningDays(), warehouses(), smsReminderSender()};
    return keys;
}

} // namespace ShopSettingsKeys
