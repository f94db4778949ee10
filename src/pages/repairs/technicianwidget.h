#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class TechnicianWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TechnicianWidget(QWidget* parent = nullptr);
    ~TechnicianWidget() override;

    void refreshList();
};
