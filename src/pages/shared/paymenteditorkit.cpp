/*
 * Builds the widgets that payment edit dialogs put together: combos for method and account, a
 * coloured button, a form footer and a table cell. Each combo is filled from the database and then
 * made to show the payment's present value, even when that value is not among the choices on
 * offer. The functions keep no state of their own. Whoever calls them lays out the result and
 * reads the user's choice back from it.
 */
#include "pages/shared/paymenteditorkit.h"

#include "data/databasemanager.h"
#include "ui/combokeys.h"
#include "ui/uistyle.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>

#include <QComboBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidgetItem>

namespace PaymentEditorKit {

QComboBox* methodCombo(const QString& method, QWidget* parent)
{
    // Editable, so that a method outside the filled list can still be shown and typed.
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    ComboKeys::addAll(combo, DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
         QStringLiteral("Bank"), QStringLiteral("Cheque"), QStringLiteral("Bank Transfer")}));
    // Runs after the list is filled, so that the stored method can be matched against the entries.
    ComboKeys::show(combo, method);
    return combo;
}

QComboBox* accountCombo(int accountId, QWidget* parent)
{
    DatabaseManager& dm = DatabaseManager::instance();
    auto* combo = new QComboBox(parent);
    // Stays at -1 until a row matches; that value later decides whether an extra row is needed.
    int selected = -1;
    const QList<QVariantMap> accounts = dm.getOpenPaymentAccounts();
    for (const QVariantMap& a : accounts) {
        const int id = a.value(QStringLiteral("id")).toInt();
        // The row just added has to be the last one, because the selection below is taken as
        // count() - 1.
        UiStyle::addAccountChoice(combo, a);
        if (id == accountId)
            selected = combo->count() - 1;
    }
    // The payment's account was not among the open ones. Without a row of its own the combo would
    // show another account, and saving could move the payment there.
    if (selected < 0) {
        QString name;
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("SELECT name FROM accounts WHERE id=?"));
        q.addBindValue(accountId);
        if (q.exec() && q.next())
            name = q.value(0).toString();
        else
            name = QStringLiteral("Account %1").arg(accountId);
        // The id goes in as the item's data, and the name falls back to the id: an account 7 that
        // cannot be read shows as "Account 7".
        combo->addItem(name, accountId);
        selected = combo->count() - 1;
    }
    combo->setCurrentIndex(selected);
    return combo;
}

QPushButton* smallButton(const QString& text, const QString& background, const QString& color,
                         const QString& border)
{
    // Created without a parent, so the layout or table cell that receives the button has to take
    // ownership.
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(28);
    // The border colour (%3) is also the background while the mouse is over the button.
    b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %3; border-radius:6px; "
                                    "font-size:12px; font-weight:700; padding:0 10px; }"
                                    "QPushButton:hover { background:%3; }"
                                    "QPushButton:disabled { background:#e2e8f0; color:#94a3b8; border-color:#e2e8f0; }")
                         .arg(background, color, border));
    return b;
}

void addFooter(QFormLayout* form, QDialog* dlg, const QString& hint)
{
    auto* label = new QLabel(hint, dlg);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color:#64748b;"));
    // A row with a single widget spans both form columns. Rows are appended, so the caller adds
    // its fields before calling this.
    form->addRow(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dlg);
    // Save closes the dialog with Accepted and checks nothing here; the caller validates and
    // stores the values.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    form->addRow(buttons);
}

QTableWidgetItem* cell(const QString& text, Qt::Alignment align)
{
    auto* item = new QTableWidgetItem(text);
    // Vertical centring is added here, so `align` should carry only a horizontal flag.
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

} // namespace PaymentEditorKit
