/*
 * Feeds filter strings of the form name|patterns|name|patterns to the parser and checks both the
 * resulting list and the refusal of strings that do not pair up.
 */
#include <gtest/gtest.h>

#include "launcher/core/Errors.h"
#include "launcher/platform/FileDialogFilter.h"

namespace {

using launcher::platform::FileDialogFilter;

TEST(FileDialogFilterTest, ReadsNamesAndPatternListsInOrder) {
    const auto filters = FileDialogFilter::Parse("Account Files (*.accounts)|*.accounts|All files (*.*)|*.*");
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].Name, "Account Files (*.accounts)");
    EXPECT_EQ(filters[0].Patterns, std::vector<std::string>{"*.accounts"});
    EXPECT_EQ(filters[1].Name, "All files (*.*)");
    EXPECT_EQ(filters[1].Patterns, std::vector<std::string>{"*.*"});

    // Empty pieces between semicolons are dropped: "*.png;*.jpg;;" splits into four pieces and
    // gives two patterns.
    const auto several = FileDialogFilter::Parse("Pictures|*.png;*.jpg;;");
    ASSERT_EQ(several.size(), 1u);
    EXPECT_EQ(several[0].Patterns, (std::vector<std::string>{"*.png", "*.jpg"}));
    // An empty string is valid and means no filters, unlike a name without patterns.
    EXPECT_TRUE(FileDialogFilter::Parse("").empty());
}

TEST(FileDialogFilterTest, MalformedFiltersAreRefused) {
    // One or three parts leave a name without its pattern list; the last two have a list that
    // holds no pattern.
    for (const char* filter : {"Only a name", "A|*.a|B", "Empty|", "Empty|;"})
        EXPECT_THROW(FileDialogFilter::Parse(filter), launcher::core::ArgumentError) << filter;
}

}  // namespace
