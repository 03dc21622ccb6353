// The shared library exports exactly the functions of the public header.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/log_capture.h"
#include "support/test_util.h"

namespace {

// Each expectation is non-fatal, so one run reports all bad declarations. The set drops a repeated
// name, which the insert check reports.
std::set<std::string> DeclaredNames() {
  std::set<std::string> names;
  for (const zbrlog::Declaration& d : zbrlog::HeaderDeclarations()) {
    EXPECT_EQ(d.name.rfind("ZBR_", 0), 0u) << "not a ZBR_ declaration: " << d.name;
    EXPECT_TRUE(d.result == "int" || d.result == "void") << d.name << " returns " << d.result;
    EXPECT_TRUE(names.insert(d.name).second) << "declared twice: " << d.name;
  }
  return names;
}

TEST(Exports, HeaderDeclares155Functions) { EXPECT_EQ(DeclaredNames().size(), 155u); }

TEST(Exports, DynamicSymbolsAreExactlyTheHeaderFunctions) {
  std::set<std::string> declared = DeclaredNames();
  // The -D option reads the dynamic symbol table, and --defined-only leaves out symbols the
  // library merely imports.
  zbrtest::CommandResult nm = zbrtest::Run({"nm", "-D", "--defined-only", zbrtest::SharedLibPath()});
  ASSERT_EQ(nm.exitCode, 0) << nm.err;

  std::set<std::string> exported;
  for (const std::string& line : zbrtest::SplitLines(nm.out)) {
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type >> name;
    // A line with fewer than three fields leaves name empty and is no defined symbol.
    if (name.empty()) continue;
    // Cuts a version suffix, so name@@V1 becomes name. Without an '@', find returns npos and
    // substr keeps the whole name.
    name = name.substr(0, name.find('@'));
    EXPECT_EQ(type, "T") << name << " is not a function";
    EXPECT_TRUE(exported.insert(name).second) << "exported twice: " << name;
  }
  // Checking both directions by name tells which function differs, which comparing sizes would
  // not.
  for (const std::string& name : exported) EXPECT_TRUE(declared.count(name)) << "exported, not declared: " << name;
  for (const std::string& name : declared) EXPECT_TRUE(exported.count(name)) << "declared, not exported: " << name;
  EXPECT_EQ(exported.size(), 155u);
}

TEST(Exports, HeaderIsPlainC) {
  // With -Werror a mere warning fails the test, and -fsyntax-only leaves no output file behind.
  zbrtest::CommandResult cc =
      zbrtest::Run({"cc", "-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror", "-fsyntax-only", "-x", "c",
                    zbrtest::SourceDir() + "/include/zembra.h"});
  EXPECT_EQ(cc.exitCode, 0) << cc.err;
}

}  // namespace
