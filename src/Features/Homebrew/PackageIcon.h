#pragma once

#include "Design/Symbols.h"
#include "Design/Theme.h"
#include "Features/AppUpdates/Shared/AppsUI.h"
#include "Features/Homebrew/Homebrew.h"
#include "Platform/Platform.h"
#include "Platform/Workspace/Workspace.h"

#include <QFileInfo>
#include <QPainter>
#include <QWidget>

namespace quillmar {

/// Opens the package's home page in the browser.
inline void openWebsite(const Homebrew::Package& p) {
    if (p.homepage)
        if (const auto& workspace = Platform::services().workspace) workspace->openOutsideURL(*p.homepage);
}

/// The package's icon: the application a cask installed, else a symbol on a faint tile.
class PackageIcon : public QWidget {
public:
    PackageIcon(const Homebrew::Package& p, int size) : m_package(p), m_size(size) {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        for (const QString& path : m_package.appPaths)
            if (QFileInfo::exists(path)) {
                IconStore::shared().icon(path).paint(&painter, rect());
                return;
            }
        painter.fillPath(Theme::continuousRect(QRectF(rect()), 0.24 * m_size), Theme::primary(0.07));
        Symbols::paint(painter, QRectF(rect()),
                       m_package.isCask ? QStringLiteral("macwindow") : QStringLiteral("terminal"),
                       Theme::secondaryLabel(), 0.42 * m_size);
    }

private:
    Homebrew::Package m_package;
    int m_size;
};

}  // namespace quillmar
