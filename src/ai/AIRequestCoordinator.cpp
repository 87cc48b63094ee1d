#include "ai/AIRequestCoordinator.h"

namespace corvel {

AIRequestCoordinator &AIRequestCoordinator::shared()
{
    // Never destroyed: the gate lives as long as the application.
    static auto *instance = new AIRequestCoordinator;
    return *instance;
}

AIRequestCoordinator::AIRequestCoordinator(QObject *parent)
    : QObject(parent)
{
    connect(&m_gate, &FifoGate::busyChanged, this, &AIRequestCoordinator::isBusyChanged);
}

} // namespace corvel
