// Where the history is kept on Windows: the user's local application data.

#include <gtest/gtest.h>

#include "environment.h"
#include "historico/local.h"

namespace tavrino::historico {
namespace {

TEST(Lugar, TheDefaultFile) {
  tavrino::testing::SetEnvironment("LOCALAPPDATA", "C:\\Users\\loja\\AppData\\Local");
  EXPECT_EQ(ArquivoPadrao(), "C:\\Users\\loja\\AppData\\Local\\Tavrino\\historico.sqlite");
  tavrino::testing::UnsetEnvironment("LOCALAPPDATA");
  EXPECT_EQ(ArquivoPadrao(), "");
}

}  // namespace
}  // namespace tavrino::historico
