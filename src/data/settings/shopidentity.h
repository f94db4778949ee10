#pragma once

#include <QString>

// The shop's name as a printed document heads it: the stored name (a branch's own or the
// business's, see DatabaseManager::branchSetting), unless it is missing or still the
// placeholder a new file starts with; then the name of the business the session opened.
// No document is ever headed by the built-in placeholder.
namespace ShopIdentity {

QString printedName(const QString& stored);

} // namespace ShopIdentity
