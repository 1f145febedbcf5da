#pragma once
#include <concepts>

#include "launcher/domain/WebMessageType.h"

namespace launcher::domain {

// Every host-to-page message is a plain struct that declares its own members first and its kind
// last, as `WebMessageType Type = Kind;`, so that the JSON writer (which follows declaration
// order) ends every message with "type". Each class is always sent with its one Kind. The kind
// is a member rather than a base class so that messages stay aggregates and can be built with
// designated initialisers: UpdateErrorMessage{.Error = text}.
template <class T>
concept WebMessageBase = requires(const T& message) {
    { T::Kind } -> std::convertible_to<WebMessageType>;
    { message.Type } -> std::convertible_to<WebMessageType>;
};

}  // namespace launcher::domain
