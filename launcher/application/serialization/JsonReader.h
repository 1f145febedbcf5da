#pragma once
#include <string_view>

#include "launcher/application/serialization/JsonValue.h"

namespace launcher::application::serialization {

// Parses JSON text strictly: no comments, no trailing commas, nothing after the value, valid
// UTF-8, at most MaxDepth nested arrays and objects. Within an object a later duplicate name
// wins, in the first one's place. Numbers keep their text. Failures raise JsonReadError.
class JsonReader {
public:
    static constexpr int MaxDepth = 64;

    static JsonValue Parse(std::string_view text);
};

}  // namespace launcher::application::serialization
