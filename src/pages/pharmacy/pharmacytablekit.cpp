/*
 * Turns record maps into read-only table cells and can keep the columns within the table's width.
 * A table is loaded by fill; where its columns are to be fitted, fitColumnsToWidth follows, since
 * it measures the heads and cells found there. That call leaves one helper object on the table,
 * which later calls find again by name. The helper remembers the measured widths and the uncut
 * heads, and shares out the width anew when the viewport is resized. The button and dialog form
 * makers are independent of this.
 */
#include "pages/pharmacy/pharmacytablekit.h"

#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace PharmacyTableKit {

QString fmt(const QVariant& v)
{
    if (v.isNull())
        return QString();
    // Texts leave before the number test, or a batch number such as "00123" would convert and read
    // 123.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return v.toString();
    const double whole = std::round(d);
    // 12.00003 reads "12" and 12.5 reads "12.50"; 2.004 is too far from 2 for this branch and
    // reads "2.00".
    if (std::fabs(d - whole) < 0.00005)
        return QString::number(std::llround(d));
    return QString::number(d, 'f', 2);
}

void fill(QTableWidget* t, const QStringList& heads, const QStringList& keys, const QList<QVariantMap>& rows,
          const QString& idKey)
{
    if (!t)
        return;
    // With sorting on, the table could move a row as soon as its sort cell is set, and the
    // remaining cells would land in other rows.
    t->setSortingEnabled(false);
    t->clear();
    t->setColumnCount(int(heads.size()));
    t->setHorizontalHeaderLabels(heads);
    for (int c = 0; c < heads.size(); ++c) {
        if (QTableWidgetItem* head = t->horizontalHeaderItem(c))
            head->setToolTip(heads.at(c));
    }
    t->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        for (int c = 0; c < keys.size(); ++c) {
            // A key the record lacks gives an invalid QVariant, which fmt turns into an empty
            // cell.
            const QVariant value = row.value(keys.at(c));
            auto* item = new QTableWidgetItem(fmt(value));
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            // A cell too narrow for its text shows it cut; the whole of it on hover.
            item->setToolTip(item->text());
            if (c == 0 && !idKey.isEmpty())
                item->setData(Qt::UserRole, row.value(idKey));
            // The alignment goes by the stored type, so a number that arrives as text stays on the
            // left.
            const int type = value.typeId();
            if (type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, c, item);
        }
    }
    // Sized to the contents first, so the last column can then take the width left over.
    t->horizontalHeader()->setStretchLastSection(false);
    t->resizeColumnsToContents();
    t->horizontalHeader()->setStretchLastSection(true);
}

namespace {

// A column never narrower than this when the table makes room: a few letters and the "…".
constexpr int kPharmacyFitFloor = 48;

// See fitColumnsToWidth.
class PharmacyColumnFit : public QObject
{
public:
    // The table is the parent and deletes the fitter with itself, so m_table stays valid for the
    // fitter's life.
    explicit PharmacyColumnFit(QTableWidget* table)
        : QObject(table)
        , m_table(table)
    {
        setObjectName(QStringLiteral("pharmacyColumnFit"));
        table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        table->setTextElideMode(Qt::ElideRight);
        table->horizontalHeader()->setTextElideMode(Qt::ElideRight);
        table->viewport()->installEventFilter(this);
    }

    // Takes the present head texts as the whole ones. fit() later writes cut texts into the same
    // items, so the heads must be set afresh before measuring again, as fill does.
    void measure(const QList<int>& keepWhole)
    {
        m_keepWhole = keepWhole;
        QHeaderView* header = m_table->horizontalHeader();
        // A stretched last column would report the width it was given instead of the one its
        // contents ask for.
        header->setStretchLastSection(false);
        m_table->resizeColumnsToContents();
        m_natural.clear();
        m_heads.clear();
        m_headRoom.clear();
        const QFontMetrics metrics = header->fontMetrics();
        for (int c = 0; c < header->count(); ++c) {
            m_natural << std::max(m_table->columnWidth(c), header->sectionSizeHint(c));
            QTableWidgetItem* head = m_table->horizontalHeaderItem(c);
            const QString text = head ? head->text() : QString();
            m_heads << text;
            // What the head takes beside its text in the shop's style (padding, a bolder
            // face than the header's own font).
            m_headRoom << std::max(0, header->sectionSizeHint(c) - metrics.horizontalAdvance(text));
        }
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_table->viewport() && event->type() == QEvent::Resize)
            fit();
        return QObject::eventFilter(watched, event);
    }

private:
    // Works from the stored measurements alone, so a resize costs no new look at the cells and a
    // widened table gets its full heads back.
    void fit()
    {
        QHeaderView* header = m_table->horizontalHeader();
        const int available = m_table->viewport()->width();
        // Setting widths can bring a scroll bar in or out and so resize the viewport again;
        // m_fitting stops that from nesting. The size check skips a table whose column count
        // changed since it was measured.
        if (m_fitting || available <= 0 || m_natural.size() != header->count())
            return;
        m_fitting = true;
        int whole = 0;
        QList<int> shrinking;
        for (int c = 0; c < m_natural.size(); ++c) {
            if (m_keepWhole.contains(c))
                whole += m_natural.at(c);
            else
                shrinking << m_natural.at(c);
        }
        // The widest columns are cut to one common width, the narrow ones stay whole: the
        // largest cap at which everything fits.
        std::sort(shrinking.begin(), shrinking.end());
        int room = available - whole;
        int cap = std::numeric_limits<int>::max();
        // Example: 400 pixels with a kept column of 100 leave 300 for columns asking 60, 100 and
        // 300. 60 × 3 fits, leaving 240; 100 × 2 fits, leaving 140; 300 does not, so the cap is
        // 140 and the sum is exactly 400.
        for (int i = 0; i < shrinking.size(); ++i) {
            const int left = int(shrinking.size()) - i;
            if (qint64(shrinking.at(i)) * left > room) {
                // When the floor wins, the columns together may exceed the table, which then
                // scrolls sideways.
                cap = std::max(kPharmacyFitFloor, room / left);
                break;
            }
            room -= shrinking.at(i);
        }
        header->setStretchLastSection(false);
        QList<int> widths;
        int used = 0;
        for (int c = 0; c < m_natural.size(); ++c) {
            widths << (m_keepWhole.contains(c) ? m_natural.at(c) : std::min(m_natural.at(c), cap));
            m_table->setColumnWidth(c, widths.last());
            used += widths.last();
        }
        // 200 pixels over three cut columns give 66 each and leave 2. They are added here too, so
        // the last head is cut against its stretched width.
        if (!widths.isEmpty())
            widths.last() += std::max(0, available - used);
        // What the cut leaves over (a pixel or a wide window) goes to the last column.
        header->setStretchLastSection(true);
        // The shop's header style clips a head too long for its column instead of cutting
        // it with "…": the cut is made here, the whole head stays its tooltip.
        const QFontMetrics metrics = header->fontMetrics();
        for (int c = 0; c < m_heads.size(); ++c) {
            if (QTableWidgetItem* head = m_table->horizontalHeaderItem(c)) {
                // Can be negative in a narrow column, hence the lower bound of 0 when the text is
                // cut.
                const int room = widths.at(c) - m_headRoom.at(c);
                const QString& whole = m_heads.at(c);
                head->setText(metrics.horizontalAdvance(whole) <= room
                                  ? whole
                                  : metrics.elidedText(whole, Qt::ElideRight, std::max(0, room)));
                head->setToolTip(m_heads.at(c));
            }
        }
        m_fitting = false;
    }

    QTableWidget* m_table;
    // Width each column asked for at the last measure(), by column index.
    QList<int> m_natural;
    QList<int> m_keepWhole;
    QStringList m_heads;    // the whole heads
    QList<int> m_headRoom;
    bool m_fitting = false;
};

} // namespace

void fitColumnsToWidth(QTableWidget* t, const QList<int>& keepWhole)
{
    if (!t)
        return;
    // The class has no Q_OBJECT, so it is searched as a plain QObject by name and then cast.
    // Reusing it keeps a single event filter on the viewport.
    auto* fitter = dynamic_cast<PharmacyColumnFit*>(t->findChild<QObject*>(QStringLiteral("pharmacyColumnFit"),
                                                                          Qt::FindDirectChildrenOnly));
    if (!fitter)
        fitter = new PharmacyColumnFit(t);
    fitter->measure(keepWhole);
}

// The caller has to give the table a parent. Cells become read-only through the item flags set in
// fill, not here.
QTableWidget* makeTable()
{
    auto* t = new QTableWidget;
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setAlternatingRowColors(true);
    t->verticalHeader()->setVisible(false);
    return t;
}

QPushButton* btn(const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// `outer` is written without a check and must not be null; `dlg` must not have a layout yet, as a
// widget takes just one.
QFormLayout* scrollingForm(QDialog* dlg, QVBoxLayout** outer)
{
    *outer = new QVBoxLayout(dlg);
    auto* scroll = new QScrollArea(dlg);
    // Lets the body follow the width of the scroll area instead of staying at its own size hint.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    (*outer)->addWidget(scroll, 1);
    return new QFormLayout(body);
}

} // namespace PharmacyTableKit
