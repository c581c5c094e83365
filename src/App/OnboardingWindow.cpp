#include "App/OnboardingWindow.h"

#include "Core/FeatureStore.h"
#include "Core/HotKeyCenter.h"
#include "Core/Permissions.h"
#include "Core/Preferences.h"
#include "Core/ShortcutStore.h"
#include "Design/ColumnWindow.h"
#include "Design/Motion.h"
#include "Design/RowLabel.h"
#include "Design/SymbolIcons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Settings/FeatureToggleRow.h"
#include "Settings/PermissionText.h"
#include "Settings/PermissionsSettings.h"
#include "Settings/SettingsForm.h"
#include "Settings/SettingsPermissions.h"

#include <QCloseEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace quillmar {

/// A picture of the page being left: it moves 24 points towards where the pages
/// go and fades out over the incoming page, then removes itself.
class LeavingPage : public QWidget {
public:
    LeavingPage(const QPixmap& picture, int direction, QWidget* parent)
        : QWidget(parent), m_picture(picture), m_direction(direction) {
        setObjectName(u"leavingPage"_s);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* animation = new QVariantAnimation(this);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        Motion::configure(*animation, Motion::glide());
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_progress = value.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setOpacity(1.0 - m_progress);
        p.drawPixmap(QPointF(-24.0 * m_direction * m_progress, 0), m_picture);
    }

private:
    QPixmap m_picture;
    int m_direction;
    double m_progress = 0;
};

/// One capsule per page; the current one is wide and in the accent colour.
class OnboardingDots : public QWidget {
public:
    explicit OnboardingDots(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(18 + 2 * 6 + 2 * 6, 6);
        m_pos = new SpringValue(0, Motion::calm(), this);
        connect(m_pos, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void setStep(int step, bool animated) {
        if (animated)
            m_pos->animateTo(step);
        else
            m_pos->jumpTo(step);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        double x = 0;
        for (int i = 0; i <= OnboardingFlow::kLastStep; ++i) {
            const double t = std::max(0.0, 1.0 - std::abs(m_pos->value() - i));  // 1 on the current page
            const double w = 6 + 12 * t;
            QColor c = Theme::primary(0.15);
            const QColor a = Theme::accent();
            c = QColor::fromRgbF(c.redF() + (a.redF() - c.redF()) * t,
                                 c.greenF() + (a.greenF() - c.greenF()) * t,
                                 c.blueF() + (a.blueF() - c.blueF()) * t, c.alphaF() + (1 - c.alphaF()) * t);
            p.fillPath(Theme::capsule(QRectF(x, 0, w, 6)), c);
            x += w + 6;
        }
    }

private:
    SpringValue* m_pos;
};

namespace {

/// The application icon growing and fading in once.
class EntranceIcon : public QWidget {
public:
    explicit EntranceIcon(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedSize(112, 112);
        m_appeared = new SpringValue(0, Motion::glide(), this);
        connect(m_appeared, &SpringValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void appear() {
        QTimer::singleShot(100, this, [this] {
            m_appeared->jumpTo(0);
            m_appeared->animateTo(1);
        });
    }
    /// Finished state at once (renderings, reduced motion).
    void settle() { m_appeared->jumpTo(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double t = m_appeared->value();
        p.setOpacity(t);
        const double scale = 0.92 + 0.08 * t;
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.drawPixmap(QRectF(-56, -56, 112, 112), appIcon(112, devicePixelRatioF()), QRectF());
    }

private:
    SpringValue* m_appeared;
};

TextLabel* text(const QString& s, const QFont& font, TextStyle style, int maxLines = 1) {
    if (maxLines == 0) return new WrappingLabel(s, font, style);
    return new TextLabel(s, font, style);
}

QWidget* point(const QString& symbol, const QString& title, const QString& detail) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* badge = new IconBadge(symbol, Theme::accent(), 30);
    // The ink of one appearance is lost on the other's ground: the tint is taken again on a switch.
    followAppearance(badge, [badge] { badge->setTint(Theme::accent()); });
    layout->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(title, Theme::rowTitle(), TextStyle::primary));
    texts->addWidget(text(detail, Theme::rowSubtitle(), TextStyle::secondary, 0));
    layout->addLayout(texts, 1);
    return row;
}

/// A permission on the last page: badge, title, what it does, and either the
/// check mark or an "Allow" button.
class OnboardingPermissionRow : public QWidget {
public:
    OnboardingPermissionRow(PermissionKind kind, const SettingsEnvironment& env) : m_kind(kind), m_env(env) {
        setObjectName(u"onboardingPermission."_s + PermissionText::id(kind));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
        m_badge = new IconBadge(PermissionsSettings::symbolOf(kind), Theme::accent(), 34, this);
        layout->addWidget(m_badge, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(text(permissionTitle(kind), Theme::rowTitle(), TextStyle::primary));
        m_description =
            text(PermissionsSettings::descriptionOf(kind), Theme::rowSubtitle(), TextStyle::secondary, 0);
        texts->addWidget(m_description);
        layout->addLayout(texts, 1);
        m_check = new QWidget(this);
        m_check->setObjectName(u"granted"_s);
        m_check->setFixedSize(24, 24);
        m_check->installEventFilter(this);
        layout->addWidget(m_check, 0, Qt::AlignVCenter);
        m_allow = new QPushButton(u"Allow"_s, this);
        m_allow->setObjectName(u"allow"_s);
        m_allow->setAutoDefault(false);
        connect(m_allow, &QPushButton::clicked, this, [this] {
            if (m_env.permissions) m_env.permissions->request(m_kind);
        });
        layout->addWidget(m_allow, 0, Qt::AlignVCenter);
        // Where this session cannot grant it, the row says so instead of offering a button that
        // could do nothing.
        m_unavailable = new TextLabel({}, Theme::rowTitle(), TextStyle::secondary, this);
        m_unavailable->setObjectName(u"unavailable"_s);
        layout->addWidget(m_unavailable, 0, Qt::AlignVCenter);
        m_grow = new SpringValue(0, Motion::calm(), this);
        connect(m_grow, &SpringValue::valueChanged, m_check, qOverload<>(&QWidget::update));
        onPermissionsChanged(m_env.permissions, this, [this] { refresh(true); });
        refresh(false);
        // Both tints belong to one appearance.
        connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, [this] { tintBadge(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto path = Theme::continuousRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14);
        p.fillPath(path, Theme::isDark() ? QColor(255, 255, 255, 18) : QColor(255, 255, 255, 190));
        p.setPen(QPen(Theme::primary(0.08), 1));
        p.drawPath(path);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_check && event->type() == QEvent::Paint) {
            QPainter p(m_check);
            p.setRenderHint(QPainter::Antialiasing);
            const double t = m_grow->value();
            p.setOpacity(t);
            const double s = 0.6 + 0.4 * t;
            p.translate(12, 12);
            p.scale(s, s);
            Symbols::paint(p, QRectF(-12, -12, 24, 24), u"checkmark.circle.fill"_s, Theme::green(), 20);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    bool granted() const { return m_env.permissions && m_env.permissions->isGranted(m_kind); }
    void tintBadge() { m_badge->setTint(granted() ? Theme::green() : Theme::accent()); }

    void refresh(bool animated) {
        const bool granted = this->granted();
        tintBadge();
        // What this desktop really does: on X11 every program may, and nobody is asked; where a
        // session withholds it, why, and no button that could not change it.
        const QString reason =
            granted || !m_env.permissions ? QString() : m_env.permissions->unavailableReason(m_kind);
        QString description = PermissionsSettings::descriptionOf(m_kind);
        if (granted && m_env.permissions && !m_env.permissions->canAsk())
            description += u" "_s + PermissionText::grantedByDesktop();
        else if (!reason.isEmpty())
            description += u" "_s + reason;
        m_description->setText(description);
        m_allow->setVisible(!granted && reason.isEmpty());
        m_unavailable->setVisible(!reason.isEmpty());
        m_unavailable->setText(PermissionsSettings::unavailableStatusOf(m_env.permissions, m_kind));
        m_check->setVisible(granted);
        if (animated)
            m_grow->animateTo(granted ? 1 : 0);
        else
            m_grow->jumpTo(granted ? 1 : 0);
    }

    PermissionKind m_kind;
    SettingsEnvironment m_env;
    TextLabel* m_description = nullptr;
    IconBadge* m_badge;
    QWidget* m_check;
    QPushButton* m_allow;
    TextLabel* m_unavailable;
    SpringValue* m_grow;
};

}  // namespace

QString OnboardingWindow::sectionTitle(FeatureCategory category) {
    switch (category) {
        case FeatureCategory::monitor: return u"Know what your computer is doing"_s;
        case FeatureCategory::everyday: return u"Everyday tools"_s;
        case FeatureCategory::capture: return u"Capture and create"_s;
        case FeatureCategory::sound: return u"Sound"_s;
        case FeatureCategory::windows: return u"Windows and the dock"_s;
        case FeatureCategory::clipboard: return u"Clipboard, files and links"_s;
        case FeatureCategory::input: return u"Keyboard and mouse"_s;
        case FeatureCategory::display: return u"Energy and display"_s;
        case FeatureCategory::apps: return u"App management"_s;
    }
    return {};
}

OnboardingWindow::OnboardingWindow(QWidget* parent) : QWidget(parent), m_env(SettingsEnvironment::current()) {
    setObjectName(u"onboardingWindow"_s);
    setWindowTitle(u"Welcome to Quillmar"_s);
    setFixedSize(560, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_pages = new QStackedWidget(this);
    {
        SettingsEnvironment::Scope scope(m_env);
        m_pages->addWidget(buildWelcome());
        m_pages->addWidget(buildFeatures());
        m_pages->addWidget(buildPermissions());
    }
    layout->addWidget(m_pages, 1);

    auto* bar = new QWidget(this);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(28, 28, 28, 28);
    barLayout->setSpacing(10);
    m_dots = new OnboardingDots(bar);
    barLayout->addWidget(m_dots, 0, Qt::AlignVCenter);
    barLayout->addStretch(1);
    m_back = new QPushButton(u"Back"_s, bar);
    m_back->setObjectName(u"back"_s);
    m_back->setAutoDefault(false);
    m_back->setMinimumHeight(30);
    connect(m_back, &QPushButton::clicked, this, &OnboardingWindow::goBack);
    barLayout->addWidget(m_back);
    m_primary = new QPushButton(bar);
    m_primary->setObjectName(u"primary"_s);
    m_primary->setDefault(true);
    m_primary->setMinimumWidth(120);
    m_primary->setMinimumHeight(30);
    stylePrimary();
    // The ink turns with the appearance while the window is open.
    connect(&Theme::notifier(), &ThemeNotifier::appearanceChanged, this, &OnboardingWindow::stylePrimary);
    connect(m_primary, &QPushButton::clicked, this, &OnboardingWindow::pressPrimary);
    barLayout->addWidget(m_primary);
    layout->addWidget(bar);

    showStep(false, 0);
}

QWidget* OnboardingWindow::currentPage() const { return m_pages->currentWidget(); }

QWidget* OnboardingWindow::buildWelcome() {
    auto* page = new QWidget;
    page->setObjectName(u"welcomePage"_s);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 0, 28, 0);
    layout->setSpacing(16);
    layout->addSpacing(40);
    auto* icon = new EntranceIcon(page);
    icon->setObjectName(u"appIcon"_s);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = text(u"Welcome to Quillmar"_s, Theme::font(30, QFont::DemiBold), TextStyle::primary);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* subtitle = text(u"Sixty small tools in one place. Switch on only the ones you want."_s,
                          Theme::font(15), TextStyle::secondary, 0);
    subtitle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    subtitle->setFixedWidth(400);
    // Centred in the page, so the layout cannot ask it for its height by width.
    subtitle->setFixedHeight(subtitle->heightForWidth(400));
    layout->addWidget(subtitle, 0, Qt::AlignHCenter);
    auto* points = new QWidget(page);
    points->setFixedWidth(400);
    auto* pointsLayout = new QVBoxLayout(points);
    pointsLayout->setContentsMargins(0, 16, 0, 0);
    pointsLayout->setSpacing(12);
    pointsLayout->addWidget(point(u"square.grid.2x2"_s, u"Everything in one place"_s,
                                  u"Monitor, windows, clipboard and clean-up tools, all in one app."_s));
    pointsLayout->addWidget(point(u"lock.shield"_s, u"Private by design"_s,
                                  u"No account, no analytics. Your data stays on your computer."_s));
    // A desktop that gives apps no hot keys would make this a promise nobody can use.
    if (HotKeyCenter::shared().isAvailable())
        pointsLayout->addWidget(
            point(u"command"_s, u"Keyboard first"_s, u"Every tool has a shortcut you can change."_s));
    layout->addWidget(points, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    if (Motion::reduceMotion())
        icon->settle();
    else
        icon->appear();
    return page;
}

namespace {

/// A step page with its heading and explanation; the caller adds the rest.
std::pair<QWidget*, QVBoxLayout*> headedPage(const QString& name, int spacing, const QString& heading,
                                             const QString& explanation) {
    auto* page = new QWidget;
    page->setObjectName(name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(28, 28, 28, 0);
    layout->setSpacing(spacing);
    layout->addWidget(text(heading, Theme::font(24, QFont::DemiBold), TextStyle::primary));
    layout->addWidget(text(explanation, Theme::font(13), TextStyle::secondary, 0));
    return {page, layout};
}

}  // namespace

void OnboardingWindow::paintEvent(QPaintEvent*) {
    // The window's own tone, whatever the palette says.
    QPainter p(this);
    p.fillRect(rect(), WindowTone::pane());
}

QString OnboardingWindow::featuresExplanation() const {
    const int total = int(FeatureCatalog::allFeatures().size());
    const int on = m_env.features ? int(m_env.features->enabled().size()) : 0;
    const QString rest = u"Turn off what you won't use; you can change this any time in Settings."_s;
    if (on == total) return u"Everything is on to start. "_s + rest;
    return u"%1 of %2 tools are on. "_s.arg(on).arg(total) + rest;
}

QWidget* OnboardingWindow::buildFeatures() {
    auto [page, layout] = headedPage(u"featuresPage"_s, 12, u"Choose your tools"_s, featuresExplanation());
    // The count follows the switches below, so the sentence stays true.
    if (auto* explanation = qobject_cast<TextLabel*>(layout->itemAt(1)->widget())) {
        explanation->setObjectName(u"featuresExplanation"_s);
        if (m_env.features)
            connect(m_env.features, &FeatureStore::enabledChanged, explanation,
                    [this, explanation] { explanation->setText(featuresExplanation()); });
    }
    auto* form = new SettingsForm(page);
    form->setObjectName(u"featureForm"_s);
    form->body()->layout()->setContentsMargins(0, 4, 0, 12);
    for (FeatureCategory c : FeatureCatalog::allCategories()) {
        auto* section = form->addSection(sectionTitle(c));
        for (FeatureID f : features(c)) section->addRow(new FeatureToggleRow(f));
    }
    layout->addWidget(form, 1);
    return page;
}

QWidget* OnboardingWindow::buildPermissions() {
    auto [page, layout] = headedPage(u"permissionsPage"_s, 16, u"A few permissions"_s,
                                     u"All optional. Quillmar asks only for what your tools need, and "
                                     u"everything else works without them."_s);
    auto* rows = new QVBoxLayout;
    rows->setSpacing(12);
    for (auto kind : {PermissionKind::accessibility, PermissionKind::screenRecording})
        rows->addWidget(new OnboardingPermissionRow(kind, m_env));
    layout->addLayout(rows);
    auto* tip = text({}, Theme::rowSubtitle(), TextStyle::secondary, 0);
    tip->setObjectName(u"panelTip"_s);
    tip->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(tip);
    // The tip follows the panel shortcut as it is when the page is built and
    // whenever the page is shown again.
    auto updateTip = [this, tip] {
        const auto shortcut = m_env.shortcuts
                                  ? HotKeyCenter::hint(*m_env.shortcuts, ShortcutAction::togglePanel)
                                  : std::nullopt;
        tip->setVisible(shortcut.has_value());
        if (shortcut)
            tip->setText(u"Tip: press "_s + shortcut->display() + u" to open Quillmar from anywhere."_s);
    };
    updateTip();
    connect(m_pages, &QStackedWidget::currentChanged, tip, [updateTip](int) { updateTip(); });
    layout->addStretch(1);
    return page;
}

void OnboardingWindow::pressPrimary() {
    m_env.playHaptic(HapticPattern::generic);
    if (m_flow.primary() == OnboardingFlow::Outcome::finished) {
        markDone();
        m_closing = true;
        if (m_env.closeOnboarding)
            m_env.closeOnboarding();
        else
            close();
        return;
    }
    showStep(true, 1);
}

void OnboardingWindow::goBack() {
    if (!m_flow.hasBack()) return;
    m_flow.back();
    showStep(true, -1);
}

void OnboardingWindow::stylePrimary() {
    m_primary->setStyleSheet(
        u"QPushButton#primary { background: %1; color: %2; border: none; border-radius: 8px; padding: 6px "
        u"16px; font-weight: 600; }"_s.arg(Theme::accent().name(), Theme::onAccent().name()));
}

void OnboardingWindow::showStep(bool animated, int direction) {
    const bool moves = animated && isVisible() && !Motion::reduceMotion() &&
                       m_pages->currentIndex() != m_flow.step() && m_pages->currentWidget();
    if (moves) {
        // The page being left goes too: a picture of it slides away and fades out.
        delete findChild<LeavingPage*>(u"leavingPage"_s, Qt::FindDirectChildrenOnly);
        auto* leaving = new LeavingPage(m_pages->currentWidget()->grab(), direction, this);
        leaving->setGeometry(m_pages->geometry());
        leaving->show();
        leaving->raise();
    }
    m_pages->setCurrentIndex(m_flow.step());
    m_back->setVisible(m_flow.hasBack());
    m_primary->setText(m_flow.finishTitle());
    m_dots->setStep(m_flow.step(), animated);
    if (!animated || Motion::reduceMotion() || !isVisible()) return;
    // The new page comes in from 24 points on the side it moves from, fading in.
    QWidget* page = m_pages->currentWidget();
    auto* effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", page);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    Motion::configure(*fade, Motion::glide());
    connect(fade, &QPropertyAnimation::finished, page, [page] { page->setGraphicsEffect(nullptr); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    auto* slide = new QPropertyAnimation(page, "pos", page);
    slide->setStartValue(QPoint(24 * direction, 0));
    slide->setEndValue(QPoint(0, 0));
    Motion::configure(*slide, Motion::glide());
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void OnboardingWindow::markDone() {
    if (m_env.preferences && !m_env.preferences->hasCompletedOnboarding.get())
        m_env.preferences->hasCompletedOnboarding.set(true);
    Q_EMIT completed();
}

void OnboardingWindow::keyPressEvent(QKeyEvent* event) {
    // Return presses the primary button on every page, wherever the focus is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_primary->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void OnboardingWindow::closeEvent(QCloseEvent* event) {
    // Closing early counts as done too: the window is not shown again at launch.
    if (!m_closing) markDone();
    QWidget::closeEvent(event);
}

}  // namespace quillmar
