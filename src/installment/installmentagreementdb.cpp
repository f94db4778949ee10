#include "installment/installmentagreementdb.h"

namespace InstallmentAgreementDb {
bool ensureTables(QSqlDatabase db, QString* error)
{
    Q_UNUSED(db);
    Q_UNUSED(error);
    return true;
}
}
