#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class HRWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HRWidget(QWidget* parent = nullptr);
    ~HRWidget() override;

    void refreshData();
    void showTab(const QString& tabName);
};
