#include "Features/Capture/Media/WatermarkViews.h"

#include "Design/Theme.h"
#include "Features/Capture/CaptureImaging.h"
#include "Features/Capture/Media/Detached.h"
#include "Features/Capture/Media/MediaJobs.h"
#include "Settings/SettingsInspector.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr RGBA kLight{1, 1, 1, 1};
constexpr RGBA kDark{0, 0, 0, 1};
/// Sliders count in thousandths.
constexpr int kSteps = 1000;

QSlider* slider(const QString& name, double from, double value) {
    auto* s = new QSlider(Qt::Horizontal);
    s->setObjectName(name);
    s->setAccessibleName(name);
    s->setRange(int(std::lround(from * kSteps)), kSteps);
    s->setValue(int(std::lround(value * kSteps)));
    s->setMinimumWidth(90);  // the row fits the window's narrowest page
    s->setMaximumWidth(120);
    return s;
}

/// A picker as wide as its longest choice in the look it is drawn with, neither cut nor wider.
void fitChoices(QComboBox* box) {
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace

const std::vector<std::pair<QString, WatermarkAnchor>>& WatermarkOptions::places() {
    static const std::vector<std::pair<QString, WatermarkAnchor>> list = {
        {u"Top left"_s, WatermarkAnchor::topLeft},
        {u"Top right"_s, WatermarkAnchor::topRight},
        {u"Center"_s, WatermarkAnchor::center},
        {u"Bottom left"_s, WatermarkAnchor::bottomLeft},
        {u"Bottom right"_s, WatermarkAnchor::bottomRight},
        {u"Bottom center"_s, WatermarkAnchor::bottom},
    };
    return list;
}

WatermarkOptions::WatermarkOptions(MediaToolsModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Tight enough for the pickers at their full width in the window's first size.
    row->setSpacing(8);

    m_mode = new SegmentedPicker({tr("Text"), tr("Logo")});
    m_mode->setObjectName(u"watermarkMode"_s);
    m_mode->setFixedWidth(120);
    connect(m_mode, &SegmentedPicker::currentChanged, this, [this](int index) {
        m_model.updateWatermark([index](Watermark& w) { w.useImage = index == 1; });
    });
    row->addWidget(m_mode);

    m_logo = new QPushButton;
    m_logo->setObjectName(u"chooseLogo"_s);
    connect(m_logo, &QPushButton::clicked, this, [this] { m_model.chooseLogo(); });
    row->addWidget(m_logo);
    m_logoProblem = new QLabel;
    m_logoProblem->setObjectName(u"logoProblem"_s);
    m_logoProblem->setFont(Theme::caption());
    m_logoProblem->setStyleSheet(u"color: %1"_s.arg(Theme::red().name()));
    m_logoProblem->setWordWrap(true);
    m_logoProblem->setMaximumWidth(180);
    row->addWidget(m_logoProblem);
    m_text = new QLineEdit(m_model.watermark().text);
    m_text->setObjectName(u"watermarkTextField"_s);
    m_text->setPlaceholderText(tr("Watermark text"));
    m_text->setMinimumWidth(80);
    m_text->setMaximumWidth(160);
    connect(m_text, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_model.updateWatermark([&](Watermark& w) { w.text = text; }); });
    row->addWidget(m_text);
    m_shade = new QComboBox;
    m_shade->setObjectName(u"watermarkShade"_s);
    m_shade->setAccessibleName(tr("Colour"));
    m_shade->addItems({tr("Light"), tr("Dark")});
    fitChoices(m_shade);
    connect(m_shade, &QComboBox::activated, this, [this](int i) {
        m_model.updateWatermark([i](Watermark& w) { w.color = i == 0 ? kLight : kDark; });
    });
    row->addWidget(m_shade);

    m_place = new QComboBox;
    m_place->setObjectName(u"watermarkPlace"_s);
    m_place->setAccessibleName(tr("Position"));
    for (const auto& [title, anchor] : places()) m_place->addItem(title, rawValue(anchor));
    fitChoices(m_place);
    connect(m_place, &QComboBox::activated, this, [this](int i) {
        m_model.updateWatermark([i](Watermark& w) { w.anchor = places()[size_t(i)].second; });
    });
    row->addWidget(m_place);

    auto* sliders = new QGridLayout;
    sliders->setContentsMargins(0, 0, 0, 0);
    sliders->setVerticalSpacing(0);
    sliders->setHorizontalSpacing(6);
    m_size = slider(u"Size"_s, 0, m_model.watermark().size);
    m_opacity = slider(u"Opacity"_s, 0.1, m_model.watermark().opacity);
    int line = 0;
    for (auto [title, control] : {std::pair{tr("Size"), m_size}, std::pair{tr("Opacity"), m_opacity}}) {
        auto* label = new QLabel(title);
        label->setFont(Theme::caption());
        sliders->addWidget(label, line, 0);
        sliders->addWidget(control, line++, 1);
    }
    connect(m_size, &QSlider::valueChanged, this,
            [this](int v) { m_model.updateWatermark([v](Watermark& w) { w.size = double(v) / kSteps; }); });
    connect(m_opacity, &QSlider::valueChanged, this, [this](int v) {
        m_model.updateWatermark([v](Watermark& w) { w.opacity = double(v) / kSteps; });
    });
    row->addLayout(sliders);

    connect(&m_model, &MediaToolsModel::watermarkChanged, this, [this] { refresh(); });
    refresh();
}

void WatermarkOptions::refresh() {
    const Watermark& w = m_model.watermark();
    m_mode->setCurrent(w.useImage ? 1 : 0);
    // The hidden controls keep their values in the model.
    m_logo->setVisible(w.useImage);
    m_text->setVisible(!w.useImage);
    m_shade->setVisible(!w.useImage);
    // The name of the logo in use; none when no file has been taken yet.
    m_logo->setText(m_model.logo().isNull() ? tr("Choose logo…")
                                            : m_model.logoName().value_or(tr("Choose logo…")));
    m_logoProblem->setText(m_model.logoProblem());
    m_logoProblem->setVisible(w.useImage && !m_model.logoProblem().isEmpty());
    if (m_text->text() != w.text) m_text->setText(w.text);
    m_shade->setCurrentIndex(w.color == kLight ? 0 : 1);
    const auto& list = places();
    const auto place =
        std::find_if(list.begin(), list.end(), [&](const auto& entry) { return entry.second == w.anchor; });
    m_place->setCurrentIndex(place == list.end() ? -1 : int(place - list.begin()));
}

WatermarkPreview::WatermarkPreview(MediaToolsModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName(u"watermarkPreview"_s);
    setFixedHeight(220);
    m_busy = new QProgressBar(this);
    m_busy->setRange(0, 0);  // no end: it only says the picture is coming
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(120, 6);
    connect(&m_model, &MediaToolsModel::watermarkChanged, this, [this] { render(); });
}

void WatermarkPreview::setUrl(const QString& path) {
    if (path == m_url) return;
    m_url = path;
    m_failed = false;
    if (path.isEmpty()) {  // off screen: the next file is loaded and drawn anew
        m_source = QImage();
        m_preview = QImage();
        m_busy->show();
        update();
        return;
    }
    // A load still running for an earlier file may end after this one: only the picture of
    // the file shown now is kept.
    runDetached<QImage>(
        this,
        [path] {
            auto image = ImageCodec::upright(path);
            if (!image) return QImage();
            const int longest = std::max(image->width(), image->height());
            if (longest <= kLongestSide) return *image;
            return ImageEffects::scaled(*image, double(kLongestSide) / longest).value_or(QImage());
        },
        [this, path](QImage image) {
            if (path != m_url) return;
            m_source = std::move(image);
            m_failed = m_source.isNull();
            if (m_failed) m_busy->hide();  // nothing is coming: say so instead
            render();
            update();
        });
}

void WatermarkPreview::render() {
    if (m_source.isNull()) return;
    const Watermark& stamp = m_model.watermark();
    // Drawn here: a copy of at most 900 pixels takes a few milliseconds, and the text's
    // font engines must not be used by several threads at once.
    std::optional<QImage> picture =
        ImageTools::render(m_source, stamp, stamp.useImage ? m_model.logo() : QImage());
    if (!picture) return;
    m_preview = std::move(*picture);
    m_busy->hide();
    update();
}

void WatermarkPreview::resizeEvent(QResizeEvent*) {
    m_busy->move(rect().center() - QPoint(m_busy->width() / 2, m_busy->height() / 2));
}

void WatermarkPreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::primary(0.04));
    p.drawPath(Theme::continuousRect(QRectF(rect()), 14));
    if (m_failed) {
        p.setPen(Theme::secondaryLabel());
        p.setFont(Theme::font(13));
        p.drawText(rect(), Qt::AlignCenter, MediaError::unsupported(u"image"_s).description());
        return;
    }
    if (m_preview.isNull()) return;
    const QSizeF fitted = QSizeF(m_preview.size())
                              .scaled(QSizeF(rect().adjusted(12, 12, -12, -12).size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), fitted);
    target.moveCenter(QRectF(rect()).center());
    // A soft shadow two points down, then the picture in rounded corners.
    for (int i = 3; i >= 1; --i) {
        p.setBrush(QColor(0, 0, 0, int(0.18 * 255 / 3)));
        p.drawPath(Theme::continuousRect(target.translated(0, 2).adjusted(-i, -i, i, i), 6 + i));
    }
    p.save();
    p.setClipPath(Theme::continuousRect(target, 6));
    p.drawImage(target, m_preview);
    p.restore();
}

}  // namespace quillmar
