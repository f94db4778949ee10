#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class PosWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PosWidget(QWidget* parent = nullptr);
    ~PosWidget() override;

    void refreshData();
};
