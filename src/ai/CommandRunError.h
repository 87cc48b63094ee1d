#pragma once

#include "support/Error.h"

namespace corvel {

// The system's own failure while running a child: its folder or files could not be
// prepared or read, or the program could not be started.
class CommandRunError : public Error
{
public:
    using Error::Error;
};

} // namespace corvel
