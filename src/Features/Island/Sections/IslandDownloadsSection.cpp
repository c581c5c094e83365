#include "Features/Island/Sections/IslandDownloadsSection.h"

#include "Core/Format.h"
#include "Design/BoxLayout.h"
#include "Design/Motion.h"
#include "Design/Symbols.h"
#include "Features/Island/IslandComponents.h"
#include "Features/Island/IslandHub.h"
#include "Features/Island/Sections/IslandFileTile.h"
#include "Features/Island/Services/IslandFileTray.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace quillmar {

QIcon IslandFileIcons::icon(const QString& name) {
    const QString suffix = QFileInfo(name).suffix();
    if (!suffix.isEmpty()) {
        const QMimeType type =
            QMimeDatabase().mimeTypeForFile(u"x."_s + suffix, QMimeDatabase::MatchExtension);
        if (type.isValid() && !type.isDefault()) {
            const QIcon found = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
            if (!found.isNull()) return found;
        }
    }
    return QIcon::fromTheme(u"text-x-generic"_s, QIcon::fromTheme(u"unknown"_s));
}

namespace {

void openURL(const QUrl& url) { IslandFileTile::open(url); }

/// A file icon, or the symbol of a document where the theme has none.
void paintFileIcon(QPainter& p, const QRectF& rect, const QString& name) {
    const QIcon icon = IslandFileIcons::icon(name);
    if (!icon.isNull())
        icon.paint(&p, rect.toRect());
    else
        Symbols::paint(p, rect, u"doc.fill"_s, IslandColors::white(0.8), rect.height() * 0.8);
}

/// The progress track of a row: a filled capsule, or a sliding one while the
/// size to come is unknown.
class ProgressBar : public QWidget {
public:
    explicit ProgressBar(std::optional<double> fraction, QWidget* parent)
        : QWidget(parent), m_fraction(fraction) {
        setFixedHeight(5);
        setObjectName(u"islandDownloadBar"_s);
        if (!m_fraction && !Motion::reduceMotion()) {
            m_slide = new QVariantAnimation(this);
            m_slide->setStartValue(0.0);
            m_slide->setEndValue(1.0);
            m_slide->setDuration(1100);
            m_slide->setEasingCurve(QEasingCurve::InOutQuad);
            connect(m_slide, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
            connect(m_slide, &QVariantAnimation::finished, this, [this] {
                m_slide->setDirection(m_slide->direction() == QAbstractAnimation::Forward
                                          ? QAbstractAnimation::Backward
                                          : QAbstractAnimation::Forward);
                m_slide->start();
            });
        }
    }
    /// The filled width for a bar `width` wide.
    static double filled(double fraction, double width) { return std::max(5.0, fraction * width); }

protected:
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        if (m_slide) m_slide->start();
    }
    void hideEvent(QHideEvent* e) override {
        QWidget::hideEvent(e);
        if (m_slide) m_slide->stop();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF r = rect();
        p.setBrush(IslandColors::white(0.14));
        p.drawRoundedRect(r, 2.5, 2.5);
        p.setBrush(IslandColors::accent());
        if (m_fraction) {
            p.drawRoundedRect(QRectF(0, 0, std::min(r.width(), filled(*m_fraction, r.width())), r.height()),
                              2.5, 2.5);
        } else {
            const double shift = m_slide ? m_slide->currentValue().toDouble() * 0.7 * r.width() : 0;
            p.drawRoundedRect(QRectF(shift, 0, 0.3 * r.width(), r.height()), 2.5, 2.5);
        }
    }

private:
    std::optional<double> m_fraction;
    QVariantAnimation* m_slide = nullptr;
};

QWidget* downloadRow(const IslandDownloads::Active& item, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName(u"islandDownloadRow"_s);
    auto* h = boxLayout<QHBoxLayout>(row, {}, 12);
    auto* icon = new QLabel(row);
    icon->setPixmap(IslandFileIcons::icon(item.name).pixmap(30, 30));
    icon->setFixedSize(30, 30);
    h->addWidget(icon);
    auto* column = new QVBoxLayout;
    column->setSpacing(5);
    auto* titleLine = new QHBoxLayout;
    auto* name = islandLabel(QString(), 12.5, QFont::DemiBold, Qt::white, row);
    name->setText(QFontMetrics(name->font()).elidedText(item.name, Qt::ElideMiddle, 260));
    name->setToolTip(item.name);
    titleLine->addWidget(name, 1);
    titleLine->addSpacing(8);
    auto* detail = islandLabel(IslandDownloadsSection::detail(item), 11, QFont::Medium,
                               IslandColors::secondary(), row, true);
    detail->setObjectName(u"islandDownloadDetail"_s);
    titleLine->addWidget(detail);
    column->addLayout(titleLine);
    column->addWidget(new ProgressBar(item.fraction, row));
    h->addLayout(column, 1);
    return row;
}

/// A finished file: its icon (with an accent dot while it is the newest) over its name.
class RecentTile : public IslandFileTile {
public:
    RecentTile(const IslandDownloads::Recent& file, bool isNew, IslandHub& hub, const IslandActions& actions,
               QWidget* parent)
        : IslandFileTile(file.url, actions, 0.96, parent), m_isNew(isNew) {
        setObjectName(u"islandRecentTile"_s);
        setFixedSize(76, 6 + 40 + 4 + 16 + 6);
        QPointer<IslandHub> tray = &hub;
        const QUrl url = file.url;
        setExtraMenu({{u"Hold in the tray"_s, [tray, url] {
                           if (tray) tray->tray().add({url});
                       }}});
    }
    bool isNew() const { return m_isNew; }

protected:
    void paintLabel(QPainter& p, const QRectF& rect) override {
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovering()) {
            p.setPen(Qt::NoPen);
            p.setBrush(IslandColors::white(0.08));
            p.drawRoundedRect(rect, 10, 10);
        }
        const QRectF icon(rect.center().x() - 20, rect.y() + 6, 40, 40);
        paintFileIcon(p, icon, fileName());
        if (m_isNew) {
            p.setPen(Qt::NoPen);
            p.setBrush(IslandColors::accent());
            p.drawEllipse(QRectF(icon.right() - 4.5 + 2, icon.top() - 4.5 - 1, 9, 9));
        }
        const QFont font = islandFont(10.5, QFont::Medium);
        p.setFont(font);
        p.setPen(IslandColors::white(0.85));
        const QRectF text(rect.center().x() - 36, icon.bottom() + 4, 72, 16);
        p.drawText(text, Qt::AlignCenter, QFontMetricsF(font).elidedText(fileName(), Qt::ElideMiddle, 72));
    }

private:
    bool m_isNew;
};

}  // namespace

QString IslandDownloadsSection::detail(const IslandDownloads::Active& item) {
    QStringList parts;
    if (item.fraction) parts << Format::percent(*item.fraction);
    const QString bytes = Format::bytes(uint64_t(std::max<qint64>(item.bytes, 0)), Format::ByteStyle::file);
    parts << (item.total
                  ? bytes + u" of "_s +
                        Format::bytes(uint64_t(std::max<qint64>(*item.total, 0)), Format::ByteStyle::file)
                  : bytes);
    if (item.rate && *item.rate > 0) parts << Format::rate(*item.rate);
    return parts.join(u" \u00B7 "_s);
}

IslandDownloadsSection::IslandDownloadsSection(IslandHub& hub, IslandActions actions, QWidget* parent)
    : QWidget(parent), m_hub(hub), m_actions(std::move(actions)) {
    setObjectName(u"islandDownloadsSection"_s);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    connect(&m_hub.downloads(), &IslandDownloads::changed, this, &IslandDownloadsSection::rebuild);
    connect(&m_hub, &IslandHub::changed, this, [this] {
        if (m_hub.lastDownloaded() != m_shownNew) rebuild();
    });
    rebuild();
}

void IslandDownloadsSection::rebuild() {
    if (m_content) {
        m_stack->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    const IslandDownloads& d = m_hub.downloads();
    m_shownNew = m_hub.lastDownloaded();
    if (!d.isEnabledByUser()) {
        QPointer<IslandHub> hub = &m_hub;
        auto* watch = new IslandPillButton(u"Watch Downloads"_s, QString(), true, [hub] {
            if (hub) hub->downloads().enable();
        });
        m_content =
            new IslandMessage(u"arrow.down.circle"_s, u"Follow your downloads"_s,
                              u"See progress from any browser beside the island, and grab finished files "
                              u"from here."_s,
                              {watch}, this);
    } else if (d.access() == IslandDownloads::Access::denied) {
        const QString folder = d.folder();
        auto* open = new IslandPillButton(u"Open Settings"_s, QString(), false, [folder] {
            // Reading is refused by the folder's own permissions here: show it in the file manager.
            openURL(QUrl::fromLocalFile(QFileInfo(folder).absolutePath()));
        });
        m_content = new IslandMessage(u"lock.doc"_s, u"Quillmar can't read Downloads"_s,
                                      u"Allow it in the folder's permissions (Properties → Permissions)."_s,
                                      {open}, this);
    } else {
        m_content = new QWidget(this);
        auto* v = boxLayout<QVBoxLayout>(m_content, {}, 10);
        const auto& active = d.active();
        const auto& recent = d.recent();
        const int rows = std::min<int>(int(active.size()), maxRows(!recent.empty()));
        for (int i = 0; i < rows; ++i) v->addWidget(downloadRow(active[size_t(i)], m_content));
        if (!recent.empty()) {
            auto* header = new QHBoxLayout;
            auto* title = islandLabel(u"Recent"_s, 11, QFont::DemiBold, IslandColors::tertiary(), m_content);
            header->addWidget(title);
            header->addStretch();
            const QString folder = d.folder();
            auto* open = new PressableButton(0.95, true, 6, m_content);
            open->setText(u"Open folder"_s);
            open->setLabelFont(islandFont(11, QFont::DemiBold));
            open->setOnDarkSurface(true, 148 / 255.0);
            open->setObjectName(u"islandOpenDownloads"_s);
            open->setAction([folder] { openURL(QUrl::fromLocalFile(folder)); });
            header->addWidget(open);
            v->addLayout(header);
            auto* strip = new QWidget;
            auto* h = boxLayout<QHBoxLayout>(strip, {}, 6);
            const int tiles = std::min<int>(int(recent.size()), maxTiles(!active.empty()));
            for (int i = 0; i < tiles; ++i) {
                const auto& file = recent[size_t(i)];
                h->addWidget(
                    new RecentTile(file, m_shownNew && *m_shownNew == file.url, m_hub, m_actions, strip));
            }
            h->addStretch();
            v->addWidget(islandTileStrip(strip, m_content));
        }
        if (active.empty() && recent.empty())
            v->addWidget(new IslandMessage(u"arrow.down.circle"_s, u"No downloads yet"_s,
                                           u"Files you download will show up here."_s, {}, m_content));
        v->addStretch();
    }
    m_stack->addWidget(m_content);
    m_content->show();
}

}  // namespace quillmar
