#pragma once

#include "support/FifoGate.h"

namespace corvel {

// Lets one transcription decode at a time; the others wait in the order they asked, and a
// waiter whose task is cancelled leaves the line at once. The shared first-come-first-served
// gate does all of this; this type names the transcriber's own instance.
class TranscriptionExecutionGate : public FifoGate
{
    Q_OBJECT

public:
    using FifoGate::FifoGate;
};

} // namespace corvel
