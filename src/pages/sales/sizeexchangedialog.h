#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QVariantMap>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// Swaps a sold size or colour for another variant of the same product: the user loads a
// sale, picks one of its size/colour lines, a quantity and the new variant, and completes
// the exchange, which posts a return of the old variant and a sale of the new one together.
// Accepted only after a completed exchange.
class SizeExchangeDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SizeExchangeDialog(QWidget* parent = nullptr);
    ~SizeExchangeDialog() override;

    // Puts the number into the invoice field and loads it when it is not blank.
    void setSaleInvoice(const QString& invoice);

    void loadSale();
    void pickNewVariant();
    void completeExchange();

private:
    void onLineSelected();
    void resetNewVariant();
    void updateDifference();
    double oldPrice() const;

    QString m_saleId;
    QVariantMap m_sale;
    QList<QVariantMap> m_lines;
    int m_selectedLineIndex = -1;
    int m_newVariantId = 0;
    QString m_newSize;
    QString m_newColor;
    QString m_newSku;
    double m_newPrice = 0;

    QLineEdit* m_invoiceEdit = nullptr;
    QLabel* m_customerLabel = nullptr;
    QTableWidget* m_linesTable = nullptr;
    QLabel* m_newVariantLabel = nullptr;
    QLabel* m_diffLabel = nullptr;
    QDoubleSpinBox* m_qtySpin = nullptr;
    QPushButton* m_pickBtn = nullptr;
    QPushButton* m_okBtn = nullptr;
};
