// The form's one call of the stored-sale update.

#include "pages/sales/saleswidget_form_p.h"

namespace SalesForm {

bool updateStoredSale(const QString& saleId, const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    // The data layer has no sale update yet. When it lands this becomes:
    //   return DatabaseManager::instance().updateSale(saleId, header, lines, err);
    Q_UNUSED(saleId)
    Q_UNUSED(header)
    Q_UNUSED(lines)
    if (err)
        *err = QStringLiteral("Editing a stored invoice is not available yet.");
    return false;
}

} // namespace SalesForm
