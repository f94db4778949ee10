#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class LoanWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LoanWidget(QWidget* parent = nullptr);
    ~LoanWidget() override;

    void refreshData();

signals:
    void accountsChanged();
};
