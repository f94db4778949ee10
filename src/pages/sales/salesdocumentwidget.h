#pragma once

#include <QWidget>

// Placeholder until this page's own issue lands: the interface the main window uses and a
// plain "not available yet" view.
class SalesDocumentWidget : public QWidget
{
    Q_OBJECT

public:
    enum Mode { Quotation = 0, SaleOrder = 1 };

    explicit SalesDocumentWidget(Mode mode, QWidget* parent = nullptr);
    ~SalesDocumentWidget() override;

    Mode mode() const { return m_mode; }
    void refreshData();
    bool isFormVisible() const;
    void startSaleOrderFromQuotation(const QString& quotationId);

signals:
    void formModeChanged(bool formVisible);
    void requestSaleInvoiceConversion(const QString& sourceType, const QString& sourceId);
    void requestSaleOrderConversion(const QString& quotationId);

private:
    void showForm();
    Mode m_mode = Quotation;
    bool m_formVisible = false;
};
