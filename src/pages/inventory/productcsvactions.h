#pragma once

#include <QList>
#include <QVariantMap>

class QWidget;

// The products page's three CSV actions: export, sample template and import. Every
// dialog and message goes through the Dialogs seam with `parent` as its parent.
namespace ProductCsvActions {

// Writes `rows` (the listed products; when empty, the current branch's products are read
// afresh). Needs inventory.export, since the file shows costs. True when a file was written.
bool exportProducts(QWidget* parent, const QList<QVariantMap>& rows);
void downloadProductTemplate(QWidget* parent);
// Adding needs inventory.create, updating inventory.edit. True when anything was added or
// updated, so the page knows to reload.
bool importProducts(QWidget* parent);

} // namespace ProductCsvActions
