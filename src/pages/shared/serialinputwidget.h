#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// One numbered row per unit of a serial-tracked item. Enter moves to the next row and adds
// one below a filled last row; the caller reads the entered serials and a validation message.
class SerialInputWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SerialInputWidget(QWidget* parent = nullptr);
    ~SerialInputWidget() override;

    void setExpected(int n);
    int expected() const { return int(edits.size()); }
    void setSerials(const QStringList& serials, int minRows);
    void trimTrailingEmptyRows(int minimumRows);
    // Trimmed, non-blank serials in row order (duplicates kept).
    QStringList serials() const;
    void clear();
    QString validationError() const;
    void focusFirst();

signals:
    void rowCountChanged(int n);

public slots:
    void onAddRow();
    void onRemoveRow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild(int n);
    void focusRow(int idx);
    void updateHint();

    int m_pendingFocus = -1;
    QVBoxLayout* rowsLayout = nullptr;
    QLabel* hint = nullptr;
    QList<QLineEdit*> edits;
    QPushButton* btnAdd = nullptr;
};
