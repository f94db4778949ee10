#pragma once

#include <QList>
#include <QString>

// Per-machine markers of the one-time sync passes, one boolean per pass and business in
// the program's platform settings store (not the database, so a restore keeps them).
namespace SyncMarkers {

inline constexpr char kSeeded[] = "sync/php_api_seeded_business_%1";
inline constexpr char kAccountRepair[] = "sync/php_api_account_ledger_repair_v1_business_%1";
inline constexpr char kBranchReupload[] = "sync/php_api_branch_reupload_v1_business_%1";
inline constexpr char kOrderLinesRepair[] = "sync/php_api_order_lines_repair_v1_business_%1";
inline constexpr char kCatalogRepair[] = "sync/php_api_catalog_repair_v2_business_%1";
inline constexpr char kInstallmentRepair[] = "sync/php_api_installment_repair_v1_business_%1";
inline constexpr char kMissingModules[] = "sync/php_api_missing_modules_repair_v3_business_%1";

QString key(const char* pattern, const QString& businessId);
bool isSet(const char* pattern, const QString& businessId);
void set(const char* pattern, const QString& businessId);
// Several at once, written to the settings store in one go.
void setAll(const QList<const char*>& patterns, const QString& businessId);
void clear(const char* pattern, const QString& businessId);

} // namespace SyncMarkers
