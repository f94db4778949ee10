#include "ui/columnfit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QTableView>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include <algorithm>

namespace ColumnFit {

namespace {

constexpr int kMeasuredRows = 60;

// Keeps one table's columns fitted: on every change of its width or of its rows.
class Fitter : public QObject
{
public:
    explicit Fitter(QTableView* table)
        : QObject(table)
        , m_table(table)
    {
        setObjectName(QStringLiteral("columnFitter"));
        table->viewport()->installEventFilter(this);
        // A whole column is measured over the rows in view and their neighbours, up to
        // kMeasuredRows, not over every row of a long list: a list of 200 orders measured
        // each of its cells on every show and resize.
        table->horizontalHeader()->setResizeContentsPrecision(kMeasuredRows);
        if (QAbstractItemModel* model = table->model()) {
            connect(model, &QAbstractItemModel::modelReset, this, &Fitter::schedule);
            connect(model, &QAbstractItemModel::layoutChanged, this, &Fitter::schedule);
            connect(model, &QAbstractItemModel::rowsInserted, this, &Fitter::schedule);
            connect(model, &QAbstractItemModel::rowsRemoved, this, &Fitter::schedule);
            connect(model, &QAbstractItemModel::columnsInserted, this, &Fitter::schedule);
            connect(model, &QAbstractItemModel::dataChanged, this, &Fitter::schedule);
            connect(model, &QAbstractItemModel::headerDataChanged, this, &Fitter::schedule);
        }
        // A column the user (or the page) widened leaves the others less room.
        connect(table->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section) {
            if (!m_fitting && m_columns.fixed.contains(section))
                schedule();
        });
    }

    void setColumns(const Columns& columns)
    {
        m_columns = columns;
        m_measured.clear();
        for (int c : std::as_const(m_hidden))
            m_table->setColumnHidden(c, false);
        m_hidden.clear();
        setModes(false);
        if (m_table->isVisible())
            fitNow();
    }

    // A caller that changed the rows measures them again now.
    void fitAfresh()
    {
        m_measured.clear();
        fitNow();
    }

    void schedule()
    {
        m_measured.clear();
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            fitNow();
        });
    }

    void fitNow()
    {
        if (m_fitting || !m_table->model())
            return;
        const int room = m_table->viewport()->width();
        if (room < 40 || !m_table->isVisible())
            return;
        m_fitting = true;
        QHeaderView* header = m_table->horizontalHeader();
        for (int c : std::as_const(m_hidden))
            m_table->setColumnHidden(c, false);
        m_hidden.clear();
        keepCaptionsWhole();
        Need need = measure();
        for (int c : std::as_const(m_columns.optional)) {
            if (need.total() <= room)
                break;
            if (m_table->isColumnHidden(c))
                continue;
            m_table->setColumnHidden(c, true);
            m_hidden.append(c);
            need = measure();
        }
        bool overflow = false;
        if (need.total() <= room) {
            setModes(false);
            giveWholeTheirWidth(need);
            spreadNames(need, room - need.fixed - need.wholeWant);
        } else if (need.fixed + need.wholeWant + namesLeast(need) <= room) {
            // Whole at the names' cost: they give way below their floors (down to their
            // captions) before a figure or a date is shortened.
            setModes(false);
            giveWholeTheirWidth(need);
            spreadNames(need, room - need.fixed - need.wholeWant);
        } else if (!m_columns.shortenWhole) {
            // Read whole, scrolled sideways: only the buttons move to where they are seen.
            setModes(false);
            giveWholeTheirWidth(need);
            spreadNames(need, 0);
            overflow = true;
        } else {
            // The whole columns give up width in proportion to what they can spare.
            const int budget = room - need.fixed - need.namesFloor;
            int spare = 0;
            for (const Column& col : std::as_const(need.whole))
                spare += col.want - col.floor;
            const int excess = need.wholeWant - budget;
            setModes(true);
            for (const Column& col : std::as_const(need.whole)) {
                int width = col.floor;
                if (spare > 0 && excess < spare)
                    width = col.want - int(double(excess) * (col.want - col.floor) / spare + 0.999);
                header->resizeSection(col.index, std::max(col.floor, width));
            }
            overflow = spare <= excess;
            int wholeShown = 0;
            for (const Column& col : std::as_const(need.whole))
                wholeShown += header->sectionSize(col.index);
            spreadNames(need, room - need.fixed - wholeShown);
        }
        keepActionInView(overflow);
        m_fitting = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_table->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            fitNow();
        return QObject::eventFilter(watched, event);
    }

private:
    struct Column
    {
        int index = 0;
        int want = 0;
        int floor = 0;
    };
    struct Need
    {
        int fixed = 0;
        int namesFloor = 0;
        int wholeWant = 0;
        QList<Column> whole;
        QList<Column> names;
        int total() const { return fixed + namesFloor + wholeWant; }
    };

    // A column left at the page's width still reads its caption whole (a header has no
    // tooltip), in the language it is shown in now: "Action" fits 56 pixels, its Bengali
    // does not.
    void keepCaptionsWhole()
    {
        QHeaderView* header = m_table->horizontalHeader();
        const int columns = m_table->model()->columnCount();
        for (int c = 0; c < columns; ++c) {
            if ((!m_columns.fixed.contains(c) && c != m_columns.action) || m_table->isColumnHidden(c))
                continue;
            if (m_table->model()->headerData(c, Qt::Horizontal).toString().trimmed().isEmpty())
                continue;
            const int caption = header->sectionSizeHint(c);
            if (header->sectionSize(c) < caption)
                header->resizeSection(c, caption);
        }
    }

    // The widest cell of the rows the page shows (their widgets' too).
    int contentsWidth(int column) const
    {
        // A table being shown is fitted on its show and on each resize of that turn, the
        // same rows each time: their widths are measured once per turn of the event loop
        // (and again after any change of the rows).
        const auto kept = m_measured.constFind(column);
        if (kept != m_measured.cend())
            return kept.value();
        // Public through the base class; the table's own measure runs.
        const int width = static_cast<const QAbstractItemView*>(m_table)->sizeHintForColumn(column);
        if (m_measured.isEmpty())
            QTimer::singleShot(0, this, [this] { m_measured.clear(); });
        m_measured.insert(column, width);
        return width;
    }

    Need measure() const
    {
        Need need;
        const QHeaderView* header = m_table->horizontalHeader();
        const int minimum = header->minimumSectionSize();
        const int columns = m_table->model()->columnCount();
        for (int c = 0; c < columns; ++c) {
            if (m_table->isColumnHidden(c))
                continue;
            if (m_columns.fixed.contains(c) || c == m_columns.action) {
                need.fixed += header->sectionSize(c);
            } else if (m_columns.whole.contains(c)) {
                const int caption = header->sectionSizeHint(c);
                const int want = std::max({minimum, caption, contentsWidth(c)});
                // Shortened, a figure's cell shows the rest as a tooltip; its caption has
                // none, so it is never cut ("Allow." and its Bengali alike).
                need.whole.append({c, want, std::min(want, std::max(minimum, caption))});
                need.wholeWant += want;
            } else {
                // A name keeps some room of its own (up to 120 pixels, less where its
                // caption and cells need less) before the amounts give way.
                // Its caption is read whole: a header has no tooltip to show the rest.
                const int floor = std::max(header->sectionSizeHint(c),
                                           std::clamp(contentsWidth(c), minimum, 120));
                need.names.append({c, floor, floor});
                need.namesFloor += floor;
            }
        }
        return need;
    }

    // Whole columns to their contents (or, when short of room, to the widths given them);
    // the names over what is left.
    void setModes(bool shortOfRoom)
    {
        QHeaderView* header = m_table->horizontalHeader();
        header->setStretchLastSection(false);
        const int columns = m_table->model() ? m_table->model()->columnCount() : 0;
        for (int c = 0; c < columns; ++c) {
            if (m_columns.fixed.contains(c) || c == m_columns.action)
                continue;
            // Sized here from the measure, not by the header: a header sizing to contents
            // measures the rows again on each show and hide of the table.
            if (m_columns.whole.contains(c))
                header->setSectionResizeMode(c, shortOfRoom ? QHeaderView::Interactive : QHeaderView::Fixed);
            else
                header->setSectionResizeMode(c, QHeaderView::Stretch);
        }
    }

    // Each whole column as wide as its widest cell (or caption) needs.
    void giveWholeTheirWidth(const Need& need)
    {
        QHeaderView* header = m_table->horizontalHeader();
        for (const Column& col : need.whole)
            if (header->sectionSize(col.index) != col.want)
                header->resizeSection(col.index, col.want);
    }

    // The names stretch over `namesRoom` in equal shares, unless a share would cut one
    // below its floor: then each keeps its floor and the rest is shared out.
    void spreadNames(const Need& need, int namesRoom)
    {
        if (need.names.isEmpty())
            return;
        const int count = int(need.names.size());
        if (namesRoom < need.namesFloor) {
            giveNamesWay(need, namesRoom);
            return;
        }
        const int share = namesRoom / count;
        bool cuts = false;
        for (const Column& col : need.names)
            cuts = cuts || col.floor > share;
        if (!cuts)
            return;
        QHeaderView* header = m_table->horizontalHeader();
        const int surplus = std::max(0, namesRoom - need.namesFloor);
        int given = 0;
        for (int i = 0; i < count; ++i) {
            const Column& col = need.names.at(i);
            const int extra = i + 1 == count ? surplus - given : surplus / count;
            given += extra;
            header->setSectionResizeMode(col.index, QHeaderView::Interactive);
            header->resizeSection(col.index, col.floor + extra);
        }
    }

    // The least the names are given: each its floor, or its caption where that is less.
    int namesLeast(const Need& need) const
    {
        const QHeaderView* header = m_table->horizontalHeader();
        int least = 0;
        for (const Column& col : need.names)
            least += std::min(col.floor, std::max(header->minimumSectionSize(), header->sectionSizeHint(col.index)));
        return least;
    }

    // Short of room even at the names' floors: the names give way below them (shortened in
    // the middle, their captions whole), each by its share of what it can spare, before
    // the list scrolls sideways.
    void giveNamesWay(const Need& need, int namesRoom)
    {
        QHeaderView* header = m_table->horizontalHeader();
        const int count = int(need.names.size());
        QList<int> least;
        int spare = 0;
        for (const Column& col : need.names) {
            const int caption = std::max(header->minimumSectionSize(), header->sectionSizeHint(col.index));
            least << std::min(col.floor, caption);
            spare += col.floor - least.constLast();
        }
        const int give = std::clamp(need.namesFloor - namesRoom, 0, spare);
        int given = 0;
        for (int i = 0; i < count; ++i) {
            const Column& col = need.names.at(i);
            const int can = col.floor - least.at(i);
            int cut = 0;
            if (spare > 0)
                cut = i + 1 == count ? give - given : int((double(give) * can + spare - 1) / spare);
            cut = std::clamp(cut, 0, can);
            given += cut;
            header->setSectionResizeMode(col.index, QHeaderView::Interactive);
            header->resizeSection(col.index, col.floor - cut);
        }
    }

    void keepActionInView(bool overflow)
    {
        const int action = m_columns.action;
        if (action < 0 || !m_table->model() || action >= m_table->model()->columnCount())
            return;
        QHeaderView* header = m_table->horizontalHeader();
        const int target = overflow ? 0 : action;
        if (header->visualIndex(action) != target) {
            header->moveSection(header->visualIndex(action), target);
            // Brought to the front: shown from there.
            m_table->horizontalScrollBar()->setValue(0);
        }
    }

    QTableView* m_table;
    Columns m_columns;
    QList<int> m_hidden;
    bool m_pending = false;
    bool m_fitting = false;
    mutable QHash<int, int> m_measured;
};

Fitter* fitterOf(QTableView* table)
{
    for (QObject* child : table->children()) {
        if (child->objectName() == QLatin1String("columnFitter"))
            return static_cast<Fitter*>(child);
    }
    return nullptr;
}

} // namespace

void fit(QTableView* table, const Columns& columns)
{
    if (!table || !table->model())
        return;
    // Wrapped text grows rows instead of showing where it was cut; one line, shortened in
    // the middle, keeps the rows even and both ends of a name readable.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    // Only the plain delegate is replaced: a list that draws its own cells keeps its painter.
    QAbstractItemDelegate* current = table->itemDelegate();
    if (!current || current->metaObject() == &QStyledItemDelegate::staticMetaObject) {
        auto* tips = new ElidedTextTips(table);
        table->setItemDelegate(tips);
        if (current && current->parent() == table)
            current->deleteLater();
    }
    Fitter* fitter = fitterOf(table);
    if (!fitter)
        fitter = new Fitter(table);
    fitter->setColumns(columns);
}

void fit(QTableView* table, const QList<int>& wholeColumns, const QList<int>& fixedColumns)
{
    if (!table || !table->model())
        return;
    Columns columns;
    columns.whole = wholeColumns;
    columns.fixed = fixedColumns;
    const int last = table->model()->columnCount() - 1;
    if (fixedColumns.contains(last))
        columns.action = last;
    columns.shortenWhole = false;
    fit(table, columns);
}

void refit(QTableView* table)
{
    if (Fitter* fitter = table ? fitterOf(table) : nullptr)
        fitter->fitAfresh();
}

QSize ElidedTextTips::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (const auto* table = qobject_cast<const QTableView*>(option.widget);
        table && table->columnSpan(index.row(), index.column()) > 1)
        hint.setWidth(0);
    return hint;
}

bool ElidedTextTips::isShortened(const QStyleOptionViewItem& option, const QString& text)
{
    if (text.isEmpty())
        return false;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The room the style leaves for the text inside the cell (padding, icon, check box).
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int room = textRect.isValid() ? textRect.width() : option.rect.width();
    return option.fontMetrics.horizontalAdvance(text) > room;
}

bool ElidedTextTips::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A cell's own tool tip says more than its text: leave it to the default.
    if (!index.data(Qt::ToolTipRole).toString().isEmpty())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (isShortened(opt, text)) {
        QToolTip::showText(event->globalPos(), text, view);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace ColumnFit
