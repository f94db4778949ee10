#include "ui/combokeys.h"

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

} // namespace

void fill(QComboBox* box, const QStringList& keys)
{
    const bool blocked = box->blockSignals(true);
    box->clear();
    for (const QString& k : keys)
        box->addItem(k, k);
    box->blockSignals(blocked);
    if (box->count() > 0)
        box->setCurrentIndex(0);
}

void add(QComboBox* box, const QString& key, const QString& shown)
{
    box->addItem(shown.isEmpty() ? key : shown, key);
}

QString key(const QComboBox* box)
{
    if (!box || box->currentIndex() < 0)
        return QString();
    const QVariant data = box->currentData();
    if (data.metaType().id() == QMetaType::QString)
        return data.toString();
    return english(box->currentText());
}

bool select(QComboBox* box, const QString& stored)
{
    if (!box)
        return false;
    const QString value = stored.trimmed();
    int i = box->findData(value);
    if (i < 0)
        i = box->findData(english(value));
    if (i < 0)
        i = box->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0)
        return false;
    box->setCurrentIndex(i);
    return true;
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
