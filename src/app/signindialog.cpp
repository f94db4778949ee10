/*
 * Runs the sign-in form in a modal dialog, which the form's completion signal accepts.
 */
#include "app/signindialog.h"

#include "auth/authmanager.h"
#include "pages/auth/loginwidget.h"
#include "ui/dialogs.h"

#include <QDialog>
#include <QVBoxLayout>

namespace SignInDialog {

bool run(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Sign in — ORVANE"));
    dialog.setModal(true);
    LoginWidget::fitDialogToScreen(&dialog, QSize(600, 780));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    // The dialog owns the form, so both are gone when run returns.
    auto* form = new LoginWidget(&dialog);
    layout->addWidget(form, 1);
    QObject::connect(form, &LoginWidget::loginCompleted, &dialog, &QDialog::accept);
    const int result = Dialogs::exec(&dialog);
    // Closing the dialog any other way gives false, whatever the session says.
    return result == QDialog::Accepted && AuthManager::instance().isLoggedIn();
}

} // namespace SignInDialog
