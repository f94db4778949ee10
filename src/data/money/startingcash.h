#pragma once

#include <QString>

// The till a new business sells into from its first day: the same cash account a branch
// added later gets ("<branch> Cash"), made the cash method's account so the point of sale
// finds it without a visit to Settings.
namespace StartingCash {

// Opens "<current branch> Cash" when the business file holds no money account at all and
// maps the cash method to it when that method has no account yet. True when there was
// nothing to do or it was done; the new account's id in `accountId` (0 when none was made).
bool openForNewBusiness(int* accountId = nullptr, QString* err = nullptr);

} // namespace StartingCash
