#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

// Finds customers, repair devices, repair jobs, items, serial numbers and sales by a
// text of two characters or more. It only lists: a result row opens nothing.
class SearchWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SearchWidget(QWidget* parent = nullptr);
    ~SearchWidget() override;

public slots:
    void onSearch();

private:
    struct Category;

    void setupUI();
    void addResult(const QString& type, const QString& id, const QString& title, const QString& detail);
    void runCategory(const Category& category, const QString& pattern);

    QLineEdit* searchEdit = nullptr;
    QComboBox* filterType = nullptr;
    QTableWidget* table = nullptr;
    QLabel* countLabel = nullptr;
};
