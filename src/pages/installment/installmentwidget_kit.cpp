/*
 * Builds the small widgets, table items and money text that the installment page's tabs are put
 * together from. The builders share no state: each one makes a new object, styles it and hands it
 * back, so the caller places it in a layout, table or parent. Style sheets are tied to object
 * names where a frame or page holds other widgets, which keeps its background and border off its
 * children. The test for whether a contract can take money sits here too, so the callers share one
 * rule and one tolerance.
 */
#include "pages/installment/installmentwidget_p.h"

#include "pages/installment/installmentui.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTableWidgetItem>
#include <QWidget>

namespace InstPage {

// The locale is fixed to US English, so grouping and decimal point don't follow the system's
// settings. It is made once and kept for later calls, as tables call this for several cells in a
// row.
QString moneyZero(double amount)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return UiStyle::currencyPrefix() + english.toString(amount, 'f', 2);
}

QTableWidgetItem* cell(const QString& text, bool bold, Qt::Alignment alignment, const QString& color)
{
    QTableWidgetItem* item = ListPageKit::cell(text, bold);
    item->setTextAlignment(alignment);
    // An empty colour leaves the item's foreground unset, so the table's own text colour shows.
    if (!color.isEmpty())
        item->setForeground(QColor(color));
    return item;
}

QWidget* newPage(QWidget* parent)
{
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("instPage"));
    page->setStyleSheet(QStringLiteral("QWidget#instPage { background:#f0f4f8; }"));
    return page;
}

QFrame* toolbarFrame(const QString& objectName, QWidget* parent)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    // The frame's name goes into the selector, so the border and rounding reach this frame and not
    // the labels or other frames inside it.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background:#FFFFFF; border:1px solid #E2E8F0; border-radius:12px; }")
                             .arg(objectName));
    return frame;
}

QLabel* pageTitle(const QString& text)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(UiStyle::pageTitle());
    return label;
}

ListPageKit::PageBar pagerBar(QWidget* parent)
{
    // The register pages' bar, in this page's colours.
    ListPageKit::PageBar bar = ListPageKit::buildPageBar(parent, QStringLiteral("instPager"));
    // The selector must carry the same name that was passed to buildPageBar above; if one changes
    // without the other, the card look is lost.
    bar.frame->setStyleSheet(
        QStringLiteral("QFrame#instPager { background:#FFFFFF; border:1px solid #E2E8F0; border-radius:12px; }"));
    InstUi::styleField(bar.pageSize);
    bar.pageSize->setFixedWidth(80);
    const QString outline =
        InstUi::outlineButtonStyle(QStringLiteral("#1D4ED8"), QStringLiteral("#BFDBFE"), QStringLiteral("#EFF6FF"));
    for (QPushButton* button : {bar.prev, bar.next}) {
        button->setFixedHeight(34);
        button->setStyleSheet(outline);
    }
    bar.info->setStyleSheet(QStringLiteral(
        "QLabel { color:#334155; font-size:13px; font-weight:600; background:transparent; border:none; }"));
    return bar;
}

QPushButton* quickButton(const QString& text, const QString& foreground, const QString& background,
                         const QString& border, int width)
{
    auto* button = new QPushButton(text);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(width, 30);
    // The placeholders are numbered by argument, not by place: %1 is the text colour, %2 the
    // background and %3 the border, which serves again as the background under the mouse.
    button->setStyleSheet(QStringLiteral("QPushButton { background:%2; color:%1; border:1px solid %3; border-radius:7px; "
                                         "font-size:12px; font-weight:700; }QPushButton:hover { background:%3; }")
                              .arg(foreground, background, border));
    return button;
}

QPushButton* toggleButton(QMenu* menu, QWidget* parent)
{
    auto* button = new QPushButton(QStringLiteral("⋯  Actions  ▾"), parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(112, 30);
    button->setStyleSheet(InstUi::actionToggleStyle());
    if (menu) {
        menu->setStyleSheet(InstUi::actionMenuStyle());
        button->setMenu(menu);
        // Qt does not re-evaluate a style sheet when a dynamic property changes, so the button is
        // unpolished and polished again after "open" is set; otherwise a rule that depends on the
        // property would not show.
        const auto markOpen = [button](bool open) {
            button->setProperty("open", open);
            button->style()->unpolish(button);
            button->style()->polish(button);
        };
        // The button is the context object of both connections, so they end with it and a menu
        // that outlives the button never calls into a deleted one.
        QObject::connect(menu, &QMenu::aboutToShow, button, [markOpen] { markOpen(true); });
        QObject::connect(menu, &QMenu::aboutToHide, button, [markOpen] { markOpen(false); });
    }
    return button;
}

bool isCollectable(const QString& status, double outstanding)
{
    // The status is compared exactly, so "active" fails. With the tolerance of 0.009, an
    // outstanding of 0.005 left by rounding is not collectable, while 0.01 is.
    return (status == QLatin1String("Active") || status == QLatin1String("Overdue")) && outstanding > kMoneyEps;
}

} // namespace InstPage
