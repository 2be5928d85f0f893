// The locale every test of halvic-cli runs the program in, set up once for them all.

#include "tests/cli/cli_support.h"

namespace halvic::cli_test {
namespace {


class LocaleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (fs::exists(fs::path(HALVIC_TEST_LOCALES) / kCzech))
      setenv("LOCPATH", HALVIC_TEST_LOCALES, 1);
    if (!localeExists(kCzech))
      GTEST_SKIP() << "no " << kCzech << " locale: neither " HALVIC_TEST_LOCALES
                   << " nor the machine has it (localedef and the locales package make it)";
  }
};
::testing::Environment* const kLocales = ::testing::AddGlobalTestEnvironment(new LocaleEnvironment);

}  // namespace
}  // namespace halvic::cli_test
