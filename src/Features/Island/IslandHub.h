#pragma once

#include <memory>

namespace quillmar {

class IslandNowPlaying;

/// The island's shared hub: owns the one now-playing service that the island
/// and the panel's now-playing card both read. Created on first use, and the
/// service starts with it.
class IslandHub {
public:
    static IslandHub& shared();

    IslandNowPlaying& nowPlaying() { return *m_nowPlaying; }

private:
    IslandHub();
    std::unique_ptr<IslandNowPlaying> m_nowPlaying;
};

}  // namespace quillmar
