#include "store/secure_connection.h"

#include <mysql.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "store/option_files.h"
#include "store/store_error.h"

namespace tavrino::store {

namespace {

// The TLS options the client library reads from the option groups by itself, each under all
// the names it reads it by (the first is the one the messages name).
enum class Tipo { Texto, Sim, Versoes };
struct OpcaoDaBiblioteca {
  std::vector<const char*> chaves;
  Tipo tipo;
  mysql_option opcao;
};
const std::vector<OpcaoDaBiblioteca>& OpcoesDaBiblioteca() {
  static const std::vector<OpcaoDaBiblioteca> kOpcoes = {
      {{"ssl-ca", "tls-ca"}, Tipo::Texto, MYSQL_OPT_SSL_CA},
      {{"ssl-capath", "tls-capath"}, Tipo::Texto, MYSQL_OPT_SSL_CAPATH},
      {{"ssl-cert", "tls-cert"}, Tipo::Texto, MYSQL_OPT_SSL_CERT},
      {{"ssl-key", "tls-key"}, Tipo::Texto, MYSQL_OPT_SSL_KEY},
      {{"ssl-cipher", "tls-cipher"}, Tipo::Texto, MYSQL_OPT_SSL_CIPHER},
      {{"ssl-crl", "tls-crl"}, Tipo::Texto, MYSQL_OPT_SSL_CRL},
      {{"ssl-crlpath", "tls-crlpath"}, Tipo::Texto, MYSQL_OPT_SSL_CRLPATH},
      {{"ssl-fp", "tls-fp"}, Tipo::Texto, MARIADB_OPT_SSL_FP},
      {{"ssl-fp-list", "ssl-fplist", "tls-fplist"}, Tipo::Texto, MARIADB_OPT_SSL_FP_LIST},
      {{"ssl-passphrase", "tls-passphrase"}, Tipo::Texto, MARIADB_OPT_TLS_PASSPHRASE},
      {{"tls-version"}, Tipo::Versoes, MARIADB_OPT_TLS_VERSION},
      {{"ssl-verify-server-cert", "tls-verify-peer"}, Tipo::Sim, MYSQL_OPT_SSL_VERIFY_SERVER_CERT},
      {{"ssl-enforce", "tls-enforce"}, Tipo::Sim, MYSQL_OPT_SSL_ENFORCE},
  };
  return kOpcoes;
}

// The keys the program reads itself, as the MySQL and MariaDB tools do.
constexpr const char* kChavesDoPrograma[] = {"ssl", "enable-ssl", "skip-ssl", "disable-ssl",
                                             "ssl-mode"};

// The versions tls-version may name, as the library knows them.
constexpr const char* kVersoes[] = {"TLSv1.0", "TLSv1.1", "TLSv1.2", "TLSv1.3"};

std::string Minusculas(std::string texto) {
  for (char& c : texto) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return texto;
}

std::string Maiusculas(std::string texto) {
  for (char& c : texto) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return texto;
}

bool Digitos(const std::string& texto) {
  return !texto.empty() && std::all_of(texto.begin(), texto.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// A key of a secure connection: its name (after a loose-, skip-, enable- or disable- the MySQL
// tools read) begins with ssl or tls.
bool DeConexaoSegura(const std::string& chave) {
  std::string nome = Minusculas(chave);
  for (const char* prefixo : {"loose-", "skip-", "enable-", "disable-"}) {
    if (nome.rfind(prefixo, 0) == 0) nome.erase(0, std::string(prefixo).size());
  }
  return nome.rfind("ssl", 0) == 0 || nome.rfind("tls", 0) == 0;
}

// Every name of a key the program or the library reads, as the messages list them.
std::string ChavesQueValem() {
  std::string lista = "ssl, ssl-mode";
  for (const OpcaoDaBiblioteca& opcao : OpcoesDaBiblioteca()) {
    lista += std::string(", ") + opcao.chaves.front();
  }
  return lista;
}

// A key read, with its value and where, for the messages: "ssl-ca=/x (grupo [tavrino] de F)".
struct Lida {
  std::string chave;
  std::string valor;
  const OptionGroup::Origin* onde = nullptr;

  std::string Escrita() const { return valor.empty() ? chave : chave + "=" + valor; }
  std::string Onde() const {
    return onde == nullptr ? std::string() : " (grupo [" + onde->group + "] de " + onde->file + ")";
  }
};

// The key of these names read last, if any.
std::optional<Lida> Ultima(const OptionGroup& grupo, const std::vector<const char*>& chaves) {
  std::optional<Lida> ultima;
  for (const char* chave : chaves) {
    const auto valor = grupo.Get(chave);
    if (!valor) continue;
    const OptionGroup::Origin* onde = grupo.Where(chave);
    if (!ultima ||
        (onde != nullptr && ultima->onde != nullptr && onde->order > ultima->onde->order)) {
      ultima = Lida{chave, *valor, onde};
    }
  }
  return ultima;
}

[[noreturn]] void Recusa(const std::string& texto) {
  throw StoreError(texto, kTlsOptionRefused);
}

// A yes-or-no value as the MySQL tools read it: none, 1, ON, TRUE or YES is yes; 0, OFF, FALSE
// or NO is no.
bool Sim(const Lida& lida) {
  const std::string valor = Maiusculas(lida.valor);
  if (valor.empty() || valor == "1" || valor == "ON" || valor == "TRUE" || valor == "YES") {
    return true;
  }
  if (valor == "0" || valor == "OFF" || valor == "FALSE" || valor == "NO") return false;
  Recusa("A opção " + lida.Escrita() + lida.Onde() + " não é um sim ou não: escreva " + lida.chave +
         "=1 (ou =0)");
}

}  // namespace

SecureConnection SecureConnection::Read(const ConnectionOptions& options) {
  const OptionGroup todas = OptionGroup::Read(options, kClientGroups);
  const OptionGroup daBiblioteca = OptionGroup::ReadByLibrary(options, kClientGroups);
  SecureConnection segura;

  // A key of a secure connection that neither the program nor the library reads.
  for (const auto& [chave, valor] : todas.Values()) {
    if (!DeConexaoSegura(chave)) continue;
    bool conhecida =
        std::find_if(std::begin(kChavesDoPrograma), std::end(kChavesDoPrograma),
                     [&](const char* c) { return chave == c; }) != std::end(kChavesDoPrograma);
    for (const OpcaoDaBiblioteca& opcao : OpcoesDaBiblioteca()) {
      for (const char* nome : opcao.chaves) conhecida = conhecida || chave == nome;
    }
    if (conhecida) continue;
    const Lida lida{chave, valor, todas.Where(chave)};
    Recusa("A opção " + lida.Escrita() + lida.Onde() +
           " não é lida pela biblioteca de conexão (MariaDB Connector/C), e a conexão seria "
           "feita sem ela: retire-a, ou escreva-a com um destes nomes, em minúsculas: " +
           ChavesQueValem());
  }

  // What the program's own keys ask for: the one read last wins, as with the tools.
  std::string modo;  // "", DISABLED, PREFERRED, REQUIRED, VERIFY_CA or VERIFY_IDENTITY
  std::optional<Lida> programa;
  if (const auto lida =
          Ultima(todas, {std::begin(kChavesDoPrograma), std::end(kChavesDoPrograma)})) {
    if (lida->chave == "ssl-mode") {
      modo = Maiusculas(lida->valor);
      const char* const modos[] = {"DISABLED", "PREFERRED", "REQUIRED", "VERIFY_CA",
                                   "VERIFY_IDENTITY"};
      if (std::find(std::begin(modos), std::end(modos), modo) == std::end(modos)) {
        Recusa("A opção " + lida->Escrita() + lida->Onde() +
               " não é um modo conhecido: escreva DISABLED, PREFERRED, REQUIRED, VERIFY_CA ou "
               "VERIFY_IDENTITY");
      }
    } else {
      const bool nega = lida->chave == "skip-ssl" || lida->chave == "disable-ssl";
      modo = Sim(*lida) != nega ? "REQUIRED" : "DISABLED";
    }
    programa = lida;
  }
  const auto digitada = options.settings;
  if (digitada && digitada->tls) {
    modo = "REQUIRED";
    programa = Lida{"\"Conexão segura (TLS)\"", "", nullptr};
  }
  // The key that asks for TLS, for the messages: the program's own, or the first of the
  // library's that does.
  std::optional<Lida> pedida;
  if (!modo.empty() && modo != "DISABLED") pedida = programa;

  // The library's options: each checked, and passed where the library does not read it itself.
  std::optional<Lida> desligada;  // a library option that turns TLS off (ssl-enforce=0)
  std::optional<Lida> verificaNao;
  for (const OpcaoDaBiblioteca& opcao : OpcoesDaBiblioteca()) {
    std::optional<Lida> lida = Ultima(todas, opcao.chaves);
    const std::optional<Lida> daLib = Ultima(daBiblioteca, opcao.chaves);
    if (opcao.opcao == MYSQL_OPT_SSL_CA && digitada && !digitada->tlsCa.empty()) {
      lida = Lida{"ssl-ca", digitada->tlsCa, nullptr};
    }
    if (!lida) continue;
    bool pede = true;
    switch (opcao.tipo) {
      case Tipo::Sim:
        // The library reads a number: any other way of saying yes it reads as no.
        if (!Digitos(lida->valor) && Sim(*lida)) {
          Recusa("A opção " + lida->Escrita() + lida->Onde() +
                 " é lida pela biblioteca de conexão como 0, desligada: escreva " + lida->chave +
                 "=1");
        }
        pede = Digitos(lida->valor) && lida->valor.find_first_not_of('0') != std::string::npos;
        if (!pede && opcao.opcao == MYSQL_OPT_SSL_ENFORCE) desligada = lida;
        if (!pede && opcao.opcao == MYSQL_OPT_SSL_VERIFY_SERVER_CERT) verificaNao = lida;
        break;
      case Tipo::Versoes: {
        std::string resto = lida->valor;
        bool alguma = false;
        while (!resto.empty()) {
          const auto virgula = resto.find(',');
          std::string versao = resto.substr(0, virgula);
          versao.erase(0, versao.find_first_not_of(' '));
          versao.erase(versao.find_last_not_of(' ') + 1);
          if (std::find(std::begin(kVersoes), std::end(kVersoes), versao) == std::end(kVersoes)) {
            Recusa("A opção " + lida->Escrita() + lida->Onde() + " nomeia uma versão que a " +
                   "biblioteca de conexão não conhece, e que ela deixaria de lado: escreva " +
                   "versões entre TLSv1.0, TLSv1.1, TLSv1.2 e TLSv1.3, separadas por vírgulas");
          }
          alguma = true;
          resto = virgula == std::string::npos ? std::string() : resto.substr(virgula + 1);
        }
        if (!alguma) {
          Recusa("A opção " + lida->Escrita() + lida->Onde() +
                 " não nomeia versão alguma: escreva versões entre TLSv1.0, TLSv1.1, TLSv1.2 "
                 "e TLSv1.3, separadas por vírgulas");
        }
        break;
      }
      case Tipo::Texto:
        pede = !lida->valor.empty();
        break;
    }
    if (pede && !pedida) pedida = lida;
    segura.on_ = segura.on_ || pede;
    if (opcao.opcao == MYSQL_OPT_SSL_CA) segura.ca_ = lida->valor;
    // Read from where the library does not read (the user's own file on Windows, the dialog):
    // passed, unless the library reads another value for it from its own files, which it would
    // set as it connects.
    if (daLib && daLib->valor == lida->valor) continue;
    if (daLib && lida->onde == nullptr) {
      Recusa("O certificado da autoridade escolhido (" + lida->valor +
             ") só vale depois de salvo: até lá a biblioteca de conexão lê " + daLib->Escrita() +
             daLib->Onde() + ". Salve e teste de novo");
    }
    if (daLib) {
      Recusa("A opção " + lida->Escrita() + lida->Onde() + " não pode valer: " + daLib->Escrita() +
             daLib->Onde() +
             " a contradiz, e é esta que a biblioteca de conexão usa. Deixe uma só");
    }
    Passed passada{opcao.opcao, lida->valor};
    if (opcao.tipo == Tipo::Sim) {
      passada.flag = true;
      passada.flagOn = pede;
    }
    segura.passed_.push_back(passada);
  }

  if (modo == "DISABLED" && segura.on_) {
    Recusa("A opção " + programa->Escrita() + programa->Onde() +
           " desliga a conexão segura (TLS), que " + pedida->Escrita() + pedida->Onde() +
           " pede: deixe uma só");
  }
  if (desligada && (segura.on_ || (!modo.empty() && modo != "DISABLED"))) {
    Recusa("A opção " + desligada->Escrita() + desligada->Onde() +
           " desliga a conexão segura (TLS), que " + pedida->Escrita() + pedida->Onde() +
           " pede: deixe uma só");
  }
  if (modo == "VERIFY_CA" && segura.ca_.empty() && !Ultima(todas, {"ssl-capath", "tls-capath"})) {
    Recusa("A opção " + pedida->Escrita() + pedida->Onde() +
           " confere o certificado do servidor pela autoridade que o assinou: nomeie-a com "
           "ssl-ca (o arquivo do certificado da autoridade)");
  }
  if (modo == "VERIFY_IDENTITY") {
    if (verificaNao) {
      Recusa("A opção " + verificaNao->Escrita() + verificaNao->Onde() +
             " não deixa conferir o nome do servidor, que " + pedida->Escrita() + pedida->Onde() +
             " pede: deixe uma só");
    }
    segura.passed_.push_back({MYSQL_OPT_SSL_VERIFY_SERVER_CERT, {}, true, true});
  }
  if (!modo.empty() && modo != "DISABLED") segura.on_ = true;
  // Typed settings without TLS ask for none; the library still reads what the files name.
  if (digitada && !digitada->tls) segura.on_ = false;
  segura.required_ = segura.on_ && modo != "PREFERRED";
  if (pedida) segura.asker_ = pedida->Escrita() + pedida->Onde();
  return segura;
}

void SecureConnection::Apply(MYSQL* mysql) const {
  if (!on_) return;
  // Asked for TLS, the library uses it where the server offers it.
  my_bool sim = 1;
  mysql_optionsv(mysql, MYSQL_OPT_SSL_ENFORCE, &sim);
  for (const Passed& passada : passed_) {
    const auto opcao = static_cast<mysql_option>(passada.option);
    if (passada.flag) {
      my_bool valor = passada.flagOn ? 1 : 0;
      mysql_optionsv(mysql, opcao, &valor);
    } else {
      mysql_optionsv(mysql, opcao, passada.text.c_str());
    }
  }
}

void SecureConnection::Check(MYSQL* mysql, const std::string& where) const {
  if (!required_ || mysql_get_ssl_cipher(mysql) != nullptr) return;
  throw StoreError("O servidor " + where + ", não aceita conexão segura (TLS), que " + asker_ +
                       " pede: ative TLS no servidor, ou retire a opção",
                   kSecureTransportUnavailable);
}

const std::vector<std::string>& SecureConnectionKeys() {
  static const std::vector<std::string> kChaves = [] {
    std::vector<std::string> chaves(std::begin(kChavesDoPrograma), std::end(kChavesDoPrograma));
    for (const OpcaoDaBiblioteca& opcao : OpcoesDaBiblioteca()) {
      chaves.insert(chaves.end(), opcao.chaves.begin(), opcao.chaves.end());
    }
    return chaves;
  }();
  return kChaves;
}

std::string SecureTransportRequiredMessage(const std::string& where, const std::string& group,
                                           const std::string& serverText) {
  return "O servidor " + where +
         ", exige conexão segura (TLS): marque \"Conexão segura (TLS)\" nas Configurações, ou "
         "escreva ssl=1 no grupo [" +
         group + "] do arquivo de opções (" + serverText + ")";
}

}  // namespace tavrino::store
