#pragma once

#include <QString>
#include <QStringList>

// A message that was filled in and stored in English (a reason kept with a record that waits)
// shown in Bengali: the first of `patterns` ("%1 %2 could not be applied: %3") that the text
// fits gives the phrase table's Bengali of that pattern, filled with what stood in its places.
// What stood there is put into Bengali too when it is itself one of the patterns or one of
// `words` ("Sale"), through the table; anything else (numbers, names, codes) stays as
// written, so a name from data is never taken for a word. A text that fits none, or a
// pattern without a Bengali row, comes back unchanged.
namespace FilledPhrases {

QString bengali(const QString& filled, const QStringList& patterns, const QStringList& words = {});

} // namespace FilledPhrases
