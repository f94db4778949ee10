/*
 * Runs the products page's own add and edit dialogs from a form-only ItemWidget that lives just
 * for the call.
 */
#include "pages/inventory/productdialog.h"

#include "pages/inventory/itemwidget.h"

namespace ProductDialog {

bool add(QWidget* parent)
{
    ItemWidget form(parent, ItemWidget::Part::FormOnly);
    return form.openAddProductDialog();
}

bool edit(QWidget* parent, int itemId)
{
    ItemWidget form(parent, ItemWidget::Part::FormOnly);
    return form.openEditProductDialog(itemId);
}

} // namespace ProductDialog
