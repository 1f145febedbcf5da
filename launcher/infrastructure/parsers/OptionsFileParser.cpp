/*
 * Turns the options XML into one OptionsFile record in a single walk over the root's children.
 * XmlDocumentReader parses the text and supplies names and element texts, NumberReader reads the
 * integers, and the branch picked by the local name writes into the record. Repeated elements add
 * to the lists or overwrite single values such as Program, so their order counts. The record is
 * handed out only after the whole walk: a missing root or a std::exception on the way is logged
 * and yields nullptr.
 */
#include "launcher/infrastructure/parsers/OptionsFileParser.h"

#include <exception>
#include <string>

#include "launcher/infrastructure/parsers/NumberReader.h"
#include "launcher/infrastructure/parsers/XmlDocumentReader.h"

namespace launcher::infrastructure::parsers {
namespace {

using domain::OptionsFile;

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";

// A missing attribute and one that is not an int32 both give nullopt, so the caller alone decides
// between a default and skipping the element.
std::optional<int32_t> IntegerAttribute(const pugi::xml_node& element, const char* name) {
    const pugi::xml_attribute attribute = element.attribute(name);
    if (!attribute) return std::nullopt;
    return NumberReader::TryParseInt32(attribute.value());
}

// Linear search that keeps the order of first appearance. The result tells the caller whether the
// value was new, so a repeat is not logged as added.
bool AppendIfAbsent(std::vector<std::string>& list, std::string value) {
    for (const auto& existing : list)
        if (existing == value) return false;
    list.push_back(std::move(value));
    return true;
}

}  // namespace

OptionsFileParser::OptionsFileParser(logging::Logger logger) : _logger(std::move(logger)) {}

std::shared_ptr<OptionsFile> OptionsFileParser::ParseAsync(std::string_view xmlContent,
                                                           const core::CancellationToken&) const {
    try {
        // substr clamps to the length, so content shorter than three bytes compares unequal and
        // stays untouched.
        if (xmlContent.substr(0, Utf8Bom.size()) == Utf8Bom) xmlContent.remove_prefix(Utf8Bom.size());
        // Nodes and the name views taken from them point into this document, so it must outlive
        // the loop below; what goes into the record is copied out as strings.
        pugi::xml_document document;
        // Keep preserves texts made of white space alone, which Drop would lose. Naming UTF-8
        // turns off pugixml's guessing of the encoding.
        const pugi::xml_node root = XmlDocumentReader::Parse(document, xmlContent, XmlDocumentReader::SpaceText::Keep, pugi::encoding_utf8);
        if (!root) {
            _logger.Error("Options XML root element is null");
            return nullptr;
        }

        auto options = std::make_shared<OptionsFile>();
        for (const pugi::xml_node& element : root.children()) {
            if (element.type() != pugi::node_element) continue;
            const std::string_view name = XmlDocumentReader::LocalName(element);
            if (name == "url") {
                // Passed to AppendIfAbsent as a copy, because the log call still reads it
                // afterwards.
                std::string domain = XmlDocumentReader::StringValue(element);
                if (AppendIfAbsent(options->DomainUrlList, domain)) _logger.Debug("Added domain URL: {Domain}", domain);
            } else if (name == "login_ips") {
                std::string server = XmlDocumentReader::StringValue(element);
                if (AppendIfAbsent(options->LoginIpsList, server)) _logger.Debug("Added login IP: {IPs}", server);
            } else if (name == "patchlist") {
                domain::PatchListInfo info;
                info.Language = element.attribute("lang").value();
                info.Version = IntegerAttribute(element, "version").value_or(0);
                info.PatchListUrl = XmlDocumentReader::StringValue(element);
                _logger.Debug("Patch list URL: {Url} for lang [{Lang}]", info.PatchListUrl, info.Language);
                // Copied before the call, since info, Language included, is moved in the same
                // argument list. Without a "lang" attribute pugixml returns "", which then is the
                // key.
                std::string key = info.Language;
                options->SetPatchList(std::move(key), std::move(info));
            } else if (name == "full_check") {
                // The 7 applies when the element is there but "days" is missing or unreadable, as
                // in days="x"; without the element the record keeps its initial value.
                options->FullCheckFrequency = IntegerAttribute(element, "days").value_or(7);
                _logger.Debug("Full check frequency: {Days} days", options->FullCheckFrequency);
            } else if (name == "compression") {
                // An element without a readable "type" still sets the override, to 0. Without the
                // element the optional is left as the record was created.
                options->DefaultCompressionType = IntegerAttribute(element, "type").value_or(0);
                _logger.Debug("Default compression type override: {Type}", *options->DefaultCompressionType);
            } else if (name == "run") {
                for (const pugi::xml_node& child : element.children()) {
                    if (child.type() != pugi::node_element) continue;
                    const std::string_view childName = XmlDocumentReader::LocalName(child);
                    if (childName == "program") {
                        options->Program = XmlDocumentReader::StringValue(child);
                        _logger.Debug("Game program path: {Path}", options->Program);
                    } else if (childName == "allow_multiple_run") {
                        // Presence alone switches this on; the element's text and attributes are
                        // not read. The same holds for close_updater.
                        options->AllowMultipleRun = true;
                        _logger.Debug("Allow multiple run: enabled");
                    } else if (childName == "close_updater") {
                        options->CloseUpdater = true;
                        _logger.Debug("Close updater: enabled");
                    }
                }
            } else if (name == "hard_check" || name == "soft_check") {
                const bool hard = name == "hard_check";
                // A reference into the record, so a second element of the same name appends to the
                // same list and the count logged below is the running total.
                std::vector<std::string>& masks = hard ? options->HardCheckFiles : options->SoftCheckFiles;
                for (const pugi::xml_node& child : element.children()) {
                    if (child.type() != pugi::node_element || XmlDocumentReader::LocalName(child) != "mask") continue;
                    std::string mask = XmlDocumentReader::StringValue(child);
                    // Drops masks without any text; one that holds a single space is kept, because
                    // nothing is trimmed.
                    if (mask.empty()) continue;
                    _logger.Verbose(hard ? "Hard check file mask: {Mask}" : "Soft check file mask: {Mask}", mask);
                    masks.push_back(std::move(mask));
                }
                _logger.Debug(hard ? "Hard check files: {Count} masks" : "Soft check files: {Count} masks", masks.size());
            } else if (name == "servers") {
                for (const pugi::xml_node& child : element.children()) {
                    if (child.type() != pugi::node_element || XmlDocumentReader::LocalName(child) != "server") continue;
                    const std::optional<int32_t> id = IntegerAttribute(child, "id");
                    // A server without a readable id is left out instead of getting a default;
                    // id="0" is a valid id and stays.
                    if (!id) continue;
                    domain::ServerInfo server{*id, child.attribute("name").value()};
                    _logger.Verbose("Server: id={Id}, name={Name}", server.Id, server.Name);
                    options->Servers.push_back(std::move(server));
                }
                _logger.Debug("Parsed {Count} servers from options.xml", options->Servers.size());
            }
        }
        _logger.Information("Successfully parsed options.xml");
        return options;
    } catch (const std::exception& ex) {
        _logger.Error(ex, "Failed to parse options.xml");
        return nullptr;
    }
}

}  // namespace launcher::infrastructure::parsers
