#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class SaleReturnWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SaleReturnWidget(QWidget* parent = nullptr);
    ~SaleReturnWidget() override;

    void refreshHistory();
    void openForSale(const QString& saleId);
};
