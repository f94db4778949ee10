#include "pages/restaurant/restaurantwidget.h"

#include "pages/shared/placeholderpage.h"
#include "ui/dialogs.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

// The workspace's boards and order actions whose screens are not in this version yet: the
// kitchen display, today's orders, and the splitting, cancelling and merging of the ongoing
// board's cards. Each board is the plain "not available" view, whose refreshes are logged
// on it; each action says so in a message.

namespace {

QWidget* laterBoard(const QString& title, const char* name)
{
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    PlaceholderPage::build(page, title);
    return page;
}

void sayNotAvailable(QWidget* parent, const QString& title, const QString& what)
{
    Dialogs::information(parent, title, QStringLiteral("%1 is not available yet.").arg(what));
}

} // namespace

QWidget* RestaurantWidget::buildKitchenTitleBar()
{
    auto* bar = new QFrame;
    bar->setObjectName(QStringLiteral("rstKitchenTitleBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#rstKitchenTitleBar{background:#FFFFFF;border-bottom:2px solid #D5DCE6;}"));
    auto* lay = new QHBoxLayout(bar);
    lay->setContentsMargins(30, 12, 30, 12);
    auto* title = new QLabel(QStringLiteral("Kitchen Status"), bar);
    title->setStyleSheet(QStringLiteral("font-size:20px;font-weight:800;color:#8B46F0;"));
    lay->addWidget(title);
    lay->addStretch(1);
    return bar;
}

QWidget* RestaurantWidget::buildKitchenPage()
{
    m_kitchenPage = laterBoard(QStringLiteral("Kitchen Status"), "rstKitchenPage");
    return m_kitchenPage;
}

QWidget* RestaurantWidget::buildTodayPage()
{
    m_todayPageWidget = laterBoard(QStringLiteral("Today Order"), "rstTodayPage");
    return m_todayPageWidget;
}

void RestaurantWidget::refreshKitchen()
{
    PlaceholderPage::record(m_kitchenPage, QStringLiteral("refreshKitchen"));
}

void RestaurantWidget::refreshToday()
{
    PlaceholderPage::record(m_todayPageWidget, QStringLiteral("refreshToday"));
}

void RestaurantWidget::splitOrder(int orderId)
{
    Q_UNUSED(orderId);
    sayNotAvailable(this, QStringLiteral("Split Order"), QStringLiteral("Splitting an order"));
}

void RestaurantWidget::deleteOrder(int orderId, bool withReason)
{
    Q_UNUSED(orderId);
    sayNotAvailable(this, withReason ? QStringLiteral("Cancel Order") : QStringLiteral("Delete Order"),
                    QStringLiteral("Cancelling an order"));
}

void RestaurantWidget::mergeSelected()
{
    sayNotAvailable(this, QStringLiteral("Merge Order"), QStringLiteral("Merging orders"));
}
