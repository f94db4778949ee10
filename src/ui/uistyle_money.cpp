/*
 * Turns the shop's currency setting into the texts and spin boxes that show money. A setting is
 * looked up in a fixed table once, and the resulting format is held until the setting changes; the
 * text functions take a copy of that format and write the amount with it. Money spin boxes are
 * marked by a property and watched by one shared event filter, which brings them up to date when
 * they are shown or polished and when the database manager reports a new currency.
 */
#include "ui/uistyle.h"

#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"
#include "ui/fuzzyzero.h"
#include "ui/languagemanager.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QLocale>
#include <QPointer>

#include <cmath>

namespace UiStyle {

namespace {

// How a row's own test is compared once its code has failed to match: Exact wants the whole
// trimmed text, Contains finds the sign anywhere in it, UpperIs ignores case. The dollar row has
// to be Exact, because it stands above C$, A$, S$ and R$ and would take them all if it only looked
// for a $ inside.
enum class Match { CodeOnly, Exact, Contains, UpperIs };

struct CurrencyRow
{
    const char* code;
    Match match;
    // Null in the CodeOnly rows. For UpperIs it has to be written in capitals, since it is
    // compared with the upper-cased setting: RP finds Rp.
    const char16_t* test;
    // What is shown, which need not be what was tested: the OMR row is found by its Arabic sign
    // but writes OMR.
    const char16_t* symbol;
    int decimals;
    bool after;
    bool space;
};

// Searched top to bottom; the first row whose code equals the upper-cased setting, or
// whose own test holds, wins. Shared signs (Rs, ¥, ﷼, R) match by code only, so a bare
// "Rs" cannot guess between countries and falls back to taka.
const CurrencyRow kCurrencies[] = {
    {"BDT", Match::Exact, u"\u09F3", u"\u09F3", 2, false, true},
    {"INR", Match::Contains, u"\u20B9", u"\u20B9", 2, false, true},
    {"PKR", Match::Contains, u"\u20A8", u"\u20A8", 2, false, true},
    {"NPR", Match::CodeOnly, nullptr, u"Rs", 2, false, true},
    {"LKR", Match::CodeOnly, nullptr, u"Rs.", 2, false, true},
    {"AFN", Match::Contains, u"\u060B", u"\u060B", 2, false, true},
    {"SAR", Match::Contains, u"\u0631.\u0633", u"\u0631.\u0633", 2, true, true},
    {"AED", Match::Contains, u"\u062F.\u0625", u"\u062F.\u0625", 2, true, true},
    {"OMR", Match::Contains, u"\u0631.\u0639", u"OMR", 3, true, true},
    {"BHD", Match::Contains, u"\u062F.\u0628", u"BHD", 3, true, true},
    {"KWD", Match::Contains, u"\u062F.\u0643", u"KWD", 3, true, true},
    {"QAR", Match::Contains, u"\u0631.\u0642", u"\u0631.\u0642", 2, true, true},
    {"JOD", Match::Contains, u"\u062F.\u0627", u"\u062F.\u0627", 3, true, true},
    {"EGP", Match::Contains, u"\u062C.\u0645", u"\u062C.\u0645", 2, true, true},
    {"IQD", Match::Contains, u"\u062F.\u0639", u"\u062F.\u0639", 3, true, true},
    {"LBP", Match::Contains, u"\u0644.\u0644", u"\u0644.\u0644", 2, true, true},
    {"YER", Match::CodeOnly, nullptr, u"\uFDFC", 2, true, true},
    {"TRY", Match::Contains, u"\u20BA", u"\u20BA", 2, false, false},
    {"IRR", Match::CodeOnly, nullptr, u"\uFDFC", 0, true, true},
    {"USD", Match::Exact, u"$", u"$", 2, false, false},
    {"EUR", Match::Contains, u"\u20AC", u"\u20AC", 2, false, false},
    {"GBP", Match::Exact, u"\u00A3", u"\u00A3", 2, false, false},
    {"CHF", Match::CodeOnly, nullptr, u"CHF", 2, false, true},
    {"CAD", Match::Exact, u"C$", u"C$", 2, false, false},
    {"AUD", Match::Exact, u"A$", u"A$", 2, false, false},
    {"CNY", Match::CodeOnly, nullptr, u"\u00A5", 2, false, false},
    {"JPY", Match::CodeOnly, nullptr, u"\u00A5", 0, false, false},
    {"KRW", Match::Contains, u"\u20A9", u"\u20A9", 0, false, false},
    {"MYR", Match::UpperIs, u"RM", u"RM", 2, false, true},
    {"SGD", Match::Exact, u"S$", u"S$", 2, false, false},
    {"THB", Match::Contains, u"\u0E3F", u"\u0E3F", 2, false, false},
    {"IDR", Match::UpperIs, u"RP", u"Rp", 0, false, true},
    {"PHP", Match::Contains, u"\u20B1", u"\u20B1", 2, false, false},
    {"RUB", Match::Contains, u"\u20BD", u"\u20BD", 2, true, true},
    {"BRL", Match::Exact, u"R$", u"R$", 2, false, false},
    {"ZAR", Match::CodeOnly, nullptr, u"R", 2, false, true},
    {"NGN", Match::Contains, u"\u20A6", u"\u20A6", 2, false, false},
    {"KES", Match::UpperIs, u"KSH", u"KSh", 2, false, true},
    {"GHS", Match::Contains, u"GH\u20B5", u"GH\u20B5", 2, false, false},
};

CurrencyFormat toFormat(const CurrencyRow& row)
{
    CurrencyFormat f;
    f.code = QString::fromLatin1(row.code);
    f.symbol = QString::fromUtf16(row.symbol);
    f.decimals = row.decimals;
    f.symbolAfter = row.after;
    f.space = row.space;
    return f;
}

bool rowMatches(const CurrencyRow& row, const QString& v, const QString& u)
{
    if (u == QLatin1String(row.code))
        return true;
    if (!row.test)
        return false;
    const QString test = QString::fromUtf16(row.test);
    switch (row.match) {
    case Match::Exact:
        return v == test;
    case Match::Contains:
        return v.contains(test);
    case Match::UpperIs:
        return u == test;
    case Match::CodeOnly:
        break;
    }
    return false;
}

const char* const kMoneyMark = "_orvaneMoney";
// The decimals refreshMoneySpin() set last, so that it can tell its own figure from one the page
// set.
const char* const kDecApplied = "_moneyDecApplied";
// The page's own count of decimals above three, which outlasts a change of currency.
const char* const kDecKeep = "_moneyDecKeep";

QString prefixOf(const CurrencyFormat& f)
{
    if (f.symbolAfter)
        return QString();
    return f.space ? f.symbol + QLatin1Char(' ') : f.symbol;
}

// A QPointer, so that it reads null once the application has deleted the refresher it owns, and
// applyMoneySpin() then makes another instead of using a dead pointer.
QPointer<MoneySpinRefresher>& refresherSlot()
{
    static QPointer<MoneySpinRefresher> refresher;
    return refresher;
}

} // namespace

CurrencyFormat currencyFormatFor(const QString& raw)
{
    const QString v = raw.trimmed();
    // Codes match in any case, usd as well as USD; Exact and Contains look at the text as typed.
    const QString u = v.toUpper();
    for (const CurrencyRow& row : kCurrencies) {
        if (rowMatches(row, v, u))
            return toFormat(row);
    }
    return toFormat(kCurrencies[0]);
}

CurrencyFormat currentCurrencyFormat()
{
    // The data layer keeps the setting; the table is walked once per setting, not per figure.
    static QString lastSetting;
    static CurrencyFormat lastFormat = currencyFormatFor(QString());
    const QString setting = DatabaseManager::instance().currencySymbol();
    if (setting != lastSetting) {
        lastFormat = currencyFormatFor(setting);
        lastSetting = setting;
    }
    return lastFormat;
}

// The minus is taken off first and put back in front of the whole text, so a negative amount reads
// −$1,234.50 and not $−1,234.50. The English locale gives commas and a dot whatever the machine's
// own locale.
QString formatMoneyAmount(double v, const CurrencyFormat& f)
{
    const bool negative = v < 0;
    const double absVal = std::fabs(v);
    const QString num = QLocale(QLocale::English, QLocale::AnyTerritory).toString(absVal, 'f', f.decimals);
    const QString gap = f.space ? QStringLiteral(" ") : QString();
    const QString body = f.symbolAfter ? num + gap + f.symbol : f.symbol + gap + num;
    return negative ? QChar(0x2212) + body : body;
}

QString money(double v)
{
    if (fuzzyZero(v))
        return QString(QChar(0x2013));
    return formatMoneyAmount(v, currentCurrencyFormat());
}

QString moneyOrZero(double v, int decimals)
{
    CurrencyFormat f = currentCurrencyFormat();
    // A three-decimal currency ignores the override: with decimals 0, 12.7 becomes $13 in dollars
    // but stays 12.700 KWD in dinars. Only the copy is changed, so the cached format keeps its
    // decimals.
    if (decimals >= 0 && f.decimals <= 2)
        f.decimals = decimals;
    return formatMoneyAmount(v, f);
}

QString moneyNumber(double v)
{
    return QString::number(v, 'f', currentCurrencyFormat().decimals);
}

QString moneyGrouped(double v)
{
    const QString num = QLocale(QLocale::English, QLocale::AnyTerritory)
                            .toString(std::fabs(v), 'f', currentCurrencyFormat().decimals);
    // An amount that counts as zero gets no minus, or a tiny negative remainder would print as
    // -0.00.
    return v < 0 && !fuzzyZero(v) ? QLatin1Char('-') + num : num;
}

int moneyDecimals() { return currentCurrencyFormat().decimals; }

QString currencySymbol() { return currentCurrencyFormat().symbol; }

QString currencyPrefix()
{
    return prefixOf(currentCurrencyFormat());
}

QString currencySuffix()
{
    const CurrencyFormat f = currentCurrencyFormat();
    if (!f.symbolAfter)
        return QString();
    return f.space ? QLatin1Char(' ') + f.symbol : f.symbol;
}

QString accountWithBalance(const QString& name, double balance)
{
    // Both texts go in with one arg() call, so a %2 inside an account's name is left as it is.
    return QStringLiteral("%1  (%2)").arg(name, moneyOrZero(balance, -1));
}

QString accountChoice(const QVariantMap& account)
{
    const QString name = account.value(QStringLiteral("name")).toString();
    // A row without the balance_known key counts as known.
    if (!account.value(QStringLiteral("balance_known"), true).toBool())
        return QStringLiteral("%1  (%2)").arg(name, balanceNotShown());
    return accountWithBalance(name, account.value(QStringLiteral("balance")).toDouble());
}

void addAccountChoice(QComboBox* combo, const QVariantMap& account)
{
    if (!combo)
        return;
    combo->addItem(accountChoice(account), account.value(QStringLiteral("id")).toInt());
    if (!account.value(QStringLiteral("balance_known"), true).toBool())
        combo->setItemData(combo->count() - 1, balanceNotShownTip(), Qt::ToolTipRole);
}

void addAccountChoice(QComboBox* combo, int accountId, const QString& name)
{
    QVariantMap account{{QStringLiteral("id"), accountId}, {QStringLiteral("name"), name}};
    DatabaseManager::instance().putListedBalance(account, accountId, LedgerReach::readsEveryPosting());
    addAccountChoice(combo, account);
}

// An em dash, where money() writes an en dash for zero: the two mean different things.
QString balanceNotShown()
{
    return QStringLiteral("\u2014");
}

QString balanceNotShownTip()
{
    return LanguageManager::currentText(
        QStringLiteral("Not available to your role: this device is not sent every entry of the accounts, so it "
                       "cannot add this figure up."));
}

QString figureNotShownTip()
{
    return LanguageManager::currentText(
        QStringLiteral("Not available to your role: this device is not sent every record this figure is made of."));
}

QString balanceNotShownCaption()
{
    // Left in English because ShownText::set() translates it and keeps the English as its source.
    return QStringLiteral("Balances are not available to your role.");
}

void applyMoneySpin(QDoubleSpinBox* sb)
{
    if (!sb)
        return;
    QPointer<MoneySpinRefresher>& refresher = refresherSlot();
    if (!refresher)
        refresher = new MoneySpinRefresher(QCoreApplication::instance());
    if (!sb->property(kMoneyMark).toBool()) {
        sb->setProperty(kMoneyMark, true);
        sb->installEventFilter(refresher);
    }
    refreshMoneySpin(sb);
}

// Gives the box the decimals and prefix of the current currency. If a page chose 5 decimals, the
// first pass finds 5 with nothing applied yet (-1), keeps 5 and applies it; the next pass finds 5
// equal to the applied figure and leaves the kept one alone. A box at 2 goes to 3 under KWD and
// back to 2 under USD.
void refreshMoneySpin(QDoubleSpinBox* sb)
{
    if (!sb)
        return;
    const CurrencyFormat f = currentCurrencyFormat();
    const int cur = sb->decimals();
    const QVariant appliedValue = sb->property(kDecApplied);
    const int applied = appliedValue.isValid() ? appliedValue.toInt() : -1;
    // More than three decimals were the page's own choice (a rate, say): they stay.
    if (cur > 3 && cur != applied)
        sb->setProperty(kDecKeep, cur);
    const int keep = sb->property(kDecKeep).toInt();
    const int target = keep > 3 ? keep : f.decimals;
    // setDecimals() can round the value in the box, so it is called only for a real change.
    if (cur != target)
        sb->setDecimals(target);
    sb->setProperty(kDecApplied, target);
    const QString pre = prefixOf(f);
    if (sb->prefix() != pre)
        sb->setPrefix(pre);
}

MoneySpinRefresher::MoneySpinRefresher(QObject* parent)
    : QObject(parent)
{
    connect(&DatabaseManager::instance(), &DatabaseManager::currencyChanged, this,
            [] { MoneySpinRefresher::refreshAll(); });
}

MoneySpinRefresher::~MoneySpinRefresher() = default;

bool MoneySpinRefresher::eventFilter(QObject* obj, QEvent* ev)
{
    if (ev->type() == QEvent::Show || ev->type() == QEvent::Polish) {
        if (auto* sb = qobject_cast<QDoubleSpinBox*>(obj))
            refreshMoneySpin(sb);
    }
    return QObject::eventFilter(obj, ev);
}

void MoneySpinRefresher::refreshAll()
{
    // Hidden widgets are in this list too; the mark keeps spin boxes that are not money out of it.
    const QList<QWidget*> widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        auto* sb = qobject_cast<QDoubleSpinBox*>(w);
        if (sb && sb->property(kMoneyMark).toBool())
            refreshMoneySpin(sb);
    }
}

} // namespace UiStyle
