#include "Platform/SimMachine.h"

#include "Platform/Accessibility/SimAccessibility.h"
#include "Platform/Events/SimEvents.h"
#include "Platform/HotKeys/SimHotKeys.h"
#include "Platform/Privacy/SimPrivacy.h"
#include "Platform/Workspace/SimWorkspace.h"

namespace quillmar {

SimMachine::SimMachine()
    : m_events(std::make_unique<Platform::SimEvents>()),
      m_hotKeys(std::make_unique<Platform::SimHotKeys>()),
      m_accessibility(std::make_unique<Platform::SimAccessibility>()),
      m_privacy(std::make_unique<Platform::SimPrivacy>(*m_accessibility)),
      m_workspace(std::make_unique<Platform::SimWorkspace>()) {}

SimMachine::~SimMachine() = default;

void SimMachine::seedDemo() {
    // Each facility's part of the world seeds its own demo content here.
    m_workspace->activate(
        m_workspace->launch(QStringLiteral("com.example.editor"), QStringLiteral("Editor")));
}

}  // namespace quillmar
