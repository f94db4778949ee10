#pragma once

// What the Loans page tests share: finding the page's tables, row buttons, cards and the
// fields of its dialogs by their object names, on the loan tests' fixture.

#include "loans/loansfixture.h"

#include "pages/accounts/loanpagekit.h"
#include "pages/accounts/loanwidget.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>

namespace LoanPageTest {

inline QTableWidget* loanListOf(const LoanWidget& page)
{
    return page.findChild<QTableWidget*>(QStringLiteral("loanTable"));
}

inline QPushButton* loanRowButton(const LoanWidget& page, int row, const char* name)
{
    QWidget* cell = loanListOf(page)->cellWidget(row, 10);
    return cell ? cell->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
}

// Opens the row's menu (it is made when asked for) and finds one of its entries.
inline QAction* loanRowAction(const LoanWidget& page, int row, const QString& text)
{
    QPushButton* actions = loanRowButton(page, row, "loanActions");
    if (!actions)
        return nullptr;
    for (QMenu* old : actions->findChildren<QMenu*>())
        delete old;
    actions->click();
    auto* menu = actions->findChild<QMenu*>(QStringLiteral("loanRowMenu"));
    if (!menu)
        return nullptr;
    menu->hide();
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

inline QString loanCardText(const LoanWidget& page, const char* name)
{
    auto* label = page.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

template <typename T>
inline T* loanFormField(QDialog* dlg, const char* name)
{
    return dlg->findChild<T*>(QLatin1String(name));
}

// The text of the label in front of `field` in its form.
inline QString loanFormLabel(QWidget* field)
{
    for (QWidget* w = field->parentWidget(); w; w = w->parentWidget()) {
        for (QFormLayout* form : w->findChildren<QFormLayout*>()) {
            if (auto* label = qobject_cast<QLabel*>(form->labelForField(field)))
                return label->text();
        }
    }
    return QString();
}

inline bool loanFormRowShown(QWidget* field)
{
    for (QWidget* w = field->parentWidget(); w; w = w->parentWidget()) {
        for (QFormLayout* form : w->findChildren<QFormLayout*>()) {
            if (form->labelForField(field))
                return form->isRowVisible(field);
        }
    }
    return false;
}

inline QString loanCardTitleOf(QWidget* insideCard)
{
    for (QWidget* w = insideCard; w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("sectionCard"))
            return w->findChild<QLabel*>(QStringLiteral("cardTitle"))->text();
    }
    return QString();
}

inline void clickLoanSave(QDialog* dlg)
{
    dlg->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
}

} // namespace LoanPageTest
