#include "pharmacy/pharmacyschema.h"

namespace Pharmacy {
bool ensureSchema(QSqlDatabase db, QString* err)
{
    Q_UNUSED(db);
    Q_UNUSED(err);
    return true;
}
}
