#include "Features/Capture/Scroll/ScrollingCapture.h"

#include "Base/MainThread.h"
#include "Base/SerialQueue.h"
#include "Core/FrontmostApp.h"
#include "Core/HUD.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Features/Capture/CaptureEngine.h"
#include "Features/Capture/CaptureOutput.h"
#include "Platform/Events/Events.h"
#include "Platform/Platform.h"
#include "Platform/ScreenCoordinates.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmar {

namespace {

/// The prominent Done button: the accent capsule, its label in the colour that
/// reads on the accent.
class ScrollDoneButton : public PressableButton {
public:
    ScrollDoneButton() : PressableButton(0.94, false, 12) {}

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.fillPath(Theme::continuousRect(rect, 12), Theme::accent());
        p.setFont(font());
        p.setPen(Theme::onAccent());
        p.drawText(rect, Qt::AlignCenter, text());
    }
};

}  // namespace

// --- AreaFrameView ----------------------------------------------------------

AreaFrameView::AreaFrameView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void AreaFrameView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::white, 2);
    pen.setDashPattern({3, 2});  // 6 points drawn, 4 apart, in units of the 2-point width
    p.setPen(pen);
    p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
}

QWidget* AreaFrameView::showAround(const QRectF& area) {
    // The border: 3 points around the area, letting every click and wheel
    // turn through to the application below.
    QWidget* border = CaptureChrome::makeWindow(true);
    auto* frame = new AreaFrameView(border);
    const QRect outer = area.adjusted(-3, -3, 3, 3).toAlignedRect();
    border->setGeometry(outer);
    frame->setGeometry(QRect(QPoint(0, 0), outer.size()));
    // Only the margin is the window: the area itself stays the application's
    // own pixels, with or without a compositor, and no frame needs the border hidden.
    const QRectF whole(QPointF(0, 0), QSizeF(outer.size()));
    QPainterPath ring;
    ring.addRect(whole);
    ring.addRect(whole.adjusted(3, 3, -3, -3));
    WindowShape::setOutline(
        border, [ring] { return ring; }, WindowShape::Cut::always);
    border->show();
    CaptureChrome::add(border);
    return border;
}

// --- ScrollCaptureControls --------------------------------------------------

ScrollCaptureControls::ScrollCaptureControls(ScrollingCapture& session, QWidget* parent)
    : QWidget(parent), m_session(session) {
    setAttribute(Qt::WA_TranslucentBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10 + 16, 10 + 6, 10 + 6, 10 + 6);
    row->setSpacing(12);
    m_icon = new SymbolView(ScrollingCapture::symbol(ScrollingCapture::Hint::start), 16);
    m_icon->setFixedWidth(22);
    row->addWidget(m_icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    m_title = new TextLabel({}, Theme::rowTitle());
    m_detail = new TextLabel({}, Theme::rowSubtitle(), TextStyle::secondary);
    m_title->setMinimumWidth(210);
    m_detail->setMinimumWidth(210);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts);
    m_auto = new PressableButton(0.94, true, 12);
    m_auto->setSymbol(QStringLiteral("arrow.down.circle"));
    m_auto->setToolTip(tr("Scroll by itself until the end"));
    m_auto->setCheckable(true);
    m_auto->setAction([this] { m_session.setAutoScroll(!m_session.autoScroll()); });
    row->addWidget(m_auto);
    auto* cancel = new PressableButton(0.94, true, 12);
    cancel->setText(tr("Cancel"));
    cancel->setAction([this] { m_session.cancel(); });
    row->addWidget(cancel);
    m_done = new ScrollDoneButton;
    m_done->setText(tr("Done"));
    m_done->setMinimumWidth(52);
    m_done->setAction([this] { m_session.finish(); });
    row->addWidget(m_done);
    connect(&m_session, &ScrollingCapture::changed, this, &ScrollCaptureControls::refresh);
    refresh();
}

QSize ScrollCaptureControls::sizeHint() const { return layout()->sizeHint(); }

void ScrollCaptureControls::refresh() {
    const ScrollingCapture::Hint hint = m_session.hint();
    m_icon->setSymbol(ScrollingCapture::symbol(hint));
    m_icon->setColor(hint == ScrollingCapture::Hint::tooFast ? Theme::orange() : Theme::accent());
    m_title->setText(ScrollingCapture::title(hint, m_session.capturedHeight()));
    m_detail->setText(ScrollingCapture::detail(hint));
    m_done->setText(m_session.isFinishing() ? QStringLiteral("…") : tr("Done"));
    m_done->setEnabled(!m_session.isFinishing());
    m_auto->setChecked(m_session.autoScroll());
    update();
}

void ScrollCaptureControls::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(10, 10, -10, -10);
    WindowGlass::paint(p, capsule, capsule.height() / 2, false, WindowGlass::Material::regular,
                       Theme::isDark());
    // The auto-scroll state, drawn under its symbol.
    p.setPen(Qt::NoPen);
    if (m_auto->isChecked()) {
        p.setBrush(Theme::accent().lighter(150));
        p.drawRoundedRect(QRectF(m_auto->geometry()), 12, 12);
    }
}

// --- ScrollingCapture -------------------------------------------------------

ScrollingCapture& ScrollingCapture::shared() {
    static ScrollingCapture* session = new ScrollingCapture;
    return *session;
}

ScrollingCapture::ScrollingCapture()
    : m_queue(std::make_unique<SerialQueue>(QStringLiteral("com.quillmar.capture.scroll"))) {
    m_next.setSingleShot(true);
    deliver = [](const QImage& image, double scale, const std::optional<QString>& app) {
        CaptureOutput::deliver(image, scale, CaptureMode::scrolling, app);
    };
}

ScrollingCapture::~ScrollingCapture() {
    m_queue->drain();
    delete m_frameWindow.data();
    delete m_controlsPanel.data();
}

QString ScrollingCapture::title(Hint hint, int capturedHeight) {
    switch (hint) {
        case Hint::start: return tr("Scroll to capture");
        case Hint::capturing: return QLocale().toString(capturedHeight) + tr(" pt captured");
        case Hint::tooFast: return tr("Scroll a little slower");
        case Hint::full: return tr("That's the longest it can be");
    }
    return {};
}

QString ScrollingCapture::detail(Hint hint) {
    switch (hint) {
        case Hint::start: return tr("Use the wheel, the scroll bar or the keyboard.");
        case Hint::capturing: return tr("Keep scrolling, or click Done.");
        case Hint::tooFast: return tr("Some of the page went by too fast to stitch.");
        case Hint::full: return tr("Click Done to keep it.");
    }
    return {};
}

QString ScrollingCapture::symbol(Hint hint) {
    return hint == Hint::tooFast ? QStringLiteral("tortoise")
                                 : QStringLiteral("arrow.up.and.down.text.horizontal");
}

QRectF ScrollingCapture::controlsFrame(const QRectF& area, const QSizeF& size, const QRectF& visible) {
    const double w = size.width(), h = size.height();
    double x = area.center().x() - w / 2;
    double y = area.bottom() + 10;                          // below the area
    if (y + h > visible.bottom()) y = area.top() - 10 - h;  // above it
    if (y < visible.top()) y = area.bottom() - 12 - h;      // inside, near its lower edge
    x = std::max(x, visible.left() + 8);
    x = std::min(x, visible.right() - w - 8);
    return QRectF(x, y, w, h);
}

void ScrollingCapture::setHint(Hint hint) {
    if (m_hint == hint) return;
    m_hint = hint;
    Q_EMIT changed();
}

void ScrollingCapture::start(quint32 displayID, const QRectF& rect) {
    if (m_active) return;
    m_active = true;
    m_finishing = false;
    m_finishRequested = false;
    m_autoScroll = false;
    m_unmovedFrames = 0;
    m_capturedHeight = 0;
    m_hint = Hint::start;
    m_displayID = displayID;
    m_rect = rect;
    const std::optional<Platform::CaptureDisplay> display = CaptureEngine::screen(displayID);
    const QPointF origin = display ? QPointF(display->frame.topLeft()) : QPointF();
    m_area = rect.translated(origin);
    showChrome();
    const Platform::AppRef last = FrontmostApp::shared().last();
    m_app = last ? std::optional<QString>(last->localizedName()) : std::nullopt;
    Q_EMIT changed();
    const quint64 generation = ++m_generation;
    MainThread::post(this, [this, generation] { begin(generation); });
}

void ScrollingCapture::finish() {
    if (!m_active) return;
    m_finishRequested = true;
    m_finishing = true;
    Q_EMIT changed();
}

void ScrollingCapture::cancel() {
    if (!m_active) return;
    ++m_generation;  // late results of the running loop find another generation
    tearDown();
}

void ScrollingCapture::setAutoScroll(bool on) {
    if (!m_active || on == m_autoScroll) return;
    m_autoScroll = on;
    m_unmovedFrames = 0;
    Q_EMIT changed();
}

void ScrollingCapture::showChrome() {
    m_frameWindow = AreaFrameView::showAround(m_area);

    QWidget* bar = CaptureChrome::makeWindow(false);
    auto* controls = new ScrollCaptureControls(*this, bar);
    const QSize size = controls->sizeHint();
    controls->setGeometry(QRect(QPoint(0, 0), size));
    QScreen* screen = QGuiApplication::screenAt(m_area.center().toPoint());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : m_area;
    bar->setGeometry(controlsFrame(m_area, QSizeF(size), visible).toRect());
    const QRectF capsule = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(10, 10, -10, -10);
    WindowShape::setOutline(bar, [capsule] { return Theme::continuousRect(capsule, capsule.height() / 2); });
    bar->show();
    CaptureChrome::add(bar);
    m_controlsPanel = bar;
}

void ScrollingCapture::tearDown() {
    m_next.stop();
    for (QPointer<QWidget>* window : {&m_frameWindow, &m_controlsPanel}) {
        if (!*window) continue;
        CaptureChrome::remove(*window);
        (*window)->hide();
        (*window)->deleteLater();
        *window = nullptr;
    }
    m_active = false;
    m_finishing = false;
    m_autoScroll = false;
    Q_EMIT changed();
    Q_EMIT ended();
}

void ScrollingCapture::fail(const QString& detail) {
    tearDown();
    HUD::show(tr("Scrolling capture stopped"), QStringLiteral("exclamationmark.triangle"), detail);
}

void ScrollingCapture::begin(quint64 generation) {
    if (generation != m_generation) return;
    m_stitcher = std::make_shared<ScrollStitcher>();
    m_began.start();
    const Platform::ShareableContent content = CaptureEngine::content();
    const auto display =
        std::find_if(content.displays.begin(), content.displays.end(),
                     [&](const Platform::CaptureDisplay& d) { return d.displayID == m_displayID; });
    if (display == content.displays.end()) {
        fail(CaptureEngine::describe(CaptureEngine::Failure::displayGone));
        return;
    }
    // Leaving a window out of a frame takes it off the screen for that moment:
    // only our overlays over the area need it (the border never lies over it),
    // so nothing else flickers nine times a second.
    m_excluded.clear();
    const quint32 border = m_frameWindow ? quint32(m_frameWindow->winId()) : 0;
    for (const Platform::CaptureWindowInfo& w : CaptureEngine::chromeWindows(content)) {
        if (w.windowID == border) continue;
        QRectF frame = w.frame;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (frame.isEmpty() && top->testAttribute(Qt::WA_WState_Created) &&
                quint32(top->winId()) == w.windowID)
                frame = top->frameGeometry();
        if (frame.isEmpty() || frame.intersects(m_area)) m_excluded.push_back(w.windowID);
    }
    m_scale = display->scale > 0 ? display->scale : 1;
    captureNext(generation);
}

void ScrollingCapture::captureNext(quint64 generation) {
    if (generation != m_generation) return;
    QElapsedTimer t0;
    t0.start();
    const bool wasFinishing = m_finishRequested;
    const CaptureEngine::Result result = CaptureEngine::snapshot(m_displayID, m_excluded, m_rect, false);
    if (!result) {
        fail(result.message);
        return;
    }
    const QImage image = result.snapshot->image;
    std::shared_ptr<ScrollStitcher> stitcher = m_stitcher;
    const qint64 startedMs = t0.msecsSinceReference();
    using Outcome = std::pair<ScrollStitcher::Status, int>;
    m_queue->async<Outcome>(
        [stitcher, image] {
            const ScrollStitcher::Status status = stitcher->process(image);
            return Outcome{status, stitcher->plan() ? stitcher->plan()->totalRows() : 0};
        },
        this,
        [this, generation, wasFinishing, startedMs](Outcome outcome) {
            stitched(generation, outcome.first, outcome.second, wasFinishing, startedMs);
        });
}

void ScrollingCapture::stitched(quint64 generation, ScrollStitcher::Status status, int rows,
                                bool wasFinishing, qint64 startedMs) {
    if (generation != m_generation) return;
    const int height = int(std::lround(rows / m_scale));
    if (height != m_capturedHeight) {
        m_capturedHeight = height;
        Q_EMIT changed();
    }
    switch (status) {
        case ScrollStitcher::Status::started: setHint(Hint::start); break;
        case ScrollStitcher::Status::unchanged:
        case ScrollStitcher::Status::appended:
            if (m_capturedHeight > int(m_rect.height())) setHint(Hint::capturing);
            break;
        case ScrollStitcher::Status::tooFast: setHint(Hint::tooFast); break;
        case ScrollStitcher::Status::full:
            setHint(Hint::full);
            complete(generation);
            return;
    }
    if (wasFinishing || m_began.elapsed() > timeLimitMs) {
        complete(generation);
        return;
    }
    if (m_autoScroll) {
        // The content stopped moving under repeated wheel clicks: its end.
        m_unmovedFrames = status == ScrollStitcher::Status::unchanged ? m_unmovedFrames + 1 : 0;
        if (m_unmovedFrames >= autoScrollEndFrames) {
            finish();
        } else {
            scrollStep();
        }
    }
    QElapsedTimer now;
    now.start();
    const qint64 elapsed = now.msecsSinceReference() - startedMs;
    const int wait = int(std::max<qint64>(0, frameIntervalMs - elapsed));
    m_next.disconnect();
    connect(&m_next, &QTimer::timeout, this, [this, generation] { captureNext(generation); });
    m_next.start(wait);
}

void ScrollingCapture::scrollStep() {
    // Wheel clicks go to the window under the pointer: keep the pointer over the area.
    if (!m_area.contains(QCursor::pos())) QCursor::setPos(m_area.center().toPoint());
    auto event = std::make_shared<Platform::Event>();
    event->type = Platform::EventType::scrollWheel;
    event->scrollDeltaY = -autoScrollClicks;  // negative: the content moves up
    event->location = Platform::flipped(QRectF(QCursor::pos(), QSizeF(0, 0))).topLeft();
    Platform::services().events->post(event, Platform::TapLocation::session);
}

void ScrollingCapture::complete(quint64 generation) {
    if (generation != m_generation) return;
    std::shared_ptr<ScrollStitcher> stitcher = m_stitcher;
    m_queue->async<std::optional<QImage>>(
        [stitcher] { return stitcher->compose(); }, this,
        [this, generation](std::optional<QImage> result) {
            if (generation != m_generation) return;
            const double scale = m_scale;
            const std::optional<QString> app = m_app;
            ++m_generation;
            tearDown();
            m_stitcher.reset();
            if (result && deliver)
                deliver(*result, scale, app);
            else if (!result)
                HUD::show(tr("Nothing was captured"), QStringLiteral("arrow.up.and.down.text.horizontal"));
        });
}

}  // namespace quillmar
