#pragma once

#include <QHash>
#include <QSize>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;

// The sign-in form that start-up and sign-out show in the "Sign in — ORVANE" dialog. Page 0
// signs in (device login first, then online, or Google); page 1 creates the first business
// of an account that has none. Every AuthManager call blocks on the GUI thread, so the
// action buttons are disabled while one runs. loginCompleted() says the session is ready.
class LoginWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LoginWidget(QWidget* parent = nullptr);
    ~LoginWidget() override;

    // Width min(preferred, 95 % of the available width), height min(preferred, 88 % of the
    // available height), at least 380 x 380, centred on the dialog's screen (the primary
    // one, or a 1280 x 720 area when there is none). A null dialog is left alone.
    static void fitDialogToScreen(QDialog* dialog, const QSize& preferred);

signals:
    void loginCompleted();

public slots:
    void onGoogleLogin();
    void onEmailLogin();
    void promptOfflineLoginSetup();
    void onCreateBusiness();
    void showLoginPage();
    void showSetupPage();

private:
    void buildUi();
    void buildLoginPage();
    void buildSetupPage();
    void setBusy(bool busy);
    // Status text with one of the four status styles, then the busy state around `call`.
    template<typename Call>
    bool waitFor(QLabel* status, const QString& text, const QString& color, Call call);
    void finishTypedSignIn();
    // The business to open when the account belongs to several (index, -1 for none).
    int chooseBusiness(const QVariantList& businesses);

    void setFieldError(QWidget* w, const QString& msg);
    void clearFieldErrors();
    bool validateSetup();
    void updatePasswordStrength(const QString& password);
    QWidget* mkField(QWidget* card, const QString& label, QWidget* widget, bool required,
                     const QString& hint = QString(), QLabel** hintOut = nullptr);
    QWidget* mkSection(QWidget* card, const QString& title);

    QStackedWidget* m_stack = nullptr;
    QScrollArea* m_loginScroll = nullptr;
    QScrollArea* m_setupScroll = nullptr;
    QWidget* m_loginPage = nullptr;
    QLineEdit* m_usernameEdit = nullptr;
    QLineEdit* m_passwordEdit = nullptr;
    QPushButton* m_passwordToggle = nullptr;
    QCheckBox* m_rememberMe = nullptr;
    QPushButton* m_btnGoogle = nullptr;
    QPushButton* m_btnEmail = nullptr;
    QLabel* m_statusLabel = nullptr;

    QWidget* m_setupPage = nullptr;
    QComboBox* m_businessType = nullptr;
    QLineEdit* m_bizName = nullptr;
    QLineEdit* m_ownerName = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_shopSub = nullptr;
    QLineEdit* m_setupEmail = nullptr;
    QLineEdit* m_tax = nullptr;
    QComboBox* m_currency = nullptr;
    QComboBox* m_language = nullptr;
    QLineEdit* m_invoicePrefix = nullptr;
    QLineEdit* m_invoiceHeading = nullptr;
    QComboBox* m_invoiceType = nullptr;
    QLineEdit* m_footer = nullptr;
    QLineEdit* m_website = nullptr;
    QLineEdit* m_ownerUsername = nullptr;
    QLineEdit* m_ownerPassword = nullptr;
    QLineEdit* m_ownerPasswordConfirm = nullptr;
    QWidget* m_ownerLoginBox = nullptr;
    QLabel* m_pwStrength = nullptr;
    QLabel* m_businessTypeHint = nullptr;
    QHash<QWidget*, QLabel*>* m_fieldErrors = nullptr;
    QPushButton* m_btnCreateBiz = nullptr;
    QLabel* m_setupStatus = nullptr;

    friend class TestLoginWidget;
    friend class TestFirstRun;
    friend class TestNewcomerWalk;
    friend class TestStartupBoxes;
};
