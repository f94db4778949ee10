#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class PharmacyAlertsPage : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyAlertsPage(QWidget* parent = nullptr);
    ~PharmacyAlertsPage() override;

    void refresh();

signals:
    void openBatchesRequested(const QString& text);
};
