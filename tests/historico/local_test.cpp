// Where the history is kept on Linux: a systemd service's state folder, the user's data folder.

#include <gtest/gtest.h>

#include "environment.h"
#include "historico/local.h"

namespace tavrino::historico {
namespace {

TEST(Lugar, TheDefaultFile) {
  using tavrino::testing::SetEnvironment;
  using tavrino::testing::UnsetEnvironment;
  SetEnvironment("HOME", "/home/loja");
  UnsetEnvironment("STATE_DIRECTORY");
  UnsetEnvironment("XDG_DATA_HOME");
  EXPECT_EQ(ArquivoPadrao(), "/home/loja/.local/share/tavrino/historico.sqlite");
  SetEnvironment("XDG_DATA_HOME", "relativa");
  EXPECT_EQ(ArquivoPadrao(), "/home/loja/.local/share/tavrino/historico.sqlite");
  SetEnvironment("XDG_DATA_HOME", "/dados");
  EXPECT_EQ(ArquivoPadrao(), "/dados/tavrino/historico.sqlite");
  // systemd's StateDirectory=tavrino (and a second one the unit might name).
  SetEnvironment("STATE_DIRECTORY", "/var/lib/tavrino:/var/lib/outra");
  EXPECT_EQ(ArquivoPadrao(), "/var/lib/tavrino/historico.sqlite");
  UnsetEnvironment("STATE_DIRECTORY");
  UnsetEnvironment("XDG_DATA_HOME");
  UnsetEnvironment("HOME");
  EXPECT_EQ(ArquivoPadrao(), "");
}

}  // namespace
}  // namespace tavrino::historico
