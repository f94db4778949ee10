#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class DashboardWidget : public QWidget
{
    Q_OBJECT

public:
    explicit DashboardWidget(QWidget* parent = nullptr);
    ~DashboardWidget() override;

    void refresh();

signals:
    void salesActionRequested(const QString& saleId, const QString& action);
    void searchResultActivated(const QString& type, const QString& id, const QString& extra);
};
