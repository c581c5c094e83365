#include "Core/ShortcutAction.h"

namespace quillmar {

std::optional<FeatureID> feature(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::clipboardPicker: return FeatureID::clipboard;
        case ShortcutAction::plainPaste: return FeatureID::plainPaste;
        case ShortcutAction::colorPicker: return FeatureID::colorPicker;
        case ShortcutAction::textGrab: return FeatureID::textGrab;
        case ShortcutAction::keepAwake: return FeatureID::keepAwake;
        case ShortcutAction::leftHalf: return FeatureID::windowLayout;
        case ShortcutAction::rightHalf: return FeatureID::windowLayout;
        case ShortcutAction::topHalf: return FeatureID::windowLayout;
        case ShortcutAction::bottomHalf: return FeatureID::windowLayout;
        case ShortcutAction::topLeft: return FeatureID::windowLayout;
        case ShortcutAction::topRight: return FeatureID::windowLayout;
        case ShortcutAction::bottomLeft: return FeatureID::windowLayout;
        case ShortcutAction::bottomRight: return FeatureID::windowLayout;
        case ShortcutAction::firstThird: return FeatureID::windowLayout;
        case ShortcutAction::centerThird: return FeatureID::windowLayout;
        case ShortcutAction::lastThird: return FeatureID::windowLayout;
        case ShortcutAction::firstTwoThirds: return FeatureID::windowLayout;
        case ShortcutAction::lastTwoThirds: return FeatureID::windowLayout;
        case ShortcutAction::maximize: return FeatureID::windowLayout;
        case ShortcutAction::almostMaximize: return FeatureID::windowLayout;
        case ShortcutAction::center: return FeatureID::windowLayout;
        case ShortcutAction::restore: return FeatureID::windowLayout;
        case ShortcutAction::nextDisplay: return FeatureID::windowLayout;
        case ShortcutAction::previousDisplay: return FeatureID::windowLayout;
        case ShortcutAction::captureScreen: return FeatureID::screenshot;
        case ShortcutAction::recordScreen: return FeatureID::screenRecording;
        case ShortcutAction::commandBar: return FeatureID::commandBar;
        case ShortcutAction::quickPanel: return FeatureID::quickPanel;
        case ShortcutAction::radialMenu: return FeatureID::radialMenu;
        case ShortcutAction::micMute: return FeatureID::micTools;
        case ShortcutAction::switchOutput: return FeatureID::outputSwitching;
        case ShortcutAction::cameraPreview: return FeatureID::cameraPreview;
        case ShortcutAction::shelf: return FeatureID::shelf;
        case ShortcutAction::cleaningMode: return FeatureID::cleaningMode;
        default: return std::nullopt;
    }
}

KeyboardUse keyboardUse(ShortcutAction action) {
    switch (action) {
        case ShortcutAction::commandBar:
        case ShortcutAction::clipboardPicker: return KeyboardUse::opensKeyWindow;
        case ShortcutAction::plainPaste: return KeyboardUse::deliversText;
        default: return KeyboardUse::none;
    }
}

}  // namespace quillmar
