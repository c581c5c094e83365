#include "Features/Island/Window/IslandInteraction.h"

#include <algorithm>

namespace quillmar {

std::vector<IslandInteraction::Effect> IslandInteraction::handle(const Event& event) {
    using P = IslandPresentation;
    using K = Event::Kind;
    const P p = presentation;
    switch (event.kind) {
        case K::held:
            if (event.value) {
                isHeld = true;
                return {Effect::cancelTimers()};
            }
            isHeld = false;
            if (!isPointerInside && (p == P::peek || p == P::expanded))
                return {Effect::scheduleCollapse(kExpandedCollapse)};
            return {};
        case K::pointerEntered:
            isPointerInside = true;
            if (p == P::rest)
                return {Effect::cancelTimers(), Effect::scheduleHover(std::max(0.0, hoverDelay))};
            return {Effect::cancelTimers()};
        case K::pointerExited:
            isPointerInside = false;
            if (p == P::peek && !isHeld)
                return {Effect::cancelTimers(), Effect::scheduleCollapse(kPeekCollapse)};
            if (p == P::expanded && !isHeld)
                return {Effect::cancelTimers(), Effect::scheduleCollapse(kExpandedCollapse)};
            return {Effect::cancelTimers()};
        case K::hoverElapsed:
            if (!isPointerInside || p != P::rest) return {};
            if (opensOnHover) {
                presentation = P::expanded;
                return {Effect::expandFeedback()};
            }
            presentation = P::peek;
            return {};
        case K::collapseElapsed:
            if (!isPointerInside && !isHeld && p != P::rest) presentation = P::rest;
            return {};
        case K::clicked:
            if (p != P::rest && p != P::peek) return {};
            presentation = P::expanded;
            return {Effect::cancelTimers(), Effect::expandFeedback()};
        case K::fileDragEntered: presentation = P::dropTarget; return {Effect::cancelTimers()};
        case K::fileDragExited:
            if (p != P::dropTarget) return {};
            presentation = P::rest;
            return {Effect::cancelTimers()};
        case K::filesDropped:
            presentation = P::expanded;
            if (isPointerInside) return {Effect::cancelTimers()};
            return {Effect::cancelTimers(), Effect::scheduleCollapse(kUnattendedCollapse)};
        case K::openRequested: {
            presentation = P::expanded;
            std::vector<Effect> effects{Effect::cancelTimers()};
            if (p != P::expanded) effects.push_back(Effect::expandFeedback());
            if (!isPointerInside) effects.push_back(Effect::scheduleCollapse(kUnattendedCollapse));
            return effects;
        }
        case K::dismissed:
            presentation = P::rest;
            isHeld = false;
            return {Effect::cancelTimers()};
    }
    return {};
}

}  // namespace quillmar
