#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <QVector>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QModelIndex;
class QPainter;
class QPrinter;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QTableWidget;
class QTimer;

// One label to print, as collected from a row of the label list.
struct LabelItem
{
    QString name;
    QString sku;
    QString barcode; // the code to encode; the SKU when the product has no barcode
    QString size;
    QString color;
    double price = 0;
    int stock = 0;
    int variantId = 0;
};

// The product label page: staff pick products (or single size and colour variants), set the
// copies of each, choose an A4 sheet format or a calibrated thermal roll, choose what a
// label shows, and print, preview or save a test PDF. It reads the catalogue and never
// writes to the database; the roll calibration lives in the machine's settings store.
class LabelPrintWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LabelPrintWidget(QWidget* parent = nullptr);
    ~LabelPrintWidget() override;

    // Index of the thermal roll in the format box; the A4 sheet formats come before it.
    static constexpr int kRollFormat = 3;
    // Quiet time after the last keystroke before suggestions are looked up, so a scanner
    // or a fast typist costs one look-up instead of one per character.
    static constexpr int kSuggestDelayMs = 250;

public slots:
    void refreshItems();
    // Replaces the list with one product (one row per active variant), every row at 1 copy.
    void printProductLabel(int itemId);
    void onSearchTextChanged(const QString& text);
    void addProductFromSuggestionRow(int row);
    void onUseStockAsCopiesToggled(bool checked);
    void recalcGridAndTotals();
    void updatePreview();
    void openPrintPreview();
    void savePdfTest();
    void printLabels();
    void onPrintModeChanged(int index);

public:
    QSpinBox* copiesSpinAt(int row) const;
    void addProduct(int itemId, const QString& name, const QString& sku, double price, double stock,
                    const QString& unit, double conversionRate, const QString& secondaryUnit);
    void addProductRow(int itemId, int variantId, const QString& name, const QString& sku, const QString& barcode,
                       const QString& size, const QString& color, double price, double stock, const QString& unit,
                       double conversionRate, const QString& secondaryUnit);

    int computeColumns() const;
    int computeRows() const;
    QVector<LabelItem> collectSelectedLabels() const;
    void paintOneLabel(QPainter& painter, const QRectF& rect, const LabelItem& item);
    // Lays the labels out on the printer; false when the printer did not take the roll size
    // or nothing could be drawn.
    bool renderLabels(QPrinter* printer, const QVector<LabelItem>& labels);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row
    {
        QString text;
        QFont font;
        double h = 0;
    };

    void buildPage();
    void connectControls();
    void positionSuggestList();
    void loadBusinessName();
    void loadRollSettings();
    void saveRollSettings() const;
    void applyLabelFormat(int index);
    void onSearchReturn();
    // The code typed or scanned, taken whole: a variant's barcode or SKU, then a product's
    // code. True when it added a row.
    bool addExactCode(const QString& term);
    void runSuggestions();
    void clearRows();
    void afterRowsChanged();
    void removeRowFor(int itemId, int variantId);
    // The labels to print after the permission check, or empty after telling the user.
    bool labelsForOutput(QVector<LabelItem>* labels);
    bool isRoll() const;
    double rollPitchGapMm() const;
    bool fitRowFont(QPainter& painter, Row* row, bool bold, double heightMm, double maxPt, double mm, double s,
                    double contentWidth) const;

    QListWidget* suggestList = nullptr;
    QLineEdit* searchEdit = nullptr;
    QTableWidget* itemsTable = nullptr;
    QLabel* totalLabelsLabel = nullptr;
    QCheckBox* showCompanyCheck = nullptr;
    QLineEdit* companyNameEdit = nullptr;
    QCheckBox* showItemNameCheck = nullptr;
    QCheckBox* showSkuTextCheck = nullptr;
    QCheckBox* showPriceCheck = nullptr;
    QLineEdit* currencySymbolEdit = nullptr;
    QCheckBox* showBarcodeCheck = nullptr;
    QCheckBox* showBarcodeTextCheck = nullptr;
    QCheckBox* drawBorderCheck = nullptr;
    QDoubleSpinBox* labelWidthSpin = nullptr;
    QDoubleSpinBox* labelHeightSpin = nullptr;
    QDoubleSpinBox* horizontalGapSpin = nullptr;
    QDoubleSpinBox* verticalGapSpin = nullptr;
    QComboBox* printModeCombo = nullptr;
    QWidget* rollOptionsBox = nullptr;
    QDoubleSpinBox* marginTopSpin = nullptr;
    QDoubleSpinBox* marginLeftSpin = nullptr;
    QCheckBox* autoGridCheck = nullptr;
    QSpinBox* columnsSpin = nullptr;
    QSpinBox* rowsSpin = nullptr;
    QSpinBox* skipLabelsSpin = nullptr;
    QSpinBox* copiesSpin = nullptr;
    QCheckBox* useStockAsCopiesCheck = nullptr;
    QWidget* a4OptionsBox = nullptr;
    QGroupBox* rollCalibBox = nullptr;
    QDoubleSpinBox* offsetXSpin = nullptr;
    QDoubleSpinBox* offsetYSpin = nullptr;
    QCheckBox* pitchIncludesGapCheck = nullptr;
    bool rollSettingsLock = false;
    QLabel* preview = nullptr;
    QPushButton* printButton = nullptr;
    QPushButton* pdfButton = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* clearListButton = nullptr;
    QTimer* suggestTimer = nullptr;
    // Whether the last renderLabels drew its labels and finished the job: a false result
    // alone may only mean the printer kept its own paper size.
    bool m_lastRenderDrew = false;

    friend class LabelPrintWidgetTest;
};
