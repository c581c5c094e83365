// The package window's inspector: one package's details beside the list, or in its place when
// the window is narrow.
#include "Features/Homebrew/HomebrewView.h"

#include "Design/BoxLayout.h"
#include "Design/ColumnWindow.h"
#include "Design/Spinner.h"
#include "Design/SymbolIcons.h"
#include "Design/TextLabel.h"
#include "Features/AppUpdates/Shared/AppVersion.h"
#include "Features/Homebrew/PackageIcon.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quillmar {

using Package = Homebrew::Package;

namespace {

/// Text a person can select and copy, wrapped.
QLabel* selectable(const QString& text, const QFont& font, const QColor& color) {
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

QWidget* HomebrewView::inspector(const Package& listed) {
    const Package p = m_details ? m_details->package : listed;
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("inspector"));
    if (!m_inspectorCovers) pane->setFixedWidth(300);
    pane->setAutoFillBackground(true);
    auto* outer = boxLayout<QVBoxLayout>(pane, {}, 0);
    auto* closeLine = new QHBoxLayout;
    closeLine->setContentsMargins(0, 14, 14, 0);
    closeLine->addStretch(1);
    auto* close = glassButton(QString(), [this] { inspect(std::nullopt); });
    close->setObjectName(QStringLiteral("closeInspector"));
    Symbols::setIcon(close, QStringLiteral("xmark"), 12, TextStyle::primary);
    close->setToolTip(QStringLiteral("Close"));
    closeLine->addWidget(close);
    outer->addLayout(closeLine);
    auto* body = new QWidget;
    auto* v = boxLayout<QVBoxLayout>(body, {16, 16, 16, 16}, 16);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new PackageIcon(p, 48));
    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* title = new TextLabel(p.label(), Theme::font(17, QFont::DemiBold));
    title->setObjectName(QStringLiteral("inspectorTitle"));
    title->setMaxLines(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(title);
    auto* kind =
        new TextLabel((p.isCask ? QStringLiteral("Cask · ") : QStringLiteral("Formula · ")) + p.name +
                          (p.isPinned && p.installed ? QStringLiteral(" · Pinned") : QString()),
                      Theme::rowSubtitle(), TextStyle::secondary);
    kind->setMaxLines(0);
    kind->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(kind);
    header->addLayout(names, 1);
    v->addLayout(header);
    if (p.summary) {
        auto* summary = new TextLabel(*p.summary, Theme::font(12.5));
        summary->setMaxLines(20);
        v->addWidget(summary);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const bool outdated = m_brew.offersUpdate(p);
    if (m_brew.isBusy(p)) {
        buttons->addWidget(new Spinner(12));
    } else if (!p.installed) {
        auto* install = glassButton(
            QStringLiteral("Install"), [this, p] { m_brew.install(p); }, true);
        install->setObjectName(QStringLiteral("inspectorInstall"));
        buttons->addWidget(install);
    } else {
        if (outdated)
            buttons->addWidget(glassButton(
                QStringLiteral("Update"), [this, p] { m_brew.upgrade(p); }, true));
        auto* remove = glassButton(QStringLiteral("Uninstall…"), [this, p] { confirmUninstall(p, m_brew); });
        remove->setObjectName(QStringLiteral("inspectorUninstall"));
        buttons->addWidget(remove);
    }
    buttons->addStretch(1);
    v->addLayout(buttons);
    if (p.homepage) {
        auto* website = glassButton(QStringLiteral("Website"), [p] { openWebsite(p); });
        website->setObjectName(QStringLiteral("website"));
        // Where the line has no room for it, the button takes a line of its own.
        const int room = (m_inspectorCovers && m_columns ? width() - m_columns->columnWidth() : 300) - 32;
        int used = website->sizeHint().width();
        for (int i = 0; i < buttons->count(); ++i)
            if (QWidget* w = buttons->itemAt(i)->widget()) used += w->sizeHint().width() + buttons->spacing();
        if (used <= room) {
            buttons->insertWidget(buttons->count() - 1, website);
        } else {
            auto* own = new QHBoxLayout;
            own->addWidget(website);
            own->addStretch(1);
            v->addLayout(own);
        }
    }
    if (m_detailsLoading) v->addWidget(new Spinner(12));
    auto* facts = new QVBoxLayout;
    facts->setSpacing(8);
    const auto fact = [facts](const QString& label, const std::optional<QString>& value) {
        if (!value || value->isEmpty()) return;
        auto* f = new QVBoxLayout;
        f->setSpacing(1);
        f->addWidget(new TextLabel(label, Theme::caption(), TextStyle::secondary));
        auto* text = selectable(*value, Theme::font(12), Theme::label());
        text->setObjectName(QStringLiteral("fact"));
        f->addWidget(text);
        facts->addLayout(f);
    };
    const auto normalized = [](const std::optional<QString>& v) {
        return v ? std::optional(AppVersion::normalize(*v)) : std::nullopt;
    };
    fact(QStringLiteral("Latest version"), normalized(p.latest));
    fact(QStringLiteral("Installed"), normalized(p.installed));
    if (m_details) {
        fact(QStringLiteral("License"), m_details->license);
        fact(QStringLiteral("From"), m_details->tap);
        fact(QStringLiteral("Depends on"), m_details->dependencies.join(QStringLiteral(", ")));
        fact(QStringLiteral("Conflicts with"), m_details->conflicts.join(QStringLiteral(", ")));
    }
    v->addLayout(facts);
    if (m_details && m_details->caveats) {
        auto* notes = new QVBoxLayout;
        notes->setSpacing(4);
        notes->addWidget(new TextLabel(QStringLiteral("Notes from Homebrew"), Theme::sectionTitle(),
                                       TextStyle::secondary));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(11);
        auto* caveats = selectable(*m_details->caveats, mono, Theme::secondaryLabel());
        caveats->setContentsMargins(8, 8, 8, 8);
        caveats->setAutoFillBackground(true);
        QPalette tint = caveats->palette();
        tint.setColor(QPalette::Window, Theme::primary(0.05));
        caveats->setPalette(tint);
        caveats->setObjectName(QStringLiteral("caveats"));
        notes->addWidget(caveats);
        v->addLayout(notes);
    }
    v->addStretch(1);
    outer->addWidget(transparentScroll(body), 1);
    return pane;
}

}  // namespace quillmar
