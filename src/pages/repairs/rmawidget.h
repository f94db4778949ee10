#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class RmaWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RmaWidget(QWidget* parent = nullptr);
    ~RmaWidget() override;

    void refresh();
};
