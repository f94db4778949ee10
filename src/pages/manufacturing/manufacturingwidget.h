#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class ManufacturingWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ManufacturingWidget(QWidget* parent = nullptr);
    ~ManufacturingWidget() override;

    void refreshData();
    void setSection(const QString& section);
};
