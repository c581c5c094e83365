#include "Features/Capture/Annotate/AnnotationEditorModel.h"

#include "Base/AssignIfChanged.h"
#include "Base/SerialQueue.h"
#include "Core/DefaultsRules.h"
#include "Core/DefaultsStore.h"
#include "Core/VariantNumbers.h"
#include "Features/Capture/CaptureImaging.h"

#include <QMetaType>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

const QString kToolKey = u"capture.editor.tool"_s;
const QString kColorKey = u"capture.editor.color"_s;
const QString kWidthKey = u"capture.editor.width"_s;
const QString kBeautifyKey = u"capture.editor.beautify"_s;
const QString kWatermarkKey = u"capture.editor.watermark"_s;

// A backup restored on a fresh home is judged by these before the editor has stored anything:
// the looks keep to the ranges of the inspector's sliders.
[[maybe_unused]] const bool s_editorDeclared = [] {
    using namespace DefaultsRules;
    const Check colour = [](const QVariant& v) {
        if (v.typeId() != QMetaType::QVariantList || v.toList().size() != 3) return u"wrong type"_s;
        return list(number(0, 1))(v);
    };
    DefaultsStore::declare(kToolKey, [](const QVariant& v) {
        if (v.typeId() != QMetaType::QString) return u"wrong type"_s;
        return annotationToolFromRaw(v.toString()) ? QString() : u"unknown value"_s;
    });
    DefaultsStore::declare(kColorKey, colour);
    DefaultsStore::declare(kWidthKey, integer(0, 2));
    DefaultsStore::declare(kBeautifyKey,
                           record({{u"enabled"_s, boolean()},
                                   {u"padding"_s, number(0, 1)},
                                   {u"corner"_s, number(0, 32)},
                                   {u"shadow"_s, number(0, 1)},
                                   {u"gradient"_s, integer(0, qint64(Beautify::gradients().size()) - 1)},
                                   {u"solid"_s, colour},
                                   {u"wallpaper"_s, text()}}));
    DefaultsStore::declare(kWatermarkKey, record({{u"enabled"_s, boolean()},
                                                  {u"useImage"_s, boolean()},
                                                  {u"text"_s, text()},
                                                  {u"imagePath"_s, text()},
                                                  {u"anchor"_s,
                                                   [](const QVariant& v) {
                                                       if (!VariantNumbers::isInteger(v))
                                                           return u"wrong type"_s;
                                                       return watermarkAnchorFromRaw(v.toLongLong())
                                                                  ? QString()
                                                                  : u"out of range"_s;
                                                   }},
                                                  {u"opacity"_s, number(0.1, 1)},
                                                  {u"size"_s, number(0, 1)},
                                                  {u"light"_s, boolean()}}));
    return true;
}();

using VariantNumbers::isInteger;
using VariantNumbers::isNumber;

/// Three numbers read as an opaque colour; nothing for anything else.
std::optional<RGBA> colorFrom(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() != 3 || !std::all_of(list.begin(), list.end(), isNumber)) return std::nullopt;
    return RGBA{list[0].toDouble(), list[1].toDouble(), list[2].toDouble(), 1};
}

QVariantList colorList(const RGBA& color) { return {color.red, color.green, color.blue}; }

double numberOr(const QVariantMap& map, const QString& key, double fallback) {
    const QVariant v = map.value(key);
    return isNumber(v) ? v.toDouble() : fallback;
}

bool boolOr(const QVariantMap& map, const QString& key, bool fallback) {
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : fallback;
}

/// A picture decoded upright and made no larger than `longest` pixels on its
/// longer side (no limit for 0).
QImage decodePicture(const QString& path, int longest) {
    std::optional<QImage> image = ImageCodec::upright(path);
    if (!image || image->isNull()) return {};
    const int side = std::max(image->width(), image->height());
    if (longest > 0 && side > longest)
        if (auto smaller = ImageEffects::scaled(*image, double(longest) / side)) return *smaller;
    return *image;
}

}  // namespace

AnnotationEditorModel::AnnotationEditorModel(QImage base, double scale, Origin origin, QString name,
                                             DefaultsStore* defaults, QObject* parent)
    : QObject(parent),
      m_base(std::move(base)),
      m_scale(std::max(scale, 1.0)),
      m_origin(std::move(origin)),
      m_name(std::move(name)),
      m_defaults(defaults ? *defaults : DefaultsStore::standard()) {
    const std::optional<AnnotationTool> tool =
        annotationToolFromRaw(m_defaults.string(kToolKey).value_or(QString()));
    m_tool = tool && *tool != AnnotationTool::select && *tool != AnnotationTool::crop ? *tool
                                                                                      : AnnotationTool::arrow;
    m_color = colorFrom(m_defaults.object(kColorKey)).value_or(RGBA::palette()[0]);
    m_widthLevel = int(std::clamp<qint64>(m_defaults.integer(kWidthKey).value_or(1), INT_MIN, INT_MAX));
    m_document.beautify = savedBeautify(m_defaults);
    m_document.watermark = savedWatermark(m_defaults);
    loadAssets();
}

AnnotationEditorModel::~AnnotationEditorModel() = default;

SerialQueue& AnnotationEditorModel::worker() {
    // Rendering, decoding, encoding and the redaction sources, in the order asked.
    static SerialQueue queue(u"com.quillmar.capture.annotate"_s);
    return queue;
}

void AnnotationEditorModel::drain() { worker().drain(); }

// Properties.

void AnnotationEditorModel::setDocument(AnnotationDocument document) {
    if (document == m_document) return;
    m_document = std::move(document);
    Q_EMIT documentChanged();
}

void AnnotationEditorModel::setDirty(bool dirty) {
    if (assignIfChanged(m_dirty, dirty)) Q_EMIT dirtyChanged();
}

void AnnotationEditorModel::setSelectedID(std::optional<QUuid> id) {
    if (assignIfChanged(m_selectedID, id)) Q_EMIT selectionChanged();
}

std::optional<Annotation> AnnotationEditorModel::selected() const {
    if (!m_selectedID) return std::nullopt;
    const int index = m_document.indexOf(*m_selectedID);
    if (index < 0) return std::nullopt;
    return m_document.annotations[index];
}

void AnnotationEditorModel::setEditingTextID(std::optional<QUuid> id) {
    if (assignIfChanged(m_editingTextID, id)) Q_EMIT editingTextChanged();
}

void AnnotationEditorModel::setShowInspector(bool on) {
    if (assignIfChanged(m_showInspector, on)) Q_EMIT showInspectorChanged();
}

void AnnotationEditorModel::setPendingCrop(std::optional<QRectF> rect) {
    const bool same =
        rect.has_value() == m_pendingCrop.has_value() && (!rect || exactlyEqual(*rect, *m_pendingCrop));
    if (same) return;
    m_pendingCrop = rect;
    Q_EMIT pendingCropChanged();
}

void AnnotationEditorModel::setTool(AnnotationTool tool) {
    if (tool == m_tool) return;
    const AnnotationTool old = m_tool;
    m_tool = tool;
    m_defaults.set(kToolKey, rawValue(tool));
    if (old == AnnotationTool::crop) applyCrop();
    if (tool == AnnotationTool::crop) setPendingCrop(m_document.crop.value_or(imageRect()));
    if (tool != AnnotationTool::select) setSelectedID(std::nullopt);
    Q_EMIT toolChanged();
}

void AnnotationEditorModel::setColor(const RGBA& color) {
    const bool changed = assignIfChanged(m_color, color);
    m_defaults.set(kColorKey, colorList(color));
    if (changed) Q_EMIT colorChanged();
    restyleSelection([&](Annotation& mark) { mark.color = color; });
}

void AnnotationEditorModel::setWidthLevel(int level) {
    const bool changed = assignIfChanged(m_widthLevel, level);
    m_defaults.set(kWidthKey, qint64(level));
    if (changed) Q_EMIT widthLevelChanged();
    const double width = strokeWidth(), font = fontSize();
    restyleSelection([&](Annotation& mark) {
        mark.width = width;
        if (mark.tool == AnnotationTool::text) mark.fontSize = font;
    });
}

void AnnotationEditorModel::setFilled(bool filled) {
    const bool changed = assignIfChanged(m_filled, filled);
    if (changed) Q_EMIT filledChanged();
    restyleSelection([&](Annotation& mark) {
        if (canFill(mark.tool)) mark.filled = filled;
    });
}

int AnnotationEditorModel::clampedLevel() const { return std::clamp(m_widthLevel, 0, 2); }
double AnnotationEditorModel::strokeWidth() const { return levelStroke[clampedLevel()] * m_scale; }
double AnnotationEditorModel::fontSize() const { return levelFont[clampedLevel()] * m_scale; }

QSizeF AnnotationEditorModel::outputSize() const {
    const QSizeF region = m_document.crop ? m_document.crop->size() : QSizeF(m_base.size());
    const double margin = AnnotationRenderer::margin(m_document.beautify, region);
    return QSizeF(region.width() + 2 * margin, region.height() + 2 * margin);
}

// History.

void AnnotationEditorModel::pushUndo(AnnotationDocument snapshot) {
    m_undoStack.push_back(std::move(snapshot));
    if (m_undoStack.size() > size_t(historyLimit)) m_undoStack.erase(m_undoStack.begin());
}

void AnnotationEditorModel::record(const AnnotationDocument& before) {
    pushUndo(before);
    m_redoStack.clear();
    setDirty(true);
    Q_EMIT historyChanged();
    persistLooks();
}

void AnnotationEditorModel::commit(const std::function<void(AnnotationDocument&)>& change) {
    AnnotationDocument copy = m_document;
    change(copy);
    if (copy == m_document) return;
    AnnotationDocument before = std::move(m_document);
    m_document = std::move(copy);
    record(before);
    Q_EMIT documentChanged();
}

void AnnotationEditorModel::beginLiveChange() { m_liveStart = m_document; }

void AnnotationEditorModel::endLiveChange() {
    if (!m_liveStart) return;
    AnnotationDocument start = std::move(*m_liveStart);
    m_liveStart.reset();
    if (start == m_document) return;
    record(start);
}

void AnnotationEditorModel::undo() { restore(m_undoStack, m_redoStack); }

void AnnotationEditorModel::redo() { restore(m_redoStack, m_undoStack); }

void AnnotationEditorModel::restore(std::vector<AnnotationDocument>& from,
                                    std::vector<AnnotationDocument>& to) {
    if (from.empty()) return;
    AnnotationDocument restored = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(m_document));
    m_document = std::move(restored);
    setSelectedID(std::nullopt);
    // While cropping, the frame follows the restored crop, after a redo as after an undo.
    if (m_tool == AnnotationTool::crop)
        setPendingCrop(m_document.crop.value_or(imageRect()));
    else
        setPendingCrop(std::nullopt);
    setDirty(true);
    Q_EMIT historyChanged();
    Q_EMIT documentChanged();
}

// Marks.

void AnnotationEditorModel::add(const Annotation& mark) {
    commit([&](AnnotationDocument& d) { d.annotations.append(mark); });
    setSelectedID(mark.id);
}

void AnnotationEditorModel::deleteSelection() {
    if (!m_selectedID) return;
    const QUuid id = *m_selectedID;
    commit([&](AnnotationDocument& d) {
        d.annotations.removeIf([&](const Annotation& a) { return a.id == id; });
        int number = 1;
        for (Annotation& a : d.annotations)
            if (a.tool == AnnotationTool::step) a.number = number++;
    });
    setSelectedID(std::nullopt);
}

void AnnotationEditorModel::duplicateSelection() {
    const std::optional<Annotation> mark = selected();
    if (!mark) return;
    Annotation copy = mark->offsetBy(16 * m_scale, 16 * m_scale);
    copy.id = QUuid::createUuid();
    if (copy.tool == AnnotationTool::step) copy.number = m_document.nextStepNumber();
    add(copy);
}

void AnnotationEditorModel::nudgeSelection(double dx, double dy) {
    if (!m_selectedID) return;
    const QUuid id = *m_selectedID;
    commit([&](AnnotationDocument& d) {
        const int index = d.indexOf(id);
        if (index >= 0) d.annotations[index] = d.annotations[index].offsetBy(dx, dy);
    });
}

void AnnotationEditorModel::bringToFront() {
    if (!m_selectedID) return;
    const QUuid id = *m_selectedID;
    commit([&](AnnotationDocument& d) {
        const int index = d.indexOf(id);
        if (index < 0) return;
        const Annotation mark = d.annotations.takeAt(index);
        d.annotations.append(mark);
    });
}

void AnnotationEditorModel::setText(const QString& text, const QUuid& id) {
    commit([&](AnnotationDocument& d) {
        const int index = d.indexOf(id);
        if (index < 0) return;
        auto* label = d.annotations[index].geometry.as<MarkGeometry::Label>();
        if (!label) return;
        if (text.trimmed().isEmpty())
            d.annotations.removeAt(index);
        else
            label->text = text;
    });
}

void AnnotationEditorModel::restyleSelection(const std::function<void(Annotation&)>& change) {
    if (!m_selectedID || m_document.indexOf(*m_selectedID) < 0) return;
    const QUuid id = *m_selectedID;
    commit([&](AnnotationDocument& d) { change(d.annotations[d.indexOf(id)]); });
}

// Crop and output.

void AnnotationEditorModel::applyCrop() {
    if (!m_pendingCrop) return;
    const QRectF result = QRectF(m_pendingCrop->normalized().toAlignedRect()) & imageRect();
    setPendingCrop(std::nullopt);
    std::optional<QRectF> crop;
    if (result.width() >= 8 && result.height() >= 8 && !exactlyEqual(result, imageRect())) crop = result;
    commit([&](AnnotationDocument& d) { d.crop = crop; });
}

void AnnotationEditorModel::renderImage(std::function<void(std::optional<QImage>)> done) {
    if (m_tool == AnnotationTool::crop) {
        applyCrop();
        setTool(AnnotationTool::select);
    }
    // A snapshot: later edits cannot change what is being rendered.
    const AnnotationDocument document = m_document;
    const QImage base = m_base;
    const double scale = m_scale;
    const AnnotationRenderer::Assets assets = m_assets;
    worker().async<std::optional<QImage>>(
        [=] { return AnnotationRenderer::render(document, base, scale, assets); }, this,
        [done = std::move(done)](std::optional<QImage> image) {
            if (done) done(std::move(image));
        });
}

std::optional<QImage> AnnotationEditorModel::renderNow() {
    if (m_tool == AnnotationTool::crop) setTool(AnnotationTool::select);
    return AnnotationRenderer::render(m_document, m_base, m_scale, m_assets);
}

// Looks.

void AnnotationEditorModel::updateBeautify(const std::function<void(Beautify&)>& change) {
    commit([&](AnnotationDocument& d) { change(d.beautify); });
    if (const auto* wallpaper = std::get_if<Beautify::Wallpaper>(&m_document.beautify.background))
        loadWallpaper(wallpaper->path);
}

void AnnotationEditorModel::updateWatermark(const std::function<void(Watermark&)>& change) {
    commit([&](AnnotationDocument& d) { change(d.watermark); });
    loadWatermarkImage();
}

void AnnotationEditorModel::setMarkShadows(bool on) {
    commit([&](AnnotationDocument& d) { d.markShadows = on; });
}

QVariantMap AnnotationEditorModel::beautifyDictionary(const Beautify& b) {
    QVariantMap map{{u"enabled"_s, b.enabled},
                    {u"padding"_s, b.padding},
                    {u"corner"_s, b.cornerRadius},
                    {u"shadow"_s, b.shadow}};
    if (const auto* g = std::get_if<Beautify::Gradient>(&b.background))
        map.insert(u"gradient"_s, qint64(g->index));
    else if (const auto* s = std::get_if<Beautify::Solid>(&b.background))
        map.insert(u"solid"_s, colorList(s->color));
    else if (const auto* w = std::get_if<Beautify::Wallpaper>(&b.background))
        map.insert(u"wallpaper"_s, w->path);
    return map;
}

QVariantMap AnnotationEditorModel::watermarkDictionary(const Watermark& w) {
    return {{u"enabled"_s, w.enabled},
            {u"useImage"_s, w.useImage},
            {u"text"_s, w.text},
            {u"imagePath"_s, w.imagePath.value_or(QString())},
            {u"anchor"_s, qint64(rawValue(w.anchor))},
            {u"opacity"_s, w.opacity},
            {u"size"_s, w.size},
            {u"light"_s, w.color == RGBA{1, 1, 1, 1}}};
}

void AnnotationEditorModel::persistLooks() {
    m_defaults.set(kBeautifyKey, beautifyDictionary(m_document.beautify));
    m_defaults.set(kWatermarkKey, watermarkDictionary(m_document.watermark));
}

Beautify AnnotationEditorModel::savedBeautify(const DefaultsStore& defaults) {
    Beautify b;
    const std::optional<QVariantMap> stored = defaults.dictionary(kBeautifyKey);
    if (!stored) return b;
    const QVariantMap& map = *stored;
    b.enabled = boolOr(map, u"enabled"_s, b.enabled);
    b.padding = numberOr(map, u"padding"_s, b.padding);
    b.cornerRadius = numberOr(map, u"corner"_s, b.cornerRadius);
    b.shadow = numberOr(map, u"shadow"_s, b.shadow);
    const QVariant gradient = map.value(u"gradient"_s);
    const QVariant wallpaper = map.value(u"wallpaper"_s);
    if (isInteger(gradient))
        b.background = Beautify::Gradient{int(std::clamp<qint64>(gradient.toLongLong(), INT_MIN, INT_MAX))};
    else if (const std::optional<RGBA> solid = colorFrom(map.value(u"solid"_s)))
        b.background = Beautify::Solid{*solid};
    else if (wallpaper.typeId() == QMetaType::QString)
        b.background = Beautify::Wallpaper{wallpaper.toString()};
    return b;
}

Watermark AnnotationEditorModel::savedWatermark(const DefaultsStore& defaults) {
    Watermark w;
    const std::optional<QVariantMap> stored = defaults.dictionary(kWatermarkKey);
    if (!stored) return w;
    const QVariantMap& map = *stored;
    w.enabled = boolOr(map, u"enabled"_s, w.enabled);
    w.useImage = boolOr(map, u"useImage"_s, w.useImage);
    if (map.value(u"text"_s).typeId() == QMetaType::QString) w.text = map.value(u"text"_s).toString();
    const QVariant path = map.value(u"imagePath"_s);
    if (path.typeId() == QMetaType::QString && !path.toString().isEmpty()) w.imagePath = path.toString();
    const QVariant anchor = map.value(u"anchor"_s);
    if (isInteger(anchor)) w.anchor = watermarkAnchorFromRaw(anchor.toLongLong()).value_or(w.anchor);
    w.opacity = numberOr(map, u"opacity"_s, w.opacity);
    w.size = numberOr(map, u"size"_s, w.size);
    w.color = boolOr(map, u"light"_s, true) ? RGBA{1, 1, 1, 1} : RGBA{0, 0, 0, 1};
    return w;
}

// Assets.

void AnnotationEditorModel::setAssets(AnnotationRenderer::Assets assets) {
    m_assets = std::move(assets);
    ++m_assetsVersion;
    Q_EMIT assetsChanged();
}

void AnnotationEditorModel::loadAssets() {
    const QImage base = m_base;
    // The cheap pixelated copy comes first, so pixelate marks show their real
    // source before blur marks do.
    worker().async<QImage>(
        [base]() -> QImage {
            const int block = RedactionSources::blockSize(base.size());
            return RedactionSources::noisyDownsample(base, 1.0 / block).value_or(QImage());
        },
        this,
        [this](QImage pixelated) {
            AnnotationRenderer::Assets next = m_assets;
            auto sources = std::make_shared<RedactionSources>();
            sources->pixelated = std::move(pixelated);
            next.redaction = std::move(sources);
            setAssets(std::move(next));
        });
    worker().async<QImage>([base] { return RedactionSources::blur(base).value_or(QImage()); }, this,
                           [this](QImage blurred) {
                               AnnotationRenderer::Assets next = m_assets;
                               auto sources = std::make_shared<RedactionSources>();
                               if (next.redaction) sources->pixelated = next.redaction->pixelated;
                               sources->blurred = std::move(blurred);
                               next.redaction = std::move(sources);
                               setAssets(std::move(next));
                           });
    if (const auto* wallpaper = std::get_if<Beautify::Wallpaper>(&m_document.beautify.background))
        loadWallpaper(wallpaper->path);
    loadWatermarkImage();
}

void AnnotationEditorModel::loadWallpaper(const QString& path) {
    worker().async<QImage>([path] { return decodePicture(path, 3000); }, this,
                           [this](QImage wallpaper) {
                               AnnotationRenderer::Assets next = m_assets;
                               next.wallpaper = std::move(wallpaper);
                               setAssets(std::move(next));
                           });
}

void AnnotationEditorModel::loadWatermarkImage() {
    const std::optional<QString> path = m_document.watermark.imagePath;
    if (path == m_watermarkPath) return;
    m_watermarkPath = path;
    if (!path) {
        AnnotationRenderer::Assets next = m_assets;
        next.watermarkImage = QImage();
        setAssets(std::move(next));
        return;
    }
    worker().async<QImage>([p = *path] { return decodePicture(p, 0); }, this,
                           [this](QImage image) {
                               AnnotationRenderer::Assets next = m_assets;
                               next.watermarkImage = std::move(image);
                               setAssets(std::move(next));
                           });
}

}  // namespace quillmar
