#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class LabelPrintWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LabelPrintWidget(QWidget* parent = nullptr);
    ~LabelPrintWidget() override;

    void printProductLabel(int itemId);
};
