#pragma once

#include <QSqlDatabase>
#include <QString>

namespace Variant {
bool ensureSchema(QSqlDatabase db, QString* err);
}
