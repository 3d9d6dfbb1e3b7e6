#pragma once

// Printable names of enumerators. Each enum that needs names specialises
// EnumTable<E> with a static constexpr array `entries` of {value, name}
// pairs; the table is the single source of both directions of the mapping.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include "client/link/StrUtils.h"

namespace varnel::enums {

template <typename E>
struct EnumEntry {
    E value;
    std::string_view name;
};

// Specialise in the enum's own header:
//   template <> struct EnumTable<MyEnum> {
//       static constexpr std::array entries{EnumEntry<MyEnum>{MyEnum::A, "A"}, ...};
//   };
template <typename E>
struct EnumTable;

// The enumerator's name, or an empty text for a value without one.
template <typename E>
constexpr std::string_view enumName(E value)
{
    for (const auto& entry : EnumTable<E>::entries) {
        if (entry.value == value) {
            return entry.name;
        }
    }
    return {};
}

// The enumerator named `name` (exact, or ignoring case).
template <typename E>
std::optional<E> enumCast(std::string_view name, bool ignoreCase = false)
{
    for (const auto& entry : EnumTable<E>::entries) {
        if (varnel::str::equals(entry.name, name, ignoreCase ? varnel::str::Case::INSENSITIVE : varnel::str::Case::SENSITIVE)) {
            return entry.value;
        }
    }
    return std::nullopt;
}

// Every named enumerator, in table order.
template <typename E>
constexpr const auto& enumEntries()
{
    return EnumTable<E>::entries;
}

}  // namespace varnel::enums
