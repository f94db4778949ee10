/*
 * Builds the styled widgets the backup pages are put together from, and the toast that reports
 * results. The factories set their look through style sheets filled in with arg(), and derive
 * paler and darker shades from one base colour with lighter() and darker(). makeSection() stacks a
 * card, a header and a rule, and hands back the layout the caller goes on filling. A toast is
 * created by Toast::show(), placed by play() and deletes itself when its timer closes it. The
 * style sheets for check boxes depend on image files, whose paths are looked up on each call.
 */
#include "pages/backup/backupkit.h"

#include "ui/languagemanager.h"
#include "ui/phrasebook.h"
#include "ui/styleimages.h"
#include "ui/wraplabel.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QColor>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace BackupKit {

namespace {

// Background colour, text colour and symbol of one kind of toast.
struct ToastLook
{
    QString bg;
    QString fg;
    QString icon;
};

// Info leaves the switch and shares the final return with values outside the enum, so there is a
// valid look in any case. With no default label, compilers can warn when a new type is added but
// not handled.
ToastLook toastLook(Toast::Type type)
{
    switch (type) {
    case Toast::Success:
        return {Theme::SuccessSoft, QStringLiteral("#065f46"), QStringLiteral("✓")};
    case Toast::Warning:
        return {Theme::WarningSoft, QStringLiteral("#78350f"), QStringLiteral("⚠")};
    case Toast::Error:
        return {Theme::DangerSoft, QStringLiteral("#7f1d1d"), QStringLiteral("✕")};
    case Toast::Info:
        break;
    }
    return {Theme::InfoSoft, QStringLiteral("#155e75"), QStringLiteral("ℹ")};
}

} // namespace

// The factor is a percentage applied to the HSV value: 100 changes nothing, 185 multiplies by
// 1.85. What goes past the maximum is taken off the saturation, so strong colours turn into pale
// tints: the value of "#7c3aed" is 237, and 237 × 1.85 is about 438, far over 255. name() leaves
// out any alpha.
QString lighter(const QString& color, int factor)
{
    return QColor(color).lighter(factor).name();
}

// Divides the HSV value by factor/100. With 115 the brightest channel of "#2563eb" falls from 235
// to about 204.
QString darker(const QString& color, int factor)
{
    return QColor(color).darker(factor).name();
}

Toast::Toast(QWidget* parent, Type type, const QString& msg)
    : QFrame(parent)
{
    setObjectName(QStringLiteral("toast"));
    // The existing flags are kept, so the toast remains a child inside its parent and does not
    // become a window of its own.
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Toast::show() keeps no pointer, so closing has to free the object; otherwise toasts would
    // pile up until the parent is destroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    const ToastLook look = toastLook(type);
    // The rule is tied to the object name because QLabel is itself a QFrame: a bare QFrame rule
    // would draw the border round the icon and the text as well.
    setStyleSheet(QStringLiteral("QFrame#toast { background:%1; border: 1px solid rgba(15,23,42,0.08); "
                                 "border-radius: 14px; }")
                      .arg(look.bg));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(10);
    auto* icon = new QLabel(look.icon, this);
    icon->setObjectName(QStringLiteral("toastIcon"));
    icon->setStyleSheet(
        QStringLiteral("QLabel { color:%1; font-weight: 900; font-size: 15px; background: transparent; }").arg(look.fg));
    auto* text = new QLabel(this);
    text->setObjectName(QStringLiteral("toastText"));
    // Messages can contain data such as a file path, which must appear as written and not be read
    // as markup.
    text->setTextFormat(Qt::PlainText);
    text->setText(msg);
    text->setWordWrap(false);
    text->setStyleSheet(
        QStringLiteral("QLabel { color:%1; font-weight: 700; font-size: 13px; background: transparent; }").arg(look.fg));
    row->addWidget(icon);
    row->addWidget(text);
    // No layout of the parent sizes the toast, and play() needs the final width to centre it.
    adjustSize();
}

Toast::~Toast() = default;

// This static function hides QWidget::show(), which is why play() has to name QFrame::show()
// explicitly.
void Toast::show(QWidget* parent, Type type, const QString& msg, int durationMs)
{
    if (!parent)
        return;
    auto* toast = new Toast(parent, type, msg);
    toast->play(durationMs);
}

void Toast::play(int durationMs)
{
    QWidget* parent = parentWidget();
    if (!parent)
        return;
    // Centred, but at least 20 pixels from the left edge: in a parent 800 wide a toast of 300 sits
    // at x = 250, while in one 300 wide a toast of 320 would come out at -10 and is put at 20. The
    // place is worked out once and does not follow a later resize.
    move(qMax(20, (parent->width() - width()) / 2), 28);
    raise();
    QFrame::show();
    // The toast is the timer's context object, so if the parent deletes it earlier the callback is
    // not run.
    QTimer::singleShot(durationMs, this, [this] { close(); });
}

// The pill sits in a plain holder with a stretch behind it, so it keeps the width of its text when
// the holder is stretched, for example by a table cell. An empty `border` leaves the border rule
// out.
QWidget* makeBadge(const QString& text, const QString& bg, const QString& fg, const QString& border)
{
    auto* cell = new QWidget;
    auto* row = new QHBoxLayout(cell);
    row->setContentsMargins(12, 4, 12, 4);
    auto* pill = new QLabel;
    pill->setObjectName(QStringLiteral("badge"));
    pill->setTextFormat(Qt::PlainText);
    pill->setText(text);
    QString css = QStringLiteral("QLabel { background:%1; color:%2; padding:4px 10px; border-radius:9px; "
                                 "font-weight:800; font-size:11px; ")
                      .arg(bg, fg);
    if (!border.isEmpty())
        css += QStringLiteral("border: 1px solid %1; ").arg(border);
    css += QLatin1Char('}');
    pill->setStyleSheet(css);
    row->addWidget(pill);
    row->addStretch();
    return cell;
}

// The order of the tests decides: `verified` wins over whatever the status text says, and "fail"
// is looked for before "drive", so an unverified "Drive upload failed" gets the Failed badge and
// not the Cloud one. A status that matches nothing is shown in its own words on a neutral badge.
QWidget* makeBadgeByStatus(const QString& status, bool verified)
{
    if (verified)
        return makeBadge(QStringLiteral("✓ Success"), Theme::SuccessSoft, QStringLiteral("#065f46"),
                         QStringLiteral("#a7f3d0"));
    if (status.contains(QLatin1String("fail"), Qt::CaseInsensitive))
        return makeBadge(QStringLiteral("✕ Failed"), Theme::DangerSoft, QStringLiteral("#991b1b"),
                         QStringLiteral("#fecaca"));
    if (status.contains(QLatin1String("pending"), Qt::CaseInsensitive))
        return makeBadge(QStringLiteral("⏳ Pending"), Theme::WarningSoft, QStringLiteral("#854d0e"),
                         QStringLiteral("#fde68a"));
    if (status.contains(QLatin1String("drive"), Qt::CaseInsensitive))
        return makeBadge(QStringLiteral("☁ Cloud"), Theme::InfoSoft, QStringLiteral("#155e75"),
                         QStringLiteral("#a5f3fc"));
    return makeBadge(QStringLiteral("● ") + status, Theme::SurfaceAlt, Theme::TextSecondary, Theme::Border);
}

QWidget* makeEmptyState(const QString& icon, const QString& title, const QString& desc)
{
    auto* w = new QWidget;
    w->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* col = new QVBoxLayout(w);
    col->setAlignment(Qt::AlignCenter);
    col->setSpacing(6);
    // Makes one centred line and appends it to the column, so the calls below set the order from
    // top to bottom. Just the description may wrap.
    auto add = [col](const QString& text, const QString& css, bool wrap) {
        auto* l = new QLabel;
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(wrap);
        l->setStyleSheet(css);
        col->addWidget(l);
    };
    add(icon, QStringLiteral("QLabel { font-size: 40px; background: transparent; }"), false);
    add(title,
        QStringLiteral("QLabel { font-size: 15px; font-weight: 700; color: %1; background: transparent; }")
            .arg(Theme::TextPrimary),
        false);
    add(desc, QStringLiteral("QLabel { font-size: 13px; color: %1; background: transparent; }").arg(Theme::TextSecondary),
        true);
    return w;
}

// A card made in `parent`.
static QFrame* backupKitCardIn(QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("settingsCard"));
    card->setMaximumWidth(1000);
    // Tied to the object name so that the frames and labels put inside the card do not inherit its
    // border and background.
    card->setStyleSheet(
        QStringLiteral("QFrame#settingsCard { background: white; border-radius: 12px; border: 1px solid #e5e9f0; }"));
    return card;
}

QFrame* makeCard()
{
    return backupKitCardIn(nullptr);
}

QWidget* sectionHeader(const QString& icon, const QString& text, const QString& color, const QString& subtitle,
                       QWidget* parent)
{
    auto* w = new QWidget(parent);
    w->setStyleSheet(QStringLiteral("QWidget { background: transparent; border: none; }"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    auto* tile = new QLabel(icon, w);
    tile->setFixedSize(32, 32);
    tile->setAlignment(Qt::AlignCenter);
    // At 185 the section colour becomes a pale tint; makeSection() uses the same factor for its
    // rule, so tile and line match.
    tile->setStyleSheet(QStringLiteral("QLabel { background:%1; border-radius:9px; font-size:15px; }")
                            .arg(lighter(color, 185)));
    row->addWidget(tile);
    auto* col = new QVBoxLayout;
    col->setSpacing(0);
    auto* title = new QLabel(w);
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setTextFormat(Qt::PlainText);
    title->setText(text);
    title->setStyleSheet(QStringLiteral("QLabel { font-size:14.5px; font-weight:700; color:%1; }")
                             .arg(darker(color, 115)));
    col->addWidget(title);
    // Without a subtitle no label is made, so the title has no empty line under it.
    if (!subtitle.isEmpty()) {
        auto* sub = new QLabel(w);
        sub->setObjectName(QStringLiteral("sectionSubtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setText(subtitle);
        sub->setStyleSheet(QStringLiteral("QLabel { font-size:11.5px; color:#64748b; }"));
        col->addWidget(sub);
    }
    row->addLayout(col, 1);
    return w;
}

// Returns the card and passes its layout out through `contentOut`. That layout already holds the
// header and the rule, so whatever the caller adds lands below them. The layout belongs to the
// card and must not be installed on another widget; `contentOut` may be null when nothing is to be
// added.
QFrame* makeSection(QVBoxLayout** contentOut, const QString& icon, const QString& title, const QString& subtitle,
                    const QString& color, QWidget* parent)
{
    QFrame* card = backupKitCardIn(parent);
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(20, 16, 20, 18);
    col->setSpacing(12);
    col->addWidget(sectionHeader(icon, title, color, subtitle, card));
    auto* rule = new QFrame(card);
    rule->setFixedHeight(2);
    rule->setStyleSheet(QStringLiteral("QFrame { background:%1; border-radius:1px; border:none; }")
                            .arg(lighter(color, 185)));
    col->addWidget(rule);
    if (contentOut)
        *contentOut = col;
    return card;
}

QLabel* noteLabel(const QString& text, const QString& bg, const QString& fg, const QString& border, QWidget* parent)
{
    auto* l = new WrapLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setText(text);
    l->setWordWrap(true);
    // With an empty `border` the %3 marker below is replaced by nothing and the note has no
    // outline.
    const QString borderCss = border.isEmpty() ? QString() : QStringLiteral("border:1px solid %1;").arg(border);
    l->setStyleSheet(QStringLiteral("QLabel { background:%1; border-radius:8px; padding:8px 12px; color:%2; "
                                    "font-size:12px; %3 }")
                         .arg(bg, fg, borderCss));
    return l;
}

// The caption and `w` get a parent only when the returned layout is put into a widget's layout;
// until then nothing deletes them.
QVBoxLayout* fieldBlock(const QString& label, QWidget* w)
{
    auto* col = new QVBoxLayout;
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(3);
    auto* caption = new QLabel;
    caption->setTextFormat(Qt::PlainText);
    caption->setText(label);
    caption->setStyleSheet(
        QStringLiteral("QLabel { color:#475569; font-size:11.5px; font-weight:600; background:transparent; }"));
    col->addWidget(caption);
    col->addWidget(w);
    return col;
}

// `name` serves both as the object name and as the id in the selector, so it has to be a valid
// style sheet identifier, for instance without spaces.
QFrame* makeProgressCard(const QString& name, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(name);
    card->setMaximumWidth(1000);
    card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background:white; border:1px solid #e5e9f0; border-radius:12px; }").arg(name));
    return card;
}

// Replaces the object name and style sheet `inner` had before, so a page must not rely on its own.
// The scroll area takes ownership of `inner`.
QScrollArea* wrapPage(QWidget* inner, QWidget* parent)
{
    inner->setObjectName(QStringLiteral("settingsPage"));
    inner->setStyleSheet(QStringLiteral("QWidget#settingsPage { background: transparent; }"));
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page follow the width of the viewport instead of staying at its preferred size. As
    // there is no horizontal scroll bar, the content has to fit that width.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    // An unfilled viewport lets the background behind the scroll area show through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(inner);
    return scroll;
}

QPushButton* makeBtn(const QString& text, const QString& color, bool outline, int minWidth, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(34);
    b->setMinimumWidth(minWidth);
    // The button keeps to the width its text needs, though not less than `minWidth`, and does not
    // grow with the row it is in.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const QString common =
        QStringLiteral("border-radius:7px; padding:0 14px; font-size:12.5px; font-weight:700;");
    const QString dark = darker(color, 115);
    // The marker numbers differ between the two styles: here %1 is the pale fill and %2 the base
    // colour, which fills the button on hover; in the filled style %1 is the base colour and %2
    // the darker hover shade. %3 is the shared shape in both.
    if (outline) {
        b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:%2; border:1px solid %2; %3 }"
                                        "QPushButton:hover { background:%2; color:white; }"
                                        "QPushButton:disabled { background:#f1f5f9; color:#94a3b8; "
                                        "border-color:#cbd5e1; }")
                             .arg(lighter(color, 192), color, common));
    } else {
        b->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:white; border:1px solid %1; %3 }"
                                        "QPushButton:hover { background:%2; border-color:%2; }"
                                        "QPushButton:disabled { background:#cbd5e1; color:#f8fafc; "
                                        "border-color:#cbd5e1; }")
                             .arg(color, dark, common));
    }
    return b;
}

// Styles the fields that exist below `root` at the time of the call, at any depth, so it has to
// run after the form is built. The style sheet a matching field had before is replaced.
void compactFields(QWidget* root)
{
    if (!root)
        return;
    const QString pattern = QStringLiteral(
        "%1 { min-height: 30px; padding: 3px 10px; border: 1px solid #d5dbe3; border-radius: 6px; "
        "font-size: 12.5px; background: #f9fafb; color: #111827; }"
        "%1:focus { border: 1.5px solid #4f46e5; background: #ffffff; }");
    const QList<QWidget*> all = root->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // QTimeEdit is not derived from QSpinBox, so at most one test matches and their order does
        // not matter. Other widgets leave `cls` empty and keep their style, QDoubleSpinBox and
        // QDateEdit among them.
        QString cls;
        if (qobject_cast<QComboBox*>(w))
            cls = QStringLiteral("QComboBox");
        else if (qobject_cast<QTimeEdit*>(w))
            cls = QStringLiteral("QTimeEdit");
        else if (qobject_cast<QSpinBox*>(w))
            cls = QStringLiteral("QSpinBox");
        // One arg() call replaces both %1 markers, in the normal rule and in the focus rule.
        if (!cls.isEmpty())
            w->setStyleSheet(pattern.arg(cls));
    }
}

QString checkIndicatorCss()
{
    // The images live in the process's own private folder, never under a fixed shared name.
    // They are asked for on every call, not kept here: the image store draws them again
    // when that folder has gone (cleaned away under a long-running program), and a kept
    // path would leave every later box without its tick.
    const QString on = StyleImages::imagePath(QStringLiteral("backup-check-on"), QSize(20, 20), [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(QStringLiteral("#2563eb")));
        p.drawRoundedRect(QRectF(1, 1, 18, 18), 5, 5);
        QPen pen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        // The two strokes of the tick share the point (8.6, 13.8), where the round caps close the
        // corner.
        p.drawLine(QPointF(5.2, 10.4), QPointF(8.6, 13.8));
        p.drawLine(QPointF(8.6, 13.8), QPointF(14.8, 6.6));
    });
    const QString off = StyleImages::imagePath(QStringLiteral("backup-check-off"), QSize(20, 20), [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(QStringLiteral("#94a3b8")), 1.6, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        p.setBrush(Qt::white);
        // The pen is centred on the outline, so half of its 1.6 lies outside: the box ends at 1.2
        // + 17.6 = 18.8 and its border at 19.6, still within the 20 pixel image.
        p.drawRoundedRect(QRectF(1.2, 1.2, 17.6, 17.6), 5, 5);
    });
    // A backslash is an escape character in a style sheet, so Windows separators are turned into
    // slashes, and the quotes allow spaces in the path. replace() changes the string it is called
    // on, hence the copies of the constant paths. The unchecked image is %1, the checked one %2.
    return QStringLiteral("QCheckBox::indicator { width:20px; height:20px; }"
                          "QCheckBox::indicator:unchecked { image: url(\"%1\"); }"
                          "QCheckBox::indicator:checked { image: url(\"%2\"); }")
        .arg(QString(off).replace(QLatin1Char('\\'), QLatin1Char('/')),
             QString(on).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

// The result contains the image paths valid at the time of the call, so ask for it again for each
// new box instead of keeping the string.
QString checkStyle()
{
    return QStringLiteral("QCheckBox { font-size:13px; font-weight:600; color:#0f172a; spacing:8px; padding:8px 12px; "
                          "background:#f8fafc; border:1px solid #e9eef5; border-radius:8px; }"
                          "QCheckBox:hover { background:#eff6ff; border-color:#bfdbfe; }"
                          "QCheckBox:disabled { color:#94a3b8; }")
        + checkIndicatorCss();
}

} // namespace BackupKit
