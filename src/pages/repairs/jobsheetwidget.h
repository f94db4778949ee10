#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class JobSheetWidget : public QWidget
{
    Q_OBJECT

public:
    explicit JobSheetWidget(QWidget* parent = nullptr);
    ~JobSheetWidget() override;

    void refreshList();
    void applyGlobalSearch(const QString& text);
    void runJobSheetGuide();
};
