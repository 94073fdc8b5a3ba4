#pragma once

// What the store lock's tests share: a store of two items and how to see the lock and the runs.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "loja.h"

namespace tavrino::recalc::testing {

inline const char* const kDuasGrades =
    R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 50 FROM seq_1_to_2;
       INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
       INSERT INTO nfentradasitens VALUES (1, 1);
       INSERT INTO nfentradasitensgrade (codent, idGrade, qt) VALUES (1, 1, 5), (1, 2, 7);)";
inline const std::vector<std::vector<std::string>> kRecalculadas = {{"1", "5.000"}, {"2", "7.000"}};

inline std::string LivreParaOutros(Loja& loja) {
  return loja.db.admin().Scalar("SELECT IS_FREE_LOCK('tavrino." + loja.db.Name() + "')");
}

inline std::ptrdiff_t Itens(const std::vector<std::string>& statements) {
  return std::count(statements.begin(), statements.end(), "select id from produtograde");
}

}  // namespace tavrino::recalc::testing
