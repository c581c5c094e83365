#include "Features/Mixer/MixerAppRow.h"

#include "Design/AppIconView.h"
#include "Design/ConfirmationDialog.h"
#include "Design/ModuleButtons.h"
#include "Design/ModuleSurface.h"
#include "Design/PressableButton.h"
#include "Design/SymbolView.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Features/Mixer/MixerCardParts.h"
#include "Features/Mixer/MixerLogic.h"
#include "Features/Mixer/MixerStore.h"
#include "Features/Mixer/MixerViews.h"
#include "Features/Mixer/MuteButton.h"
#include "Features/Sound/AudioDeviceInfo.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace quillmar {

using MixerCardParts::deviceIcon;
using MixerCardParts::levelLabel;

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
    // The longest status ("Left alone so calls and shares don't echo") wraps rather than cut.
    m_status->setMaxLines(2);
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
    ConfirmationDialog box(
        ConfirmationDialog::Symbol::question, QStringLiteral("Adjust ") + m_app.name + u'?',
        QStringLiteral("When ") + m_app.name +
            QStringLiteral(" shares your screen with sound, it leaves its own audio out. Once "
                           "Quillmar plays ") +
            m_app.name +
            QStringLiteral(" at your level, that sound is shared too, so others hear an echo. Set "
                           "it back to 100% before sharing."),
        {{QStringLiteral("Adjust"), ConfirmationDialog::Role::primary},
         {QStringLiteral("Cancel"), ConfirmationDialog::Role::cancel}},
        this);
    box.setObjectName(QStringLiteral("mixerOptIn"));
    QApplication::setActiveWindow(window());
    if (!box.ask()) return;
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

}  // namespace quillmar
