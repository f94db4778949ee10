#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class RestaurantWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RestaurantWidget(QWidget* parent = nullptr, bool kitchenOnly = false);
    ~RestaurantWidget() override;

    bool isKitchenOnly() const { return m_kitchenOnly; }
    void refreshData();

signals:
    void homeRequested();
    void fullscreenRequested();

private:
    bool m_kitchenOnly = false;
};
