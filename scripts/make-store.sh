#!/usr/bin/env bash
# Builds a store database with N grid items and their movements on a MariaDB server, for the
# demo, the tests that need a larger store and the benchmark. MariaDB's sequence engine
# (seq_1_to_N) makes even 100,000 items in seconds.
#
#   make-store.sh --port P --database NAME --items N [--order-lines L] [--no-indexes] [--old-shape]
#
# --order-lines: the sales order lines (3 per item unless given), on a third as many orders with
# two items each: a store with a long history has many more per item.
# About 60 % of the items have an inventory baseline; each item has a few invoice entries,
# exchanges, cancelled orders and sales orders spread around the inventory dates, some of them
# filtered out by type, statistics flag or a missing update date. The stock column starts stale.
#
# --old-shape: a store as older ones often are: the line tables (inventory, invoice and order
# lines, their grid lines, exchanges, cancelled orders) without a primary key (their join columns
# still indexed), the stock column DECIMAL(15,3), and three exchanges and two cancelled orders per
# item.
set -euo pipefail

port="" database="" items="" indexes=1 order_lines="" old_shape=0
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2; shift 2 ;;
    --database) database=$2; shift 2 ;;
    --items) items=$2; shift 2 ;;
    --order-lines) order_lines=$2; shift 2 ;;
    --no-indexes) indexes=0; shift ;;
    --old-shape) old_shape=1; shift ;;
    *) echo "make-store.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$port" ] || [ -z "$database" ] || ! [[ "$items" =~ ^[1-9][0-9]*$ ]] ||
  ! [[ "${order_lines:-3}" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: make-store.sh --port P --database NAME --items N [--order-lines L] [--no-indexes]" \
    "[--old-shape]" >&2
  exit 2
fi
if ! [[ "$database" =~ ^[A-Za-z0-9_]+$ ]]; then
  echo "make-store.sh: database name must be letters, digits and _" >&2
  exit 2
fi

root=$(cd "$(dirname "$0")/.." && pwd)
n=$items
invoices=$(( n / 4 + 1 ))
lines=${order_lines:-$(( 3 * n ))}
orders=$(( lines / 3 > 0 ? lines / 3 : 1 ))
exchanges=$n cancelled=$(( n / 2 + 1 ))

schema=$(cat "$root/sql/schema.sql")
if [ "$indexes" = 0 ]; then
  # The same tables without the secondary indexes on the join and filter columns.
  schema=$(printf '%s\n' "$schema" | grep -v '^  KEY ' | sed -e 'N;s/,\n)/\n)/;P;D')
fi
if [ "$old_shape" = 1 ]; then
  # No key of their own on the line tables: the surrogate ids go, and the document lines' codes
  # (which may then repeat) keep an index of their own.
  schema=$(printf '%s\n' "$schema" | grep -v '^  id .*AUTO_INCREMENT PRIMARY KEY,$' | sed \
    -e 's/^  codent      INT NOT NULL PRIMARY KEY,$/  codent      INT NOT NULL,\n  KEY ix_nfentradasitens_codent (codent),/' \
    -e 's/^  coditem INT NOT NULL PRIMARY KEY,$/  coditem INT NOT NULL,\n  KEY ix_pedidoitens_coditem (coditem),/' \
    -e 's/qtestoque  DECIMAL(12,3)/qtestoque  DECIMAL(15,3)/')
  exchanges=$(( 3 * n )) cancelled=$(( 2 * n ))
fi

{
  echo "SET sql_mode='STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION';"
  echo "DROP DATABASE IF EXISTS \`$database\`;"
  echo "CREATE DATABASE \`$database\`;"
  echo "USE \`$database\`;"
  printf '%s\n' "$schema"
  cat <<SQL
INSERT INTO produtograde (id, codproduto, tamanho, cor, qtestoque)
SELECT seq, (seq - 1) DIV 12 + 1, ELT(seq % 6 + 1, 'PP', 'P', 'M', 'G', 'GG', 'XG'),
       ELT((seq - 1) DIV 6 % 2 + 1, 'Preto', 'Branco'), seq % 37
FROM seq_1_to_$n;

INSERT INTO cadInventGrade VALUES
  (1, 'Inventario semestral', '2026-06-30', '18:00:00'),
  (2, 'Inventario trimestral', '2026-09-30', '19:30:00'),
  (3, 'Contagem em andamento', NULL, NULL);

-- Inventory 1 counts 40 % of the items, inventory 2 another 40 % overlapping half of them, so
-- 60 % have a baseline; inventory 3 has no update date and is never a baseline.
INSERT INTO cadInvetGradeItens (codInv, codgrade, qt)
SELECT 1, seq, (seq * 7) % 25 + IF(seq % 8 = 0, 0.5, 0) FROM seq_1_to_$n WHERE seq % 10 IN (0, 1, 2, 3);
INSERT INTO cadInvetGradeItens (codInv, codgrade, qt)
SELECT 2, seq, (seq * 11) % 30 + IF(seq % 6 = 0, 0.25, 0) FROM seq_1_to_$n WHERE seq % 10 IN (2, 3, 4, 5);
INSERT INTO cadInvetGradeItens (codInv, codgrade, qt)
SELECT 3, seq, 99 FROM seq_1_to_$n WHERE seq % 10 IN (5, 6);

INSERT INTO nfentradas (numtransent, tipo, dtentrada, HrEntrada, dtatualizacao)
SELECT seq, ELT(seq % 5 + 1, 'B', 'AB', 'B', 'D', 'B'),
       DATE '2026-06-15' + INTERVAL (seq * 13 % 180) DAY, SEC_TO_TIME(seq * 3607 % 86400),
       IF(seq % 9 = 0, NULL, DATE '2026-06-15' + INTERVAL (seq * 13 % 180) DAY)
FROM seq_1_to_$invoices;
INSERT INTO nfentradasitens (codent, numtransent)
SELECT seq, seq % $invoices + 1 FROM seq_1_to_$n;
INSERT INTO nfentradasitensgrade (codent, idGrade, qt)
SELECT (seq - 1) % $n + 1, seq * 7919 % $n + 1, 1 + seq % 12 + IF(seq % 13 = 0, 0.25, 0)
FROM seq_1_to_$(( 2 * n ));

INSERT INTO trocagrade (CodItemTr, idGrade, qtde, dtDevolucao, hrDevolucao)
SELECT seq % 4, seq * 104729 % $n + 1, 1 + seq % 3,
       DATE '2026-06-20' + INTERVAL (seq * 11 % 175) DAY, SEC_TO_TIME(seq * 7211 % 86400)
FROM seq_1_to_$exchanges;

INSERT INTO PedidoCanc (numped, idGrade, qtde, data, hora)
SELECT seq, seq * 15485863 % $n + 1, 1 + seq % 2,
       DATE '2026-06-25' + INTERVAL (seq * 17 % 170) DAY, SEC_TO_TIME(seq * 4099 % 86400)
FROM seq_1_to_$cancelled;

INSERT INTO pedido (numped, Estatistica, tipopedido, dtpedido, hrpedido)
SELECT seq, IF(seq % 10 = 0, 'N', 'S'), ELT(seq % 4 + 1, 'I', 'E', 'I', 'O'),
       DATE '2026-06-10' + INTERVAL (seq * 19 % 185) DAY, SEC_TO_TIME(seq * 5381 % 86400)
FROM seq_1_to_$orders;
INSERT INTO pedidoitens (coditem, numped)
SELECT seq, (seq - 1) % $orders + 1 FROM seq_1_to_$(( 2 * orders ));
INSERT INTO pedidoitensgrade (coditem, idGrade, qt)
SELECT (seq - 1) % $(( 2 * orders )) + 1, seq * 6151 % $n + 1, 1 + seq % 4
FROM seq_1_to_$lines;

-- A store in use has its optimizer statistics; freshly bulk-loaded tables have none yet, and
-- without them the server may walk every line of an inventory to find one item.
ANALYZE TABLE produtograde, cadInventGrade, cadInvetGradeItens, nfentradas, nfentradasitens,
  nfentradasitensgrade, trocagrade, PedidoCanc, pedido, pedidoitens, pedidoitensgrade;
SQL
} | mariadb --no-defaults --protocol=TCP -h127.0.0.1 -P"$port" -uroot >/dev/null
