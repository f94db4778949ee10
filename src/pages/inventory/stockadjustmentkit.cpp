#include "pages/inventory/stockadjustmentkit.h"

#include "ui/styleimages.h"
#include "ui/uistyle.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace StockAdjustmentKit {

QString chevronPath()
{
    static const QString path = StyleImages::imagePath(QStringLiteral("stockadj-chevron"), QSize(16, 16),
                                                       [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing, true);
        QPen pen(QColor(QStringLiteral("#64748B")), 1.9);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.drawLine(QPointF(4, 6.2), QPointF(8, 10.2));
        p.drawLine(QPointF(8, 10.2), QPointF(12, 6.2));
    });
    return path;
}

void polishField(QWidget* w)
{
    if (!w)
        return;
    w->setFixedHeight(kFieldH);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    auto* spin = qobject_cast<QDoubleSpinBox*>(w);
    if (spin)
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    auto* combo = qobject_cast<QComboBox*>(w);
    const bool dateLike = qobject_cast<QDateTimeEdit*>(w) != nullptr;

    QString css = QStringLiteral(
        "%1 { background:#FFFFFF; border:1px solid #D5DBE3; border-radius:9px; padding:0 12px; font-size:13px; "
        "color:#0F172A; selection-background-color:#BFDBFE; selection-color:#0F172A; min-height:36px; "
        "max-height:36px; }%1:hover { border:1px solid #B6C2D1; }%1:focus { border:1px solid #2563EB; }")
                      .arg(cls);
    if (qobject_cast<QLineEdit*>(w))
        css += QStringLiteral("%1:read-only { background:#F1F5F9; color:#64748B; }").arg(cls);
    if (combo || dateLike) {
        css += QStringLiteral("%1::drop-down { subcontrol-origin:padding; subcontrol-position:center right; width:30px; "
                              "border:none; background:transparent; }"
                              "%1::down-arrow { image:url(%2); width:16px; height:16px; border:none; margin:0; }")
                   .arg(cls, chevronPath());
    }
    if (combo) {
        css += QStringLiteral(
            "%1 QAbstractItemView { background:#FFFFFF; border:1px solid #D5DBE3; border-radius:8px; padding:4px; "
            "outline:0; selection-background-color:#EFF6FF; selection-color:#1D4ED8; }"
            "%1 QAbstractItemView::item { min-height:30px; padding:0 10px; border-radius:6px; }")
                   .arg(cls);
        combo->setView(new QListView(combo));
        combo->setMaxVisibleItems(10);
    }
    if (dateLike || spin)
        css += QStringLiteral("%1 QLineEdit { border:none; background:transparent; padding:0; margin:0; "
                              "min-height:0; }")
                   .arg(cls);
    if (spin)
        css += QStringLiteral("%1::up-button, %1::down-button { border:none; width:0; height:0; }"
                              "%1[over=\"true\"] { border:1px solid #DC2626; color:#DC2626; background:#FEF2F2; }")
                   .arg(cls);
    w->setStyleSheet(w->styleSheet() + css);
}

QLabel* caption(const QString& text)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(QString::fromLatin1(kCaptionCss));
    return l;
}

QFrame* surface(const QString& objName, int radius)
{
    auto* f = new QFrame;
    f->setObjectName(objName);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background:#FFFFFF; border:1px solid #E8EDF3; border-radius:%2px; }")
                         .arg(objName)
                         .arg(radius));
    return f;
}

QLabel* chip(const QString& text, const QString& fg, const QString& bg)
{
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("background:%1; color:%2; border:none; border-radius:11px; padding:5px 12px; "
                                    "font-size:12px; font-weight:700;")
                         .arg(bg, fg));
    return l;
}

QLabel* iconTile(const QString& glyph, int size, const QString& tint, int radius, int fontPx)
{
    auto* l = new QLabel(glyph);
    l->setFixedSize(size, size);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(QStringLiteral("background:%1; border:none; border-radius:%2px; font-size:%3px;")
                         .arg(tint)
                         .arg(radius)
                         .arg(fontPx));
    return l;
}

void prepareButton(QPushButton* b, int minW)
{
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(36);
    if (minW != 0)
        b->setMinimumWidth(minW);
    b->setAutoDefault(false);
    b->setDefault(false);
}

void styleDangerButton(QPushButton* b)
{
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background:#FFFFFF; color:#DC2626; border:1px solid #FECACA; border-radius:9px; "
        "padding:0 16px; font-size:13px; font-weight:600; }QPushButton:hover { background:#FEF2F2; }"
        "QPushButton:disabled { color:#FCA5A5; border:1px solid #FEE2E2; }"));
}

void styleTable(QTableWidget* t, int rowH)
{
    t->setShowGrid(false);
    t->setFrameShape(QFrame::NoFrame);
    t->setAlternatingRowColors(false);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(rowH);
    t->horizontalHeader()->setFixedHeight(38);
    t->horizontalHeader()->setHighlightSections(false);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    t->setStyleSheet(QStringLiteral(
        "QTableWidget { background:#FFFFFF; border:none; font-size:13px; color:#0F172A; outline:0; "
        "selection-background-color:#EAF2FF; selection-color:#1E3A8A; }"
        "QTableWidget::item { padding:0 10px; border-bottom:1px solid #F1F5F9; }"
        "QTableWidget::item:selected { background:#EAF2FF; color:#1E3A8A; }"
        "QHeaderView::section { background:#F8FAFC; color:#475569; font-size:12px; font-weight:700; "
        "padding:0 10px; border:none; border-bottom:1px solid #E8EDF3; }"
        "QHeaderView::section:first { border-top-left-radius:13px; }"
        "QHeaderView::section:last { border-top-right-radius:13px; }"));
}

void addEmptyState(QTableWidget* t, const QString& text)
{
    auto* layout = new QVBoxLayout(t->viewport());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("emptyState"));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral(
        "color:#94A3B8; font-size:13px; font-weight:600; background:transparent; border:none;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(label);
}

void setEmptyVisible(QTableWidget* t, bool visible)
{
    if (auto* label = t->findChild<QLabel*>(QStringLiteral("emptyState")))
        label->setVisible(visible);
}

void setHeaderAlign(QTableWidget* t, int col, Qt::Alignment a)
{
    if (QTableWidgetItem* h = t->horizontalHeaderItem(col))
        h->setTextAlignment(a | Qt::AlignVCenter);
}

QString money(double v)
{
    // The shop's own currency and format, with zero written out (an adjustment of nothing
    // still shows its value).
    return UiStyle::moneyOrZero(v, 2);
}

} // namespace StockAdjustmentKit
