#pragma once

#include <QString>

// Recipes: the materials and finished products one batch takes and makes, shared by all
// branches.
namespace MfgRecipes {

// Deletes the recipe with its materials and outputs, when no production (of any branch)
// was made from it; its code is never drawn again. Needs the right to delete and a
// writable branch. False with the reason.
bool remove(const QString& recipeCode, QString* err = nullptr);

} // namespace MfgRecipes
