#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTextEdit;
class QTimer;

// Finds a stored sales invoice, job sheet or purchase, previews it as a simple page with
// the shop header of the document's own branch, and reprints it through the system print
// dialog. The list pages in the database; the search waits for a pause in typing.
class PrintCenterWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PrintCenterWidget(QWidget* parent = nullptr);
    ~PrintCenterWidget() override;

    // How long the search waits after the last keystroke before it asks the database.
    static constexpr int kSearchPauseMs = 250;

public slots:
    void refreshData();

private slots:
    void onTypeChanged(int index);
    void refreshList();
    void onPreview();
    void onPrint();

private:
    void setupUI();
    QString buildInvoiceHtml(const QString& saleId);
    QString buildJobHtml(const QString& jobId);
    QString buildPurchaseHtml(const QString& purchaseId);

    // The preview behind a selection change stays silent when printing is not allowed;
    // the Preview button and a double-click say so.
    void previewCurrent(bool tellWhenRefused);
    void goToPage(int page);

    QComboBox* comboType = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* countLabel = nullptr;
    QTableWidget* table = nullptr;
    QTextEdit* preview = nullptr;

    // Paging and the pause in typing.
    QTimer* searchTimer = nullptr;
    QComboBox* pageSizeCombo = nullptr;
    QPushButton* prevButton = nullptr;
    QPushButton* nextButton = nullptr;
    QLabel* pageLabel = nullptr;
    int page = 0;
    int totalRows = 0;
};
