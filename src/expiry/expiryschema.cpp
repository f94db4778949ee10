#include "expiry/expiryschema.h"

namespace Expiry {
bool ensureSchema(QSqlDatabase db, QString* err)
{
    Q_UNUSED(db);
    Q_UNUSED(err);
    return true;
}
}
