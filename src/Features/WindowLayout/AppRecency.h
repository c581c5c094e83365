#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <vector>

namespace quillmar {

/// The order in which applications were last activated, most recent first. Followed
/// only while a client ("switcher", "dockPreview") holds a claim; a client may ask
/// for the images of an activated application's windows to be warmed. Main thread.
class AppRecency : public QObject {
    Q_OBJECT
public:
    AppRecency();
    static AppRecency& shared();

    void claim(const QString& client, bool warmPreviews);
    void release(const QString& client);
    /// Moves the application to the front.
    void touch(int32_t pid);
    const std::vector<int32_t>& order() const { return m_order; }
    bool isClaimed() const { return !m_claims.isEmpty(); }

    static constexpr int kMaxEntries = 64;
    static constexpr int kWarmDelayMs = 900;

private:
    void activated(int32_t pid);
    void terminated(int32_t pid);
    void warm(int32_t pid);

    std::vector<int32_t> m_order;
    QSet<QString> m_claims;
    QSet<QString> m_warmers;
    std::vector<QMetaObject::Connection> m_observers;
    QTimer m_warmTimer;
    int32_t m_warmPid = 0;
};

}  // namespace quillmar
