#pragma once

#include <QSqlDatabase>
#include <QString>

namespace InstallmentAgreementDb {
bool ensureTables(QSqlDatabase db, QString* error);
}
