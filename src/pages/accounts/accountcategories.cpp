/*
 * Sorts free-text account types into five categories and fills the combo boxes for account types,
 * sub-types, accounts and transaction types. Where ComboKeys is used, an entry's key is kept apart
 * from its shown text, and selections are remembered and restored by that key. The two filter
 * lists, accounts and transaction types, read the current choice before clearing, refill with
 * signals blocked and fall back to their first entry when the choice is gone.
 */
#include "pages/accounts/accountcategories.h"

#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "ui/combokeys.h"
#include "ui/phrasebook.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QSignalBlocker>

namespace AccountCategories {

// Matches keywords anywhere in the name, not whole words: "Sales Income" matches nothing in the
// first three groups, then "sales" makes it "Revenue".
QString normalizeAccountCategory(const QString& rawType)
{
    const QString t = rawType.trimmed().toLower();
    if (t.isEmpty())
        return QStringLiteral("Asset");
    struct Group
    {
        // Must be lower case, since they are compared with the lowered name.
        QStringList keywords;
        const char* category;
    };
    // Tested in this order: the first group with a keyword in the name decides.
    static const Group groups[] = {
        {{QStringLiteral("asset"), QStringLiteral("cash"), QStringLiteral("bank"), QStringLiteral("current"),
          QStringLiteral("saving"), QStringLiteral("inventory"), QStringLiteral("fixed"), QStringLiteral("equipment"),
          QStringLiteral("debit")},
         "Asset"},
        {{QStringLiteral("liability"), QStringLiteral("payable"), QStringLiteral("loan"), QStringLiteral("credit")},
         "Liability"},
        {{QStringLiteral("equity"), QStringLiteral("capital"), QStringLiteral("owner")}, "Equity"},
        {{QStringLiteral("income"), QStringLiteral("revenue"), QStringLiteral("sales"), QStringLiteral("earning")},
         "Revenue"},
        {{QStringLiteral("expense"), QStringLiteral("cost"), QStringLiteral("purchase"), QStringLiteral("operating")},
         "Expense"},
    };
    for (const Group& g : groups) {
        for (const QString& k : g.keywords) {
            if (t.contains(k))
                return QLatin1String(g.category);
        }
    }
    // A name without any keyword, such as "Work in Progress", counts as an asset, so the result is
    // always one of the five categories.
    return QStringLiteral("Asset");
}

// Unlike normalizeAccountCategory this needs the whole type name, apart from case and outer
// spaces; any other type gives an empty list.
QStringList subTypesFor(const QString& type)
{
    const QString t = type.trimmed().toLower();
    if (t == QLatin1String("asset"))
        return {QStringLiteral("Cash"),          QStringLiteral("Bank"),
                QStringLiteral("Accounts Receivable"), QStringLiteral("Inventory"),
                QStringLiteral("Raw Material Inventory"), QStringLiteral("Work in Progress"),
                QStringLiteral("Fixed Asset"),   QStringLiteral("Receivable Personal Loan")};
    if (t == QLatin1String("liability"))
        return {QStringLiteral("Accounts Payable"), QStringLiteral("Business Loan"), QStringLiteral("Customer Advance")};
    if (t == QLatin1String("equity"))
        return {QStringLiteral("Owner Capital"), QStringLiteral("Retained Earnings")};
    if (t == QLatin1String("income"))
        return {QStringLiteral("Sales Income")};
    if (t == QLatin1String("expense"))
        return {QStringLiteral("Operating Expense")};
    return {};
}

// Signals are not blocked here, so whatever is connected to `sub` sees its index change during the
// refill.
void fillSubTypes(QComboBox* sub, const QString& type, const QString& keep)
{
    sub->clear();
    for (const QString& key : subTypesFor(type))
        ComboKeys::add(sub, key, Phrasebook::shownOnlyText(key));
    const QString kept = keep.trimmed();
    if (!kept.isEmpty()) {
        // A sub-type outside the type's list is added at the end under its own text, so an
        // account's stored value can still be shown and selected.
        int at = ComboKeys::indexOf(sub, kept);
        if (at < 0) {
            ComboKeys::add(sub, kept);
            at = sub->count() - 1;
        }
        sub->setCurrentIndex(at);
    } else {
        sub->setCurrentIndex(sub->count() > 0 ? 0 : -1);
    }
}

// The new combo has no parent, so the caller must give it an owner, for instance by placing it in
// a layout. As the connection's context object it also ends the connection when it is destroyed.
QComboBox* makeSubTypeCombo(QComboBox* typeCombo, const QString& current)
{
    auto* combo = new QComboBox;
    fillSubTypes(combo, ComboKeys::key(typeCombo), current);
    // Followed by the type's choice, not its shown text, which the language pass rewrites.
    QObject::connect(typeCombo, &QComboBox::currentIndexChanged, combo, [combo, typeCombo] {
        const QString newType = ComboKeys::key(typeCombo);
        // After a change of type the held sub-type survives only if the new type lists it. With
        // "Cash" held, going from Asset to Liability passes an empty `kept`, and "Accounts
        // Payable" is selected. The first fill above, in contrast, keeps `current` even when the
        // type does not list it.
        const QString held = ComboKeys::key(combo).trimmed();
        const QString kept = subTypesFor(newType).contains(held) ? held : QString();
        fillSubTypes(combo, newType, kept);
    });
    return combo;
}

// With an empty `select` the first type stays current, as Qt selects the first item added to an
// empty combo.
void loadAccountTypes(QComboBox* combo, const QString& select)
{
    combo->clear();
    combo->addItems(AccountChart::accountTypeNames());
    if (select.isEmpty())
        return;
    // The match respects case, so a type that differs from a listed one only in case gets an entry
    // of its own.
    int index = combo->findText(select, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0) {
        combo->addItem(select);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

// Appends to what the combo already holds; clearing it first is up to the caller.
void fillAccountCombo(QComboBox* combo)
{
    const auto accounts = AccountChart::postableAccounts();
    for (const auto& account : accounts)
        UiStyle::addAccountChoice(combo, account.first, account.second);
}

void reloadAccountCombo(QComboBox* combo)
{
    if (!combo)
        return;
    // An empty combo has no current data, which reads as 0, the id of "All Accounts".
    const int remembered = combo->currentData().toInt();
    // Blocked until the function returns, so listeners are not told even when the remembered
    // account is no longer open and the choice falls back to "All Accounts".
    const QSignalBlocker block(combo);
    combo->clear();
    combo->addItem(QStringLiteral("All Accounts"), 0);
    const QList<QVariantMap> accounts = DatabaseManager::instance().getOpenAccounts();
    for (const QVariantMap& a : accounts)
        combo->addItem(a.value(QStringLiteral("name")).toString(), a.value(QStringLiteral("id")).toInt());
    const int index = combo->findData(remembered);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Looks up the account's stored types and leaves the filling to fillTypeCombo, which a caller that
// already has the list can use directly.
void reloadTypeCombo(QComboBox* combo, int accountId)
{
    if (combo)
        fillTypeCombo(combo, AccountChart::storedAccountTransactionTypes(accountId));
}

void fillTypeCombo(QComboBox* combo, const QStringList& stored)
{
    if (!combo)
        return;
    const QString remembered = ComboKeys::key(combo);
    QStringList types{QStringLiteral("Opening Balance"), QStringLiteral("Deposit"), QStringLiteral("Fund Transfer"),
                      QStringLiteral("Sell"), QStringLiteral("Purchase"), QStringLiteral("Payment")};
    // `types` grows as it is checked, so repeats within `stored` are dropped too: "sell" is
    // skipped because of "Sell", and of "Refund" and "refund" only the first is added, after
    // "Payment".
    for (const QString& t : stored) {
        if (!types.contains(t, Qt::CaseInsensitive))
            types << t;
    }
    const QSignalBlocker block(combo);
    combo->clear();
    // Refilled when the types arrive, after the page's language pass: each entry is shown
    // in the machine's language as it is made; its key stays the English word.
    ComboKeys::add(combo, QStringLiteral("All"), Phrasebook::shownOnlyText(QStringLiteral("All")));
    for (const QString& t : types)
        ComboKeys::add(combo, t, Phrasebook::shownOnlyText(t));
    const int index = ComboKeys::indexOf(combo, remembered);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// Cuts at the first double space followed by a bracket, so single-spaced brackets stay in the
// name: "Petty Cash (Shop)  (50)" gives "Petty Cash (Shop)". A caption without that mark is
// returned whole, trimmed.
QString accountNameFromCaption(const QString& caption)
{
    const int cut = caption.indexOf(QStringLiteral("  ("));
    return (cut >= 0 ? caption.left(cut) : caption).trimmed();
}

} // namespace AccountCategories
