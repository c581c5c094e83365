#include "Features/Files/DiskImages/DiskImagePrompt.h"

#include "Core/FloatingPanel.h"
#include "Core/Format.h"
#include "Design/RowLabel.h"
#include "Design/Symbols.h"
#include "Design/TextLabel.h"
#include "Design/Theme.h"
#include "Design/WindowGlass.h"
#include "Design/WindowShape.h"
#include "Features/Files/DiskImages/DiskImageInstaller.h"
#include "Features/Files/FilesPreferences.h"

#include <QCheckBox>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quillmar {

namespace {

constexpr int kWidth = 372;

QLabel* iconOf(const DiskImageCandidate& c, const QString& installed = {}) {
    auto* label = new QLabel;
    label->setFixedSize(48, 48);
    QIcon icon;
    if (const auto* app = c.app(); app && !app->info.iconPath.isEmpty()) icon = QIcon(app->info.iconPath);
    if (icon.isNull()) icon = QFileIconProvider().icon(QFileInfo(installed.isEmpty() ? c.volume : installed));
    if (icon.isNull()) icon = Symbols::icon(u"externaldrive.badge.plus"_s, 48, Theme::secondaryLabel());
    label->setPixmap(icon.pixmap(48, 48));
    return label;
}

TextLabel* line(const QString& text, const QFont& font, TextStyle style, int lines) {
    auto* label = new TextLabel(text, font, style);
    label->setMaxLines(lines);
    return label;
}

QPushButton* button(const QString& title, bool primary, std::function<void()> action, QWidget* owner) {
    auto* b = new QPushButton(title);
    b->setDefault(primary);
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, owner, std::move(action));
    return b;
}

}  // namespace

DiskImagePromptView::DiskImagePromptView(DiskImageInstaller& installer, QWidget* parent)
    : QWidget(parent), m_installer(installer) {
    setObjectName(u"diskImagePrompt"_s);
    auto* glass = new WindowGlass(22, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(glass);
    m_layout = new QVBoxLayout(glass);
    m_layout->setContentsMargins(16, 16, 16, 16);
    setFixedWidth(kWidth);
    setFocusPolicy(Qt::StrongFocus);
    refresh();
}

QString DiskImagePromptView::subtitle(const DiskImageInstaller& installer) {
    const auto& c = installer.current();
    if (!c) return {};
    QStringList parts;
    if (const auto* app = c->app()) {
        if (app->info.version) parts << u"Version "_s + *app->info.version;
        if (app->info.bytes)
            parts << Format::bytes(uint64_t(std::max<qint64>(*app->info.bytes, 0)), Format::ByteStyle::file);
    } else {
        parts << u"Installer package"_s;
    }
    if (c->image) parts << u"from "_s + QFileInfo(*c->image).fileName();
    return parts.join(u" \u00B7 "_s);
}

QString DiskImagePromptView::primaryTitle(const DiskImageInstaller& installer) {
    const auto& c = installer.current();
    if (!c || c->package()) return u"Open Installer"_s;
    return c->app()->info.existing ? u"Replace\u2026"_s : u"Install"_s;
}

int DiskImagePromptView::fittingHeight() {
    // Wrapped lines take the height they need at the panel's width, not on one line.
    layout()->activate();
    const int wrapped = hasHeightForWidth() ? heightForWidth(kWidth) : sizeHint().height();
    return std::max({wrapped, minimumSizeHint().height(), sizeHint().height()});
}

void DiskImagePromptView::refresh() {
    if (m_body) {
        // Out of the layout at once: the new body alone decides the height measured next.
        m_layout->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = new QWidget;
    m_layout->addWidget(m_body);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    const auto& current = m_installer.current();
    if (!current) return;
    const DiskImageCandidate& c = *current;
    const QString name = c.displayName();
    DiskImageInstaller* installer = &m_installer;
    using Phase = DiskImageInstaller::Phase;
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    switch (m_installer.phase()) {
        case Phase::offer: {
            header->addWidget(iconOf(c), 0, Qt::AlignTop);
            text->addWidget(
                line(u"Install "_s + name, Theme::font(15, QFont::DemiBold), TextStyle::primary, 1));
            if (const QString sub = subtitle(m_installer); !sub.isEmpty())
                text->addWidget(line(sub, Theme::rowSubtitle(), TextStyle::secondary, 2));
            if (const auto* app = c.app()) {
                // A signature is named only where one was verified.
                if (app->info.isSigned && app->info.signer) {
                    auto* signer = line(u"Signed by "_s + *app->info.signer, Theme::rowSubtitle(),
                                        TextStyle::secondary, 1);
                    text->addWidget(signer);
                }
                if (const auto& existing = app->info.existing) {
                    const QString folder = QFileInfo(QFileInfo(existing->path).absolutePath()).fileName();
                    auto* replaces = line(
                        existing->version ? u"Replaces version "_s + *existing->version + u" in "_s + folder
                                          : u"Replaces the copy in "_s + folder,
                        Theme::rowSubtitle(), TextStyle::custom, 2);
                    replaces->setColor(QColor(255, 149, 0));
                    text->addWidget(replaces);
                }
            }
            header->addLayout(text, 1);
            column->addLayout(header);
            if (c.app() && c.image) {
                auto* trash = new QCheckBox(u"Move "_s + QFileInfo(*c.image).fileName() +
                                            u" to the Trash afterwards"_s);
                trash->setObjectName(u"dmgTrashCheck"_s);
                trash->setFont(Theme::rowSubtitle());
                trash->setChecked(m_installer.trashImage());
                connect(trash, &QCheckBox::toggled, this,
                        [installer](bool on) { installer->setTrashImage(on); });
                column->addWidget(trash);
            }
            if (m_installer.queued() > 0) {
                auto* more = line(QString::number(m_installer.queued()) + u" more waiting"_s,
                                  Theme::rowSubtitle(), TextStyle::tertiary, 1);
                more->setObjectName(u"dmgQueued"_s);
                buttons->addWidget(more);
            }
            buttons->addStretch(1);
            buttons->addWidget(button(
                u"Not now"_s, false, [installer] { installer->dismiss(); }, this));
            auto* primary = button(
                primaryTitle(m_installer), true, [installer] { installer->install(); }, this);
            primary->setObjectName(u"dmgPrimary"_s);
            buttons->addWidget(primary);
            column->addLayout(buttons);
            break;
        }
        case Phase::installing: {
            header->addWidget(iconOf(c), 0, Qt::AlignVCenter);
            text->setSpacing(6);
            text->addWidget(line(u"Installing "_s + name + u"\u2026"_s, Theme::font(14, QFont::DemiBold),
                                 TextStyle::primary, 0));
            auto* bar = new QProgressBar;
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            bar->setMaximumHeight(6);
            text->addWidget(bar);
            text->addWidget(line(u"Copying to "_s + QFileInfo(m_installer.installFolder()).fileName() +
                                     u", then ejecting the disk image"_s,
                                 Theme::rowSubtitle(), TextStyle::secondary, 2));
            header->addLayout(text, 1);
            column->addLayout(header);
            break;
        }
        case Phase::done: {
            header->addWidget(iconOf(c, m_installer.installedPath()), 0, Qt::AlignVCenter);
            const QString folder =
                QFileInfo(QFileInfo(m_installer.installedPath()).absolutePath()).fileName();
            text->addWidget(
                line(name + u" is in "_s + folder, Theme::font(14, QFont::DemiBold), TextStyle::primary, 2));
            text->addWidget(
                line(m_installer.stillMounted()
                         ? u"The disk image is still mounted. Eject it in Files when you're done."_s
                         : u"Open it from your applications menu or from here."_s,
                     Theme::rowSubtitle(), TextStyle::secondary, 2));
            header->addLayout(text, 1);
            column->addLayout(header);
            buttons->addStretch(1);
            buttons->addWidget(button(
                u"Show in Files"_s, false, [installer] { installer->revealInstalled(); }, this));
            auto* open = button(
                u"Open"_s, true, [installer] { installer->openInstalled(); }, this);
            open->setObjectName(u"dmgPrimary"_s);
            buttons->addWidget(open);
            column->addLayout(buttons);
            break;
        }
        case Phase::failed: {
            header->addWidget(new IconBadge(u"exclamationmark.triangle"_s, QColor(255, 149, 0), 40), 0,
                              Qt::AlignTop);
            text->addWidget(
                line(u"Couldn't install "_s + name, Theme::font(14, QFont::DemiBold), TextStyle::primary, 0));
            text->addWidget(line(m_installer.failure(), Theme::rowSubtitle(), TextStyle::secondary, 0));
            header->addLayout(text, 1);
            column->addLayout(header);
            buttons->addStretch(1);
            buttons->addWidget(button(
                u"Close"_s, false, [installer] { installer->dismiss(); }, this));
            column->addLayout(buttons);
            break;
        }
    }
}

void DiskImagePromptView::keyPressEvent(QKeyEvent* event) {
    using Phase = DiskImageInstaller::Phase;
    const Phase phase = m_installer.phase();
    if (event->key() == Qt::Key_Escape && (phase == Phase::offer || phase == Phase::failed)) {
        m_installer.dismiss();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (phase == Phase::offer) return m_installer.install();
        if (phase == Phase::done) return m_installer.openInstalled();
    }
    QWidget::keyPressEvent(event);
}

DiskImagePromptController::DiskImagePromptController(DiskImageInstaller& installer, QObject* parent)
    : QObject(parent), m_installer(installer) {
    connect(&installer, &DiskImageInstaller::changed, this, [this] {
        if (!m_view) return;
        m_view->refresh();
        // The panel follows its content's new height on the next turn.
        QTimer::singleShot(0, this, [this] {
            if (m_panel && m_panel->isVisible()) show();
        });
    });
}

DiskImagePromptController::~DiskImagePromptController() { delete m_panel; }

void DiskImagePromptController::show() {
    if (!m_panel) {
        m_panel = new FloatingPanel(QRect(0, 0, kWidth, 190));
        m_panel->setObjectName(u"diskImagePanel"_s);
        m_panel->setWindowTitle(u"Install from disk image"_s);
        m_view = new DiskImagePromptView(m_installer, m_panel);
        m_panel->setContent(m_view);
        m_panel->onKey = [this](QKeyEvent* event) {
            if (event->key() != Qt::Key_Escape && event->key() != Qt::Key_Return &&
                event->key() != Qt::Key_Enter)
                return false;
            QKeyEvent copy(event->type(), event->key(), event->modifiers());
            QCoreApplication::sendEvent(m_view, &copy);
            return true;
        };
    }
    const int height = std::max(150, m_view->fittingHeight());
    m_view->resize(kWidth, height);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect visible = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    const QRect target(visible.right() + 1 - kWidth - 12, visible.top() + 12, kWidth, height);
    WindowShape::setOutline(m_panel, WindowShape::roundedRect(m_panel, 22));
    if (m_panel->isVisible()) {
        // A slide still under way would end at the old size and cut the buttons off.
        if (m_slide) m_slide->stop();
        m_panel->setGeometry(target);
        return;
    }
    m_panel->setGeometry(target.translated(0, -8));
    m_panel->fadeIn(220, false);
    auto* slide = new QPropertyAnimation(m_panel, "geometry", m_panel);
    m_slide = slide;
    slide->setDuration(220);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(target.translated(0, -8));
    slide->setEndValue(target);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void DiskImagePromptController::close() {
    if (m_panel && m_panel->isVisible()) m_panel->fadeOut(140);
}

}  // namespace quillmar
