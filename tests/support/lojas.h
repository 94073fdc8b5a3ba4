#pragma once

// Small stores that several tests share, as scripts to load after the schema.

namespace tavrino::testing {

// Three items at 50. Item 1: an entry of 5. Item 2: counted 10, an entry of 5 and an exchange
// of 1. Item 3: an entry of 7. A complete run gives 5, 16 and 7.
inline const char* const kTresGrades =
    R"(INSERT INTO produtograde SELECT seq, 1, 'M', 'azul', 50 FROM seq_1_to_3;
       INSERT INTO cadInventGrade VALUES (1, 'Inventario', '2024-03-10', '14:00:00');
       INSERT INTO cadInvetGradeItens (codInv, codgrade, qt) VALUES (1, 2, 10);
       INSERT INTO nfentradas VALUES (1, 'B', '2024-03-11', '09:00:00', '2024-03-11');
       INSERT INTO nfentradasitens VALUES (1, 1);
       INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
           VALUES (1, 1, 5), (1, 2, 5), (1, 3, 7);
       INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
           VALUES (1, 2, 1, '2024-03-11', '10:00:00');)";

}  // namespace tavrino::testing
