#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvel {

// Whether an AI route can be used now, with a one-line status for the user.
struct ProviderReadiness
{
    bool isReady = false;
    QString message;
    // The provider's models in its own order; empty when the route has no list.
    QStringList availableModels;
    // The model the route will use; only in the ready results of LM Studio and Ollama.
    std::optional<QString> resolvedModel;

    friend bool operator==(const ProviderReadiness &, const ProviderReadiness &) = default;
};

} // namespace corvel
