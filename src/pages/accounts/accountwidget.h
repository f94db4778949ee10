#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class AccountWidget : public QWidget
{
    Q_OBJECT

public:
    explicit AccountWidget(QWidget* parent = nullptr);
    ~AccountWidget() override;

    void refreshData();
};
