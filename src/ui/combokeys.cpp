#include "ui/combokeys.h"

#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QComboBox>
#include <QHash>

namespace ComboKeys {

namespace {

// Bengali back to English, built once; where two English texts share a Bengali one the
// first in the table wins, as a stored word cannot tell them apart.
const QHash<QString, QString>& englishOfBengali()
{
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> back;
        for (const Phrasebook::Row& row : Phrasebook::interfaceRows()) {
            const QString bn = row.bengali.trimmed();
            if (!bn.isEmpty() && !back.contains(bn))
                back.insert(bn, row.english.trimmed());
        }
        return back;
    }();
    return table;
}

// Set on a drop-down whose entries carry their keys as data; any other drop-down's data
// (an id, a number) is not its stored word.
const char kKeyedProperty[] = "comboKeysKeyed";

bool keyed(const QComboBox* box)
{
    return box->property(kKeyedProperty).toBool();
}

} // namespace

void fill(QComboBox* box, const QStringList& keys)
{
    const bool blocked = box->blockSignals(true);
    box->clear();
    box->setProperty(kKeyedProperty, true);
    for (const QString& k : keys)
        box->addItem(k, k);
    box->blockSignals(blocked);
    if (box->count() > 0)
        box->setCurrentIndex(0);
}

void addAll(QComboBox* box, const QStringList& keys)
{
    for (const QString& k : keys)
        add(box, k);
}

void add(QComboBox* box, const QString& key, const QString& shown)
{
    box->setProperty(kKeyedProperty, true);
    box->addItem(shown.isEmpty() ? key : shown, key);
}

bool isKeyed(const QComboBox* box)
{
    return box && keyed(box);
}

QString key(const QComboBox* box)
{
    if (!box || box->currentIndex() < 0)
        return QString();
    const QVariant data = box->currentData();
    if (keyed(box) && data.metaType().id() == QMetaType::QString)
        return data.toString();
    return english(box->currentText());
}

int indexOf(const QComboBox* box, const QString& stored)
{
    if (!box)
        return -1;
    const QString value = stored.trimmed();
    const QString word = english(value);
    int i = -1;
    if (keyed(box)) {
        i = box->findData(value);
        if (i < 0)
            i = box->findData(word);
    }
    // A drop-down of plain texts shows the stored word, or its Bengali in Bangla mode.
    const LanguageManager phrases;
    for (const QString& text : {value, word, phrases.translate(QStringLiteral("bn"), word)}) {
        if (i >= 0)
            break;
        i = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    }
    return i;
}

bool select(QComboBox* box, const QString& stored)
{
    const int i = indexOf(box, stored);
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    return true;
}

void show(QComboBox* box, const QString& stored)
{
    if (!box || select(box, stored))
        return;
    if (box->isEditable())
        box->setCurrentText(stored);
}

QString normalized(const QString& stored, const QStringList& keys)
{
    if (keys.contains(stored))
        return stored;
    const QString back = english(stored);
    return keys.contains(back) ? back : stored;
}

QString english(const QString& text)
{
    const QString trimmed = text.trimmed();
    const auto it = englishOfBengali().constFind(trimmed);
    return it == englishOfBengali().cend() ? text : it.value();
}

} // namespace ComboKeys
