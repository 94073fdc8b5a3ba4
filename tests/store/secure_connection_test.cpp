// Secure connections (TLS): each key of the option groups takes effect, or is refused with a
// message that names it; a server that requires TLS, or one that does not offer it, is told. The
// private TLS server (scripts/test.sh) takes only secure connections, with a certificate of the
// tests' own authority; the first private server offers none.

#include <gtest/gtest.h>

#include <string>

#include "store/connection.h"
#include "store/query.h"
#include "store/store_error.h"
#include "test_server.h"

namespace tavrino::store {
namespace {

using testing::ScalarVia;

struct TlsCase {
  const char* name;
  const char* servidor;  // "tls", or "" for the one without TLS
  const char* linhas;    // after host, port, user and database; {ca} and {outra} name the
                         // server's authority and another's certificate files
  const char* versao;    // the connection's TLS version; "" any, "-" none
  unsigned erro;         // or the error number of its failure
  const char* mensagem;  // and its message, with {arquivo}, {porta}, {ca}; or its beginning,
                         // when it ends in "..."
};

const TlsCase kTlsCases[] = {
    // The keys of the MySQL and MariaDB tools, which the client library does not read itself.
    {"Ssl", "tls", "ssl=1", "", 0, ""},
    {"SslWithoutValue", "tls", "ssl", "", 0, ""},
    {"SslInAClientGroup", "tls", "[client]\nssl=ON", "", 0, ""},
    {"SslModeRequired", "tls", "ssl-mode=REQUIRED", "", 0, ""},
    {"SslModeVerifyIdentity", "tls", "ssl-mode=VERIFY_IDENTITY\nssl-ca={ca}", "", 0, ""},
    {"TlsVersion", "tls", "ssl=1\ntls-version=TLSv1.2", "TLSv1.2", 0, ""},
    // The library's own.
    {"CertificateAuthority", "tls", "ssl-ca={ca}", "", 0, ""},
    {"ServerNameVerified", "tls", "ssl-ca={ca}\nssl-verify-server-cert=1", "", 0, ""},
    {"AnotherAuthority", "tls", "ssl-ca={outra}", "", 2026, "TLS/SSL error: ..."},
    // A server that requires TLS, asked without it.
    {"NoKey", "tls", "", "", kSecureTransportRequired,
     "O servidor 127.0.0.1, porta {porta}, exige conexão segura (TLS): marque \"Conexão segura "
     "(TLS)\" nas Configurações, ou escreva ssl=1 no grupo [tavrino] do arquivo de opções (Access "
     "denied for user 'root'@'127.0.0.1' (using password: NO))"},
    // A server that offers no TLS, asked for it: never a plain connection in its place.
    {"SslWithoutTlsOnTheServer", "", "ssl=1", "", kSecureTransportUnavailable,
     "O servidor 127.0.0.1, porta {porta}, não aceita conexão segura (TLS), que ssl=1 (grupo "
     "[tavrino] de {arquivo}) pede: ative TLS no servidor, ou retire a opção"},
    {"CertificateAuthorityWithoutTlsOnTheServer", "", "ssl-ca={ca}", "",
     kSecureTransportUnavailable,
     "O servidor 127.0.0.1, porta {porta}, não aceita conexão segura (TLS), que ssl-ca={ca} (grupo "
     "[tavrino] de {arquivo}) pede: ative TLS no servidor, ou retire a opção"},
    {"PreferredWithoutTlsOnTheServer", "", "ssl-mode=PREFERRED", "-", 0, ""},
    // What the library would ignore or misread.
    {"VerificationWithoutValue", "tls", "ssl-ca={ca}\nssl-verify-server-cert", "",
     kTlsOptionRefused,
     "A opção ssl-verify-server-cert (grupo [tavrino] de {arquivo}) é lida pela biblioteca de "
     "conexão como 0, desligada: escreva ssl-verify-server-cert=1"},
    {"VerificationOn", "tls", "ssl-ca={ca}\nssl-verify-server-cert=ON", "", kTlsOptionRefused,
     "A opção ssl-verify-server-cert=ON (grupo [tavrino] de {arquivo}) é lida pela biblioteca de "
     "conexão como 0, desligada: escreva ssl-verify-server-cert=1"},
    {"UnknownVersion", "tls", "ssl=1\ntls-version=TLSv9", "", kTlsOptionRefused,
     "A opção tls-version=TLSv9 (grupo [tavrino] de {arquivo}) nomeia uma versão que a biblioteca "
     "de conexão não conhece, e que ela deixaria de lado: escreva versões entre TLSv1.0, TLSv1.1, "
     "TLSv1.2 e TLSv1.3, separadas por vírgulas"},
    {"UnknownKey", "tls", "ssl=1\ntls-ciphersuites=TLS_AES_128_GCM_SHA256", "", kTlsOptionRefused,
     "A opção tls-ciphersuites=TLS_AES_128_GCM_SHA256 (grupo [tavrino] de {arquivo}) não é lida "
     "pela biblioteca de conexão (MariaDB Connector/C), e a conexão seria feita sem ela: ..."},
    {"CapitalLetters", "tls", "SSL-CA={ca}", "", kTlsOptionRefused,
     "A opção SSL-CA={ca} (grupo [tavrino] de {arquivo}) não é lida pela biblioteca de conexão "
     "(MariaDB Connector/C), e a conexão seria feita sem ela: ..."},
    {"UnknownMode", "tls", "ssl-mode=ON", "", kTlsOptionRefused,
     "A opção ssl-mode=ON (grupo [tavrino] de {arquivo}) não é um modo conhecido: escreva "
     "DISABLED, PREFERRED, REQUIRED, VERIFY_CA ou VERIFY_IDENTITY"},
    {"VerifyCaWithoutAnAuthority", "tls", "ssl-mode=VERIFY_CA", "", kTlsOptionRefused,
     "A opção ssl-mode=VERIFY_CA (grupo [tavrino] de {arquivo}) confere o certificado do servidor "
     "pela autoridade que o assinou: nomeie-a com ssl-ca (o arquivo do certificado da "
     "autoridade)"},
    {"OffAndOn", "tls", "ssl-ca={ca}\nssl=0", "", kTlsOptionRefused,
     "A opção ssl=0 (grupo [tavrino] de {arquivo}) desliga a conexão segura (TLS), que "
     "ssl-ca={ca} (grupo [tavrino] de {arquivo}) pede: deixe uma só"},
};

class SecureConnections : public ::testing::TestWithParam<TlsCase> {};

std::string Troca(std::string texto, const std::string& marca, const std::string& valor) {
  for (auto p = texto.find(marca); p != std::string::npos; p = texto.find(marca, p)) {
    texto.replace(p, marca.size(), valor);
    p += valor.size();
  }
  return texto;
}

TEST_P(SecureConnections, TakeEffectOrAreRefused) {
  const TlsCase& c = GetParam();
  const std::string pasta = testing::TestTlsFolder();
  const int porta = testing::TestPort(std::string(c.servidor));
  const auto preenche = [&](std::string texto, const std::string& arquivo) {
    texto = Troca(texto, "{ca}", pasta + "/ca.pem");
    texto = Troca(texto, "{outra}", pasta + "/other-ca.pem");
    texto = Troca(texto, "{porta}", std::to_string(porta));
    return Troca(texto, "{arquivo}", arquivo);
  };
  const std::string arquivo = testing::WriteTempFile(
      std::string("tls-") + c.name + "-" + std::to_string(testing::ProcessId()) + ".cnf",
      "[tavrino]\nhost=127.0.0.1\nport=" + std::to_string(porta) + "\nuser=root\ndatabase=mysql\n" +
          preenche(c.linhas, "") + "\n");
  Connection connection(ConnectionOptions{"tavrino", arquivo});
  try {
    const std::string versao =
        ScalarVia(connection,
                  "SELECT VARIABLE_VALUE AS x FROM information_schema.SESSION_STATUS "
                  "WHERE VARIABLE_NAME = 'Ssl_version'");
    EXPECT_EQ(c.erro, 0u) << "connected, " << (versao.empty() ? "without TLS" : versao);
    if (std::string(c.versao) == "-") {
      EXPECT_EQ(versao, "");
    } else if (*c.versao != '\0') {
      EXPECT_EQ(versao, c.versao);
    } else {
      EXPECT_NE(versao, "");
    }
  } catch (const StoreError& error) {
    EXPECT_EQ(error.errorNumber(), c.erro) << error.what();
    const std::string esperada = preenche(c.mensagem, arquivo);
    const auto reticencias = esperada.rfind("...");
    if (reticencias != std::string::npos && reticencias + 3 == esperada.size()) {
      EXPECT_EQ(std::string(error.what()).substr(0, reticencias), esperada.substr(0, reticencias));
    } else {
      EXPECT_EQ(error.what(), esperada);
    }
    EXPECT_FALSE(connection.Connected());
  }
  std::remove(arquivo.c_str());
}

INSTANTIATE_TEST_SUITE_P(Store, SecureConnections, ::testing::ValuesIn(kTlsCases),
                         [](const auto& caso) { return std::string(caso.param.name); });

}  // namespace
}  // namespace tavrino::store
