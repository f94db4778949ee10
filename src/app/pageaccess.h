#pragma once

#include "data/settings/businessmode.h"

#include <QString>

#include <functional>

// Which of the main window's 41 pages a user may open: the page's permission keys (any one
// of them grants) after a condition on the business mode or the warehouse switch. The
// main window asks with the signed-in employee's permissions; the rule itself is kept
// apart so that every mode and page can be checked without a session.
namespace PageAccess {

constexpr int kPageCount = 41;

using PermissionTest = std::function<bool(const QString& key)>;

// A failed mode or warehouse condition refuses the page before any key is asked for; the
// keys are asked in order and the first granted one decides.
bool canView(int page, Pharmacy::BusinessMode mode, bool warehouseEnabled, const PermissionTest& has);

} // namespace PageAccess
