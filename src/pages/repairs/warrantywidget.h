#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class WarrantyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit WarrantyWidget(QWidget* parent = nullptr);
    ~WarrantyWidget() override;

    void refresh();
};
