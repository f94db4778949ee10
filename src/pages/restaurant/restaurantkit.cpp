/*
 * Builds the styled widgets and display strings that the restaurant screens share. The factories
 * attach each widget's own style sheet as they make it, while the menu cards take theirs from one
 * sheet set on their host. Order figures come in from the restaurant service and leave as a label
 * with a colour, a running time or an amount with its symbol. The functions keep no state between
 * calls apart from a constant title list, so callers that fill many rows should read the pattern
 * or the symbol once and pass it in.
 */
#include "pages/restaurant/restaurantkit.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "restaurant/orderstanding.h"
#include "restaurant/restaurantservice.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Remembers the last four measurements in a ring. A hit needs the same width, text and font; a
// miss measures through QLabel and overwrites the oldest slot, so a layout that alternates between
// a few widths still finds them all.
class RestaurantWrapLabel : public QLabel
{
public:
    RestaurantWrapLabel(const QString& text, QWidget* parent, Qt::TextFormat format)
        : QLabel(text, parent)
    {
        setTextFormat(format);
        setWordWrap(true);
    }

    int heightForWidth(int width) const override
    {
        // The text and the font are part of the key: the language pass or a sheet may
        // change either after a height was measured.
        const QString shown = text();
        const QFont& f = font();
        for (const Measured& m : m_measured) {
            if (m.width == width && m.text == shown && m.font == f)
                return m.height;
        }
        const int height = QLabel::heightForWidth(width);
        m_measured[m_next] = {width, height, shown, f};
        m_next = (m_next + 1) % kKept;
        return height;
    }

protected:
    // Padding, borders and layout direction also change the height but are not in the key, so
    // these events void every slot by setting its width to -1. This happens before QLabel handles
    // the event, so a height asked for during that handling is measured anew.
    bool event(QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Polish:
        case QEvent::StyleChange:
        case QEvent::FontChange:
        case QEvent::ContentsRectChange:
        case QEvent::LayoutDirectionChange:
            for (Measured& m : m_measured)
                m.width = -1;
            break;
        default:
            break;
        }
        return QLabel::event(e);
    }

private:
    struct Measured
    {
        int width = -1;
        int height = 0;
        QString text;
        QFont font;
    };
    static constexpr int kKept = 4;
    // Mutable because heightForWidth() is const in QLabel and still has to store what it measured.
    mutable Measured m_measured[kKept];
    mutable int m_next = 0;
};

} // namespace

namespace RestaurantKit {

QLabel* wrapLabel(const QString& text, QWidget* parent, Qt::TextFormat format)
{
    return new RestaurantWrapLabel(text, parent, format);
}

// A const at namespace scope is private to its source file by default; the extern declaration in
// the header is what lets other files link to this one. The right padding equals the drop-down's
// 24px, so the text stops short of the arrow.
const char* const COMBO_SLIM_CSS =
    "QComboBox{background:#FFFFFF;border:1px solid #DDE1E8;border-radius:6px;min-height:28px;max-height:28px;"
    "padding:0 24px 0 10px;font-size:13px;color:#2B3674;}"
    "QComboBox:focus{border:1px solid #2B6CF6;}"
    "QComboBox::drop-down{width:24px;border:none;}"
    "QComboBox QAbstractItemView{background:#FFFFFF;color:#2B3674;selection-background-color:#E8F8EF;"
    "selection-color:#2B3674;}";

const QStringList& kTodayCols()
{
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. The order is the column order: "SL." is 0, "Status" 10 and "Action" 11.
    static const QStringList cols{QStringLiteral("SL."),          QStringLiteral("Invoice"),
                                  QStringLiteral("Customer Name"), QStringLiteral("Customer Type"),
                                  QStringLiteral("Waiter"),        QStringLiteral("Table No"),
                                  QStringLiteral("Order Date"),    QStringLiteral("Amount"),
                                  QStringLiteral("Paid"),          QStringLiteral("Due"),
                                  QStringLiteral("Status"),        QStringLiteral("Action")};
    return cols;
}

QString btnCss(const QString& bg, const QString& fg, int radius, int fontPx)
{
    // The two-string arg() fills %1 and %2 in one pass, %1 in both places it occurs. The later
    // calls each fill the lowest number left, so the radius must come before the font size.
    return QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:%3px;padding:0 14px;"
                          "font-weight:600;font-size:%4px;}"
                          "QPushButton:hover{background:%1;border:1px solid rgba(0,0,0,60);}"
                          "QPushButton:disabled{background:#CBD5E1;color:#F8FAFC;}")
        .arg(bg, fg)
        .arg(radius)
        .arg(fontPx);
}

QPushButton* mkBtn(const QString& text, const QString& bg, int height, const QString& fg, int fontPx, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(height);
    b->setStyleSheet(btnCss(bg, fg, 6, fontPx));
    return b;
}

QFrame* makeCard(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("rstCard"));
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // draw the card's border around every label inside it. Renaming a card drops its look.
    card->setStyleSheet(QStringLiteral("QFrame#rstCard{background:#FFFFFF;border:1px solid #D5DCE6;border-radius:10px;}"));
    return card;
}

QWidget* sectionTitle(const QString& text, const QString& accent, QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setAttribute(Qt::WA_TranslucentBackground);
    auto* lay = new QVBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    auto* label = new QLabel(text, w);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("font-size:12px;font-weight:800;letter-spacing:1px;color:%1;border:none;"
                                        "background:transparent;")
                             .arg(accent));
    auto* rule = new QFrame(w);
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("background:#E3E9F2;border:none;"));
    lay->addWidget(label);
    lay->addWidget(rule);
    return w;
}

QLabel* fieldLabelSlim(const QString& text, bool required, QWidget* parent)
{
    auto* label = new QLabel(text + (required ? QStringLiteral("<span style='color:#E5484D'>*</span>") : QString()),
                             parent);
    // Set explicitly so that markup is read the same way with or without the star. A caption
    // containing "<" or "&" as plain characters has to be escaped by the caller.
    label->setTextFormat(Qt::RichText);
    label->setStyleSheet(QStringLiteral("font-weight:700;font-size:12px;color:%1;border:none;background:transparent;")
                             .arg(QLatin1String(C_TEXT)));
    return label;
}

void clearLayout(QLayout* layout)
{
    UiStyle::clearLayout(layout, true);
}

QLabel* toast(QWidget* parent, const QString& text, bool error)
{
    QWidget* window = parent ? parent->window() : nullptr;
    if (!window)
        return nullptr;
    // Shown on the window, outside any page, so no page's language pass reaches it: a
    // whole message is looked up here, a message with figures by its pattern where made.
    auto* label = new QLabel(LanguageManager::currentText(text), window);
    label->setObjectName(QStringLiteral("rstToast"));
    label->setTextFormat(Qt::PlainText);
    label->setProperty("error", error);
    label->setStyleSheet(QStringLiteral("color:#FFFFFF;font-size:14px;font-weight:600;background:%1;border-radius:8px;"
                                        "padding:12px 22px;")
                             .arg(error ? QLatin1String("#D93A0B") : QLatin1String("#0FA550")));
    // Sized after the sheet is set, since padding and font decide the width that centres it: a
    // 300px label in a 1000px window lands at x = 350.
    label->adjustSize();
    label->move((window->width() - label->width()) / 2, 24);
    label->show();
    label->raise();
    // The label is the timer's context, so if the window is destroyed first the call is dropped.
    // Callers must not keep the returned pointer beyond this delay.
    QTimer::singleShot(2400, label, &QObject::deleteLater);
    return label;
}

QDateTime parseDt(const QString& text)
{
    // The stored form with a space is tried first, then ISO with a "T". Text that fits neither
    // gives an invalid date, which fmtRunning() shows as zero.
    QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODate);
    return dt;
}

QString runningPattern()
{
    // A translation may reorder the parts but must keep all four place markers, as fmtRunning()
    // fills them by number.
    return LanguageManager::currentText(QStringLiteral("%1 days %2:%3:%4"));
}

QString fmtRunning(const QDateTime& start, const QString& pattern)
{
    qint64 s = start.isValid() ? start.secsTo(QDateTime::currentDateTime()) : 0;
    if (s < 0)
        s = 0;
    // What is left after whole days. 93784 seconds is 1 day and r = 7384, which gives 2 hours, 3
    // minutes and 4 seconds: "1 days 02:03:04".
    const qint64 r = s % 86400;
    const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return (pattern.isEmpty() ? QStringLiteral("%1 days %2:%3:%4") : pattern)
        .arg(s / 86400)
        .arg(two(r / 3600), two((r % 3600) / 60), two(r % 60));
}

PayInfo payInfoOf(const QVariantMap& order)
{
    const Restaurant::OrderStanding s = Restaurant::orderStanding(order);
    PayInfo p;
    p.total = s.total;
    p.paid = s.paid;
    p.due = s.due;
    p.change = s.change;
    p.completed = s.completed;
    // An order that is not completed reads RUNNING whatever label its standing carries, and the
    // colour test below checks completion first for the same reason. The last colour takes PARTIAL
    // and any label not named here.
    p.label = s.completed ? s.label : QStringLiteral("RUNNING");
    if (!s.completed)
        p.color = QStringLiteral("#2B6CF6");
    else if (p.label == QLatin1String("RETURNED"))
        p.color = QStringLiteral("#6B7280");
    else if (p.label == QLatin1String("PAID"))
        p.color = QStringLiteral("#16A34A");
    else if (p.label == QLatin1String("DUE"))
        p.color = QStringLiteral("#DC2626");
    else
        p.color = QStringLiteral("#F59E0B");
    return p;
}

QString currency()
{
    // Both lookups are trimmed, so a setting of spaces counts as empty and falls through to the
    // next source.
    QString symbol = Restaurant::RestaurantService::instance().setting(QStringLiteral("currency_symbol"), QString()).trimmed();
    if (symbol.isEmpty())
        symbol = DatabaseManager::instance().branchSetting(QStringLiteral("currency"), QString(), 0).trimmed();
    if (symbol.isEmpty() || symbol.compare(QLatin1String("BDT"), Qt::CaseInsensitive) == 0
        || symbol.compare(QLatin1String("Tk"), Qt::CaseInsensitive) == 0 || symbol == QLatin1String("$"))
        return QStringLiteral("\u09F3");
    return symbol;
}

QString money(double v)
{
    return money(v, currency());
}

QString money(double v, const QString& symbol)
{
    // 12.996 is 0.004 from 13 and prints as "13"; 12.99 is 0.01 away and keeps its decimals.
    const bool whole = std::fabs(v - std::round(v)) < 0.005;
    return QStringLiteral("%1 %2").arg(symbol, QString::number(v, 'f', whole ? 0 : 2));
}

bool perm(const QString& key, const QString& altKey)
{
    const RoleManager& rm = RoleManager::instance();
    if (rm.hasPermission(key))
        return true;
    // Without the empty check, a call that gives no second key would ask the role manager about an
    // empty one.
    return !altKey.isEmpty() && rm.hasPermission(altKey);
}

int columnsFor(int width, int cardWidth)
{
    if (cardWidth <= 0)
        return 1;
    // Ten pixels are held back before dividing: 1000 wide with 320px cards gives 990 / 320 = 3
    // columns. A viewport narrower than one card divides to 0 and is raised to 1, so callers can
    // divide by the result.
    return std::max(1, (width - 10) / cardWidth);
}

// The whole look of the menu cards in one sheet on the grid's host, the sold-out and
// letter looks picked by the widgets' properties: a card is then styled once as it is
// placed instead of parsing three sheets of its own.
QString menuHostSheet()
{
    // Property selectors are matched when a widget is polished, so "soldOut" and "letter" should
    // be set before that; changing one later needs the widget's style worked out again. The object
    // names must match those given to the cards and their parts.
    return QStringLiteral("QWidget#rstMenuHost{background:#F8FAFC;}"
                          "QPushButton#rstMenuCard{background:#FFFFFF;border:1px solid #EEF0F4;border-radius:8px;}"
                          "QPushButton#rstMenuCard:hover{border:1px solid %1;}"
                          "QPushButton#rstMenuCard[soldOut=\"true\"]{background:#F1F2F6;}"
                          "QLabel#rstMenuPicture{background:#F5F6FA;border-radius:6px;border:none;}"
                          "QLabel#rstMenuPicture[letter=\"true\"]{font-weight:700;font-size:40px;color:#2B6CF6;"
                          "background:#E8F0FE;}"
                          "QLabel#rstMenuName{font-size:15px;font-weight:500;color:%2;background:transparent;"
                          "border:none;}")
        .arg(QLatin1String(C_HOME), QLatin1String(C_TEXT));
}

} // namespace RestaurantKit
