#pragma once

#include <QHash>
#include <QList>
#include <QString>

// The built-in English-to-Bengali texts. They live as data in the resource files under
// ui/i18n/ (one row per line, English and Bengali separated by a tab), not in code.
namespace Phrasebook {

struct Row
{
    QString english;
    QString bengali;
};

// Rows in file order, exactly as written (a repeated key stays repeated, a row without a
// Bengali side keeps it empty) so that checks can see mistakes a lookup would hide.
QList<Row> interfaceRows();
QList<Row> tourRows();

// Lookup tables built once per process from the rows above.
const QHash<QString, QString>& interfaceTable();
const QHash<QString, QString>& tourTable();

// Words that drop-downs and filters store and compare as shown ("All", a status), so the
// shared table leaves them in English. Where they are only shown (a filter chip, a category
// button, a drop-down entry that carries its key as data) they are put into Bengali by this
// table.
const QHash<QString, QString>& shownOnlyTable();
// Such a word as it is shown now, in the language this machine is set to; any other text
// as the shared table gives it.
QString shownOnlyText(const QString& english);

// The Bengali line of a guided-tour text; empty when the text has none.
QString tourBengali(const QString& english);
// A tour text as tours show it, in the language this machine is set to: its Bengali line
// in Bangla (the English where the table has none), else the English.
QString tourText(const char* english);

// A text for a button, check box or menu action: its literal ampersands doubled, so that
// "Shop & Invoice" is not read as a shortcut mark under the I.
QString buttonText(const QString& text);
// The text a button shows back as written in the table: doubled ampersands made single.
QString fromButtonText(const QString& shown);

} // namespace Phrasebook
