#include "variant/variantschema.h"

namespace Variant {
bool ensureSchema(QSqlDatabase db, QString* err)
{
    Q_UNUSED(db);
    Q_UNUSED(err);
    return true;
}
}
