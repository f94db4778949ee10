#pragma once

#include <QList>
#include <QString>

// What the manufacturing dialogs' pickers offer, read a page at a time as the user types:
// the finished products a branch stocks and the active raw materials. No read here goes
// through the whole catalogue for a keystroke, however many products or materials the shop
// has; the texts typed are bound and matched as typed (their '%' and '_' stand for
// themselves), in any letter case.
namespace MfgPicks {

// Rows a picker lists and offers at a time.
inline constexpr int kPageRows = 50;

struct Product
{
    int id = 0; // 0: none
    QString name;
    QString unit; // the product's unit name, "" when it has none
};

// A branch id below 1 stands for every product of the catalogue (a recipe's outputs belong
// to the whole business).

// Up to `rows` products the branch stocks whose name holds `text` (every product when it is
// empty), in name order.
QList<Product> products(int branchId, const QString& text, int rows = kPageRows);
// The product, when the branch stocks it; id 0 otherwise.
Product product(int branchId, int id);
// The product of the branch whose whole name is `name` in any letter case (the first such
// by name, then id); id 0 for none.
Product productNamed(int branchId, const QString& name);

struct Material
{
    QString code; // empty: none
    QString name;
    QString unit; // "KG" when the material has none
    double averageCost = 0.0;
    double purchasePrice = 0.0;
};

// Up to `rows` active materials whose name or code holds `text` (every one when it is
// empty), in name order.
QList<Material> materials(const QString& text, int rows = kPageRows);
// The active material with this code (exactly); an empty code when there is none.
Material material(const QString& code);
// Up to `rows` active materials whose whole name is `name` in any letter case.
QList<Material> materialsNamed(const QString& name, int rows = 2);

} // namespace MfgPicks
