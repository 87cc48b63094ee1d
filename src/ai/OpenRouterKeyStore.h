#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace corvel {

// The user's OpenRouter key, kept in the desktop keyring (Secret Service) and nowhere else:
// never in the settings, a file or a log. Without a reachable secret service saving fails;
// there is no plain-text fallback.
class OpenRouterKeyStore
{
public:
    static QString service() { return QStringLiteral("com.brinmoor.corvel.openrouter"); }
    static QString account() { return QStringLiteral("user-api-key"); }

    // The stored key as stored, or nothing. Never fails: an unreadable item reads as no key.
    static QCoro::Task<std::optional<QString>> load();

    // Stores the key trimmed of surrounding white space. Throws OpenRouterError (missingKey for a
    // blank key, leaving a stored key alone; keychain when the keyring refuses).
    static QCoro::Task<> save(QString key);

    // Deletes the stored key; removing a missing key succeeds. Throws OpenRouterError::keychain.
    static QCoro::Task<> remove();
};

} // namespace corvel
