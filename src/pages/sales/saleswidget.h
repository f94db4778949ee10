#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class SalesWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SalesWidget(QWidget* parent = nullptr);
    ~SalesWidget() override;

    void refreshData();
    bool isFormVisible() const;
    void startNewSale();
    void sellItem(int itemId);
    void performDashboardSaleAction(const QString& saleId, const QString& action);
    void startSaleFromDocument(const QString& sourceType, const QString& sourceId);

signals:
    void formModeChanged(bool formVisible);
    void requestSaleReturn(const QString& saleId);

private:
    void showForm();
    bool m_formVisible = false;
};
