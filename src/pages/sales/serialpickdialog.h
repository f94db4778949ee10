#pragma once

#include <QDialog>
#include <QSet>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// Modal picker of the in-stock serial (IMEI) numbers of one item. Serials held by other lines
// of the same document are left out; serials the edited document already carries are listed
// as "On this invoice". A positive requiredCount demands exactly that many. Serials are
// compared ignoring case; the text handed back is the one stored or passed in.
class SerialPickDialog : public QDialog
{
    Q_OBJECT

public:
    SerialPickDialog(int itemId, const QString& itemName, const QSet<QString>& alreadyUsed, QWidget* parent = nullptr,
                     const QStringList& extraSerials = {}, const QStringList& preselected = {},
                     int requiredCount = 0);
    ~SerialPickDialog() override;

    QStringList selectedSerials() const;

private:
    void updateCount();
    void applyFilter(const QString& text);
    void tickSingleVisible();
    void acceptSelected(int requiredCount);

    QStringList m_selected;
    QTableWidget* table = nullptr;
    QLineEdit* searchEdit = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* m_selectButton = nullptr;
};
