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

TEST(CommandTable, RowsAndAdmittedServicesMatch) {
  std::set<std::string_view> admitted;
  for (const auto& command : service_commands()) admitted.insert(command.name);
  const auto names = all_command_names();
  const std::set<std::string_view> rows(names.begin(), names.end());
  EXPECT_EQ(rows.size(), names.size()) << "a name has two rows";
  const auto not_offered = services_not_offered();
  const std::set<std::string_view> absent(not_offered.begin(), not_offered.end());

  for (auto name : rows) {
    if (name.starts_with("plugin:")) EXPECT_TRUE(admitted.contains(name)) << name << " has a row but is not admitted";
    EXPECT_FALSE(absent.contains(name)) << name << " has a row but is listed as not offered";
  }
  for (auto name : admitted) {
    EXPECT_TRUE(rows.contains(name) || absent.contains(name)) << name << " is admitted but has no row";
  }
  for (auto name : absent) EXPECT_TRUE(admitted.contains(name)) << name << " is listed as not offered but not admitted";
}

TEST(CommandTable, AnAdmittedServiceWithoutARowSaysSo) {
  std::optional<Result<nlohmann::json>> answer;
  EXPECT_FALSE(dispatch_command(CommandHost{}, "plugin:window|minimize", nullptr, [&](auto r) { answer = r; }));
  EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace vantly
