#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class ExpiryExchangeWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ExpiryExchangeWidget(QWidget* parent = nullptr);
    ~ExpiryExchangeWidget() override;

    void refreshData();
};
