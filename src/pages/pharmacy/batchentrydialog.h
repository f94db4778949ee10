#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
namespace UiStyle {
class ZeroAwareDoubleSpinBox;
}

namespace Pharmacy {

// The batch of one medicine line as the batch dialog returns it.
struct BatchInput
{
    QString batchNo;     // trimmed
    QString mfgDate;     // yyyy-MM-dd, or empty when the pack has none
    QString expiryDate;  // yyyy-MM-dd
    double freeQty = 0;  // bonus quantity in the purchase unit (whole numbers)
    double mrp = 0;      // per base unit
};

// "31 Dec 2027" (English month names whatever the locale); empty for a null or invalid date.
QString expiryDateLabelFromDate(const QDate& date);

// Asks for the batch of one medicine line: batch number, an optional manufacturing date,
// the expiry and, when asked for, the MRP and a free quantity. An accepted dialog always
// holds a batch number, a valid expiry after the manufacturing date, and the user's
// consent to a past or near expiry.
class BatchEntryDialog : public QDialog
{
    Q_OBJECT

public:
    BatchEntryDialog(const QString& itemName, const BatchInput& preset, bool showFreeQty, const QString& heading,
                     QWidget* parent = nullptr, const QString& freeQtyUnit = QString(), bool showMrp = false);
    ~BatchEntryDialog() override;

    // Runs the dialog with `*out` as the preset; true when accepted, and then `*out` holds the
    // batch. Cancelling leaves `*out` as it was.
    static bool prompt(const QString& itemName, BatchInput* out, bool showFreeQty, const QString& heading,
                       QWidget* parent = nullptr, const QString& freeQtyUnit = QString(), bool showMrp = false);

    BatchInput result() const { return m_result; }

private:
    void pickExpiry();
    void updateExpiryButton();
    void onSave();

    QLineEdit* m_batch = nullptr;
    QDateEdit* m_mfg = nullptr;
    QCheckBox* m_mfgEnabled = nullptr;
    QPushButton* m_exp = nullptr;
    QDate m_expiryDate;
    UiStyle::ZeroAwareDoubleSpinBox* m_mrp = nullptr;
    UiStyle::ZeroAwareDoubleSpinBox* m_free = nullptr;
    BatchInput m_result;
    bool m_showFree = false;
};

// Picks a full date from month and year selectors over a calendar; "Clear" closes it with
// no date.
class FullDatePickerDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FullDatePickerDialog(const QDate& initial, QWidget* parent = nullptr);
    ~FullDatePickerDialog() override;

    // False when cancelled (`*date` unchanged); otherwise `*date` becomes the chosen date, or
    // a null date after "Clear".
    static bool pick(QDate* date, QWidget* parent = nullptr);

    QDate selectedDate() const;
    bool wasCleared() const { return m_cleared; }

private:
    void showMonthOfSelectors();

    QComboBox* m_month = nullptr;
    QComboBox* m_year = nullptr;
    QCalendarWidget* m_calendar = nullptr;
    bool m_cleared = false;
};

} // namespace Pharmacy
