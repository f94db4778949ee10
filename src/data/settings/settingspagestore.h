#pragma once

#include <QList>
#include <QPair>
#include <QString>

// What the settings page stores with one click, and this computer's numbering code.
namespace SettingsPageStore {

// The page's values (branch-scoped keys through the branch settings store, per branch
// where branches keep their own; other keys shop-wide) and the shop-wide feature switches.
struct Values
{
    QList<QPair<QString, QString>> values;
    bool serialTracking = true;
    bool batchExpiry = false;
    int expiryWarningDays = 30;
    bool bonus = false;
};

// Stored in one transaction together with their sync records: all of it, or nothing and
// the reason in *err.
bool save(const Values& page, QString* err = nullptr);

// The code typed on this computer for its document numbers, as stored (empty when none
// is set; numbering then uses "D").
QString storedDeviceCode();
// Letters and digits, at most 8, stored upper-case; an empty code puts back "D". A code
// set here is kept over one a server assigns later. Numbering takes it up at the next
// start, so the numbers of one session never switch code halfway. False, nothing changed,
// with the reason in *err otherwise.
bool setDeviceCode(const QString& code, QString* err = nullptr);

} // namespace SettingsPageStore
