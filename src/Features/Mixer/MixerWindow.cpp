#include "Features/Mixer/MixerWindow.h"

#include "Core/FeatureStore.h"
#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Design/AppIconView.h"
#include "Design/EmptyState.h"
#include "Design/ModuleButtons.h"
#include "Design/ModuleSlider.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Features/Mixer/MixerLogic.h"
#include "Features/Mixer/MixerModule.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerViews.h"
#include "Features/Sound/AudioDeviceInfo.h"
#include "Features/Sound/AudioDevices.h"
#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsSelection.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace quillmar {
namespace {

QToolButton* menuLabel(const QString& help) {
    auto* button = new QToolButton;
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setFont(Theme::font(10.5));
    button->setCursor(Qt::PointingHandCursor);
    button->setMenu(new QMenu(button));
    return button;
}

/// The level beside a slider: 46 points, right-aligned, rounded digits.
TextLabel* levelLabel(const QString& name) {
    auto* label =
        new TextLabel({}, Theme::font(12, QFont::DemiBold, Theme::Design::rounded), TextStyle::secondary);
    label->setObjectName(name);
    label->setFixedWidth(46);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setNumericTransition(true);
    return label;
}

}  // namespace

RouteButton::RouteButton(QWidget* parent) : QToolButton(parent) {
    setPopupMode(QToolButton::InstantPopup);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(26, 26);
    setMenu(new QMenu(this));
}

void RouteButton::setFace(Face face, const QString& symbol) {
    if (face == m_face && symbol == m_symbol) return;
    m_face = face;
    m_symbol = symbol;
    update();
}

void RouteButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, 26, 26);
    QColor tint = Theme::label();
    if (m_face == Face::routed) {
        QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
        fill.setColorAt(0, Theme::accent().lighter(112));
        fill.setColorAt(1, Theme::accent());
        p.setBrush(fill);
        tint = Theme::onAccent();
    } else {
        p.setBrush(Theme::primary(0.09));
        if (m_face == Face::missing) tint = Theme::orange();
    }
    p.setPen(Qt::NoPen);
    if (isDown()) p.setOpacity(0.8);
    p.drawEllipse(circle);
    Symbols::icon(m_symbol, 13, tint).paint(&p, QRect(6, 6, 14, 14));
}

namespace {

QString withChevron(const QString& text) { return text + QStringLiteral("  \u2195"); }

QIcon deviceIcon(const QString& symbol) { return Symbols::icon(symbol, 14, Theme::label()); }

}  // namespace

// ---- MuteButton

MuteButton::MuteButton(const QString& name, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_name(name) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_button = new CircleIconButton(QStringLiteral("speaker.wave.2.fill"), {}, false, 26, std::move(action));
    m_button->setObjectName(QStringLiteral("mute"));
    layout->addWidget(m_button);
    setMuted(false);
}

void MuteButton::setMuted(bool muted) {
    m_muted = muted;
    m_button->setSymbol(muted ? QStringLiteral("speaker.slash.fill") : QStringLiteral("speaker.wave.2.fill"));
    m_button->setProminent(muted);
    m_button->setToolTip((muted ? QStringLiteral("Unmute ") : QStringLiteral("Mute ")) + m_name);
}

void MuteButton::setName(const QString& name) {
    m_name = name;
    setMuted(m_muted);
}

// ---- SystemOutputModule

SystemOutputModule::SystemOutputModule(AudioDevices& audio, QWidget* parent)
    : QWidget(parent), m_audio(audio) {
    setObjectName(QStringLiteral("systemOutput"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    m_symbol = new SymbolView(QStringLiteral("speaker.slash"), 13);
    m_symbol->setFixedSize(30, 30);
    top->addWidget(m_symbol);
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    names->addWidget(new TextLabel(QStringLiteral("Sound output"), Theme::font(12.5, QFont::DemiBold)));
    m_menu = menuLabel(QStringLiteral("Sound output"));
    m_menu->setObjectName(QStringLiteral("systemOutput.menu"));
    styleMenu();
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &SystemOutputModule::styleMenu);
    names->addWidget(m_menu, 0, Qt::AlignLeft);
    top->addLayout(names);
    top->addStretch(1);
    // On this desktop the whole computer is what the output belongs to.
    m_mute =
        new MuteButton(QStringLiteral("this computer"), [this] { m_audio.setMuted(!m_audio.isMuted()); });
    top->addWidget(m_mute);
    column->addLayout(top);

    auto* levelRow = new QHBoxLayout;
    levelRow->setSpacing(10);
    m_slider = new ModuleSlider(0, [](double v) {
        if (v == 0) return QStringLiteral("speaker.slash.fill");
        if (v < 0.34) return QStringLiteral("speaker.wave.1.fill");
        if (v < 0.67) return QStringLiteral("speaker.wave.2.fill");
        return QStringLiteral("speaker.wave.3.fill");
    });
    m_slider->setObjectName(QStringLiteral("systemOutput.slider"));
    m_slider->setFixedHeight(26);
    m_slider->setOnValueChanged([this](double v) {
        m_dragging = v;
        m_audio.setVolume(float(v));
        refresh();
    });
    m_slider->setOnEditingEnded([this] {
        m_dragging.reset();
        refresh();
    });
    levelRow->addWidget(m_slider, 1);
    m_level = levelLabel(QStringLiteral("systemOutput.level"));
    levelRow->addWidget(m_level);
    column->addLayout(levelRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
    connect(&m_audio, &AudioDevices::volumeChanged, this, &SystemOutputModule::refresh);
    connect(&m_audio, &AudioDevices::devicesChanged, this, &SystemOutputModule::refresh);
    connect(&m_audio, &AudioDevices::defaultsChanged, this, &SystemOutputModule::refresh);
    refresh();
}

void SystemOutputModule::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_audio.start();
}

QString SystemOutputModule::levelText() const {
    if (!m_audio.hasVolumeControl()) return QStringLiteral("Fixed");
    if (m_audio.isMuted()) return QStringLiteral("Muted");
    return Format::percent(m_dragging.value_or(m_audio.volume()));
}

void SystemOutputModule::styleMenu() {
    // The menu arrow is drawn into the text; the stock indicator is hidden.
    m_menu->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; color: %1; }"
                                         "QToolButton::menu-indicator { image: none; width: 0; }")
                              .arg(Theme::secondaryLabel().name(QColor::HexArgb)));
}

void SystemOutputModule::refresh() {
    const AudioDevices::Device* current = nullptr;
    for (const auto& d : m_audio.outputs()) {
        if (d.id == m_audio.defaultOutput()) current = &d;
    }
    m_symbol->setSymbol(current
                            ? AudioDeviceInfo::symbol(current->name, current->transport, current->isPersonal)
                            : QStringLiteral("speaker.slash"));
    m_menu->setText(withChevron(current ? current->name : QStringLiteral("No output")));
    QMenu* menu = m_menu->menu();
    menu->clear();
    for (const auto& d : m_audio.outputs()) {
        const bool isCurrent = current && d.id == current->id;
        QAction* item = menu->addAction(
            deviceIcon(isCurrent ? QStringLiteral("checkmark")
                                 : AudioDeviceInfo::symbol(d.name, d.transport, d.isPersonal)),
            d.name);
        const AudioDevices::Device chosen = d;
        connect(item, &QAction::triggered, this, [this, chosen] { m_audio.setOutput(chosen); });
    }
    const bool settable = m_audio.hasVolumeControl();
    m_slider->setEnabled(settable);
    m_mute->setEnabled(settable);
    m_mute->setMuted(m_audio.isMuted());
    if (!m_slider->isDragging())
        m_slider->setValue(m_dragging.value_or(m_audio.isMuted() ? 0.0 : m_audio.volume()));
    m_level->setText(levelText());
}

// ---- MixerAppRow

MixerAppRow::MixerAppRow(const AudioMixer::App& app, AudioMixer& mixer, QWidget* parent)
    : QWidget(parent), m_app(app), m_mixer(mixer) {
    setObjectName(QStringLiteral("mixerAppRow"));
    setAccessibleName(app.name);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    QIcon icon = QIcon::fromTheme(app.bundleID.value_or(QString()));
    top->addWidget(new AppIconView(icon, 30));
    auto* names = new QVBoxLayout;
    names->setSpacing(1);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(4);
    m_name = new TextLabel(app.name, Theme::font(12.5, QFont::DemiBold));
    nameLine->addWidget(m_name);
    m_pin = new SymbolView(QStringLiteral("pin.fill"), 8, TextStyle::tertiary);
    m_pin->setObjectName(QStringLiteral("mixerAppRow.pin"));
    m_pin->setAccessibleName(QStringLiteral("Pinned"));
    nameLine->addWidget(m_pin);
    nameLine->addStretch(1);
    names->addLayout(nameLine);
    m_status = new TextLabel({}, Theme::font(10.5), TextStyle::secondary);
    m_status->setObjectName(QStringLiteral("mixerAppRow.status"));
    names->addWidget(m_status);
    top->addLayout(names, 1);
    top->addSpacing(4);
    m_route = new RouteButton;
    m_route->setObjectName(QStringLiteral("mixerAppRow.route"));
    m_route->setAccessibleName(QStringLiteral("Output for ") + app.name);
    top->addWidget(m_route);
    m_mute = new MuteButton(app.name, [this] { m_mixer.toggleMute(m_app); });
    top->addWidget(m_mute);
    m_adjust = new ChipButton(QStringLiteral("Adjust…"), false, [this] { confirmOptIn(); });
    m_adjust->setObjectName(QStringLiteral("mixerAppRow.adjust"));
    top->addWidget(m_adjust);
    column->addLayout(top);

    auto* levelRow = new QHBoxLayout;
    levelRow->setSpacing(10);
    m_slider = new LevelSlider(26);
    m_slider->setObjectName(QStringLiteral("mixerAppRow.slider"));
    m_slider->onChange = [this](double v) { dragTo(v); };
    m_slider->onEnded = [this] { endDrag(); };
    levelRow->addWidget(m_slider, 1);
    m_percentButton = new PressableButton(0.94, false, 5);
    m_percentButton->setObjectName(QStringLiteral("mixerAppRow.percentButton"));
    m_percentButton->setToolTip(QStringLiteral("Type an exact level"));
    m_percentButton->setFixedWidth(46);
    auto* percentBox = new QHBoxLayout(m_percentButton);
    percentBox->setContentsMargins(0, 0, 0, 0);
    m_percent = levelLabel(QStringLiteral("mixerAppRow.percent"));
    m_percent->setAttribute(Qt::WA_TransparentForMouseEvents);
    percentBox->addWidget(m_percent);
    m_percentButton->setAction([this] { startTyping(); });
    levelRow->addWidget(m_percentButton);
    m_field = new QLineEdit;
    m_field->setObjectName(QStringLiteral("mixerAppRow.percentField"));
    m_field->setFont(Theme::font(12, QFont::DemiBold, Theme::Design::rounded));
    m_field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_field->setFrame(false);
    m_field->setFixedWidth(46);
    m_field->setTextMargins(0, 2, 0, 2);
    m_field->hide();
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, &MixerAppRow::commit);
    levelRow->addWidget(m_field);
    column->addLayout(levelRow);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new Module(12, content, this));
    connect(&m_mixer.store(), &MixerStore::changed, this, &MixerAppRow::refresh);
    connect(&m_mixer, &AudioMixer::stateChanged, this, &MixerAppRow::refresh);
    connect(&m_mixer, &AudioMixer::outputsChanged, this, &MixerAppRow::refresh);
    refresh();
}

void MixerAppRow::setApp(const AudioMixer::App& app) {
    m_app = app;
    m_name->setText(app.name);
    setAccessibleName(app.name);
    m_mute->setName(app.name);
    refresh();
}

MixerAppRow::Status MixerAppRow::status() const {
    const MixerStore& store = m_mixer.store();
    const bool optedIn = store.optedIn().contains(m_app.id);
    if (m_app.policy == AppPolicy::leftAlone && !optedIn)
        return {QStringLiteral("Left alone, it manages its own audio")};
    if (m_app.policy == AppPolicy::optIn && !optedIn)
        return {QStringLiteral("Left alone so calls and shares don't echo")};
    if (m_mixer.failed().contains(m_app.id))
        return {QStringLiteral("Couldn't adjust, playing at 100%"), TextStyle::custom, Theme::orange()};
    // A route wins over the mute.
    if (auto route = store.route(m_app.id)) {
        if (auto name = m_mixer.outputName(*route))
            return {QStringLiteral("On ") + *name,
                    m_app.isPlaying ? TextStyle::accent : TextStyle::secondary};
        return {QStringLiteral("Output not connected, using default"), TextStyle::custom, Theme::orange()};
    }
    if (store.muted().contains(m_app.id)) return {QStringLiteral("Muted")};
    if (!m_app.isPlaying) return {QStringLiteral("Not playing")};
    return {QStringLiteral("Playing"), TextStyle::accent};
}

QString MixerAppRow::percentText() const {
    if (m_mixer.store().muted().contains(m_app.id)) return QStringLiteral("Muted");
    const double position = m_dragging ? *m_dragging * m_mixer.store().boostLimit() : m_mixer.position(m_app);
    return PercentInput::text(position);
}

void MixerAppRow::dragTo(double v) {
    m_dragging = v;
    m_mixer.setPosition(LevelSlider::snapped(v, m_mixer.store().boostLimit()) * m_mixer.store().boostLimit(),
                        m_app);
    refresh();
}

void MixerAppRow::endDrag() {
    m_dragging.reset();
    refresh();
}

void MixerAppRow::startTyping() {
    if (!m_mixer.isAdjustable(m_app)) return;
    m_field->setText(PercentInput::text(m_mixer.position(m_app)).remove(QLatin1Char('%')));
    m_editing = true;
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border-radius: 5px; background: %1; }")
                               .arg(Theme::primary(0.08).name(QColor::HexArgb)));
    m_percentButton->hide();
    m_field->show();
    // Focused once the field is on screen.
    QTimer::singleShot(0, m_field, [field = m_field] {
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void MixerAppRow::commit() {
    if (!m_editing) return;  // the focus loss that follows Return or Esc
    m_editing = false;
    const std::optional<double> value =
        PercentInput::position(m_field->text(), m_mixer.store().boostLimit(), QLocale());
    m_field->hide();
    m_percentButton->show();
    if (value) m_mixer.setPosition(*value, m_app);
    refresh();
}

bool MixerAppRow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The typed text is dropped and the level stays.
            m_editing = false;
            m_field->hide();
            m_percentButton->show();
            return true;
        }
        if (event->type() == QEvent::FocusOut) commit();
    }
    return QWidget::eventFilter(watched, event);
}

void MixerAppRow::confirmOptIn() {
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("mixerOptIn"));
    box.setIcon(QMessageBox::Question);
    box.setText(QStringLiteral("Adjust ") + m_app.name + u'?');
    box.setInformativeText(
        QStringLiteral("When ") + m_app.name +
        QStringLiteral(" shares your screen with sound, it leaves its own audio out. Once "
                       "Quillmar plays ") +
        m_app.name +
        QStringLiteral(" at your level, that sound is shared too, so others hear an echo. Set "
                       "it back to 100% before sharing."));
    QPushButton* adjust = box.addButton(QStringLiteral("Adjust"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(adjust);
    QApplication::setActiveWindow(window());
    box.exec();
    if (box.clickedButton() != adjust) return;
    m_mixer.store().setOptedIn(true, m_app.id);
    m_mixer.reconcile();
}

void MixerAppRow::rebuildRouteMenu() {
    const std::optional<QString> route = m_mixer.store().route(m_app.id);
    const Platform::AudioDeviceDescription* routed = nullptr;
    const Platform::AudioDeviceDescription* fallback = nullptr;
    for (const auto& d : m_mixer.outputs()) {
        if (route && !routed && d.uid == *route) routed = &d;
        if (m_mixer.defaultOutputUID() && !fallback && d.uid == *m_mixer.defaultOutputUID()) fallback = &d;
    }
    if (routed) {
        m_route->setFace(RouteButton::Face::routed,
                         AudioDeviceInfo::symbol(routed->name, routed->transport, routed->isPersonal));
        m_route->setToolTip(QStringLiteral("Playing on ") + routed->name);
    } else {
        m_route->setFace(
            route ? RouteButton::Face::missing : RouteButton::Face::defaultOutput,
            route ? QStringLiteral("exclamationmark.triangle") : QStringLiteral("airplay.audio"));
        m_route->setToolTip(QStringLiteral("Choose where ") + m_app.name + QStringLiteral(" plays"));
    }

    // Choosing the current item again clears a recorded failure and re-applies: a retry.
    auto choose = [this](std::optional<QString> uid) {
        if (!m_mixer.isAdjustable(m_app)) return;
        m_mixer.store().remember(m_app.name, m_app.id);
        m_mixer.store().setRoute(uid, m_app.id);
        m_mixer.clearFailure(m_app.id);
        m_mixer.reconcile();
    };
    QMenu* menu = m_route->menu();
    menu->clear();
    QAction* follow = menu->addAction(fallback ? QStringLiteral("Default output (%1)").arg(fallback->name)
                                               : QStringLiteral("Default output"),
                                      this, [choose] { choose(std::nullopt); });
    if (!route) follow->setIcon(deviceIcon(QStringLiteral("checkmark")));
    follow->setProperty("symbol", route ? QString() : QStringLiteral("checkmark"));
    menu->addSeparator();
    menu->addSection(QStringLiteral("Play ") + m_app.name + QStringLiteral(" on"));
    for (const auto& d : m_mixer.outputs()) {
        const QString symbol = route == d.uid ? QStringLiteral("checkmark")
                                              : AudioDeviceInfo::symbol(d.name, d.transport, d.isPersonal);
        QAction* item = menu->addAction(deviceIcon(symbol), d.name);
        item->setData(d.id);
        item->setProperty("symbol", symbol);
        connect(item, &QAction::triggered, this, [choose, uid = d.uid] { choose(uid); });
    }
}

void MixerAppRow::refresh() {
    const MixerStore& store = m_mixer.store();
    const bool muted = store.muted().contains(m_app.id);
    const bool adjustable = m_mixer.isAdjustable(m_app);
    m_slider->setEnabled(adjustable);
    m_percentButton->setEnabled(adjustable);
    m_route->setVisible(adjustable);
    m_mute->setVisible(adjustable);
    m_adjust->setVisible(m_app.policy == AppPolicy::optIn && !adjustable);
    m_adjust->setToolTip(m_app.name + QStringLiteral(" is left alone so screen sharing doesn't echo"));
    m_pin->setVisible(store.favorites().contains(m_app.id));
    m_mute->setMuted(muted);
    if (!m_slider->isDragging())
        m_slider->setState(m_dragging ? *m_dragging * store.boostLimit() : m_mixer.position(m_app),
                           store.boostLimit(), muted);
    m_percent->setText(percentText());
    m_percent->setTextStyle(muted ? TextStyle::secondary : TextStyle::primary);
    const Status line = status();
    if (line.color)
        m_status->setColor(*line.color);
    else
        m_status->setTextStyle(line.style);
    m_status->setText(line.text);
    if (adjustable) rebuildRouteMenu();
}

void MixerAppRow::moveFavorite(int offset) {
    m_mixer.store().setFavorites(MixerOrdering::move(m_app.id, offset, m_mixer.store().favorites()));
}

QMenu* MixerAppRow::makeMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QString key = m_app.id;
    MixerStore& store = m_mixer.store();
    const QStringList& favorites = store.favorites();
    const bool pinned = favorites.contains(key);
    menu->addAction(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin to top"), this, [this, key] {
        m_mixer.store().remember(m_app.name, key);
        m_mixer.store().toggleFavorite(key);
    });
    if (pinned) {
        menu->addAction(QStringLiteral("Move up"), this, [this] { moveFavorite(-1); })
            ->setEnabled(favorites.first() != key);
        menu->addAction(QStringLiteral("Move down"), this, [this] { moveFavorite(+1); })
            ->setEnabled(favorites.last() != key);
    }
    if (m_mixer.isAdjustable(m_app)) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Reset to 100%"), this,
                        [this, key] {
                            m_mixer.store().reset(key);
                            m_mixer.clearFailure(key);
                            m_mixer.reconcile();
                        })
            ->setEnabled(store.isCustomized(key));
        if (store.route(key)) {
            menu->addAction(QStringLiteral("Use the default output"), this, [this, key] {
                if (!m_mixer.isAdjustable(m_app)) return;
                m_mixer.store().remember(m_app.name, key);
                m_mixer.store().setRoute(std::nullopt, key);
                m_mixer.clearFailure(key);
                m_mixer.reconcile();
            });
        }
    }
    if (m_app.policy == AppPolicy::optIn && store.optedIn().contains(key)) {
        menu->addSeparator();
        // The app goes back to how it played: level, mute and route first.
        menu->addAction(QStringLiteral("Leave ") + m_app.name + QStringLiteral(" alone"), this, [this, key] {
            MixerStore& s = m_mixer.store();
            s.reset(key);
            m_mixer.clearFailure(key);
            m_mixer.reconcile();
            s.setOptedIn(false, key);
            s.applyBoostLimit();
            m_mixer.reconcile();
        });
    }
    return menu;
}

void MixerAppRow::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(makeMenu(this));
    menu->exec(event->globalPos());
}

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
        rows.push_back(row);
    }
    for (MixerAppRow* gone : m_rows) gone->deleteLater();
    m_rows = std::move(rows);
    m_empty->setVisible(apps.empty());

    // The list grows with its content between 80 and 504 points, then scrolls.
    QWidget* body = m_scroll->widget();
    body->adjustSize();
    const int content = body->sizeHint().height();
    m_scroll->setFixedHeight(std::clamp(content, 80, 504));
    adjustSize();
    Q_EMIT contentResized();
}

void MixerWindowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    WindowGlass::paint(p, QRectF(rect()), 22, true, WindowGlass::Material::regular, Theme::isDark());
}

// ---- MixerWindowController

MixerWindowController& MixerWindowController::shared() {
    static MixerWindowController* controller = new MixerWindowController();
    return *controller;
}

void MixerWindowController::attach(FeatureStore* features, AudioDevices* audio) {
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
    connect(m_view, &MixerWindowView::contentResized, this,
            [this] { QTimer::singleShot(0, this, [this] { fitHeight(); }); });
}

bool MixerWindowController::isShown() const {
    return m_panel && m_panel->isVisible() && m_panel->windowOpacity() > 0;
}

QWidget* MixerWindowController::window() const { return m_panel; }

AudioMixer& MixerWindowController::mixer() const { return MixerModule::shared().mixer(); }

void MixerWindowController::show() {
    if (!m_features || !m_features->isEnabled(FeatureID::volumeMixer)) return;
    if (!m_panel) makePanel();
    ++m_generation;
    m_shown.start();
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    m_panel->adjustSize();
    if (screen) {
        const QRect visible = screen->availableGeometry();
        m_anchorTop = visible.top() + 6;
        const int x = placeX(QCursor::pos().x(), m_panel->width(), visible.left(), visible.right() + 1);
        m_panel->move(x, m_anchorTop);
    }
    m_panel->setWindowOpacity(0);
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    auto* fade = new QVariantAnimation(m_panel);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(180);
    fade->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<FloatingPanel> panel(m_panel);
    connect(fade, &QVariantAnimation::valueChanged, m_panel, [panel](const QVariant& v) {
        if (panel) panel->setWindowOpacity(v.toDouble());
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
    fade->setStartValue(m_panel->windowOpacity());
    fade->setEndValue(0.0);
    fade->setDuration(140);
    fade->setEasingCurve(QEasingCurve::InCubic);
    QPointer<FloatingPanel> panel(m_panel);
    connect(fade, &QVariantAnimation::valueChanged, m_panel, [panel](const QVariant& v) {
        if (panel) panel->setWindowOpacity(v.toDouble());
    });
    connect(fade, &QVariantAnimation::finished, m_panel, [this, panel, generation] {
        // A show() during the fade keeps the window on screen.
        if (panel && generation == m_generation) panel->hide();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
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
