#include "Features/Capture/Annotate/EditorBars.h"

#include "Design/BoxLayout.h"
#include "Design/ModuleButtons.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Capture/Annotate/AnnotationEditor.h"
#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/Thumbnail/FileDragSource.h"
#include "Settings/SettingsEnvironment.h"

#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

/// A thin vertical rule between groups.
class BarDivider : public QWidget {
public:
    BarDivider(double height, double padding, QWidget* parent) : QWidget(parent) {
        setFixedSize(int(1 + 2 * padding), int(height));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(width() / 2.0 - 0.5, 0, 1, height()), Theme::separator());
    }
};

/// One preset colour: a ringed circle, with an accent ring while it is the model's colour.
class SwatchButton : public PressableButton {
public:
    SwatchButton(int position, AnnotationEditorModel* model, QWidget* parent)
        : PressableButton(0.9, false, 11, parent),
          m_color(RGBA::palette()[size_t(position)]),
          m_model(model) {
        setObjectName(u"swatch.%1"_s.arg(position + 1));
        setToolTip(u"Color %1"_s.arg(position + 1));
        setFixedSize(sizeHint());
        setAction([this] {
            m_model->setColor(m_color);
            SettingsEnvironment::current().playHaptic(HapticPattern::generic);
        });
    }
    bool isSelected() const { return m_model->color() == m_color; }
    QSize sizeHint() const override { return QSize(22, 22); }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = rect.adjusted(3, 3, -3, -3);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color.color());
        painter.drawEllipse(circle);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Theme::primary(0.15), 0.5));
        painter.drawEllipse(circle.adjusted(0.25, 0.25, -0.25, -0.25));
        if (isSelected()) {
            painter.setPen(QPen(Theme::accent(), 2));
            painter.drawEllipse(rect.adjusted(1, 1, -1, -1));
        }
    }

private:
    RGBA m_color;
    AnnotationEditorModel* m_model;
};

/// The custom colour: shows the model's colour, opens a colour chooser without opacity.
class ColorWellButton : public PressableButton {
public:
    ColorWellButton(AnnotationEditorModel* model, QWidget* parent)
        : PressableButton(0.94, false, 6, parent), m_model(model) {
        setObjectName(u"customColor"_s);
        setToolTip(u"Custom color"_s);
        setAccessibleName(u"Custom color"_s);
        setFixedSize(34, 22);
        setAction([this] {
            const QColor chosen =
                QColorDialog::getColor(m_model->color().color(), window(), u"Custom color"_s);
            if (!chosen.isValid()) return;
            const QColor srgb = chosen.toRgb();
            m_model->setColor(RGBA{srgb.redF(), srgb.greenF(), srgb.blueF(), 1});
        });
    }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF well = rect.adjusted(2, 3, -2, -3);
        painter.setPen(QPen(Theme::primary(0.2), 1));
        painter.setBrush(Theme::primary(0.06));
        painter.drawRoundedRect(well, 5, 5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_model->color().color());
        painter.drawRoundedRect(well.adjusted(3, 3, -3, -3), 3, 3);
    }

private:
    AnnotationEditorModel* m_model;
};

constexpr std::array<double, 3> kWidthBars = {2, 3.5, 6};
const std::array<QString, 3>& widthNames() {
    static const std::array<QString, 3> names{u"Thin"_s, u"Medium"_s, u"Thick"_s};
    return names;
}

/// One width level: a capsule as tall as the level's stroke.
class WidthButton : public PressableButton {
public:
    WidthButton(int level, AnnotationEditorModel* model, QWidget* parent)
        : PressableButton(0.92, true, 6, parent), m_level(level), m_model(model) {
        setObjectName(u"width.%1"_s.arg(level));
        setToolTip(widthNames()[size_t(level)] + u"  ([ and ])"_s);
        setFixedSize(28, 24);
        setAction([this] { m_model->setWidthLevel(m_level); });
    }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override {
        painter.setRenderHint(QPainter::Antialiasing);
        const bool current = m_model->widthLevel() == m_level;
        if (current) {
            QColor tint = Theme::accent();
            tint.setAlphaF(0.16f);
            painter.fillPath(Theme::continuousRect(rect, 6), tint);
        }
        const double h = kWidthBars[size_t(m_level)];
        const QRectF bar(rect.center().x() - 8, rect.center().y() - h / 2, 16, h);
        painter.fillPath(Theme::capsule(bar), Theme::primary(current ? 0.9 : 0.45));
    }

private:
    int m_level;
    AnnotationEditorModel* m_model;
};

/// The drag chip: a capsule with "Drag" from which the finished image is dragged out.
class DragChip : public DragSourceView {
public:
    explicit DragChip(QWidget* parent) : DragSourceView(parent) {
        setObjectName(u"dragChip"_s);
        setToolTip(u"Drag the finished image into any app"_s);
        setFixedSize(74, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Theme::capsule(QRectF(rect())), Theme::primary(0.07));
        const QFont font = Theme::font(11, QFont::DemiBold);
        const QColor color = Theme::secondaryLabel();
        const QString text = u"Drag"_s;
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        const double total = 13 + 4 + textWidth;
        const double x = (width() - total) / 2;
        Symbols::paint(painter, QRectF(x, 0, 13, height()), u"hand.draw"_s, color, 11);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(x + 17, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text);
    }
};

}  // namespace

QColor editorBarColor() { return Theme::isDark() ? QColor(44, 44, 46) : QColor(246, 246, 248); }

// Tools.

ToolButton::ToolButton(AnnotationTool tool, AnnotationEditorModel* model, QWidget* parent)
    : PressableButton(0.92, true, 7, parent), m_tool(tool), m_model(model) {
    setObjectName(u"tool."_s + rawValue(tool));
    setToolTip(title(tool) + u"  "_s + key(tool).toUpper());
    setAccessibleName(title(tool));
    setFixedSize(30, 26);
    setAction([this] {
        // Choosing the current tool again changes nothing, but still answers with the tap.
        m_model->setTool(m_tool);
        SettingsEnvironment::current().playHaptic(HapticPattern::levelChange);
    });
}

bool ToolButton::isSelected() const { return m_model->tool() == m_tool; }

void ToolButton::paintLabel(QPainter& painter, const QRectF& rect) {
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isSelected();
    if (selected) {
        QColor fill = Theme::accent();
        fill.setAlphaF(0.16f);
        painter.fillPath(Theme::continuousRect(rect, 7), fill);
    }
    Symbols::paint(painter, rect, quillmar::symbol(m_tool), selected ? Theme::accent() : Theme::primary(0.8),
                   13);
}

ToolStrip::ToolStrip(AnnotationEditorModel* model, QWidget* parent) : QWidget(parent) {
    setObjectName(u"toolStrip"_s);
    auto* row = boxLayout<QHBoxLayout>(this, {4, 0, 4, 0}, 1);
    for (AnnotationTool tool : allAnnotationTools) {
        auto* button = new ToolButton(tool, model, this);
        m_buttons.push_back(button);
        row->addWidget(button, 0, Qt::AlignVCenter);
        if (tool == AnnotationTool::select || tool == AnnotationTool::highlighter ||
            tool == AnnotationTool::pixelate)
            row->addWidget(new BarDivider(16, 3, this), 0, Qt::AlignVCenter);
    }
    connect(model, &AnnotationEditorModel::toolChanged, this, [this] {
        for (ToolButton* button : m_buttons) {
            button->setAccessibleDescription(button->isSelected() ? u"selected"_s : QString());
            button->update();
        }
    });
}

// The style bar.

QString StyleBar::hint(AnnotationTool tool) {
    switch (tool) {
        case AnnotationTool::select: return u"Click a mark to select it. Drag to move, Delete to remove."_s;
        case AnnotationTool::arrow:
        case AnnotationTool::line: return u"Hold Shift for 45° angles."_s;
        case AnnotationTool::rectangle:
        case AnnotationTool::ellipse: return u"Hold Shift for a square or circle."_s;
        case AnnotationTool::text: return u"Click to add text. Alt-Return for a new line."_s;
        case AnnotationTool::step: return u"Click to add the next number."_s;
        case AnnotationTool::spotlight: return u"Drag over what matters; the rest dims."_s;
        case AnnotationTool::blur:
        case AnnotationTool::pixelate: return u"Drag over anything private."_s;
        case AnnotationTool::pen:
        case AnnotationTool::highlighter:
        case AnnotationTool::crop: return {};
    }
    return {};
}

QString StyleBar::sizeText(const QSizeF& size) {
    return QString::number(qint64(size.width())) + u" × "_s + QString::number(qint64(size.height()));
}

QPixmap StyleBar::dragPreview(const QImage& base) {
    const double width = std::max(base.width(), 1);
    const QSize shown(140, std::max(1, int(std::lround(base.height() * 140.0 / width))));
    QPixmap preview =
        QPixmap::fromImage(base.scaled(shown * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    preview.setDevicePixelRatio(2);
    return preview;
}

StyleBar::StyleBar(AnnotationEditorModel* model, AnnotationEditor* editor, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(u"styleBar"_s);
    setFixedHeight(40);
    // Two faces, one shown at a time: while cropping, and for every other tool.
    auto* outer = boxLayout<QHBoxLayout>(this);
    const QMargins faceMargins(16, 0, 16, 0);

    m_crop = new QWidget(this);
    m_crop->setObjectName(u"cropControls"_s);
    auto* crop = boxLayout<QHBoxLayout>(m_crop, faceMargins, 12);
    crop->addWidget(new SymbolView(u"crop"_s, 13, TextStyle::accent, m_crop));
    crop->addWidget(new TextLabel(u"Drag the frame to crop. Return applies, Esc cancels."_s,
                                  Theme::rowSubtitle(), TextStyle::secondary, m_crop));
    crop->addStretch(1);
    auto* reset = new ChipButton(
        u"Reset"_s, false, [model] { model->setPendingCrop(model->imageRect()); }, m_crop);
    reset->setObjectName(u"cropReset"_s);
    auto* apply = new ChipButton(
        u"Apply"_s, true, [model] { model->setTool(AnnotationTool::select); }, m_crop);
    apply->setObjectName(u"cropApply"_s);
    crop->addWidget(reset);
    crop->addWidget(apply);
    outer->addWidget(m_crop);

    m_style = new QWidget(this);
    m_style->setObjectName(u"styleControls"_s);
    auto* row = boxLayout<QHBoxLayout>(m_style, faceMargins, 12);
    auto* colors = boxLayout<QHBoxLayout>(nullptr, {}, 6);
    for (int i = 0; i < int(RGBA::palette().size()); ++i)
        colors->addWidget(new SwatchButton(i, model, m_style));
    colors->addWidget(new ColorWellButton(model, m_style));
    row->addLayout(colors);
    row->addWidget(new BarDivider(20, 0, m_style));
    auto* widths = boxLayout<QHBoxLayout>(nullptr, {}, 2);
    for (int level = 0; level < 3; ++level) widths->addWidget(new WidthButton(level, model, m_style));
    row->addLayout(widths);
    m_fill = new PressableButton(0.92, true, 6, m_style);
    m_fill->setObjectName(u"fillToggle"_s);
    m_fill->setCheckable(true);
    m_fill->setToolTip(u"Fill shapes and text backgrounds (F)"_s);
    m_fill->setFixedSize(28, 24);
    m_fill->setAction([this] { m_model->setFilled(!m_model->filled()); });
    row->addWidget(m_fill);
    row->addSpacing(8);
    m_hint = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary, m_style);
    m_hint->setObjectName(u"toolHint"_s);
    // A second line where the controls leave too little room for one, and a smaller face where
    // two are not enough: down to the window's smallest width the longest hint reads whole.
    m_hint->setProperty("elidesOnPurpose", true);
    m_hint->setMaxLines(2);
    m_hint->setMinimumScale(0.8);
    m_hint->setMinimumWidth(0);
    m_hint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_hint->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As tall as its lines and centred on the bar, like the size and the drag chip beside it.
    row->addWidget(m_hint, 1, Qt::AlignVCenter);
    m_size = new TextLabel(QString(), Theme::font(11, QFont::Medium, Theme::Design::rounded),
                           TextStyle::tertiary, m_style);
    m_size->setObjectName(u"outputSize"_s);
    m_size->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    row->addWidget(m_size);
    m_drag = new DragChip(m_style);
    QPointer<AnnotationEditor> owner(editor);
    m_drag->file = [owner]() -> std::optional<QString> { return owner ? owner->dragFile() : std::nullopt; };
    // The source image never changes, so neither does its preview.
    m_drag->dragImage = dragPreview(model->base());
    row->addWidget(m_drag);
    outer->addWidget(m_style);

    for (auto signal : {&AnnotationEditorModel::toolChanged, &AnnotationEditorModel::colorChanged,
                        &AnnotationEditorModel::widthLevelChanged, &AnnotationEditorModel::filledChanged,
                        &AnnotationEditorModel::selectionChanged, &AnnotationEditorModel::documentChanged})
        connect(model, signal, this, &StyleBar::refresh);
    refresh();
}

void StyleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), editorBarColor());
}

bool StyleBar::fillApplies() const {
    if (canFill(m_model->tool())) return true;
    const std::optional<Annotation> selected = m_model->selected();
    return selected && canFill(selected->tool);
}

void StyleBar::refresh() {
    const bool cropping = m_model->tool() == AnnotationTool::crop;
    m_crop->setVisible(cropping);
    m_style->setVisible(!cropping);
    m_fill->setSymbol(m_model->filled() ? u"square.fill"_s : u"square"_s);
    m_fill->setChecked(m_model->filled());
    m_fill->setEnabled(fillApplies());
    m_hint->setText(hint(m_model->tool()));
    m_size->setText(sizeText(m_model->outputSize()));
    for (QWidget* child : m_style->findChildren<PressableButton*>()) child->update();
}

}  // namespace quillmar
