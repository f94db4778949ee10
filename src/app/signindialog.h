#pragma once

class QWidget;

// The "Sign in — ORVANE" dialog around the sign-in form, shared by start-up and the main
// window's sign-out. True only when the dialog was accepted and a user is signed in.
namespace SignInDialog {

bool run(QWidget* parent);

} // namespace SignInDialog
