#pragma once

class QWidget;

// The product form for the screens that add or edit a product on the way (the point of
// sale, invoices, quotations, purchases, installments): the products page's own form, with
// nothing of the page's list built or read.
namespace ProductDialog {

// True when a product was saved.
bool add(QWidget* parent);
bool edit(QWidget* parent, int itemId);

} // namespace ProductDialog
