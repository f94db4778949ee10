#include "pages/shared/stockformkit.h"

#include "ui/styleimages.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPen>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace StockFormKit {

namespace {

QString trimZeros(QString text, QChar point)
{
    if (!text.contains(point))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(point))
        text.chop(1);
    return text;
}

QPushButton* button(const QString& text, QWidget* parent = nullptr)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

void sizeField(QWidget* w)
{
    if (!w)
        return;
    w->setFixedHeight(kFieldH);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
}

QString fieldSheet(const QMetaObject& type)
{
    const QString s = QString::fromLatin1(type.className());
    QString css = QStringLiteral(
                      "%1 { background:#FFFFFF; border:1px solid #D1D5DB; border-radius:8px; padding:0px 10px; "
                      "font-size:13px; color:#111827; min-height:%2px; max-height:%2px; }"
                      "%1:focus { border:1px solid #2563EB; }"
                      "%1:read-only { background:#F1F5F9; color:#64748B; }"
                      "%1:disabled { background:#F1F5F9; color:#94A3B8; }")
                      .arg(s)
                      .arg(kFieldH);
    if (type.inherits(&QAbstractSpinBox::staticMetaObject))
        css += QStringLiteral("%1::up-button, %1::down-button { border:none; width:0; height:0; }").arg(s);
    if (type.inherits(&QComboBox::staticMetaObject)) {
        css += QStringLiteral("%1::drop-down { subcontrol-origin:padding; subcontrol-position:center right; "
                              "width:28px; border:none; }")
                   .arg(s);
        const QString chevron = chevronPath();
        if (!chevron.isEmpty())
            css += QStringLiteral("%1::down-arrow { image:url(%2); width:12px; height:12px; }").arg(s, chevron);
        css += QStringLiteral("%1 QAbstractItemView { background:#FFFFFF; color:#111827; border:1px solid #CBD5E1; "
                              "selection-background-color:#DBEAFE; selection-color:#1E3A8A; outline:0; padding:2px; }")
                   .arg(s);
    }
    return css;
}

void styleField(QWidget* w)
{
    if (!w)
        return;
    sizeField(w);
    w->setStyleSheet(fieldSheet(*w->metaObject()));
}

QWidget* fieldGroup(const QString& label, QWidget* control, bool required)
{
    auto* box = new QWidget;
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    // Captions are the dialogs' own texts; escaping keeps a stray '<' literal all the same.
    QString caption = label.toHtmlEscaped();
    if (required)
        caption += QStringLiteral(" <span style='color:#EF4444'>*</span>");
    auto* title = new QLabel(caption);
    title->setTextFormat(Qt::RichText);
    title->setStyleSheet(QStringLiteral(
        "QLabel { color:#334155; font-size:12px; font-weight:600; background:transparent; border:none; }"));

    if (qobject_cast<QLineEdit*>(control) || qobject_cast<QComboBox*>(control)
        || qobject_cast<QAbstractSpinBox*>(control))
        styleField(control);

    layout->addWidget(title);
    if (control)
        layout->addWidget(control);
    return box;
}

QPushButton* primaryButton(const QString& text, QWidget* parent)
{
    QPushButton* b = button(text, parent);
    b->setFixedHeight(kBarBtnH);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background:#2563EB; color:white; border:1px solid #2563EB; border-radius:8px; "
        "padding:0 16px; font-size:13px; font-weight:600; }"
        "QPushButton:hover { background:#1D4ED8; border-color:#1D4ED8; }"
        "QPushButton:pressed { background:#1E40AF; }"
        "QPushButton:disabled { background:#94A3B8; border-color:#94A3B8; }"));
    return b;
}

QPushButton* secondaryButton(const QString& text, QWidget* parent)
{
    QPushButton* b = button(text, parent);
    b->setFixedHeight(kBarBtnH);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background:#ffffff; color:#334155; border:1px solid #dee2e6; border-radius:8px; "
        "padding:0 16px; font-size:13px; font-weight:500; }"
        "QPushButton:hover { background:#f8f9fa; border-color:#adb5bd; }"
        "QPushButton:disabled { color:#adb5bd; }"));
    return b;
}

QPushButton* rowActionButton(const QString& text, bool danger)
{
    QPushButton* b = button(text);
    QFont f = b->font();
    f.setPixelSize(12);
    f.setBold(true);
    b->setFont(f);
    b->setFixedSize(QFontMetrics(f).horizontalAdvance(text) + 28, 28);
    b->setStyleSheet(danger
                         ? QStringLiteral("QPushButton { background:#FFFFFF; color:#DC2626; border:1px solid #FECACA; "
                                          "border-radius:6px; padding:0; font-size:12px; font-weight:600; }"
                                          "QPushButton:hover { background:#FEF2F2; border-color:#FCA5A5; }")
                         : QStringLiteral("QPushButton { background:#FFFFFF; color:#334155; border:1px solid #D1D5DB; "
                                          "border-radius:6px; padding:0; font-size:12px; font-weight:600; }"
                                          "QPushButton:hover { background:#EFF6FF; color:#1D4ED8; "
                                          "border-color:#BFDBFE; }"));
    return b;
}

QPushButton* glyphButton(const QString& glyph, int size, const QString& bg, const QString& fg,
                         const QString& hoverBg)
{
    QPushButton* b = button(glyph);
    b->setFixedSize(size, size);
    QFont f = b->font();
    f.setBold(true);
    f.setPixelSize(std::max(14, size / 2));
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:none; border-radius:%3px; "
                                    "padding:0; margin:0; }"
                                    "QPushButton:hover { background:%4; }")
                         .arg(bg, fg, QString::number(size / 3), hoverBg));
    return b;
}

QLabel* captionLabel(const QString& text, const QString& color, int size, bool bold)
{
    auto* l = new QLabel(text);
    l->setStyleSheet(
        QStringLiteral("QLabel { color:%1; font-size:%2px; font-weight:%3; background:transparent; border:none; }")
            .arg(color, QString::number(size), bold ? QStringLiteral("700") : QStringLiteral("500")));
    return l;
}

QString chevronPath()
{
    static QString cached;
    if (!cached.isEmpty())
        return cached;
    cached = StyleImages::imagePath(QStringLiteral("stock-chevron-down"), QSize(24, 24), [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(QStringLiteral("#64748B")), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(6, 9), QPointF(12, 15));
        p.drawLine(QPointF(12, 15), QPointF(18, 9));
    });
    cached.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return cached;
}

QString formatRate(double v)
{
    return trimZeros(QString::number(v, 'f', 6), QLatin1Char('.'));
}

RateSpinBox::RateSpinBox(QWidget* parent)
    : QDoubleSpinBox(parent)
{
    setDecimals(6);
    setRange(0.000001, 1000000000.0);
    setValue(1);
}

QString RateSpinBox::textFromValue(double v) const
{
    return trimZeros(locale().toString(v, 'f', decimals()), locale().decimalPoint().at(0));
}

} // namespace StockFormKit
