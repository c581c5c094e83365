#pragma once

#include <QString>

namespace quillmar {

/// The page sequence of the onboarding window: welcome, features,
/// permissions. Pages move only with the primary and Back buttons; the third
/// press of the primary button finishes.
class OnboardingFlow {
public:
    static constexpr int kLastStep = 2;

    enum class Outcome { advanced, finished };

    int step() const { return m_step; }
    bool hasBack() const { return m_step >= 1; }
    /// The primary button's text.
    QString finishTitle() const;

    /// The primary button: the next page, or `finished` on the last one.
    Outcome primary();
    /// One page back; nothing on the first page.
    void back();

private:
    int m_step = 0;
};

/// The launch rule: the onboarding opens only while it was never finished nor
/// closed.
bool shouldShowOnboarding(bool hasCompletedOnboarding);

}  // namespace quillmar
