// Add New, the double-click on a row and the row menu of the manufacturing lists, with the
// deletions the row menu runs itself.

#include "pages/manufacturing/manufacturingwidget.h"

#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgrecipes.h"
#include "pages/manufacturing/mfgkit.h"
#include "pages/manufacturing/mfglistmodel.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QModelIndex>
#include <QPoint>
#include <QPushButton>
#include <QTableView>

#include <memory>

namespace {

// Turns clicks on the manufacturing lists into the dialog or data operation that belongs to the
// section on screen. Each handler asks currentSectionKey() again and reads the record's id or
// number from m_model, so a row number means something only until refreshData() runs. Both menus,
// the one under a row's button and the one on a right click, get their entries from fillRowMenu
// and end in runRowAction, which matches the key stored in the entry. Deletions are confirmed
// there once and then passed to a helper per section, which does its own checks, shows the result
// and reloads the list.
constexpr int kMfgPurchaseDueColumn = 6;
constexpr int kMfgPurchaseStatusColumn = 7;
// Column 6 is the due amount in the purchase list and the status in the production list, so these
// positions may be used only after the section key has been tested. They have to move together
// with the columns of the list model.
constexpr int kMfgProductionStatusColumn = 6;

// Ignores case and outer spaces, so " posted " counts as "Posted".
bool mfgStatusIs(const QString& status, const char* wanted)
{
    return status.trimmed().compare(QLatin1String(wanted), Qt::CaseInsensitive) == 0;
}

// An entry in the window's language: a menu filled again as it opens is never seen by the
// window's language pass.
void mfgMenuEntry(QMenu* menu, const QString& text, const char* action)
{
    // The shown text changes with the language while the stored key does not, which lets
    // runRowAction compare keys whatever language the window is in.
    menu->addAction(LanguageManager::currentText(text))->setData(QLatin1String(action));
}

} // namespace

QString ManufacturingWidget::rowText(int row, int column) const
{
    return m_model->value(row, column).toString();
}

// Opens the section's dialog in its "new" form: -1 where records go by a numeric id, an empty
// string where they go by a number in text. A section without a dialog here returns before the
// reload.
void ManufacturingWidget::onAddClicked()
{
    const QString key = currentSectionKey();
    if (key == QLatin1String("raw"))
        showRawMaterialDialog(-1);
    else if (key == QLatin1String("purchase"))
        showPurchaseDialog(QString());
    else if (key == QLatin1String("return"))
        showPurchaseReturnDialog(QString());
    else if (key == QLatin1String("recipe"))
        showRecipeDialog(QString());
    else if (key == QLatin1String("production"))
        showProductionDialog(-1);
    else
        return;
    refreshData();
}

// Raw materials and production runs are found by the id in column 0, the other sections by the
// text in column 1. A purchase return opens its read-only view here, which is why runRowAction
// handles editing a return itself instead of coming through this method.
void ManufacturingWidget::onTableDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const QString key = currentSectionKey();
    const int row = index.row();
    if (key == QLatin1String("raw"))
        showRawMaterialDialog(m_model->value(row, 0).toInt());
    else if (key == QLatin1String("purchase"))
        showPurchaseDialog(rowText(row, 1));
    else if (key == QLatin1String("return"))
        showPurchaseReturnView(rowText(row, 1));
    else if (key == QLatin1String("recipe"))
        showRecipeDialog(rowText(row, 1));
    else if (key == QLatin1String("production"))
        showProductionDialog(m_model->value(row, 0).toInt());
    else
        return;
    refreshData();
}

// Returns null when the row has no menu, after deleting the one just made, so that it does not
// linger as a child of the parent. Otherwise the caller gets a filled menu and may delete it
// before the parent goes.
QMenu* ManufacturingWidget::buildRowMenu(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("mfgRowMenu"));
    menu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid #E2E8F0; border-radius: 8px; "
                                       "padding: 4px; }"
                                       "QMenu::item { padding: 8px 20px; border-radius: 4px; }"
                                       "QMenu::item:selected { background: #EFF6FF; color: #1D4ED8; }"));
    if (!fillRowMenu(menu, row)) {
        delete menu;
        return nullptr;
    }
    return menu;
}

// Adds the entries that suit the row's section and present values, and returns false, adding none,
// for a row out of range or a section without row actions. A Draft purchase with 250 due gets
// Edit, Delete, View Payments, Due Payment and Finalize Purchase; a Posted one with nothing due
// gets Edit, Delete, View Payments and Reverse / Unpost.
bool ManufacturingWidget::fillRowMenu(QMenu* menu, int row)
{
    const QString key = currentSectionKey();
    if (row < 0 || row >= m_model->rowCount() || key == QLatin1String("finished") || key == QLatin1String("reports"))
        return false;
    if (key == QLatin1String("return")) {
        mfgMenuEntry(menu, QStringLiteral("👁  View Details"), "view");
        mfgMenuEntry(menu, QStringLiteral("✏️  Edit"), "edit");
        mfgMenuEntry(menu, QStringLiteral("🗑  Delete"), "delete");
        return true;
    }
    mfgMenuEntry(menu, QStringLiteral("✏️  Edit"), "edit");
    mfgMenuEntry(menu, QStringLiteral("🗑  Delete"), "delete");
    if (key == QLatin1String("purchase")) {
        const QString status = rowText(row, kMfgPurchaseStatusColumn);
        mfgMenuEntry(menu, QStringLiteral("👁  View Payments"), "payments");
        // The amount is a double, so a remainder below a cent counts as paid: 0.01 still offers
        // the payment, 0.004 does not.
        if (m_model->value(row, kMfgPurchaseDueColumn).toDouble() > 0.009)
            mfgMenuEntry(menu, QStringLiteral("💳  Due Payment"), "due");
        if (mfgStatusIs(status, "Draft"))
            mfgMenuEntry(menu, QStringLiteral("✅  Finalize Purchase"), "finalize");
        if (mfgStatusIs(status, "Posted"))
            mfgMenuEntry(menu, QStringLiteral("↩  Reverse / Unpost"), "reverse");
    } else if (key == QLatin1String("production")) {
        const QString status = rowText(row, kMfgProductionStatusColumn);
        if (mfgStatusIs(status, "Draft"))
            mfgMenuEntry(menu, QStringLiteral("✅  Finalize Production"), "finalize");
        if (mfgStatusIs(status, "Completed"))
            mfgMenuEntry(menu, QStringLiteral("↩  Reverse Production"), "reverse");
    }
    return true;
}

// Puts an actions button in each row from first to last, both included. A negative m_actionColumn
// means the list shown has no such column and nothing is placed.
void ManufacturingWidget::placeRowButtons(int first, int last)
{
    if (m_actionColumn < 0)
        return;
    for (int row = first; row <= last; ++row) {
        QMenu* menu = nullptr;
        QPushButton* button = ListPageKit::actionsButton(&menu);
        button->setObjectName(QStringLiteral("mfgRowActions"));
        button->setText(LanguageManager::currentText(button->text()));
        // The entries follow the row as it is now (a payment since changes its due).
        connect(menu, &QMenu::aboutToShow, this, [this, menu, row] {
            // Without the clear, every opening would add the same entries once more.
            menu->clear();
            fillRowMenu(menu, row);
        });
        // The action runs once the menu has closed: it reloads the list, which takes this
        // button and its menu away.
        connect(menu, &QMenu::triggered, this, [this, row](QAction* chosen) {
            // The key is copied out now because the chosen entry belongs to the menu, which may be
            // gone when the queued call runs. The call is bound to this widget, so it is dropped
            // if the widget is destroyed first.
            const QString action = chosen->data().toString();
            QMetaObject::invokeMethod(this, [this, action, row] { runRowAction(action, row); }, Qt::QueuedConnection);
        });
        auto* holder = new QWidget;
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(button, 0, Qt::AlignCenter);
        // The view takes ownership of the holder and deletes whatever widget stood in that cell
        // before, so placing buttons again over the same rows does not pile them up.
        m_table->setIndexWidget(m_model->index(row, m_actionColumn), holder);
    }
}

void ManufacturingWidget::showRowContextMenu(const QPoint& pos)
{
    const QModelIndex index = m_table->indexAt(pos);
    if (!index.isValid())
        return;
    // The menu lives until the end of this method, so the chosen entry, which the menu owns, is
    // still valid when its key is read below.
    const std::unique_ptr<QMenu> menu(buildRowMenu(index.row(), this));
    if (!menu)
        return;
    // The position is relative to the viewport, as indexAt expects, so it is mapped from the
    // viewport too; mapping from the table would shift the menu by the size of the headers. exec
    // returns null when the menu is dismissed.
    const QAction* chosen = menu->exec(m_table->viewport()->mapToGlobal(pos));
    if (chosen)
        runRowAction(chosen->data().toString(), index.row());
}

// Carries out a menu key on a row of the current section. The row is tested against the model
// again because the call from a row's button arrives through the event loop, when the list may
// already be shorter.
void ManufacturingWidget::runRowAction(const QString& action, int row)
{
    const QString key = currentSectionKey();
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (key == QLatin1String("return")) {
        const QString number = rowText(row, 1);
        if (action == QLatin1String("view"))
            showPurchaseReturnView(number);
        else if (action == QLatin1String("edit"))
            showPurchaseReturnDialog(number);
        else if (action == QLatin1String("delete"))
            confirmDeletePurchaseReturn(number);
        else
            return;
        refreshData();
        return;
    }
    if (action == QLatin1String("edit")) {
        // Editing is the same as a double click for the sections that reach this point. That
        // method reloads the list itself, so there is no second reload here.
        onTableDoubleClicked(m_model->index(row, 1));
        return;
    }
    if (action == QLatin1String("delete")) {
        // One confirmation serves all four sections; the helpers below do not ask again. Anything
        // but Yes, closing the box included, leaves the record alone.
        if (Dialogs::question(this, QStringLiteral("Confirm Delete"),
                              QStringLiteral("Delete this record? Posted items must be reversed first."),
                              QMessageBox::Yes | QMessageBox::No)
            != QMessageBox::Yes)
            return;
        if (key == QLatin1String("raw"))
            deleteRawMaterialRow(row);
        else if (key == QLatin1String("purchase"))
            deletePurchaseRow(row);
        else if (key == QLatin1String("recipe"))
            deleteRecipeRow(row);
        else if (key == QLatin1String("production"))
            deleteProductionRow(row);
        return;
    }
    if (key == QLatin1String("purchase")) {
        const QString number = rowText(row, 1);
        if (action == QLatin1String("payments")) {
            // The payments dialog is handed a callback that opens the due-payment dialog for the
            // same purchase, so a payment can be started from inside it. The number is captured by
            // value and does not depend on the row any more.
            InvoicePaymentsDialog payments(QStringLiteral("mfg"), number, this,
                                           [this, number] { showDuePaymentDialog(number); });
            Dialogs::exec(&payments);
        } else if (action == QLatin1String("due")) {
            showDuePaymentDialog(number);
        } else if (action == QLatin1String("finalize") || action == QLatin1String("reverse")) {
            QString error;
            const bool draft = mfgStatusIs(rowText(row, kMfgPurchaseStatusColumn), "Draft");
            if (requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("edit"))) {
                if (draft ? postPurchase(number, &error) : reversePurchase(number, &error))
                    showToast(draft ? QStringLiteral("Purchase finalized. Stock & cost updated.")
                                    : QStringLiteral("Purchase reversed."),
                              false);
                else
                    showToast(error, true);
            }
        } else {
            return;
        }
        // Reached after a success, a failure or a refused permission alike, so the row shows what
        // is stored now.
        refreshData();
        return;
    }
    if (key == QLatin1String("production") && (action == QLatin1String("finalize") || action == QLatin1String("reverse"))) {
        // The id is read before the operation and the reload, while the row still points at the
        // chosen run.
        const int id = m_model->value(row, 0).toInt();
        // The entry chosen decides; the run's stored status is checked by the operation.
        const bool finalizing = action == QLatin1String("finalize");
        QString error;
        if (finalizing ? finalizeProduction(id, &error) : reverseProduction(id, &error))
            showToast(finalizing ? QStringLiteral("Production finalized. Materials deducted, finished stock increased.")
                            : QStringLiteral("Production reversed."),
                      false);
        else
            showToast(error, true);
        refreshData();
    }
}

void ManufacturingWidget::deleteRawMaterialRow(int row)
{
    // A branch of zero or less means there is none to work in, so the deletion stops with a
    // message before the permission is even asked for.
    if (MfgKit::manufacturingBranch(true) <= 0) {
        showToast(QStringLiteral("Select an authorized branch."), true);
        return;
    }
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("delete")))
        return;
    QString error;
    if (MfgMaterials::remove(m_model->value(row, 0).toInt(), &error))
        showToast(QStringLiteral("Deleted."), false);
    else
        showToast(error, true);
    refreshData();
}

void ManufacturingWidget::deletePurchaseRow(int row)
{
    if (MfgKit::manufacturingBranch(true) <= 0) {
        showToast(QStringLiteral("Select an authorized branch."), true);
        return;
    }
    // Judged by the status in the list as last loaded. A Posted purchase has to go through the
    // Reverse / Unpost entry first, after which it can be deleted.
    if (mfgStatusIs(rowText(row, kMfgPurchaseStatusColumn), "Posted")) {
        showToast(QStringLiteral("Posted purchase cannot be deleted. Reverse first."), true);
        return;
    }
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("delete")))
        return;
    QString error;
    // Set by the removal when money already paid went back to an account; it only changes the
    // wording of the message.
    bool refunded = false;
    if (MfgPurchases::remove(rowText(row, 1), &refunded, &error))
        showToast(refunded ? QStringLiteral("Deleted. Paid amount refunded to account.") : QStringLiteral("Deleted."),
                  false);
    else
        showToast(error, true);
    refreshData();
}

void ManufacturingWidget::deleteRecipeRow(int row)
{
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("delete")))
        return;
    QString error;
    // Recipes are removed by the text in column 1, the same value that opens their dialog.
    if (MfgRecipes::remove(rowText(row, 1), &error))
        showToast(QStringLiteral("Deleted."), false);
    else
        showToast(error, true);
    refreshData();
}

void ManufacturingWidget::deleteProductionRow(int row)
{
    // A Completed run is turned away here with the way out named in the message; the status is the
    // one the list shows.
    if (mfgStatusIs(rowText(row, kMfgProductionStatusColumn), "Completed")) {
        showToast(QStringLiteral("Completed production cannot be deleted. Reverse first."), true);
        return;
    }
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("delete")))
        return;
    QString error;
    if (MfgProductions::remove(m_model->value(row, 0).toInt(), &error))
        showToast(QStringLiteral("Deleted."), false);
    else
        showToast(error, true);
    refreshData();
}
