#pragma once

#include "Core/DefaultsStore.h"

#include <QObject>
#include <memory>

namespace quillmar {

/// Holds one shared owner of instances that read and write the standard defaults store.
/// It is made on first use and dropped when that store goes away, so nothing outlives
/// the preferences it reads (tests replace the store per test; the application keeps
/// one for its whole run). Kept as a function-local static by the owner's `get()`.
template <typename T>
class StoreScoped {
public:
    StoreScoped() = default;
    StoreScoped(const StoreScoped&) = delete;
    StoreScoped& operator=(const StoreScoped&) = delete;
    ~StoreScoped() { QObject::disconnect(m_drop); }

    /// The instance; `make` returns a new one when there is none.
    template <typename Make>
    T& get(Make make) {
        if (!m_instance) {
            m_instance.reset(make());
            m_drop = QObject::connect(&DefaultsStore::standard(), &QObject::destroyed,
                                      [this] { m_instance.reset(); });
        }
        return *m_instance;
    }

    /// Whether the instance exists (without making it).
    bool exists() const { return m_instance != nullptr; }

private:
    std::unique_ptr<T> m_instance;
    QMetaObject::Connection m_drop;
};

}  // namespace quillmar
