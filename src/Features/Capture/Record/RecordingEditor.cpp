#include "Features/Capture/Record/RecordingEditor.h"

#include "Core/Format.h"
#include "Design/EmptyState.h"
#include "Design/PressableButton.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Capture/CaptureSettings.h"
#include "Features/Capture/CaptureWindows.h"
#include "Features/Capture/Media/MoviePlayer.h"
#include "Features/Capture/Media/VideoExport.h"
#include "Features/Capture/Record/RecordingEditorModel.h"
#include "Features/Capture/Thumbnail/CaptureThumbnails.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

std::vector<QPointer<RecordingEditor>>& openEditors() {
    static std::vector<QPointer<RecordingEditor>> list;
    return list;
}

const int kEditorGifRates[] = {8, 12, 15, 20, 24};
const int kEditorGifWidths[] = {320, 480, 640, 800, 1024};
constexpr int kEditorGifLimit = 400;

QString sizeText(qint64 bytes) {
    return Format::bytes(uint64_t(std::max<qint64>(0, bytes)), Format::ByteStyle::file);
}

}  // namespace

// --- the window ----------------------------------------------------------------

RecordingEditor::RecordingEditor(const QString& url) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(u"recordingEditor"_s);
    m_model = new RecordingEditorModel(url, this);
    setWindowTitle(QFileInfo(url).completeBaseName());
    auto* view = new RecordingEditorView(*m_model, this);
    setCentralWidget(view);
    resize(900, 640);
    setMinimumSize(640, 460);
}

std::vector<RecordingEditor*> RecordingEditor::editors() {
    std::vector<RecordingEditor*> out;
    for (const auto& editor : openEditors())
        if (editor) out.push_back(editor);
    return out;
}

RecordingEditor* RecordingEditor::open(const QString& url) {
    const QString wanted = QFileInfo(url).absoluteFilePath();
    for (RecordingEditor* editor : editors()) {
        if (QFileInfo(editor->model().url()).absoluteFilePath() != wanted) continue;
        CaptureWindows::shared().present(editor, false);
        return editor;
    }
    auto* editor = new RecordingEditor(wanted);
    openEditors().emplace_back(editor);
    CaptureWindows::shared().present(editor, true);
    return editor;
}

void RecordingEditor::closeAll() {
    for (RecordingEditor* editor : editors()) editor->close();
    openEditors().clear();
}

void RecordingEditor::closeEvent(QCloseEvent* event) {
    m_model->tearDown();
    std::erase_if(openEditors(), [this](const auto& e) { return !e || e == this; });
    QMainWindow::closeEvent(event);
}

// --- the player ----------------------------------------------------------------

PlayerView::PlayerView(RecordingEditorModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(u"player"_s);
    setMinimumHeight(120);
    connect(model.player(), &MoviePlayer::frameChanged, this, qOverload<>(&QWidget::update));
}

void PlayerView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage frame = m_model.player()->frame();
    if (frame.isNull()) return;
    const QSize fitted = frame.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame);
}

void PlayerView::mousePressEvent(QMouseEvent*) { m_model.togglePlay(); }

// --- the trim bar --------------------------------------------------------------

TrimBar::TrimBar(RecordingEditorModel& model, double height, QWidget* parent)
    : QWidget(parent), m_model(model), m_height(height) {
    setObjectName(u"trimBar"_s);
    setMinimumWidth(120);
    setFixedHeight(int(height + 10));
    setMouseTracking(true);
    connect(&model, &RecordingEditorModel::changed, this, qOverload<>(&QWidget::update));
    connect(&model, &RecordingEditorModel::filmstripChanged, this, qOverload<>(&QWidget::update));
}

QSize TrimBar::sizeHint() const { return {400, int(m_height + 10)}; }

double TrimBar::timeAt(double x, double width, double duration) {
    const double d = std::max(duration, 0.01);
    return width > 0 ? x / width * d : 0;
}

TrimBar::Geometry TrimBar::geometry(double w, double height, double duration, double start, double end,
                                    double current) {
    const double d = std::max(duration, 0.01);
    Geometry g;
    g.startX = start * w / d;
    g.endX = end * w / d;
    g.playX = current * w / d;
    g.startHandle = QRectF(g.startX - 6, 0, 16, height);
    g.endHandle = QRectF(g.endX - 10, 0, 16, height);
    g.border = QRectF(g.startX, 0, std::max(g.endX - g.startX, 12.0), height);
    g.dimBefore = QRectF(0, 0, std::max(0.0, g.startX), height);
    g.dimAfter = QRectF(g.endX, 0, std::max(0.0, w - g.endX), height);
    return g;
}

void TrimBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double top = 5;  // the strip sits in the middle of the taller bar
    p.translate(0, top);
    const Geometry g =
        geometry(w, m_height, m_model.duration(), m_model.start(), m_model.end(), m_model.currentTime());
    const QRectF strip(0, 0, w, m_height);
    const QPainterPath rounded = Theme::continuousRect(strip, 8);
    p.save();
    p.setClipPath(rounded);
    p.fillRect(strip, Theme::primary(0.08));
    const auto& pictures = m_model.filmstrip();
    const int n = std::max<int>(1, int(pictures.size()));
    for (size_t i = 0; i < pictures.size(); ++i) {
        // Each thumbnail fills its share of the strip, cropped to it.
        const QRectF cell(w / n * double(i), 0, w / n, m_height);
        const QImage& image = pictures[i];
        const QSizeF scaled = QSizeF(image.size()).scaled(cell.size(), Qt::KeepAspectRatioByExpanding);
        p.save();
        p.setClipRect(cell);
        p.drawImage(QRectF(cell.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), image);
        p.restore();
    }
    p.fillRect(g.dimBefore, QColor(0, 0, 0, 140));
    p.fillRect(g.dimAfter, QColor(0, 0, 0, 140));
    p.restore();
    QPen border(Theme::accent(), 3);
    p.setPen(border);
    p.setBrush(Qt::NoBrush);
    p.drawPath(Theme::continuousRect(g.border.adjusted(1.5, 1.5, -1.5, -1.5), 8));
    // The playhead, a white capsule with a soft shadow.
    const QRectF head(g.playX - 1.5, -5, 3, m_height + 10);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 100));
    p.drawRoundedRect(head.adjusted(-1, 0, 1, 1), 2, 2);
    p.setBrush(Qt::white);
    p.drawRoundedRect(head, 1.5, 1.5);
    // The handles: accent tabs with a chevron, rounded on their outer side.
    for (const bool leading : {true, false}) {
        const QRectF h = leading ? g.startHandle : g.endHandle;
        QPainterPath shape;
        shape.addRoundedRect(h, 8, 8);
        QPainterPath square;
        square.addRect(leading ? h.adjusted(8, 0, 0, 0) : h.adjusted(0, 0, -8, 0));
        p.fillPath(shape.united(square), Theme::accent());
        p.setPen(QPen(Theme::onAccent(), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = h.center();
        const double dx = leading ? 2 : -2;
        p.drawPolyline(QPolygonF({c + QPointF(dx, -6), c + QPointF(-dx, 0), c + QPointF(dx, 6)}));
    }
}

void TrimBar::mousePressEvent(QMouseEvent* event) {
    const Geometry g = geometry(width(), m_height, m_model.duration(), m_model.start(), m_model.end(),
                                m_model.currentTime());
    const QPointF at = event->position() - QPointF(0, 5);
    if (g.endHandle.contains(at))
        m_drag = Drag::end;
    else if (g.startHandle.contains(at))
        m_drag = Drag::start;
    else
        m_drag = Drag::strip;
    dragTo(event->position().x());
}

void TrimBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_drag != Drag::none) {
        dragTo(event->position().x());
        return;
    }
    const Geometry g = geometry(width(), m_height, m_model.duration(), m_model.start(), m_model.end(),
                                m_model.currentTime());
    const QPointF at = event->position() - QPointF(0, 5);
    const bool onStart = g.startHandle.contains(at), onEnd = g.endHandle.contains(at);
    setCursor(onStart || onEnd ? Qt::SizeHorCursor : Qt::ArrowCursor);
    setToolTip(onStart ? tr("Drag to trim the start") : onEnd ? tr("Drag to trim the end") : QString());
}

void TrimBar::mouseReleaseEvent(QMouseEvent*) { m_drag = Drag::none; }

void TrimBar::dragTo(double x) {
    const double t = timeAt(x, width(), m_model.duration());
    switch (m_drag) {
        case Drag::strip: m_model.seek(t); break;
        case Drag::start: m_model.setStart(t); break;
        case Drag::end: m_model.setEnd(t); break;
        case Drag::none: break;
    }
}

// --- GIF options ---------------------------------------------------------------

GIFOptions::GIFOptions(double length, std::function<void(int, int)> exportAction, QWidget* parent)
    : QWidget(parent, Qt::Popup), m_length(length), m_export(std::move(exportAction)) {
    setObjectName(u"gifOptions"_s);
    CaptureSettings& settings = CaptureSettings::shared();
    m_fps = int(settings.gifFPS.get());
    m_width = int(settings.gifWidth.get());
    setFixedWidth(260);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(new TextLabel(tr("Animated GIF"), Theme::font(13, QFont::DemiBold)));
    auto picker = [this, column](const QString& title, const int* values, int count, const QString& unit,
                                 int current, std::function<void(int)> set) {
        auto* row = new QHBoxLayout;
        row->addWidget(new TextLabel(title, Theme::rowTitle()), 1);
        auto* box = new QComboBox;
        box->setObjectName(title);
        for (int i = 0; i < count; ++i) {
            box->addItem(QString::number(values[i]) + u' ' + unit, values[i]);
            if (values[i] == current) box->setCurrentIndex(i);
        }
        if (box->findData(current) < 0) box->setCurrentIndex(-1);
        connect(box, &QComboBox::activated, this, [box, set](int i) { set(box->itemData(i).toInt()); });
        row->addWidget(box);
        column->addLayout(row);
    };
    picker(tr("Frame rate"), kEditorGifRates, 5, u"fps"_s, m_fps, [this](int v) { setFps(v); });
    picker(tr("Width"), kEditorGifWidths, 5, u"px"_s, m_width, [this](int v) { setWidth(v); });
    m_count = new QLabel;
    m_count->setObjectName(u"frameCount"_s);
    m_count->setFont(Theme::rowSubtitle());
    m_count->setWordWrap(true);
    column->addWidget(m_count);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* button = new QPushButton(tr("Export GIF"));
    button->setObjectName(u"exportGIF"_s);
    button->setDefault(true);
    connect(button, &QPushButton::clicked, this, [this] { triggerExport(); });
    row->addWidget(button);
    m_button = button;
    column->addLayout(row);
    refresh();
}

int GIFOptions::frames(int fps, double length) {
    return int(std::trunc(double(fps) * std::max(0.0, length)));
}

QString GIFOptions::frameText() const {
    const int n = frames(m_fps, m_length);
    return n <= kEditorGifLimit ? QString::number(n) + tr(" frames")
                                : tr("Too long at this frame rate. Trim it or pick fewer frames.");
}

bool GIFOptions::canExport() const {
    const int n = frames(m_fps, m_length);
    return n > 0 && n <= kEditorGifLimit;
}

void GIFOptions::setFps(int fps) {
    m_fps = fps;
    refresh();
}

void GIFOptions::setWidth(int width) {
    m_width = width;
    refresh();
}

void GIFOptions::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        triggerExport();
        return;
    }
    QWidget::keyPressEvent(event);
}

void GIFOptions::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The keys go to the popup's own controls, Tab moving between them, from the default one.
    if (m_button && !focusWidget()) m_button->setFocus(Qt::PopupFocusReason);
}

void GIFOptions::triggerExport() {
    if (!canExport()) return;
    CaptureSettings& settings = CaptureSettings::shared();
    settings.gifFPS.set(m_fps);
    settings.gifWidth.set(m_width);
    if (m_export) m_export(m_fps, m_width);
}

void GIFOptions::refresh() {
    const bool within = frames(m_fps, m_length) <= kEditorGifLimit;
    m_count->setText(frameText());
    m_count->setStyleSheet(u"color: %1"_s.arg((within ? Theme::secondaryLabel() : Theme::orange()).name()));
    m_button->setEnabled(canExport());
}

// --- the editor view -----------------------------------------------------------

QString RecordingEditorView::time(double seconds) {
    const double s = std::max(0.0, std::isfinite(seconds) ? seconds : 0.0);
    const long minutes = long(s) / 60;
    const double rest = s - 60.0 * double(minutes);
    return QString::asprintf("%ld:%04.1f", minutes, rest);
}

RecordingEditorView::RecordingEditorView(RecordingEditorModel& model, QMainWindow* window)
    : QWidget(window), m_model(model), m_window(window) {
    setObjectName(u"recordingEditorView"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The player area: the picture, or the missing file's notice, on black.
    auto* stage = new QWidget;
    stage->setAutoFillBackground(true);
    QPalette black = stage->palette();
    black.setColor(QPalette::Window, Qt::black);
    stage->setPalette(black);
    auto* stack = new QStackedLayout(stage);
    m_player = new PlayerView(model, stage);
    stack->addWidget(m_player);
    auto* missing =
        new EmptyState(u"film.stack"_s, tr("This recording is gone"), tr("It was moved or deleted."));
    missing->setObjectName(u"missing"_s);
    QPalette white = missing->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    missing->setPalette(white);
    missing->setStyleSheet(u"color: white"_s);
    stack->addWidget(missing);
    stack->setCurrentWidget(model.isMissing() ? static_cast<QWidget*>(missing) : m_player);
    m_missing = missing;
    column->addWidget(stage, 1);

    // The controls: play, the playhead's time, the trim bar and the length.
    auto* controls = new QWidget;
    auto* rows = new QVBoxLayout(controls);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(12);
    auto* first = new QHBoxLayout;
    first->setSpacing(12);
    m_play = new PressableButton(0.92, true, 18);
    m_play->setObjectName(u"play"_s);
    m_play->setFixedSize(36, 36);
    m_play->setLabelFont(Theme::font(15, QFont::DemiBold));
    m_play->setToolTip(tr("Play or pause (Space)"));
    m_play->setAction([this] { m_model.togglePlay(); });
    first->addWidget(m_play);
    m_time = new TextLabel(QString(), Theme::font(12, QFont::Medium, Theme::Design::rounded),
                           TextStyle::secondary);
    m_time->setNumericTransition(false);
    m_time->setTabularDigits(true);  // the playhead's time moves under the pointer without jitter
    m_time->setObjectName(u"playhead"_s);
    m_time->setFixedWidth(58);
    first->addWidget(m_time);
    first->addWidget(new TrimBar(model, 48), 1);
    auto* lengths = new QVBoxLayout;
    lengths->setSpacing(1);
    m_length = new TextLabel(QString(), Theme::font(15, QFont::DemiBold, Theme::Design::rounded));
    m_length->setObjectName(u"length"_s);
    m_length->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_lengthNote = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    m_lengthNote->setObjectName(u"lengthNote"_s);
    m_lengthNote->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lengths->addWidget(m_length);
    lengths->addWidget(m_lengthNote);
    auto* lengthBox = new QWidget;
    lengthBox->setFixedWidth(76);
    lengthBox->setLayout(lengths);
    first->addWidget(lengthBox);
    rows->addLayout(first);

    // The status row: the running export, or the last one.
    m_progressRow = new QWidget;
    m_progressRow->setObjectName(u"exportProgress"_s);
    auto* progress = new QHBoxLayout(m_progressRow);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(12);
    m_progressTitle = new TextLabel(QString(), Theme::rowTitle());
    m_progress = new QProgressBar;
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_percent = new TextLabel(QString(), Theme::caption(), TextStyle::secondary);
    m_percent->setObjectName(u"percent"_s);
    m_percent->setFixedWidth(36);
    m_percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(u"cancelExport"_s);
    connect(cancel, &QPushButton::clicked, this, [this] { m_model.cancelExport(); });
    progress->addWidget(m_progressTitle);
    progress->addWidget(m_progress, 1);
    progress->addWidget(m_percent);
    progress->addWidget(cancel);
    rows->addWidget(m_progressRow);
    m_doneRow = new QWidget;
    m_doneRow->setObjectName(u"lastExport"_s);
    auto* done = new QHBoxLayout(m_doneRow);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(8);
    auto* check = new QLabel;
    check->setPixmap(Symbols::icon(u"checkmark.circle.fill"_s, 14, Theme::green()).pixmap(16, 16));
    done->addWidget(check);
    m_doneName = new TextLabel(QString(), Theme::rowTitle());
    m_doneName->setObjectName(u"lastExportName"_s);
    done->addWidget(m_doneName);
    m_doneSize = new TextLabel(QString(), Theme::rowSubtitle(), TextStyle::secondary);
    done->addWidget(m_doneSize);
    done->addStretch(1);
    auto* reveal = new LinkButton(tr("Show in Files"), Theme::rowSubtitle());
    reveal->setAction([this] {
        if (m_model.lastExport()) Platform::services().workspace->revealFile(*m_model.lastExport());
    });
    done->addWidget(reveal);
    rows->addWidget(m_doneRow);
    column->addWidget(controls);

    // The toolbar.
    auto* bar = window->addToolBar(tr("Editor"));
    bar->setObjectName(u"editorToolbar"_s);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_resetTrim = bar->addAction(tr("Reset trim"), [this] { m_model.resetTrim(); });
    Symbols::setIcon(m_resetTrim, u"arrow.uturn.backward"_s, 14);
    m_resetTrim->setToolTip(tr("Use the whole recording"));
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    QAction* copy = bar->addAction(tr("Copy"), [this] { m_model.copyFile(); });
    Symbols::setIcon(copy, u"doc.on.doc"_s, 14);
    copy->setToolTip(tr("Copy the file"));
    QAction* shareAction = bar->addAction(tr("Share"), [this] { share(); });
    Symbols::setIcon(shareAction, u"square.and.arrow.up"_s, 14);
    shareAction->setToolTip(tr("Share"));
    auto* more = new QToolButton;
    more->setObjectName(u"more"_s);
    more->setText(tr("More"));
    Symbols::setIcon(more, u"ellipsis.circle"_s, 14);
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0; }"_s);
    auto* moreMenu = new QMenu(more);
    Symbols::setIcon(moreMenu->addAction(tr("Show in Files"), [this] { m_model.reveal(); }), u"folder"_s, 14);
    moreMenu->addSeparator();
    Symbols::setIcon(moreMenu->addAction(tr("Move to Trash"), [this] { m_model.moveToTrash(m_window); }),
                     u"trash"_s, 14);
    more->setMenu(moreMenu);
    bar->addWidget(more);
    m_gif = bar->addAction(tr("GIF"), [this] { showGIFOptions(); });
    m_gif->setToolTip(tr("Export an animated GIF"));
    // "Export MP4" as a prominent button for the usual quality, with the other
    // qualities in a menu on its right.
    auto* exportGroup = new QWidget;
    auto* exportRow = new QHBoxLayout(exportGroup);
    exportRow->setContentsMargins(4, 0, 4, 0);
    exportRow->setSpacing(2);
    m_export = new QPushButton(tr("Export MP4"));
    m_export->setObjectName(u"exportMP4"_s);
    m_export->setDefault(true);
    m_export->setToolTip(tr("Export as MP4 (click for 1080p, or choose a quality)"));
    connect(m_export, &QPushButton::clicked, this, [this] { m_model.exportMP4(VideoQuality::p1080); });
    m_exportQualities = new QToolButton;
    m_exportQualities->setObjectName(u"exportQualities"_s);
    Symbols::setIcon(m_exportQualities, u"chevron.down"_s, 14);
    m_exportQualities->setToolTip(m_export->toolTip());
    m_exportQualities->setPopupMode(QToolButton::InstantPopup);
    m_exportQualities->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0; }"_s);
    auto* qualities = new QMenu(m_exportQualities);
    for (VideoQuality quality : allVideoQualities) {
        QAction* entry = qualities->addAction(title(quality) + u'\n' + detail(quality),
                                              [this, quality] { m_model.exportMP4(quality); });
        entry->setObjectName(rawValue(quality));
    }
    m_exportQualities->setMenu(qualities);
    exportRow->addWidget(m_export);
    exportRow->addWidget(m_exportQualities);
    bar->addWidget(exportGroup);
    // A toolbar gives its buttons no focus: Tab reaches Copy, Share and the rest here as it does
    // every other control of the window.
    for (QToolButton* button : bar->findChildren<QToolButton*>())
        if (button->objectName() != u"qt_toolbar_ext_button"_s) button->setFocusPolicy(Qt::TabFocus);

    qApp->installEventFilter(this);
    connect(&model, &RecordingEditorModel::changed, this, [this] { refresh(); });
    connect(&model, &RecordingEditorModel::exportChanged, this, [this] { refresh(); });
    refresh();
}

QString RecordingEditorView::subtitle() const {
    QStringList parts;
    const QSize size = m_model.videoSize();
    if (!size.isEmpty()) parts << QString::number(size.width()) + u" × "_s + QString::number(size.height());
    if (const auto bytes = m_model.fileSize()) parts << sizeText(*bytes);
    if (m_model.audioTracks() == 1) parts << tr("1 audio track");
    if (m_model.audioTracks() >= 2) parts << QString::number(m_model.audioTracks()) + tr(" audio tracks");
    return parts.join(u" · "_s);
}

void RecordingEditorView::refresh() {
    m_play->setSymbol(m_model.isPlaying() ? u"pause.fill"_s : u"play.fill"_s);
    m_time->setText(time(m_model.currentTime()));
    const double length = std::max(0.0, m_model.end() - m_model.start());
    const bool trimmed = m_model.isTrimmed();
    m_length->setText(time(length));
    if (trimmed)
        m_length->setColor(Theme::accent());
    else
        m_length->setTextStyle(TextStyle::primary);
    m_lengthNote->setText(trimmed ? tr("Trimmed") : tr("Full length"));
    m_resetTrim->setVisible(trimmed);
    const bool exporting = m_model.exportProgress().has_value();
    m_progressRow->setVisible(exporting);
    if (exporting) {
        const double p = *m_model.exportProgress();
        m_progressTitle->setText(m_model.exportTitle());
        m_progress->setValue(int(std::lround(p * 1000)));
        m_percent->setText(QString::number(std::lround(p * 100)) + u'%');
    }
    const bool last = !exporting && m_model.lastExport().has_value();
    m_doneRow->setVisible(last);
    if (last) {
        m_doneName->setText(QFileInfo(*m_model.lastExport()).fileName());
        const auto bytes = fileSize(*m_model.lastExport());
        m_doneSize->setText(bytes ? sizeText(*bytes) : QString());
        m_doneSize->setVisible(bytes.has_value());
    }
    m_gif->setEnabled(!exporting);
    m_export->setEnabled(!exporting);
    m_exportQualities->setEnabled(!exporting);
    const QString name = QFileInfo(m_model.url()).completeBaseName();
    const QString sub = subtitle();
    m_window->setWindowTitle(sub.isEmpty() ? name : name + u" — "_s + sub);
}

void RecordingEditorView::showGIFOptions() {
    if (m_model.exportProgress()) return;
    const double length = std::max(0.0, m_model.end() - m_model.start());
    QPointer<RecordingEditorView> self = this;
    auto* popup = new GIFOptions(length, [self](int fps, int width) {
        if (!self) return;
        if (self->m_gifPopup) self->m_gifPopup->close();
        self->m_model.exportGIF(fps, width);
    });
    popup->setAttribute(Qt::WA_DeleteOnClose);
    m_gifPopup = popup;
    QWidget* anchor = nullptr;
    QToolBar* bar = m_window->findChild<QToolBar*>(u"editorToolbar"_s);
    if (bar) anchor = bar->widgetForAction(m_gif);
    const QPoint at = anchor ? anchor->mapToGlobal(QPoint(anchor->width() / 2 - 130, anchor->height()))
                             : m_window->mapToGlobal(QPoint(m_window->width() - 300, 40));
    popup->move(at);
    popup->show();
}

void RecordingEditorView::share() {
    QToolBar* bar = m_window->findChild<QToolBar*>(u"editorToolbar"_s);
    QWidget* anchor = nullptr;
    if (bar)
        for (QAction* action : bar->actions())
            if (action->text() == tr("Share")) anchor = bar->widgetForAction(action);
    if (CaptureThumbnails::shared().showShareMenu)
        CaptureThumbnails::shared().showShareMenu(m_model.lastExport().value_or(m_model.url()), anchor, {});
}

bool RecordingEditorView::handleKey(QKeyEvent* event) {
    constexpr auto blocked = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (event->modifiers() & blocked) return false;
    // A field being edited keeps its keys.
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
        qobject_cast<QPlainTextEdit*>(focus))
        return false;
    const QString text = event->text().toLower();
    const bool space = event->key() == Qt::Key_Space || text == u" "_s;
    // A toolbar button takes the focus from Tab only: Space or Return there is a press of it
    // (one with a menu opens it on Space by itself).
    auto* button = qobject_cast<QToolButton*>(focus);
    if (button && button->window() == m_window &&
        (space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (button->menu()) return !space;
        button->click();
        return true;
    }
    if (space) {
        m_model.togglePlay();
        return true;
    }
    if (event->key() == Qt::Key_I) {
        m_model.setStart(m_model.currentTime());
        return true;
    }
    if (event->key() == Qt::Key_O) {
        m_model.setEnd(m_model.currentTime());
        return true;
    }
    if (event->key() == Qt::Key_Right) {
        m_model.seek(m_model.currentTime() + 1.0 / 30);
        return true;
    }
    if (event->key() == Qt::Key_Left) {
        m_model.seek(m_model.currentTime() - 1.0 / 30);
        return true;
    }
    return false;
}

bool RecordingEditorView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only this editor's own window: popups and other windows keep their keys.
    if (!widget || widget->window() != m_window) return false;
    return handleKey(static_cast<QKeyEvent*>(event));
}

}  // namespace quillmar
