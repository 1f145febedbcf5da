#pragma once
// The XML rules the launcher's files share: a document is well-formed or refused whole, elements
// are known by their local names, and an element's text is everything it contains.
#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace launcher::infrastructure::parsers {

class XmlDocumentReader {
public:
    XmlDocumentReader() = delete;

    // What becomes of text nodes that hold only white space.
    enum class SpaceText {
        Keep,  // element texts exactly as written (line ends normalised to "\n", as XML does)
        Drop,  // layout only: a document that is rewritten gets its indentation anew
    };

    // Parses bytes into document and returns its root element, or an empty node when the
    // document holds no element at all. Raises core::FormatError for a text that is not
    // well-formed, more than one top-level element or text outside the root included.
    static pugi::xml_node Parse(pugi::xml_document& document, std::string_view bytes, SpaceText spaceText,
                                pugi::xml_encoding encoding = pugi::encoding_auto);

    // The name after a namespace prefix ("a:url" gives "url").
    static std::string_view LocalName(const pugi::xml_node& element);
    // All character data inside the element, descendants included, in document order.
    static std::string StringValue(const pugi::xml_node& element);
};

}  // namespace launcher::infrastructure::parsers
