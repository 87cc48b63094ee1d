#pragma once

#include <QJsonArray>

namespace corvel {

// The four read-only tools that "tools/list" publishes, in the order clients show them.
class ToolCatalog
{
public:
    static QJsonArray tools();
};

} // namespace corvel
