#pragma once

#include <QString>

// The one branch every manufacturing read and write uses: the current branch, when the
// signed-in user may work in it and it is active and not deleted. A read in All Branches
// mode still uses the branch the selection holds; a write there is refused.
namespace MfgScope {

inline constexpr char kNoBranchMessage[] =
    "Manufacturing requires an authorized current branch; All Branches is read-only.";
inline constexpr char kInactiveBranchMessage[] = "Manufacturing branch is inactive or unavailable.";

// The branch id, or 0 with one of the two messages in *error (when given).
int branch(bool write, QString* error = nullptr);

// The branch a manufacturing write of `action` ("create", "edit", "delete") goes to: the
// signed-in user must hold the module's right for it (the basic employee only views and
// prints) and the branch must be writable. 0 with the reason in *error otherwise.
int writeBranch(const QString& action, QString* error = nullptr);

} // namespace MfgScope
