#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Lists written as JSON arrays, to be bound as one value and read back with json_each():
// a statement that reads many keys at once keeps one text, however many keys it asks.
namespace JsonLists {

QString ofNumbers(const QList<int>& numbers);
// Each text a JSON string: quotes, backslashes and control characters escaped.
QString ofTexts(const QStringList& texts);

} // namespace JsonLists
