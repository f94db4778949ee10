#pragma once

#include <QDialog>

class QLabel;
class QTableWidget;

// Read-only list of the serial numbers recorded for one item in the current branch.
class SerialListDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SerialListDialog(int itemId, QWidget* parent = nullptr);
    void reload();

private:
    int m_itemId = 0;
    QLabel* infoLabel = nullptr;
    QTableWidget* table = nullptr;
};
