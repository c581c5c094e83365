#include "Features/Capture/Annotate/LooksInspector.h"

#include "Base/SerialQueue.h"
#include "Design/BoxLayout.h"
#include "Design/PressableButton.h"
#include "Design/Theme.h"
#include "Features/Capture/Annotate/AnnotationEditorModel.h"
#include "Features/Capture/Annotate/AnnotationRenderer.h"
#include "Features/Capture/CaptureImaging.h"
#include "Platform/DesktopSettings/DesktopSettings.h"
#include "Platform/Platform.h"
#include "Settings/SettingsForm.h"
#include "Settings/SettingsInspector.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr int kSliderSteps = 1000;

/// One background choice: its fill on a 30 × 30 rounded tile, drawn as the
/// picture draws it, ringed with the accent while chosen.
class BackgroundSwatch : public PressableButton {
public:
    BackgroundSwatch(Beautify::Background choice, AnnotationEditorModel* model, QWidget* parent)
        : PressableButton(0.92, false, 9, parent), m_choice(std::move(choice)), m_model(model) {
        setFixedSize(34, 34);
        setAction([this] { m_model->updateBeautify([this](Beautify& b) { b.background = m_choice; }); });
    }
    bool isSelected() const { return m_model->document().beautify.background == m_choice; }
    /// A wallpaper choice's picture, once it is loaded.
    void setWallpaper(QImage image) {
        m_wallpaper = std::move(image);
        update();
    }

protected:
    void paintLabel(QPainter& painter, const QRectF& rect) override {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF tile = rect.adjusted(2, 2, -2, -2);
        const QPainterPath shape = Theme::continuousRect(tile, 7);
        painter.save();
        painter.setClipPath(shape);
        if (std::holds_alternative<Beautify::Wallpaper>(m_choice) && m_wallpaper.isNull()) {
            QColor empty = Theme::secondaryLabel();
            empty.setAlphaF(empty.alphaF() * 0.2f);
            painter.fillRect(tile, empty);
        } else {
            Beautify looks;
            looks.background = m_choice;
            AnnotationRenderer::drawBackground(looks, tile, painter, m_wallpaper);
        }
        painter.restore();
        painter.setPen(QPen(Theme::primary(0.12), 0.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
        if (isSelected()) {
            painter.setPen(QPen(Theme::accent(), 2));
            painter.drawPath(Theme::continuousRect(rect.adjusted(1, 1, -1, -1), 9));
        }
    }

private:
    Beautify::Background m_choice;
    AnnotationEditorModel* m_model;
    QImage m_wallpaper;
};

}  // namespace

// Sliders.

LiveSlider::LiveSlider(const QString& title, double minimum, double maximum, AnnotationEditorModel* model,
                       std::function<double(const AnnotationDocument&)> read,
                       std::function<void(AnnotationDocument&, double)> apply, QWidget* parent)
    : QWidget(parent),
      m_minimum(minimum),
      m_maximum(maximum),
      m_model(model),
      m_read(std::move(read)),
      m_apply(std::move(apply)) {
    setObjectName(u"slider."_s + title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setAccessibleName(title);
    m_slider->setRange(0, kSliderSteps);
    m_slider->setMaximumWidth(150);
    m_slider->setMinimumWidth(120);
    row->addWidget(m_slider);
    refresh();
    // A drag is one live change: the document follows it, the history records it once.
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_model->beginLiveChange(); });
    connect(m_slider, &QSlider::sliderReleased, this, [this] { m_model->endLiveChange(); });
    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        if (m_slider->isSliderDown()) return write(position);
        // A click on the track or a key moves it in one step.
        if (std::abs(value() - m_read(m_model->document())) < 1e-9) return;
        m_model->beginLiveChange();
        write(position);
        m_model->endLiveChange();
    });
}

double LiveSlider::value() const {
    return m_minimum + (m_maximum - m_minimum) * m_slider->value() / double(kSliderSteps);
}

void LiveSlider::write(int) {
    AnnotationDocument document = m_model->document();
    m_apply(document, value());
    m_model->setDocument(std::move(document));
}

void LiveSlider::refresh() {
    if (m_slider->isSliderDown()) return;
    const double v = std::clamp(m_read(m_model->document()), m_minimum, m_maximum);
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(int(std::lround((v - m_minimum) / (m_maximum - m_minimum) * kSliderSteps)));
}

// The anchor grid.

AnchorGrid::AnchorGrid(std::function<void(WatermarkAnchor)> choose, QWidget* parent)
    : QWidget(parent), m_choose(std::move(choose)) {
    setObjectName(u"anchorGrid"_s);
    setFixedSize(sizeHint());
}

QSize AnchorGrid::sizeHint() const { return QSize(3 * 16 + 2 * 3, 3 * 12 + 2 * 3); }

QRectF AnchorGrid::cell(int raw) const { return QRectF((raw % 3) * 19, (raw / 3) * 15, 16, 12); }

void AnchorGrid::setSelection(WatermarkAnchor anchor) {
    if (anchor == m_selection) return;
    m_selection = anchor;
    update();
}

void AnchorGrid::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (WatermarkAnchor anchor : allWatermarkAnchors) {
        painter.setBrush(anchor == m_selection ? Theme::accent() : Theme::primary(0.12));
        painter.drawRoundedRect(cell(rawValue(anchor)), 3, 3);
    }
}

void AnchorGrid::mouseReleaseEvent(QMouseEvent* event) {
    for (WatermarkAnchor anchor : allWatermarkAnchors)
        if (cell(rawValue(anchor)).adjusted(-1.5, -1.5, 1.5, 1.5).contains(event->position())) {
            if (m_choose) m_choose(anchor);
            return;
        }
}

// The inspector.

std::function<std::optional<QString>(QWidget*)>& LooksInspector::watermarkPrompt() {
    static std::function<std::optional<QString>(QWidget*)> prompt =
        [](QWidget* parent) -> std::optional<QString> {
        const QString path = QFileDialog::getOpenFileName(
            parent, u"Choose a logo or signature for the watermark"_s, QString(), ImageCodec::openFilter());
        if (path.isEmpty()) return std::nullopt;
        return path;
    };
    return prompt;
}

QStringList LooksInspector::currentWallpapers() {
    QStringList kept;
    for (const QString& path : Platform::services().desktopSettings->desktopPictures())
        if (!kept.contains(path) && ImageCodec::isImageFile(path)) kept.append(path);
    return kept;
}

LooksInspector::LooksInspector(AnnotationEditorModel* model, QWidget* parent)
    : QScrollArea(parent), m_model(model) {
    setObjectName(u"looksInspector"_s);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* column = boxLayout<QVBoxLayout>(body, {14, 14, 14, 14}, 16);

    // Background.
    auto* background = new FormSection(u"Background"_s);
    m_background = background->addToggle(u"Add a background"_s, false, [this](bool on) {
        m_model->updateBeautify([on](Beautify& b) { b.enabled = on; });
    });
    m_background->setObjectName(u"backgroundToggle"_s);
    m_swatches = new QWidget;
    m_swatches->setObjectName(u"backgroundSwatches"_s);
    background->addRow(m_swatches);
    m_backgroundRows.push_back(m_swatches);
    const auto beautifySlider = [&](const QString& title, double maximum, double Beautify::*field) {
        auto* slider = new LiveSlider(
            title, 0, maximum, m_model, [field](const AnnotationDocument& d) { return d.beautify.*field; },
            [field](AnnotationDocument& d, double v) { d.beautify.*field = v; });
        m_sliders.push_back(slider);
        m_backgroundRows.push_back(background->addLabeledRow(title, slider));
    };
    beautifySlider(u"Padding"_s, 1, &Beautify::padding);
    beautifySlider(u"Corners"_s, 32, &Beautify::cornerRadius);
    beautifySlider(u"Shadow"_s, 1, &Beautify::shadow);
    column->addWidget(background);

    // Watermark.
    auto* watermark = new FormSection(u"Watermark"_s);
    m_watermark = watermark->addToggle(u"Add a watermark"_s, false, [this](bool on) {
        m_model->updateWatermark([on](Watermark& w) { w.enabled = on; });
    });
    m_watermark->setObjectName(u"watermarkToggle"_s);
    m_kind = new SegmentedPicker({u"Text"_s, u"Image"_s});
    m_kind->setObjectName(u"watermarkKind"_s);
    connect(m_kind, &SegmentedPicker::currentChanged, this, [this](int index) {
        m_model->updateWatermark([index](Watermark& w) { w.useImage = index == 1; });
    });
    m_watermarkRows.push_back(watermark->addLabeledRow(u"Kind"_s, m_kind));
    auto* image = new QPushButton(u"Choose…"_s);
    image->setObjectName(u"watermarkImage"_s);
    connect(image, &QPushButton::clicked, this, &LooksInspector::chooseWatermarkImage);
    m_imageButton = image;
    m_imageRow = watermark->addLabeledRow(u"Image"_s, image);
    m_text = new QLineEdit;
    m_text->setObjectName(u"watermarkText"_s);
    m_text->setMinimumWidth(150);
    connect(m_text, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_model->updateWatermark([text](Watermark& w) { w.text = text; });
    });
    m_textRow = watermark->addLabeledRow(u"Text"_s, m_text);
    m_tone = new SegmentedPicker({u"Light"_s, u"Dark"_s});
    m_tone->setObjectName(u"watermarkColor"_s);
    connect(m_tone, &SegmentedPicker::currentChanged, this, [this](int index) {
        const RGBA color = index == 0 ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1};
        m_model->updateWatermark([color](Watermark& w) { w.color = color; });
    });
    m_toneRow = watermark->addLabeledRow(u"Color"_s, m_tone);
    m_anchor = new AnchorGrid([this](WatermarkAnchor anchor) {
        m_model->updateWatermark([anchor](Watermark& w) { w.anchor = anchor; });
    });
    m_watermarkRows.push_back(watermark->addLabeledRow(u"Position"_s, m_anchor));
    const auto watermarkSlider = [&](const QString& title, double minimum, double Watermark::*field) {
        auto* slider = new LiveSlider(
            title, minimum, 1, m_model, [field](const AnnotationDocument& d) { return d.watermark.*field; },
            [field](AnnotationDocument& d, double v) { d.watermark.*field = v; });
        m_sliders.push_back(slider);
        m_watermarkRows.push_back(watermark->addLabeledRow(title, slider));
    };
    watermarkSlider(u"Size"_s, 0, &Watermark::size);
    watermarkSlider(u"Opacity"_s, 0.1, &Watermark::opacity);
    column->addWidget(watermark);

    // Marks.
    auto* marks = new FormSection(u"Marks"_s);
    m_shadows = marks->addToggle(u"Soft shadows under marks"_s, true,
                                 [this](bool on) { m_model->setMarkShadows(on); });
    m_shadows->setObjectName(u"markShadowsToggle"_s);
    column->addWidget(marks);
    column->addStretch(1);
    setWidget(body);

    rebuildSwatches();
    connect(model, &AnnotationEditorModel::documentChanged, this, &LooksInspector::refresh);
    refresh();
}

void LooksInspector::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    const QStringList found = currentWallpapers();
    if (found != m_wallpapers) {
        m_wallpapers = found;
        rebuildSwatches();
    }
}

void LooksInspector::rebuildSwatches() {
    delete m_swatches->layout();
    for (QWidget* child : m_swatches->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    auto* grid = new QGridLayout(m_swatches);
    grid->setContentsMargins(0, 2, 0, 2);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    int index = 0;
    const auto place = [&](Beautify::Background choice) {
        auto* swatch = new BackgroundSwatch(std::move(choice), m_model, m_swatches);
        grid->addWidget(swatch, index / 6, index % 6);
        ++index;
        return swatch;
    };
    for (int i = 0; i < int(Beautify::gradients().size()); ++i)
        place(Beautify::Gradient{i})->setObjectName(u"gradient.%1"_s.arg(i));
    for (const RGBA& color : Beautify::solids()) place(Beautify::Solid{color});
    for (const QString& path : m_wallpapers) {
        BackgroundSwatch* swatch = place(Beautify::Wallpaper{path});
        swatch->setToolTip(u"Your wallpaper"_s);
        swatch->setObjectName(u"wallpaper"_s);
        AnnotationEditorModel::worker().async<QImage>(
            [path] {
                std::optional<QImage> image = ImageCodec::upright(path);
                if (!image || image->isNull()) return QImage();
                const int longer = std::max(image->width(), image->height());
                if (longer > 120) image = ImageEffects::scaled(*image, 120.0 / longer);
                return image.value_or(QImage());
            },
            swatch, [swatch](QImage image) { swatch->setWallpaper(std::move(image)); });
    }
}

void LooksInspector::chooseWatermarkImage() {
    const std::optional<QString> path = watermarkPrompt() ? watermarkPrompt()(window()) : std::nullopt;
    if (!path) return;
    m_model->updateWatermark([&](Watermark& w) {
        w.imagePath = *path;
        w.useImage = true;
    });
}

void LooksInspector::refresh() {
    const AnnotationDocument& d = m_model->document();
    const QSignalBlocker b1(m_background), b2(m_watermark), b3(m_shadows), b4(m_kind), b5(m_tone);
    m_background->setChecked(d.beautify.enabled);
    for (QWidget* row : m_backgroundRows) row->setVisible(d.beautify.enabled);
    m_watermark->setChecked(d.watermark.enabled);
    for (QWidget* row : m_watermarkRows) row->setVisible(d.watermark.enabled);
    m_imageRow->setVisible(d.watermark.enabled && d.watermark.useImage);
    m_textRow->setVisible(d.watermark.enabled && !d.watermark.useImage);
    m_toneRow->setVisible(d.watermark.enabled && !d.watermark.useImage);
    m_kind->setCurrent(d.watermark.useImage ? 1 : 0);
    m_tone->setCurrent(d.watermark.color == RGBA{1, 1, 1, 1} ? 0 : 1);
    m_imageButton->setText(d.watermark.imagePath ? QFileInfo(*d.watermark.imagePath).fileName()
                                                 : u"Choose…"_s);
    if (m_text->text() != d.watermark.text) m_text->setText(d.watermark.text);
    m_anchor->setSelection(d.watermark.anchor);
    m_shadows->setChecked(d.markShadows);
    for (LiveSlider* slider : m_sliders) slider->refresh();
    for (QWidget* swatch : m_swatches->findChildren<QWidget*>()) swatch->update();
}

}  // namespace quillmar
