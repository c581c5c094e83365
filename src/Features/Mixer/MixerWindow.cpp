#include "Features/Mixer/MixerWindow.h"
#include "Platform/WindowOpacity.h"

#include "Core/FeatureStore.h"
#include "Core/FloatingPanel.h"
#include "Design/EmptyState.h"
#include "Design/ModuleButtons.h"
#include "Design/ScreenFit.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Features/Mixer/MixerModule.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerViews.h"
#include "Features/Sound/AudioDevices.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace quillmar {

// ---- MixerWindowView

MixerWindowView::MixerWindowView(AudioMixer& mixer, FeatureStore* features, AudioDevices* audio,
                                 std::function<void()> close, QWidget* parent)
    : QWidget(parent), m_mixer(mixer), m_features(features), m_audio(audio), m_close(std::move(close)) {
    setObjectName(QStringLiteral("mixerWindowView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(MixerWindowController::kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 10);
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(new TextLabel(QStringLiteral("Volume mixer"), Theme::font(15, QFont::DemiBold)));
    m_subtitle = new TextLabel({}, Theme::font(11), TextStyle::secondary);
    m_subtitle->setObjectName(QStringLiteral("mixer.subtitle"));
    m_subtitle->setNumericTransition(true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    auto* settings = new CircleIconButton(
        QStringLiteral("gearshape"), QStringLiteral("Mixer settings"), false, 26, [this] {
            if (m_close) m_close();
            const SettingsEnvironment& env = SettingsEnvironment::current();
            if (env.openSettings) env.openSettings(SettingsSelection::module(QStringLiteral("mixer")));
        });
    settings->setObjectName(QStringLiteral("mixer.settings"));
    header->addWidget(settings);
    layout->addLayout(header);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* body = new QWidget;
    m_list = new QVBoxLayout(body);
    m_list->setContentsMargins(12, 0, 12, 12);
    m_list->setSpacing(10);
    m_notice = new TextLabel({}, Theme::font(11), TextStyle::secondary);
    m_notice->setObjectName(QStringLiteral("mixer.notice"));
    m_notice->setMaxLines(3);
    m_list->addWidget(m_notice);
    m_consent = new ConsentNotice(m_mixer, false);
    m_list->addWidget(m_consent);
    if (m_audio) {
        m_output = new SystemOutputModule(*m_audio);
        m_list->addWidget(m_output);
    }
    m_empty = new EmptyState(QStringLiteral("speaker.wave.2"), QStringLiteral("No apps are using sound"),
                             QStringLiteral("Apps show up here as soon as they open an audio connection."));
    m_list->addWidget(m_empty);
    m_list->addStretch(1);
    m_scroll->setWidget(body);
    // Set after setWidget, which turns it on: the window's own glass shows through
    // in either appearance.
    body->setAutoFillBackground(false);
    layout->addWidget(m_scroll);

    connect(&m_mixer, &AudioMixer::appsChanged, this, &MixerWindowView::refresh);
    // Only the consent notice follows the access state; the list itself does not change.
    connect(&m_mixer, &AudioMixer::stateChanged, this, [this] {
        if (m_consent->isVisibleTo(this) != ConsentNotice::wanted(m_mixer)) refresh();
    });
    connect(&m_mixer.store(), &MixerStore::changed, this, &MixerWindowView::refresh);
    if (m_features) connect(m_features, &FeatureStore::enabledChanged, this, &MixerWindowView::refresh);
    if (m_audio) connect(m_audio, &AudioDevices::volumeChanged, this, &MixerWindowView::refresh);
    refresh();
}

QString MixerWindowView::subtitle(size_t playing) {
    if (playing == 0) return QStringLiteral("Nothing playing");
    if (playing == 1) return QStringLiteral("1 app playing");
    return QString::number(playing) + QStringLiteral(" apps playing");
}

void MixerWindowView::refresh() {
    const std::vector<AudioMixer::App> apps = m_mixer.visibleApps();
    size_t playing = 0;
    for (const auto& a : apps) playing += a.isPlaying ? 1 : 0;
    m_subtitle->setText(subtitle(playing));

    // Where the sound server cannot be reached the window says so first.
    const std::optional<QString> reason = m_audio ? m_audio->unavailableReason() : std::nullopt;
    m_notice->setText(reason.value_or(QString()));
    m_notice->setVisible(reason.has_value());
    m_consent->setVisible(ConsentNotice::wanted(m_mixer));
    if (m_output) m_output->setVisible(!m_features || m_features->isEnabled(FeatureID::sound));

    std::vector<MixerAppRow*> rows;
    int index = m_list->indexOf(m_empty) + 1;
    for (const auto& app : apps) {
        auto it =
            std::find_if(m_rows.begin(), m_rows.end(), [&](MixerAppRow* r) { return r->app().id == app.id; });
        MixerAppRow* row = nullptr;
        if (it != m_rows.end()) {
            row = *it;
            m_rows.erase(it);
            row->setApp(app);
        } else {
            row = new MixerAppRow(app, m_mixer);
        }
        m_list->insertWidget(index++, row);
        // Shown now, not when the layout gets to it: a row still hidden counts for nothing
        // in the height measured below.
        row->setVisible(true);
        rows.push_back(row);
    }
    for (MixerAppRow* gone : m_rows) gone->deleteLater();
    m_rows = std::move(rows);
    m_empty->setVisible(apps.empty());

    // The list grows with its content between 80 and 504 points, then scrolls.
    QWidget* body = m_scroll->widget();
    const int content = body->hasHeightForWidth() ? body->heightForWidth(MixerWindowController::kWidth)
                                                  : body->sizeHint().height();
    m_scroll->setFixedHeight(std::clamp(content, 80, 504));
    // The list's least height is the one measured: the scroll area would take its rows' least
    // heights instead, which wrapped texts overstate, and show a scroll bar beside a list that fits.
    body->setMinimumHeight(content);
    adjustSize();
    Q_EMIT contentResized();
}

void MixerWindowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    WindowGlass::paint(p, QRectF(rect()), kCornerRadius, true, WindowGlass::Material::regular,
                       Theme::isDark());
}

// ---- MixerWindowController

MixerWindowController& MixerWindowController::shared() {
    static MixerWindowController* controller = new MixerWindowController();
    return *controller;
}

void MixerWindowController::attach(FeatureStore* features, AudioDevices* audio) {
    // The window's view is bound to what it was made with: other ones get a new window.
    if (m_panel && (features != m_features || audio != m_audio)) {
        if (mixer().uiClaims().contains(QStringLiteral("window"))) mixer().release(QStringLiteral("window"));
        delete m_panel;
        m_panel = nullptr;
        m_view = nullptr;
    }
    m_features = features;
    m_audio = audio;
}

int MixerWindowController::placeX(int pointerX, int width, int left, int right) {
    int x = pointerX - width / 2;
    if (x <= left + 8) x = left + 8;
    return std::min(x, right - width - 8);
}

void MixerWindowController::makePanel() {
    m_panel = new FloatingPanel(QRect(0, 0, kWidth, 300));
    m_panel->setObjectName(QStringLiteral("mixerWindow"));
    m_view = new MixerWindowView(mixer(), m_features, m_audio, [this] { close(); });
    m_panel->setContent(m_view, Qt::AlignTop);
    // Cut to the glass the view paints, pixel for pixel what the glass underlays in its tone
    // where no compositor runs: a corner pixel kept but left partly clear would show black.
    WindowShape::setOutline(m_panel, [view = QPointer<MixerWindowView>(m_view)] {
        return view ? Theme::continuousRect(QRectF(view->geometry()), MixerWindowView::kCornerRadius)
                    : QPainterPath();
    });
    m_panel->onResignKey = [this] {
        // A window that was just shown loses the focus to nobody when the drop-down panel it
        // was opened from finishes going away (the window manager hands focus out late on a
        // busy machine); it takes the focus back instead of closing.
        if (m_shown.isValid() && m_shown.elapsed() < 1500 && !QApplication::activeWindow()) {
            m_panel->activateWindow();
            return;
        }
        close();
    };
    m_panel->installEventFilter(this);
    // Hung below the top bar: a bar that moves or grows while the window is open takes it along.
    ScreenFit::followWorkArea(m_panel, [this] { place(m_panel->geometry().center().x()); });
    connect(m_view, &MixerWindowView::contentResized, this,
            [this] { QTimer::singleShot(0, this, [this] { fitHeight(); }); });
}

bool MixerWindowController::isShown() const {
    return m_panel && m_panel->isVisible() && Platform::WindowOpacity::of(m_panel) > 0;
}

QWidget* MixerWindowController::window() const { return m_panel; }

AudioMixer& MixerWindowController::mixer() const { return MixerModule::shared().mixer(); }

void MixerWindowController::show() {
    if (!m_features || !m_features->isEnabled(FeatureID::volumeMixer)) return;
    if (!m_panel) makePanel();
    ++m_generation;
    m_shown.start();
    m_panel->adjustSize();
    place(QCursor::pos().x());
    Platform::WindowOpacity::set(m_panel, 0);
    m_panel->show();
    // Measured again once shown: before, the view's parts are hidden and count for nothing.
    m_view->refresh();
    m_panel->raise();
    m_panel->activateWindow();
    auto* fade = new QVariantAnimation(m_panel);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(180);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<FloatingPanel> panel(m_panel);
    connect(fade, &QVariantAnimation::valueChanged, m_panel, [panel](const QVariant& v) {
        if (panel) Platform::WindowOpacity::set(panel, v.toDouble());
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    if (!mixer().uiClaims().contains(QStringLiteral("window"))) mixer().claim(QStringLiteral("window"));
}

void MixerWindowController::close() {
    if (!m_panel) return;
    if (mixer().uiClaims().contains(QStringLiteral("window"))) mixer().release(QStringLiteral("window"));
    if (!m_panel->isVisible()) return;
    const int generation = m_generation;
    auto* fade = new QVariantAnimation(m_panel);
    fade->setStartValue(Platform::WindowOpacity::of(m_panel));
    fade->setEndValue(0.0);
    fade->setDuration(140);
    fade->setEasingCurve(QEasingCurve::InCubic);
    QPointer<FloatingPanel> panel(m_panel);
    connect(fade, &QVariantAnimation::valueChanged, m_panel, [panel](const QVariant& v) {
        if (panel) Platform::WindowOpacity::set(panel, v.toDouble());
    });
    connect(fade, &QVariantAnimation::finished, m_panel, [this, panel, generation] {
        // A show() during the fade keeps the window on screen.
        if (panel && generation == m_generation) panel->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void MixerWindowController::place(int centreX) {
    QScreen* screen =
        QGuiApplication::screenAt(QPoint(centreX, m_panel->isVisible() ? m_panel->y() : QCursor::pos().y()));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect visible = screen->availableGeometry();
    m_anchorTop = visible.top() + 6;
    const int x = placeX(centreX, m_panel->width(), visible.left(), visible.right() + 1);
    m_panel->move(x, m_anchorTop);
}

void MixerWindowController::fitHeight() {
    if (!m_panel || !m_view) return;
    const int h = std::min(kMaxHeight, m_view->sizeHint().height());
    if (m_panel->height() == h) return;
    const int top = m_panel->isVisible() ? m_anchorTop : m_panel->geometry().top();
    m_panel->setGeometry(m_panel->x(), top, kWidth, h);
}

bool MixerWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_panel && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Esc closes, except while a typed level is being edited.
        if (key->key() == Qt::Key_Escape && !qobject_cast<QLineEdit*>(QApplication::focusWidget())) {
            close();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace quillmar
