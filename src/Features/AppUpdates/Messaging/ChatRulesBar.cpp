#include "Features/AppUpdates/Messaging/MessagingView.h"

#include "Design/ModuleButtons.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Messaging/MessagingDownloads.h"
#include "Features/AppUpdates/Shared/AppsPreferences.h"
#include "Settings/SettingsEnvironment.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <vector>

namespace quillmar {

namespace {

/// The rules bar's capsule menus: a chip with a chevron after its title.
class RuleMenu : public ChipButton {
public:
    using ChipButton::ChipButton;
    QSize sizeHint() const override { return ChipButton::sizeHint() + QSize(12, 0); }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        const QPainterPath shape = Theme::capsule(rect);
        p.fillPath(shape,
                   isProminent() ? Theme::gradient(Theme::accent(), rect) : QBrush(Theme::primary(0.08)));
        const QColor ink = isProminent() ? Theme::onAccent() : Theme::label();
        const QRectF inner = rect.adjusted(10, 0, -10, 0);
        p.setFont(font());
        p.setPen(ink);
        p.drawText(inner.adjusted(0, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
        Symbols::paint(p, QRectF(inner.right() - 8, rect.center().y() - 4, 8, 8),
                       QStringLiteral("chevron.down"), ink, 8);
    }
};

}  // namespace

// ---- rules bar

ChatRulesBar::ChatRulesBar(MessagingDownloads& service, QWidget* parent)
    : QWidget(parent), m_service(service) {
    setObjectName(QStringLiteral("rulesBar"));
    // Laid out in lines of the width it has: a narrow window wraps the chips, never cuts them.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_items << new TextLabel(QStringLiteral("Suggest files"), Theme::caption(), TextStyle::secondary, this);

    const auto menuButton = [this](const QString& name, auto fill) {
        auto* button = new RuleMenu(QString(), false);
        button->setObjectName(name);
        auto* menu = new QMenu(button);
        fill(menu);
        button->setAction(
            [button, menu] { menu->exec(button->mapToGlobal(QPoint(0, button->height() + 2))); });
        return button;
    };
    m_age = menuButton(QStringLiteral("ageMenu"), [this](QMenu* menu) {
        menu->addAction(QStringLiteral("Any age"), this, [this] { chooseAge(std::nullopt); });
        menu->addSeparator();
        for (int n : MessagingText::ageChoices())
            menu->addAction(MessagingText::ageTitle(true, n), this, [this, n] { chooseAge(n); });
    });
    m_size = menuButton(QStringLiteral("sizeMenu"), [this](QMenu* menu) {
        menu->addAction(QStringLiteral("Any size"), this, [this] { chooseSize(std::nullopt); });
        menu->addSeparator();
        for (int n : MessagingText::sizeChoices())
            menu->addAction(MessagingText::sizeTitle(true, n), this, [this, n] { chooseSize(n); });
    });
    m_items << m_age << m_size;
    m_duplicates = new ChipButton(QStringLiteral("Duplicates"), false, [this] { toggleDuplicates(); });
    m_duplicates->setObjectName(QStringLiteral("duplicates"));
    m_duplicates->setToolTip(
        QStringLiteral("Extra copies of the same file; the first one you downloaded is kept"));
    m_items << m_duplicates;
    m_match = new QComboBox;
    m_match->setObjectName(QStringLiteral("match"));
    m_match->setAccessibleName(QStringLiteral("Match"));
    m_match->addItems({QStringLiteral("Any rule"), QStringLiteral("All rules")});
    m_match->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(m_match, &QComboBox::activated, this, [this](int index) { chooseMatchAll(index == 1); });
    m_items << m_match;
    for (QWidget* item : m_items) item->setParent(this);

    auto& prefs = AppsPreferences::shared();
    for (SettingSignals* s : std::initializer_list<SettingSignals*>{
             &prefs.messagingAgeOn, &prefs.messagingAgeDays, &prefs.messagingSizeOn, &prefs.messagingSizeMB,
             &prefs.messagingDuplicatesOn, &prefs.messagingMatchAll})
        connect(s, &SettingSignals::changed, this, &ChatRulesBar::refresh);
    refresh();
}

int ChatRulesBar::place(int width, bool apply) const {
    constexpr int kGap = 8;
    width = std::max(width, 1);
    std::vector<std::vector<QWidget*>> lines(1);
    int x = 0;
    for (QWidget* item : m_items) {
        const int wide = std::min(item->sizeHint().width(), width);
        if (!lines.back().empty() && x + wide > width) {
            lines.emplace_back();
            x = 0;
        }
        lines.back().push_back(item);
        x += wide + kGap;
    }
    int y = 0;
    for (const auto& line : lines) {
        int height = 0;
        for (QWidget* item : line) height = std::max(height, item->sizeHint().height());
        if (apply) {
            int left = 0;
            for (QWidget* item : line) {
                const QSize size = item->sizeHint();
                const int wide = std::min(size.width(), width);
                // The match box keeps to the trailing end of its line.
                if (item == m_match) left = std::max(left, width - wide);
                item->setGeometry(left, y + (height - size.height()) / 2, wide, size.height());
                left += wide + kGap;
            }
        }
        y += height + kGap;
    }
    return y - kGap;
}

QSize ChatRulesBar::sizeHint() const {
    int wide = 0;
    for (QWidget* item : m_items) wide += item->sizeHint().width() + 8;
    return {wide - 8, place(wide - 8, false)};
}

QSize ChatRulesBar::minimumSizeHint() const {
    int wide = 0;
    for (QWidget* item : m_items) wide = std::max(wide, item->sizeHint().width());
    return {wide, place(wide, false)};
}

void ChatRulesBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width(), true);
}

void ChatRulesBar::refresh() {
    auto& prefs = AppsPreferences::shared();
    m_age->setTitle(MessagingText::ageTitle(prefs.messagingAgeOn.get(), prefs.messagingAgeDays.get()));
    m_age->setProminent(prefs.messagingAgeOn.get());
    m_size->setTitle(MessagingText::sizeTitle(prefs.messagingSizeOn.get(), prefs.messagingSizeMB.get()));
    m_size->setProminent(prefs.messagingSizeOn.get());
    m_duplicates->setProminent(prefs.messagingDuplicatesOn.get());
    QSignalBlocker block(m_match);
    m_match->setCurrentIndex(prefs.messagingMatchAll.get() ? 1 : 0);
    // The chips' titles set their widths: the lines are laid out again.
    updateGeometry();
    place(width(), true);
}

void ChatRulesBar::chooseAge(std::optional<int> days) {
    SettingsEnvironment::current().playHaptic(HapticPattern::levelChange);
    auto& prefs = AppsPreferences::shared();
    prefs.messagingAgeOn.set(days.has_value());
    if (days) prefs.messagingAgeDays.set(*days);
    m_service.selectSuggested();
}

void ChatRulesBar::chooseSize(std::optional<int> megabytes) {
    SettingsEnvironment::current().playHaptic(HapticPattern::levelChange);
    auto& prefs = AppsPreferences::shared();
    prefs.messagingSizeOn.set(megabytes.has_value());
    if (megabytes) prefs.messagingSizeMB.set(*megabytes);
    m_service.selectSuggested();
}

void ChatRulesBar::toggleDuplicates() {
    SettingsEnvironment::current().playHaptic(HapticPattern::levelChange);
    auto& prefs = AppsPreferences::shared();
    prefs.messagingDuplicatesOn.set(!prefs.messagingDuplicatesOn.get());
    m_service.selectSuggested();
    m_service.rulesChanged();
}

void ChatRulesBar::chooseMatchAll(bool all) {
    SettingsEnvironment::current().playHaptic(HapticPattern::levelChange);
    AppsPreferences::shared().messagingMatchAll.set(all);
    m_service.selectSuggested();
}

}  // namespace quillmar
