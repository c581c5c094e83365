#include "App/OnboardingFlow.h"

using namespace Qt::StringLiterals;

namespace quillmar {

QString OnboardingFlow::finishTitle() const {
    return m_step >= kLastStep ? u"Start using Quillmar"_s : u"Continue"_s;
}

OnboardingFlow::Outcome OnboardingFlow::primary() {
    if (m_step >= kLastStep) return Outcome::finished;
    ++m_step;
    return Outcome::advanced;
}

void OnboardingFlow::back() {
    if (m_step > 0) --m_step;
}

bool shouldShowOnboarding(bool hasCompletedOnboarding) { return !hasCompletedOnboarding; }

}  // namespace quillmar
