#pragma once

#include "support/Error.h"

namespace corvel {

// The speech model could not be downloaded, verified or put in place.
class ModelInstallationError : public Error
{
public:
    using Error::Error;

    static ModelInstallationError network(const QString &reason);
    static ModelInstallationError httpStatus(int status);
    static ModelInstallationError damagedFile(const QString &fileName);
    static ModelInstallationError fileSystem(const QString &path, const QString &reason);
};

} // namespace corvel
