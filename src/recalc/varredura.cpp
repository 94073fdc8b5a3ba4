#include "recalc/varredura.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "recalc/transacao.h"
#include "store/date_time.h"
#include "store/query.h"

namespace tavrino::recalc {

namespace {

constexpr std::size_t kLinhasEntreEventos = 50'000;
// The reads below: in a snapshot, and a table at a time (the headers apart).
constexpr int kLeituras = 9;
constexpr int kLeiturasEmTrechos = 12;
// The rows of a stretch of a table read by itself: a few milliseconds' reading.
constexpr int kTrecho = 2000;
constexpr int kDigitos = 18;  // what a sum in a 64-bit whole number always holds

// A movement's date and time as one number that compares as the date, then the time: a movement
// without a time (NULL) comes before every time of its date, one without a date before all.
constexpr std::int64_t kSemData = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kSemHora = std::numeric_limits<std::int64_t>::min();
std::int64_t Instante(std::int64_t data, std::int64_t segundos) {
  return data * (std::int64_t{1} << 32) +
         (segundos == kSemHora ? 0 : segundos + (std::int64_t{1} << 31));
}

bool Digitos(std::string_view texto, std::int64_t& valor) {
  if (texto.empty() || texto.size() > kDigitos) return false;
  valor = 0;
  for (const char c : texto) {
    if (c < '0' || c > '9') return false;
    valor = valor * 10 + (c - '0');
  }
  return true;
}

bool LeInteiro(std::string_view texto, std::int64_t& valor) {
  const char* const fim = texto.data() + texto.size();
  const auto [lido, erro] = std::from_chars(texto.data(), fim, valor);
  return !texto.empty() && erro == std::errc() && lido == fim;
}

// "[-]digits[.digits]" with at most escala decimals, in units of the escala-th decimal place.
bool LeDecimal(std::string_view texto, int escala, std::int64_t& valor) {
  const bool negativo = !texto.empty() && texto.front() == '-';
  if (negativo) texto.remove_prefix(1);
  std::int64_t v = 0;
  int decimais = 0;
  bool ponto = false;
  bool algum = false;
  for (const char c : texto) {
    if (c == '.' && !ponto) {
      ponto = true;
      continue;
    }
    if (c < '0' || c > '9' || (ponto && ++decimais > escala)) return false;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return false;
    algum = true;
  }
  for (; decimais < escala; ++decimais) {
    if (__builtin_mul_overflow(v, 10, &v)) return false;
  }
  valor = negativo ? -v : v;
  return algum;
}

// The server's DATE text "YYYY-MM-DD", as YYYYMMDD (zero dates included).
bool LeData(std::string_view texto, std::int64_t& data) {
  std::int64_t ano = 0, mes = 0, dia = 0;
  if (texto.size() != 10 || texto[4] != '-' || texto[7] != '-' ||
      !Digitos(texto.substr(0, 4), ano) || !Digitos(texto.substr(5, 2), mes) ||
      !Digitos(texto.substr(8, 2), dia)) {
    return false;
  }
  data = ano * 10'000 + mes * 100 + dia;
  return true;
}

// The server's TIME text "[-]H:MM:SS" (hours may run to three digits), in seconds.
bool LeHora(std::string_view texto, std::int64_t& segundos) {
  const bool negativo = !texto.empty() && texto.front() == '-';
  if (negativo) texto.remove_prefix(1);
  const std::size_t doisPontos = texto.find(':');
  std::int64_t h = 0, m = 0, s = 0;
  if (doisPontos == std::string_view::npos || texto.size() != doisPontos + 6 ||
      texto[doisPontos + 3] != ':' || !Digitos(texto.substr(0, doisPontos), h) ||
      !Digitos(texto.substr(doisPontos + 1, 2), m) ||
      !Digitos(texto.substr(doisPontos + 4, 2), s)) {
    return false;
  }
  segundos = (h * 3600 + m * 60 + s) * (negativo ? -1 : 1);
  return true;
}

std::int64_t Potencia10(int expoente) {
  std::int64_t p = 1;
  for (int i = 0; i < expoente; ++i) p *= 10;
  return p;
}

// Rounds a figure in units of the de-th decimal place to units of the para-th, halves away from
// zero as the server rounds a DECIMAL; false when it no longer fits.
bool Arredonda(std::int64_t valor, int de, int para, std::int64_t& resultado) {
  if (de <= para) return !__builtin_mul_overflow(valor, Potencia10(para - de), &resultado);
  const std::int64_t divisor = Potencia10(de - para);
  resultado = valor / divisor;
  const std::int64_t resto = valor % divisor;
  if ((resto < 0 ? -resto : resto) * 2 >= divisor) resultado += valor < 0 ? -1 : 1;
  return true;
}

// A value the sweep does not read exactly, met while reading: the batch engine reads the store.
struct Inexata {};

std::int64_t Inteiro(const store::Field& campo) {
  std::int64_t valor = 0;
  if (!LeInteiro(campo.AsServerView(), valor)) throw Inexata{};
  return valor;
}

std::int64_t Quantidade(const store::Field& campo, int escala) {
  std::int64_t valor = 0;
  if (!LeDecimal(campo.AsServerView(), escala, valor)) throw Inexata{};
  return valor;
}

// A movement's date and time.
std::int64_t InstanteDe(const store::Field& data, const store::Field& hora) {
  std::int64_t d = 0, h = kSemHora;
  if (data.IsNull()) return kSemData;
  if (!LeData(data.AsServerView(), d) || (!hora.IsNull() && !LeHora(hora.AsServerView(), h))) {
    throw Inexata{};
  }
  return Instante(d, h);
}

// A dated inventory's date and time as the item-by-item run writes them into its statements (and
// so as they compare there).
std::int64_t InstanteDoInventario(const store::Field& data, const store::Field& hora) {
  const std::string dia = store::FormatYyyymmdd(data.AsDateTime());
  const std::string horario = store::FormatHhmmss(hora.AsDateTime(), ':');
  std::int64_t yyyymmdd = 0, segundos = 0;
  if (!Digitos(dia, yyyymmdd) || dia.size() != 8 || yyyymmdd < 1000'0000 ||
      !LeHora(horario, segundos)) {
    throw Inexata{};
  }
  return Instante(yyyymmdd, segundos);
}

// A movement counts with a baseline from the inventory's date and time on; without one, every
// movement counts but the cancelled orders.
bool ContaNaBase(bool comBase, std::int64_t base, std::int64_t quando, bool cancelado) {
  return comBase ? quando >= base : !cancelado;
}

std::uint64_t Espalha(std::int64_t chave) {
  return static_cast<std::uint64_t>(chave) * 0x9E3779B97F4A7C15ULL;
}

// Where each whole-number key first stands in a list: open addressing, a slot per position.
class Indice {
 public:
  // chave(i) for i in [0, n). Keys that repeat are found at their first position; false when
  // repetidas is false and one repeats.
  bool Monta(std::size_t n, const std::function<std::int64_t(std::size_t)>& chave, bool repetidas) {
    bits_ = 4;
    while ((std::size_t{1} << bits_) < n + n / 2) ++bits_;
    posicoes_.assign(std::size_t{1} << bits_, -1);
    const std::size_t mascara = posicoes_.size() - 1;
    for (std::size_t i = 0; i < n; ++i) {
      const std::int64_t k = chave(i);
      for (std::size_t s = Espalha(k) >> (64 - bits_);; s = (s + 1) & mascara) {
        if (posicoes_[s] < 0) {
          posicoes_[s] = static_cast<std::int32_t>(i);
          break;
        }
        if (chave(static_cast<std::size_t>(posicoes_[s])) == k) {
          if (!repetidas) return false;
          break;
        }
      }
    }
    return true;
  }

  // The first position of the key, or -1.
  template <class Chave>
  std::int32_t Acha(std::int64_t k, const Chave& chave) const {
    const std::size_t mascara = posicoes_.size() - 1;
    for (std::size_t s = Espalha(k) >> (64 - bits_);; s = (s + 1) & mascara) {
      const std::int32_t p = posicoes_[s];
      if (p < 0 || chave(static_cast<std::size_t>(p)) == k) return p;
    }
  }

  void Libera() { std::vector<std::int32_t>().swap(posicoes_); }

 private:
  int bits_ = 4;
  std::vector<std::int32_t> posicoes_;
};

// The instants of the document lines (invoice items, order items) that count, by line code; a
// code may stand on several lines (each joined line counts).
class Documentos {
 public:
  void Reserva(std::int64_t linhas) { linhas_.reserve(static_cast<std::size_t>(linhas)); }
  void Adiciona(std::int64_t codigo, std::int64_t instante) {
    linhas_.emplace_back(codigo, instante);
  }
  void Indexa() {
    std::sort(linhas_.begin(), linhas_.end());
    indice_.Monta(
        linhas_.size(), [this](std::size_t i) { return linhas_[i].first; }, true);
  }
  template <class Faz>
  void ParaCada(std::int64_t codigo, const Faz& faz) const {
    const auto chave = [this](std::size_t i) { return linhas_[i].first; };
    const std::int32_t p = indice_.Acha(codigo, chave);
    if (p < 0) return;
    for (std::size_t i = static_cast<std::size_t>(p);
         i < linhas_.size() && linhas_[i].first == codigo; ++i) {
      faz(linhas_[i].second);
    }
  }

 private:
  std::vector<std::pair<std::int64_t, std::int64_t>> linhas_;
  Indice indice_;
};

// The store's columns as the sweep reads them.
enum class Tipo { Inteiro, Quantidade, Data, Hora };
struct ColunaLida {
  const char* tabela;
  const char* coluna;
  Tipo tipo;
};
constexpr ColunaLida kColunas[] = {
    {"produtograde", "id", Tipo::Inteiro},
    {"cadInventGrade", "codInv", Tipo::Inteiro},
    {"cadInvetGradeItens", "codInv", Tipo::Inteiro},
    {"cadInvetGradeItens", "codgrade", Tipo::Inteiro},
    {"cadInvetGradeItens", "qt", Tipo::Quantidade},
    {"nfentradas", "dtentrada", Tipo::Data},
    {"nfentradas", "HrEntrada", Tipo::Hora},
    {"nfentradasitens", "codent", Tipo::Inteiro},
    {"nfentradasitensgrade", "codent", Tipo::Inteiro},
    {"nfentradasitensgrade", "idGrade", Tipo::Inteiro},
    {"nfentradasitensgrade", "qt", Tipo::Quantidade},
    {"trocagrade", "idGrade", Tipo::Inteiro},
    {"trocagrade", "qtde", Tipo::Quantidade},
    {"trocagrade", "dtDevolucao", Tipo::Data},
    {"trocagrade", "hrDevolucao", Tipo::Hora},
    {"PedidoCanc", "idGrade", Tipo::Inteiro},
    {"PedidoCanc", "qtde", Tipo::Quantidade},
    {"PedidoCanc", "data", Tipo::Data},
    {"PedidoCanc", "hora", Tipo::Hora},
    {"pedido", "dtpedido", Tipo::Data},
    {"pedido", "hrpedido", Tipo::Hora},
    {"pedidoitens", "coditem", Tipo::Inteiro},
    {"pedidoitensgrade", "coditem", Tipo::Inteiro},
    {"pedidoitensgrade", "idGrade", Tipo::Inteiro},
    {"pedidoitensgrade", "qt", Tipo::Quantidade},
};

// The codes that join the documents to their headers, joined here where the tables are read one
// at a time.
constexpr ColunaLida kJuncoes[] = {
    {"nfentradas", "numtransent", Tipo::Inteiro},
    {"nfentradasitens", "numtransent", Tipo::Inteiro},
    {"pedido", "numped", Tipo::Inteiro},
    {"pedidoitens", "numped", Tipo::Inteiro},
};

// Documents whose lines count by their header: the invoices' entries, the orders' sales.
struct Documento {
  const char* linhas;  // the table of the document lines
  const char* codigo;  // the lines' code, by which the grid lines refer to them
  // In a snapshot: each line that counts, with its document's date and time, joined by the server.
  const char* juncao;
  // Read a table at a time: the documents' table, its code, date and time, which count; and each
  // line's code with its document's code.
  const char* cabecalhos;
  const char* doCabecalho;
  const char* condicao;
  const char* daLinha;
  const char* grades;  // the grid lines' table
};

constexpr Documento kEntradas{
    "nfentradasitens",
    "codent",
    "SELECT nfentradasitens.codent, nfentradas.dtentrada, nfentradas.HrEntrada "
    "FROM nfentradasitens "
    "JOIN nfentradas ON nfentradas.numtransent = nfentradasitens.numtransent "
    "WHERE nfentradas.dtatualizacao IS NOT NULL AND nfentradas.tipo IN ('B','AB')",
    "nfentradas",
    "numtransent, dtentrada, HrEntrada",
    "nfentradas.dtatualizacao IS NOT NULL AND nfentradas.tipo IN ('B','AB')",
    "codent, numtransent",
    "nfentradasitensgrade",
};

constexpr Documento kPedidos{
    "pedidoitens",
    "coditem",
    "SELECT pedidoitens.coditem, pedido.dtpedido, pedido.hrpedido FROM pedidoitens "
    "JOIN pedido ON pedido.numped = pedidoitens.numped "
    "WHERE pedido.Estatistica = 'S' AND pedido.tipopedido IN ('I','E')",
    "pedido",
    "numped, dtpedido, hrpedido",
    "pedido.Estatistica = 'S' AND pedido.tipopedido IN ('I','E')",
    "coditem, numped",
    "pedidoitensgrade",
};

}  // namespace

Varredura::Varredura(store::Connection& connection, RunView& view, bool instantaneo)
    : connection_(connection), view_(view), instantaneo_(instantaneo) {}

bool Varredura::Apta(const Esquema& esquema) {
  esquema_ = &esquema;
  if (!esquema.IdUnico()) return false;
  const Coluna& estoque = esquema.Col("produtograde", "qtestoque");
  if ((estoque.tipo != "decimal" && estoque.tipo != "numeric") || estoque.precisao > kDigitos) {
    return false;
  }
  escalaEstoque_ = estoque.escala;
  precisaoEstoque_ = estoque.precisao;
  estoqueSemSinal_ = estoque.semSinal;

  if (!instantaneo_) {
    for (const ColunaLida& juncao : kJuncoes) {
      if (!TipoInteiro(esquema.Col(juncao.tabela, juncao.coluna).tipo)) return false;
    }
  }
  escala_ = 0;
  int inteiros = 0;  // the most digits before the point of any quantity column
  for (const ColunaLida& lida : kColunas) {
    const Coluna& d = esquema.Col(lida.tabela, lida.coluna);
    switch (lida.tipo) {
      case Tipo::Inteiro:
        if (!TipoInteiro(d.tipo)) return false;
        break;
      case Tipo::Quantidade:
        if (TipoInteiro(d.tipo)) {
          inteiros = std::max(inteiros, d.precisao);
        } else if (d.tipo == "decimal" || d.tipo == "numeric") {
          inteiros = std::max(inteiros, d.precisao - d.escala);
          escala_ = std::max(escala_, d.escala);
        } else {
          return false;
        }
        break;
      case Tipo::Data:
        if (d.tipo != "date") return false;
        break;
      case Tipo::Hora:
        if (d.tipo != "time" || d.fracao != 0) return false;
        break;
    }
  }
  // Each value read must leave room to add up many of them.
  return inteiros + escala_ <= kDigitos - 4;
}

std::optional<std::vector<Mudanca>> Varredura::Executa() {
  try {
    return Le();
  } catch (const Inexata&) {
    return std::nullopt;
  }
}

std::vector<Mudanca> Varredura::Le() {
  // The gauge counts items, as every run's does: reading the store moves it through the first
  // half, by read, and writing the changes through the second (see MotorConjunto).
  int leituras = 0;
  const int totalDeLeituras = instantaneo_ ? kLeituras : kLeiturasEmTrechos;
  itens_ = 0;
  using Linha = std::function<void(store::Query&)>;
  // A read's rows as they arrive; the window answers meanwhile.
  std::size_t lidas = 0;
  const auto percorre = [&](store::Query& query, const Linha& linha) {
    for (; !query.Eof(); query.Next()) {
      linha(query);
      if (++lidas % kLinhasEntreEventos == 0) view_.ProcessMessages();
    }
  };
  // Each read moves the gauge.
  const auto lida = [&] {
    if (leituras == 0) view_.SetGaugeMaxValue(static_cast<int>(itens_));
    view_.SetGaugeProgress(static_cast<int>(itens_ * ++leituras / (2 * totalDeLeituras)));
    view_.ProcessMessages();
  };
  const auto le = [&](const std::string& texto, const Linha& linha) {
    store::Query query(connection_);
    query.SQL().Add(esquema_->Nomes().Troca(texto));
    query.OpenForward();
    percorre(query, linha);
    lida();
  };
  // A table's columns, on its rows where condicao holds (empty: on every row). In a snapshot, one
  // statement. Otherwise a stretch of its key at a time (without a key, in one statement), with
  // condicao's value read as a column of its own: no stretch reads more rows than it returns.
  const auto tabela = [&](const char* nome, const std::string& lista, const std::string& condicao,
                          const Linha& linha) {
    if (instantaneo_) {
      le("SELECT " + lista + " FROM " + nome + (condicao.empty() ? "" : " WHERE " + condicao),
         linha);
      return;
    }
    const auto posicaoDaCondicao =
        static_cast<unsigned>(1 + std::count(lista.begin(), lista.end(), ','));
    const auto filtrada = [&](store::Query& q) {
      if (condicao.empty() || q.FieldByNumber(posicaoDaCondicao).AsServerView() == "1") linha(q);
    };
    // The key and its index as the server names them, between backquotes.
    const auto entreCrases = [](std::string identificador) {
      for (std::size_t p = identificador.find('`'); p != std::string::npos;
           p = identificador.find('`', p + 2)) {
        identificador.insert(p, 1, '`');
      }
      return "`" + identificador + "`";
    };
    std::string chave = esquema_->Chave(nome);
    if (!chave.empty()) chave = entreCrases(chave);
    // Read in the order of the key's index: left to choose, the server sorts the whole table for
    // the first stretches (holding it meanwhile) where their range is most of it.
    const std::string texto =
        "SELECT " + lista + (condicao.empty() ? "" : ", " + condicao) +
        (chave.empty() ? "" : ", " + chave) + " FROM " + nome +
        (chave.empty() ? "" : " FORCE INDEX (" + entreCrases(esquema_->IndiceDaChave(nome)) + ")");
    if (chave.empty()) {
      le(texto, filtrada);
      return;
    }
    const unsigned posicaoDaChave = posicaoDaCondicao + (condicao.empty() ? 0 : 1);
    std::string depois;  // the last key read
    for (bool mais = true; mais;) {
      store::Query trecho(connection_);
      trecho.SQL().Add(esquema_->Nomes().Troca(
          texto + (depois.empty() ? "" : " WHERE " + chave + " > " + depois) + " ORDER BY " +
          chave + " LIMIT " + std::to_string(kTrecho)));
      trecho.Open();
      mais = trecho.RecordCount() == kTrecho;
      percorre(trecho, [&](store::Query& q) {
        filtrada(q);
        depois = q.FieldByNumber(posicaoDaChave).AsServerText();
      });
      std::int64_t numero = 0;
      if (!depois.empty() && !LeInteiro(depois, numero)) throw Inexata{};
    }
    lida();
  };
  const auto inteiro = [](const store::Field& campo) { return Inteiro(campo); };
  const auto quantidade = [this](const store::Field& campo) { return Quantidade(campo, escala_); };
  const auto instante = [](const store::Field& data, const store::Field& hora) {
    return InstanteDe(data, hora);
  };

  // One snapshot of the whole store: what a point of sale commits meanwhile is either all in it
  // or not at all.
  std::optional<Transacao> leitura;
  if (instantaneo_)
    leitura.emplace(connection_, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY");

  // The items, with their stock as it stands.
  std::vector<std::int64_t> ids;
  std::vector<std::int64_t> atual;
  ids.reserve(static_cast<std::size_t>(esquema_->Linhas("produtograde")));
  atual.reserve(ids.capacity());
  tabela("produtograde", "id, qtestoque", "", [&](store::Query& q) {
    ids.push_back(inteiro(q.FieldByNumber(0)));
    itens_ = static_cast<std::int64_t>(ids.size());
    std::int64_t estoque = 0;
    if (!LeEstoque(q.FieldByNumber(1).AsServerView(), estoque)) throw Inexata{};
    atual.push_back(estoque);
  });
  if (ids.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Inexata{};
  }
  Indice porId;
  if (!porId.Monta(
          ids.size(), [&](std::size_t i) { return ids[i]; }, false))
    throw Inexata{};
  const auto chaveId = [&](std::size_t i) { return ids[i]; };
  // The new stock in units of escala_, the item's inventory, and whether the sum ran past 18
  // digits.
  std::vector<std::int64_t> novo(ids.size(), 0);
  std::vector<std::int32_t> inventario(ids.size(), -1);
  std::vector<std::uint8_t> incerto(ids.size(), 0);

  // The dated inventories by code, each with its date and time as the item-by-item run writes
  // them into its statements (and so as they compare there).
  std::vector<std::pair<std::int64_t, std::int64_t>> inventarios;
  tabela("cadInventGrade", "codInv, dtAtualiza, hrAtualiza", "dtAtualiza IS NOT NULL",
         [&](store::Query& q) {
           inventarios.emplace_back(inteiro(q.FieldByNumber(0)),
                                    InstanteDoInventario(q.FieldByNumber(1), q.FieldByNumber(2)));
         });
  // A code on more than one dated row (a table without a key) is the latest dated of them, by
  // date and then time: an inventory's date and time always come from one row.
  std::sort(inventarios.begin(), inventarios.end());
  for (std::size_t i = inventarios.size(); i > 1; --i) {
    if (inventarios[i - 1].first == inventarios[i - 2].first) {
      inventarios.erase(inventarios.begin() + static_cast<std::ptrdiff_t>(i - 2));
    }
  }

  // Each item's latest dated inventory (the greatest code) and its count there (any one of its
  // lines there; NULL counts as 0), which starts the sum.
  tabela("cadInvetGradeItens", "codInv, codgrade, qt", "", [&](store::Query& q) {
    if (q.FieldByNumber(0).IsNull() || q.FieldByNumber(1).IsNull()) return;
    const std::int32_t item = porId.Acha(inteiro(q.FieldByNumber(1)), chaveId);
    if (item < 0) return;
    const std::int64_t codigo = inteiro(q.FieldByNumber(0));
    const auto achado =
        std::lower_bound(inventarios.begin(), inventarios.end(), std::make_pair(codigo, kSemData));
    if (achado == inventarios.end() || achado->first != codigo) return;
    const auto indice = static_cast<std::int32_t>(achado - inventarios.begin());
    if (indice <= inventario[item]) return;
    inventario[item] = indice;
    novo[item] = q.FieldByNumber(2).IsNull() ? 0 : quantidade(q.FieldByNumber(2));
  });

  // With a baseline a movement counts from the inventory's date and time on; without one, every
  // movement counts but the cancelled orders.
  const auto soma = [&](const store::Field& idGrade, std::int64_t quando, std::int64_t qt,
                        bool cancelado) {
    const std::int32_t item = porId.Acha(inteiro(idGrade), chaveId);
    if (item < 0) return;
    const std::int32_t base = inventario[item];
    if (!ContaNaBase(base >= 0, base >= 0 ? inventarios[static_cast<std::size_t>(base)].second : 0,
               quando, cancelado)) {
      return;
    }
    if (__builtin_add_overflow(novo[item], qt, &novo[item])) incerto[item] = 1;
  };
  // A movement line: its item, its quantity (a NULL quantity adds nothing) and when it happened.
  const auto linha = [&](store::Query& q, int sinal, std::int64_t quando, bool cancelado) {
    if (q.FieldByNumber(0).IsNull() || q.FieldByNumber(1).IsNull()) return;
    soma(q.FieldByNumber(0), quando, sinal * quantidade(q.FieldByNumber(1)), cancelado);
  };

  // Lines of documents: the document lines that count, with their dates and times (the join of
  // their headers), then the grid lines that refer to them, each counted once per line it joins.
  const auto documentos = [&](const Documento& documento, int sinal) {
    Documentos linhas;
    linhas.Reserva(esquema_->Linhas(documento.linhas));
    const auto adiciona = [&](store::Query& q) {
      linhas.Adiciona(inteiro(q.FieldByNumber(0)),
                      instante(q.FieldByNumber(1), q.FieldByNumber(2)));
    };
    if (instantaneo_) {
      le(documento.juncao, adiciona);
    } else {
      // The headers that count, by code (a code may stand on several rows), then their lines.
      Documentos cabecalhos;
      tabela(documento.cabecalhos, documento.doCabecalho, documento.condicao,
             [&](store::Query& q) {
               if (q.FieldByNumber(0).IsNull()) return;
               cabecalhos.Adiciona(inteiro(q.FieldByNumber(0)),
                                   instante(q.FieldByNumber(1), q.FieldByNumber(2)));
             });
      cabecalhos.Indexa();
      tabela(documento.linhas, documento.daLinha, "", [&](store::Query& q) {
        if (q.FieldByNumber(0).IsNull() || q.FieldByNumber(1).IsNull()) return;
        const std::int64_t codigo = inteiro(q.FieldByNumber(0));
        cabecalhos.ParaCada(inteiro(q.FieldByNumber(1)),
                            [&](std::int64_t quando) { linhas.Adiciona(codigo, quando); });
      });
    }
    linhas.Indexa();
    tabela(documento.grades, "idGrade, qt, " + std::string(documento.codigo), "",
           [&](store::Query& q) {
             if (q.FieldByNumber(2).IsNull()) return;
             linhas.ParaCada(inteiro(q.FieldByNumber(2)),
                             [&](std::int64_t quando) { linha(q, sinal, quando, false); });
           });
  };

  // Purchase-invoice entries of type B or AB with an update date.
  documentos(kEntradas, 1);
  // Exchanges and returns.
  tabela("trocagrade", "idGrade, qtde, dtDevolucao, hrDevolucao", "", [&](store::Query& q) {
    linha(q, 1, instante(q.FieldByNumber(2), q.FieldByNumber(3)), false);
  });
  // Cancelled orders.
  tabela("PedidoCanc", "idGrade, qtde, data, hora", "", [&](store::Query& q) {
    linha(q, 1, instante(q.FieldByNumber(2), q.FieldByNumber(3)), true);
  });
  // Sales orders flagged S of type I or E, which take away.
  documentos(kPedidos, -1);
  if (leitura) leitura->Confirma();

  // Read a table at a time, the store moved between the reads: an item sold after its stock was
  // read and before its sale's lines were comes out with the sale counted against the stock from
  // before it, and an item whose stock was wrong by just that much looks right. The stocks read
  // again after every movement tell such items: every item whose stock moved meanwhile, and every
  // item added meanwhile, is computed again under the batches' table locks.
  std::vector<std::uint8_t> movido(ids.size(), 0);
  std::vector<std::int64_t> chegados;
  if (!instantaneo_) {
    tabela("produtograde", "id, qtestoque", "", [&](store::Query& q) {
      const std::int64_t id = inteiro(q.FieldByNumber(0));
      const std::int32_t item = porId.Acha(id, chaveId);
      if (item < 0) {
        chegados.push_back(id);
        return;
      }
      std::int64_t estoque = 0;
      if (!LeEstoque(q.FieldByNumber(1).AsServerView(), estoque) || estoque != atual[item]) {
        movido[item] = 1;
      }
    });
  }
  porId.Libera();

  // The new stock in the column's units, unless beyond what is computed exactly here.
  const auto final = [&](std::size_t i, std::int64_t& estoque) {
    return !incerto[i] && Final(novo[i], estoque);
  };
  const auto muda = [&](std::size_t i) {
    std::int64_t estoque = 0;
    return movido[i] != 0 || !final(i, estoque) || estoque != atual[i];
  };
  std::size_t quantas = chegados.size();
  for (std::size_t i = 0; i < ids.size(); ++i) quantas += muda(i) ? 1 : 0;
  std::vector<Mudanca> mudancas;
  mudancas.reserve(quantas);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::int64_t estoque = 0;
    const bool exato = final(i, estoque) && movido[i] == 0;
    if (exato && estoque == atual[i]) continue;
    mudancas.push_back({ids[i], atual[i], exato ? estoque : 0, !exato});
  }
  // Computed by the server, as the figures beyond what is computed here.
  for (const std::int64_t id : chegados) mudancas.push_back({id, 0, 0, true});
  std::sort(mudancas.begin(), mudancas.end(),
            [](const Mudanca& a, const Mudanca& b) { return a.id < b.id; });
  return mudancas;
}

bool Varredura::Final(std::int64_t soma, std::int64_t& estoque) const {
  return Arredonda(soma, escala_, escalaEstoque_, estoque) &&
         (estoque < 0 ? -estoque : estoque) < Potencia10(precisaoEstoque_) &&
         (estoque >= 0 || !estoqueSemSinal_);
}

std::optional<std::vector<Mudanca>> Varredura::Refaz(const std::string& faixa) {
  // Each line with what it is: the item with its stock (0), a line of a dated inventory with its
  // code, date and time (1), a movement that adds (2), a cancelled order (3), a sale (4). Each
  // table is named once and by its own name, as the batch's table locks name it.
  const std::string texto =
      "SELECT 0 AS tipo, id, qtestoque AS estoque, NULL AS qt, NULL AS data, NULL AS hora, "
      "NULL AS codInv, NULL AS dataInv, NULL AS horaInv FROM produtograde WHERE id" +
      faixa +
      "\n"
      "UNION ALL SELECT STRAIGHT_JOIN 1, cadInvetGradeItens.codgrade, NULL, cadInvetGradeItens.qt, "
      "NULL, NULL, cadInvetGradeItens.codInv, cadInventGrade.dtAtualiza, cadInventGrade.hrAtualiza "
      "FROM cadInvetGradeItens "
      "JOIN cadInventGrade ON cadInventGrade.codInv = cadInvetGradeItens.codInv "
      "WHERE cadInvetGradeItens.codgrade" +
      faixa +
      " AND cadInventGrade.dtAtualiza IS NOT NULL\n"
      // Purchase-invoice entries of type B or AB with an update date.
      "UNION ALL SELECT STRAIGHT_JOIN 2, nfentradasitensgrade.idGrade, NULL, nfentradasitensgrade.qt, "
      "nfentradas.dtentrada, nfentradas.HrEntrada, NULL, NULL, NULL FROM nfentradasitensgrade "
      "JOIN nfentradasitens ON nfentradasitens.codent = nfentradasitensgrade.codent "
      "JOIN nfentradas ON nfentradas.numtransent = nfentradasitens.numtransent "
      "WHERE nfentradasitensgrade.idGrade" +
      faixa +
      " AND nfentradas.dtatualizacao IS NOT NULL AND nfentradas.tipo IN ('B','AB')\n"
      // Exchanges and returns.
      "UNION ALL SELECT 2, trocagrade.idGrade, NULL, trocagrade.qtde, trocagrade.dtDevolucao, "
      "trocagrade.hrDevolucao, NULL, NULL, NULL FROM trocagrade WHERE trocagrade.idGrade" +
      faixa +
      "\n"
      // Cancelled orders.
      "UNION ALL SELECT 3, PedidoCanc.idGrade, NULL, PedidoCanc.qtde, PedidoCanc.data, "
      "PedidoCanc.hora, NULL, NULL, NULL FROM PedidoCanc WHERE PedidoCanc.idGrade" +
      faixa +
      "\n"
      // Sales orders flagged S of type I or E, which take away.
      "UNION ALL SELECT STRAIGHT_JOIN 4, pedidoitensgrade.idGrade, NULL, pedidoitensgrade.qt, "
      "pedido.dtpedido, pedido.hrpedido, NULL, NULL, NULL FROM pedidoitensgrade "
      "JOIN pedidoitens ON pedidoitens.coditem = pedidoitensgrade.coditem "
      "JOIN pedido ON pedido.numped = pedidoitens.numped "
      "WHERE pedidoitensgrade.idGrade" +
      faixa + " AND pedido.Estatistica = 'S' AND pedido.tipopedido IN ('I','E')";
  // The items with their stocks, their inventories' lines (each with its code, and the date and
  // time of one dated row of that code) and their movements, each with when it happened.
  struct Contagem {
    std::int64_t id;
    std::int64_t codigo;
    std::int64_t quando;
    std::int64_t qt;
  };
  struct Movimento {
    std::int64_t id;
    std::int64_t qt;
    std::int64_t quando;
    bool cancelado;
  };
  std::vector<std::pair<std::int64_t, std::int64_t>> itens;  // id, stock
  std::vector<Contagem> contagens;
  std::vector<Movimento> movimentos;
  try {
    store::Query query(connection_);
    query.SQL().Add(esquema_->Nomes().Troca(texto));
    query.Open();
    movimentos.reserve(static_cast<std::size_t>(query.RecordCount()));
    for (; !query.Eof(); query.Next()) {
      const store::Field id = query.FieldByNumber(1);
      const store::Field qt = query.FieldByNumber(3);
      if (id.IsNull()) continue;
      switch (query.FieldByNumber(0).AsServerView()[0]) {
        case '0': {
          std::int64_t estoque = 0;
          if (!LeEstoque(query.FieldByNumber(2).AsServerView(), estoque)) throw Inexata{};
          itens.emplace_back(Inteiro(id), estoque);
          break;
        }
        case '1':
          if (query.FieldByNumber(6).IsNull()) break;
          contagens.push_back(
              {Inteiro(id), Inteiro(query.FieldByNumber(6)),
               InstanteDoInventario(query.FieldByNumber(7), query.FieldByNumber(8)),
               qt.IsNull() ? 0 : Quantidade(qt, escala_)});
          break;
        default: {
          if (qt.IsNull()) break;
          const char tipo = query.FieldByNumber(0).AsServerView()[0];
          const std::int64_t quantidade = Quantidade(qt, escala_);
          movimentos.push_back({Inteiro(id), tipo == '4' ? -quantidade : quantidade,
                                InstanteDe(query.FieldByNumber(4), query.FieldByNumber(5)),
                                tipo == '3'});
        }
      }
    }
  } catch (const Inexata&) {
    return std::nullopt;
  }
  std::sort(itens.begin(), itens.end());
  for (std::size_t i = 1; i < itens.size(); ++i) {
    if (itens[i].first == itens[i - 1].first) return std::nullopt;  // ids that repeat
  }
  const auto posicao = [&](std::int64_t id) -> std::ptrdiff_t {
    const auto achado = std::lower_bound(
        itens.begin(), itens.end(), id,
        [](const std::pair<std::int64_t, std::int64_t>& a, std::int64_t b) { return a.first < b; });
    return achado != itens.end() && achado->first == id ? achado - itens.begin() : -1;
  };
  // Each item's inventory: the greatest dated code that counts it, with the latest date and time
  // of that code's dated rows, and the count of the first of its lines there.
  std::vector<std::int64_t> codigo(itens.size(), 0), base(itens.size(), 0), soma(itens.size(), 0);
  std::vector<std::uint8_t> comBase(itens.size(), 0), incerto(itens.size(), 0);
  for (const Contagem& c : contagens) {
    const std::ptrdiff_t p = posicao(c.id);
    if (p < 0) continue;
    const auto i = static_cast<std::size_t>(p);
    if (comBase[i] && c.codigo < codigo[i]) continue;
    if (comBase[i] && c.codigo == codigo[i]) {
      base[i] = std::max(base[i], c.quando);
      continue;
    }
    comBase[i] = 1;
    codigo[i] = c.codigo;
    base[i] = c.quando;
    soma[i] = c.qt;
  }
  for (const Movimento& m : movimentos) {
    const std::ptrdiff_t p = posicao(m.id);
    if (p < 0) continue;
    const auto i = static_cast<std::size_t>(p);
    if (!ContaNaBase(comBase[i] != 0, base[i], m.quando, m.cancelado)) continue;
    if (__builtin_add_overflow(soma[i], m.qt, &soma[i])) incerto[i] = 1;
  }
  std::vector<Mudanca> refeitas;
  refeitas.reserve(itens.size());
  for (std::size_t i = 0; i < itens.size(); ++i) {
    std::int64_t estoque = 0;
    const bool exato = !incerto[i] && Final(soma[i], estoque);
    refeitas.push_back({itens[i].first, itens[i].second, exato ? estoque : 0, !exato});
  }
  return refeitas;
}

std::string Varredura::Texto(std::int64_t valor) const {
  const bool negativo = valor < 0;
  std::string digitos = std::to_string(negativo ? -static_cast<std::uint64_t>(valor)
                                                : static_cast<std::uint64_t>(valor));
  if (escalaEstoque_ > 0) {
    const auto minimo = static_cast<std::size_t>(escalaEstoque_) + 1;
    if (digitos.size() < minimo) digitos.insert(0, minimo - digitos.size(), '0');
    digitos.insert(digitos.size() - static_cast<std::size_t>(escalaEstoque_), 1, '.');
  }
  return negativo ? "-" + digitos : digitos;
}

bool Varredura::LeEstoque(std::string_view texto, std::int64_t& valor) const {
  return LeDecimal(texto, escalaEstoque_, valor);
}

}  // namespace tavrino::recalc
