/*
 * Wraps pugixml with stricter document rules and plain-string access. Parse loads the bytes into a
 * document owned by the caller and returns a root that is a handle into it, so the document must
 * outlive the nodes and the views LocalName returns; StringValue returns its own copy.
 */
#include "launcher/infrastructure/parsers/XmlDocumentReader.h"

#include "launcher/core/Errors.h"

namespace launcher::infrastructure::parsers {
namespace {

bool IsXmlSpaceOnly(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

pugi::xml_node XmlDocumentReader::Parse(pugi::xml_document& document, std::string_view bytes, SpaceText spaceText,
                                        pugi::xml_encoding encoding) {
    // As a fragment, so that text outside the root stays visible and can be refused.
    unsigned options = pugi::parse_default | pugi::parse_fragment;
    if (spaceText == SpaceText::Keep) options |= pugi::parse_ws_pcdata;
    const pugi::xml_parse_result result = document.load_buffer(bytes.data(), bytes.size(), options, encoding);
    if (!result)
        throw core::FormatError(std::string("The XML is not well-formed: ") + result.description() +
                                " at offset " + std::to_string(result.offset) + ".");
    pugi::xml_node root;
    for (pugi::xml_node node : document.children()) {
        if (node.type() == pugi::node_element) {
            // Fragment mode accepts several top-level elements, so the single root has to be
            // enforced here.
            if (root) throw core::FormatError("The XML has more than one root element.");
            root = node;
        } else if ((node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) &&
                   !IsXmlSpaceOnly(node.value())) {
            throw core::FormatError("The XML has text outside its root element.");
        }
    }
    // Still empty when the document held nothing but, say, comments or white space; callers must
    // test it.
    return root;
}

std::string_view XmlDocumentReader::LocalName(const pugi::xml_node& element) {
    std::string_view name = element.name();
    // Cuts at the first colon only.
    const size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Walks depth first: down to a first child, else on to the next sibling, climbing as needed.
// "<a>x<b>y</b>z</a>" gives "xyz".
std::string XmlDocumentReader::StringValue(const pugi::xml_node& element) {
    std::string value;
    // Iterative, so that deep nesting cannot exhaust the stack.
    pugi::xml_node node = element.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) value += node.value();
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != element && !node.next_sibling()) node = node.parent();
        // Back at the starting element the walk ends, so text of its own siblings is not picked
        // up.
        if (!node || node == element) break;
        node = node.next_sibling();
    }
    return value;
}

}  // namespace launcher::infrastructure::parsers
