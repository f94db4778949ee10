#pragma once

class QWidget;

// Which branches sell one product, at which branch prices. False when the product does not
// exist, the dialog was cancelled, or every change was refused (each refusal is reported);
// true when the save changed anything.
bool showItemBranchDialog(QWidget* parent, int itemId);

// Makes existing catalogue products available in another branch. False at once, showing
// nothing, with fewer than two active branches; otherwise true when anything was assigned.
bool showAssignProductsDialog(QWidget* parent);
