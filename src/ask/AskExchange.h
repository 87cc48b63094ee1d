#pragma once

#include <QString>

namespace corvel {

// One earlier question and its answer in the current Ask conversation.
struct AskExchange
{
    QString question;
    QString answer;

    friend bool operator==(const AskExchange &, const AskExchange &) = default;
};

} // namespace corvel
