#pragma once

#include "data/settings/businessmode.h"

#include <QSqlDatabase>
#include <QString>

// The pharmacy module's settings: one record kept as "ph_" rows of the shop-wide settings
// table. Nothing caches it; whoever decides on a setting loads it fresh.
namespace Pharmacy {

struct Config
{
    bool pharmacyEnabled = true;
    bool batchTracking = true;
    bool expiryTracking = true;
    bool fefoSelling = true;
    int expiryWarningDays = 90;
    bool blockExpired = true;
    bool antibioticControl = false;
    bool controlledRules = true;
    bool prescriptionConfirm = true;
    QString defaultUnit = QStringLiteral("Tablet");
    bool manualBatchSelection = false;
    bool mrpEnforcement = true;
    QString pharmacyName;
    QString address;
    QString phone;
    QString drugLicenseNo;
    QString drugLicenseHolder;
    QString drugLicenseExpiry; // yyyy-MM-dd or empty
    QString invoiceFooter;
    bool showGenericOnInvoice = true;
    bool showBatchOnInvoice = true;
};

// Never fails: a missing or unreadable row gives that field's default. Flags are true only
// for a stored "1".
Config loadConfig(QSqlDatabase db);
// Outside the Pharmacy and Hybrid modes every record is accepted. `err` may be null.
bool validateConfig(const Config& c, BusinessMode mode, QString* err);
// Validates against the database's business mode, then writes every key in one
// transaction: all of them or, when one write fails, none. `err` may be null.
bool saveConfig(QSqlDatabase db, const Config& c, QString* err);

} // namespace Pharmacy
