#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class PrintCenterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PrintCenterWidget(QWidget* parent = nullptr);
    ~PrintCenterWidget() override;

    void refreshData();
};
