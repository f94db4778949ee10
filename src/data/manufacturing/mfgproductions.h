#pragma once

#include <QString>

// Production runs of the manufacturing branch.
namespace MfgProductions {

// Deletes a production of the current branch that is not Completed, with its material and
// output lines; its number is never drawn again. Needs the right to delete and a writable
// branch. False with the reason.
bool remove(int id, QString* err = nullptr);

} // namespace MfgProductions
