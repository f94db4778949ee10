#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;

// The branch picker of the main window's header. It mirrors the branch context (the
// branches the user may use, and "All Branches" for the owner and administrators with two
// or more branches), asks the context to switch, and hides itself when there is nothing
// to choose.
class BranchSelector : public QWidget
{
    Q_OBJECT

public:
    explicit BranchSelector(QWidget* parent = nullptr);
    ~BranchSelector() override;

    void setCompact(bool compact);

    // The branch manager page as a child of `parent`; null (after telling the user why)
    // when no business is signed in or the user may not manage branches.
    static QWidget* createBranchManagerWidget(QWidget* parent);

signals:
    void branchChanged(int branchId);
    void allBranchesSelected();

public slots:
    void reload();
    void onExternalBranchChanged();
    void openBranchManager();

private slots:
    void onIndexChanged(int index);
    void openManager();

private:
    void fitEntries();
    QComboBox* m_combo = nullptr;
    QLabel* m_label = nullptr;
    QToolButton* m_manageBtn = nullptr;
    bool m_block = false;
    bool m_compact = false;
};
