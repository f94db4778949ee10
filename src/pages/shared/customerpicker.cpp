#include "pages/shared/customerpicker.h"

#include "data/databasemanager.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QComboBox>
#include <QCompleter>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStandardItemModel>

CustomerPicker::CustomerPicker(QComboBox* combo, const QString& walkInText, Label label, UnknownText unknown)
    : QObject(combo)
    , m_combo(combo)
    , m_walkIn(walkInText)
    , m_label(std::move(label))
    , m_unknown(unknown)
    , m_matches(new QStandardItemModel(this))
    , m_completer(new QCompleter(m_matches, this))
{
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
    // customer id, instead of by looking its text up among the box's entries.
    edit->setCompleter(m_completer);
    // textEdited comes before the line edit asks the completer, so the popup shows the
    // page read for this very text.
    connect(edit, &QLineEdit::textEdited, this, &CustomerPicker::search);
    connect(m_completer, qOverload<const QModelIndex&>(&QCompleter::activated), this, &CustomerPicker::choose);
    connect(edit, &QLineEdit::editingFinished, this, &CustomerPicker::settle);
}

CustomerPicker::~CustomerPicker() = default;

QAbstractItemModel* CustomerPicker::matches() const
{
    return m_matches;
}

void CustomerPicker::reload()
{
    const QString kept = m_combo->currentIndex() > 0 ? m_combo->currentData(Qt::UserRole).toString() : QString();
    const QSignalBlocker block(m_combo);
    m_combo->clear();
    m_combo->addItem(m_walkIn, QString());
    for (const QVariantMap& c : DatabaseManager::instance().getAllCustomers(QString(), kPageRows, 0))
        m_combo->addItem(m_label(c), c.value(QStringLiteral("customer_id")).toString());
    const int index = kept.isEmpty() ? 0 : entryOf(kept);
    m_combo->setCurrentIndex(index > 0 ? index : 0);
}

int CustomerPicker::entryOf(const QString& customerId)
{
    if (customerId.isEmpty())
        return -1;
    const int found = m_combo->findData(customerId, Qt::UserRole, Qt::MatchExactly);
    if (found > 0)
        return found;
    // An older customer than the list holds: read that one customer.
    const QVariantMap c = DatabaseManager::instance().getCustomer(customerId);
    if (c.isEmpty() || !c.value(QStringLiteral("deleted_at")).toString().isEmpty())
        return -1;
    return entryFor(customerId, m_label(c));
}

int CustomerPicker::entryFor(const QString& customerId, const QString& text)
{
    const int found = m_combo->findData(customerId, Qt::UserRole, Qt::MatchExactly);
    if (found > 0)
        return found;
    m_combo->addItem(text, customerId);
    return m_combo->count() - 1;
}

void CustomerPicker::search(const QString& text)
{
    m_matches->clear();
    if (text.trimmed().isEmpty())
        return;
    for (const QVariantMap& c : DatabaseManager::instance().getAllCustomers(text, kPageRows, 0)) {
        auto* row = new QStandardItem(m_label(c));
        row->setData(c.value(QStringLiteral("customer_id")).toString(), Qt::UserRole);
        row->setEditable(false);
        m_matches->appendRow(row);
    }
}

void CustomerPicker::pick(int index)
{
    m_combo->setCurrentIndex(index);
    // As a pick from the box's own list does: the keyboard checkout and the forms listen.
    emit m_combo->activated(index);
    emit m_combo->textActivated(m_combo->itemText(index));
}

void CustomerPicker::choose(const QModelIndex& completionIndex)
{
    if (!completionIndex.isValid())
        return;
    QModelIndex source = completionIndex;
    if (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(completionIndex.model()))
        source = proxy->mapToSource(completionIndex);
    if (source.model() != m_matches)
        return;
    const QString id = source.data(Qt::UserRole).toString();
    if (!id.isEmpty())
        pick(entryFor(id, source.data(Qt::DisplayRole).toString()));
}

void CustomerPicker::settle()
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
    // A customer's whole entry typed out: its entry, whether the list or the page read for
    // the text holds it.
    int index = typed.isEmpty() ? -1 : m_combo->findText(typed, Qt::MatchFixedString);
    for (int r = 0; index < 0 && !typed.isEmpty() && r < m_matches->rowCount(); ++r) {
        const QStandardItem* row = m_matches->item(r);
        if (row->text().compare(typed, Qt::CaseInsensitive) == 0)
            index = entryFor(row->data(Qt::UserRole).toString(), row->text());
    }
    if (index >= 0) {
        if (index != m_combo->currentIndex())
            pick(index);
        edit->setText(m_combo->itemText(index));
        return;
    }
    if (m_unknown == UnknownText::WalkIn) {
        m_combo->setCurrentIndex(0);
        edit->setText(m_combo->itemText(0));
    }
}
