#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

// The small list editor the product form opens beside its category, brand, unit and
// warranty pickers. It emits nothing: the form reads changed() and lastSavedId() after it
// closes.
class MasterDataDialog : public QDialog
{
    Q_OBJECT
public:
    enum Type { Category = 0, Brand = 1, Unit = 2, Warranty = 3 };

    explicit MasterDataDialog(Type type, QWidget* parent = nullptr);

    int lastSavedId() const { return m_lastId; }
    bool changed() const { return m_changed; }
    QString tableName() const;
    QString titleText() const;

private slots:
    void onAdd();
    void onEdit();
    void onDelete();
    void onSave();
    void onCancelEdit();
    void onSelectionChanged();

private:
    void setupUI();
    void reload();
    void setEditMode(bool on);

    Type m_type;
    bool m_changed = false;
    int m_lastId = 0;
    int m_editId = 0;
    QTableWidget* table = nullptr;
    QWidget* formBox = nullptr;
    QLineEdit* editName = nullptr;
    QLineEdit* editShort = nullptr;
    QSpinBox* spinDuration = nullptr;
    QComboBox* comboDurationType = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnEdit = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnCancel = nullptr;
};
