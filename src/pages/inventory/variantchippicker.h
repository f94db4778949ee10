#pragma once

#include <QList>
#include <QPushButton>
#include <QStringList>

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;

// A multi-select field that looks like a one-line input: the button sums up the choice and
// drops down a panel of check boxes with "Select all", "Clear" and a field for custom
// values. The choice is read on demand with checked(); values compare ignoring case.
class VariantChipPicker : public QPushButton
{
    Q_OBJECT

public:
    explicit VariantChipPicker(const QString& placeholder, QWidget* parent = nullptr);
    ~VariantChipPicker() override;

    // Replaces the options. With dropUnknown the checked values outside the new list are
    // dropped; without it they stay as extra options at the end.
    void setPresets(const QStringList& options, bool dropUnknown);
    // Replaces the choice; values that are no option yet become options.
    void setChecked(const QStringList& values);
    QStringList checked() const { return m_checked; }
    QStringList options() const { return m_options; }

    // The drop-down panel, for the page's tests to drive.
    QWidget* panel() const { return m_panel; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void addCustom(const QString& raw);
    void normalize();
    // Brings the check boxes in line with the options and the choice: a box is made only
    // for a new option and dropped only with its option; the others keep their widget and
    // at most change their tick.
    void syncGrid();
    QCheckBox* makeChip(const QString& option);
    void refreshText();
    void buildPanel();
    static QPushButton* linkButton(const QString& text);

    QString m_placeholder;
    QStringList m_options;
    QStringList m_checked;
    QMenu* m_menu = nullptr;
    QWidget* m_panel = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_gridHost = nullptr;
    QGridLayout* m_grid = nullptr;
    QLineEdit* m_custom = nullptr;
    QLabel* m_arrow = nullptr;
    // The boxes in the order of m_options, and the options and column count they are laid
    // out for.
    QList<QCheckBox*> m_chips;
    QStringList m_laidOut;
    int m_columns = 0;
};
