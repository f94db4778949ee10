#pragma once

// Drop-downs as the window's language pass leaves them in Bangla mode, for tests that save
// a form in Bangla and read back what was stored.

#include "ui/languagemanager.h"

#include <QComboBox>
#include <QWidget>

namespace BengaliCombos {

// How the pass rewrites an entry: the phrase table's Bengali where it has one.
inline QString asThePassShowsIt(const QString& text)
{
    const LanguageManager phrases;
    return phrases.translate(QStringLiteral("bn"), text);
}

// Every word foreign, also those the phrase table does not know yet: a stored value can then
// only be English when it never came from what the entry shows.
inline QString asAForeignWord(const QString& text)
{
    return QStringLiteral("বাং·") + text;
}

// Rewrites the shown text of every entry of every drop-down under `root`; data stays.
template <typename Rewrite>
inline int rewriteAll(QWidget* root, Rewrite rewrite)
{
    int changed = 0;
    for (QComboBox* box : root->findChildren<QComboBox*>()) {
        for (int i = 0; i < box->count(); ++i) {
            const QString shown = rewrite(box->itemText(i));
            if (shown != box->itemText(i)) {
                box->setItemText(i, shown);
                ++changed;
            }
        }
    }
    return changed;
}

} // namespace BengaliCombos
