/*
 * Builds the business setup form, checks what was typed into it and sends it to AuthManager to
 * create the first business. buildSetupPage makes each input through mkField, which also creates a
 * hidden error label and records it in m_fieldErrors, so that hash and m_stack have to exist
 * before it runs. setFieldError is the one place that shows or clears an error; validateSetup,
 * clearFieldErrors and the edit signals go through it. A click on the create button runs
 * onCreateBusiness, which stops if validateSetup fails, blocks during the setup call, and then
 * either emits loginCompleted or shows the error under the button.
 */
#include "pages/auth/loginformkit.h"
#include "pages/auth/loginwidget.h"

#include "auth/authmanager.h"
#include "auth/passwordrule.h"
#include "cloud/apiclient.h"
#include "pages/shared/currencychoices.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

using namespace LoginFormKit;

namespace {

// Shown at first and again for a type that has no hint of its own. It must not be empty: mkField
// creates a hint label only for non-empty text, and the business type handler writes to
// m_businessTypeHint without a null check.
const QString kGeneralHint = QStringLiteral("Choose the option that best describes your business.");

// One row of the business type list. The row's position matters as well as its content, because
// the combo box index is used to look the row up again.
struct BusinessType
{
    // Shown to the user and read as UTF-8.
    const char* text;
    // The value handed to completeBusinessSetup, read as Latin-1. Changing it changes what is
    // submitted, while changing the text does not. An empty value marks a row that validateSetup
    // refuses.
    const char* data;
    // May be null, in which case kGeneralHint is shown.
    const char* hint;
};

// The combo box is filled in this order and nothing else is added to it, so index 1 is "General
// Business" both there and here. Sorting or inserting items in the box alone would pair types with
// the wrong hints. The first row has empty data, so leaving the box untouched fails validation.
const BusinessType kBusinessTypes[] = {
    {"Select business type", "", nullptr},
    {"General Business", "General", "Retail, wholesale, repair & service businesses."},
    {"Pharmacy", "Pharmacy", "Medicine batches, expiry dates and unit tracking."},
    {"Footwear Business", "Footwear", nullptr},
    {"Clothing & Fashion", "Clothing", nullptr},
    {"Restaurant / Food Business", "Restaurant", nullptr},
    {"Grocery / Super Shop", "Grocery", "Grocery, super shop and daily-needs retail."},
};


// The main window offers the quick-start guide once after a business was created.
void setOnboardingGuidePending()
{
    // A default-constructed QSettings uses the organization and application names set on
    // QCoreApplication, so a reader of this key needs the same names. sync() writes the flag out
    // at once.
    QSettings settings;
    settings.setValue(QStringLiteral("onboarding/guidePending"), true);
    settings.sync();
}

// The text is set in the constructor, before a signal is connected, so a default such as "INV"
// triggers no handler. With no text given the placeholder shows instead; a placeholder is never
// part of text() and so is never submitted.
QLineEdit* lineEdit(QWidget* parent, const QString& placeholder, const QString& text = QString())
{
    auto* edit = new QLineEdit(text, parent);
    edit->setPlaceholderText(placeholder);
    return edit;
}

} // namespace

// Stacks caption, input, optional hint and error label in one container and returns it for the
// caller to place. Adding the input to this layout moves it from the card into the container, so
// hiding the container hides the whole field. The required flag only picks the mark beside the
// caption; the actual checks are in validateSetup, and the two have to be kept in step by hand.
QWidget* LoginWidget::mkField(QWidget* card, const QString& label, QWidget* widget, bool required,
                              const QString& hint, QLabel** hintOut)
{
    auto* container = new QWidget(card);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* caption = new QLabel(container);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    caption->setTextFormat(Qt::RichText);
    // The caption is rich text, so the label is read as markup: a "<" or "&" in it would have to
    // be escaped.
    caption->setText(label
                     + (required ? QStringLiteral(" <span style='color:#dc2626;'>*</span>")
                                 : QStringLiteral(" <span style='color:#9ca3af; font-weight:400;'>(optional)</span>")));
    caption->setBuddy(widget);
    layout->addWidget(caption);
    layout->addWidget(widget);
    QLabel* hintLabel = nullptr;
    if (!hint.isEmpty()) {
        hintLabel = new QLabel(hint, container);
        hintLabel->setObjectName(QStringLiteral("fieldHint"));
        hintLabel->setWordWrap(true);
        layout->addWidget(hintLabel);
    }
    // The caller gets null when the hint is empty, since no label was made. Only a field whose
    // hint changes later needs this pointer.
    if (hintOut)
        *hintOut = hintLabel;
    // While hidden the label takes no room in the layout, so the rows below move down when an
    // error appears.
    auto* error = new QLabel(container);
    error->setObjectName(QStringLiteral("fieldError"));
    error->setWordWrap(true);
    error->hide();
    layout->addWidget(error);
    // The input itself is the key, so setFieldError can find the label from the widget alone. The
    // insert comes before the signals are connected in buildSetupPage.
    m_fieldErrors->insert(widget, error);
    return container;
}

// Returns a heading followed by a rule that fills the rest of the row through its stretch of 1.
// The rule's colour and 1 px height come from the card's style sheet by object name, so outside
// such a card it would have neither.
QWidget* LoginWidget::mkSection(QWidget* card, const QString& title)
{
    auto* container = new QWidget(card);
    auto* layout = new QHBoxLayout(container);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(10);
    auto* label = new QLabel(title, container);
    label->setObjectName(QStringLiteral("sectionTitle"));
    auto* line = new QFrame(container);
    line->setObjectName(QStringLiteral("sectionLine"));
    line->setFrameShape(QFrame::NoFrame);
    layout->addWidget(label);
    layout->addWidget(line, 1, Qt::AlignVCenter);
    return container;
}

// Creates the widgets in the order they appear, connects their signals last, and adds the finished
// page to m_stack. The stack numbers pages in the order they are added, so the login page has to
// be there first for this one to be page 1.
void LoginWidget::buildSetupPage()
{
    m_setupPage = new QWidget;
    m_setupPage->setObjectName(QStringLiteral("setupPage"));
    m_setupPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_setupPage->setStyleSheet(QStringLiteral(
        "QWidget#setupPage { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,  stop:0 #dcfce7, stop:0.5 #f5f7fb, "
        "stop:1 #e0e7ff); }"));
    auto* pageLayout = new QVBoxLayout(m_setupPage);
    pageLayout->setContentsMargins(16, 16, 16, 16);

    QFrame* card = makeCard(m_setupPage, QStringLiteral("setupCard"), 500, QColor(5, 150, 105, 45));
    // The selectors match the object names set further down and in mkField and mkSection, so
    // renaming one side silently loses the style. The rules on [invalid="true"] depend on the
    // property that setFieldError sets. The arg() call applies only to the piece with the arrow
    // image, before the pieces are joined, and the quotes around the path let it contain spaces.
    card->setStyleSheet(
        QStringLiteral(
            "QFrame#setupCard { background: #ffffff; border-radius: 24px; border: 1px solid #eef0f3; }"
            "QLabel { background: transparent; border: none; color: #374151; font-size: 12px; }"
            "QLabel#ssub { color: #6b7280; font-size: 13px; }"
            "QLabel#footerNote { color: #9ca3af; font-size: 11px; }"
            "QLabel#fieldLabel { font-size: 12px; font-weight: 600; color: #374151; }"
            "QLabel#fieldHint { font-size: 11px; color: #9ca3af; }"
            "QLabel#fieldError { font-size: 11px; font-weight: 600; color: #dc2626; }"
            "QLabel#sectionTitle { font-size: 11px; font-weight: 700; color: #4f46e5; letter-spacing: 1px; }"
            "QFrame#sectionLine { background: #eef0f3; min-height: 1px; max-height: 1px; border: none; }"
            "QComboBox { padding: 10px 14px; border: 1.5px solid #e5e7eb; border-radius: 12px; background: #f9fafb; "
            "color: #111827; font-size: 13px; min-height: 20px; }"
            "QComboBox:hover { border-color: #d1d5db; }"
            "QComboBox:focus { border-color: #6366f1; background: #ffffff; }"
            "QComboBox::drop-down { border: none; width: 30px; subcontrol-origin: padding; "
            "subcontrol-position: center right; }")
        + QStringLiteral("QComboBox::down-arrow { image: url(\"%1\"); width: 14px; height: 14px; }").arg(chevronImagePath())
        + QStringLiteral("QComboBox QAbstractItemView { border: 1px solid #e5e7eb; background: white; color: #111827; "
                         "selection-background-color: #e0e7ff; selection-color: #111827; padding: 4px; outline: none; }"
                         "QLineEdit[invalid=\"true\"], QComboBox[invalid=\"true\"] { border: 1.5px solid #ef4444; "
                         "background: #fef2f2; }")
        + sharedFieldCss()
        + QStringLiteral("QPushButton#btnCreateBiz { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #059669, "
                         "stop:1 #10b981); color: white; border: none; border-radius: 12px; padding: 12px; "
                         "font-weight: 700; font-size: 14px; }"
                         "QPushButton#btnCreateBiz:hover { background: #047857; }"
                         "QPushButton#btnCreateBiz:disabled { background: #a7d9c6; }"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(34, 32, 34, 28);
    layout->setSpacing(10);

    layout->addLayout(makeLogoRow(card));

    // The wording is chosen here, when the page is built, from whether ApiClient is configured at
    // that moment.
    auto* subtitle = new QLabel(ApiClient::instance().isConfigured()
                                    ? QStringLiteral("Enter account and business details to continue.")
                                    : QStringLiteral("Google account verified. Create your business to continue."),
                                card);
    subtitle->setObjectName(QStringLiteral("ssub"));
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);
    layout->addSpacing(10);

    // Gives two columns of equal width. A new grid is made on each call because a layout can be
    // installed in only one place.
    const auto grid = [] {
        auto* g = new QGridLayout;
        g->setHorizontalSpacing(12);
        g->setVerticalSpacing(10);
        g->setColumnStretch(0, 1);
        g->setColumnStretch(1, 1);
        return g;
    };

    layout->addWidget(mkSection(card, QStringLiteral("BUSINESS INFORMATION")));
    m_businessType = new QComboBox(card);
    for (const BusinessType& type : kBusinessTypes)
        m_businessType->addItem(QString::fromUtf8(type.text), QString::fromLatin1(type.data));
    layout->addWidget(mkField(card, QStringLiteral("Business Type"), m_businessType, true, kGeneralHint,
                              &m_businessTypeHint));
    m_bizName = lineEdit(card, QStringLiteral("e.g. Kestrova Solutions"));
    layout->addWidget(mkField(card, QStringLiteral("Business Name"), m_bizName, true));
    m_shopSub = lineEdit(card, QStringLiteral("e.g. Computer Sales & Service Center"));
    layout->addWidget(mkField(card, QStringLiteral("Tagline / Sub heading"), m_shopSub, false,
                              QStringLiteral("Printed under your business name on invoices.")));
    m_tax = lineEdit(card, QStringLiteral("BIN / TIN / VAT number"));
    layout->addWidget(mkField(card, QStringLiteral("VAT / Tax Registration No"), m_tax, false));

    layout->addWidget(mkSection(card, QStringLiteral("CONTACT DETAILS")));
    m_ownerName = lineEdit(card, QStringLiteral("Full name of the business owner"));
    layout->addWidget(mkField(card, QStringLiteral("Owner Name"), m_ownerName, false));
    auto* contact = grid();
    m_phone = lineEdit(card, QStringLiteral("e.g. 01XXXXXXXXX"));
    // Limits typing to digits, plus, minus, brackets and white space, but accepts an empty field
    // or just "()". The number of digits is checked in validateSetup.
    m_phone->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9+\\-\\s()]*")), m_phone));
    m_setupEmail = lineEdit(card, QStringLiteral("owner@yourshop.com"));
    contact->addWidget(mkField(card, QStringLiteral("Phone"), m_phone, false), 0, 0);
    contact->addWidget(mkField(card, QStringLiteral("Business Email"), m_setupEmail, false), 0, 1);
    layout->addLayout(contact);
    m_address = lineEdit(card, QStringLiteral("Shop / road / area / city"));
    layout->addWidget(mkField(card, QStringLiteral("Address"), m_address, false));
    m_website = lineEdit(card, QStringLiteral("www.yourshop.com"));
    layout->addWidget(mkField(card, QStringLiteral("Website"), m_website, false));

    layout->addWidget(mkSection(card, QStringLiteral("INVOICE PREFERENCES")));
    auto* invoice = grid();
    m_currency = new QComboBox(card);
    addCurrencyChoices(m_currency);
    m_language = new QComboBox(card);
    // The item data, not the visible text, is what onCreateBusiness submits, so the captions can
    // be reworded freely while "en" and "bn" must stay. The paper types below work the same way.
    m_language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    m_language->addItem(QStringLiteral("বাংলা"), QStringLiteral("bn"));
    m_invoicePrefix = lineEdit(card, QString(), QStringLiteral("INV"));
    m_invoiceHeading = lineEdit(card, QString(), QStringLiteral("INVOICE"));
    m_invoiceType = new QComboBox(card);
    m_invoiceType->addItem(QStringLiteral("A4"), QStringLiteral("a4"));
    m_invoiceType->addItem(QStringLiteral("Thermal 80mm"), QStringLiteral("thermal80"));
    m_invoiceType->addItem(QStringLiteral("Thermal 58mm"), QStringLiteral("thermal58"));
    invoice->addWidget(mkField(card, QStringLiteral("Currency"), m_currency, false), 0, 0);
    invoice->addWidget(mkField(card, QStringLiteral("Language"), m_language, false), 0, 1);
    invoice->addWidget(mkField(card, QStringLiteral("Invoice Prefix"), m_invoicePrefix, false,
                               QStringLiteral("e.g. D-INV-00001")),
                       1, 0);
    invoice->addWidget(mkField(card, QStringLiteral("Invoice Heading"), m_invoiceHeading, false), 1, 1);
    // Row 2, column 0, spanning one row and both columns.
    invoice->addWidget(mkField(card, QStringLiteral("Paper / Invoice Type"), m_invoiceType, false), 2, 0, 1, 2);
    layout->addLayout(invoice);
    m_footer = lineEdit(card, QString(), QStringLiteral("Goods once sold not returnable. E&OE."));
    layout->addWidget(mkField(card, QStringLiteral("Invoice Footer Note"), m_footer, false,
                              QStringLiteral("Printed at the bottom of every invoice.")));

    // Holds the heading, hint and owner fields as one unit. They are created with the card as
    // parent, but adding them to this box's layout makes them its children, so they show and hide
    // with it.
    m_ownerLoginBox = new QWidget(card);
    auto* ownerLayout = new QVBoxLayout(m_ownerLoginBox);
    ownerLayout->setContentsMargins(0, 0, 0, 0);
    ownerLayout->setSpacing(10);
    ownerLayout->addWidget(mkSection(card, QStringLiteral("OWNER LOGIN / OFFLINE ACCESS")));
    auto* ownerHint = new QLabel(QStringLiteral("Use these to sign in on this device, even without internet."),
                                 m_ownerLoginBox);
    ownerHint->setObjectName(QStringLiteral("fieldHint"));
    ownerHint->setWordWrap(true);
    ownerLayout->addWidget(ownerHint);
    m_ownerUsername = lineEdit(card, QStringLiteral("At least 3 characters, no spaces"));
    m_ownerUsername->addAction(userIcon(), QLineEdit::LeadingPosition);
    ownerLayout->addWidget(mkField(card, QStringLiteral("Owner Username"), m_ownerUsername, true));
    m_ownerPassword = lineEdit(card, PasswordRule::ownerHint());
    m_ownerPassword->addAction(lockIcon(), QLineEdit::LeadingPosition);
    attachPasswordToggle(m_ownerPassword);
    ownerLayout->addWidget(mkField(card, QStringLiteral("Owner Password"), m_ownerPassword, true));
    m_pwStrength = new QLabel(m_ownerLoginBox);
    m_pwStrength->setObjectName(QStringLiteral("fieldHint"));
    m_pwStrength->setTextFormat(Qt::RichText);
    // Gives the hidden label one line of text, and so the height that is reserved for it.
    // updatePasswordStrength replaces the text before the label is first shown.
    m_pwStrength->setText(LanguageManager::currentText(QStringLiteral("Password strength: <b>Weak</b>")));
    // Its line is kept while hidden: appearing at the first keystroke, it pushed the
    // confirmation field down from under the mouse.
    QSizePolicy keepRoom = m_pwStrength->sizePolicy();
    keepRoom.setRetainSizeWhenHidden(true);
    m_pwStrength->setSizePolicy(keepRoom);
    m_pwStrength->hide();
    ownerLayout->addWidget(m_pwStrength);
    m_ownerPasswordConfirm = lineEdit(card, QStringLiteral("Re-enter the password"));
    m_ownerPasswordConfirm->addAction(lockIcon(), QLineEdit::LeadingPosition);
    attachPasswordToggle(m_ownerPasswordConfirm);
    ownerLayout->addWidget(mkField(card, QStringLiteral("Confirm Password"), m_ownerPasswordConfirm, true));
    layout->addWidget(m_ownerLoginBox);

    layout->addSpacing(6);
    m_btnCreateBiz = new QPushButton(Phrasebook::buttonText(QStringLiteral("Create Business & Continue")), card);
    m_btnCreateBiz->setObjectName(QStringLiteral("btnCreateBiz"));
    m_btnCreateBiz->setCursor(Qt::PointingHandCursor);
    m_btnCreateBiz->setMinimumHeight(46);
    connect(m_btnCreateBiz, &QPushButton::clicked, this, &LoginWidget::onCreateBusiness);
    layout->addWidget(m_btnCreateBiz);
    // Carries both the summary from validateSetup and the error from a failed setup call, hence
    // the fixed error style.
    m_setupStatus = new QLabel(card);
    applyStatusStyle(m_setupStatus, QLatin1String(kError), QStringLiteral("600"));
    m_setupStatus->setWordWrap(true);
    m_setupStatus->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_setupStatus);
    auto* footerNote = new QLabel(QStringLiteral("You can update these details anytime from Settings."), card);
    footerNote->setObjectName(QStringLiteral("footerNote"));
    footerNote->setAlignment(Qt::AlignCenter);
    footerNote->setWordWrap(true);
    layout->addWidget(footerNote);

    // Editing a field clears its own error at once, without checking the new text; the next click
    // on the button does that. The currency, language and paper boxes are left out because
    // validateSetup never marks them. The loop variable is captured by value, since it is gone by
    // the time the signal fires.
    for (QLineEdit* edit : {m_bizName, m_ownerName, m_phone, m_address, m_shopSub, m_setupEmail, m_tax,
                            m_invoicePrefix, m_invoiceHeading, m_footer, m_website, m_ownerUsername, m_ownerPassword,
                            m_ownerPasswordConfirm})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { setFieldError(edit, QString()); });
    // Connected after the items were added: filling an empty combo box moves its index from -1 to
    // 0 and would have called this too early.
    connect(m_businessType, &QComboBox::currentIndexChanged, this, [this](int index) {
        setFieldError(m_businessType, QString());
        // Index 1 gives the retail hint, index 3 (Footwear) has a null hint and falls back to the
        // general one, and so does -1, the index of a box with no selection.
        const char* hint = index >= 0 && index < int(std::size(kBusinessTypes)) ? kBusinessTypes[index].hint : nullptr;
        m_businessTypeHint->setText(LanguageManager::currentText(hint ? QString::fromUtf8(hint) : kGeneralHint));
    });
    connect(m_ownerPassword, &QLineEdit::textChanged, this, &LoginWidget::updatePasswordStrength);

    pageLayout->addStretch();
    pageLayout->addWidget(card, 0, Qt::AlignHCenter);
    pageLayout->addStretch();
    // The page was created without a parent; it is wrapped in a scroll area here, which the stack
    // then owns. validateSetup needs m_setupScroll to bring a failed field into view.
    m_setupScroll = makeScrollPage(m_setupPage);
    m_stack->addWidget(m_setupScroll);
}

// An empty message clears the error and any other text shows it. A widget with no entry in
// m_fieldErrors still gets its invalid mark, and a null widget is ignored.
void LoginWidget::setFieldError(QWidget* w, const QString& msg)
{
    if (!w)
        return;
    if (QLabel* error = m_fieldErrors->value(w)) {
        error->setText(LanguageManager::currentText(msg));
        error->setVisible(!msg.isEmpty());
    }
    // Qt does not re-evaluate a style sheet when a dynamic property changes. Without the unpolish
    // and polish pair the red border would neither appear nor go away.
    w->setProperty("invalid", !msg.isEmpty());
    w->style()->unpolish(w);
    w->style()->polish(w);
}

// setFieldError only reads the hash, so calling it while iterating is allowed. Inserting into
// m_fieldErrors from there would invalidate the iterator.
void LoginWidget::clearFieldErrors()
{
    for (auto it = m_fieldErrors->cbegin(); it != m_fieldErrors->cend(); ++it)
        setFieldError(it.key(), QString());
    if (m_setupStatus)
        m_setupStatus->clear();
}

// Runs all checks instead of stopping at the first failure, so the user sees every marked field at
// once. Returns true only if none failed. It starts by clearing the old errors, so marks from an
// earlier attempt do not linger on fields that now pass.
bool LoginWidget::validateSetup()
{
    clearFieldErrors();
    QWidget* first = nullptr;
    // Keeps the first widget that failed, in the order of the checks below, for scrolling and
    // focus. Later failures still get their messages.
    const auto fail = [this, &first](QWidget* widget, const QString& message) {
        setFieldError(widget, message);
        if (!first)
            first = widget;
    };
    static const QRegularExpression kEmail(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    static const QRegularExpression kDigit(QStringLiteral("[0-9]"));
    static const QRegularExpression kSpace(QStringLiteral("\\s"));

    if (m_businessType->currentData().toString().isEmpty())
        fail(m_businessType, QStringLiteral("Please select your business type."));
    if (m_bizName->text().trimmed().isEmpty())
        fail(m_bizName, QStringLiteral("Business name is required."));
    const QString email = m_setupEmail->text().trimmed();
    if (!email.isEmpty() && !kEmail.match(email).hasMatch())
        fail(m_setupEmail, QStringLiteral("Enter a valid email address."));
    // Optional, but if filled it needs six digits, wherever the signs stand: "(02) 123" has five
    // and fails, "+02 1234" has six and passes.
    const QString phone = m_phone->text().trimmed();
    if (!phone.isEmpty() && phone.count(kDigit) < 6)
        fail(m_phone, QStringLiteral("Enter a valid phone number."));
    if (m_invoicePrefix->text().trimmed().isEmpty())
        fail(m_invoicePrefix, QStringLiteral("Invoice prefix cannot be empty."));
    // The owner login is checked only for this provider. With another one the fields are not
    // looked at, so errors there cannot block the form.
    if (AuthManager::instance().authProvider() == QLatin1String("php_api")) {
        // Trimmed first, so the white space check concerns only what stands between the
        // characters: " sam " passes as "sam", "sa m" fails.
        const QString username = m_ownerUsername->text().trimmed();
        if (username.size() < 3)
            fail(m_ownerUsername, QStringLiteral("Username must be at least 3 characters."));
        else if (username.contains(kSpace))
            fail(m_ownerUsername, QStringLiteral("Username cannot contain spaces."));
        if (!PasswordRule::ownerPasswordLongEnough(m_ownerPassword->text()))
            fail(m_ownerPassword, PasswordRule::ownerRefusal());
        if (m_ownerPasswordConfirm->text() != m_ownerPassword->text())
            fail(m_ownerPasswordConfirm, QStringLiteral("Passwords do not match."));
    }
    if (!first)
        return true;
    m_setupStatus->setText(LanguageManager::currentText(QStringLiteral("Please fix the highlighted fields.")));
    // Leaves a margin of 80 px above and below, so the caption and error text around the input are
    // in view as well.
    m_setupScroll->ensureWidgetVisible(first, 0, 80);
    first->setFocus();
    return false;
}

// Connected to textChanged of the owner password, so it runs on each edit. It only informs: the
// score is not read anywhere in validateSetup.
void LoginWidget::updatePasswordStrength(const QString& password)
{
    // An emptied field hides the label rather than calling it "Too short"; the reserved line
    // stays, so nothing moves.
    if (password.isEmpty()) {
        m_pwStrength->hide();
        return;
    }
    const auto any = [&password](auto test) { return std::any_of(password.cbegin(), password.cend(), test); };
    // These tests know ASCII only. A letter such as "é" or a Bangla character is none of the three
    // and therefore counts as a sign in the last test.
    const auto upper = [](QChar c) { return c >= QLatin1Char('A') && c <= QLatin1Char('Z'); };
    const auto lower = [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); };
    const auto digit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    // A password the setup refuses never reads as a good one: below the rule's length it is
    // "Too short" whatever it holds; from there each of a longer length, both cases, a
    // digit and a sign adds a step.
    int score = 0;
    // The score runs from 0 to 5. At exactly the minimum length, lowercase letters alone give 1,
    // "Weak", and adding a digit gives 2, "Fair". Four characters more, with both cases, a digit
    // and a sign, give 1+1+1+1+1 = 5, "Very strong".
    if (PasswordRule::ownerPasswordLongEnough(password)) {
        score = 1;
        score += password.size() >= PasswordRule::kOwnerMinLength + 4 ? 1 : 0;
        score += any(upper) && any(lower) ? 1 : 0;
        score += any(digit) ? 1 : 0;
        score += any([&](QChar c) { return !upper(c) && !lower(c) && !digit(c); }) ? 1 : 0;
    }
    // Indexed by the score, so it needs one row for each value from 0 to 5. A further scoring step
    // needs a further row, or the lookup runs past the end.
    static const char* const kLabels[][2] = {{"Too short", "#dc2626"}, {"Weak", "#dc2626"}, {"Fair", "#d97706"},
                                             {"Good", "#2563eb"},      {"Strong", "#059669"}, {"Very strong", "#059669"}};
    // The template is translated before the values go in, so a translation has to keep both %1
    // (colour) and %2 (label). The two-argument arg() replaces them in one pass.
    m_pwStrength->setText(
        LanguageManager::currentText(QStringLiteral("Password strength: <b style='color:%1'>%2</b>"))
            .arg(QLatin1String(kLabels[score][1]), LanguageManager::currentText(QLatin1String(kLabels[score][0]))));
    m_pwStrength->show();
}

// Handles the click on the create button. The setup call blocks the GUI thread, so everything the
// user should see meanwhile is set before it; on failure the typed values stay in place for
// another try.
void LoginWidget::onCreateBusiness()
{
    if (!validateSetup())
        return;
    AuthManager& auth = AuthManager::instance();
    setBusy(true);
    m_btnCreateBiz->setText(LanguageManager::currentText(QStringLiteral("Creating your business…")));
    // Lets the disabled button and its new caption be painted before the thread blocks. User input
    // is excluded so that no click or key press is handled in the middle of this method.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const bool ok = auth.completeBusinessSetup(
        m_bizName->text().trimmed(), m_businessType->currentData().toString(), m_ownerName->text().trimmed(),
        m_phone->text().trimmed(), m_address->text().trimmed(), m_shopSub->text().trimmed(),
        m_setupEmail->text().trimmed(), m_tax->text(), m_currency->currentData().toString(),
        m_language->currentData().toString(), m_invoicePrefix->text(), m_invoiceHeading->text(),
        m_invoiceType->currentData().toString(), m_footer->text(), m_website->text(), m_ownerUsername->text(),
        m_ownerPassword->text());
    // Done before looking at the result, so the form is usable again after a failure as well. The
    // caption is restored for the same reason.
    setBusy(false);
    m_btnCreateBiz->setText(
        Phrasebook::buttonText(LanguageManager::currentText(QStringLiteral("Create Business & Continue"))));
    if (ok) {
        // The sign-in before the setup page asked whether to remember this device; the
        // setup ends that sign-in, so the answer holds here too (a first run would
        // otherwise never be remembered).
        auth.setRememberMe(m_rememberMe ? m_rememberMe->isChecked() : true);
        // Stored before the signal, because directly connected receivers run inside the emit and
        // may already look for the flag.
        setOnboardingGuidePending();
        emit loginCompleted();
    } else {
        m_setupStatus->setText(LanguageManager::currentText(auth.lastError()));
    }
}
