#pragma once

#include <QSqlDatabase>
#include <QString>

namespace Pharmacy {
bool ensureSchema(QSqlDatabase db, QString* err);
}
