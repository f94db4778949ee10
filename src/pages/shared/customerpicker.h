#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QAbstractItemModel;
class QComboBox;
class QCompleter;
class QModelIndex;
class QStandardItemModel;

// The customer box of the point of sale and of the sales form: an editable combo box that
// searches as the user types. Its own list holds the walk-in entry (index 0, empty id), the
// newest customers and whichever customer was chosen; each keystroke asks the database for
// one page of the customers that hold the text (name, phone, id or address) and offers them
// in the completer's popup. Choosing one makes it an entry of the box and selects it, with
// the box's activated signal as a pick from its own list gives. Nothing here reads every
// customer, however many the shop has.
//
// Entries carry the customer_id under Qt::UserRole, so the box is read as before
// (currentData(), findData()).
class CustomerPicker : public QObject
{
    Q_OBJECT

public:
    // The text of a customer's entry, from its record (customer_id, name, phone, ...).
    using Label = std::function<QString(const QVariantMap& customer)>;
    // What a typed text that names no customer does when editing ends: stays as typed (a
    // walk-in customer's name), or gives way to the walk-in entry.
    enum class UnknownText { Keep, WalkIn };

    // Rows the box lists and the popup offers at a time.
    static constexpr int kPageRows = 50;

    CustomerPicker(QComboBox* combo, const QString& walkInText, Label label, UnknownText unknown);
    ~CustomerPicker() override;

    // Refills the list (walk-in entry, the newest customers) quietly, keeping the chosen
    // customer chosen while it exists; the walk-in entry otherwise.
    void reload();
    // The index of the customer's entry, added to the list when it is not there yet; -1 for
    // an unknown or deleted customer. Selects nothing.
    int entryOf(const QString& customerId);

    QCompleter* completer() const { return m_completer; }
    // The customers offered for the text typed last, for tests.
    QAbstractItemModel* matches() const;

private:
    void search(const QString& text);
    void choose(const QModelIndex& completionIndex);
    void settle();
    int entryFor(const QString& customerId, const QString& text);
    void pick(int index);

    QComboBox* m_combo;
    QString m_walkIn;
    Label m_label;
    UnknownText m_unknown;
    QStandardItemModel* m_matches;
    QCompleter* m_completer;
};
