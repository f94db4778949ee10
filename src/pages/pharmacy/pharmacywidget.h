#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class PharmacyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyWidget(QWidget* parent = nullptr);
    ~PharmacyWidget() override;

    void refresh();
};
