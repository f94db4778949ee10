#pragma once

#include <QSqlDatabase>
#include <QString>

// An earlier release wrote, for each batch movement its pharmacy pull applied, a movement of
// the product of its own (its item-level log row: "<type> | Batch <no> | <reference>"). The
// document the batch movement belongs to brings its own movements by the shop's sync, so the
// copy counted the stock twice, and went out to every other device, which counted it again.
// This takes those copies out of the file and brings the products' stock back to what their
// movements (the documents') add up to.
namespace Pharmacy::LogRowMend {

enum class Reach {
    // Once a file: every copy, those of a manual batch action (a damage, an adjustment) too,
    // each of which keeps the one row its own device wrote.
    Whole,
    // After a Sync Now: the rows pulled since the last look, those of a document's movement
    // (the server may still hold copies an earlier release sent).
    Since,
};

// False with the reason when the file could not be mended; nothing is changed then.
bool run(QSqlDatabase db, Reach reach, QString* err = nullptr);

} // namespace Pharmacy::LogRowMend
