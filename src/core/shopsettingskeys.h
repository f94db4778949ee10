#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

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

// The HR lists every branch shares: the department and designation choices of the employee
// form and the weekly days off.
inline const QStringList& hrListKeys()
{
    static const QStringList keys = {QStringLiteral("hr_departments"), QStringLiteral("hr_designations"),
                                     QStringLiteral("hr_weekly_holidays")};
    return keys;
}

// The switches every new file's schema writes (warehouses, bonus and batch expiry off, a
// 30-day expiry warning), with those values: every device holds them alike until a choice
// is saved.
inline const QList<QPair<QString, QString>>& schemaDefaults()
{
    static const QList<QPair<QString, QString>> values = {
        {warehouses(), QStringLiteral("0")},
        {bonus(), QStringLiteral("0")},
        {batchExpiry(), QStringLiteral("0")},
        {expiryWarningDays(), QStringLiteral("30")},
    };
    return values;
}

inline const QSet<QString>& businessWideKeys()
{
    static const QSet<QString> keys = [] {
        QSet<QString> set = {serialTracking(), bonus(),      batchExpiry(),
                             expiryWarningDays(), warehouses(), smsReminderSender()};
        for (const QString& key : hrListKeys())
            set.insert(key);
        return set;
    }();
    return keys;
}

} // namespace ShopSettingsKeys
