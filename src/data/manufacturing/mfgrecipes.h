#pragma once

#include <QList>
#include <QString>

// Recipes: the materials and finished products one batch takes and makes, shared by all
// branches.
namespace MfgRecipes {

struct Ingredient
{
    QString code;
    double quantity = 0.0;
    QString unit; // "KG" when empty
    double unitCost = 0.0;
};

struct Output
{
    int productId = 0;
    QString name;
    double quantity = 0.0;
    QString unit;
    // The percent, equivalent weight or money amount, by the recipe's method.
    double allocationValue = 0.0;
};

struct Recipe
{
    QString code;
    QString description;
    QString status = QStringLiteral("Active");
    double batchSize = 1.0;
    double labourCost = 0.0;
    double otherCost = 0.0;
    QString method = QStringLiteral("percentage");
    QList<Ingredient> ingredients;
    QList<Output> outputs;
};

// Ingredients at their unit costs plus labour and others, unrounded.
double cost(const Recipe& recipe);

// Checks a recipe in the dialog's order, with its messages. Under "manual" the last
// output's amount becomes the cost less the others' (on *recipe), so the stored amounts
// add up to the cost exactly.
bool check(Recipe* recipe, QString* err = nullptr);

// Checks and stores the recipe with its ingredients and outputs (replacing those of the
// recipe of that code) in one transaction. `isNew`: a code another recipe took meanwhile
// is not overwritten, the recipe takes a fresh one. *code gets the code stored. Needs the
// right to create or edit and a writable branch.
bool save(const Recipe& recipe, bool isNew, QString* code = nullptr, QString* err = nullptr);

// Deletes the recipe with its materials and outputs, when no production (of any branch)
// was made from it; its code is never drawn again. Needs the right to delete and a
// writable branch. False with the reason.
bool remove(const QString& recipeCode, QString* err = nullptr);

} // namespace MfgRecipes
