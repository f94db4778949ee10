// The form's one call of the stored-sale update.

#include "pages/sales/saleswidget_form_p.h"

#include "data/databasemanager.h"

namespace SalesForm {

bool updateStoredSale(const QString& saleId, const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    return DatabaseManager::instance().updateSale(saleId, header, lines, err);
}

} // namespace SalesForm
