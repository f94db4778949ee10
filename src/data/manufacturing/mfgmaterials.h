#pragma once

#include <QString>
#include <QStringList>

// Raw materials: the master row every branch shares, and the current branch's opening
// stock, which is one "Opening" row of the stock ledger valued at the material's purchase
// price ("OPEN-" and the code as its reference).
namespace MfgMaterials {

struct Material
{
    QString code;
    QString name;
    QString category;
    QString unit = QStringLiteral("KG");
    double purchasePrice = 0.0;
    // The opening stock of the branch the material is read or saved in.
    double openingQty = 0.0;
    double minStock = 0.0;
    QString active = QStringLiteral("Yes");
};

// "KG", "Liter", "Piece", "Meter", "Gram", "ML", "Box", "Pack".
const QStringList& units();
// A stored unit as the dialog offers it: the listed unit it names without regard to case,
// else the stored text itself (trimmed), "KG" when there is none.
QString unitOf(const QString& stored);

// The material with row id `id` and the opening stock of `branchId` (the sum of its
// "Opening" rows there, so that several rows brought by synchronisation show as one).
// False when there is no such material.
bool read(int id, int branchId, Material* material);

// Creates (id below 1) or changes the material and sets the current branch's opening stock
// to `material.openingQty`, in one transaction: a quantity of 0 removes the branch's
// opening rows, any other leaves exactly one, updated in place (its date and place in the
// ledger kept) or written today. The code of an existing material never changes. Checks
// the right to create or edit and a writable branch first. False with the reason in *err;
// nothing is written then. *savedId gets the material's row id.
bool save(int id, const Material& material, int* savedId = nullptr, QString* err = nullptr);

// Deletes the material with row id `id`, with the current branch's opening rows, when
// nothing else uses it: no other stock movement in any branch, no purchase or return line,
// no recipe and no production. Its code is never drawn again. False with the reason.
bool remove(int id, QString* err = nullptr);

} // namespace MfgMaterials
