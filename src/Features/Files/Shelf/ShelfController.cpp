#include "Features/Files/Shelf/ShelfController.h"
#include "Platform/WindowOpacity.h"

#include "Base/AppPaths.h"
#include "Base/MonotonicClock.h"
#include "Core/DefaultsStore.h"
#include "Core/FloatingPanel.h"
#include "Core/HUD.h"
#include "Core/Preferences.h"
#include "Features/Clipboard/ClipItem.h"
#include "Features/Clipboard/LinkPreviews.h"
#include "Features/Files/Shelf/ShelfDragWatcher.h"
#include "Features/Files/Shelf/ShelfPanel.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWindow>

#include <cmath>
#include <tuple>

namespace quillmar {

namespace {

std::vector<ShelfPlacement::Screen> desktopScreens() {
    std::vector<ShelfPlacement::Screen> out;
    QList<QScreen*> screens = QGuiApplication::screens();
    // The primary screen first, as the desktop orders them.
    std::stable_partition(screens.begin(), screens.end(),
                          [](QScreen* s) { return s == QGuiApplication::primaryScreen(); });
    for (QScreen* s : screens) out.push_back({QRectF(s->geometry()), QRectF(s->availableGeometry())});
    return out;
}

/// The first http or https link among `data`'s URLs.
}  // namespace

ShelfController::ShelfController(Context context, QObject* parent)
    : QObject(parent), m_context(std::move(context)) {
    if (!m_context.defaults) m_context.defaults = &DefaultsStore::standard();
    if (!m_context.preferences) m_context.preferences = &Preferences::shared();
    if (!m_context.drags) m_context.drags = Platform::services().dragWatch;
    if (!m_context.workspace) m_context.workspace = Platform::services().workspace;
    if (!m_context.screens) m_context.screens = desktopScreens;
    if (!m_context.pointer) m_context.pointer = [] { return QPointF(QCursor::pos()); };
    if (!m_context.now) m_context.now = systemUptime;
    if (!m_context.confirm) m_context.confirm = confirmDestructive;
    m_prefs = std::make_unique<FilesPreferences>(*m_context.defaults, *m_context.preferences);
    m_store = new ShelfStore(m_context.folders, this);
    m_watcher = new ShelfDragWatcher(m_context.drags, m_context.workspace, this);
    QPointer<ShelfController> self(this);
    m_watcher->onContentDrag = [self](QPointF at, std::optional<QString> source) {
        if (self) self->contentDragBegan(at, source);
    };
    m_watcher->onMove = [self](QPointF to) {
        if (self) self->dragMoved(to);
    };
    m_watcher->onEnd = [self] {
        if (self) self->dragEnded();
    };
    m_hideWork.setSingleShot(true);
    connect(&m_hideWork, &QTimer::timeout, this, [this] {
        if (m_isPinnedOpen || pointerOverPanel() || m_isDropTargeted) return;
        hide(true);
    });
    // The shelf floats over every window, but never over ours: one of them that comes to the
    // front where the shelf is (the shelf pinned open while the Cleaner opens under it) has the
    // shelf step aside, so that its buttons stay within reach.
    // The window is followed while it is in front: moved or resized onto the shelf, or activated
    // again after a move, it has the shelf step aside too.
    m_stepAsideWork.setSingleShot(true);
    m_stepAsideWork.setInterval(120);
    connect(&m_stepAsideWork, &QTimer::timeout, this, [this] { stepAsideFrom(m_frontWindow); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
        if (isOurWindow(window)) m_lastFront = window;
        watchFrontWindow(window);
        stepAsideFrom(window);
    });
    // The panel fits the new contents once the views have seen them.
    connect(m_store, &ShelfStore::itemsChanged, this, [this] {
        std::set<QUuid> kept;
        for (const QUuid& id : m_selection)
            if (m_store->item(id)) kept.insert(id);
        setSelection(std::move(kept));
        QMetaObject::invokeMethod(this, &ShelfController::itemsChanged, Qt::QueuedConnection);
    });
}

ShelfPanel* ShelfController::panel() const { return m_panel; }

ShelfController::~ShelfController() {
    if (m_panel) delete m_panel.data();
}

double ShelfController::now() const { return m_context.now(); }

void ShelfController::setSelection(std::set<QUuid> selection) {
    if (selection == m_selection) return;
    m_selection = std::move(selection);
    Q_EMIT selectionChanged();
}

void ShelfController::setHovered(std::optional<QUuid> id) {
    if (id == m_hovered) return;
    m_hovered = id;
    Q_EMIT hoveredChanged();
}

void ShelfController::setDropTargeted(bool on) {
    if (on == m_isDropTargeted) return;
    m_isDropTargeted = on;
    Q_EMIT dropTargetedChanged();
}

void ShelfController::setVisible(bool on) {
    if (on == m_isVisible) return;
    m_isVisible = on;
    Q_EMIT visibleChanged();
}

// --- size and placement ----------------------------------------------------------

QSizeF ShelfController::size() const {
    const int n = int(m_store->items().size());
    if (n == 0) return {kWidth, 228};
    const int rows = std::min(3, (n + 2) / 3);
    return {kWidth, 94.0 + 104.0 * rows + 6.0 * (rows - 1)};
}

QRectF ShelfController::visibleFrame(QPointF at) const {
    const std::vector<ShelfPlacement::Screen> screens = m_context.screens();
    for (const ShelfPlacement::Screen& s : screens) {
        const QRectF& f = s.frame;
        if (at.x() >= f.left() && at.x() < f.right() && at.y() >= f.top() && at.y() < f.bottom())
            return s.visibleFrame;
    }
    if (!screens.empty()) return screens.front().visibleFrame;
    return {0, 0, 1440, 900};
}

QRectF ShelfController::frameBeside(QPointF p) const {
    const QRectF v = visibleFrame(p);
    const double h = size().height();
    double x = p.x() + kGap;
    if (v.right() - kMargin < p.x() + kGap + kWidth) x = p.x() - kGap - kWidth;
    double y = p.y() - h / 2;
    x = std::max(x, v.left() + kMargin);
    y = std::max(y, v.top() + kMargin);
    x = std::min(x, v.right() - kWidth - kMargin);
    y = std::min(y, v.bottom() - h - kMargin);
    return {x, y, kWidth, h};
}

QRectF ShelfController::frameClearOf(const QRectF& frame, const QRectF& window, const QRectF& keep,
                                     const std::vector<QRectF>& controls) const {
    if (!frame.intersects(window)) return frame;
    const QRectF v = visibleFrame(window.center());
    const double h = frame.height();
    const auto onScreen = [&](double y) {
        return std::min(std::max(y, v.top() + kMargin), v.bottom() - h - kMargin);
    };
    const auto area = [](const QRectF& r, const QRectF& of) {
        const QRectF both = r.intersected(of);
        return both.width() * both.height();
    };
    // Covering the part to keep weighs more than covering a control, which weighs more than
    // covering the rest of the window. A control covered in part is lost as a whole: a switch
    // whose end is hidden can't be read or reached, so it counts with its whole rectangle.
    const auto covered = [&](const QRectF& r) {
        double onControls = 0;
        for (const QRectF& control : controls)
            if (r.intersects(control)) onControls += control.width() * control.height();
        return std::tuple{area(r, keep), onControls, area(r, window)};
    };
    const auto distance = [&](const QRectF& r) {
        return std::abs(r.left() - frame.left()) + std::abs(r.top() - frame.top());
    };
    // At its own height, or just above or below a control it would cover there.
    std::vector<double> heights{onScreen(frame.top())};
    for (const QRectF& control : controls) {
        heights.push_back(onScreen(control.bottom() + kMargin));
        heights.push_back(onScreen(control.top() - kMargin - h));
    }
    // Beside the window on either side, kept on the screen; the one that covers least wins, the
    // nearer one when they cover alike. Where none covers less than the panel's own place, it
    // stays: a jump onto a page's controls is worse than staying over its empty room.
    QRectF best = frame;
    auto least = covered(frame);
    for (const double side : {window.right() + kMargin, window.left() - kMargin - frame.width()}) {
        const double x = std::min(std::max(side, v.left() + kMargin), v.right() - frame.width() - kMargin);
        for (const double y : heights) {
            const QRectF candidate(x, y, frame.width(), h);
            const auto c = covered(candidate);
            if (c < least || (c == least && best != frame && distance(candidate) < distance(best))) {
                best = candidate;
                least = c;
            }
        }
    }
    // Where every place beside the window still covers a control, the page's own empty room
    // above or below those controls, straight up or down from where it is, may cover fewer.
    const auto onControls = [](const auto& c) { return std::pair{std::get<0>(c), std::get<1>(c)}; };
    for (const double y : heights) {
        const QRectF candidate(frame.left(), y, frame.width(), h);
        const auto c = covered(candidate);
        if (onControls(c) < onControls(least)) {
            best = candidate;
            least = c;
        }
    }
    return best;
}

bool ShelfController::isOurWindow(QWindow* window) const {
    return window && window->isVisible() && window->visibility() != QWindow::Minimized &&
           (!m_panel || window != m_panel->windowHandle()) &&
           (window->type() == Qt::Window || window->type() == Qt::Dialog);
}

QWindow* ShelfController::frontWindow() const {
    // The shelf itself, or a menu or the command bar, may have the keyboard: the window of ours
    // in front is then the one that had it last.
    if (QWindow* focus = QGuiApplication::focusWindow(); isOurWindow(focus)) return focus;
    return isOurWindow(m_lastFront) ? m_lastFront.data() : nullptr;
}

void ShelfController::stepAsideFrom(QWindow* window) {
    if (!m_panel || !m_panel->isVisible() || !isOurWindow(window)) return;
    // Where the shelf is going: shown again elsewhere, it is judged by where it lands.
    const QRectF frame(m_panel->targetFrame());
    const FloatingPanel::KeepClear parts = FloatingPanel::keepClearOf(window);
    const QRectF clear = frameClearOf(frame, QRectF(window->frameGeometry()), parts.keep, parts.controls);
    if (clear != frame) m_panel->animateFrame(clear.toAlignedRect(), 220, QEasingCurve::OutCubic);
}

void ShelfController::watchFrontWindow(QWindow* window) {
    if (window && m_panel && window == m_panel->windowHandle()) return;  // the shelf itself
    for (const auto& c : m_frontWatch) disconnect(c);
    m_frontWatch.clear();
    m_frontWindow = window;
    if (!window) return;
    const auto recheck = [this] { m_stepAsideWork.start(); };
    m_frontWatch = {connect(window, &QWindow::xChanged, this, recheck),
                    connect(window, &QWindow::yChanged, this, recheck),
                    connect(window, &QWindow::widthChanged, this, recheck),
                    connect(window, &QWindow::heightChanged, this, recheck),
                    connect(window, &QWindow::activeChanged, this, recheck)};
}

// --- showing and hiding ------------------------------------------------------------

void ShelfController::show() {
    if (!m_isEnabled) return;
    m_summonedForDrag = false;
    m_hideWork.stop();
    present(frameBeside(m_context.pointer()));
}

ShelfPanel* ShelfController::makePanel() {
    auto* panel = new ShelfPanel(this);
    // Moved by hand over our window in front, it keeps clear of that window's parts too.
    QPointer<ShelfController> self(this);
    panel->onMovedByHand = [self] {
        if (self) self->stepAsideFrom(self->frontWindow());
    };
    return panel;
}

void ShelfController::present(const QRectF& frame) {
    if (!m_panel) m_panel = makePanel();
    m_store->refreshAvailability();
    const QRect target = frame.toAlignedRect();
    if (m_panel->isVisible() && Platform::WindowOpacity::of(m_panel) > 0) {
        m_panel->animateFrame(target, 220, QEasingCurve::OutCubic);
        // A presentation during a fade-out brings the panel back fully.
        m_panel->fadeIn(0, false);
    } else {
        m_panel->setGeometry(target);
        m_panel->fadeIn(180, false);
    }
    setVisible(true);
    // Shown over the window of ours the user works in, it steps aside at once.
    QMetaObject::invokeMethod(
        this, [this] { stepAsideFrom(frontWindow()); }, Qt::QueuedConnection);
}

void ShelfController::hide(bool animated) {
    m_hideWork.stop();
    m_summonedForDrag = false;
    m_shownEdge.reset();
    setDropTargeted(false);
    setVisible(false);
    if (!m_panel || !m_panel->isVisible()) return;
    if (animated)
        m_panel->fadeOut(140);
    else
        m_panel->hideNow();
}

void ShelfController::itemsChanged() {
    if (!m_panel || !m_panel->isVisible()) return;
    const double h = size().height();
    const QRect old = m_panel->geometry();
    if (old.width() == kWidth && old.height() == h) return;
    QRectF frame(old.left(), old.top(), kWidth, h);
    const QRectF v = visibleFrame(frame.center());
    if (frame.bottom() > v.bottom() - kMargin) frame.moveBottom(v.bottom() - kMargin);
    m_panel->animateFrame(frame.toAlignedRect(), 220, QEasingCurve::InOutCubic);
}

void ShelfController::togglePin() {
    m_isPinnedOpen = !m_isPinnedOpen;
    Q_EMIT pinnedChanged();
    if (m_isPinnedOpen) {
        m_hideWork.stop();
        m_summonedForDrag = false;
    }
}

bool ShelfController::pointerOverPanel() const {
    // Also where no crossing event came: a drop ends a pointer grab without one.
    return m_pointerInside ||
           (m_panel && m_panel->isVisible() && m_panel->geometry().contains(m_context.pointer().toPoint()));
}

void ShelfController::scheduleIdleHide() {
    if (!m_summonedForDrag || m_isPinnedOpen || pointerOverPanel() || m_isDropTargeted ||
        m_watcher->isDragging())
        return;
    scheduleHide(5000);
}

void ShelfController::scheduleHide(int ms) {
    m_hideWork.stop();
    m_hideWork.start(ms);
}

void ShelfController::pointerEntered() {
    m_pointerInside = true;
    m_hideWork.stop();
}

void ShelfController::pointerExited() {
    m_pointerInside = false;
    if (!m_watcher->isDragging()) scheduleIdleHide();
}

void ShelfController::dropEntered() {
    setDropTargeted(true);
    m_hideWork.stop();
}

void ShelfController::dropExited() {
    setDropTargeted(false);
    if (m_summonedForDrag && !m_watcher->isDragging()) scheduleIdleHide();
}

void ShelfController::clearAll() {
    const int generated = m_store->generatedCount();
    if (generated > 0) {
        const QString phrase = generated == 1
                                   ? QStringLiteral("1 image or file that exists only on the shelf")
                                   : QString::number(generated) +
                                         QStringLiteral(" images or files that exist only on the shelf");
        if (!m_context.confirm(QStringLiteral("Clear the shelf?"),
                               QStringLiteral("This removes ") + phrase +
                                   QStringLiteral(". Your own files stay where they are."),
                               QStringLiteral("Clear Shelf")))
            return;
    }
    std::set<QUuid> all;
    for (const ShelfItem& i : m_store->items()) all.insert(i.id);
    remove(all);
    if (m_prefs->shelfHideWhenEmptied.get() && !m_isPinnedOpen) hide(true);
}

void ShelfController::add(const ClipItem& clip, const std::optional<QString>& imagePath) {
    const int before = int(m_store->items().size());
    const bool full = before >= ShelfStore::kLimit;
    bool added = false;
    bool pending = false;
    switch (clip.kind) {
        case ClipItem::Kind::link:
            if (clip.text) {
                m_store->addLink(*clip.text, LinkPreviews::shared().title(*clip.text));
                added = int(m_store->items().size()) > before;
            }
            break;
        case ClipItem::Kind::image:
            if (imagePath && QFileInfo::exists(*imagePath) && !full) {
                m_store->addCopyOf(*imagePath,
                                   FileNaming::pastedImageName(clip.date, QTimeZone::systemTimeZone()));
                pending = true;
            }
            break;
        case ClipItem::Kind::files:
            added = m_store->addFiles(clip.filePaths.value_or(QStringList())) > 0;
            break;
        case ClipItem::Kind::text:
            if (clip.text) {
                m_store->addText(*clip.text);
                added = int(m_store->items().size()) > before;
            }
            break;
    }
    // Said only for what was taken: a full shelf or content already there says so.
    if (added || pending)
        HUD::show(QStringLiteral("Added to the shelf"), QStringLiteral("tray.and.arrow.down"));
    else if (full)
        HUD::show(QStringLiteral("The shelf is full"), QStringLiteral("tray.full"),
                  QStringLiteral("Remove something to make room"));
    else
        HUD::show(QStringLiteral("Already on the shelf"), QStringLiteral("tray"));
}

// --- triggers --------------------------------------------------------------------

void ShelfController::applyTrigger() {
    if (m_isEnabled && m_prefs->shelfTrigger() != FilesPreferences::ShelfTrigger::manual)
        m_watcher->start();
    else
        m_watcher->stop();
}

void ShelfController::contentDragBegan(QPointF at, const std::optional<QString>& source) {
    const bool excluded = source && m_prefs->shelfExcludedApps.get().contains(*source);
    m_dragTracking = DragTracking{at, now(), excluded || m_draggingOut, m_draggingOut};
    m_droppedThisDrag = false;
    m_edgeDwell.reset();
    m_shake.samples.clear();
    m_hideWork.stop();
}

void ShelfController::summonBeside(QPointF point) {
    m_summonedForDrag = true;
    present(frameBeside(point));
}

void ShelfController::dragMoved(QPointF to) {
    if (!m_isEnabled || !m_dragTracking || m_dragTracking->excluded) return;
    const double t = now();
    switch (m_prefs->shelfTrigger()) {
        case FilesPreferences::ShelfTrigger::drag: {
            if (m_isVisible) return;
            const QPointF d = to - m_dragTracking->start;
            if (std::hypot(d.x(), d.y()) > 40 && t - m_dragTracking->since > 0.15) summonBeside(to);
            return;
        }
        case FilesPreferences::ShelfTrigger::shake:
            if (m_isVisible) return;
            if (m_shake.add(to.x(), t)) summonBeside(to);
            return;
        case FilesPreferences::ShelfTrigger::edge: edgeMoved(to, t); return;
        case FilesPreferences::ShelfTrigger::manual: return;
    }
}

void ShelfController::edgeMoved(QPointF point, double t) {
    if (m_shownEdge && m_summonedForDrag && !m_droppedThisDrag) {
        const QRectF v = visibleFrame(point);
        if ((*m_shownEdge == ShelfPlacement::Edge::right && v.right() - point.x() > 330) ||
            (*m_shownEdge == ShelfPlacement::Edge::left && point.x() - v.left() > 330))
            hide(true);
        return;
    }
    if (m_isVisible) return;
    const std::optional<ShelfPlacement::Edge> e = ShelfPlacement::edge(point, m_context.screens(), 160);
    if (!e) {
        m_edgeDwell.reset();
        return;
    }
    if (!m_edgeDwell || m_edgeDwell->edge != *e) {
        m_edgeDwell = EdgeDwell{*e, t};
        return;
    }
    if (t - m_edgeDwell->since < 0.15) return;
    const QRectF v = visibleFrame(point);
    const double h = size().height();
    const double x = *e == ShelfPlacement::Edge::right ? v.right() - kWidth - 10 : v.left() + 10;
    double y = std::max(point.y() - h / 2, v.top() + kMargin);
    y = std::min(y, v.bottom() - h - kMargin);
    m_summonedForDrag = true;
    present(QRectF(x, y, kWidth, h));
    m_shownEdge = *e;
}

void ShelfController::dragEnded() {
    const bool own = m_dragTracking && m_dragTracking->own;
    m_dragTracking.reset();
    m_edgeDwell.reset();
    if (own) return;
    if (m_summonedForDrag && m_isVisible) {
        if (m_droppedThisDrag)
            scheduleIdleHide();
        else
            scheduleHide(350);
    }
}

// --- dragging out and actions ----------------------------------------------------

std::vector<ShelfItem> ShelfController::items(const std::set<QUuid>& ids) const {
    std::vector<ShelfItem> out;
    for (const ShelfItem& i : m_store->items())
        if (ids.count(i.id)) out.push_back(i);
    return out;
}

std::set<QUuid> ShelfController::targetIDs() const {
    if (!m_selection.empty()) return m_selection;
    std::set<QUuid> all;
    for (const ShelfItem& i : m_store->items()) all.insert(i.id);
    return all;
}

std::vector<QUuid> ShelfController::dragIDs(const QUuid& grabbing) {
    if (!m_selection.count(grabbing)) setSelection({grabbing});
    std::vector<QUuid> out;
    for (const ShelfItem& i : m_store->items())
        if (m_selection.count(i.id) && !m_store->missing().count(i.id)) out.push_back(i.id);
    return out;
}

QMimeData* ShelfController::mimeData(const std::vector<ShelfItem>& items) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QStringList texts;
    QByteArray mozURL;
    for (const ShelfItem& i : items) {
        switch (i.kind) {
            case ShelfItem::Kind::file:
                if (i.path) {
                    urls << QUrl::fromLocalFile(*i.path);
                    texts << *i.path;
                }
                break;
            case ShelfItem::Kind::text:
                if (i.text) texts << *i.text;
                break;
            case ShelfItem::Kind::link:
                if (i.text) {
                    urls << QUrl(*i.text);
                    texts << *i.text;
                    const QString entry = *i.text + QLatin1Char('\n') + i.name.value_or(*i.text);
                    mozURL += QByteArray(reinterpret_cast<const char*>(entry.utf16()), entry.size() * 2);
                }
                break;
        }
    }
    if (!urls.isEmpty()) data->setUrls(urls);
    if (!texts.isEmpty()) data->setText(texts.join(QLatin1Char('\n')));
    if (!mozURL.isEmpty()) data->setData(QStringLiteral("text/x-moz-url"), mozURL);
    addImageData(items, *data);
    return data;
}

void ShelfController::addImageData(const std::vector<ShelfItem>& items, QMimeData& data) {
    // Programs that take pictures but no files (editors, chat boxes, web pages) read one
    // image from the drag's own data: a single image file also travels as its bytes, and
    // as PNG when it is stored in another format. Large pictures go as files only, so that
    // a drag never starts by reading a great deal.
    constexpr qint64 kLargestImage = 16 * 1000 * 1000;
    const ShelfItem* only = nullptr;
    for (const ShelfItem& i : items) {
        if (i.kind != ShelfItem::Kind::file || !i.path) continue;
        if (only) return;
        only = &i;
    }
    if (!only) return;
    const QFileInfo info(*only->path);
    if (!info.isFile() || info.isSymLink() || info.size() <= 0 || info.size() > kLargestImage) return;
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(info, QMimeDatabase::MatchContent);
    if (!type.name().startsWith(QLatin1String("image/"))) return;
    QFile file(info.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.read(kLargestImage + 1);
    if (bytes.size() != info.size()) return;
    data.setData(type.name(), bytes);
    if (type.name() == QLatin1String("image/png")) return;
    QImage image;
    if (!image.loadFromData(bytes)) return;
    QByteArray png;
    QBuffer buffer(&png);
    if (buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
        data.setData(QStringLiteral("image/png"), png);
}

void ShelfController::dragOutEnded(const std::vector<QUuid>& ids, bool accepted) {
    m_draggingOut = false;
    m_watcher->markPasteboardSeen();
    if (!accepted || !m_prefs->shelfRemoveAfterDragOut.get()) return;
    remove(std::set<QUuid>(ids.begin(), ids.end()));
    if (!m_store->items().empty()) return;
    if (m_prefs->shelfHideWhenEmptied.get() && !m_isPinnedOpen) hide(true);
}

void ShelfController::remove(const std::set<QUuid>& ids) {
    m_store->remove(ids);
    std::set<QUuid> kept;
    for (const QUuid& id : m_selection)
        if (!ids.count(id)) kept.insert(id);
    setSelection(std::move(kept));
}

void ShelfController::open(const std::set<QUuid>& ids) {
    for (const ShelfItem& i : items(ids)) {
        switch (i.kind) {
            case ShelfItem::Kind::file:
                if (i.path && m_context.workspace) m_context.workspace->openURL(QUrl::fromLocalFile(*i.path));
                break;
            case ShelfItem::Kind::text: quickLook({i.id}); break;
            case ShelfItem::Kind::link:
                if (i.text && m_context.workspace) {
                    const QUrl url(*i.text, QUrl::StrictMode);
                    if (url.isValid() && !url.scheme().isEmpty()) m_context.workspace->openURL(url);
                }
                break;
        }
    }
}

QStringList ShelfController::previewPaths(const std::set<QUuid>& ids) const {
    QStringList out;
    for (const ShelfItem& i : items(ids)) {
        if (i.kind == ShelfItem::Kind::file && i.path) {
            out << *i.path;
        } else if (i.kind == ShelfItem::Kind::text) {
            // In the private temporary folder, rewritten each time.
            const QString clean = AppPaths::temporary() + QStringLiteral("/Shelf Text ") +
                                  i.id.toString(QUuid::WithoutBraces).left(8) + QStringLiteral(".txt");
            QSaveFile file(clean);
            if (file.open(QIODevice::WriteOnly)) {
                file.write(i.text.value_or(QString()).toUtf8());
                file.commit();
            }
            out << clean;
        }
    }
    return out;
}

void ShelfController::quickLook(const std::set<QUuid>& ids) {
    if (!ids.empty() && ids != m_selection) setSelection(ids);
    const QStringList paths = previewPaths(m_selection.empty() ? targetIDs() : m_selection);
    if (paths.isEmpty() || !m_context.workspace) return;
    // The desktop has no shared preview panel: each file opens in its viewer.
    for (const QString& p : paths) m_context.workspace->openURL(QUrl::fromLocalFile(p));
}

void ShelfController::reveal(const std::set<QUuid>& ids) {
    if (!m_context.workspace) return;
    for (const ShelfItem& i : items(ids))
        if (i.kind == ShelfItem::Kind::file && i.path && QFileInfo::exists(*i.path))
            m_context.workspace->revealFile(*i.path);
}

void ShelfController::copy(const std::set<QUuid>& ids) {
    const std::vector<ShelfItem> found = items(ids);
    if (found.empty()) return;
    QGuiApplication::clipboard()->setMimeData(mimeData(found));
    HUD::show(
        found.size() == 1 ? QStringLiteral("Copied") : QStringLiteral("Copied %1 items").arg(found.size()),
        QStringLiteral("doc.on.doc"));
}

// --- pointer and keys ------------------------------------------------------------

void ShelfController::click(const QUuid& id, Qt::KeyboardModifiers modifiers) {
    if (modifiers & Qt::ControlModifier) {
        std::set<QUuid> s = m_selection;
        if (!s.erase(id)) s.insert(id);
        setSelection(std::move(s));
        return;
    }
    if (modifiers & Qt::ShiftModifier) {
        const std::vector<ShelfItem>& all = m_store->items();
        int anchor = -1, clicked = -1;
        for (int i = 0; i < int(all.size()); ++i) {
            if (anchor < 0 && m_selection.count(all[i].id)) anchor = i;
            if (all[i].id == id) clicked = i;
        }
        if (anchor >= 0 && clicked >= 0) {
            std::set<QUuid> s;
            for (int i = std::min(anchor, clicked); i <= std::max(anchor, clicked); ++i) s.insert(all[i].id);
            setSelection(std::move(s));
            return;
        }
    }
    setSelection({id});
}

void ShelfController::selectAll() {
    std::set<QUuid> all;
    for (const ShelfItem& i : m_store->items()) all.insert(i.id);
    setSelection(std::move(all));
}

QMenu* ShelfController::menu(const QUuid& id) {
    if (!m_selection.count(id)) setSelection({id});
    const std::set<QUuid> ids = m_selection;
    const std::vector<ShelfItem> found = items(ids);
    const int n = int(found.size());
    const bool anyFile = std::any_of(found.begin(), found.end(),
                                     [](const ShelfItem& i) { return i.kind == ShelfItem::Kind::file; });
    auto* menu = new QMenu;
    QPointer<ShelfController> self(this);
    const auto entry = [&](const QString& title, void (ShelfController::*action)(const std::set<QUuid>&)) {
        menu->addAction(title, [self, ids, action] {
            if (self) (self.data()->*action)(ids);
        });
    };
    entry(n < 2 ? QStringLiteral("Open") : QStringLiteral("Open %1 Items").arg(n), &ShelfController::open);
    entry(QStringLiteral("Quick Look"), &ShelfController::quickLook);
    if (anyFile) entry(QStringLiteral("Show in Files"), &ShelfController::reveal);
    menu->addSeparator();
    entry(QStringLiteral("Copy"), &ShelfController::copy);
    menu->addSeparator();
    entry(n < 2 ? QStringLiteral("Remove from Shelf") : QStringLiteral("Remove %1 Items from Shelf").arg(n),
          &ShelfController::remove);
    return menu;
}

void ShelfController::moveSelection(int key) {
    const std::vector<ShelfItem>& all = m_store->items();
    if (all.empty()) return;
    int current = -1;
    for (int i = 0; i < int(all.size()); ++i)
        if (m_selection.count(all[i].id)) current = i;
    int next = 0;
    if (current >= 0) {
        const int step = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : key == Qt::Key_Up ? -3 : 3;
        next = std::clamp(current + step, 0, int(all.size()) - 1);
    }
    setSelection({all[next].id});
}

bool ShelfController::handleKey(QKeyEvent* event) {
    const int key = event->key();
    switch (key) {
        case Qt::Key_Return:
            if (!m_selection.empty()) open(m_selection);
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            if (!m_selection.empty()) remove(m_selection);
            return true;
        case Qt::Key_Escape:
            if (!m_selection.empty())
                setSelection({});
            else
                hide(true);
            return true;
        case Qt::Key_Space: quickLook(m_selection); return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: moveSelection(key); return true;
        default: break;
    }
    // The command key of the original layout is Ctrl here.
    if (!(event->modifiers() & Qt::ControlModifier)) return false;
    switch (key) {
        case Qt::Key_A: selectAll(); return true;
        case Qt::Key_C: copy(targetIDs()); return true;
        case Qt::Key_Y: quickLook(m_selection); return true;
        case Qt::Key_W: hide(true); return true;
        case Qt::Key_R: reveal(targetIDs()); return true;
        default: return false;
    }
}

}  // namespace quillmar
