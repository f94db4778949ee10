#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

// The Sync page's list of stored figures that were put right by their records (a document
// stored by an earlier version whose paid amount, total or due discount its records did not
// make): each named once, with the figure it had and the one its records make, until the
// owner has read them. Hidden while there are none.
class FigureCorrectionsCard : public QFrame
{
    Q_OBJECT

public:
    explicit FigureCorrectionsCard(QWidget* parent = nullptr);

    // Reads the list again.
    void refresh();

private:
    QLabel* m_list = nullptr;
    QPushButton* m_dismiss = nullptr;
};
