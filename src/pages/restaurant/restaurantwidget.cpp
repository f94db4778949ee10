#include "pages/restaurant/restaurantwidget.h"

#include "pages/shared/placeholderpage.h"

RestaurantWidget::RestaurantWidget(QWidget* parent, bool kitchenOnly)
    : QWidget(parent)
    , m_kitchenOnly(kitchenOnly)
{
    PlaceholderPage::build(this, kitchenOnly ? QStringLiteral("Kitchen Dashboard") : QStringLiteral("Restaurant Order"));
}

RestaurantWidget::~RestaurantWidget() = default;

void RestaurantWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
