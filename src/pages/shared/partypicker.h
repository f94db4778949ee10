#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QAbstractItemModel;
class QComboBox;
class QCompleter;
class QModelIndex;
class QStandardItemModel;

// The party box of the forms and ledgers: an editable combo box that searches as the user
// types. Its own list holds its leading entries (a walk-in entry, a "select" prompt), the
// first page of parties and whichever party was chosen; each keystroke asks the look-up for
// one page of the parties that hold the text and offers them in the completer's popup.
// Choosing one makes it an entry of the box and selects it, with the box's activated signal
// as a pick from its own list gives. Nothing here reads every party, however many the shop
// has.
//
// Entries carry the party's id under Qt::UserRole, so the box is read as before
// (currentData(), findData()).
class PartyPicker : public QObject
{
    Q_OBJECT

public:
    // Where the parties come from.
    struct Lookup
    {
        QString idKey; // the id field of a record ("customer_id", "supplier_id")
        // Up to `rows` parties holding `text` (all when it is empty), in the list's order.
        std::function<QList<QVariantMap>(const QString& text, int rows)> page;
        // One party by id; empty for an unknown or deleted one.
        std::function<QVariantMap(const QString& id)> one;
    };
    static Lookup customers();
    static Lookup suppliers();

    // A fixed entry at the head of the list.
    struct Entry
    {
        QString text;
        QString data;
    };

    // The text of a party's entry, from its record (id, name, phone, ...).
    using Label = std::function<QString(const QVariantMap& party)>;
    // What a typed text that names no party does when editing ends: stays as typed (a
    // walk-in customer's name), gives way to the first entry, or gives way to the chosen
    // entry's own text (the chosen party stays chosen, with whatever the form holds for it).
    enum class UnknownText { Keep, WalkIn, Restore };

    // Rows the box lists and the popup offers at a time.
    static constexpr int kPageRows = 50;

    PartyPicker(QComboBox* combo, const QList<Entry>& leading, Lookup lookup, Label label, UnknownText unknown);
    ~PartyPicker() override;

    // Refills the list (the leading entries, the first page of parties) quietly, keeping the
    // chosen party chosen while it exists; the first entry otherwise.
    void reload();
    // The index of the party's entry, added to the list when it is not there yet; -1 for an
    // unknown or deleted party. Selects nothing.
    int entryOf(const QString& partyId);
    // The record of the chosen party, read afresh; empty while a leading entry is chosen.
    QVariantMap chosen() const;
    // Chooses the party, as a pick from the box's list does (its activated signal with
    // it), after refilling the list so a party saved a moment ago is in it. False for an
    // unknown or deleted party, leaving the choice as it was.
    bool pickParty(const QString& partyId);

    QCompleter* completer() const { return m_completer; }
    // The parties offered for the text typed last, for tests.
    QAbstractItemModel* matches() const;

private:
    void search(const QString& text);
    void choose(const QModelIndex& completionIndex);
    void settle();
    int entryFor(const QString& partyId, const QString& text);
    int findParty(const QString& partyId) const;
    void pick(int index);

    QComboBox* m_combo;
    QList<Entry> m_leading;
    Lookup m_lookup;
    Label m_label;
    UnknownText m_unknown;
    QStandardItemModel* m_matches;
    QCompleter* m_completer;
};
