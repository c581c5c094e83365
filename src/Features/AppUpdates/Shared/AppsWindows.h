#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>

namespace quillmar {

/// The maintenance tools' own windows (app updates, chat downloads, the port
/// manager): at most one per destination, an open one brought forward. The
/// owner of each destination installs how its view is made and what its
/// service does when the window opens and closes.
class AppsWindows : public QObject {
    Q_OBJECT
public:
    enum class Destination { updates, messaging, ports };
    static QString rawValue(Destination d);
    static std::optional<Destination> fromRaw(const QString& raw);

    struct Spec {
        QString title;
        QSize contentSize;
        QSize minimumSize;
    };
    static Spec spec(Destination d);

    /// What a destination's owner supplies.
    struct Hooks {
        std::function<QWidget*()> makeRoot;
        std::function<void()> didOpen;
        std::function<void()> didClose;
    };

    static AppsWindows& shared();
    void install(Destination d, Hooks hooks);
    bool canOpen(Destination d) const;

    /// Brings the window forward, making it (and telling its service) when there is none.
    void open(Destination d);
    /// True while a window is recorded for `d` and it is visible.
    bool isOpen(Destination d) const;
    /// Closes the window; the clean-up runs as it closes.
    void close(Destination d);
    QWidget* window(Destination d) const;

private:
    QWidget* makeWindow(Destination d);
    void didClose(Destination d, QWidget* closed);

    std::map<Destination, QPointer<QWidget>> m_windows;
    std::map<Destination, Hooks> m_hooks;
};

}  // namespace quillmar
