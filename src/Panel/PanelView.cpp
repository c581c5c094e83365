#include "Panel/PanelView.h"

#include "Features/Clipboard/ClipboardTab.h"

#include "App/AppServices.h"
#include "Core/FeatureStore.h"
#include "Core/Preferences.h"
#include "Core/WindowRouter.h"
#include "Design/EmptyState.h"
#include "Design/ModuleButtons.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Panel/HomeTab.h"
#include "Panel/MonitorTab.h"
#include "Panel/PanelArrangeModule.h"
#include "Panel/PanelHousekeepingModule.h"
#include "Panel/PanelScrollArea.h"
#include "Panel/ToolsTab.h"
#include "Settings/SettingsEnvironment.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmar {

namespace {
constexpr double kRailWidth = 64;
constexpr double kColumnWidth = 340;
constexpr QSizeF kIndicator(58, 48);
constexpr double kRailPad = 8;
}  // namespace

// ---- Rail label and buttons

void PanelRailLabel::paint(QPainter& painter, const QRectF& rect, const QColor& ink) const {
    const QString sym = filled ? PanelTabs::filledSymbol(tab) : PanelTabs::symbol(tab);
    // Symbol 18 high, 3 of spacing, then the title; the pair centred.
    const QFont titleFont = Theme::font(9.5, QFont::DemiBold);
    const double titleH = QFontMetricsF(titleFont).height();
    const double total = 18 + 3 + titleH;
    const double top = rect.top() + (rect.height() - total) / 2;
    Symbols::paint(painter, QRectF(rect.left(), top, rect.width(), 18), sym, ink, 15);
    painter.setFont(titleFont);
    painter.setPen(ink);
    painter.drawText(
        QRectF(rect.left(), top + 21, rect.width(), titleH), Qt::AlignCenter,
        QFontMetricsF(titleFont).elidedText(PanelTabs::title(tab), Qt::ElideRight, rect.width()));
}

PanelRailButton::PanelRailButton(PanelTab tab, PanelRail* rail, QWidget* parent)
    : PressableButton(0.94, false, 12, parent), m_tab(tab), m_rail(rail) {
    setFixedSize(58, 48);
    setObjectName(QStringLiteral("railTab_") + PanelTabs::rawValue(tab));
    setToolTip(PanelTabs::title(tab));
    setAccessibleName(PanelTabs::title(tab));
    setCheckable(false);
}

void PanelRailButton::setSelected(bool on) {
    if (m_selected == on) return;
    m_selected = on;
    setAccessibleDescription(on ? QStringLiteral("selected") : QString());
    update();
}

void PanelRailButton::paintLabel(QPainter& painter, const QRectF& rect) {
    const bool hover = isHovering() && !m_selected;
    if (hover) painter.fillPath(hitShape(), Theme::primary(0.06));
    // The indicator in this button's coordinates.
    QRectF indicator = m_rail->indicatorRect().translated(-QPointF(pos()));
    QPainterPath inside;
    inside.addPath(Theme::continuousRect(indicator, 12));
    QPainterPath outside;
    outside.addRect(QRectF(rect).adjusted(-4, -4, 4, 4));
    outside = outside.subtracted(inside);

    painter.save();
    painter.setClipPath(outside);
    PanelRailLabel{m_tab, false}.paint(painter, rect, Theme::primary(hover ? 0.9 : 0.68));
    painter.restore();
    painter.save();
    painter.setClipPath(inside);
    PanelRailLabel{m_tab, true}.paint(painter, rect, Theme::onAccent());
    painter.restore();
}

QPainterPath PanelRailButton::hitShape() const { return Theme::continuousRect(QRectF(rect()), 12); }

PanelRailIconButton::PanelRailIconButton(const QString& symbol, const QString& help,
                                         std::function<void()> action, QWidget* parent)
    : PressableButton(0.92, false, 10, parent) {
    setFixedSize(40, 34);
    setSymbol(symbol);
    setToolTip(help);
    setAccessibleName(help);
    setAction(std::move(action));
}

void PanelRailIconButton::paintLabel(QPainter& painter, const QRectF& rect) {
    if (isHovering()) painter.fillPath(hitShape(), Theme::primary(0.06));
    Symbols::paint(painter, rect, symbol(), Theme::primary(isHovering() ? 0.9 : 0.6), 14);
}

QPainterPath PanelRailIconButton::hitShape() const { return Theme::continuousRect(QRectF(rect()), 10); }

// ---- Rail

PanelRail::PanelRail(QWidget* parent)
    : QWidget(parent), m_indicator(new SpringValue(0, Motion::calm(), this)) {
    setObjectName(QStringLiteral("panelRail"));
    m_indicator->setReducedEase(Motion::reducedTabChange());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(3, int(kRailPad), 3, int(kRailPad));
    column->setSpacing(4);
    m_tabBox = new QVBoxLayout;
    m_tabBox->setSpacing(4);
    m_tabBox->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_tabBox);
    column->addStretch(1);
    column->addSpacing(8);
    m_foot = new QVBoxLayout;
    m_foot->setSpacing(4);
    m_foot->setContentsMargins(0, 0, 0, 0);
    m_foot->setAlignment(Qt::AlignHCenter);
    column->addLayout(m_foot);
    connect(m_indicator, &SpringValue::valueChanged, this, [this] {
        update();
        for (PanelRailButton* b : m_buttons) b->update();
    });
}

QSize PanelRail::sizeHint() const { return QSize(int(kRailWidth), QWidget::sizeHint().height()); }

void PanelRail::setSettingsButton(PanelRailIconButton* b) {
    m_settings = b;
    m_foot->addSpacing(9);  // room for the divider (4 + 1 + 4)
    m_foot->addWidget(b, 0, Qt::AlignHCenter);
}

void PanelRail::setQuitButton(PanelRailIconButton* b) {
    m_quit = b;
    m_foot->addWidget(b, 0, Qt::AlignHCenter);
}

void PanelRail::setTabs(const std::vector<PanelTab>& tabs, PanelTab selected, bool animated) {
    bool same = tabs.size() == m_buttons.size();
    for (size_t i = 0; same && i < tabs.size(); ++i) same = m_buttons[i]->tab() == tabs[i];
    if (!same) {
        for (PanelRailButton* b : m_buttons) delete b;
        m_buttons.clear();
        for (PanelTab t : tabs) {
            auto* b = new PanelRailButton(t, this);
            b->setAction([this, t] {
                if (onSelect) onSelect(t);
            });
            m_tabBox->addWidget(b, 0, Qt::AlignHCenter);
            m_buttons.push_back(b);
        }
    }
    int index = -1;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        const bool on = m_buttons[i]->tab() == selected;
        m_buttons[i]->setSelected(on);
        if (on) index = int(i);
    }
    const double target = PanelTabs::indicatorOffset(index);
    if (animated) {
        m_indicator->animateTo(target);
    } else {
        m_indicator->jumpTo(target);
    }
}

double PanelRail::indicatorTarget() const { return m_indicator->target(); }

QRectF PanelRail::indicatorRect() const {
    return QRectF((width() - kIndicator.width()) / 2, kRailPad + m_indicator->value(), kIndicator.width(),
                  kIndicator.height());
}

void PanelRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(Theme::continuousRect(QRectF(rect()), 16), Theme::primary(0.045));
    if (!m_buttons.empty()) {
        const QRectF r = indicatorRect();
        for (int i = 3; i >= 1; --i) {
            p.fillPath(Theme::continuousRect(r.translated(0, 2).adjusted(-i, -i, i, i), 12 + i),
                       QColor(0, 0, 0, int(255 * 0.16 / 3)));
        }
        p.fillPath(Theme::continuousRect(r, 12), Theme::accent());
    }
    if (m_settings) {
        // The divider above the settings button.
        const double y = m_settings->geometry().top() - 5;
        p.fillRect(QRectF((width() - 26) / 2.0, y, 26, 1), Theme::primary(0.08));
    }
}

// ---- Panel view

PanelView::PanelView(AppServices& services, std::function<void()> close, std::optional<PanelTab> initialTab,
                     bool sizesToContent, std::function<void(double)> onHeightChange,
                     IslandNowPlaying* nowPlaying, QWidget* parent)
    : QWidget(parent),
      m_services(services),
      m_close(std::move(close)),
      m_initialTab(initialTab),
      m_sizesToContent(sizesToContent),
      m_onHeightChange(std::move(onHeightChange)),
      m_nowPlaying(nowPlaying),
      m_tab(PanelTabs::fromStored(services.preferences.panelTab.get())) {
    setObjectName(QStringLiteral("panelView"));
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(int(kWidth));
    makePage = [this](PanelTab t) { return defaultPage(t); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 0);
    outer->setSpacing(0);
    auto* columnsHost = new QWidget;
    auto* columns = new PanelColumnsLayout(10, columnsHost);
    outer->addWidget(columnsHost, 1);

    // Rail, padded 10 below.
    auto* railHost = new QWidget;
    auto* railBox = new QVBoxLayout(railHost);
    railBox->setContentsMargins(0, 0, 0, 10);
    m_rail = new PanelRail;
    railBox->addWidget(m_rail);
    railHost->setFixedWidth(int(kRailWidth));
    m_rail->onSelect = [this](PanelTab t) { select(t); };
    QPointer<PanelView> self = this;
    auto* settings = new PanelRailIconButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), [self] {
        if (self) self->openSettings(SettingsPage::general);
    });
    settings->setObjectName(QStringLiteral("railSettings"));
    m_settingsMenu = new QMenu(settings);
    m_settingsMenu->setObjectName(QStringLiteral("railSettingsMenu"));
    const std::pair<QString, SettingsPage> entries[] = {
        {QStringLiteral("Settings…"), SettingsPage::general},
        {QStringLiteral("Features…"), SettingsPage::features},
        {QStringLiteral("Permissions…"), SettingsPage::permissions},
    };
    for (const auto& [title, page] : entries)
        m_settingsMenu->addAction(title, this, [this, page = page] { openSettings(page); });
    settings->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(settings, &QWidget::customContextMenuRequested, this,
            [this, settings](const QPoint& at) { m_settingsMenu->popup(settings->mapToGlobal(at)); });
    m_rail->setSettingsButton(settings);
    auto* quit = new PanelRailIconButton(QStringLiteral("power"), QStringLiteral("Quit Quillmar"), [] {
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    quit->setObjectName(QStringLiteral("railQuit"));
    m_rail->setQuitButton(quit);
    columns->addWidget(railHost);

    // Content column: header, then the scroll area.
    auto* content = new QWidget;
    content->setFixedWidth(int(kColumnWidth));
    auto* contentBox = new QVBoxLayout(content);
    contentBox->setContentsMargins(0, 0, 0, 0);
    contentBox->setSpacing(0);
    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("panelHeader"));
    header->setFixedHeight(30 + 8);
    auto* headerBox = new QHBoxLayout(header);
    headerBox->setContentsMargins(4, 0, 4, 8);
    headerBox->setSpacing(8);
    m_title = new TextLabel({}, Theme::font(15, QFont::DemiBold));
    m_title->setObjectName(QStringLiteral("panelTitle"));
    headerBox->addWidget(m_title, 1);
    m_search = new CircleIconButton(
        QStringLiteral("magnifyingglass"), QStringLiteral("Search everything  Alt+Space"), false, 28, [self] {
            if (!self) return;
            self->m_close ? self->m_close() : void();
            QTimer::singleShot(120, &self->m_services, [services = &self->m_services] {
                services->perform(ShortcutAction::commandBar);
            });
        });
    m_search->setObjectName(QStringLiteral("panelSearch"));
    headerBox->addWidget(m_search);
    contentBox->addWidget(header);
    m_scroll = new PanelScrollArea;
    contentBox->addWidget(m_scroll, 1);
    columns->addWidget(content);

    connect(m_scroll, &PanelScrollArea::contentHeightChanged, this, &PanelView::setContentHeight);
    connect(m_scroll, &PanelScrollArea::overflowChanged, this, [this](PanelOverflow o) { m_overflow = o; });
    connect(&m_services.features, &FeatureStore::enabledChanged, this, &PanelView::tabsChanged);

    m_tabs = PanelTabs::available(m_services.features, m_services.modules());
    // A remembered tab whose feature was switched off meanwhile opens as home.
    if (std::find(m_tabs.begin(), m_tabs.end(), m_tab) == m_tabs.end()) {
        m_tab = PanelTab::home;
        m_services.preferences.panelTab.set(PanelTabs::rawValue(m_tab));
    }
    m_rail->setTabs(m_tabs, m_tab, false);
    m_search->setVisible(m_services.features.isEnabled(FeatureID::commandBar));
    showPage(false);
    if (m_sizesToContent) setFixedHeight(int(wantedHeight()));
}

PanelView::~PanelView() = default;

void PanelView::closePanel(const QWidget* from) {
    for (const QWidget* w = from; w; w = w->parentWidget()) {
        if (auto* view = qobject_cast<const PanelView*>(w)) {
            if (view->m_close) view->m_close();
            return;
        }
    }
}

QWidget* PanelView::page() const { return m_scroll->page(); }

double PanelView::wantedHeight() const { return PanelTabs::wantedHeight(m_contentHeight); }

QWidget* PanelView::defaultPage(PanelTab tab) {
    switch (tab) {
        case PanelTab::home:
            return new HomeTab(
                m_services, [this](PanelTab t) { select(t); }, m_nowPlaying);
        case PanelTab::monitor: return new MonitorTab(m_services);
        case PanelTab::clipboard:
            return new ClipboardTab(ClipboardTab::Parts{m_services.clipboard, m_services.features,
                                                        m_services.shortcuts, m_services.clipboardPicker,
                                                        [this] {
                                                            if (m_close) m_close();
                                                        }});
        case PanelTab::tools: {
            ToolsTab::Parts parts = ToolsTab::parts(m_services, [this] {
                if (m_close) m_close();
            });
            AppServices& services = m_services;
            parts.makeArrange = [&services] { return new PanelArrangeModule(services); };
            parts.makeHousekeeping = [&services] { return new PanelHousekeepingModule(services.toggles); };
            return new ToolsTab(std::move(parts));
        }
    }
    return nullptr;
}

void PanelView::select(PanelTab t) {
    if (t == m_tab) return;
    // No haptic device on this platform: the feedback is simply absent.
    m_tab = t;
    m_services.preferences.panelTab.set(PanelTabs::rawValue(t));
    m_rail->setTabs(m_tabs, m_tab, true);
    showPage(true);
}

void PanelView::tabsChanged() {
    const std::vector<PanelTab> tabs = PanelTabs::available(m_services.features, m_services.modules());
    m_search->setVisible(m_services.features.isEnabled(FeatureID::commandBar));
    if (tabs == m_tabs) return;
    m_tabs = tabs;
    if (std::find(m_tabs.begin(), m_tabs.end(), m_tab) == m_tabs.end()) {
        m_tab = PanelTab::home;
        m_services.preferences.panelTab.set(PanelTabs::rawValue(m_tab));
        m_rail->setTabs(m_tabs, m_tab, false);
        showPage(false);
        return;
    }
    m_rail->setTabs(m_tabs, m_tab, false);
}

void PanelView::showPage(bool animated) {
    m_title->setText(PanelTabs::title(m_tab));
    QWidget* page = makePage ? makePage(m_tab) : nullptr;
    if (!page) page = new QWidget;
    page->setObjectName(page->objectName().isEmpty() ? QStringLiteral("page_") + PanelTabs::rawValue(m_tab)
                                                     : page->objectName());
    m_scroll->setPage(page);
    // The new page fades in rising by 4 points; with reduced motion it only
    // fades, over the short ease of a tab change.
    if (animated)
        Motion::appear(page, Appearance{4, 1, Qt::AlignCenter}, Motion::calm(), Motion::reducedTabChange());
}

void PanelView::setContentHeight(double h) {
    m_contentHeight = h;
    if (m_sizesToContent) setFixedHeight(int(wantedHeight()));
    reportHeight();
}

void PanelView::reportHeight() {
    const double wanted = wantedHeight();
    if (m_reported && *m_reported == wanted) return;
    m_reported = wanted;
    if (m_onHeightChange) m_onHeightChange(wanted);
}

void PanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_initialTab) {
        const PanelTab t = *m_initialTab;
        m_initialTab.reset();
        if (t != m_tab) {
            m_tab = t;
            m_services.preferences.panelTab.set(PanelTabs::rawValue(t));
            m_rail->setTabs(m_tabs, m_tab, false);
            showPage(false);
        }
    }
    m_reported.reset();
    reportHeight();
}

void PanelView::openSettings(SettingsPage page) {
    if (m_close) m_close();
    const SettingsEnvironment& env = SettingsEnvironment::current();
    if (env.openSettings)
        env.openSettings(SettingsSelection::page(page));
    else
        WindowRouter::shared().openSettings();  // no settings views installed: just the window
}

void PanelView::paintEvent(QPaintEvent* event) {
    const bool dark = Theme::isDark();
    m_glass.paint(this, event->region(), {double(dark), double(WindowShape::composited())}, [&](QPainter& p) {
        WindowGlass::paint(p, QRectF(rect()), 22, true, WindowGlass::Material::regular, dark);
    });
}

void PanelView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_glass.clear();
}

}  // namespace quillmar
