#pragma once

#include <QString>
#include <QStringList>

class QComboBox;

// Drop-downs whose entries are stored: payment methods, statuses, types, reasons. The
// window's language pass rewrites what an entry shows, never its data, so such an entry
// carries its English word as data and that word is what is stored and compared, the same
// in every language. Files written while the shown text was stored may hold the Bengali
// word: it is read back as its English one.
namespace ComboKeys {

// Replaces the entries with `keys`, each shown as itself and carrying itself as data.
void fill(QComboBox* box, const QStringList& keys);
// Adds `keys` after the entries there, each shown as itself and carrying itself as data.
void addAll(QComboBox* box, const QStringList& keys);
// Adds one entry shown as `shown` (the key itself when empty) carrying `key`.
void add(QComboBox* box, const QString& key, const QString& shown = QString());

// True when the box's entries were made here and carry their keys as data.
bool isKeyed(const QComboBox* box);

// The key of the current entry: its data when that is text, else its shown text read back
// into English; empty when nothing is chosen.
QString key(const QComboBox* box);

// The entry of `stored` (a key, or the Bengali word an older version stored for it), as
// shown in either language; -1 when no entry matches.
int indexOf(const QComboBox* box, const QString& stored);
// Chooses that entry. False, with the choice unchanged, when no entry matches.
bool select(QComboBox* box, const QString& stored);
// Chooses that entry; an editable drop-down with no such entry shows `stored` as typed.
void show(QComboBox* box, const QString& stored);

// `stored` as one of `keys`: itself when it is one, the key whose Bengali word it is when it
// is that, else unchanged.
QString normalized(const QString& stored, const QStringList& keys);
// The English of a text the phrase table translates to Bengali; `text` when it is none.
QString english(const QString& text);

} // namespace ComboKeys
