#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QFrame;
class QLayout;
class QLabel;
class QPushButton;
class QWidget;

// The restaurant workspace's shared look and small helpers: its palette, button and card
// factories, the toast every screen of the workspace reports through, the running-time and
// payment-state arithmetic of the order boards, and the currency, permission and column
// rules. Every widget a factory returns has no parent until the caller places it.
namespace RestaurantKit {

inline constexpr char C_HOME[] = "#0FA550";
inline constexpr char C_NEW[] = "#2B3674";
inline constexpr char C_ONGOING[] = "#1E9B57";
inline constexpr char C_KITCHEN[] = "#8B46F0";
inline constexpr char C_TODAY[] = "#2B6CF6";
inline constexpr char C_RED[] = "#D93A0B";
inline constexpr char C_ORANGE[] = "#FF7A45";
inline constexpr char C_TEXT[] = "#2B3674";

// Slim combo boxes of the order header.
extern const char* const COMBO_SLIM_CSS;

// The twelve column titles of today's orders.
const QStringList& kTodayCols();

QString btnCss(const QString& bg, const QString& fg, int radius, int fontPx);
// The widgets below are best made in their places (`parent`): one made apart has its sheet
// and every child's style worked out again as it joins the styled workspace.
QPushButton* mkBtn(const QString& text, const QString& bg, int height, const QString& fg = QStringLiteral("#FFFFFF"),
                   int fontPx = 14, QWidget* parent = nullptr);
QFrame* makeCard(QWidget* parent = nullptr);
QWidget* sectionTitle(const QString& text, const QString& accent, QWidget* parent = nullptr);
// The caption is rich text as given; `required` adds the red star.
QLabel* fieldLabelSlim(const QString& text, bool required, QWidget* parent = nullptr);
// A word-wrapped label (plain text unless told) that keeps the heights it has measured for its text and
// font: a grid of tickets asks every label for its height at a width several times on each
// layout, and a plain label lays its text out again for every question.
QLabel* wrapLabel(const QString& text, QWidget* parent, Qt::TextFormat format = Qt::PlainText);
// Empties the layout; its widgets go when the event loop next runs (a button may still be
// handling the click that rebuilt its own row).
void clearLayout(QLayout* layout);
// A transient message at the top centre of the parent's window, gone after 2.4 s. The text
// is shown as plain text. The label carries the object name "rstToast".
QLabel* toast(QWidget* parent, const QString& text, bool error);

QDateTime parseDt(const QString& text);
// "%1 days %2:%3:%4" since `start`; 0 for an invalid or future start. With `pattern`
// (runningPattern()) in that pattern's words.
QString fmtRunning(const QDateTime& start, const QString& pattern = QString());
// The running time's pattern in the machine's language: read once for a board's labels.
QString runningPattern();

struct PayInfo
{
    double total = 0.0;
    double paid = 0.0;
    double due = 0.0;
    double change = 0.0;
    QString label; // "PAID", "DUE", "PARTIAL", "RETURNED" or "RUNNING"
    QString color;
    bool completed = false;
};
// A completed order's figures less what returns of its sale took off ("returned_amount",
// "refunded_amount" when the order was read with them).
PayInfo payInfoOf(const QVariantMap& order);

// The restaurant's currency symbol, else the shop's; "৳" for none, "BDT", "Tk" and "$".
// Read anew on every call.
QString currency();
// currency() and the amount, whole when within 0.005 of a whole number, else 2 decimals.
QString money(double v);
// The same with a symbol already read.
QString money(double v, const QString& symbol);
// The user holds `key`, or `altKey` when it is not empty.
bool perm(const QString& key, const QString& altKey = QString());
// Cards of `cardWidth` that fit a viewport, at least one.
int columnsFor(int width, int cardWidth);

} // namespace RestaurantKit

namespace RestaurantKit {

// The calculator's flat arithmetic: numbers with an optional leading sign, + - * / with
// the usual precedence, left to right; every other character is skipped. `ok` false (and
// 0) for an empty text, a dangling or doubled operator, a malformed number or a division
// by (nearly) zero.
double evalExpr(const QString& text, bool* ok);
// A result as the calculator's display shows it: shortest form, 12 significant digits.
QString calcText(double value);

// The sheet of the menu grid's host, which styles every menu card and its parts.
QString menuHostSheet();

} // namespace RestaurantKit
