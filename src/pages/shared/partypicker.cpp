/*
 * Turns a combo box into a searchable party box backed by paged look-ups. Typing runs search(),
 * which refills the completer's model; a popup pick goes through choose(), and leaving the field
 * runs settle(), which decides what the typed text means. Each way of choosing a party ends in
 * pick(), which selects the entry and emits the box's activated signals. Entries before
 * m_leading.size() are fixed and name no party, so index arithmetic throughout relies on them
 * staying at the head.
 */
#include "pages/shared/customerpicker.h"

#include "data/databasemanager.h"
#include "pages/parties/customerdialog.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QCompleter>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>

PartyPicker::Lookup PartyPicker::customers()
{
    Lookup lookup;
    lookup.idKey = QStringLiteral("customer_id");
    lookup.page = [](const QString& text, int rows) {
        return DatabaseManager::instance().getAllCustomers(text, rows, 0);
    };
    // A soft-deleted customer still has a record, but with deleted_at filled; it is turned into an
    // empty map so that callers see it as unknown.
    lookup.one = [](const QString& id) {
        QVariantMap c = DatabaseManager::instance().getCustomer(id);
        return c.value(QStringLiteral("deleted_at")).toString().isEmpty() ? c : QVariantMap();
    };
    return lookup;
}

// The supplier twin of customers(): the same paging and the same hiding of deleted records.
PartyPicker::Lookup PartyPicker::suppliers()
{
    Lookup lookup;
    lookup.idKey = QStringLiteral("supplier_id");
    lookup.page = [](const QString& text, int rows) {
        return DatabaseManager::instance().getAllSuppliers(text, rows, 0);
    };
    lookup.one = [](const QString& id) {
        QVariantMap s = DatabaseManager::instance().getSupplier(id);
        return s.value(QStringLiteral("deleted_at")).toString().isEmpty() ? s : QVariantMap();
    };
    return lookup;
}

// The picker is a child of the combo box and is destroyed with it.
PartyPicker::PartyPicker(QComboBox* combo, const QList<Entry>& leading, Lookup lookup, Label label,
                         UnknownText unknown)
    : QObject(combo)
    , m_combo(combo)
    , m_leading(leading)
    , m_lookup(std::move(lookup))
    , m_label(std::move(label))
    , m_unknown(unknown)
    , m_matches(new QStandardItemModel(this))
    , m_completer(new QCompleter(m_matches, this))
{
    // Must come first, since lineEdit() is null until the box is editable. NoInsert keeps Enter
    // from adding typed text as an entry that has no party id.
    m_combo->setEditable(true);
    m_combo->setInsertPolicy(QComboBox::NoInsert);
    // The popup filters the page the database gave by what it shows, as the box's own
    // list would be filtered: in any letter case, anywhere in the entry's text.
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setFilterMode(Qt::MatchContains);
    m_completer->setCompletionMode(QCompleter::PopupCompletion);
    m_completer->setMaxVisibleItems(10);
    QLineEdit* edit = m_combo->lineEdit();
    // The line edit holds the completer, not the box: a pick is put into the box here, by
    // party id, instead of by looking its text up among the box's entries.
    edit->setCompleter(m_completer);
    // textEdited comes before the line edit asks the completer, so the popup shows the
    // page read for this very text.
    connect(edit, &QLineEdit::textEdited, this, &PartyPicker::search);
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this, &PartyPicker::choose);
    connect(edit, &QLineEdit::editingFinished, this, &PartyPicker::settle);
}

PartyPicker::~PartyPicker() = default;

QAbstractItemModel* PartyPicker::matches() const
{
    return m_matches;
}

void PartyPicker::reload()
{
    const int lead = int(m_leading.size());
    const int keptIndex = m_combo->currentIndex();
    // Only a party is remembered by id. A leading entry is remembered by its index, which a refill
    // does not move.
    const QString kept = keptIndex >= lead ? m_combo->currentData(Qt::UserRole).toString() : QString();
    // Clearing and refilling would otherwise report several changes of the current index to the
    // forms.
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    for (const Entry& e : m_leading)
        m_combo->addItem(e.text, e.data);
    for (const QVariantMap& p : m_lookup.page(QString(), kPageRows))
        m_combo->addItem(m_label(p), p.value(m_lookup.idKey).toString());
    // The kept party may lie beyond the first page; entryOf() then reads it alone and appends it.
    // If it no longer exists, the first entry is chosen: with one leading entry, a lost party at
    // index 7 falls back to 0.
    int index = kept.isEmpty() ? -1 : entryOf(kept);
    if (index < 0)
        index = keptIndex >= 0 && keptIndex < lead ? keptIndex : 0;
    m_combo->setCurrentIndex(index);
}

int PartyPicker::findParty(const QString& partyId) const
{
    // Starts after the leading entries, so their data is never mistaken for a party id.
    for (int i = int(m_leading.size()); i < m_combo->count(); ++i) {
        if (m_combo->itemData(i, Qt::UserRole).toString() == partyId)
            return i;
    }
    return -1;
}

int PartyPicker::entryOf(const QString& partyId)
{
    if (partyId.isEmpty())
        return -1;
    const int found = findParty(partyId);
    if (found >= 0)
        return found;
    // An older party than the list holds: read that one party.
    const QVariantMap p = m_lookup.one(partyId);
    if (p.isEmpty())
        return -1;
    return entryFor(partyId, m_label(p));
}

QVariantMap PartyPicker::chosen() const
{
    // Also true for index -1, when nothing is selected.
    if (m_combo->currentIndex() < int(m_leading.size()))
        return {};
    const QString id = m_combo->currentData(Qt::UserRole).toString();
    return id.isEmpty() ? QVariantMap() : m_lookup.one(id);
}

bool PartyPicker::pickParty(const QString& partyId)
{
    if (partyId.isEmpty())
        return false;
    // Quiet, so listeners hear only of the final choice made by pick() below.
    reload();
    const int index = entryOf(partyId);
    if (index < 0)
        return false;
    pick(index);
    if (QLineEdit* edit = m_combo->lineEdit())
        edit->setText(m_combo->itemText(index));
    return true;
}

// Adds a party at most once: when its id is already listed, that entry is returned and text is
// ignored. New entries go to the end, so existing indexes stay valid.
int PartyPicker::entryFor(const QString& partyId, const QString& text)
{
    const int found = findParty(partyId);
    if (found >= 0)
        return found;
    m_combo->addItem(text, partyId);
    return m_combo->count() - 1;
}

void PartyPicker::search(const QString& text)
{
    // Cleared even for blank text, so the offers of an earlier search cannot linger.
    m_matches->clear();
    if (text.trimmed().isEmpty())
        return;
    for (const QVariantMap& p : m_lookup.page(text, kPageRows)) {
        auto* row = new QStandardItem(m_label(p));
        row->setData(p.value(m_lookup.idKey).toString(), Qt::UserRole);
        row->setEditable(false);
        m_matches->appendRow(row);
    }
}

// The index is set before the signals go out, so a listener that reads currentData() gets the new
// party. Setting an index from code does not emit activated, hence the two emits.
void PartyPicker::pick(int index)
{
    m_combo->setCurrentIndex(index);
    // As a pick from the box's own list does: the keyboard checkout and the forms listen.
    emit m_combo->activated(index);
    emit m_combo->textActivated(m_combo->itemText(index));
}

void PartyPicker::choose(const QModelIndex& completionIndex)
{
    if (!completionIndex.isValid())
        return;
    // The completer reports an index in its own filtered model: the popup's first row may be the
    // fourth row of m_matches. It has to be mapped back before the id is read.
    QModelIndex source = completionIndex;
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(completionIndex.model()))
        source = proxy->mapToSource(completionIndex);
    if (source.model() != m_matches)
        return;
    const QString id = source.data(Qt::UserRole).toString();
    if (!id.isEmpty())
        pick(entryFor(id, source.data(Qt::DisplayRole).toString()));
}

// Runs when Enter is pressed or the field loses focus.
void PartyPicker::settle()
{
    QLineEdit* edit = m_combo->lineEdit();
    if (!edit)
        return;
    // A pick in the popup that is under way finishes through choose().
    if (QAbstractItemView* popup = m_completer->popup(); popup && popup->isVisible()) {
        const QItemSelectionModel* selection = popup->selectionModel();
        if (selection && selection->selectedIndexes().contains(popup->currentIndex()))
            return;
    }
    const QString typed = edit->text().trimmed();
    if (typed == m_combo->itemText(m_combo->currentIndex()))
        return;
    // A party's whole entry typed out: its entry, whether the list or the page read for the
    // text holds it.
    int index = typed.isEmpty() ? -1 : m_combo->findText(typed, Qt::MatchFixedString);
    for (int r = 0; index < 0 && !typed.isEmpty() && r < m_matches->rowCount(); ++r) {
        const QStandardItem* row = m_matches->item(r);
        if (row->text().compare(typed, Qt::CaseInsensitive) == 0)
            index = entryFor(row->data(Qt::UserRole).toString(), row->text());
    }
    if (index >= 0) {
        // No second activated signal when the text names the party already chosen; only its
        // spelling is put back to the entry's own.
        if (index != m_combo->currentIndex())
            pick(index);
        edit->setText(m_combo->itemText(index));
        return;
    }
    // Neither branch runs for Keep: the typed text stays, and the current index is not touched.
    // WalkIn moves to entry 0 without an activated signal.
    if (m_unknown == UnknownText::WalkIn) {
        m_combo->setCurrentIndex(0);
        edit->setText(m_combo->itemText(0));
    } else if (m_unknown == UnknownText::Restore) {
        edit->setText(m_combo->itemText(m_combo->currentIndex()));
    }
}

// The walk-in text is the only leading entry, at index 0 with an empty id, so parties start at
// index 1.
CustomerPicker::CustomerPicker(QComboBox* combo, const QString& walkInText, Label label, UnknownText unknown)
    : PartyPicker(combo, {{walkInText, QString()}}, customers(), std::move(label), unknown)
{
}

QString CustomerPicker::addNew(QWidget* parent)
{
    return addNew([parent] { return CustomerDialog::run(parent, QString()); });
}

// Takes the form as a function, so the choosing step does not depend on a particular dialog. A
// missing function or an empty id leaves the box unchanged; otherwise the returned id is picked,
// which refills the list first.
QString CustomerPicker::addNew(const std::function<QString()>& form)
{
    const QString id = form ? form() : QString();
    if (!id.isEmpty())
        pickParty(id);
    return id;
}
