#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStyledItemDelegate>

class QAbstractSpinBox;
class QComboBox;
class QDialog;
class QFormLayout;
class QFrame;
class QPushButton;
class QWidget;
class QTableView;

// What every manufacturing screen shares: the branch it works in, and its look (style
// sheets, arrow images, form cards, column fitting, status badges and the list delegate).
// The button and table styles and the result message are members of ManufacturingWidget.
namespace MfgKit {

// The branch manufacturing reads (write false) or writes (write true) in, or 0 with the
// reason in *error (when given). Every save, deletion and posting asks with write true
// before it touches anything.
int manufacturingBranch(bool write, QString* error = nullptr);

// The arrow images of the styles, from the program's resources (":/manufacturing/...").
QString chevronIconPath();
QString spinArrowPath(bool up);

// The spin-box button style with both arrows filled in.
QString spinBtnQss();
// Up/down arrow buttons on one spin box, added to the style it already has; null is ignored.
void applySpinButtons(QAbstractSpinBox* box);

QString dialogStyle();
QString formCardStyle();

// A new frame without parent showing the filled form layouts side by side; a label ending
// in "*" shows a red asterisk instead.
QFrame* makeFormCard(const QList<QFormLayout*>& columns);

// The same card made in place: a child of `parent`, styled before anything is put in it,
// with `columns` (still empty) side by side. Fields made with the card as their parent are
// then styled once, not again as they move into it. fitFormCard() sizes a column's rows
// once they are all there.
QFrame* placedFormCard(QWidget* parent, const QList<QFormLayout*>& columns);
void fitFormCard(QFormLayout* form);

// A dialog button of the given style; never the button Enter presses (Enter in a field
// of the dialog has its own use, and must never save it).
QPushButton* dialogButton(const QString& text, const QString& style, QWidget* parent, const char* objectName);

// The enabled ones of "Cash", "Card", "bKash", "Nagad", "Bank", in that order.
QStringList paymentMethods();
// "— Select Account —" (0), then the branch's open payment accounts with their balances,
// each carrying its id.
void fillPaymentAccounts(QComboBox* combo);

// After a list's model was loaded: every shown column as wide as its contents plus 28 px,
// at most 380 px; null is ignored.
void fitColumns(QTableView* table);

// fitColumns(), then the columns kept within the table's width, so the list never scrolls
// sideways: when they need more room than there is, the `giveWay` columns (names) give it
// up, down to 90 px each; room to spare goes to the first of them. Figures, dates and
// numbers keep their whole width; `fixedColumn` (the row buttons' column) is `fixedWidth`
// wide. The table keeps to its width as it is resized.
void fitColumnsWithin(QTableView* table, const QList<int>& giveWay, int fixedColumn = -1, int fixedWidth = 0);

// The badge colours of a status text (trimmed, any case).
void badgeColors(const QString& text, QColor& bg, QColor& fg);

// The delegate of the manufacturing lists and reports: real numbers with up to three
// decimals, right aligned; the columns headed "Status" and "Active" as coloured badges;
// rows at least 42 px high.
class MfgDelegate : public QStyledItemDelegate
{
public:
    explicit MfgDelegate(QObject* parent = nullptr);
    ~MfgDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QString displayText(const QVariant& value, const QLocale& locale) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace MfgKit
