// The command table and the capability table name the same host services:
// a row the capability table does not admit could never be called, and an
// admitted name without a row would fail only when a page first calls it.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "services/commands.h"
#include "shell/permissions.h"

namespace vantly {
namespace {

// Compares three sets of names: services the capability table admits, commands with a row, and
// services listed as not offered. An admitted name must be in exactly one of the other two, and a
// name that is not offered must still be admitted.
TEST(CommandTable, RowsAndAdmittedServicesMatch) {
  std::set<std::string_view> admitted;
  for (const auto& command : service_commands()) admitted.insert(command.name);
  const auto names = all_command_names();
  const std::set<std::string_view> rows(names.begin(), names.end());
  // A set drops repeats, so a smaller size than the list means that some name occurs twice.
  EXPECT_EQ(rows.size(), names.size()) << "a name has two rows";
  const auto not_offered = services_not_offered();
  const std::set<std::string_view> absent(not_offered.begin(), not_offered.end());

  for (auto name : rows) {
    // The program's own commands, such as quit_app, have rows without the prefix and are not
    // looked up among the admitted services.
    if (name.starts_with("plugin:")) {
      EXPECT_TRUE(admitted.contains(name)) << name << " has a row but is not admitted";
    }
    EXPECT_FALSE(absent.contains(name)) << name << " has a row but is listed as not offered";
  }
  for (auto name : admitted) {
    EXPECT_TRUE(rows.contains(name) || absent.contains(name)) << name << " is admitted but has no row";
  }
  for (auto name : absent) EXPECT_TRUE(admitted.contains(name)) << name << " is listed as not offered but not admitted";
}

TEST(CommandTable, AnAdmittedServiceWithoutARowSaysSo) {
  std::optional<Result<nlohmann::json>> answer;
  // A false return means that no row was found. The callback is then left uncalled, so answering
  // the page remains the caller's task. An empty host is enough because no handler runs.
  EXPECT_FALSE(dispatch_command(CommandHost{}, "plugin:window|minimize", nullptr, [&](auto r) { answer = r; }));
  EXPECT_FALSE(answer);
}

// Every decoder answers with the one "invalid args" text; a table of the
// kinds the readers tell apart.
TEST(CommandArguments, EachKindDecodesOrSaysWhy) {
  using nlohmann::json;
  using namespace command_args;
  // The JSON library keeps unsigned and signed integers apart, hence 7u beside -2. The null entry
  // is there to be told apart from a missing key.
  const json args = {{"text", "hi"}, {"count", 7u}, {"negative", -2}, {"bytes", "aGk="}, {"bad", "@@"}, {"none", nullptr}};
  auto why = [](const Error& error) { return error.message; };
  EXPECT_EQ(*RequiredString{"text"}.decode("c", args), "hi");
  EXPECT_EQ(*RequiredUnsigned{"count"}.decode("c", args), 7u);
  EXPECT_EQ(*OptionalInteger{"negative"}.decode("c", args), std::optional<std::int64_t>(-2));
  // For an optional argument null counts as absent, while a required one rejects it as a wrong
  // type, with a different text than for a missing key.
  EXPECT_EQ(*OptionalInteger{"none"}.decode("c", args), std::nullopt);
  EXPECT_EQ(*RequiredBytes{"bytes"}.decode("c", args), "hi");
  EXPECT_EQ(*OptionalBytes{"absent"}.decode("c", args), std::nullopt);
  // The last case shows that optional excuses a missing value but not one of the wrong type.
  const std::pair<Error, std::string> failures[] = {
      {RequiredString{"absent"}.decode("c", args).failure(),
       "invalid args `absent` for command `c`: command c missing required key absent"},
      {RequiredString{"none"}.decode("c", args).failure(),
       "invalid args `none` for command `c`: invalid type: null, expected a string"},
      {RequiredUnsigned{"negative"}.decode("c", args).failure(),
       "invalid args `negative` for command `c`: invalid type: integer `-2`, expected a non-negative integer"},
      {OptionalInteger{"text"}.decode("c", args).failure(),
       "invalid args `text` for command `c`: invalid type: string \"hi\", expected an integer"},
      {RequiredBytes{"bad"}.decode("c", args).failure(), "invalid args `bad` for command `c`: not Base64"},
      {OptionalBytes{"count"}.decode("c", args).failure(),
       "invalid args `count` for command `c`: invalid type: integer `7`, expected a string"},
  };
  for (const auto& [error, text] : failures) EXPECT_EQ(why(error), text);
}

}  // namespace
}  // namespace vantly
