#pragma once

#include <functional>

#include <QDoubleSpinBox>
#include <QObject>
#include <QSpinBox>
#include <QString>
#include <QVariantMap>

class QComboBox;
class QCalendarWidget;
class QDateEdit;
class QDialog;
class QDialogButtonBox;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QListWidget;
class QVBoxLayout;
class QWidget;

// The shared look of every page: themes and colours, style-sheet snippets, widget
// factories, money and quantity texts. Pages pick a look by object name ("card",
// "btnPrimary", ...) and apply `all()` to themselves.
namespace UiStyle {

// ---- Themes and colours (uistyle_theme.cpp) -----------------------------------------
enum Theme : int { Light = 0, Dark = 1 };

struct Colors
{
    QString bg;
    QString surface;
    QString surface2;
    QString border;
    QString borderFocus;
    QString text;
    QString textMuted;
    QString textInverse;
    QString primary;
    QString primaryHover;
    QString primaryPressed;
    QString success;
    QString danger;
    QString dangerBg;
    QString inputBg;
    QString inputDisabled;
    QString sidebarBg;
    QString sidebarHover;
    QString sidebarActive;
    QString tableHeader;
    QString tableRowHover;
    QString tableSelect;
    QString scrollbar;
};

Theme& currentTheme();
bool isDark();
// Switches the process-wide theme; with a root, restyles it and repolishes its children.
void applyTheme(QWidget* root, Theme theme);
void setDarkMode(QWidget* root, bool dark);

Colors lightColors();
Colors darkColors();
Colors colors();

// Style sheets, each built from the theme in force at the call.
QString card();
QString fields();
QString buttons();
QString pageTitle();
QString sectionTitle();
QString labelStyle();
QString mutedText();
QString calendarStyle();
QString mainWindowStyle();
QString all();
// Gives a page the program's style sheet (all()) unless its window already carries it: the
// main window does, and a page setting the same sheet again would style every one of its
// controls a second time. A page shown on its own (a test, a dialog's host) gets its own.
void applyPageStyle(QWidget* page);

void styleModelPicker(QDialog* dlg, QLabel* title, QListWidget* list, QDialogButtonBox* box);

// ---- Widget factories and calendars (uistyle_widgets.cpp) ---------------------------
QWidget* fieldGroup(const QString& labelText, QWidget* control, QWidget* parent);
QVBoxLayout* pageLayout(QWidget* page);
QFrame* makeToolbar(QWidget* parent);
QLineEdit* makeLineEdit(const QString& placeholder, QWidget* parent);
QComboBox* makeCombo(QWidget* parent);
QLabel* makeLabel(const QString& text, QWidget* parent);
void setupCalendar(QDateEdit* de);
// Runs `setup` on the date box's calendar when the box is first pressed or typed into
// (before the box opens its calendar): a page of date boxes builds no calendar until one
// is opened. The calendar is made then, as the box would make it.
void whenCalendarOpens(QDateEdit* de, std::function<void(QCalendarWidget*)> setup);
// Takes every item out of `layout` and deletes its widgets, hidden first; `later` defers
// the deletion to the event loop, for a widget that may still be handling the event that
// led here.
void clearLayout(QLayout* layout, bool later = false);

// Spin boxes that show zero as an empty field, so a user can type at once.
class ZeroAwareSpinBox : public QSpinBox
{
public:
    explicit ZeroAwareSpinBox(QWidget* parent = nullptr);
    ~ZeroAwareSpinBox() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    int valueFromText(const QString& text) const override;
    QString textFromValue(int value) const override;
    // A cleared field is a valid zero, not a typing error to be undone.
    QValidator::State validate(QString& text, int& pos) const override;
};

class ZeroAwareDoubleSpinBox : public QDoubleSpinBox
{
public:
    explicit ZeroAwareDoubleSpinBox(QWidget* parent = nullptr);
    ~ZeroAwareDoubleSpinBox() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    double valueFromText(const QString& text) const override;
    QString textFromValue(double value) const override;
    QValidator::State validate(QString& text, int& pos) const override;
};

// ---- Money (uistyle_money.cpp) ------------------------------------------------------
struct CurrencyFormat
{
    QString code;
    QString symbol;
    int decimals = 2;
    bool symbolAfter = false;
    bool space = true;
};

// `raw` is the shop's currency setting: an ISO code or a sign. Unknown texts give taka.
CurrencyFormat currencyFormatFor(const QString& raw);
CurrencyFormat currentCurrencyFormat();
QString formatMoneyAmount(double v, const CurrencyFormat& f);
// "–" for zero, else the full money text in the shop's currency.
QString money(double v);
// Like money(), but zero is written out; `decimals` >= 0 overrides a currency of at most
// two decimals (-1 keeps the currency's own).
QString moneyOrZero(double v, int decimals);
QString moneyNumber(double v);
// The amount as the screens write it, thousands grouped, without the currency sign: for
// printed documents that name the currency themselves.
QString moneyGrouped(double v);
int moneyDecimals();
QString currencySymbol();
QString currencyPrefix();
QString currencySuffix();
QString accountWithBalance(const QString& name, double balance);
// An account as the forms offer it (a row of DatabaseManager::getOpenAccounts): its name and
// balance, or its name and a dash where the row's balance is not known whole to this user.
QString accountChoice(const QVariantMap& account);
// That item added to `combo`, the account's id its data; a dash's item says why on hover.
void addAccountChoice(QComboBox* combo, const QVariantMap& account);
// The same for an account known by its id and name, its balance read here.
void addAccountChoice(QComboBox* combo, int accountId, const QString& name);
// The dash shown for a balance this user's device cannot add up whole (an account some of
// whose postings the user is not served), and what its tool tip or caption says: in the
// machine's language, as they are shown after the page's language pass.
QString balanceNotShown();
QString balanceNotShownTip();
// A line for under a list of such dashes, in English: a label takes it with ShownText::set.
QString balanceNotShownCaption();
// The tool tip of a statement's figure shown as that dash: made of records this user's device
// is not sent (a salary, a loan), in the machine's language.
QString figureNotShownTip();

// Marks a spin box as a money input that follows the shop's currency from now on.
void applyMoneySpin(QDoubleSpinBox* sb);
void refreshMoneySpin(QDoubleSpinBox* sb);

class MoneySpinRefresher : public QObject
{
    Q_OBJECT
public:
    explicit MoneySpinRefresher(QObject* parent);
    ~MoneySpinRefresher() override;

    bool eventFilter(QObject* obj, QEvent* ev) override;
    static void refreshAll();
};

// ---- Quantities (uistyle_qty.cpp) ---------------------------------------------------
bool groceryBusinessMode();
QString qty(double v);
QString qtyFixed(double v, int defaultDecimals);
QString qtyCompact(double v);
// `conversionRate` secondary units make one primary unit (12 Pcs in a Box).
QString stockQty(double quantity, const QString& primaryUnit, double conversionRate,
                 const QString& secondaryUnit);

} // namespace UiStyle
