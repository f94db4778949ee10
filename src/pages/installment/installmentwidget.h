#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class InstallmentWidget : public QWidget
{
    Q_OBJECT

public:
    explicit InstallmentWidget(QWidget* parent = nullptr);
    ~InstallmentWidget() override;

    void refreshData();
};
