/*
 * Reads the phrase files from the compiled-in resources and answers lookups from them. Text flows
 * from readRows() through toTable() into tables that are built at their first use and then shared
 * by all callers. The functions that give a text for display check the language first and fall
 * back to another source or the English when their table has no entry.
 */
#include "ui/phrasebook.h"

#include "ui/languagemanager.h"

#include <QFile>

// Stands outside the namespace because Q_INIT_RESOURCE cannot be used inside one. The static local
// makes the registration run once, however many files are read.
static void ensurePhraseResources()
{
    // The resource lives in a static library; it must be registered explicitly.
    static const bool done = [] {
        Q_INIT_RESOURCE(orvane_ui_i18n);
        return true;
    }();
    Q_UNUSED(done);
}

namespace Phrasebook {

namespace {

QList<Row> readRows(const QString& path)
{
    ensurePhraseResources();
    QList<Row> rows;
    QFile file(path);
    // A file that cannot be opened gives no rows, so its table is empty and lookups in it find
    // nothing.
    if (!file.open(QIODevice::ReadOnly))
        return rows;
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Blank lines and lines starting with "#" carry no phrase; the empty piece after a final
        // line break is dropped here too.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        // A message of several lines keeps its line breaks as "\n" on its one row.
        line.replace(QLatin1String("\\n"), QLatin1String("\n"));
        // Only the first tab separates the two sides; a further tab stays in the Bengali text. A
        // row without a tab keeps its English with an empty Bengali side.
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab < 0)
            rows.append({line, QString()});
        else
            rows.append({line.left(tab), line.mid(tab + 1)});
    }
    return rows;
}

// A repeated key keeps its last row, since insert() replaces the earlier value. A row without
// Bengali is still in the table, with an empty value.
QHash<QString, QString> toTable(const QList<Row>& rows)
{
    QHash<QString, QString> table;
    table.reserve(rows.size());
    for (const Row& row : rows)
        table.insert(row.english, row.bengali);
    return table;
}

const QString kInterfacePath = QStringLiteral(":/i18n/phrases_bn.tsv");
const QString kTourPath = QStringLiteral(":/i18n/tour_bn.tsv");

} // namespace

QList<Row> interfaceRows() { return readRows(kInterfacePath); }
QList<Row> tourRows() { return readRows(kTourPath); }

// The reference stays valid until the program exits, because the table is a static local that is
// never changed after it is built.
const QHash<QString, QString>& interfaceTable()
{
    static const QHash<QString, QString> table = toTable(interfaceRows());
    return table;
}

const QHash<QString, QString>& tourTable()
{
    static const QHash<QString, QString> table = toTable(tourRows());
    return table;
}

QString tourBengali(const QString& english)
{
    return tourTable().value(english);
}

QString buttonText(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return escaped;
}

// Undoes buttonText(): "Shop && Invoice" becomes "Shop & Invoice". A single ampersand is left in
// place.
QString fromButtonText(const QString& shown)
{
    QString text = shown;
    text.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return text;
}

const QHash<QString, QString>& shownOnlyTable()
{
    static const QHash<QString, QString> bn{
        {QStringLiteral("All"), QStringLiteral("সব")},
        {QStringLiteral("Completed"), QStringLiteral("সম্পন্ন")},
        {QStringLiteral("Draft"), QStringLiteral("খসড়া")},
        {QStringLiteral("Open"), QStringLiteral("খুলুন")},
        {QStringLiteral("Select"), QStringLiteral("বাছুন")},
        {QStringLiteral("Done"), QStringLiteral("সম্পন্ন")},
        // The kitchen's steps and states (stored as these words on the order's lines).
        {QStringLiteral("Accept"), QStringLiteral("গ্রহণ করুন")},
        {QStringLiteral("Ready"), QStringLiteral("প্রস্তুত")},
        {QStringLiteral("Cooking"), QStringLiteral("রান্না হচ্ছে")},
        {QStringLiteral("Served"), QStringLiteral("পরিবেশিত")},
        // A running order's first state.
        {QStringLiteral("Pending"), QStringLiteral("অপেক্ষমাণ")},
        // A stock adjustment's state as stored.
        {QStringLiteral("Posted"), QStringLiteral("পোস্টকৃত")},
        // A quotation's and an order's states as stored (the row's actions read them).
        {QStringLiteral("Confirmed"), QStringLiteral("নিশ্চিত")},
        {QStringLiteral("Converted"), QStringLiteral("রূপান্তরিত")},
        {QStringLiteral("Cancelled"), QStringLiteral("বাতিল")},
    };
    return bn;
}

QString shownOnlyText(const QString& english)
{
    if (!LanguageManager::bengaliInForce())
        return english;
    // Words listed here win over the shared table; "Draft" is answered from this table, while an
    // unlisted text goes on to LanguageManager.
    const auto word = shownOnlyTable().constFind(english);
    return word != shownOnlyTable().constEnd() ? word.value() : LanguageManager::currentText(english);
}

QString tourText(const char* english)
{
    // Decoded as UTF-8 like the resource file, so that a key with non-ASCII characters still
    // matches.
    const QString en = QString::fromUtf8(english);
    if (!LanguageManager::bengaliInForce())
        return en;
    const QString bn = tourBengali(en);
    // Empty covers both a text missing from the table and a row without its Bengali side.
    return bn.isEmpty() ? en : bn;
}

} // namespace Phrasebook
