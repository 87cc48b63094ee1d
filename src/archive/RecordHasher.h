#pragma once

#include <QHashFunctions>
#include <QList>

#include <optional>

namespace corvel {

// Combines the hashes of a record's fields in declaration order, so that records that
// compare equal hash alike. Absent optionals and list lengths take part, so that
// (absent, x) and (x, absent) do not collide by construction.
class RecordHasher
{
public:
    explicit RecordHasher(size_t seed) noexcept
        : m_hash(seed)
    {
    }

    template <typename T>
    RecordHasher &add(const T &value)
    {
        using ::qHash;
        combine(qHash(value, size_t(0)));
        return *this;
    }

    template <typename T>
    RecordHasher &add(const std::optional<T> &value)
    {
        combine(value.has_value() ? 1 : 0);
        if (value)
            add(*value);
        return *this;
    }

    template <typename T>
    RecordHasher &add(const QList<T> &values)
    {
        combine(size_t(values.size()));
        for (const T &value : values)
            add(value);
        return *this;
    }

    size_t result() const noexcept { return m_hash; }

private:
    void combine(size_t hash) noexcept
    {
        m_hash ^= hash + 0x9e3779b97f4a7c15ULL + (m_hash << 6) + (m_hash >> 2);
    }

    size_t m_hash;
};

} // namespace corvel
