#pragma once

#include <QSqlDatabase>
#include <QString>

namespace Expiry {
bool ensureSchema(QSqlDatabase db, QString* err);
}
